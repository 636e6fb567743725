// The host backend's native face fills against the emulated face kernels:
// the same bits in every cell of every field, on fields random in every
// cell (pads, edges and corners included), for the four-field and the
// scalar fill; with shear built in also for a shift that shears the x faces.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "both_paths.h"
#include "boundaries/boundcond.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"

namespace {

using both_paths::on;

// The fields after one fill, from the same random fields on each way.
std::vector<std::vector<float>> filled(HostKernels kernels, int count) {
  std::vector<std::unique_ptr<DeviceArray>> fields;
  for (int f = 0; f < count; ++f) fields.push_back(std::make_unique<DeviceArray>(both_paths::rich_field(f, 300 + f)));
  on(kernels, [&] {
    if (count == 4)
      boundcond_cuda(fields[0]->get(), fields[1]->get(), fields[2]->get(), fields[3]->get());
    else
      periodic_boundcond_scal_cuda(fields[0]->get());
  });
  std::vector<std::vector<float>> result;
  for (const auto& field : fields) result.push_back(field->host());
  return result;
}

class NativeFill : public ::testing::TestWithParam<float> {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    const float delta_y = GetParam();
    ASSERT_EQ(cudaMemcpyToSymbol(d_DELTA_Y, &delta_y, sizeof delta_y), cudaSuccess);
  }
};

TEST_P(NativeFill, FourFieldsAndScalarGiveTheSameBitsInEveryCell) {
  for (int count : {4, 1}) {
    SCOPED_TRACE(count == 4 ? "four fields" : "scalar");
    const auto emulated = filled(HostKernels::emulated, count), native = filled(HostKernels::native, count);
    for (int f = 0; f < count; ++f) EXPECT_SAME_BITS(emulated[f], native[f]);
  }
}

// No shift, and with shear built in one that shears the x faces.
INSTANTIATE_TEST_SUITE_P(Shifts, NativeFill,
                         ::testing::ValuesIn(LSHEAR ? std::vector<float>{0.0f, 0.37f} : std::vector<float>{0.0f}));

}  // namespace
