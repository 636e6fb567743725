// gpuhydro_continue on a device too small for its arrays, and with a launch refused by the host runtime (the launch
// error a device reports to the next peek and to no sync) or faulting as a
// kernel's illegal address does (a sticky fault that fails every later call):
// whichever launch fails, the run ends with status 1 and the runtime's message, its state files
// are those it started from, and every cut and row it wrote is one the
// undisturbed run writes too. On the small device it says what the grid
// needs before it allocates anything. The kernels are emulated, so that every launch
// of a step is made.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fault_util.h"

namespace {

using namespace runutil;
using faultutil::Tree;
namespace fs = std::filesystem;

// Two steps of gpuhydro_continue, with the host runtime's switch `setting`.
std::string continue_with(const std::string& setting) {
  return "env " + setting + " GPUHYDRO_HOST_KERNELS=emulated " + GPUHYDRO_CONTINUE_EXE + " 2";
}

class DeviceFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    earlier_ = new testutil::TempDir;
    make_run_dirs(*earlier_, true, true);
    const faultutil::Run first = faultutil::run_split(earlier_->path(), GPUHYDRO_EXE);
    ASSERT_EQ(first.status, 0) << first.err;
    start_ = new Tree(faultutil::tree_of(earlier_->path()));
    testutil::TempDir dir;
    fs::copy(earlier_->path(), dir.path(), fs::copy_options::recursive);
    const faultutil::Run undisturbed = faultutil::run_split(dir.path(), continue_with("HOSTRT_COUNT_LAUNCHES=1"));
    ASSERT_EQ(undisturbed.status, 0) << undisturbed.err;
    const size_t at = undisturbed.err.rfind("hostrt: ");
    ASSERT_NE(at, std::string::npos) << undisturbed.err;
    launches_ = std::stoll(undisturbed.err.substr(at + 8));
    undisturbed_ = new Tree(faultutil::tree_of(dir.path()));
    ts_ = testutil::read_file(dir / "data/ts.ac");
  }
  static void TearDownTestSuite() {
    delete earlier_;
    delete start_;
    delete undisturbed_;
  }
  static testutil::TempDir* earlier_;
  static Tree *start_, *undisturbed_;
  static long long launches_;
  static std::string ts_;
};
testutil::TempDir* DeviceFaults::earlier_ = nullptr;
Tree* DeviceFaults::start_ = nullptr;
Tree* DeviceFaults::undisturbed_ = nullptr;
long long DeviceFaults::launches_ = 0;
std::string DeviceFaults::ts_;

TEST_F(DeviceFaults, AnyLaunchErrorOrStickyFaultEndsTheRunWithNothingSaved) {
  ASSERT_GT(launches_, 3);
  struct Fault {
    const char* suffix;  // of HOSTRT_FAIL_LAUNCH
    const char* message;
  };
  const Fault faults[] = {{"", "too many resources requested for launch"},
                          {":sticky", "an illegal memory access was encountered"}};
  // The first (the cut of the start state), one of the first step's, and the
  // last two: the end of the final pass, after which only the save comes.
  for (const Fault& fault : faults)
    for (const long long n : {1LL, launches_ / 4, launches_ - 1, launches_}) {
      SCOPED_TRACE("launch " + std::to_string(n) + fault.suffix + " of " + std::to_string(launches_));
      testutil::TempDir dir;
      fs::copy(earlier_->path(), dir.path(), fs::copy_options::recursive);
      const faultutil::Run r =
          faultutil::run_split(dir.path(), continue_with("HOSTRT_FAIL_LAUNCH=" + std::to_string(n) + fault.suffix));
      EXPECT_EQ(r.status, 1) << r.out << r.err;
      EXPECT_NE(r.err.find(std::string("CUDA Runtime Error: ") + fault.message), std::string::npos) << r.err;
      EXPECT_EQ(r.out.find("Run complete"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("saved"), std::string::npos) << r.out;
      const Tree after = faultutil::tree_of(dir.path());
      for (const char* f : faultutil::STATE_FILES) EXPECT_EQ(after.at(f), start_->at(f)) << f;
      EXPECT_EQ(after.at("data/state.manifest"), start_->at("data/state.manifest"));
      for (const std::string& path : faultutil::changed(*start_, after)) {
        if (path == "data/ts.ac") {
          const std::string ts = testutil::read_file(dir / path);
          EXPECT_EQ(ts_.compare(0, ts.size(), ts), 0) << "rows the undisturbed run does not write:\n" << ts;
        } else if (path != "data/gpuhydro.lock") {
          EXPECT_TRUE(undisturbed_->count(path) && undisturbed_->at(path) == after.at(path))
              << path << " differs from the undisturbed run's";
        }
      }
    }
}

// A card of half what the grid needs (every device array: the figure the
// start-up line prints, 150.4 MiB for the delivered grid).
TEST_F(DeviceFaults, ADeviceTooSmallIsNamedBeforeAnyAllocation) {
  testutil::TempDir dir;
  fs::copy(earlier_->path(), dir.path(), fs::copy_options::recursive);
  const double need_mib = std::stod(figures::device_mib());
  const long long card = (long long)(need_mib * 1048576.0 / 2.0);
  const faultutil::Run r =
      faultutil::run_split(dir.path(), continue_with("HOSTRT_DEVICE_MEMORY=" + std::to_string(card)));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  char expected[160];
  snprintf(expected, sizeof expected,
           "Not enough device memory: this grid needs %.1f MiB on the device, which has %.1f MiB free of %.1f MiB",
           need_mib, card / 1048576.0, card / 1048576.0);
  EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Device mem allocated"), std::string::npos) << r.out;
  const Tree after = faultutil::tree_of(dir.path());
  for (const std::string& path : faultutil::changed(*start_, after))
    EXPECT_TRUE(path == "data/gpuhydro.lock" || path == "data/config.ac") << path << " changed";
}

}  // namespace
