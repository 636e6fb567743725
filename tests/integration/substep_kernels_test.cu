// The two kernels of a substep, launched on their own with ghost zones the
// test fills itself: the rates against the exact rates of a plane-wave flow,
// the 2N update rule to the bit, the constant state, and what each instance
// reads and leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "fields.h"
#include "kernels.h"
#include "plane_waves.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float DT = 1e-3f;
const float ALPHA[3] = {(float)ALPHA1, (float)ALPHA2, (float)ALPHA3};
const float BETA[3] = {(float)BETA1, (float)BETA2, (float)BETA3};

bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Elements of two arrays that differ in any bit.
long long differences(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  long long count = 0;
  for (size_t n = 0; n < a.size() && n < b.size(); ++n) count += !same_bits(a[n], b[n]);
  return count;
}

// Indices of the grid cells that are not computational (ghosts and pads).
template <typename Visit>
void for_each_outside_cell(Visit visit) {
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x)
        if (x < CX_BOT || x >= CX_TOP || y < CY_BOT || y >= CY_TOP || z < CZ_BOT || z >= CZ_TOP)
          visit((size_t)grid_idx(x, y, z));
}

class SubstepKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    set_dconst(d_DT, DT);
    set_dconst(d_NU_VISC, (float)NU_VISC);
  }

  // Sources from the plane-wave flow, ghost zones included.
  void upload_flow() {
    for (int f = 0; f < 4; ++f)
      arrays.src[f].upload(periodic_grid([&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        return flow.field[f].value(p);
      }));
  }
  // The periodic fill of the divergence that the driver does between the kernels.
  void fill_div_ghosts() {
    std::vector<float> div = arrays.div.host();
    fill_periodic_ghosts(div);
    arrays.div.upload(div);
  }

  StepArrays arrays;
  PlaneWaveFlow flow;
};

TEST_F(SubstepKernels, RatesOfBothHalvesMatchTheExactRatesOfAPlaneWaveFlow) {
  upload_flow();
  for (auto& w : arrays.w) w.fill(NaN);
  first_half<0>(arrays);
  std::vector<float> w_first[4], src[4], dest[4];
  for (int f = 0; f < 4; ++f) {
    w_first[f] = arrays.w[f].host();
    src[f] = arrays.src[f].host();
    dest[f] = arrays.dest[f].host();
  }
  const std::vector<float> div = arrays.div.host();
  fill_div_ghosts();
  second_half<0>(arrays);
  std::vector<float> w_full[4], dest_full[4];
  for (int f = 1; f < 4; ++f) {
    w_full[f] = arrays.w[f].host();
    dest_full[f] = arrays.dest[f].host();
  }

  // Float rounding of O(1) derivatives; the truncation error of waves with
  // |k_a| <= 2 is below 1e-8. A missing or mis-weighted term is >= 1e-3.
  const double tolerance = 2e-5;
  double worst_div = 0, worst_rate[4] = {0, 0, 0, 0}, worst_full[4] = {0, 0, 0, 0};
  long long update_mismatches = 0;
  for_each_point([&](int i, int j, int k) {
    const double x[3] = {i * SPACING, j * SPACING, k * SPACING};
    const size_t g = grid_at(i, j, k), w = w_at(i, j, k);
    worst_div = fmax(worst_div, fabs(div[g] - flow.divergence(x)));
    for (int f = 0; f < 4; ++f) {
      const double exact = f == 0 ? flow.lnrho_rate(x) : flow.velocity_rate_first_half(x, f - 1);
      worst_rate[f] = fmax(worst_rate[f], fabs(w_first[f][w] / DT - exact));
      // Instance 0: w = dt R from zero, destination = beta1 w + source, one fma.
      if (!same_bits(dest[f][g], std::fmaf(BETA[0], w_first[f][w], src[f][g]))) ++update_mismatches;
      if (f == 0) continue;
      const double full = exact + flow.grad_div_term(x, f - 1);
      worst_full[f] = fmax(worst_full[f], fabs(w_full[f][w] / DT - full));
    }
  });
  EXPECT_LT(worst_div, tolerance);
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    EXPECT_LT(worst_rate[f], tolerance);
    if (f > 0) {
      EXPECT_LT(worst_full[f], tolerance);
    }
  }
  EXPECT_EQ(update_mismatches, 0);
}

