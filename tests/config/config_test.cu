// Grid geometry, the start-up printout and the device constant table.
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "config/print_config.h"
#include "gpu/check_err.h"

namespace {

// The device forms of the three indices at the points of `at` (x, y, z
// each), into `out` (three per point).
__global__ void device_indices(const int* at, int points, int* out) {
  for (int p = 0; p < points; ++p) {
    const int x = at[3 * p], y = at[3 * p + 1], z = at[3 * p + 2];
    out[3 * p] = d_grid_idx(x, y, z);
    out[3 * p + 1] = d_grid_point(x, y, z);
    out[3 * p + 2] = d_w_point(x, y, z);
  }
}

template <typename T>
T read_back(const T& symbol) {
  T value;
  EXPECT_EQ(cudaMemcpyFromSymbol(&value, symbol, sizeof(T), 0, cudaMemcpyDeviceToHost), cudaSuccess);
  return value;
}

const int B = GPUHYDRO_BLOCK_SIZE;

std::string comma_list(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += (s.empty() ? "" : ", ") + std::to_string(v);
  return s;
}

std::string six_decimals(double value) {
  char text[32];
  snprintf(text, sizeof text, "%f", value);
  return text;
}

}  // namespace

// The delivered block of 128^3 cells has the figures the project states;
// every block size keeps their relations: 3 ghost cells, a 32-cell x pad.
TEST(Geometry, IndicesAndSizesOfTheTwoLayouts) {
  const long b = B, nx = b + 64, ny = b + 6;
  if (B == 128) {
    EXPECT_EQ(grid_idx(CX_BOT, CY_BOT, CZ_BOT), 77792);
    EXPECT_EQ(grid_idx(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1), 3369759);
    EXPECT_EQ(w_point(127, 127, 127), 2097151);
    EXPECT_EQ(NX * NY * NZ * sizeof(float), 13790208u);
    EXPECT_EQ(COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z * sizeof(float), 8388608u);
    EXPECT_EQ(NELEMENTS_FLOAT, 2097152.0f);
  }
  EXPECT_EQ(COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z, b * b * b);
  EXPECT_EQ(grid_idx(CX_BOT, CY_BOT, CZ_BOT), 32 + 3 * nx + 3 * nx * ny);
  EXPECT_EQ(grid_idx(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1), (31 + b) + (2 + b) * nx + (2 + b) * nx * ny);
  EXPECT_EQ(w_point(0, 0, 0), 0);
  EXPECT_EQ(w_point(b - 1, b - 1, b - 1), b * b * b - 1);
  EXPECT_EQ(NX * NY * NZ * sizeof(float), (size_t)(4 * nx * ny * ny));
  EXPECT_EQ(NELEMENTS_FLOAT, (float)(b * b * b));
  // A stencil centred on a computational point reaches only x = 29 .. 162
  // of the delivered grid: 3 cells either side of the computational range.
  EXPECT_EQ(CX_BOT - BOUND_SIZE, 29);
  EXPECT_EQ(CX_TOP - 1 + BOUND_SIZE, 34 + b);
}

// The kernels' forms of the indices, from the device constant table, give
// the host forms' values at the corners of both ranges.
TEST(Geometry, DeviceIndicesAreTheHostIndices) {
  load_dconsts();
  const int top = B - 1;
  const std::vector<int> at = {0, 0, 0, top, 0, 0, 0, top, 0, 0, 0, top, top, top, top, 5, 7, 11};
  const int points = (int)at.size() / 3;
  int *d_at = nullptr, *d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_at, sizeof(int) * at.size()), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, sizeof(int) * at.size()), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_at, at.data(), sizeof(int) * at.size(), cudaMemcpyHostToDevice), cudaSuccess);
  launch<device_indices>(dim3(1), dim3(1), 0, 0, d_at, points, d_out);
  std::vector<int> out(at.size());
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, sizeof(int) * out.size(), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int p = 0; p < points; ++p) {
    const int x = at[3 * p], y = at[3 * p + 1], z = at[3 * p + 2];
    EXPECT_EQ(out[3 * p], grid_idx(x, y, z)) << x << " " << y << " " << z;
    EXPECT_EQ(out[3 * p + 1], grid_point(x, y, z)) << x << " " << y << " " << z;
    EXPECT_EQ(out[3 * p + 2], w_point(x, y, z)) << x << " " << y << " " << z;
  }
  cudaFree(d_at);
  cudaFree(d_out);
}

TEST(Printout, ConfigurationLinesAreExact) {
  testing::internal::CaptureStdout();
  print_init_config();
  print_run_config();
  print_additional_defines();
  const std::string out = testing::internal::GetCapturedStdout();
  // 0.049087 for the delivered 128 cells over 2 pi.
  const std::string spacing = B == 128 ? "0.049087" : six_decimals(6.28318530718 / B);
  const std::string expected =
      "Comp domain sizes: " + comma_list({B, B, B}) + "\n" +
      "Actual grid sizes (with pads+bounds): " + comma_list({B + 64, B + 6, B + 6}) + "\n" +
      "Lbox_z = 6.283185, Lbox_y = 6.283185, Lbox_z = 6.283185 \n"
      "iboundx = 0, iboundy = 0, iboundz = 0 \n"
      "unit_lenght = 1.000000 \n"
      "val = 1.000000, wavel = 1.000000, phase = 0.500000 \n"
      "initrho = 3 \n "
      "initvel = 123 \n "
      "uval = 0.000100, uwidth = 0.200000, kval= 5.000000, ulocation_x = 0.000000, ulocation_y = 0.000000, "
      "ulocation_z = 0.000000 \n \n"
      "MAX_STEPS 300\nSAVE_STEPS 20\nCDT 0.400000\nCDTV 0.080000\nNU_VISC 0.015000\nCS_SOUND 1.000000\n"
      "MAX_TIME 3.000000\nLFORCING 0\nFORCING 0.000010\nKK1 4.500000\nKK2 5.500000\nKMAX 10.000000\n"
      "DKX 1.000000\nDKY 1.000000\nDKZ 1.000000\nQ_SHEAR 1.500000\nOMEGA 1.000000\n"
      "bound size 3\npad size 32\n"
      "Comp domain top indices xyz:\n" +
      std::to_string(32 + B) + "\n" + std::to_string(3 + B) + "\n" + std::to_string(3 + B) + "\n" +
      "Comp domain bot indices xyz:\n32\n3\n3\n"
      "Distances between gridpoints:\n" +
      spacing + "\n" + spacing + "\n" + spacing + "\n";
  EXPECT_EQ(out, expected);
}

