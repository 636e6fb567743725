// The table of twins: every launcher that the host backend may run as a
// native twin (plain loops with the kernels' bits), each pair registered here
// once as TWIN(name, launcher, native twin). A dispatch point is one line,
//   NATIVE_TWIN(first_half, native_first_half(substep, a));
// which, on the host backend with the native kernels chosen, returns what the
// twin's expression gives, and is empty on the cuda backend. A dispatch point
// can only name a twin of this table, and tests/twins holds every twin of it
// to its equivalence test (a twin without one fails there).
#pragma once

#include "gpu/host_kernels.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "hostrt/streams.h"
#endif

#define GPUHYDRO_TWINS(TWIN)                                                  \
  TWIN(first_half, "launch_first_half", "native_first_half")                  \
  TWIN(second_half, "launch_second_half", "native_second_half")               \
  TWIN(substep, "substep (periodic fills)", "native_substep")                 \
  TWIN(periodic_fill, "boundcond_cuda", "native_periodic_faces")              \
  TWIN(periodic_faces_along, "periodic_faces_along", "native_periodic_faces") \
  TWIN(reductions, "reduce_cuda", "native::reduce")                           \
  TWIN(nan_count, "check_grid_for_nan", "native_nan_count")                   \
  TWIN(pack_faces, "pack_faces", "native_pack_faces")                         \
  TWIN(unpack_faces, "unpack_faces", "native_unpack_faces")                   \
  TWIN(coupling_substep, "rungekutta2N_cuda (coupling)", "rkstage::native_substep")

#define GPUHYDRO_TWIN_ENUM(name, launcher, twin) name,
enum class Twin { GPUHYDRO_TWINS(GPUHYDRO_TWIN_ENUM) };
#undef GPUHYDRO_TWIN_ENUM

struct TwinPair {
  Twin twin;
  const char *name, *launcher, *native;
};

#define GPUHYDRO_TWIN_PAIR(name, launcher, twin) {Twin::name, #name, launcher, twin},
constexpr TwinPair TWIN_PAIRS[] = {GPUHYDRO_TWINS(GPUHYDRO_TWIN_PAIR)};
#undef GPUHYDRO_TWIN_PAIR

#if defined(GPUHYDRO_BACKEND_CUDA)
#define NATIVE_TWIN(name, ...) static_cast<void>(0)
#else
// The twin reads and writes device memory from the host: the work the strict
// runtime has queued before it runs first.
#define NATIVE_TWIN(name, ...) \
  if (static_cast<void>(Twin::name), native_host_kernels()) return hostrt::run_pending_work(), __VA_ARGS__
#endif
