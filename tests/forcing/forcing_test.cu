// Forcing: the shell of wave vectors, the random draws, the amplitude vector
// and the force at a point, against the lattice, vector algebra and the
// plane wave F cos(k.x + phi) computed in double.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "physics/forcing.cuh"
#include "physics/forcing.h"

namespace {

struct Vec {
  double x, y, z;
};
double dot3(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double norm3(Vec a) { return std::sqrt(dot3(a, a)); }

// The shell as integer lattice vectors, 21 <= |k|^2 <= 30, x outermost.
std::vector<Vec> integer_shell() {
  std::vector<Vec> shell;
  for (int x = -10; x <= 10; ++x)
    for (int y = -10; y <= 10; ++y)
      for (int z = -10; z <= 10; ++z) {
        const int k2 = x * x + y * y + z * z;
        if (k2 >= 21 && k2 <= 30) shell.push_back({(double)x, (double)y, (double)z});
      }
  return shell;
}

struct Table {
  std::vector<float> x, y, z;
  float kaver = 0;
  std::string printed;
};

Table make_table() {
  const int nk = calc_k_vector_size();
  Table t{std::vector<float>(nk), std::vector<float>(nk), std::vector<float>(nk), 0.0f, ""};
  testing::internal::CaptureStdout();
  initialize_k_vectors(t.x.data(), t.y.data(), t.z.data(), &t.kaver, nk);
  t.printed = testing::internal::GetCapturedStdout();
  return t;
}

// Number of rand() calls after srand(seed) before the first one large
// enough to round to 2^31 in single precision.
long draws_before_top(unsigned int seed) {
  srand(seed);
  long n = 0;
  while (rand() < 2147483584) ++n;
  return n;
}

TEST(ForcingShell, HoldsTheLatticeVectorsOfTheShellInLoopOrder) {
  const std::vector<Vec> shell = integer_shell();
  ASSERT_EQ(shell.size(), 350u);
  EXPECT_EQ(calc_k_vector_size(), 350);
  const Table t = make_table();
  ASSERT_EQ(t.x.size(), shell.size());
  std::string expected =
      "Number of k-vectors nk = 350 \n The average wavenumber kaver = 5.097573 with KK1 = 4.500000 KK2 = "
      "5.500000 \nListing all possible k-vectors:\nkk_x kk_y kk_z\n";
  for (size_t i = 0; i < shell.size(); ++i) {
    EXPECT_EQ(t.x[i], shell[i].x);
    EXPECT_EQ(t.y[i], shell[i].y);
    EXPECT_EQ(t.z[i], shell[i].z);
    char line[64];
    snprintf(line, sizeof line, "%.2f %.2f %.2f \n", shell[i].x, shell[i].y, shell[i].z);
    expected += line;
  }
  EXPECT_EQ(t.printed, expected);
  EXPECT_EQ(t.x.front(), -5.0f);
  EXPECT_EQ(t.y.front(), -2.0f);
  EXPECT_EQ(t.z.front(), -1.0f);
  EXPECT_EQ(t.x.back(), 5.0f);
  EXPECT_EQ(t.y.back(), 2.0f);
  EXPECT_EQ(t.z.back(), 1.0f);
  double mean = 0;
  for (const Vec& k : shell) mean += norm3(k) / shell.size();
  // A float running sum of 350 lengths near 1800 carries about 1e-4 of rounding.
  EXPECT_NEAR(t.kaver, mean, 5e-5);
}

TEST(ForcingShellDeathTest, AnEmptyShellIsRejected) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  float x[1], y[1], z[1], kaver;
  EXPECT_EXIT(initialize_k_vectors(x, y, z, &kaver, 0), testing::ExitedWithCode(1),
              "no lattice wave vector lies in the shell");
  EXPECT_EXIT(choose_random_k(x, y, z, x, y, z, 0), testing::ExitedWithCode(1),
              "no lattice wave vector lies in the shell");
}

TEST(ForcingDraws, RandomWaveVectorIsATableEntryEvenForTheLargestDraw) {
  Table t = make_table();
  const int nk = (int)t.x.size();
  // One entry past the table that must never be read.
  t.x.push_back(NAN);
  t.y.push_back(NAN);
  t.z.push_back(NAN);
  srand(11);
  for (int i = 0; i < 20000; ++i) {
    float kx, ky, kz;
    choose_random_k(&kx, &ky, &kz, t.x.data(), t.y.data(), t.z.data(), nk);
    const float k2 = kx * kx + ky * ky + kz * kz;
    ASSERT_TRUE(k2 >= 21 && k2 <= 30) << kx << " " << ky << " " << kz;
  }
  // A draw that rounds to 2^31 would index nk: it takes the last entry.
  const long skip = draws_before_top(1);
  srand(1);
  for (long i = 0; i < skip; ++i) rand();
  float kx, ky, kz;
  choose_random_k(&kx, &ky, &kz, t.x.data(), t.y.data(), t.z.data(), nk);
  EXPECT_EQ(kx, 5.0f);
  EXPECT_EQ(ky, 2.0f);
  EXPECT_EQ(kz, 1.0f);
}

TEST(ForcingDraws, PhaseStaysWithinMinusPiToPi) {
  const float pi = (float)M_PI;
  srand(5);
  float lowest = 0, highest = 0;
  for (int i = 0; i < 1000000; ++i) {
    const float phi = choose_random_phi();
    ASSERT_GE(phi, -pi);
    ASSERT_LE(phi, pi);
    lowest = std::fmin(lowest, phi);
    highest = std::fmax(highest, phi);
  }
  EXPECT_LT(lowest, -3.14f);
  EXPECT_GT(highest, 3.14f);
  // The largest draws give pi exactly, rounded to single precision.
  const long skip = draws_before_top(1);
  srand(1);
  for (long i = 0; i < skip; ++i) rand();
  EXPECT_EQ(choose_random_phi(), pi);
}

TEST(ForcingAlgebra, CrossAndDot) {
  float rx, ry, rz, d;
  cross(&rx, &ry, &rz, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(rx, -3.0f);
  EXPECT_EQ(ry, 6.0f);
  EXPECT_EQ(rz, -3.0f);
  dot(&d, 1, 2, 3, 4, 5, 6);
  EXPECT_EQ(d, 32.0f);
  float ex, ey, ez;
  get_forcing_unit_vector_old(&ex, &ey, &ez);
  EXPECT_EQ(ex, 0.5f);
  EXPECT_EQ(ey, 0.70710677f);
  EXPECT_EQ(ez, 0.5f);
}

// F and the polarisation e it was built from (the same draw, replayed).
struct Amplitude {
  Vec f, e;
  std::string printed;
};

Amplitude amplitude(float kx, float ky, float kz, float dt, unsigned int seed) {
  float ex, ey, ez, fx, fy, fz;
  srand(seed);
  get_forcing_unit_vector(&ex, &ey, &ez, kx, ky, kz);
  srand(seed);
  testing::internal::CaptureStdout();
  fkt_forcing_coefficient(&fx, &fy, &fz, kx, ky, kz, dt);
  return {{fx, fy, fz}, {ex, ey, ez}, testing::internal::GetCapturedStdout()};
}

TEST(ForcingAmplitude, PerpendicularToKAndOfLengthForcingTimesRootKOverDt) {
  const Table t = make_table();
  const float dt = 3.7e-3f;
  for (size_t i = 0; i < t.x.size(); ++i) {
    const Vec k{t.x[i], t.y[i], t.z[i]};
    const Amplitude a = amplitude(t.x[i], t.y[i], t.z[i], dt, 100 + (unsigned int)i);
    const double expected = FORCING * std::sqrt(norm3(k) / dt);
    EXPECT_NEAR(norm3(a.f) / expected, 1.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.f, k) / (norm3(a.f) * norm3(k)), 0.0, 2e-6) << i;
    EXPECT_NEAR(norm3(a.e), 1.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.e, k) / norm3(k), 0.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.f, a.e) / norm3(a.f), 0.0, 2e-6) << i;
  }
}

