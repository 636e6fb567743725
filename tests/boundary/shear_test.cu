// The sheared-periodic x faces (built with shear on) and the shear and
// Coriolis operations: the interpolation window must bracket the source y
// for every shift, negative and wrapping ones included, and the x faces must
// read y ghost rows that the same fill has already made periodic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "boundaries/boundcond.h"
#include "boundaries/shear_interpolation.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "grid_cells.h"
#include "physics/coriolis.cuh"
#include "physics/shear_flow.cuh"
#include "physics/viscosity.cuh"

namespace {

const float kDy = (float)DY;
const float kLy = (float)DOMAIN_SIZE_Y;

void set_delta_y(float delta_y) {
  ASSERT_EQ(cudaMemcpyToSymbol(d_DELTA_Y, &delta_y, sizeof(float), 0, cudaMemcpyHostToDevice), cudaSuccess);
}

void set_degree(int degree) {
  ASSERT_EQ(cudaMemcpyToSymbol(d_SHEAR_INTERP_DEGREE, &degree, sizeof(int), 0, cudaMemcpyHostToDevice), cudaSuccess);
}

// Shifts of every kind: none, negligible, one cell either way, fractional,
// a large part of the period either way, a whole period and more.
const float kShifts[] = {0.0f,         1e-31f,     kDy, -kDy,       2.5f * kDy,  -2.5f * kDy, 0.37f * kLy,
                         -0.81f * kLy, 0.5f * kLy, kLy, 1.6f * kLy, -2.3f * kLy, 3.7f * kDy};

// Computational cells hold distinct values in [-1, 1), every other cell NaN:
// a value read from a ghost row that was not filled first shows up. (g++ 12
// at -O3 -march=native vectorises the same test written with side() wrongly
// for a 128-cell x extent: plain comparisons here.)
std::vector<float> computational_pattern(int f) {
  std::vector<float> v = pattern(f);
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x)
        if (x < CX_BOT || x >= CX_TOP || y < CY_BOT || y >= CY_TOP || z < CZ_BOT || z >= CZ_TOP) v[cell(x, y, z)] = NAN;
  return v;
}

// The source column's periodic profile along y, interpolated at row
// iy - delta_y / DY (low-x source column) or iy + delta_y / DY (high-x one):
// linearly (degree 1) or by the Lagrange polynomial through the six rows
// r0 - 2 ... r0 + 3 around it (degree 5), in double.
double sheared_reference(const std::vector<float>& f, int source_x, int iy, int z, double delta_y, int degree) {
  const double shift = source_x < NX / 2 ? -delta_y : delta_y;
  double t = (iy - CY_BOT) + shift / DY;
  t -= COMP_DOMAIN_SIZE_Y * std::floor(t / COMP_DOMAIN_SIZE_Y);
  const int r0 = (int)std::floor(t);
  const double frac = t - r0;
  auto at = [&](int r) { return (double)f[cell(source_x, CY_BOT + (r + COMP_DOMAIN_SIZE_Y) % COMP_DOMAIN_SIZE_Y, z)]; };
  if (degree == 1) return at(r0) * (1.0 - frac) + at(r0 + 1) * frac;
  double sum = 0;
  for (int m = -2; m <= 3; ++m) {
    double weight = 1;
    for (int n = -2; n <= 3; ++n)
      if (n != m) weight *= (frac - n) / (m - n);
    sum += weight * at(r0 + m);
  }
  return sum;
}