TEST_F(SubstepKernels, LaterInstancesCombineTheOldWWithAlphaAndTheDestinationWithBeta) {
  upload_flow();
  first_half<0>(arrays);
  std::vector<float> dt_rate[4];
  for (int f = 0; f < 4; ++f) dt_rate[f] = arrays.w[f].host();  // R dt, rounded once

  for (int s = 1; s < 3; ++s) {
    SCOPED_TRACE(s);
    std::vector<float> w_old[4];
    for (int f = 0; f < 4; ++f) {
      w_old[f] = std::vector<float>(W_SIZE);
      for (size_t n = 0; n < W_SIZE; ++n) w_old[f][n] = 0.01f * (float)((n * 7 + f) % 13) - 0.06f;
      arrays.w[f].upload(w_old[f]);
    }
    run_first_half(s, arrays);
    long long mismatches = 0;
    for (int f = 0; f < 4; ++f) {
      const std::vector<float> w_new = arrays.w[f].host(), dest = arrays.dest[f].host(), src = arrays.src[f].host();
      for_each_point([&](int i, int j, int k) {
        const size_t g = grid_at(i, j, k), w = w_at(i, j, k);
        const float expected_w = std::fmaf(ALPHA[s], w_old[f][w], dt_rate[f][w]);
        if (!same_bits(w_new[w], expected_w)) ++mismatches;
        if (!same_bits(dest[g], std::fmaf(BETA[s], expected_w, src[g]))) ++mismatches;
      });
    }
    EXPECT_EQ(mismatches, 0);
  }
}

// lnrho = 1 and u = 0 everywhere: all sums of a constant cancel exactly.
class ConstantState : public SubstepKernels, public ::testing::WithParamInterface<int> {};

