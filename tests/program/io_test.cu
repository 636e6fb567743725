// Snapshots, grid information, time series and the forcing log, written in a
// scratch run directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "block_figures.h"
#include "config/config.h"
#include "output/files.h"
#include "test_util.h"

namespace {

using testutil::file_size;
using testutil::read_file;

const int GRID = NX * NY * NZ;
using figures::SNAPSHOT_BYTES;
const char* const TS_HEADER =
    "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n";

// A fresh run directory with data/, the working directory for the test.
class RunDir : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "data");
    cwd_ = std::make_unique<testutil::ScopedCwd>(dir_.path());
  }
  void TearDown() override { cwd_.reset(); }

  testutil::TempDir dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

std::vector<float> pattern_grid() {
  std::vector<float> g(GRID);
  for (int n = 0; n < GRID; n++) g[n] = (float)n * 0.37f - 1e5f;
  g[7] = -0.0f;
  g[11] = std::numeric_limits<float>::infinity();
  return g;
}

TEST_F(RunDir, SnapshotRoundTripIsBitExact) {
  std::vector<float> g = pattern_grid(), back(GRID, 0.0f);
  EXPECT_EQ(save_grid_data(g.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(file_size("data/lnrho.dat"), SNAPSHOT_BYTES);
  EXPECT_EQ(load_grid_data(back.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(memcmp(g.data(), back.data(), GRID * sizeof(float)), 0);
  // Rewriting truncates: the same size again, the new content.
  std::vector<float> zero(GRID, 0.0f);
  EXPECT_EQ(save_grid_data(zero.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(file_size("data/lnrho.dat"), SNAPSHOT_BYTES);
  EXPECT_EQ(load_grid_data(back.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(back[12345], 0.0f);
}

TEST_F(RunDir, SnapshotFailuresReturnZeroAndNameThePath) {
  std::vector<float> g = pattern_grid();
  struct Case {
    const char* path;
    const char* message;
  };
  // A missing directory fails at the open, a full device at the write or
  // at the close that flushes the rest.
  const Case cases[] = {{"nodir/lnrho.dat", "Error opening nodir/lnrho.dat\n"},
                        {"/dev/full", "Error writing /dev/full\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    testing::internal::CaptureStdout();
    int r = save_grid_data(g.data(), c.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(r, 0);
  }
}

TEST_F(RunDir, LoadingAShortOrMissingFileReturnsZero) {
  std::vector<float> g = pattern_grid();
  const int kept = 1000;  // whole floats in the short file
  testutil::write_file("data/short.dat", std::string((const char*)g.data(), kept * sizeof(float)));
  std::vector<float> back(GRID, 42.0f);
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_grid_data(back.data(), "data/short.dat"), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("data/short.dat"), std::string::npos);
  EXPECT_EQ(memcmp(back.data(), g.data(), kept * sizeof(float)), 0);
  EXPECT_EQ(std::count(back.begin() + kept, back.end(), 42.0f), GRID - kept);  // the rest as it was

  testutil::write_file("data/empty.dat", "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_grid_data(back.data(), "data/empty.dat"), 0);
  testing::internal::GetCapturedStdout();

  testing::internal::CaptureStdout();
  EXPECT_EQ(load_grid_data(back.data(), "data/missing.dat"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error opening data/missing.dat\n");
}

TEST_F(RunDir, ExistsTellsReadableFiles) {
  EXPECT_EQ(exists("data/none"), 0);
  testutil::write_file("data/some", "x");
  EXPECT_EQ(exists("data/some"), 1);
  EXPECT_EQ(exists("data"), 1);  // a directory opens for reading too
}

TEST_F(RunDir, GridInformationLineAndItsReader) {
  save_grid_information(0.0f);
  EXPECT_EQ(read_file("data/grid_info.ac"), figures::grid_info("0.000000"));
  save_grid_information(0.012851048f);
  EXPECT_EQ(read_file("data/grid_info.ac"), figures::grid_info("0.012851"));
  float t = -1;
  EXPECT_EQ(load_grid_information(&t), 1);
  EXPECT_FLOAT_EQ(t, 0.012851f);

  testutil::write_file("data/grid_info.ac", "192 134 134 3447552 64 128 128 32 3 0.1 0.1 0.1 1.0 \n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(load_grid_information(&t), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("data/grid_info.ac"), std::string::npos);
}

TEST_F(RunDir, TimeSeriesHeaderOnceAndRecordsInColumnOrder) {
  testing::internal::CaptureStdout();
  init_ts_file();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Existence 0  \n");
  EXPECT_EQ(read_file("data/ts.ac"), TS_HEADER);
  EXPECT_EQ(strlen(TS_HEADER), 101u);

  // Each value names its column: 1 + the column's place after "step".
  // Parameters: t dt step urms uxrms uyrms uzrms uxmax uymax uzmax rhorms umax
  // rhomax uxmin uymin uzmin rhomin umin.
  save_ts(1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 10, 11, 12, 16, 17);
  save_ts(1e-4f, 2, 10, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 10, 11, 12, 16, -17);

  testing::internal::CaptureStdout();
  init_ts_file();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Existence 1  \n");

  std::vector<std::string> lines = testutil::lines_of(read_file("data/ts.ac"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n", TS_HEADER);
  EXPECT_EQ(lines[1],
            "0 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 5.000000e+00 6.000000e+00 7.000000e+00 "
            "8.000000e+00 9.000000e+00 1.000000e+01 1.100000e+01 1.200000e+01 1.300000e+01 1.400000e+01 "
            "1.500000e+01 1.600000e+01 1.700000e+01 ");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("10( -?[0-9]\\.[0-9]{6}e[+-][0-9]{2}){17} ")));
  EXPECT_EQ(lines[2].substr(0, 16), "10 1.000000e-04 ");
}

TEST_F(RunDir, ForcingLogStartsOnceAndAppends) {
  init_used_k_file(5.097573f);
  save_used_k(-5, -2, -1, 0.5f, 1e-5f, 2e-5f, 3e-5f);
  init_used_k_file(1.0f);  // the file exists: nothing is rewritten
  save_used_k(5, 2, 1, -3.1415927f, 0, 0, 0);
  EXPECT_EQ(read_file("data/kk_used.ac"),
            "kaver = 5.097573 \n"
            "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n"
            "-5.000000e+00 -2.000000e+00 -1.000000e+00 5.000000e-01 1.000000e-05 2.000000e-05 3.000000e-05 \n"
            "5.000000e+00 2.000000e+00 1.000000e+00 -3.141593e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n");
}

// Without data/ every writer reports its path and the process carries on.
TEST(NoDataDirectory, WritersReportAndCarryOn) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  std::vector<float> g(GRID, 1.0f);
  testing::internal::CaptureStdout();
  save_grid_information(0.0f);
  int saved = save_grid_data(g.data(), "data/uu_x.dat");
  init_ts_file();
  save_ts(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  init_used_k_file(1.0f);
  save_used_k(0, 0, 0, 0, 0, 0, 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(out,
            "Error opening data/grid_info.ac\n"
            "Error opening data/uu_x.dat\n"
            "Existence 0  \n"
            "Error opening data/ts.ac\n"
            "Error opening data/ts.ac\n"
            "Error opening data/kk_used.ac\n"
            "Error opening data/kk_used.ac\n");
}

}  // namespace
