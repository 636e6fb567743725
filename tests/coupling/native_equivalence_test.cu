// The coupling module's one-substep integrator on the host backend: its
// native loops against its emulated kernel, bit for bit in every element of
// the sources, w-arrays and destinations, on a rich random state whose ghost
// zones (edges and corners too), pads and w-arrays hold random values.
#include <gtest/gtest.h>

#include <vector>

#include "both_paths.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "fields.h"
#include "gpuhydro_coupling.h"

namespace {

using both_paths::on;

class NativeRkStage : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    set_dconst(d_DT, 3e-3f);
    set_dconst(d_NU_VISC, (float)NU_VISC);
  }

  // Every array of the substep after one call from the random state.
  std::vector<std::vector<float>> substep(HostKernels kernels) {
    for (int f = 0; f < 4; ++f) {
      arrays.src[f].upload(both_paths::rich_field(f, 200));
      arrays.w[f].upload(both_paths::noise_array(W_SIZE, 210 + f, 1e-3f));
      arrays.dest[f].upload(both_paths::rich_field(f, 220));
    }
    on(kernels, [&] {
      rungekutta2N_cuda(arrays.src[0].get(), arrays.src[1].get(), arrays.src[2].get(), arrays.src[3].get(),
                        arrays.w[0].get(), arrays.w[1].get(), arrays.w[2].get(), arrays.w[3].get(),
                        arrays.dest[0].get(), arrays.dest[1].get(), arrays.dest[2].get(), arrays.dest[3].get(),
                        GetParam());
    });
    std::vector<std::vector<float>> all;
    for (int f = 0; f < 4; ++f) {
      all.push_back(arrays.src[f].host());
      all.push_back(arrays.w[f].host());
      all.push_back(arrays.dest[f].host());
    }
    return all;
  }

  StepArrays arrays;
};

TEST_P(NativeRkStage, SubstepGivesTheSameBitsInEveryArray) {
  const std::vector<std::vector<float>> emulated = substep(HostKernels::emulated);
  const std::vector<std::vector<float>> native = substep(HostKernels::native);
  const char* const kinds[3] = {"source", "w-array", "destination"};
  for (size_t n = 0; n < emulated.size(); ++n) {
    SCOPED_TRACE(std::string(kinds[n % 3]) + " of field " + std::to_string(n / 3));
    EXPECT_SAME_BITS(emulated[n], native[n]);
  }
}

INSTANTIATE_TEST_SUITE_P(Substeps, NativeRkStage, ::testing::Values(0, 1, 2));

}  // namespace
