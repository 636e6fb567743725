// Runs of gpuhydro that cannot write their files (a table of faults, one run
// directory per case), and gpuhydro_continue's refusals of its arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fault_util.h"

namespace {

using namespace runutil;
using testutil::count_occurrences;
using testutil::file_size;
using testutil::read_file;

// What gpuhydro says first in a directory without data/animation/.
const char* const NO_FOLDERS_HINT =
    "gpuhydro: no data/animation/ in the working directory, so the run cannot write its files: make data/ and "
    "data/animation/ first, or use tools/run.sh\n";

// Without data/animation/ the run stops at the first cut, after the start-up
// files: they show the state before the loop.
TEST(FaultRuns, NoAnimationDirectoryStopsAtTheFirstCut) {
  testutil::TempDir dir;
  make_run_dirs(dir, true, false);
  testutil::RunResult r = testutil::run_in(dir.path(), GPUHYDRO_EXE);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.output.find("Velocity_z slice: \"data/animation/uu_z_z_0.ani\"\nError opening .ani slices!\n"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(count_occurrences(r.output, "DT: "), 0);
  EXPECT_EQ(count_occurrences(r.output, NO_FOLDERS_HINT), 1) << r.output;
  EXPECT_EQ(read_file(dir / "data/grid_info.ac"), GRID_INFO_START);
  EXPECT_EQ(read_file(dir / "data/nn.ac"), figures::padded_extents() + " \n");
  InitialState init;
  for (int n = 0; n < 8; n++) {
    SCOPED_TRACE(SNAPSHOTS[n]);
    std::vector<float> saved = testutil::read_floats(dir / SNAPSHOTS[n]);
    ASSERT_EQ((long)saved.size() * 4, SNAPSHOT_BYTES);
    EXPECT_EQ(memcmp(saved.data(), init.field(n % 4).data(), SNAPSHOT_BYTES), 0);
  }
}

TEST(FaultRuns, NoDataDirectoryReportsEveryFileAndEndsCleanly) {
  testutil::TempDir dir;
  testutil::RunResult r = testutil::run_in(dir.path(), GPUHYDRO_EXE);
  ASSERT_TRUE(r.exited) << "ended by a signal:\n" << r.output;
  EXPECT_EQ(r.status, 255);
  std::string expected = "Error opening data/grid_info.ac\n";
  for (const char* s : SNAPSHOTS) expected += std::string("Error opening ") + s + "\n";
  expected += "Grid initialization successful.\n";
  EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Error opening .ani slices!"), std::string::npos);
  EXPECT_EQ(r.output.find(NO_FOLDERS_HINT), 0u) << r.output;  // before any work
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));         // the program creates no directories
}

// A directory holding an earlier run of gpuhydro; each case runs in a copy.
class GpuhydroFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    earlier_ = new testutil::TempDir;
    make_run_dirs(*earlier_, true, true);
    const faultutil::Run r = faultutil::run_split(earlier_->path(), GPUHYDRO_EXE);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int n = 0; n < 4; n++) final_[n] = faultutil::digest(read_file(*earlier_ / SNAPSHOTS[n]));
  }
  static void TearDownTestSuite() { delete earlier_; }
  static testutil::TempDir* earlier_;
  // The final state of the run: every undisturbed run makes it again.
  static std::string final_[4];
};
testutil::TempDir* GpuhydroFaults::earlier_ = nullptr;
std::string GpuhydroFaults::final_[4];