TEST(ForcingAmplitude, WaveVectorAlongX) {
  const float dt = 1e-3f;
  const unsigned int seed = 42;
  srand(seed);
  const double phi_e = choose_random_phi();
  const Amplitude a = amplitude(5, 0, 0, dt, seed);
  EXPECT_NEAR(a.e.x, 0.0, 1e-7);
  EXPECT_NEAR(a.e.y, -std::sin(phi_e), 1e-6);
  EXPECT_NEAR(a.e.z, std::cos(phi_e), 1e-6);
  const double n = FORCING * std::sqrt(5.0 / dt);
  EXPECT_NEAR(a.f.x, 0.0, 1e-7 * n);
  EXPECT_NEAR(a.f.y, -n * std::cos(phi_e), 1e-6 * n);
  EXPECT_NEAR(a.f.z, -n * std::sin(phi_e), 1e-6 * n);
  char expected[256];
  snprintf(expected, sizeof expected, "ex = %e, ey = %e, ez = %e \nkk_vec_x = %e, kk_vec_y = %e, kk_vec_z = %e \n",
           a.e.x, a.e.y, a.e.z, 5.0, 0.0, 0.0);
  EXPECT_EQ(a.printed, expected);
}

TEST(ForcingAmplitude, ZeroWaveVectorSkipsTheStep) {
  const Amplitude a = amplitude(0, 0, 0, 1e-3f, 3);
  EXPECT_EQ(a.f.x, 0.0);
  EXPECT_EQ(a.f.y, 0.0);
  EXPECT_EQ(a.f.z, 0.0);
  const std::string tail = "Forcing skipped this step because of div by zero!";
  ASSERT_GE(a.printed.size(), tail.size());
  EXPECT_EQ(a.printed.substr(a.printed.size() - tail.size()), tail);
}

