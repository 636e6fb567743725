// The slice kernel through its launcher, and the writer of a cut.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_figures.h"
#include "config/config.h"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "gpu/check_err.h"
#include "gpu/gpu.h"
#include "output/slice.h"
#include "test_util.h"

namespace {

const int GRID = NX * NY * NZ;
// Extent of a cut along either in-plane axis (134 on the delivered grid), the
// middle planes (96 along x, 67 along y and z) and the first ghost column of
// a cut's x range (29).
const int W = COMP_DOMAIN_SIZE_X + 6;
const int SLICE = W * W;
const int MID_X = NX / 2, MID = NY / 2, X0 = CX_BOT - 3;
static_assert(COMP_DOMAIN_SIZE_X == COMP_DOMAIN_SIZE_Y && COMP_DOMAIN_SIZE_Y == COMP_DOMAIN_SIZE_Z, "a cubic block");

// Four device fields and five mapped slice buffers.
class SliceTest : public testing::Test {
 protected:
  void SetUp() override {
    load_dconsts();
    for (int n = 0; n < 5; n++) {
      checkErr(cudaHostAlloc(&slice[n], SLICE * sizeof(float), cudaHostAllocMapped));
      checkErr(cudaHostGetDevicePointer(&d_slice[n], slice[n], 0));
      std::fill(slice[n], slice[n] + SLICE, -1.0f);
    }
  }
  void TearDown() override {
    for (float* h : slice) checkErr(cudaFreeHost(h));
  }

  void cut(char axis) {
    get_slice_cuda(axis, d_slice[0], d_slice[1], d_slice[2], d_slice[3], d_slice[4], d_lnrho.get(), d_uu_x.get(),
                   d_uu_y.get(), d_uu_z.get());
    checkErr(cudaDeviceSynchronize());
  }

  DeviceArray d_lnrho{GRID}, d_uu_x{GRID}, d_uu_y{GRID}, d_uu_z{GRID};
  float* slice[5];
  float* d_slice[5];
};

// Each field holds its own grid index (exact in float below 2^24), offset per
// field, so every slice element names the grid point it came from.
TEST_F(SliceTest, EachAxisCutsTheMiddlePlaneWithItsGhostCells) {
  std::vector<float> field[4];
  for (int f = 0; f < 4; f++) {
    field[f].resize(GRID);
    for (int n = 0; n < GRID; n++) field[f][n] = (float)(n + f * 4000000);
  }
  d_lnrho.upload(field[0]);
  d_uu_x.upload(field[1]);
  d_uu_y.upload(field[2]);
  d_uu_z.upload(field[3]);

  struct Case {
    char axis;
    int (*point)(int i, int j);  // grid index of slice element (i, j)
  };
  const Case cases[] = {
      {'x', [](int i, int j) { return grid_idx(MID_X, j, i); }},
      {'y', [](int i, int j) { return grid_idx(X0 + i, MID, j); }},
      {'z', [](int i, int j) { return grid_idx(X0 + i, j, MID); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.axis));
    cut(c.axis);
    int bad = 0;
    for (int j = 0; j < W; j++)
      for (int i = 0; i < W; i++) {
        int e = j * W + i, n = c.point(i, j);
        bad += slice[0][e] != field[0][n] || slice[2][e] != field[1][n] || slice[3][e] != field[2][n] ||
               slice[4][e] != field[3][n];
      }
    EXPECT_EQ(bad, 0);
  }
  cut('z');
  EXPECT_EQ(slice[2][0], field[1][grid_idx(X0, 0, MID)]);
  EXPECT_EQ(slice[2][SLICE - 1], field[1][grid_idx(CX_TOP + 2, NY - 1, MID)]);
  cut('x');
  EXPECT_EQ(slice[2][1], field[1][grid_idx(MID_X, 0, 1)]);
}

TEST_F(SliceTest, SpeedSliceIsTheFusedSquaredMagnitude) {
  std::vector<float> three(GRID, 3.0f), four(GRID, 4.0f), zero(GRID, 0.0f);
  d_lnrho.upload(zero);
  d_uu_x.upload(three);
  d_uu_y.upload(four);
  d_uu_z.upload(zero);
  cut('z');
  EXPECT_EQ(std::count(slice[1], slice[1] + SLICE, 25.0f), SLICE);

  // Values whose rounding tells the fused order uz*uz + (ux*ux + uy*uy) apart.
  const float ux = 1.0000001f, uy = 3.0000002f, uz = 0.70000005f;
  d_uu_x.upload(std::vector<float>(GRID, ux));
  d_uu_y.upload(std::vector<float>(GRID, uy));
  d_uu_z.upload(std::vector<float>(GRID, uz));
  cut('y');
  EXPECT_EQ(slice[1][777], fmaf(uz, uz, fmaf(ux, ux, uy * uy)));
}

TEST_F(SliceTest, InvalidAxisEndsTheLauncherWithStatus1) {
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(2, 1);
        cut('w');
      },
      testing::ExitedWithCode(1), "Invalid slice axis in slice:save_slice_cuda\\(\\)!\n");
}

