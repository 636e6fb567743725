// The host backend's native face fills against the emulated face kernels:
// the same bits in every cell of every field, on fields random in every
// cell (pads, edges and corners included), for the four-field, the scalar
// and the divergence fill; with shear built in also for a shift that shears
// the x faces.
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

// The fills: of the four fields, of one scalar, of the divergence.
enum Fill { FOUR_FIELDS, SCALAR, DIVERGENCE };

// The fields after one fill, from the same random fields on each way.
std::vector<std::vector<float>> filled(HostKernels kernels, Fill fill) {
  const int count = fill == FOUR_FIELDS ? 4 : 1;
  std::vector<std::unique_ptr<DeviceArray>> fields;
  for (int f = 0; f < count; ++f) fields.push_back(std::make_unique<DeviceArray>(both_paths::rich_field(f, 300 + f)));
  on(kernels, [&] {
    if (fill == FOUR_FIELDS)
      boundcond_cuda(fields[0]->get(), fields[1]->get(), fields[2]->get(), fields[3]->get());
    else if (fill == SCALAR)
      periodic_boundcond_scal_cuda(fields[0]->get());
    else
      boundcond_scal_cuda(fields[0]->get());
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

TEST_P(NativeFill, FourFieldsScalarAndDivergenceGiveTheSameBitsInEveryCell) {
  for (Fill fill : {FOUR_FIELDS, SCALAR, DIVERGENCE}) {
    SCOPED_TRACE(fill == FOUR_FIELDS ? "four fields" : fill == SCALAR ? "scalar" : "divergence");
    const auto emulated = filled(HostKernels::emulated, fill), native = filled(HostKernels::native, fill);
    ASSERT_EQ(emulated.size(), native.size());
    for (size_t f = 0; f < emulated.size(); ++f) EXPECT_SAME_BITS(emulated[f], native[f]);
  }
}

// No shift, and with shear built in one that shears the x faces.
INSTANTIATE_TEST_SUITE_P(Shifts, NativeFill,
                         ::testing::ValuesIn(LSHEAR ? std::vector<float>{0.0f, 0.37f} : std::vector<float>{0.0f}));

}  // namespace