TEST_F(GpuhydroFaults, EachFaultEndsWithItsStatusMessageAndFiles) {
  namespace fs = std::filesystem;
  using faultutil::State;
  const std::string run = GPUHYDRO_EXE;
  // The time of the run's final state, as its grid information prints it.
  std::istringstream grid_info(read_file(*earlier_ / "data/grid_info.ac"));
  std::string t_final;
  for (int n = 0; n < 13; n++) grid_info >> t_final;
  const std::vector<faultutil::Case> cases = {
      {"file size limit during every save",
       [](const std::string&) {},
       faultutil::with_file_size_limit(run),
       1,
       {"Error writing data/lnrho.dat: File too large\n", "Error writing data/uu_z0.dat: File too large\n"},
       State::kept,
       {"data/ts.ac"},
       "",
       false,
       nullptr,
       "Run stopped at step 1: saving step 1 failed (data/lnrho.dat: File too large); the run directory holds step 1"},
      {"the earlier time series, text dump and nn.ac are links to the full device: refused, not written through; "
       "the time series goes aside as the link it is",
       [](const std::string& d) {
         for (const char* f : {"data/ts.ac", "finalresult_uu_x_zplane0v6.txt", "data/nn.ac"}) {
           fs::remove(d + "/" + f);
           faultutil::link_to_full_device(d + "/" + f);
         }
       },
       run,
       1,
       {"moved aside to data/previous/1/ (nothing is deleted)\n",
        "Error opening finalresult_uu_x_zplane0v6.txt: it is a symbolic link\n",
        "Error opening data/nn.ac: it is a symbolic link\n"},
       State::replaced,
       {"data/ts.ac"},
       t_final,
       false,
       [](const std::string& d) { EXPECT_EQ(fs::read_symlink(d + "/data/previous/1/ts.ac"), "/dev/full"); }},
      {"a FIFO as a slice: refused at once, the run stops at that cut",
       [](const std::string& d) {
         fs::remove(d + "/data/animation/uu_y_z_1.ani");
         mkfifo((d + "/data/animation/uu_y_z_1.ani").c_str(), 0600);
       },
       "timeout 600 " + run,
       255,
       {"Error opening data/animation/uu_y_z_1.ani: it is a FIFO\nError opening .ani slices!\n"},
       State::restarted,
       {"data/ts.ac", "data/nn.ac", "data/animation/lnrho_z_0.ani", "data/animation/uu_z_0.ani",
        "data/animation/uu_x_z_0.ani", "data/animation/uu_y_z_0.ani", "data/animation/uu_z_z_0.ani",
        "data/animation/lnrho_z_1.ani", "data/animation/uu_z_1.ani", "data/animation/uu_x_z_1.ani",
        "data/animation/uu_z_z_1.ani"}},
      {"a FIFO as the earlier time series and as the configuration record: refused or moved aside, no hang",
       [](const std::string& d) {
         for (const char* f : {"data/ts.ac", "data/config.ac"}) {
           fs::remove(d + "/" + f);
           mkfifo((d + "/" + f).c_str(), 0600);
         }
       },
       "timeout 600 " + run,
       1,
       {"Error writing data/config.ac: it is a FIFO\n", "moved aside to data/previous/1/"},
       State::replaced,
       {"data/ts.ac"},
       t_final,
       false,
       [](const std::string& d) { EXPECT_TRUE(fs::is_fifo(d + "/data/previous/1/ts.ac")); }},
      {"a stale replacement that is a link to the full device: removed, not written through",
       [](const std::string& d) { faultutil::link_to_full_device(d + "/data/uu_x.dat.saving"); },
       run,
       0,
       {},
       State::replaced,
       {"data/ts.ac", "data/uu_x.dat.saving"},
       t_final},
      {"a replacement that is a directory",
       [](const std::string& d) { fs::create_directory(d + "/data/uu_x.dat.saving"); },
       run,
       1,
       {"Error opening data/uu_x.dat.saving: it is a directory\nGrid initialization successful.\n"},
       State::kept,
       {"data/ts.ac"},
       "",
       false,
       nullptr,
       "Run stopped at step 1: saving step 1 failed (data/uu_x.dat.saving: it is a directory); the run directory "
       "holds step 1"},
      {"an argument (a mistyped option): the usage, nothing written",
       [](const std::string&) {},
       run + " --hlep",
       2,
       {"gpuhydro: takes no arguments, not '--hlep'\nUsage: gpuhydro\n"},
       State::nothing_written},
      faultutil::second_writer(run),
      {"a half row at the end of the earlier time series: it goes aside whole, the new run starts its own",
       [](const std::string& d) { testutil::write_file(d + "/data/ts.ac", read_file(d + "/data/ts.ac") + "0 1.2851"); },
       run,
       0,
       {"gpuhydro: data/ holds an earlier run: its logs, kept states and manifests are moved aside to "
        "data/previous/1/ (nothing is deleted)\n"},
       State::replaced,
       {"data/ts.ac"},
       t_final,
       false,
       [](const std::string& d) {
         const std::string earlier = read_file(d + "/data/previous/1/ts.ac");
         EXPECT_EQ(earlier.substr(earlier.size() - 9), "\n0 1.2851");
         const std::vector<std::string> rows = testutil::lines_of(read_file(d + "/data/ts.ac"));
         ASSERT_EQ(rows.size(), 2u);  // the header and this run's row
         EXPECT_EQ(earlier.substr(0, earlier.size() - 8), read_file(d + "/data/ts.ac"));
       }},
      {"a snapshot that is a directory",
       [](const std::string& d) {
         fs::remove(d + "/data/uu_y.dat");
         fs::create_directory(d + "/data/uu_y.dat");
       },
       run,
       1,
       {"Error writing data/uu_y.dat: it is a directory\n"},
       State::kept,
       {"data/ts.ac"}},
      {"read-only data/: the earlier run cannot go aside, and the run does not start",
       [](const std::string&) {},
       faultutil::with_read_only_data(run),
       1,
       {"gpuhydro: data/ holds an earlier run, which could not be moved aside (data/previous: Read-only file "
        "system); nothing was started\n"},
       State::nothing_written},
      {"killed while saving the initial state",
       [](const std::string&) {},
       "<kill data/uu_y.dat.saving",
       -SIGKILL,
       {},
       State::kept,
       {"data/grid_info.ac.saving", "data/lnrho.dat.saving", "data/uu_x.dat.saving", "data/uu_y.dat.saving",
        "data/uu_z.dat.saving", "data/ts.ac"}},
      {"a state that blows up",
       [](const std::string&) {},
       GPUHYDRO_BLOWUP_EXE,
       0,
       {"Terminating computational loop due to nan.\n",
        "holds NaN or Inf: saved to data/lnrho.nan.dat, data/uu_x.nan.dat, data/uu_y.nan.dat and "
        "data/uu_z.nan.dat; data/lnrho.dat and data/grid_info.ac keep the state they held.\n"},
       State::initial,
       {"data/ts.ac", "finalresult_uu_x_zplane0v6.txt", "data/lnrho.nan.dat", "data/uu_x.nan.dat", "data/uu_y.nan.dat",
        "data/uu_z.nan.dat", "data/animation/lnrho_z_0.ani", "data/animation/uu_z_0.ani", "data/animation/uu_x_z_0.ani",
        "data/animation/uu_y_z_0.ani", "data/animation/uu_z_z_0.ani", "data/animation/lnrho_z_1.ani",
        "data/animation/uu_z_1.ani", "data/animation/uu_x_z_1.ani", "data/animation/uu_y_z_1.ani",
        "data/animation/uu_z_z_1.ani"}},
  };
  InitialState init;
  std::string initial[4];
  for (int n = 0; n < 4; n++)
    initial[n] = faultutil::digest(std::string((const char*)init.field(n).data(), SNAPSHOT_BYTES));
  faultutil::run_cases(cases, [&](const faultutil::Case& c) {
    // Every run that starts moves the earlier one's logs and manifests aside.
    faultutil::Case fresh = c;
    fresh.may_change.insert("data/previous/*");
    const auto o = c.state == State::replaced ? faultutil::run_case(fresh, earlier_->path(), run, false, final_)
                                              : faultutil::run_case(fresh, earlier_->path(), run, false, initial);
    // File failures are reported on standard output.
    EXPECT_EQ(o->run.err.find("Error "), std::string::npos) << o->run.err;
  });
}

