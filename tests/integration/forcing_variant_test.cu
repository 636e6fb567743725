// Built with the forcing switched on (LFORCING = 1): the force
// F cos(k.x + phi) enters the velocity once per step, in the third substep's
// second half only, and not at all once d_FTRIGGER is raised.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "fields.h"
#include "integration/rungekutta2N.h"
#include "kernels.h"

static_assert(LFORCING == 1, "this test belongs to the forcing build");

namespace {

const float FORCE[3] = {0.01f, 0.02f, -0.015f};
const float KK[3] = {1.0f, 2.0f, -1.0f};
const float PHI = 0.3f;
// Relative: single-precision coordinates, k.x and the four sines and cosines.
constexpr double FORCE_TOLERANCE = 4e-6;

// The force's wave factor at computational point (i, j, l), whose
// coordinates are (DX i - XORIG, ...).
double wave(int i, int j, int l) {
  const double x = DX * i - XORIG, y = DY * j - YORIG, z = DZ * l - ZORIG;
  return cos(KK[0] * x + KK[1] * y + KK[2] * z + PHI);
}

class ForcingVariant : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    set_dconst(d_DT, 0.01f);
    set_dconst(d_FTRIGGER, 0);
    set_dconst(d_KK_VEC_X, KK[0]);
    set_dconst(d_KK_VEC_Y, KK[1]);
    set_dconst(d_KK_VEC_Z, KK[2]);
    set_dconst(d_PHI, PHI);
    set_dconst(d_FORCING_KK_PART_X, FORCE[0]);
    set_dconst(d_FORCING_KK_PART_Y, FORCE[1]);
    set_dconst(d_FORCING_KK_PART_Z, FORCE[2]);
    // At rest: every rate and the grad-div term vanish, so what the velocity
    // gets is the force alone.
    arrays.src[0].fill(1.0f);
    arrays.dest[0].fill(1.0f);
    for (int f = 1; f < 4; ++f) {
      arrays.src[f].fill(0.0f);
      arrays.dest[f].fill(0.0f);
    }
    for (auto& w : arrays.w) w.fill(0.0f);
    arrays.div.fill(0.0f);
  }

  void step() {
    testing::internal::CaptureStdout();
    rungekutta2N_cuda(arrays.src[0].get(), arrays.src[1].get(), arrays.src[2].get(), arrays.src[3].get(),
                      arrays.w[0].get(), arrays.w[1].get(), arrays.w[2].get(), arrays.w[3].get(), arrays.dest[0].get(),
                      arrays.dest[1].get(), arrays.dest[2].get(), arrays.dest[3].get(), arrays.div.get());
    testing::internal::GetCapturedStdout();
  }

  // Largest |u_m - F_m wave| over the computational points.
  static double worst_force_error(const std::vector<float>& u, int m) {
    double worst = 0;
    for_each_point(
        [&](int i, int j, int l) { worst = fmax(worst, fabs(u[grid_at(i, j, l)] - FORCE[m] * wave(i, j, l))); });
    return worst;
  }

  static double largest(const std::vector<float>& a) {
    double m = 0;
    for (float v : a) m = fmax(m, std::fabs(v));
    return m;
  }

  StepArrays arrays;
};

TEST_F(ForcingVariant, AStepFromRestEndsAtTheForceAndLeavesTheEarlierSubstepsUnforced) {
  step();
  for (int m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const std::vector<float> u = arrays.dest[1 + m].host();
    EXPECT_LT(worst_force_error(u, m), FORCE_TOLERANCE * std::fabs(FORCE[m]));
    // The fill after the substep carries the forced values into the faces.
    long long stale_faces = 0;
    for (int l = 0; l < N; ++l)
      for (int j = 0; j < N; ++j)
        stale_faces += u[grid_at(-1, j, l)] != u[grid_at(N - 1, j, l)] ||
                       u[grid_at(j, -1, l)] != u[grid_at(j, N - 1, l)] || u[grid_at(j, l, N)] != u[grid_at(j, l, 0)];
    EXPECT_EQ(stale_faces, 0);
    EXPECT_EQ(largest(arrays.src[1 + m].host()), 0.0);  // the second substep's state
    EXPECT_EQ(largest(arrays.w[1 + m].host()), 0.0);    // never in the w-arrays
  }
  const std::vector<float> lnrho = arrays.dest[0].host();
  for_each_point([&](int i, int j, int l) { ASSERT_EQ(lnrho[grid_at(i, j, l)], 1.0f); });
}

TEST_F(ForcingVariant, NoForceOnceTheTriggerIsRaised) {
  set_dconst(d_FTRIGGER, 1);
  step();
  for (int m = 0; m < 3; ++m) EXPECT_EQ(largest(arrays.dest[1 + m].host()), 0.0) << m;
}

// The second half on its own, without viscosity: instances 0 and 1 leave
// the velocity alone, instance 2 adds the force to it.
TEST_F(ForcingVariant, OnlyTheThirdSecondHalfAddsTheForce) {
  set_dconst(d_NU_VISC, 0.0f);
  second_half<0>(arrays);
  second_half<1>(arrays);
  for (int m = 0; m < 3; ++m) EXPECT_EQ(largest(arrays.dest[1 + m].host()), 0.0) << m;
  second_half<2>(arrays);
  for (int m = 0; m < 3; ++m)
    EXPECT_LT(worst_force_error(arrays.dest[1 + m].host(), m), FORCE_TOLERANCE * std::fabs(FORCE[m])) << m;
  set_dconst(d_NU_VISC, (float)NU_VISC);
}

}  // namespace
