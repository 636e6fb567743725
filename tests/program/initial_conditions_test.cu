// The initial-condition generators and the debug grids on the host arrays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "setup/debug_grids.h"
#include "setup/initial_conditions.h"

namespace {

const int GRID = NX * NY * NZ;

bool in_domain(int i, int j, int k) {
  return i >= CX_BOT && i < CX_TOP && j >= CY_BOT && j < CY_TOP && k >= CZ_BOT && k < CZ_TOP;
}

// Coordinate of computational index n along any axis: n * 2 pi / 128 - 3.14
// on the delivered grid.
double coord(int n) { return n * (2.0 * M_PI / COMP_DOMAIN_SIZE_X) - 3.14; }

// The cell nearest the coordinate origin: (96, 67, 67) on the delivered grid.
const int I0 = CX_BOT + COMP_DOMAIN_SIZE_X / 2, J0 = CY_BOT + COMP_DOMAIN_SIZE_Y / 2,
          K0 = CZ_BOT + COMP_DOMAIN_SIZE_Z / 2;
const bool DELIVERED = GPUHYDRO_BLOCK_SIZE == 128;

using Grid = std::vector<float>;

// Four fields preset to a value the generators never write.
struct Fields {
  Grid lnrho, uu_x, uu_y, uu_z;
  explicit Fields(float fill = -7.0f) : lnrho(GRID, fill), uu_x(GRID, fill), uu_y(GRID, fill), uu_z(GRID, fill) {}
  void debug(int type) { debug_grid_init(lnrho.data(), uu_x.data(), uu_y.data(), uu_z.data(), type); }
};

template <typename F>
void for_each_cell(F f) {
  for (int k = 0; k < NZ; k++)
    for (int j = 0; j < NY; j++)
      for (int i = 0; i < NX; i++) f(i, j, k, grid_idx(i, j, k));
}

TEST(InitialConditions, DeliveredStateIsConstantDensityAndAGaussianInUuX) {
  Fields f;
  set_grids_zero(f.lnrho.data(), f.uu_x.data(), f.uu_y.data(), f.uu_z.data());
  lnrho_init(f.lnrho.data());
  hydro_init(f.uu_x.data(), f.uu_y.data(), f.uu_z.data());

  int bad = 0;
  for_each_cell([&](int i, int j, int k, int n) {
    bad += f.lnrho[n] != 1.0f;
    bad += f.uu_y[n] != 0.0f || f.uu_z[n] != 0.0f;
    if (!in_domain(i, j, k))
      bad += f.uu_x[n] != 0.0f;
    else
      bad += f.uu_x[n] != f.uu_x[grid_idx(i, CY_BOT, CZ_BOT)];  // depends on i alone
  });
  EXPECT_EQ(bad, 0);

  auto uu_x_at = [&](int i) { return f.uu_x[grid_idx(i, J0 - 7, K0 + 3)]; };
  int peak = CX_BOT;
  for (int i = CX_BOT; i < CX_TOP; i++)
    if (uu_x_at(i) > uu_x_at(peak)) peak = i;
  EXPECT_EQ(peak, I0);
  if (DELIVERED) {
    EXPECT_NEAR(uu_x_at(96), 9.999683e-5, 5e-12);
    EXPECT_NEAR(uu_x_at(95), 9.721969e-5, 5e-12);
    EXPECT_NEAR(uu_x_at(97), 9.684041e-5, 5e-12);
  }
  for (int i = I0 - 1; i <= I0 + 1; i++) {
    const double x = coord(i - CX_BOT);
    EXPECT_NEAR(uu_x_at(i), 1e-4 * std::exp(-x * x / 0.08), 1e-10) << "i = " << i;
  }

  // Beyond |x| ~ 2.75 the Gaussian underflows to an exact zero.
  for (int i = CX_BOT; i < CX_TOP; i++) {
    double x = coord(i - CX_BOT);
    if (std::fabs(x) > 2.76) {
      EXPECT_EQ(uu_x_at(i), 0.0f) << "i = " << i;
    }
    if (std::fabs(x) < 2.7) {
      EXPECT_GT(uu_x_at(i), 0.0f) << "i = " << i;
    }
  }
}

TEST(InitialConditions, SetGridsZeroAnnouncesItselfAndClearsEveryCell) {
  Fields f(3.0f);
  testing::internal::CaptureStdout();
  set_grids_zero(f.lnrho.data(), f.uu_x.data(), f.uu_y.data(), f.uu_z.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Formating all grid values to 0.0 ...\n");
  for (const Grid* g : {&f.lnrho, &f.uu_x, &f.uu_y, &f.uu_z}) EXPECT_EQ(std::count(g->begin(), g->end(), 0.0f), GRID);
}

TEST(InitialConditions, ConstantProfilesFillTheWholeGrid) {
  Grid a(GRID, -7.0f), b(GRID, -7.0f);
  lnrho_const(a.data());
  uu_const(b.data());
  EXPECT_EQ(std::count(a.begin(), a.end(), 1.0f), GRID);
  EXPECT_EQ(std::count(b.begin(), b.end(), 1e-4f), GRID);
}

// Each family of one-dimensional profiles: the x, y and z variants are the
// same function of their own coordinate, fill the domain only, and take the
// stated value at the cell nearest 0 (coordinate pi - 3.14).
struct Family {
  const char* name;
  void (*along_x)(float*);
  void (*along_y)(float*);
  void (*along_z)(float*);
  double value_near_zero;
};

TEST(InitialConditions, OneDimensionalProfilesAgreeAcrossAxes) {
  const double c = M_PI - 3.14;
  const Family families[] = {
      {"gaussian", xgaussian_wave, ygaussian_wave, zgaussian_wave, 1e-4 * std::exp(-c * c / 0.08)},
      {"sine", sin_kx_wave, sin_ky_wave, sin_kz_wave, 1e-4 * std::sin(4.0 * c)},
      {"periodic step", periodic_step_function_x, periodic_step_function_y, periodic_step_function_z,
       1e-4 * std::tanh(std::cos(c) / 0.2)},
  };
  for (const Family& fam : families) {
    SCOPED_TRACE(fam.name);
    Grid gx(GRID, -7.0f), gy(GRID, -7.0f), gz(GRID, -7.0f);
    fam.along_x(gx.data());
    fam.along_y(gy.data());
    fam.along_z(gz.data());
    int bad = 0;
    for_each_cell([&](int i, int j, int k, int n) {
      if (!in_domain(i, j, k)) {
        bad += gx[n] != -7.0f || gy[n] != -7.0f || gz[n] != -7.0f;
        return;
      }
      bad += gx[n] != gx[grid_idx(i, CY_BOT, CZ_BOT)];
      bad += gy[n] != gx[grid_idx(CX_BOT + j - CY_BOT, CY_BOT, CZ_BOT)];
      bad += gz[n] != gx[grid_idx(CX_BOT + k - CZ_BOT, CY_BOT, CZ_BOT)];
    });
    EXPECT_EQ(bad, 0);
    EXPECT_NEAR(gx[grid_idx(I0, 10, 10)], fam.value_near_zero, 1e-6 * std::fabs(fam.value_near_zero));
  }
}

TEST(InitialConditions, GaussianBallIsRadiallySymmetric) {
  Grid g(GRID, -7.0f);
  gaussian_3d_ball(g.data());
  const double c = M_PI - 3.14;
  EXPECT_NEAR(g[grid_idx(I0, J0, K0)], 1e-4 * std::exp(-3.0 * c * c / 0.08), 1e-11);
  // Offsets from the cell nearest the origin, permuted between the axes.
  const int offsets[][3] = {{1, 2, 3}, {-4, 0, 5}, {7, -7, 2}, {-9, -3, -1}};
  for (const auto& o : offsets) {
    float v = g[grid_idx(I0 + o[0], J0 + o[1], K0 + o[2])];
    EXPECT_EQ(v, g[grid_idx(I0 + o[1], J0 + o[2], K0 + o[0])]);
    EXPECT_EQ(v, g[grid_idx(I0 + o[2], J0 + o[0], K0 + o[1])]);
    EXPECT_EQ(v, g[grid_idx(I0 + o[1], J0 + o[0], K0 + o[2])]);
  }
  EXPECT_EQ(g[grid_idx(5, J0, K0)], -7.0f);
  EXPECT_EQ(g[grid_idx(I0, 1, K0)], -7.0f);
}

TEST(InitialConditions, RadialExplosionPointsAwayFromTheOriginWithAGaussianShell) {
  Fields f;
  testing::internal::CaptureStdout();
  gaussian_radial_explosion(f.uu_x.data(), f.uu_y.data(), f.uu_z.data());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // no range warning fires

  int bad = 0;
  double largest = 0;
  for_each_cell([&](int i, int j, int k, int n) {
    if (!in_domain(i, j, k)) {
      bad += f.uu_x[n] != -7.0f || f.uu_y[n] != -7.0f || f.uu_z[n] != -7.0f;
      return;
    }
    double x = coord(i - CX_BOT), y = coord(j - CY_BOT), z = coord(k - CZ_BOT);
    double r = std::sqrt(x * x + y * y + z * z);
    double speed = 1e-4 * std::exp(-(r - 0.8) * (r - 0.8) / 0.08);
    // Near the z axis the polar angle comes from acos of a float quotient
    // close to 1, which costs up to about 1e-4 of the speed.
    double u[3] = {f.uu_x[n], f.uu_y[n], f.uu_z[n]};
    double expected[3] = {speed * x / r, speed * y / r, speed * z / r};
    for (int c = 0; c < 3; c++) bad += std::fabs(u[c] - expected[c]) > 2e-4 * speed + 1e-30;
    largest = std::max(largest, speed);
  });
  EXPECT_EQ(bad, 0);
  EXPECT_GT(largest, 0.99e-4);
}

TEST(InitialConditions, RandomVelocityIsRepeatableAndUniform) {
  Fields a, b;
  uniform_random_velocity(a.uu_x.data(), a.uu_y.data(), a.uu_z.data());
  rand();  // a disturbed generator must not matter: the routine reseeds
  uniform_random_velocity(b.uu_x.data(), b.uu_y.data(), b.uu_z.data());
  EXPECT_EQ(memcmp(a.uu_x.data(), b.uu_x.data(), GRID * sizeof(float)), 0);
  EXPECT_EQ(memcmp(a.uu_y.data(), b.uu_y.data(), GRID * sizeof(float)), 0);
  EXPECT_EQ(memcmp(a.uu_z.data(), b.uu_z.data(), GRID * sizeof(float)), 0);

  double sum = 0;
  int bad = 0;
  long count = 0;
  for_each_cell([&](int i, int j, int k, int n) {
    for (const Grid* g : {&a.uu_x, &a.uu_y, &a.uu_z}) {
      float v = (*g)[n];
      if (!in_domain(i, j, k)) {
        bad += v != -7.0f;
        continue;
      }
      // rand() near 2^31 rounds to 2^31 as a float: 1e-4 itself can come up
      // (on grids of 256^3 cells it does).
      bad += !(v >= -1e-4f && v <= 1e-4f);
      sum += v;
      count++;
    }
  });
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(count, 3L * COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z);
  EXPECT_LT(std::fabs(sum / count), 2e-7);  // mean 0; its standard error is 2.3e-8
  // The components differ: three draws per cell.
  EXPECT_NE(a.uu_x[grid_idx(40, 40, 40)], a.uu_y[grid_idx(40, 40, 40)]);
}

TEST(DebugGrids, IndexPatternCorners) {
  Fields f;
  f.debug(0);
  if (DELIVERED) {
    EXPECT_EQ(f.lnrho[grid_idx(0, 0, 133)], -133.0f);
    EXPECT_EQ(f.lnrho[grid_idx(191, 133, 0)], 324.0f);
  }
  EXPECT_EQ(f.lnrho[grid_idx(0, 0, NZ - 1)], (float)-(NZ - 1));
  EXPECT_EQ(f.lnrho[grid_idx(NX - 1, NY - 1, 0)], (float)(NX - 1 + NY - 1));
  EXPECT_EQ(f.uu_x[grid_idx(NX - 1, NY - 1, 0)], (float)(NX - 1));
  EXPECT_EQ(f.uu_y[grid_idx(NX - 1, NY - 1, 0)], (float)(NY - 1));
  EXPECT_EQ(f.uu_z[grid_idx(0, 0, NZ - 1)], (float)(NZ - 1));
}

TEST(DebugGrids, DomainAndItsComplementCoverEveryCellOnce) {
  Fields inside, outside, pattern;
  inside.debug(2);
  outside.debug(3);
  pattern.debug(0);
  int bad = 0;
  for_each_cell([&](int i, int j, int k, int n) {
    bool d = in_domain(i, j, k);
    const float want_in[4] = {5, 6, 7, 8};
    const Grid* in[4] = {&inside.lnrho, &inside.uu_x, &inside.uu_y, &inside.uu_z};
    const Grid* out[4] = {&outside.lnrho, &outside.uu_x, &outside.uu_y, &outside.uu_z};
    const Grid* pat[4] = {&pattern.lnrho, &pattern.uu_x, &pattern.uu_y, &pattern.uu_z};
    for (int c = 0; c < 4; c++) {
      bad += (*in[c])[n] != (d ? want_in[c] : 0.0f);
      bad += (*out[c])[n] != (d ? 0.0f : (*pat[c])[n]);
    }
  });
  EXPECT_EQ(bad, 0);
}

TEST(DebugGrids, RandomGridIsRepeatableIntegersBelowTheModulus) {
  Fields a, b;
  a.debug(1);
  b.debug(1);
  EXPECT_EQ(memcmp(a.lnrho.data(), b.lnrho.data(), GRID * sizeof(float)), 0);
  EXPECT_EQ(memcmp(a.uu_z.data(), b.uu_z.data(), GRID * sizeof(float)), 0);
  int bad = 0;
  for (const Grid* g : {&a.lnrho, &a.uu_x, &a.uu_y, &a.uu_z})
    for (float v : *g) bad += !(v >= 0 && v < 1000 && v == std::floor(v));
  EXPECT_EQ(bad, 0);
  EXPECT_NE(a.lnrho[0], a.uu_x[0]);
}

TEST(DebugGrids, RemainingTypes) {
  struct Case {
    int type;
    std::function<void(int i, int j, int k, float want[4])> expect;
  };
  const Case cases[] = {
      {4, [](int, int, int, float w[4]) { w[0] = 8, w[1] = 8, w[2] = 0, w[3] = 6; }},
      {5,
       [](int i, int j, int k, float w[4]) {
         w[0] = in_domain(i, j, k) && i >= 62 && i <= 66 ? 0.00025f : 0.0f;
         w[1] = w[2] = w[3] = 0;
       }},
      {6,
       [](int i, int j, int k, float w[4]) {
         bool d = in_domain(i, j, k);
         w[0] = d ? j + i - k : 0, w[1] = d ? i : 0, w[2] = d ? j : 0, w[3] = d ? k : 0;
       }},
      {7,
       [](int i, int j, int k, float w[4]) {
         // k >= 128, j <= 5, j >= 128, i >= 157, i <= 34 on the delivered grid.
         bool top = in_domain(i, j, k) && k >= CZ_TOP - 3;
         float v = 0;
         if (top && j <= CY_BOT + 2) v = 10;
         if (top && j >= CY_TOP - 3) v = 20;
         if (top && i >= CX_TOP - 3) v = 40;
         if (top && i <= CX_BOT + 2) v = 50;
         bool strip = v != 0;
         w[0] = v, w[1] = strip ? i : 0, w[2] = strip ? j : 0, w[3] = strip ? k : 0;
       }},
      {8, [](int, int, int, float w[4]) { w[0] = w[1] = w[2] = w[3] = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type));
    Fields f(std::numeric_limits<float>::quiet_NaN());  // earlier content must not survive
    f.debug(c.type);
    int bad = 0;
    for_each_cell([&](int i, int j, int k, int n) {
      float w[4];
      c.expect(i, j, k, w);
      bad += f.lnrho[n] != w[0] || f.uu_x[n] != w[1] || f.uu_y[n] != w[2] || f.uu_z[n] != w[3];
    });
    EXPECT_EQ(bad, 0);
  }
  // Strip crossings: the later strip wins.
  Fields f;
  f.debug(7);
  EXPECT_EQ(f.lnrho[grid_idx(CX_BOT, CY_BOT, CZ_TOP - 1)], 50.0f);
  EXPECT_EQ(f.lnrho[grid_idx(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 3)], 40.0f);
  EXPECT_EQ(f.lnrho[grid_idx(I0 + 4, CY_BOT + 1, CZ_TOP - 2)], 10.0f);
  EXPECT_EQ(f.lnrho[grid_idx(I0 + 4, CY_BOT + 1, CZ_TOP - 4)], 0.0f);
}

// The message goes to standard output; the death test reads standard error.
void debug_grid_to_stderr(int type) {
  fflush(stdout);
  dup2(2, 1);
  Fields f;
  f.debug(type);
}

TEST(DebugGridsDeathTest, InvalidTypeEndsWithStatus255) {
  for (int type : {9, -1}) {
    SCOPED_TRACE(type);
    EXPECT_EXIT(debug_grid_to_stderr(type), testing::ExitedWithCode(255), "Invalid type in init_grid!\n");
  }
}

}  // namespace
