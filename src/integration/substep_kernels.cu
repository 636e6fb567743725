// Launches of the substep kernels, one template instance per substep.
#include "integration/substep_kernels.h"

#include "config/config.h"
#include "gpu/twins.h"
#include "integration/rk_first_half.cuh"
#include "integration/rk_second_half.cuh"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "integration/native_substep.h"
#endif

namespace {

// Blocks needed to cover `points` with `threads` per block, the ceiling taken
// in single precision.
unsigned int block_count(float points, float threads) { return (unsigned int)ceilf(points / threads); }

template <int step_number>
void first_half(dim3 blocks, dim3 threads, const SubstepArrays& a) {
  const FieldSet &s = a.src, &w = a.w, &d = a.dest;
  launch<rungekutta_step_first_half<step_number>>(
      blocks, threads, 0, 0, s.field[LNRHO], s.field[UU_X], s.field[UU_Y], s.field[UU_Z], w.field[LNRHO], w.field[UU_X],
      w.field[UU_Y], w.field[UU_Z], d.field[LNRHO], d.field[UU_X], d.field[UU_Y], d.field[UU_Z], a.div_uu);
}

template <int step_number>
void second_half(dim3 blocks, dim3 threads, const SubstepArrays& a) {
  float* const* d = a.dest.field;
  launch<rungekutta_step_second_half<step_number>>(blocks, threads, 0, 0, a.div_uu, d[LNRHO], d[UU_X], d[UU_Y], d[UU_Z],
                                                   a.w.field[UU_X], a.w.field[UU_Y], a.w.field[UU_Z]);
}

}  // namespace

dim3 substep_threads() { return dim3(TILE_BLOCK_X, TILE_BLOCK_Y, 1); }

dim3 first_half_blocks() {
  const dim3 threads = substep_threads();
  return dim3(block_count(COMP_DOMAIN_SIZE_X, threads.x), block_count(COMP_DOMAIN_SIZE_Y, threads.y),
              block_count(COMP_DOMAIN_SIZE_Z, (float)threads.z * COMP_DOMAIN_SIZE_Z));
}

dim3 second_half_blocks() {
  const dim3 threads = substep_threads();
  return dim3(block_count(COMP_DOMAIN_SIZE_X, threads.x), block_count(COMP_DOMAIN_SIZE_Y, threads.y),
              block_count(COMP_DOMAIN_SIZE_Z, threads.z));
}

void launch_first_half(int substep, const SubstepArrays& a) {
  NATIVE_TWIN(first_half, native_first_half(substep, a));
  auto* const instance = substep == 0 ? first_half<0> : substep == 1 ? first_half<1> : first_half<2>;
  instance(first_half_blocks(), substep_threads(), a);
}

void launch_second_half(int substep, const SubstepArrays& a) {
  NATIVE_TWIN(second_half, native_second_half(substep, a));
  auto* const instance = substep == 0 ? second_half<0> : substep == 1 ? second_half<1> : second_half<2>;
  instance(second_half_blocks(), substep_threads(), a);
}
