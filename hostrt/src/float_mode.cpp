#include "float_mode.h"

#include <pmmintrin.h>

namespace hostrt::detail {

void set_float_mode() {
#if GPUHYDRO_FTZ
  _mm_setcsr(_mm_getcsr() | _MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON);
#endif
}

}  // namespace hostrt::detail

#if GPUHYDRO_FTZ
// The main thread takes the mode before main(), so every thread started
// later inherits it: the OpenMP threads of the native loops too, which never
// pass through the workers' start. The link keeps this object in every
// program (hostrt's link options name the symbol).
extern "C" __attribute__((constructor(101))) void hostrt_float_mode_at_start() { hostrt::detail::set_float_mode(); }
#endif
