// Under the strict host runtime (HOSTRT_STRICT=1, set here before the runtime
// reads it) a native twin reads and writes device memory from the host, so
// its dispatch runs the queued work first: the twin sees what the kernels
// issued before it wrote, with no sync between them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "diagnostics/nancheck.h"
#include "gpu/gpu.h"
#include "gpu/host_kernels.h"

namespace {

const bool strict = setenv("HOSTRT_STRICT", "1", 1) == 0;

__global__ void poison_cell(float* field, int idx) { field[idx] = nanf(""); }

// A kernel queues a NaN into one domain cell of fields of ones; the NaN
// check's native twin, called straight after, must count it.
TEST(StrictTwins, ANativeTwinSeesTheKernelsIssuedBeforeIt) {
  ASSERT_TRUE(strict);
  load_dconsts();
  use_host_kernels(HostKernels::native);
  const size_t cells = (size_t)NX * NY * NZ;
  const std::vector<float> ones(cells, 1.0f);
  DeviceBuffer<float> lnrho(ones), uu_x(ones), uu_y(ones), uu_z(ones);
  launch<poison_cell>(dim3(1), dim3(1), 0, 0, uu_y.get(), grid_idx(CX_BOT + 3, CY_BOT + 2, CZ_BOT + 1));
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  testing::internal::CaptureStdout();
  const float found = check_grid_for_nan(lnrho.get(), uu_x.get(), uu_y.get(), uu_z.get());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(found, 1.0f) << printed;
  EXPECT_NE(printed.find("1 NaN detected!"), std::string::npos) << printed;
}

}  // namespace
