// Forcing: the shell of wave vectors, the random draws, the amplitude vector
// and the force at a point, against the lattice, vector algebra and the
// plane wave F cos(k.x + phi) computed in double.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

TEST(ForcingAmplitude, PerpendicularToKAndOfLengthForcingTimesRootOfKTimesDt) {
  const Table t = make_table();
  const float dt = 3.7e-3f;
  for (size_t i = 0; i < t.x.size(); ++i) {
    const Vec k{t.x[i], t.y[i], t.z[i]};
    const Amplitude a = amplitude(t.x[i], t.y[i], t.z[i], dt, 100 + (unsigned int)i);
    const double expected = FORCING * std::sqrt(norm3(k) * dt);
    EXPECT_NEAR(norm3(a.f) / expected, 1.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.f, k) / (norm3(a.f) * norm3(k)), 0.0, 2e-6) << i;
    EXPECT_NEAR(norm3(a.e), 1.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.e, k) / norm3(k), 0.0, 2e-6) << i;
    EXPECT_NEAR(dot3(a.f, a.e) / norm3(a.f), 0.0, 2e-6) << i;
  }
}

// The per-step kick of runs made before (FORCING_PER_STEP = 1) keeps its
// bits: FORCING sqrt(|k| / dt) as the code before the rate gave it, for the
// smallest, a middle and the largest |k| of the shell at three time steps.
TEST(ForcingAmplitude, ThePerStepKickKeepsTheBitsOfRunsMadeBefore) {
  ASSERT_EQ(FORCING, 1e-5);
  struct Case {
    float kk, dt;
    uint32_t bits;
  };
  const Case cases[] = {
      {4.5825758f, 0.0037f, 0x39b882feu},        {4.5825758f, 0.0128509998f, 0x39460276u},
      {4.5825758f, 0.0318999998f, 0x38fb5b28u},  {5.0f, 0.0037f, 0x39c0bb6bu},
      {5.0f, 0.0128509998f, 0x394ed4d6u},        {5.0f, 0.0318999998f, 0x390346fcu},
      {5.47722578f, 0.0037f, 0x39c9b85fu},       {5.47722578f, 0.0128509998f, 0x39587a1du},
      {5.47722578f, 0.0318999998f, 0x39096640u},
  };
  for (const Case& c : cases) {
    const float kick = kick_size(c.kk, c.dt, true);
    uint32_t bits;
    memcpy(&bits, &kick, sizeof bits);
    EXPECT_EQ(bits, c.bits) << c.kk << " " << c.dt;
    // The rate's kick is the per-step one times dt.
    EXPECT_NEAR(kick_size(c.kk, c.dt, false) / (kick * c.dt), 1.0, 1e-6) << c.kk << " " << c.dt;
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
  const double n = FORCING * std::sqrt(5.0 * dt);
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

// The force at computational points: add_force, the formula the kernels
// use, onto a start velocity, and the two routines built on it, written out
// (forcing_simple) and added to a tile cell (forcing_nonhelical).
__global__ void force_at(const float* points, int n, float start, float* kernel_sum, float* simple, float* tile_sum) {
  __shared__ float s_uu_x[TILE_ROWS][TILE_COLUMNS][1];
  __shared__ float s_uu_y[TILE_ROWS][TILE_COLUMNS][1];
  __shared__ float s_uu_z[TILE_ROWS][TILE_COLUMNS][1];
  const int p = blockIdx.x * blockDim.x + threadIdx.x;
  if (p >= n) return;
  const float i = points[3 * p], j = points[3 * p + 1], l = points[3 * p + 2];
  const Vec3 u = add_force({start, -start, 2 * start}, i, j, l);
  kernel_sum[3 * p] = u.x;
  kernel_sum[3 * p + 1] = u.y;
  kernel_sum[3 * p + 2] = u.z;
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

void upload_wave(Vec k, Vec f, double phi) {
  upload(d_KK_VEC_X, (float)k.x);
  upload(d_KK_VEC_Y, (float)k.y);
  upload(d_KK_VEC_Z, (float)k.z);
  upload(d_PHI, (float)phi);
  upload(d_FORCING_KK_PART_X, (float)f.x);
  upload(d_FORCING_KK_PART_Y, (float)f.y);
  upload(d_FORCING_KK_PART_Z, (float)f.z);
}

// The three results of force_at at the points (three floats each).
struct Forced {
  std::vector<float> kernel_sum, simple, tile_sum;
};
Forced force_at_points(const std::vector<float>& points, float start) {
  const int n = (int)points.size() / 3;
  DeviceBuffer<float> d_points(points), kernel_sum(3 * n), simple(3 * n), tile_sum(3 * n);
  launch<force_at>(dim3((n + 127) / 128), dim3(128), 0, 0, d_points.get(), n, start, kernel_sum.get(), simple.get(),
                   tile_sum.get());
  return {kernel_sum.host(), simple.host(), tile_sum.host()};
}

TEST(ForcingOnDevice, PlaneWaveAtComputationalPoints) {
  load_dconsts();
  const Vec k{-4, 3, 2};
  const Vec f{2e-4, 1e-4, 2.5e-4};
  const double phi = -2.3;
  upload_wave(k, f, phi);
  std::vector<float> points;
  for (int p = 0; p < 128; ++p)
    for (int c = 0; c < 3; ++c) points.push_back((float)((p * (37 + 11 * c) + 5 * c) % COMP_DOMAIN_SIZE_X));
  points[0] = points[1] = points[2] = 0;
  points[3] = points[4] = points[5] = 127;
  const float start = 0.125f;
  const Forced r = force_at_points(points, start);
  const double amp = norm3(f), parts[3] = {f.x, f.y, f.z}, starts[3] = {start, -start, 2 * start};
  for (int p = 0; p < 128; ++p) {
    const Vec x{DX * points[3 * p] - XORIG, DY * points[3 * p + 1] - YORIG, DZ * points[3 * p + 2] - ZORIG};
    const double wave = std::cos(dot3(k, x) + phi);
    for (int c = 0; c < 3; ++c) {
      const int n = 3 * p + c;
      EXPECT_NEAR(r.kernel_sum[n], starts[c] + parts[c] * wave, 2e-5 * amp + 1e-7) << p << " " << c;
      // The routines no kernel calls are the kernels' formula, bit for bit.
      EXPECT_EQ(r.tile_sum[n], r.kernel_sum[n]) << p << " " << c;
      EXPECT_NEAR(r.simple[n], parts[c] * wave, 2e-5 * amp) << p << " " << c;
    }
  }
  // Onto zero: the force itself.
  const Forced zero = force_at_points(points, 0.0f);
  for (size_t n = 0; n < points.size(); ++n) EXPECT_EQ(zero.simple[n], zero.kernel_sum[n]) << n;
}

// One step's kick from rest, through the amplitude of the step and the
// kernels' formula, on a lattice of 16^3 box points (every eighth cell: the
// shell's |k_i| <= 5 stay below its Nyquist number 8, so the mean of cos^2 is
// 1/2 exactly): E = <|u|^2> / 2 = |F|^2 / 4, and the power E / dt is
// FORCING^2 |k| / 4 whatever the time step (per step it would grow as 1 / dt^2).
TEST(ForcingOnDevice, TheEnergyOfAKickPerTimeStepDoesNotDependOnTheTimeStep) {
  load_dconsts();
  std::vector<float> points;
  const int stride = COMP_DOMAIN_SIZE_X / 16;
  for (int a = 0; a < 16; ++a)
    for (int b = 0; b < 16; ++b)
      for (int c = 0; c < 16; ++c)
        for (int v : {a, b, c}) points.push_back((float)(v * stride));
  const Vec wave_vectors[] = {{5, 0, 0}, {-3, 4, 1}, {2, -2, 4}};
  for (const Vec& k : wave_vectors)
    for (float dt : {1e-3f, 1.3e-2f, 3.2e-2f}) {
      float fx, fy, fz;
      srand(7);
      testing::internal::CaptureStdout();
      fkt_forcing_coefficient(&fx, &fy, &fz, (float)k.x, (float)k.y, (float)k.z, dt);
      testing::internal::GetCapturedStdout();
      upload_wave(k, {fx, fy, fz}, 0.7);
      const std::vector<float> u = force_at_points(points, 0.0f).kernel_sum;
      const double lattice_points = (double)u.size() / 3.0;
      double energy = 0;
      for (float v : u) energy += 0.5 * (double)v * v / lattice_points;
      const double power = FORCING * FORCING * norm3(k) / 4;
      EXPECT_NEAR(energy / dt / power, 1.0, 1e-5) << k.x << " " << k.y << " " << k.z << " dt " << dt;
    }
}

}  // namespace
