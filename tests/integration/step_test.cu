// Whole time steps of rungekutta2N_cuda, boundary fills included, against
// analytic solutions: viscous shear waves, damped sound waves, the amplification
// polynomial of the three-stage scheme, and conservation of mass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "fields.h"
#include "integration/rungekutta2N.h"
#include "plane_waves.h"

namespace {

using Profile = std::function<double(double, double, double)>;

// The coordinate along `axis` of a point.
double along(int axis, double x, double y, double z) { return axis == 0 ? x : axis == 1 ? y : z; }

// What the seven-point second derivative makes of -k^2 for a wave k on this grid.
double discrete_k2(int k) {
  const double theta = k * SPACING;
  return (490.0 - 540.0 * cos(theta) + 54.0 * cos(2 * theta) - 4.0 * cos(3 * theta)) / (180.0 * SPACING * SPACING);
}

// Steps a set of fields the way the main loop does: call, then swap the
// source and destination pointers.
class Steps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    for (int f = 0; f < 4; ++f) {
      src[f] = arrays.src[f].get();
      dest[f] = arrays.dest[f].get();
      arrays.w[f].fill(nanf(""));  // the step needs no w content
    }
  }

  void set_fields(const Profile (&profiles)[4]) {
    for (int f = 0; f < 4; ++f) {
      const std::vector<float> grid = periodic_grid(profiles[f]);
      arrays.src[f].upload(grid);
      arrays.dest[f].upload(grid);
    }
  }

  // One call; checks that it printed its one timing line among the kernels'
  // diagnostics.
  void step(float dt) {
    set_dconst(d_DT, dt);
    testing::internal::CaptureStdout();
    rungekutta2N_cuda(src[0], src[1], src[2], src[3], arrays.w[0].get(), arrays.w[1].get(), arrays.w[2].get(),
                      arrays.w[3].get(), dest[0], dest[1], dest[2], dest[3], arrays.div.get());
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string timing = "A Single rungekutta step time elapsed: \t";
    size_t lines = 0;
    for (size_t at = out.find(timing); at != std::string::npos; at = out.find(timing, at + 1)) {
      ++lines;
      EXPECT_NE(out.find(" ms\n", at), std::string::npos);
    }
    EXPECT_EQ(lines, 1u);
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    for (int f = 0; f < 4; ++f) std::swap(src[f], dest[f]);
  }

  // Current state of field f (the last step's destination).
  std::vector<float> field(int f) const {
    std::vector<float> host(GRID_SIZE);
    EXPECT_EQ(cudaMemcpy(host.data(), src[f], GRID_SIZE * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }
  // What the last call left in its source arrays.
  std::vector<float> scratch(int f) const {
    std::vector<float> host(GRID_SIZE);
    EXPECT_EQ(cudaMemcpy(host.data(), dest[f], GRID_SIZE * sizeof(float), cudaMemcpyDeviceToHost), cudaSuccess);
    return host;
  }

  // On grids finer than 128 cells the steps shrink with h^2 (and grow in
  // number by as much), so that nu dt / h^2, and with it the stability of the
  // explicit viscous term, stays what it is on 128 cells.
  static double step_scale() {
    const double r = std::fmin(1.0, 128.0 / N);
    return r * r;
  }
  static int more_steps(int steps) { return (int)std::lround(steps / step_scale()); }

  StepArrays arrays;
  float* src[4];
  float* dest[4];
};

const Profile ZERO = [](double, double, double) { return 0.0; };

// Largest |a - b| over the computational points and the face cells of the
// ghost zone, which the step fills.
double worst_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double worst = 0;
  for (int k = -BOUND_SIZE; k < N + BOUND_SIZE; ++k)
    for (int j = -BOUND_SIZE; j < N + BOUND_SIZE; ++j)
      for (int i = -BOUND_SIZE; i < N + BOUND_SIZE; ++i) {
        const int outside = (i < 0 || i >= N) + (j < 0 || j >= N) + (k < 0 || k >= N);
        if (outside <= 1) worst = fmax(worst, fabs((double)a[grid_at(i, j, k)] - b[grid_at(i, j, k)]));
      }
  return worst;
}

