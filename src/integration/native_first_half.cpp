// The first substep kernel as native loops over the rows of the domain.
#include "config/config.h"
#include "gpu/gpu.h"
#include "integration/native_rows.h"
#include "integration/native_substep.h"
#include "integration/rk_first_half.cuh"
#include "integration/substep_kernels.h"

namespace {

template <int substep>
void first_half_rows(const SubstepArrays& a) {
  native::for_each_chunk_plane([&](int j0, int k) { native::first_half_rows<substep>(a, j0, native::CHUNK_ROWS, k); });
}

}  // namespace

// The kernel's diagnostic lines, in the order of the blocks of its launch
// (the order in which the runtime prints a launch's output).
void native::report_blocks_on_multiprocessor_4() {
  const dim3 grid = first_half_blocks();
  const unsigned long long blocks = (unsigned long long)grid.x * grid.y * grid.z;
  for (unsigned long long b = 0; b < blocks; ++b) {
    const uint3 block = {(unsigned int)(b % grid.x), (unsigned int)(b / grid.x % grid.y),
                         (unsigned int)(b / ((unsigned long long)grid.x * grid.y))};
    report_multiprocessor_4(hostrt::multiprocessor_of_block(b), block);
  }
}

void native_first_half(int substep, const SubstepArrays& a) {
  auto* const rows = substep == 0 ? first_half_rows<0> : substep == 1 ? first_half_rows<1> : first_half_rows<2>;
  rows(a);
  native::report_blocks_on_multiprocessor_4();
}