bool same(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

class Shear : public testing::Test {
 protected:
  void SetUp() override { load_dconsts(); }
  void TearDown() override {
    set_delta_y(0.0f);
    set_degree(SHEAR_INTERP_DEGREE);
  }
};

// Both interpolations: the fifth-degree one the build uses by default and the
// linear one.
class ShearDegree : public Shear, public testing::WithParamInterface<int> {};

// The fill of the four fields and the divergence's fill between the substep
// kernels (of one field), whose gradient reads its x ghost cells: both shear.
TEST_P(ShearDegree, XFacesInterpolateTheShiftedSourceColumnForEveryShift) {
  const int degree = GetParam();
  set_degree(degree);
  std::vector<std::vector<float>> before;
  std::vector<std::unique_ptr<DeviceBuffer<float>>> device;
  for (int f = 0; f < 4; ++f) before.push_back(computational_pattern(f));
  for (const int fields : {4, 1})
    for (float delta_y : kShifts) {
      SCOPED_TRACE(fields == 4 ? "four fields" : "divergence");
      set_delta_y(delta_y);
      device.clear();
      for (int f = 0; f < fields; ++f) device.push_back(std::make_unique<DeviceBuffer<float>>(before[f]));
      if (fields == 4)
        boundcond_cuda(device[0]->get(), device[1]->get(), device[2]->get(), device[3]->get());
      else
        boundcond_scal_cuda(device[0]->get());
      const bool negligible = std::fabs((double)delta_y) < 1e-30;
      for (int f = 0; f < fields; ++f) {
        const std::vector<float> after = device[f]->host();
        size_t wrong_x = 0, wrong_other = 0;
        double worst = 0;
        for (int z = 0; z < NZ; ++z)
          for (int y = 0; y < NY; ++y)
            for (int x = 0; x < NX; ++x) {
              const size_t c = cell(x, y, z);
              const bool x_face = is_face_cell(x, y, z) && side(x, CX_BOT, CX_TOP) != 0;
              if (x_face && !negligible) {
                const int source_x = x - side(x, CX_BOT, CX_TOP) * COMP_DOMAIN_SIZE_X;
                const double error =
                    std::fabs(after[c] - sheared_reference(before[f], source_x, y, z, delta_y, degree));
                worst = std::fmax(worst, std::isnan(error) ? INFINITY : error);
                wrong_x += !(error < 2e-4);
              } else if (is_face_cell(x, y, z)) {
                wrong_other += !same(after[c], before[f][periodic_source(x, y, z)]);
              } else {
                wrong_other += !same(after[c], before[f][c]);
              }
            }
        EXPECT_EQ(wrong_x, 0u) << "delta_y " << delta_y << " field " << f << ", worst error " << worst;
        EXPECT_EQ(wrong_other, 0u) << "delta_y " << delta_y << " field " << f;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Degrees, ShearDegree, testing::Values(5, 1));

// The largest error of the upper and lower x ghost cells of a field
// sin(k y + x-dependent phase) against the profile itself at the shifted y.
double sine_profile_error(int degree, int k, float delta_y) {
  set_degree(degree);
  set_delta_y(delta_y);
  auto y_of = [](int row) { return (double)DY * (row - CY_BOT) - YORIG; };
  std::vector<float> v(GRID_CELLS, 0.0f);
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x) v[cell(x, y, z)] = (float)std::sin(k * y_of(y) + 0.1 * x + 0.2 * z);
  std::vector<std::unique_ptr<DeviceBuffer<float>>> device;
  for (int f = 0; f < 4; ++f) device.push_back(std::make_unique<DeviceBuffer<float>>(v));
  boundcond_cuda(device[0]->get(), device[1]->get(), device[2]->get(), device[3]->get());
  const std::vector<float> after = device[2]->host();
  double worst = 0;
  for (int z = CZ_BOT; z < CZ_TOP; ++z)
    for (int y = CY_BOT; y < CY_TOP; ++y)
      for (int layer = 0; layer < 2 * BOUND_SIZE; ++layer) {
        const bool upper = layer < BOUND_SIZE;
        const int target = upper ? CX_TOP + layer : CX_BOT - 2 * BOUND_SIZE + layer;
        const int source = upper ? CX_BOT + layer : CX_TOP - 2 * BOUND_SIZE + layer;
        const double shifted = y_of(y) + (upper ? -delta_y : delta_y);
        const double exact = std::sin(k * shifted + 0.1 * source + 0.2 * z);
        worst = std::fmax(worst, std::fabs(after[cell(target, y, z)] - exact));
      }
  return worst;
}

// Doubling the wave number of a smooth profile multiplies the error of the
// interpolation by 2^(degree + 1): 64 for the fifth-degree polynomial (the
// order of the sixth-order differences), 4 for the linear one.
TEST_F(Shear, InterpolationErrorFallsWithTheOrderOfItsDegree) {
  // A shift 0.4 of a cell past a row on every grid, so that the error is the
  // interpolation's and not rounding near a sample.
  const float delta_y = (std::floor(0.37f * COMP_DOMAIN_SIZE_Y) + 0.4f) * kDy;
  const int k = COMP_DOMAIN_SIZE_Y / 16;  // 8 and 16 on the delivered grid: well above rounding
  const double lagrange = sine_profile_error(5, 2 * k, delta_y) / sine_profile_error(5, k, delta_y);
  const double linear = sine_profile_error(1, 2 * k, delta_y) / sine_profile_error(1, k, delta_y);
  EXPECT_GT(lagrange, 40.0);
  EXPECT_LT(lagrange, 80.0);
  EXPECT_GT(linear, 3.5);
  EXPECT_LT(linear, 4.5);
  EXPECT_LT(sine_profile_error(5, 2 * k, delta_y), 5e-2 * sine_profile_error(1, 2 * k, delta_y));
  std::cout << "error ratios for k " << k << " -> " << 2 * k << ": fifth degree " << lagrange << ", linear " << linear
            << "\n";
}

// What the pieces of the interpolation give for one ghost cell.
struct Probe {
  float value;
  float y_source;
  float coord_bracket;
  float coord_next;
  int iy_shifted;
  int bracket;
};

// Threads (side, row): threadIdx.x 0 takes the low-x column low_x, 1 the
// high-x column high_x; rows CY_BOT + 4 blockIdx.x + threadIdx.y.
__global__ void probe_interpolation(const float* field, int low_x, int high_x, int iz, Probe* out) {
  __shared__ interp_slots s_coord_interp[INTERP_ORDER];
  __shared__ interp_slots s_val_interp[INTERP_ORDER];
  const int sid_depth = threadIdx.x, sid_y = threadIdx.y;
  const int ix = threadIdx.x == 0 ? low_x : high_x;
  const int row = blockIdx.x * blockDim.y + threadIdx.y;
  const int iy = d_CY_BOT + row;
  Probe p;
  float y_source;
  shearbound_coord(&p.iy_shifted, &y_source, ix, iy);
  init_interp_array(field, ix, iz, sid_depth, sid_y, p.iy_shifted, s_coord_interp, s_val_interp);
  p.bracket = (int)get_nearest_interp_index(y_source, sid_depth, sid_y, s_coord_interp);
  p.coord_bracket = s_coord_interp[p.bracket][sid_y][sid_depth];
  p.coord_next = p.bracket + 1 < INTERP_ORDER ? s_coord_interp[p.bracket + 1][sid_y][sid_depth] : NAN;
  p.y_source = y_source;
  p.value = interp_shear(field, ix, iy, iz, sid_depth, sid_y, s_coord_interp, s_val_interp);
  out[2 * row + threadIdx.x] = p;
}

// A filled field (all faces periodic) and the probes of every computational
// row of a low-x and a high-x column in one plane (33, 158 and 70 in the
// delivered geometry).
struct ProbeRun {
  std::vector<float> field;
  std::vector<Probe> probes;
};
constexpr int kPlane = CZ_BOT + COMP_DOMAIN_SIZE_Z / 2 + 3;
constexpr int kLowX = CX_BOT + 1, kHighX = CX_TOP - 2;

ProbeRun run_probes(int low_x = kLowX, int high_x = kHighX) {
  ProbeRun run{pattern(3), {}};
  DeviceBuffer<float> field(run.field);
  periodic_boundcond_scal_cuda(field.get());
  run.field = field.host();
  DeviceBuffer<Probe> out(2 * COMP_DOMAIN_SIZE_Y);
  launch<probe_interpolation>(dim3(COMP_DOMAIN_SIZE_Y / 4), dim3(2, 4), 0, 0, field.get(), low_x, high_x, kPlane,
                              out.get());
  run.probes = out.host();
  return run;
}

TEST_F(Shear, WindowBracketsTheSourceCoordinateForEveryShiftAndRow) {
  for (float delta_y : kShifts) {
    set_delta_y(delta_y);
    const ProbeRun run = run_probes();
    for (int row = 0; row < COMP_DOMAIN_SIZE_Y; ++row)
      for (int s = 0; s < 2; ++s) {
        const Probe& p = run.probes[2 * row + s];
        const int iy = CY_BOT + row;
        SCOPED_TRACE("delta_y " + std::to_string(delta_y) + " row " + std::to_string(iy) + (s ? " high" : " low"));
        // The source y is the shifted row's y, taken back into the domain.
        const double shifted = (double)kDy * row + (s ? delta_y : -delta_y);
        const double wrapped = shifted - DOMAIN_SIZE_Y * std::floor(shifted / DOMAIN_SIZE_Y) - (float)YORIG;
        const double distance = std::fabs(p.y_source - wrapped);
        EXPECT_LT(std::fmin(distance, std::fabs(distance - DOMAIN_SIZE_Y)), 2e-5);
        EXPECT_GE(p.y_source, -(float)YORIG);
        EXPECT_LE(p.y_source, kLy - (float)YORIG);
        // The window stays inside the array and brackets the source y.
        EXPECT_GE(p.iy_shifted - INTERP_ORDER / 2, 0);
        EXPECT_LE(p.iy_shifted + INTERP_ORDER / 2 - 1, NY - 1);
        EXPECT_LT(p.bracket, INTERP_ORDER - 1);
        EXPECT_LE(p.coord_bracket, p.y_source);
        EXPECT_LT(p.y_source, p.coord_next);
      }
  }
}

TEST_F(Shear, NoShiftGivesTheCellsOwnRowExactly) {
  set_delta_y(0.0f);
  const ProbeRun run = run_probes();
  for (int row = 0; row < COMP_DOMAIN_SIZE_Y; ++row)
    for (int s = 0; s < 2; ++s) {
      const Probe& p = run.probes[2 * row + s];
      const int iy = CY_BOT + row;
      EXPECT_EQ(p.iy_shifted, iy);
      EXPECT_EQ(p.bracket, INTERP_ORDER / 2);
      EXPECT_EQ(p.value, run.field[cell(s ? kHighX : kLowX, iy, kPlane)]) << "row " << iy;
    }
}

TEST_F(Shear, OneCellShiftMovesOneRow) {
  set_delta_y(kDy);
  const ProbeRun run = run_probes();
  for (int row = 0; row < COMP_DOMAIN_SIZE_Y; ++row) {
    const int iy = CY_BOT + row;
    if (iy > CY_BOT) {
      EXPECT_NEAR(run.probes[2 * row].value, run.field[cell(kLowX, iy - 1, kPlane)], 1e-4) << iy;
    }
    if (iy < CY_TOP - 1) {
      EXPECT_NEAR(run.probes[2 * row + 1].value, run.field[cell(kHighX, iy + 1, kPlane)], 1e-4) << iy;
    }
  }
  // Across the y faces the shift wraps round.
  EXPECT_NEAR(run.probes[0].value, run.field[cell(kLowX, CY_TOP - 1, kPlane)], 1e-4);
  EXPECT_NEAR(run.probes[2 * (COMP_DOMAIN_SIZE_Y - 1) + 1].value, run.field[cell(kHighX, CY_BOT, kPlane)], 1e-4);
}

TEST_F(Shear, ColumnOnTheMidlineReportsAnErrorAndKeepsItsRow) {
  set_delta_y(2.5f * kDy);
  testing::internal::CaptureStdout();
  const ProbeRun run = run_probes(NX / 2, NX / 2);
  const std::string out = testing::internal::GetCapturedStdout();
  std::string expected;
  // Each probe thread meets the midline twice: once alone, once in interp_shear.
  for (int i = 0; i < 2 * 2 * COMP_DOMAIN_SIZE_Y; ++i) expected += "Error in shearbound in shear!!!\n";
  EXPECT_EQ(out, expected);
  for (int row = 0; row < COMP_DOMAIN_SIZE_Y; ++row) EXPECT_EQ(run.probes[2 * row].iy_shifted, CY_BOT + row);
}

// Equal neighbouring samples return their value without dividing, even when
// their coordinates coincide (which would divide 0 by 0).
__global__ void equal_samples(float* out) {
  __shared__ interp_slots s_coord_interp[INTERP_ORDER];
  __shared__ interp_slots s_val_interp[INTERP_ORDER];
  for (int m = 0; m < INTERP_ORDER; ++m) {
    s_coord_interp[m][1][2] = m < 2 ? 1.0f : (float)m;
    s_val_interp[m][1][2] = m < 2 ? 7.0f : -1.0f;
  }
  *out = lin_interp(0.0f, 2, 1, s_coord_interp, s_val_interp);
}

TEST_F(Shear, EqualSamplesNeedNoDivision) {
  DeviceBuffer<float> out(1);
  launch<equal_samples>(dim3(1), dim3(1), 0, 0, out.get());
  EXPECT_EQ(out.host()[0], 7.0f);
}

// x indices on either side of x = 0: 10 and 100 on the delivered grid.
constexpr float kNearX = 10.0f * COMP_DOMAIN_SIZE_X / 128, kFarX = 100.0f * COMP_DOMAIN_SIZE_X / 128;

// shear_flow at x indices 0, kNearX and kFarX; epicyclic and coriolis at one tile cell.
__global__ void rotating_frame_terms(float* out) {
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS][1];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS][1];
  s_uu_x[4][7][0] = 2.0f;
  s_uu_y[4][7][0] = 0.5f;
  shear_flow(&out[0], 0.0f);
  shear_flow(&out[1], kNearX);
  shear_flow(&out[2], kFarX);
  epicyclic(&out[3], 4, 7, 0, s_uu_x);
  coriolis(&out[4], &out[5], 0.25f, 4, 7, 0, s_uu_x, s_uu_y);
  // The strain of the background flow alone (u uniform) along grad lnrho.
  const Vec3 s_grad = strain_times(rate_of_strain({0, 0, 0}, {0, 0, 0}, {0, 0, 0}), {0.3f, -0.2f, 0.9f});
  out[6] = s_grad.x;
  out[7] = s_grad.y;
  out[8] = s_grad.z;
}