TEST_F(Steps, RestStateStaysExactlyAtRestWhateverTheWArraysHeld) {
  set_fields({[](double, double, double) { return 1.0; }, ZERO, ZERO, ZERO});
  const std::vector<float> one = field(0), zero = field(1);
  step(0.01f);
  EXPECT_EQ(worst_difference(field(0), one), 0.0);
  EXPECT_EQ(worst_difference(scratch(0), one), 0.0);  // the second substep's state
  for (int f = 1; f < 4; ++f) {
    EXPECT_EQ(worst_difference(field(f), zero), 0.0);
    EXPECT_EQ(worst_difference(scratch(f), zero), 0.0);
  }
}

// u_m = A sin(k s_a), s_a the coordinate along a != m: advection, pressure and
// divergence vanish, and the wave decays as exp(-nu k^2 t).
struct ShearCase {
  int axis, component;
};
class ShearWave : public Steps, public ::testing::WithParamInterface<ShearCase> {
 protected:
  // Amplitude of the wave in `grid`, relative to `amplitude`; and the largest
  // deviation of the grid from that fitted wave, relative too.
  std::pair<double, double> fit(const std::vector<float>& grid, int k, double amplitude) const {
    const int a = GetParam().axis;
    const auto shape = [&](double x, double y, double z) { return sin(k * along(a, x, y, z)); };
    const double fitted = mode_amplitude(grid, shape);
    double residual = 0;
    for_each_point([&](int i, int j, int l) {
      const double x = i * SPACING, y = j * SPACING, z = l * SPACING;
      residual = fmax(residual, fabs(grid[grid_at(i, j, l)] - fitted * shape(x, y, z)));
    });
    return {fitted / amplitude, residual / amplitude};
  }
  void start(int k, double amplitude) {
    const ShearCase c = GetParam();
    Profile profiles[4] = {ZERO, ZERO, ZERO, ZERO};
    profiles[1 + c.component] = [=](double x, double y, double z) {
      return amplitude * sin(k * along(c.axis, x, y, z));
    };
    set_fields(profiles);
  }
};

TEST_P(ShearWave, DecaysAsExpOfMinusNuKSquaredT) {
  // k h the same on every grid: k = 4 on 128 points.
  const int k = N / 32, steps = more_steps(12);
  const double amplitude = 0.1;
  const float dt = (float)(0.04 * step_scale());
  start(k, amplitude);
  for (int s = 0; s < steps; ++s) step(dt);
  // Time error (nu k^2 dt)^4 / 24 per step and the space error of the
  // decay rate, (k h)^6 / 560, are both below 1e-8; float rounding remains.
  // A viscosity off by 1e-5 relative would fail. (The rounding of the more
  // steps of a finer grid adds up like a random walk.)
  const auto [relative, residual] = fit(field(1 + GetParam().component), k, amplitude);
  EXPECT_NEAR(relative, exp(-NU_VISC * k * k * steps * (double)dt), 2e-7 * std::sqrt(steps / 12.0));
  EXPECT_LT(residual, 1e-5);
  for (int f = 0; f < 4; ++f) {
    if (f == 1 + GetParam().component) continue;
    const std::vector<float> other = field(f);
    double largest = 0;
    for_each_point([&](int i, int j, int l) { largest = fmax(largest, fabs(other[grid_at(i, j, l)])); });
    EXPECT_LT(largest, 1e-7 * amplitude) << f;  // rounding of the sums of a constant only
  }
}

// For a linear decay rate -lambda the 2N scheme gives, with z = -lambda dt,
// 1 + z + z^2/2 + z^3/6 after the step, and after its second substep
// 1 + (b1 + b2 (a2 + 1)) z + b1 b2 z^2 = 1 + 2z/3 + 2z^2/9. A fast wave makes
// z large enough for these to differ from exp(z) by far more than rounding.
TEST_P(ShearWave, OneStepAppliesTheSchemesAmplificationPolynomial) {
  const int k = 16;
  const double amplitude = 0.1;
  const float dt = 0.05f;
  start(k, amplitude);
  step(dt);
  const double z = -NU_VISC * discrete_k2(k) * (double)dt;
  const double b1 = BETA1, b2 = BETA2, a2 = ALPHA2;
  ASSERT_GT(fabs(z * z * z * z / 24), 1e-5);
  EXPECT_NEAR(fit(field(1 + GetParam().component), k, amplitude).first, 1 + z + z * z / 2 + z * z * z / 6, 5e-7);
  EXPECT_NEAR(fit(scratch(1 + GetParam().component), k, amplitude).first,
              1 + (b1 + b2 * (a2 + 1)) * z + b1 * b2 * z * z, 5e-7);
}

