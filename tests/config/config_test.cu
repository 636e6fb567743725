// Grid geometry, the start-up printout and the device constant table.
#include <gtest/gtest.h>

#include <string>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "config/print_config.h"
#include "gpu/check_err.h"

namespace {

int grid_index(int x, int y, int z) { return x + y * GRID_Y_OFFSET + z * GRID_Z_OFFSET; }
int w_index(int i, int j, int k) { return i + j * W_GRID_Y_OFFSET + k * W_GRID_Z_OFFSET; }

template <typename T>
T read_back(const T& symbol) {
  T value;
  EXPECT_EQ(cudaMemcpyFromSymbol(&value, symbol, sizeof(T), 0, cudaMemcpyDeviceToHost), cudaSuccess);
  return value;
}

}  // namespace

TEST(Geometry, IndicesAndSizesOfTheTwoLayouts) {
  EXPECT_EQ(grid_index(CX_BOT, CY_BOT, CZ_BOT), 77792);
  EXPECT_EQ(grid_index(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1), 3369759);
  EXPECT_EQ(w_index(0, 0, 0), 0);
  EXPECT_EQ(w_index(127, 127, 127), 2097151);
  EXPECT_EQ(NX * NY * NZ * sizeof(float), 13790208u);
  EXPECT_EQ(COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z * sizeof(float), 8388608u);
  // A stencil centred on a computational point reaches only x = 29 .. 162.
  EXPECT_EQ(CX_BOT - BOUND_SIZE, 29);
  EXPECT_EQ(CX_TOP - 1 + BOUND_SIZE, 162);
  EXPECT_EQ(NELEMENTS_FLOAT, 2097152.0f);
}

TEST(Printout, ConfigurationLinesAreExact) {
  testing::internal::CaptureStdout();
  print_init_config();
  print_run_config();
  print_additional_defines();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string expected =
      "Comp domain sizes: 128, 128, 128\n"
      "Actual grid sizes (with pads+bounds): 192, 134, 134\n"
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
      "Comp domain top indices xyz:\n160\n131\n131\n"
      "Comp domain bot indices xyz:\n32\n3\n3\n"
      "Distances between gridpoints:\n0.049087\n0.049087\n0.049087\n";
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
      {&d_NX, 192}, {&d_NY, 134}, {&d_NZ, 134}, {&d_CX_BOT, 32}, {&d_CY_BOT, 3}, {&d_CZ_BOT, 3},
      {&d_CX_TOP, 160}, {&d_CY_TOP, 131}, {&d_CZ_TOP, 131}, {&d_COMP_DOMAIN_SIZE_X, 128},
      {&d_COMP_DOMAIN_SIZE_Y, 128}, {&d_COMP_DOMAIN_SIZE_Z, 128}, {&d_PAD_SIZE, 32}, {&d_BOUND_SIZE, 3},
      {&d_W_GRID_Y_OFFSET, 128}, {&d_W_GRID_Z_OFFSET, 16384}, {&d_GRID_Y_OFFSET, 192},
      {&d_GRID_Z_OFFSET, 25728}, {&d_INTERP_ORDER, 6}, {&d_LFORCING, 0}, {&d_LSHEAR, 0}, {&d_LCORIOLIS, 0},
      {&d_FTRIGGER, 0},
  };
  for (const IntCase& c : ints) EXPECT_EQ(read_back(*c.symbol), c.value) << c.value;

  struct FloatCase {
    const float* symbol;
    float value;
  };
  const FloatCase floats[] = {
      {&d_NELEMENTS_FLOAT, 2097152.0f}, {&d_DOMAIN_SIZE_X, 6.2831855f}, {&d_DOMAIN_SIZE_Y, 6.2831855f},
      {&d_DOMAIN_SIZE_Z, 6.2831855f}, {&d_DX, 0.049087387f}, {&d_DY, 0.049087387f}, {&d_DZ, 0.049087387f},
      {&d_XORIG, 3.14f}, {&d_YORIG, 3.14f}, {&d_ZORIG, 3.14f}, {&d_Q_SHEAR, 1.5f}, {&d_OMEGA, 1.0f},
      {&d_NU_VISC, 0.015f}, {&d_CS2_SOUND, 1.0f}, {&d_ALPHA1, 0.0f}, {&d_ALPHA2, -0.53125f},
      {&d_ALPHA3, -1.1851852f}, {&d_BETA1, 0.25f}, {&d_BETA2, 0.8888889f}, {&d_BETA3, 0.75f},
      {&d_FLT_9, 9.0f}, {&d_FLT_45, 45.0f}, {&d_FLT_60, 60.0f}, {&d_FLT_2, 2.0f}, {&d_FLT_27, 27.0f},
      {&d_FLT_270, 270.0f}, {&d_FLT_490, 490.0f}, {&d_FLT_180, 180.0f}, {&d_DIFF1_DX_DIV, 0.33953056f},
      {&d_DIFF1_DY_DIV, 0.33953056f}, {&d_DIFF1_DZ_DIV, 0.33953056f}, {&d_DIFF2_DX_DIV, 2.3056197f},
      {&d_DIFF2_DY_DIV, 2.3056197f}, {&d_DIFF2_DZ_DIV, 2.3056197f}, {&d_DIFFMN_DXDY_DIV, 0.57640493f},
      {&d_DIFFMN_DYDZ_DIV, 0.57640493f}, {&d_DIFFMN_DXDZ_DIV, 0.57640493f},
      // Written later by the driver or the forcing block, never by the loader.
      {&d_DELTA_Y, 0.0f}, {&d_DT, 0.0f}, {&d_PHI, 0.0f}, {&d_KK_VEC_X, 0.0f}, {&d_KK_VEC_Y, 0.0f},
      {&d_KK_VEC_Z, 0.0f}, {&d_FORCING_KK_PART_X, 0.0f}, {&d_FORCING_KK_PART_Y, 0.0f},
      {&d_FORCING_KK_PART_Z, 0.0f},
  };
  for (const FloatCase& c : floats) EXPECT_EQ(read_back(*c.symbol), c.value) << c.value;
  static_assert(sizeof(d_NX) == 4 && sizeof(d_DT) == 4, "device constants are 4-byte values");
}