TEST(DeviceConstants, TableHoldsTheConfigurationAfterLoading) {
  testing::internal::CaptureStdout();
  load_dconsts();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "compute INTERP_ORDER = 6 \ncompute interp_order = 6 \n");

  struct IntCase {
    const int* symbol;
    int value;
  };
  const IntCase ints[] = {
      // 192, 134, 134, 32, 3, 3, 160, 131, 131, 128 ... in the delivered geometry.
      {&d_NX, B + 64},
      {&d_NY, B + 6},
      {&d_NZ, B + 6},
      {&d_CX_BOT, 32},
      {&d_CY_BOT, 3},
      {&d_CZ_BOT, 3},
      {&d_CX_TOP, 32 + B},
      {&d_CY_TOP, 3 + B},
      {&d_CZ_TOP, 3 + B},
      {&d_COMP_DOMAIN_SIZE_X, B},
      {&d_COMP_DOMAIN_SIZE_Y, B},
      {&d_COMP_DOMAIN_SIZE_Z, B},
      {&d_PAD_SIZE, 32},
      {&d_BOUND_SIZE, 3},
      {&d_W_GRID_Y_OFFSET, B},
      {&d_W_GRID_Z_OFFSET, B * B},
      {&d_GRID_Y_OFFSET, B + 64},
      {&d_GRID_Z_OFFSET, (B + 64) * (B + 6)},
      {&d_INTERP_ORDER, 6},
      {&d_LFORCING, 0},
      {&d_LSHEAR, 0},
      {&d_LCORIOLIS, 0},
      {&d_FTRIGGER, 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(read_back(*c.symbol), c.value) << c.value;

  struct FloatCase {
    const float* symbol;
    float value;
  };
  // The figures of the delivered 128 cells over 2 pi, or the same relations.
  const double h = 6.28318530718 / B;
  const bool delivered = B == 128;
  const float cells = delivered ? 2097152.0f : (float)B * B * B;
  const float dx = delivered ? 0.049087387f : (float)h;
  const float diff1 = delivered ? 0.33953056f : (float)(1.0 / (60.0 * h));
  const float diff2 = delivered ? 2.3056197f : (float)(1.0 / (180.0 * h * h));
  const float diffmn = delivered ? 0.57640493f : (float)(1.0 / (720.0 * h * h));
  const FloatCase floats[] = {
      {&d_NELEMENTS_FLOAT, cells},
      {&d_DOMAIN_SIZE_X, 6.2831855f},
      {&d_DOMAIN_SIZE_Y, 6.2831855f},
      {&d_DOMAIN_SIZE_Z, 6.2831855f},
      {&d_DX, dx},
      {&d_DY, dx},
      {&d_DZ, dx},
      {&d_XORIG, 3.14f},
      {&d_YORIG, 3.14f},
      {&d_ZORIG, 3.14f},
      {&d_Q_SHEAR, 1.5f},
      {&d_OMEGA, 1.0f},
      {&d_NU_VISC, 0.015f},
      {&d_CS2_SOUND, 1.0f},
      {&d_ALPHA1, 0.0f},
      {&d_ALPHA2, -0.53125f},
      {&d_ALPHA3, -1.1851852f},
      {&d_BETA1, 0.25f},
      {&d_BETA2, 0.8888889f},
      {&d_BETA3, 0.75f},
      {&d_FLT_9, 9.0f},
      {&d_FLT_45, 45.0f},
      {&d_FLT_60, 60.0f},
      {&d_FLT_2, 2.0f},
      {&d_FLT_27, 27.0f},
      {&d_FLT_270, 270.0f},
      {&d_FLT_490, 490.0f},
      {&d_FLT_180, 180.0f},
      {&d_DIFF1_DX_DIV, diff1},
      {&d_DIFF1_DY_DIV, diff1},
      {&d_DIFF1_DZ_DIV, diff1},
      {&d_DIFF2_DX_DIV, diff2},
      {&d_DIFF2_DY_DIV, diff2},
      {&d_DIFF2_DZ_DIV, diff2},
      {&d_DIFFMN_DXDY_DIV, diffmn},
      {&d_DIFFMN_DYDZ_DIV, diffmn},
      {&d_DIFFMN_DXDZ_DIV, diffmn},
      // Written later by the driver or the forcing block, never by the loader.
      {&d_DELTA_Y, 0.0f},
      {&d_DT, 0.0f},
      {&d_PHI, 0.0f},
      {&d_KK_VEC_X, 0.0f},
      {&d_KK_VEC_Y, 0.0f},
      {&d_KK_VEC_Z, 0.0f},
      {&d_FORCING_KK_PART_X, 0.0f},
      {&d_FORCING_KK_PART_Y, 0.0f},
      {&d_FORCING_KK_PART_Z, 0.0f},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(read_back(*c.symbol), c.value) << c.value;
  static_assert(sizeof(d_NX) == 4 && sizeof(d_DT) == 4, "device constants are 4-byte values");
}
