// The six difference operators against sin(k s) along each axis: the value
// the seven-point formula predicts at every point, and sixth-order
// convergence of the amplitude error.
#include <gtest/gtest.h>

#include <cmath>

#include "config/dconstsextern.cuh"
#include "fields.h"
#include "integration/stencils.cuh"
#include "integration/substep_kernels.h"

namespace {

// All six derivatives of `f` at every computational point, x and y from the
// block's tile, z from the point's column. The tile is poisoned first, so a
// cell the fill misses, or a corner an operator reads, shows up as NaN.
__global__ void derivatives(const float* __restrict__ f, float* d1x, float* d1y, float* d1z, float* d2x, float* d2y,
                            float* d2z) {
  __shared__ float s_f[TILE_ROWS][TILE_COLUMNS];
  const int tx = threadIdx.x, ty = threadIdx.y;
  for (int cell = tx + ty * TILE_BLOCK_X; cell < TILE_ROWS * TILE_COLUMNS; cell += TILE_BLOCK_X * TILE_BLOCK_Y)
    s_f[cell / TILE_COLUMNS][cell % TILE_COLUMNS] = nanf("");
  __syncthreads();

  const int i = blockIdx.x * blockDim.x + tx, j = blockIdx.y * blockDim.y + ty, k = blockIdx.z;
  const int gz = d_GRID_Z_OFFSET;
  const int g = d_grid_point(i, j, k);
  load_tile(s_f, f, g, f[g], tx, ty);
  __syncthreads();

  const int r = ty + TILE_HALO, c = tx + TILE_HALO;
  d1x[g] = der_scalx(r, c, s_f);
  d1y[g] = der_scaly(r, c, s_f);
  d1z[g] = der_scalz(f[g - 3 * gz], f[g - 2 * gz], f[g - gz], f[g + gz], f[g + 2 * gz], f[g + 3 * gz]);
  d2x[g] = der2_scalx(r, c, s_f);
  d2y[g] = der2_scaly(r, c, s_f);
  d2z[g] = der2_scalz(r, c, s_f, f[g - 3 * gz], f[g - 2 * gz], f[g - gz], f[g + gz], f[g + 2 * gz], f[g + 3 * gz]);
}

// What the seven-point formulas give for sin(k s) exactly: k cos(k s) and
// -k^2 sin(k s) times these factors, theta = k h.
double first_symbol(double theta) {
  return (90.0 * sin(theta) - 18.0 * sin(2 * theta) + 2.0 * sin(3 * theta)) / (60.0 * theta);
}
double second_symbol(double theta) {
  return (490.0 - 540.0 * cos(theta) + 54.0 * cos(2 * theta) - 4.0 * cos(3 * theta)) / (180.0 * theta * theta);
}

struct Derivatives {
  std::vector<float> along[2];   // first and second derivative along the wave's axis
  std::vector<float> across[4];  // both derivatives along the two other axes
};

class Stencils : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }

  // sin(k s), s the coordinate along `axis`.
  static double coordinate(int axis, double x, double y, double z) { return axis == 0 ? x : axis == 1 ? y : z; }

  Derivatives run(int axis, int k) {
    DeviceArray f(GRID_SIZE);
    f.upload(periodic_grid([&](double x, double y, double z) { return sin(k * coordinate(axis, x, y, z)); }));
    DeviceArray out[6] = {DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE),
                          DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE)};
    launch<derivatives>(second_half_blocks(), substep_threads(), 0, 0, f.get(), out[0].get(), out[1].get(),
                        out[2].get(), out[3].get(), out[4].get(), out[5].get());
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    Derivatives d;
    int across = 0;
    for (int a = 0; a < 3; ++a) {
      if (a == axis) {
        d.along[0] = out[a].host();
        d.along[1] = out[3 + a].host();
      } else {
        d.across[across++] = out[a].host();
        d.across[across++] = out[3 + a].host();
      }
    }
    return d;
  }
};

// Rounding bounds: the float inputs and partial sums of a formula whose
// coefficients add up to 110 (first) and 1100 (second derivative).
constexpr double FIRST_ROUNDING = 1e-5;
constexpr double SECOND_ROUNDING = 2e-3;

TEST_P(Stencils, EveryPointMatchesTheSevenPointFormulaAndOtherAxesVanish) {
  const int axis = GetParam();
  for (int k : {1, 4, 16}) {
    SCOPED_TRACE(k);
    const Derivatives d = run(axis, k);
    const double first = k * first_symbol(k * SPACING), second = -k * k * second_symbol(k * SPACING);
    double worst[3] = {0, 0, 0};
    for_each_point([&](int i, int j, int l) {
      const int along = axis == 0 ? i : axis == 1 ? j : l;
      const size_t g = grid_at(i, j, l);
      worst[0] = fmax(worst[0], fabs(d.along[0][g] - first * cos(k * along * SPACING)));
      worst[1] = fmax(worst[1], fabs(d.along[1][g] - second * sin(k * along * SPACING)));
      for (const auto& other : d.across) worst[2] = fmax(worst[2], fabs(other[g]));
    });
    EXPECT_LT(worst[0], FIRST_ROUNDING);
    EXPECT_LT(worst[1], SECOND_ROUNDING);
    // A constant along the axis: only the rounding of the sum of a non-constant
    // value times the coefficients remains.
    EXPECT_LT(worst[2], SECOND_ROUNDING);
  }
}

TEST_P(Stencils, AmplitudeErrorFallsSixfoldInOrderWhenTheWaveNumberHalves) {
  const int axis = GetParam();
  double error[2][2];  // [first, second derivative][k = N / 8, N / 16: 16, 8 on 128 points]
  const int ks[2] = {N / 8, N / 16};
  for (int n = 0; n < 2; ++n) {
    const int k = ks[n];
    const Derivatives d = run(axis, k);
    const auto wave = [&](double x, double y, double z, bool cosine) {
      const double s = k * coordinate(axis, x, y, z);
      return cosine ? cos(s) : sin(s);
    };
    const double first = mode_amplitude(d.along[0], [&](double x, double y, double z) { return wave(x, y, z, true); });
    const double second =
        mode_amplitude(d.along[1], [&](double x, double y, double z) { return wave(x, y, z, false); });
    error[0][n] = fabs(first / k - 1.0);
    error[1][n] = fabs(second / (-k * k) - 1.0);
  }
  for (int order = 0; order < 2; ++order) {
    SCOPED_TRACE(order == 0 ? "first derivative" : "second derivative");
    const double ratio = error[order][0] / error[order][1];
    EXPECT_GT(ratio, 50.0);  // 2^6 = 64 in the limit of small k h
    EXPECT_LT(ratio, 70.0);
  }
  // The leading truncation terms: (k h)^6 / 140 and (k h)^6 / 560.
  const double kh6 = pow(ks[1] * SPACING, 6);
  EXPECT_NEAR(error[0][1], kh6 / 140.0, 0.05 * kh6 / 140.0);
  EXPECT_NEAR(error[1][1], kh6 / 560.0, 0.05 * kh6 / 560.0);
}

INSTANTIATE_TEST_SUITE_P(Axes, Stencils, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(1, "xyz"[info.param]); });

}  // namespace