TEST(ContinueArguments, BadArgumentsGiveTheUsageAndStatus2) {
  testutil::TempDir dir;
  make_run_dirs(dir, true, true);
  const char* bad[] = {"",
                       "0",
                       "-3",
                       "abc",
                       "12x",
                       "1.5",
                       "1 2",
                       "99999999999",
                       "1000000001",
                       "--to-step 0",
                       "--to-step",
                       "--to-step 5 3",
                       "--to-step 5 --to-step 6",
                       "--checkpoint-every 0 3",
                       "--keep-every x 3",
                       "--walltime 1:60 3",
                       "--walltime 00:60:00 3",
                       "--walltime 00:00:00 3",
                       "--quiet --quiet 3",
                       "--quiet",
                       "--bogus 3"};
  for (const char* args : bad) {
    SCOPED_TRACE(std::string("arguments: '") + args + "'");
    testutil::RunResult r = testutil::run_in(dir.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " " + args);
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.output.find("Usage: gpuhydro_continue [OPTIONS] STEPS\n"), std::string::npos) << r.output;
  }
  testutil::RunResult help = testutil::run_in(dir.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.output.rfind("Usage: gpuhydro_continue [OPTIONS] STEPS\n", 0), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(dir / "data/animation"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "data"), {}), 1);  // only animation/
}

// A state that cannot be read stops the program before the device is used.
TEST(ContinueArguments, MissingOrShortStateStopsBeforeAnyStep) {
  testutil::TempDir dir;
  make_run_dirs(dir, true, true);
  testutil::RunResult none = testutil::run_in(dir.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " 1");
  ASSERT_TRUE(none.exited);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.output,
            "Error opening data/grid_info.ac\n"
            "data/ holds no state: run gpuhydro or gpuhydro_mpi here first\n"
            "Error opening data/lnrho.dat\n"
            "Error opening data/uu_x.dat\n"
            "Error opening data/uu_y.dat\n"
            "Error opening data/uu_z.dat\n"
            "Cannot continue: the run directory does not hold a complete state.\n");

  // A whole state except for one short snapshot.
  InitialState init;
  testutil::write_file(dir / "data/grid_info.ac", GRID_INFO_START);
  const char* paths[4] = {"data/lnrho.dat", "data/uu_x.dat", "data/uu_y.dat", "data/uu_z.dat"};
  for (int n = 0; n < 4; n++) {
    long bytes = n == 2 ? SNAPSHOT_BYTES - 4 : SNAPSHOT_BYTES;
    testutil::write_file(dir / paths[n], std::string((const char*)init.field(n).data(), bytes));
  }
  testutil::RunResult short_state = testutil::run_in(dir.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " 1");
  ASSERT_TRUE(short_state.exited);
  EXPECT_EQ(short_state.status, 1);
  EXPECT_NE(short_state.output.find("Error reading data/uu_y.dat"), std::string::npos) << short_state.output;
  EXPECT_EQ(count_occurrences(short_state.output, "Using device"), 0);
  EXPECT_EQ(file_size(dir / "data/uu_y.dat"), SNAPSHOT_BYTES - 4);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/ts.ac"));
}

}  // namespace
