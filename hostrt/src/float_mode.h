// The floating-point mode of the runtime's threads.
#pragma once

namespace hostrt::detail {

// In a flush-to-zero build (GPUHYDRO_FTZ) the calling thread flushes
// subnormal single-precision results to zero and reads subnormal inputs as
// zero, as the device does with -ftz=true; otherwise it does nothing.
void set_float_mode();

}  // namespace hostrt::detail