class SaveSliceTest : public testing::Test {
 protected:
  void SetUp() override {
    for (int n = 0; n < 5; n++) {
      buf[n].resize(SLICE);
      for (int e = 0; e < SLICE; e++) buf[n][e] = (float)(n * 100000 + e);
    }
  }
  void save(char axis, int number) {
    save_anim_slice(axis, number, buf[0].data(), buf[1].data(), buf[2].data(), buf[3].data(), buf[4].data());
  }
  // The messages go to standard output; death tests read standard error.
  void save_to_stderr(char axis) {
    fflush(stdout);
    dup2(2, 1);
    save(axis, 0);
  }
  std::vector<float> buf[5];
  testutil::TempDir dir;
};

TEST_F(SaveSliceTest, WritesFiveFilesAndTheDimensionLine) {
  std::filesystem::create_directories(dir / "data/animation");
  testutil::ScopedCwd cwd(dir.path());
  testing::internal::CaptureStdout();
  save('z', 7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Density slice: \"data/animation/lnrho_z_7.ani\"\n"
            "Velocity slice: \"data/animation/uu_z_7.ani\"\n"
            "Velocity_x slice: \"data/animation/uu_x_z_7.ani\"\n"
            "Velocity_y slice: \"data/animation/uu_y_z_7.ani\"\n"
            "Velocity_z slice: \"data/animation/uu_z_z_7.ani\"\n");
  const char* names[5] = {"lnrho", "uu", "uu_x", "uu_y", "uu_z"};
  for (int n = 0; n < 5; n++) {
    std::string path = std::string("data/animation/") + names[n] + "_z_7.ani";
    EXPECT_EQ(testutil::file_size(path), figures::SLICE_BYTES) << path;
    EXPECT_TRUE(testutil::read_floats(path) == buf[n]) << path;
  }
  EXPECT_EQ(testutil::read_file("data/nn.ac"), figures::padded_extents() + " \n");
}

TEST_F(SaveSliceTest, FailuresEndWithStatus255) {
  // No data/animation/: the files cannot be opened; data/nn.ac is still written.
  std::filesystem::create_directories(dir / "data");
  {
    testutil::ScopedCwd cwd(dir.path());
    EXPECT_EXIT(save_to_stderr('z'), testing::ExitedWithCode(255), "Error opening .ani slices!\n");
  }
  EXPECT_EQ(testutil::read_file(dir / "data/nn.ac"), figures::padded_extents() + " \n");

  // A bad axis: the five files exist (empty) when the writer gives up.
  std::filesystem::create_directories(dir / "data/animation");
  {
    testutil::ScopedCwd cwd(dir.path());
    EXPECT_EXIT(save_to_stderr('q'), testing::ExitedWithCode(255), "INVALID slice axis in save_anim_slice!\n");
  }
  EXPECT_EQ(testutil::file_size(dir / "data/animation/uu_x_q_0.ani"), 0);
}

}  // namespace
