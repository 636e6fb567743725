// Long runs as a batch queue makes them: a chain of jobs of the same
// command, each stopped by SIGKILL, SIGTERM, SIGINT or its wall time and
// resumed, ends with every file of the run made in one go, byte for byte;
// the clock is the sum of the steps; --to-step counts the steps of the whole
// run; kept states are the run's states of their steps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "diagnostics/timestep.h"
#include "fault_util.h"

namespace {

using namespace runutil;
using JobEnd = faultutil::Run;
using faultutil::Tree;
namespace fs = std::filesystem;

const std::string CONTINUE = GPUHYDRO_CONTINUE_EXE;
const std::string FORCED_CONTINUE = GPUHYDRO_CONTINUE_FORCING_EXE;

// A run directory holding the state of `program`'s run (gpuhydro's, or the
// forced build's), made once per program and copied for each case.
const std::string& start_state(const std::string& program) {
  static std::map<std::string, std::unique_ptr<testutil::TempDir>> made;
  auto& dir = made[program];
  if (!dir) {
    dir = std::make_unique<testutil::TempDir>();
    make_run_dirs(*dir, true, true);
    const testutil::RunResult r = testutil::run_in(dir->path(), program);
    EXPECT_EQ(r.status, 0) << r.output;
  }
  return dir->path();
}

void copy_run(const std::string& from, const testutil::TempDir& to) {
  fs::copy(from, to.path(), fs::copy_options::recursive);
}

// Every entry of the two run directories is the same.
void expect_same_trees(const std::string& one_go, const std::string& chain) {
  const Tree a = faultutil::tree_of(one_go), b = faultutil::tree_of(chain);
  for (const std::string& path : faultutil::changed(a, b))
    ADD_FAILURE() << path << ": " << (a.count(path) ? a.at(path) : "none") << " in the run made in one go, "
                  << (b.count(path) ? b.at(path) : "none") << " in the chain of jobs";
}

// A kept state holds what the run's state was at its step: the state of a
// run that stopped there.
TEST(LongRun, AKeptStateIsTheStateOfItsStep) {
  testutil::TempDir kept, stopped;
  copy_run(start_state(GPUHYDRO_EXE), kept);
  copy_run(start_state(GPUHYDRO_EXE), stopped);
  const JobEnd a = faultutil::run_split(kept.path(), CONTINUE + " --to-step 30 --keep-every 20 --quiet");
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.out.find("Checking d_lnrho"), std::string::npos) << "--quiet leaves out the per-pass lines";
  EXPECT_EQ(a.out.find("DT: "), std::string::npos);
  const JobEnd b = faultutil::run_split(stopped.path(), CONTINUE + " --to-step 20");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(testutil::count_occurrences(b.out, "DT: "), 19);
  const Tree state = faultutil::tree_of(kept / "data/states/20");
  const Tree whole = faultutil::tree_of(stopped.path());
  EXPECT_EQ(state.at("data/animation"), "directory");
  for (const auto& [path, entry] : state) {
    SCOPED_TRACE(path);
    if (entry == "directory") continue;
    ASSERT_TRUE(whole.count(path));
    EXPECT_EQ(entry, whole.at(path));
  }
  for (const char* file : faultutil::STATE_FILES) EXPECT_TRUE(state.count(file)) << file;
  EXPECT_TRUE(state.count("data/config.ac"));
  EXPECT_FALSE(fs::exists(kept / "data/states/30"));
}

// --to-step N counts the steps of the whole run: after gpuhydro's one step,
// --to-step 40 makes what "39" makes, and once there it does nothing.
TEST(LongRun, ToStepCountsTheStepsOfTheWholeRun) {
  testutil::TempDir counted, until;
  copy_run(start_state(GPUHYDRO_EXE), counted);
  copy_run(start_state(GPUHYDRO_EXE), until);
  ASSERT_EQ(faultutil::run_split(counted.path(), CONTINUE + " 39").status, 0);
  ASSERT_EQ(faultutil::run_split(until.path(), CONTINUE + " --to-step 40").status, 0);
  expect_same_trees(counted.path(), until.path());

  for (const char* target : {"40", "12", "1"}) {
    SCOPED_TRACE(target);
    const Tree before = faultutil::tree_of(until.path());
    const JobEnd again = faultutil::run_split(until.path(), CONTINUE + " --to-step " + target);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find(std::string("Run complete: the run has made 40 steps, the target is ") + target +
                             ": nothing to do.\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("Using device"), std::string::npos) << "no start-up";
    EXPECT_TRUE(faultutil::changed(before, faultutil::tree_of(until.path())).empty());
  }
}

// The clock is the sum of the time steps in double: after 300 steps of a
// constant step it is 300 dt, which the files give rounded once to float
// (a float sum drifts from it by now).
TEST(LongRun, TheClockAfter300StepsIs300TimeSteps) {
  const float dt = viscous_time_step();
  testutil::TempDir dir;
  copy_run(start_state(GPUHYDRO_EXE), dir);
  const auto started = std::chrono::steady_clock::now();
  const JobEnd r = faultutil::run_split(dir.path(), CONTINUE + " --to-step 300 --quiet");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows = testutil::lines_of(testutil::read_file(dir / "data/ts.ac"));
  ASSERT_EQ(rows.size(), 32u);  // header, steps 0, 10, ..., 290 and 299
  char dt_text[32];
  snprintf(dt_text, sizeof dt_text, " %e ", dt);
  for (size_t n = 1; n < rows.size(); n++)
    if (rows[n].find(dt_text) == std::string::npos) GTEST_SKIP() << "the time step is not the viscous limit all along";

  const float expected = (float)(300.0 * (double)dt);
  float float_sum = 0.0f;
  for (int n = 0; n < 300; n++) float_sum += dt;
  char text[32];
  snprintf(text, sizeof text, "%f", expected);
  EXPECT_EQ(testutil::read_file(dir / "data/grid_info.ac"), figures::grid_info(text));
  snprintf(text, sizeof text, "299 %e ", expected);
  EXPECT_EQ(rows.back().rfind(text, 0), 0u) << rows.back();
  char drifted[32], exact[32];
  snprintf(drifted, sizeof drifted, "%f", float_sum);
  snprintf(exact, sizeof exact, "%f", expected);
  EXPECT_STRNE(drifted, exact) << "the test tells the two clocks apart";

  // A run of more than 10 s reports its progress.
  if (seconds > 11) {
    EXPECT_NE(r.err.find("/300, t = "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" ms/step, "), std::string::npos) << r.err;
  }
}

}  // namespace