TEST(ForcingAmplitudeDeathTest, NegativeTimeStepEndsTheRun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  float fx, fy, fz;
  // The message goes to standard output: send it where the death test looks.
  EXPECT_EXIT(
      {
        fflush(stdout);
        dup2(STDERR_FILENO, STDOUT_FILENO);
        fkt_forcing_coefficient(&fx, &fy, &fz, -5, 2, 1, -1e-3f);
      },
      testing::ExitedWithCode(1),
      "GOT NAN IN FORCING FUNCTION!!! \n forcing_kk_part_x = -?nan, k_cross_ex [-0-9.e+]+, fk_under "
      "[0-9.e+]+, kk 5.477226e\\+00, k_dot_e [-0-9.e+]+ \n");
}

// The force at computational points, through both device routines: written
// out (forcing_simple) and added to a tile cell (forcing_nonhelical).
__global__ void force_at(const float* points, int n, float* simple, float* tile_sum, float start) {
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS][1];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS][1];
  __shared__ float s_uu_z[TILE_ROWS][TILE_COLUMNS][1];
  const int p = blockIdx.x * blockDim.x + threadIdx.x;
  if (p >= n) return;
  const float i = points[3 * p], j = points[3 * p + 1], l = points[3 * p + 2];
  forcing_simple(&simple[3 * p], &simple[3 * p + 1], &simple[3 * p + 2], i, j, l);
  const int row = 3 + threadIdx.x / 32, column = 3 + threadIdx.x % 32;
  s_uu_x[row][column][0] = start;
  s_uu_y[row][column][0] = -start;
  s_uu_z[row][column][0] = 2 * start;
  forcing_nonhelical(s_uu_x, s_uu_y, s_uu_z, row, column, 0, i, j, l);
  tile_sum[3 * p] = s_uu_x[row][column][0];
  tile_sum[3 * p + 1] = s_uu_y[row][column][0];
  tile_sum[3 * p + 2] = s_uu_z[row][column][0];
}

template <typename T>
void upload(const T& symbol, float value) {
  ASSERT_EQ(cudaMemcpyToSymbol(symbol, &value, sizeof(float), 0, cudaMemcpyHostToDevice), cudaSuccess);
}

TEST(ForcingOnDevice, PlaneWaveAtComputationalPoints) {
  load_dconsts();
  const Vec k{-4, 3, 2};
  const Vec f{2e-4, 1e-4, 2.5e-4};
  const double phi = -2.3;
  upload(d_KK_VEC_X, (float)k.x);
  upload(d_KK_VEC_Y, (float)k.y);
  upload(d_KK_VEC_Z, (float)k.z);
  upload(d_PHI, (float)phi);
  upload(d_FORCING_KK_PART_X, (float)f.x);
  upload(d_FORCING_KK_PART_Y, (float)f.y);
  upload(d_FORCING_KK_PART_Z, (float)f.z);
  std::vector<float> points;
  for (int p = 0; p < 128; ++p)
    for (int c = 0; c < 3; ++c) points.push_back((float)((p * (37 + 11 * c) + 5 * c) % COMP_DOMAIN_SIZE_X));
  points[0] = points[1] = points[2] = 0;
  points[3] = points[4] = points[5] = 127;
  DeviceBuffer<float> d_points(points), simple(3 * 128), tile_sum(3 * 128);
  const float start = 0.125f;
  launch<force_at>(dim3(1), dim3(128), 0, 0, d_points.get(), 128, simple.get(), tile_sum.get(), start);
  const std::vector<float> s = simple.host(), t = tile_sum.host();
  const double amp = norm3(f), parts[3] = {f.x, f.y, f.z}, starts[3] = {start, -start, 2 * start};
  for (int p = 0; p < 128; ++p) {
    const Vec x{DX * points[3 * p] - XORIG, DY * points[3 * p + 1] - YORIG, DZ * points[3 * p + 2] - ZORIG};
    const double wave = std::cos(dot3(k, x) + phi);
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(s[3 * p + c], parts[c] * wave, 2e-5 * amp) << p << " " << c;
      EXPECT_NEAR(t[3 * p + c], starts[c] + parts[c] * wave, 2e-5 * amp + 1e-7) << p << " " << c;
    }
  }
}

}  // namespace