INSTANTIATE_TEST_SUITE_P(Axes, ShearWave, ::testing::Values(ShearCase{0, 1}, ShearCase{1, 2}, ShearCase{2, 0}),
                         [](const auto& info) {
                           return std::string("u") + "xyz"[info.param.component] + "_along_" + "xyz"[info.param.axis];
                         });

// u_a = A sin(k s_a) on a uniform density: to first order in A a damped
// sound wave with g = (2/3) nu k^2 and w = sqrt(cs^2 k^2 - g^2),
//   u_a   =  A e^(-g t) (cos w t - (g/w) sin w t) sin(k s),
//   lnrho = -(A k / w) e^(-g t) sin(w t) cos(k s).
class SoundWave : public Steps, public ::testing::WithParamInterface<int> {};

TEST_P(SoundWave, OscillatesAtTheDampedFrequencyAndDecaysAtTwoThirdsNuKSquared) {
  const int axis = GetParam(), k = 4, steps_per_check = more_steps(25);
  const double amplitude = 1e-3;
  const float dt = (float)(0.02 * step_scale());
  Profile profiles[4] = {ZERO, ZERO, ZERO, ZERO};
  profiles[1 + axis] = [=](double x, double y, double z) { return amplitude * sin(k * along(axis, x, y, z)); };
  set_fields(profiles);

  const double g = 2.0 / 3.0 * NU_VISC * k * k, w = sqrt(CS2_SOUND * k * k - g * g);
  const auto sine = [&](double x, double y, double z) { return sin(k * along(axis, x, y, z)); };
  const auto cosine = [&](double x, double y, double z) { return cos(k * along(axis, x, y, z)); };
  for (int check = 1; check <= 2; ++check) {
    for (int s = 0; s < steps_per_check; ++s) step(dt);
    const double t = check * steps_per_check * (double)dt;
    const double u_exact = amplitude * exp(-g * t) * (cos(w * t) - g / w * sin(w * t));
    const double lnrho_exact = -amplitude * k / w * exp(-g * t) * sin(w * t);
    // The scheme damps a wave by (w dt)^4 / 24 per step, which dominates;
    // amplitude-squared terms and rounding stay below 1e-5 relative.
    const double wdt = w * (double)dt;
    const double relative = 1.5 * check * steps_per_check * pow(wdt, 4) / 24 + 1e-5;
    SCOPED_TRACE(t);
    EXPECT_NEAR(mode_amplitude(field(1 + axis), sine), u_exact, relative * amplitude);
    EXPECT_NEAR(mode_amplitude(field(0), cosine), lnrho_exact, relative * amplitude * k / w);
  }
}

INSTANTIATE_TEST_SUITE_P(Axes, SoundWave, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return std::string(1, "xyz"[info.param]); });

TEST_F(Steps, TotalMassStaysConstantInACompressiveFlow) {
  const PlaneWaveFlow flow;
  Profile profiles[4];
  for (int f = 0; f < 4; ++f)
    profiles[f] = [&flow, f](double x, double y, double z) {
      const double p[3] = {x, y, z};
      return flow.field[f].value(p);
    };
  set_fields(profiles);
  const auto mass = [](const std::vector<float>& lnrho) {
    double sum = 0;
    for_each_point([&](int i, int j, int k) { sum += exp((double)lnrho[grid_at(i, j, k)]); });
    return sum;
  };
  const std::vector<float> initial = field(0);
  const double initial_mass = mass(initial);
  for (int s = 0; s < more_steps(10); ++s) step((float)(0.01 * step_scale()));
  const std::vector<float> final_lnrho = field(0);
  double largest_change = 0;
  for_each_point([&](int i, int j, int k) {
    largest_change = fmax(largest_change, std::fabs(final_lnrho[grid_at(i, j, k)] - initial[grid_at(i, j, k)]));
  });
  EXPECT_GT(largest_change, 1e-2);  // the density does move
  EXPECT_NEAR(mass(final_lnrho) / initial_mass, 1.0, 1e-6);
}

}  // namespace
