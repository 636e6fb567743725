// gpuhydro built with the forcing switched on: the wave-vector table, the
// forced step and its log.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "run_util.h"

namespace {

using namespace runutil;

TEST(ForcingRun, LogsTheWaveOfTheStep) {
  testutil::TempDir dir;
  make_run_dirs(dir, true, true);
  testutil::RunResult r = testutil::run_in(dir.path(), GPUHYDRO_FORCING_EXE);
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("LFORCING 1\n"), std::string::npos);
  EXPECT_NE(r.output.find("Number of k-vectors nk = 350 \n"), std::string::npos);
  EXPECT_EQ(testutil::count_occurrences(r.output, "kk_vec_x = "), 1);  // one forced step

  std::vector<std::string> lines = testutil::lines_of(testutil::read_file(dir / "data/kk_used.ac"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "kaver = 5.097573 ");
  EXPECT_EQ(lines[1], "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z ");

  std::istringstream rec(lines[2]);
  double k[3], phi, f[3];
  rec >> k[0] >> k[1] >> k[2] >> phi >> f[0] >> f[1] >> f[2];
  ASSERT_FALSE(rec.fail()) << lines[2];
  double k2 = k[0] * k[0] + k[1] * k[1] + k[2] * k[2];
  EXPECT_GE(k2, 21);  // a vector of the shell
  EXPECT_LE(k2, 30);
  for (double c : k) EXPECT_EQ(c, std::round(c));
  EXPECT_LE(std::fabs(phi), M_PI + 1e-6);
  // F is perpendicular to k with length FORCING sqrt(|k| dt).
  double dt = std::stod(value_after(r.output, "DT: "));
  double f_len = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  EXPECT_NEAR(f_len, 1e-5 * std::sqrt(std::sqrt(k2) * dt), 1e-3 * f_len);  // dt printed to 6 digits
  EXPECT_LT(std::fabs(f[0] * k[0] + f[1] * k[1] + f[2] * k[2]), 1e-5 * f_len * std::sqrt(k2));

  // The forced step leaves the field different from the unforced one would be:
  // the velocity now has a y and z part.
  std::vector<float> uu_y = testutil::read_floats(dir / "data/uu_y.dat");
  ASSERT_EQ(uu_y.size(), (size_t)GRID);
  float largest = 0;
  for (float v : uu_y) largest = std::max(largest, std::fabs(v));
  EXPECT_GT(largest, 0.0f);
}

}  // namespace