TEST_F(Shear, BackgroundFlowEpicyclicAndCoriolisTerms) {
  const float omega = 0.7f;  // not 1, so that Omega, 2 Omega and Omega^2 differ
  ASSERT_EQ(cudaMemcpyToSymbol(d_OMEGA, &omega, sizeof(float), 0, cudaMemcpyHostToDevice), cudaSuccess);
  DeviceBuffer<float> out(9);
  launch<rotating_frame_terms>(dim3(1), dim3(1), 0, 0, out.get());
  const std::vector<float> v = out.host();
  const double q_omega = Q_SHEAR * 0.7;
  EXPECT_NEAR(v[0], q_omega * XORIG, 1e-5);  // -q Omega x at x = -XORIG
  EXPECT_GT(v[1], 0.0f);                     // x < 0
  EXPECT_LT(v[2], 0.0f);                     // x > 0
  EXPECT_NEAR(v[2], -q_omega * (DX * kFarX - XORIG), 1e-5);
  EXPECT_NEAR(v[3], -q_omega * 2.0, 1e-6);
  EXPECT_NEAR(v[4], 2 * 0.7 * (0.5 + 0.25), 1e-6);
  EXPECT_NEAR(v[5], -2 * 0.7 * 2.0, 1e-6);
  // S(U)_xy = S(U)_yx = dU_y/dx / 2 = -q Omega / 2, all else 0.
  EXPECT_NEAR(v[6], -q_omega / 2 * -0.2, 1e-7);
  EXPECT_NEAR(v[7], -q_omega / 2 * 0.3, 1e-7);
  EXPECT_EQ(v[8], 0.0f);
}

}  // namespace
