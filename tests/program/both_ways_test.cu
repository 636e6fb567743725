// The programs with the hot kernels run both ways on the host backend
// (GPUHYDRO_HOST_KERNELS): the delivered run and a continued run of 20 steps
// write the same bytes to every file and print the same lines, timing
// figures aside; an unknown value is refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "both_paths.h"
#include "integration/substep_kernels.h"
#include "run_util.h"

namespace {

namespace fs = std::filesystem;

using testutil::read_file;

// Every file under a directory, by relative path, with its contents.
std::map<std::string, std::string> contents_under(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path().string());
  return files;
}

std::string with_kernels(const char* kernels, const std::string& program) {
  return std::string("env GPUHYDRO_HOST_KERNELS=") + kernels + " " + program;
}

// The same run in two directories, one way each.
struct TwoWays {
  testutil::TempDir emulated_dir, native_dir;
  testutil::RunResult emulated, native;

  void run(const std::string& program) {
    emulated = testutil::run_in(emulated_dir.path(), with_kernels("emulated", program));
    native = testutil::run_in(native_dir.path(), with_kernels("native", program));
  }

  void expect_same() const {
    ASSERT_TRUE(emulated.exited && native.exited);
    EXPECT_EQ(emulated.status, 0) << emulated.output;
    EXPECT_EQ(native.status, 0) << native.output;
    EXPECT_EQ(both_paths::masked_timings(emulated.output), both_paths::masked_timings(native.output));
    auto emulated_files = contents_under(emulated_dir.path()), native_files = contents_under(native_dir.path());
    // The run directory's lock names the process that held it.
    EXPECT_EQ(emulated_files.erase("data/gpuhydro.lock") + native_files.erase("data/gpuhydro.lock"), 2u);
    ASSERT_EQ(emulated_files.size(), native_files.size());
    for (const auto& [path, bytes] : emulated_files) {
      SCOPED_TRACE(path);
      ASSERT_EQ(native_files.count(path), 1u);
      EXPECT_TRUE(native_files.at(path) == bytes);
    }
  }
};

TEST(BothWays, DeliveredRunAndTwentyContinuedStepsWriteTheSameFilesAndLines) {
  TwoWays runs;
  for (const testutil::TempDir* dir : {&runs.emulated_dir, &runs.native_dir}) runutil::make_run_dirs(*dir, true, true);
  {
    SCOPED_TRACE("delivered run");
    runs.run(GPUHYDRO_EXE);
    runs.expect_same();
    // The emulated device puts block b on multiprocessor b mod 40: the first
    // one it gives multiprocessor 4 is block 4 of the first half's launch.
    const dim3 blocks = first_half_blocks();
    const std::string first_on_4 =
        "SM = 4 consuming block(" + std::to_string(4 % blocks.x) + "," + std::to_string(4 / blocks.x) + ",0)\n";
    if (figures::DELIVERED) {
      EXPECT_EQ(first_on_4, "SM = 4 consuming block(0,1,0)\n");
    }
    EXPECT_NE(runs.native.output.find(first_on_4), std::string::npos);
  }
  {
    SCOPED_TRACE("20 continued steps");
    runs.run(std::string(GPUHYDRO_CONTINUE_EXE) + " 20");
    runs.expect_same();
    EXPECT_EQ(testutil::count_occurrences(runs.native.output, "DT: "), 20);
  }
}

TEST(BothWays, AnUnknownValueIsRefusedBeforeAnyFileIsWritten) {
  testutil::TempDir dir;
  runutil::make_run_dirs(dir, true, true);
  const testutil::RunResult r = testutil::run_in(dir.path(), with_kernels("fast", GPUHYDRO_EXE));
  ASSERT_TRUE(r.exited);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("GPUHYDRO_HOST_KERNELS=\"fast\""), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("native"), std::string::npos);
  EXPECT_NE(r.output.find("emulated"), std::string::npos);
  EXPECT_TRUE(contents_under(dir.path()).empty());
}

}  // namespace