TEST_P(ConstantState, GivesZeroRatesAndLeavesGhostZonesAlone) {
  const int s = GetParam();
  const float w0 = 0.37f, dest_mark = -7.0f, div_mark = -5.0f;
  arrays.src[0].fill(1.0f);
  for (int f = 1; f < 4; ++f) arrays.src[f].fill(0.0f);
  for (int f = 0; f < 4; ++f) {
    arrays.w[f].fill(w0);
    arrays.dest[f].fill(dest_mark);
  }
  arrays.div.fill(div_mark);
  run_first_half(s, arrays);

  const float w_expected = s == 0 ? 0.0f : ALPHA[s] * w0;
  const std::vector<float> div = arrays.div.host();
  long long wrong = 0;
  for (int f = 0; f < 4; ++f) {
    const std::vector<float> w = arrays.w[f].host(), dest = arrays.dest[f].host();
    const float dest_expected = std::fmaf(BETA[s], w_expected, f == 0 ? 1.0f : 0.0f);
    for_each_point([&](int i, int j, int k) {
      // Compared as numbers: a rate of -0 is as exact as one of +0.
      wrong += w[w_at(i, j, k)] != w_expected;
      wrong += dest[grid_at(i, j, k)] != dest_expected;
      if (f == 0) wrong += div[grid_at(i, j, k)] != 0.0f;
    });
    for_each_outside_cell([&](size_t g) {
      wrong += dest[g] != dest_mark;
      if (f == 0) wrong += div[g] != div_mark;
    });
  }
  EXPECT_EQ(wrong, 0);

  // A zero divergence, ghosts included, gives no gradient: the second half
  // leaves everything as it is.
  arrays.div.fill(0.0f);
  std::vector<float> before[8];
  for (int f = 1; f < 4; ++f) {
    before[f] = arrays.dest[f].host();
    before[4 + f] = arrays.w[f].host();
  }
  run_second_half(s, arrays);
  for (int f = 1; f < 4; ++f) {
    EXPECT_EQ(differences(arrays.dest[f].host(), before[f]), 0);
    EXPECT_EQ(differences(arrays.w[f].host(), before[4 + f]), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Instances, ConstantState, ::testing::Values(0, 1, 2));

TEST_F(SubstepKernels, FirstInstanceNeverReadsTheWArraysButLaterOnesDo) {
  upload_flow();
  std::vector<float> results[2][9];
  for (int poisoned = 0; poisoned < 2; ++poisoned) {
    for (auto& w : arrays.w) w.fill(poisoned ? NaN : 0.0f);
    first_half<0>(arrays);
    for (int f = 0; f < 4; ++f) {
      results[poisoned][f] = arrays.w[f].host();
      results[poisoned][4 + f] = arrays.dest[f].host();
    }
    results[poisoned][8] = arrays.div.host();
  }
  for (int n = 0; n < 9; ++n) EXPECT_EQ(differences(results[0][n], results[1][n]), 0) << n;

  for (int s = 1; s < 3; ++s) {
    for (auto& w : arrays.w) w.fill(NaN);
    run_first_half(s, arrays);
    EXPECT_TRUE(std::isnan(arrays.w[0].host()[w_at(5, 6, 7)])) << s;
    EXPECT_TRUE(std::isnan(arrays.dest[3].host()[grid_at(5, 6, 7)])) << s;
  }
}

TEST_F(SubstepKernels, ViscosityChangesNeitherDivergenceNorDensity) {
  upload_flow();
  std::vector<float> results[2][4];
  for (int run = 0; run < 2; ++run) {
    set_dconst(d_NU_VISC, run == 0 ? (float)NU_VISC : 0.5f);
    for (auto& w : arrays.w) w.fill(0.02f);
    first_half<1>(arrays);
    results[run][0] = arrays.div.host();
    results[run][1] = arrays.dest[0].host();
    results[run][2] = arrays.w[0].host();
    results[run][3] = arrays.dest[1].host();
  }
  for (int n = 0; n < 3; ++n) EXPECT_EQ(differences(results[0][n], results[1][n]), 0) << n;
  EXPECT_GT(differences(results[0][3], results[1][3]), 0);  // the velocity does feel it
}

TEST_F(SubstepKernels, SecondHalfWithoutViscosityOrForcingChangesNothing) {
  upload_flow();
  first_half<0>(arrays);
  fill_div_ghosts();
  set_dconst(d_NU_VISC, 0.0f);
  // Forcing constants of some step: off in this build (LFORCING = 0).
  set_dconst(d_FTRIGGER, 0);
  set_dconst(d_FORCING_KK_PART_X, 0.1f);
  set_dconst(d_FORCING_KK_PART_Y, 0.2f);
  set_dconst(d_FORCING_KK_PART_Z, 0.3f);
  set_dconst(d_KK_VEC_X, 5.0f);
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    std::vector<float> before[6];
    for (int f = 1; f < 4; ++f) {
      before[f - 1] = arrays.dest[f].host();
      before[2 + f] = arrays.w[f].host();
    }
    run_second_half(s, arrays);
    for (int f = 1; f < 4; ++f) {
      EXPECT_EQ(differences(arrays.dest[f].host(), before[f - 1]), 0);
      EXPECT_EQ(differences(arrays.w[f].host(), before[2 + f]), 0);
    }
  }
  set_dconst(d_FORCING_KK_PART_X, 0.0f);
  set_dconst(d_FORCING_KK_PART_Y, 0.0f);
  set_dconst(d_FORCING_KK_PART_Z, 0.0f);
  set_dconst(d_KK_VEC_X, 0.0f);
}

// u_m takes the divergence's derivative along axis m only, so a stale ghost
// zone spoils u_m exactly within three cells of the two faces normal to m.
TEST_F(SubstepKernels, StaleDivergenceGhostsSpoilOnlyPointsNearTheFaces) {
  upload_flow();
  first_half<0>(arrays);
  std::vector<float> dest_before[4], w_before[4], fresh[4];
  for (int f = 1; f < 4; ++f) {
    dest_before[f] = arrays.dest[f].host();
    w_before[f] = arrays.w[f].host();
  }
  fill_div_ghosts();
  second_half<0>(arrays);
  for (int f = 1; f < 4; ++f) fresh[f] = arrays.dest[f].host();

  std::vector<float> stale = arrays.div.host();
  for_each_outside_cell([&](size_t g) { stale[g] = 1e3f; });
  arrays.div.upload(stale);
  for (int f = 1; f < 4; ++f) {
    arrays.dest[f].upload(dest_before[f]);
    arrays.w[f].upload(w_before[f]);
  }
  second_half<0>(arrays);

  for (int f = 1; f < 4; ++f) {
    SCOPED_TRACE(f);
    const std::vector<float> spoiled = arrays.dest[f].host();
    long long wrong_inside = 0, right_near_face = 0;
    for_each_point([&](int i, int j, int k) {
      const int along = f == 1 ? i : f == 2 ? j : k;
      const bool near_face = std::min(along, N - 1 - along) < BOUND_SIZE;
      const bool same = same_bits(fresh[f][grid_at(i, j, k)], spoiled[grid_at(i, j, k)]);
      if (near_face)
        right_near_face += same;
      else
        wrong_inside += !same;
    });
    EXPECT_EQ(wrong_inside, 0);
    EXPECT_EQ(right_near_face, 0);
  }
}

TEST_F(SubstepKernels, FirstHalfNamesTheBlocksOfMultiprocessorFour) {
  upload_flow();
  testing::internal::CaptureStdout();
  first_half<2>(arrays);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  // The emulated device puts block b on multiprocessor b mod 40: of the 4 x 32
  // blocks of the delivered grid, the linear numbers 4, 44, 84 and 124.
  const dim3 blocks = first_half_blocks();
  std::string expected;
  for (unsigned b = 4; b < blocks.x * blocks.y; b += 40)
    expected += "SM = 4 consuming block(" + std::to_string(b % blocks.x) + "," + std::to_string(b / blocks.x) + ",0)\n";
  if (GPUHYDRO_BLOCK_SIZE == 128) {
    EXPECT_EQ(expected,
              "SM = 4 consuming block(0,1,0)\nSM = 4 consuming block(0,11,0)\n"
              "SM = 4 consuming block(0,21,0)\nSM = 4 consuming block(0,31,0)\n");
  }
  EXPECT_EQ(out, expected);
}

}  // namespace
