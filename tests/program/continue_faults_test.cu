// gpuhydro_continue under faults, one case per run directory: full devices,
// a kill during the save, a read-only data/, bad snapshots and grid
// information, bad states and a missing data/animation/. Every case checks
// the exit status, the messages and the files: those from before the run are
// byte-identical, or the state was replaced as a whole by the state an
// undisturbed run makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include "take_up_faults.h"

namespace {

using namespace runutil;
using faultutil::Case;
using faultutil::digest;
using faultutil::State;
using faultutil::Tree;
using faultutil::without_manifest;
using takeup::DSMIN;
using takeup::grid_time;
using takeup::INNER_X;
using takeup::INNER_Y;
using takeup::INNER_Z;
using takeup::six_decimals;
using takeup::viscous_limit;
using takeup::write_floats;
namespace fs = std::filesystem;

const std::string CONTINUE = GPUHYDRO_CONTINUE_EXE;
const std::string TEXT_DUMP = "finalresult_uu_x_zplane0v6.txt";
const char* const TS_HEADER =
    "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n";

// The time step that a run from the start state takes: the smaller of the
// viscous limit and the Courant limit CDT dsmin / (umax + CS_SOUND) of the
// largest speed of the start state. The viscous limit governs on the
// delivered grid, the Courant limit on grids of fewer than about 90 cells.
float first_time_step() {
  const InitialState init;
  float umax = 0.0f;
  for (int z = CZ_BOT; z < CZ_TOP; z++)
    for (int y = CY_BOT; y < CY_TOP; y++)
      for (int x = CX_BOT; x < CX_TOP; x++) {
        const int n = grid_idx(x, y, z);
        umax = std::max(
            umax, std::sqrt((init.uu_x[n] * init.uu_x[n] + init.uu_y[n] * init.uu_y[n]) + init.uu_z[n] * init.uu_z[n]));
      }
  return std::min((float)(DSMIN / (umax + CS_SOUND) * CDT), viscous_limit());
}

// The start state: the initial fields at t = 0 and data/animation/.
class ContinueFaults : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    first_step_ = first_time_step();
    start_ = new testutil::TempDir;
    takeup::make_start_state(*start_);
    // The undisturbed run, whose state the replaced cases must show.
    testutil::TempDir dir;
    fs::copy(start_->path(), dir.path(), fs::copy_options::recursive);
    undisturbed_ = new faultutil::Run(faultutil::run_split(dir.path(), CONTINUE + " 1"));
    for (int n = 0; n < 4; n++) replaced_[n] = digest(testutil::read_file(dir / SNAPSHOTS[n]));
  }
  static void TearDownTestSuite() {
    delete start_;
    delete undisturbed_;
  }

  void check(const Case& c);

  static testutil::TempDir* start_;
  static faultutil::Run* undisturbed_;
  static std::string replaced_[4];
  static float first_step_;
};
testutil::TempDir* ContinueFaults::start_ = nullptr;
faultutil::Run* ContinueFaults::undisturbed_ = nullptr;
std::string ContinueFaults::replaced_[4];
float ContinueFaults::first_step_ = 0.0f;

void ContinueFaults::check(const Case& c) {
  const auto o = faultutil::run_case(c, start_->path(), CONTINUE + " 1", true, replaced_);
  EXPECT_EQ(o->run.out.find("Error"), std::string::npos) << "failures belong on standard error:\n" << o->run.out;
}

TEST_F(ContinueFaults, TheUndisturbedRunReplacesTheState) {
  EXPECT_EQ(undisturbed_->status, 0) << undisturbed_->err;
  EXPECT_EQ(undisturbed_->err, "");
  const std::vector<float> start = InitialState().uu_x;
  EXPECT_NE(replaced_[1], digest(std::string((const char*)start.data(), SNAPSHOT_BYTES)));
  EXPECT_NE(undisturbed_->out.find("DT: " + six_decimals(first_step_) + "\n"), std::string::npos) << undisturbed_->out;
  if (figures::DELIVERED) {
    EXPECT_EQ(six_decimals(first_step_), "0.012851");
    EXPECT_EQ(first_step_, viscous_limit());
  }
}

// A manifest of time `time` (as text) and `step` with `extra` lines after it,
// over the start state (its grid information at `grid_time` when given):
// refused before any work with `message`.
Case refused_manifest(const char* name, const std::string& time, long long step, const std::string& extra,
                      const std::string& message, const std::string& at = "") {
  return {name,
          [=](const std::string& d) {
            if (!at.empty()) grid_time(at)(d);
            faultutil::write_manifest(d, time, step);
            testutil::write_file(d + "/data/state.manifest", testutil::read_file(d + "/data/state.manifest") + extra);
          },
          CONTINUE + " 1",
          1,
          {message},
          State::untouched};
}

TEST_F(ContinueFaults, EachFaultEndsWithItsStatusMessageAndFiles) {
  const std::string run = CONTINUE + " 1";
  const std::set<std::string> run_files = {"data/ts.ac", TEXT_DUMP};
  // One step on from t = 0.145, which passes the first cut (ANIM_INTERVAL
  // 0.15).
  const std::string after_0145 = six_decimals(0.145f + first_step_);
  if (figures::DELIVERED) {
    EXPECT_EQ(after_0145, "0.157851");
  }
  // The time of the undisturbed run's state.
  const std::string first = six_decimals(first_step_);
  const std::vector<Case> cases = {
      // Full devices.
      {"file size limit during the final save",
       [](const std::string&) {},
       faultutil::with_file_size_limit(run),
       1,
       {"Error writing data/lnrho.dat: File too large\n", "Error writing data/uu_z.dat: File too large\n",
        "4 file(s) could not be written"},
       State::kept,
       run_files,
       "",
       false,
       nullptr,
       "Run stopped at step 1: saving step 1 failed (data/lnrho.dat: File too large); the run directory holds step 0"},
      {"stale replacements that are links to the full device and to a file outside data/: removed, not written "
       "through",
       [](const std::string& d) {
         faultutil::link_to_full_device(d + "/data/uu_y.dat.saving");
         testutil::write_file(d + "/outside", "keep");
         fs::create_symlink(d + "/outside", d + "/data/grid_info.ac.saving");
       },
       run,
       0,
       {},
       State::replaced,
       {"data/ts.ac", TEXT_DUMP, "data/uu_y.dat.saving", "data/grid_info.ac.saving"},
       first},
      {"a replacement that is a directory",
       [](const std::string& d) { fs::create_directory(d + "/data/uu_y.dat.saving"); },
       run,
       1,
       {"Error opening data/uu_y.dat.saving: it is a directory\n"},
       State::kept,
       run_files,
       "",
       false,
       nullptr,
       "Run stopped at step 1: saving step 1 failed (data/uu_y.dat.saving: it is a directory); the run directory "
       "holds step 0"},
      {"a replacement that is a directory at a checkpoint to keep: the run stops there and keeps nothing",
       [](const std::string& d) { fs::create_directory(d + "/data/uu_y.dat.saving"); },
       CONTINUE + " --to-step 3 --keep-every 2",
       1,
       {"Error opening data/uu_y.dat.saving: it is a directory\n"},
       State::kept,
       {"data/ts.ac", "data/animation/lnrho_z_0.ani", "data/animation/uu_z_0.ani", "data/animation/uu_x_z_0.ani",
        "data/animation/uu_y_z_0.ani", "data/animation/uu_z_z_0.ani"},
       "",
       false,
       [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "/data/states")); },
       "Run stopped at step 2: saving step 2 failed (data/uu_y.dat.saving: it is a directory); the run directory "
       "holds step 0"},
      // Manifests that are not whole: refused before any work.
      refused_manifest("a manifest whose time is not the grid information's", "0.5", 1, "",
                       "Error reading data/state.manifest: its time 0.500000 is not the time 0.000000 of "
                       "data/grid_info.ac\n"),
      refused_manifest("a manifest of step 0 after a step", "0.012851", 0, "",
                       "Error reading data/state.manifest: its step 0 and its time 0.012851 cannot both hold",
                       "0.012851"),
      refused_manifest("a manifest with a negative time", "-5", 0, "",
                       "Error reading data/state.manifest: line 2 ('time -5') is not 'time T' with a finite T of at "
                       "least 0\n"),
      refused_manifest("a manifest that gives its step twice", "0", 0, "step 7\n",
                       "('step 7') gives step a second time\n"),
      refused_manifest("a manifest with a step past the longest run (2^40)", "0.5", 1LL << 40, "",
                       "line 3 ('step 1099511627776') is not 'step N' with N from 0 to 1000000000\n"),
      refused_manifest("a manifest with a step that would overflow the step count", "0.5", 2147483647, "",
                       "line 3 ('step 2147483647') is not 'step N' with N from 0 to 1000000000\n"),
      refused_manifest("a manifest with a 60 kB line: the message quotes a short excerpt", "0", 0,
                       "step " + std::string(60000, '1') + "\n",
                       "('step " + std::string(55, '1') + "...') gives step a second time\n"),
      {"--to-step with nothing to do, and data/states a file: the kept state due fails, status 1",
       [&](const std::string& d) {
         grid_time(first)(d);
         faultutil::write_manifest(d, first, 1);
         testutil::write_file(d + "/data/states", "not a folder\n");
       },
       CONTINUE + " --to-step 1 --keep-every 1",
       1,
       {"Error writing data/states: it is not a directory of the run (a link or a file)\n"},
       State::untouched,
       {},
       "",
       false,
       nullptr,
       "Run complete: the run has made 1 steps, the target is 1: nothing to do."},
      // Files and folders that are not the run's own.
      {"the time series and the text dump hard-linked to files outside data/: refused, not written through",
       [](const std::string& d) {
         for (const char* f : {"data/ts.ac", TEXT_DUMP.c_str()}) {
           testutil::write_file(d + "/outside_" + fs::path(f).filename().string(), "keep\n");
           fs::create_hard_link(d + "/outside_" + fs::path(f).filename().string(), d + "/" + f);
         }
       },
       run,
       1,
       {"Error opening data/ts.ac: it has 2 hard links (a file of the run has one)\n",
        "Error opening finalresult_uu_x_zplane0v6.txt: it has 2 hard links (a file of the run has one)\n"},
       State::replaced,
       {"outside_ts.ac", "outside_finalresult_uu_x_zplane0v6.txt"},
       first,
       false,
       [](const std::string& d) {
         EXPECT_EQ(testutil::read_file(d + "/outside_ts.ac"), "keep\n");
         EXPECT_EQ(testutil::read_file(d + "/outside_finalresult_uu_x_zplane0v6.txt"), "keep\n");
       }},
      {"data/animation a link to a folder outside data/: refused before any work, nothing written there",
       [](const std::string& d) {
         fs::remove(d + "/data/animation");
         fs::create_directory(d + "/outside");
         fs::create_directory_symlink(d + "/outside", d + "/data/animation");
       },
       run,
       1,
       {"Cannot continue: data/animation/ is not a directory of the run (a link or a file)\n"},
       State::untouched,
       {},
       "",
       false,
       [](const std::string& d) { EXPECT_TRUE(fs::is_empty(d + "/outside")); }},
      {"data/states a link to a folder outside data/: the kept state is refused, nothing written there",
       [](const std::string& d) {
         fs::create_directory(d + "/outside");
         fs::create_directory_symlink(d + "/outside", d + "/data/states");
       },
       CONTINUE + " --keep-every 1 1",
       1,
       {"Error writing data/states: it is not a directory of the run (a link or a file)\n"},
       State::replaced,
       run_files,
       first,
       false,
       [](const std::string& d) { EXPECT_TRUE(fs::is_empty(d + "/outside")); }},
      {"a FIFO as a stale replacement: removed, no hang",
       [](const std::string& d) { mkfifo((d + "/data/uu_z.dat.saving").c_str(), 0600); },
       "timeout 600 " + run,
       0,
       {},
       State::replaced,
       {"data/ts.ac", TEXT_DUMP, "data/uu_z.dat.saving"},
       first},
      {"the install record cannot be written",
       [](const std::string& d) { fs::create_directory(d + "/data/state.manifest.installing.saving"); },
       run,
       1,
       {"Error opening data/state.manifest.installing.saving: it is a directory\n"},
       State::kept,
       run_files},
      {"time series, text dump and nn.ac are links to the full device: refused, not written through",
       [](const std::string& d) {
         without_manifest(grid_time("0.145"))(d);
         for (const char* f : {"data/ts.ac", "finalresult_uu_x_zplane0v6.txt", "data/nn.ac"})
           faultutil::link_to_full_device(d + "/" + f);
       },
       run,
       1,
       {"Error opening data/ts.ac: it is a symbolic link\n",
        "Error opening finalresult_uu_x_zplane0v6.txt: it is a symbolic link\n",
        "Error opening data/nn.ac: it is a symbolic link\n"},
       State::replaced,
       {"data/animation/lnrho_z_0.ani", "data/animation/uu_z_0.ani", "data/animation/uu_x_z_0.ani",
        "data/animation/uu_y_z_0.ani", "data/animation/uu_z_z_0.ani"},
       after_0145},
      {"a FIFO as a slice: refused at once, the run stops at that cut",
       [](const std::string& d) {
         without_manifest(grid_time("0.145"))(d);
         mkfifo((d + "/data/animation/uu_y_z_0.ani").c_str(), 0600);
       },
       "timeout 600 " + run,
       255,
       {"Error opening data/animation/uu_y_z_0.ani: it is a FIFO\nError opening .ani slices!\n"},
       State::kept,
       {"data/ts.ac", "data/nn.ac", "data/animation/lnrho_z_0.ani", "data/animation/uu_z_0.ani",
        "data/animation/uu_x_z_0.ani", "data/animation/uu_z_z_0.ani"}},
      {"FIFOs as the time series and as the install record: refused, no hang; the record stays, so the state "
       "cannot be saved",
       [](const std::string& d) {
         mkfifo((d + "/data/ts.ac").c_str(), 0600);
         mkfifo((d + "/data/state.manifest.installing").c_str(), 0600);
       },
       "timeout 600 " + run,
       1,
       {"Not completing the save recorded in data/state.manifest.installing: it is a FIFO; the record and the "
        "replacements are left alone, and data/state.manifest holds the state it held\n",
        "Error opening data/ts.ac: it is a FIFO\n", "Error writing data/state.manifest.installing: it is a FIFO\n"},
       State::kept,
       {TEXT_DUMP}},
      {"the configuration record cannot be written: reported, status 1",
       [](const std::string& d) { fs::create_directory(d + "/data/config.ac.saving"); },
       run,
       1,
       {"Error opening data/config.ac.saving: it is a directory\n", "1 file(s) could not be written"},
       State::replaced,
       run_files,
       first,
       false,
       [](const std::string& d) { EXPECT_FALSE(fs::exists(d + "/data/config.ac")); }},
      // The record of an interrupted save that is not one.
      {"a stale partial replacement with an install record: left alone, the run goes on from the state",
       [](const std::string& d) {
         testutil::write_file(d + "/data/uu_y.dat.saving", std::string(1000, 'x'));
         std::string record = testutil::read_file(d + "/data/state.manifest");
         record.replace(record.find("step 0"), 6, "step 1");
         testutil::write_file(d + "/data/state.manifest.installing",
                              record.replace(record.find("\n", record.find("file uu_y.dat ")) - 8, 8, "deadbeef"));
       },
       run,
       0,
       {"Not completing the save recorded in data/state.manifest.installing: neither of data/uu_y.dat and its "
        "replacement is the file it lists (data/uu_y.dat.saving: 1000 bytes"},
       State::replaced,
       {"data/ts.ac", TEXT_DUMP, "data/uu_y.dat.saving", "data/state.manifest.installing"},
       first},
      {"an install record naming paths outside data/: left alone, nothing outside touched",
       [](const std::string& d) {
         testutil::write_file(d + "/outside", "keep");
         testutil::write_file(d + "/outside.saving", "evil");
         testutil::write_file(d + "/data/state.manifest.installing",
                              testutil::read_file(d + "/data/state.manifest") + "file ../outside 4 00000000\n");
       },
       run,
       0,
       {"Not completing the save recorded in data/state.manifest.installing: line 9 ('file ../outside 4 00000000') "
        "is not 'file NAME SIZE CRC32' with a name in this directory"},
       State::replaced,
       {"data/ts.ac", TEXT_DUMP, "data/state.manifest.installing"},
       first},
      {"no manifest (a run from before manifests): one line says so, the run goes on",
       without_manifest([](const std::string&) {}),
       run,
       0,
       {"data/state.manifest is missing (a run from before state manifests): the state could not be verified\n"},
       State::replaced,
       run_files,
       first},
      // The time series stays a table.
      {"a half row at the end of the time series: cut off and kept aside",
       [](const std::string& d) { testutil::write_file(d + "/data/ts.ac", std::string(TS_HEADER) + "0 1.2851"); },
       run,
       0,
       {"data/ts.ac: it ended with a half row (8 bytes, from a write that failed): cut off and kept in "
        "data/ts.ac.moved\n"},
       State::replaced,
       {"data/ts.ac", "data/ts.ac.moved", TEXT_DUMP},
       first,
       false,
       [](const std::string& d) {
         EXPECT_EQ(testutil::read_file(d + "/data/ts.ac.moved"), "0 1.2851\n");
         const std::vector<std::string> rows = testutil::lines_of(testutil::read_file(d + "/data/ts.ac"));
         ASSERT_EQ(rows.size(), 2u);
         EXPECT_EQ(rows[1].rfind("0 ", 0), 0u);
       }},
      {"rows past the state, left by a run killed after the state was saved: moved aside",
       [](const std::string& d) {
         testutil::write_file(d + "/data/ts.ac", std::string(TS_HEADER) + "0 1.0e-02\n10 1.1e-01\n");
         faultutil::write_manifest(d, "0", 0, (long long)strlen(TS_HEADER));
       },
       run,
       0,
       {"data/ts.ac: 21 bytes of rows past the state this run continues (left by a run that ended before it saved "
        "its own): cut off and kept in data/ts.ac.moved\n"},
       State::replaced,
       {"data/ts.ac", "data/ts.ac.moved", TEXT_DUMP},
       first,
       false,
       [](const std::string& d) {
         EXPECT_EQ(testutil::read_file(d + "/data/ts.ac.moved"), "0 1.0e-02\n10 1.1e-01\n");
         const std::vector<std::string> rows = testutil::lines_of(testutil::read_file(d + "/data/ts.ac"));
         ASSERT_EQ(rows.size(), 2u);  // the header and this run's row of step 0
         EXPECT_EQ(rows[1].rfind("0 ", 0), 0u);
       }},
      // A kill in the middle of writing the third snapshot.
      {"killed while saving",
       [](const std::string&) {},
       "<kill data/uu_y.dat.saving",
       -SIGKILL,
       {},
       State::kept,
       {"data/ts.ac", TEXT_DUMP, "data/lnrho.dat.saving", "data/uu_x.dat.saving", "data/grid_info.ac.saving",
        "data/uu_y.dat.saving", "data/uu_z.dat.saving"}},
      {"a blow-up in the second pass",
       without_manifest([](const std::string& d) {
         std::vector<float> f = InitialState().uu_x;
         for (int x = INNER_X; x < INNER_X + 4; x++)
           f[grid_idx(x, INNER_Y, INNER_Z)] = 1e25f * (float)(x - INNER_X + 1);
         write_floats(d + "/data/uu_x.dat", f, SNAPSHOT_BYTES);
       }),
       CONTINUE + " 4",
       1,
       {"The run stopped on a NaN.\n"},
       State::nan_apart,
       run_files},
  };
  faultutil::run_cases(cases, [this](const Case& c) { check(c); });
}

// The faults that taking up a state refuses, as gpuhydro_mpi --continue
// refuses them too (tests/mpi).
TEST_F(ContinueFaults, EachTakeUpFaultIsRefusedBeforeAnyWork) {
  faultutil::run_cases(takeup::take_up_faults("gpuhydro_continue", CONTINUE + " 1"),
                       [this](const Case& c) { check(c); });
}

// After a kill during the save the next run finds the state of before the
// kill and replaces it as a whole.
TEST_F(ContinueFaults, TheRunAfterAKilledSaveContinuesFromTheStateBeforeIt) {
  testutil::TempDir dir;
  fs::copy(start_->path(), dir.path(), fs::copy_options::recursive);
  const faultutil::Run killed =
      faultutil::run_killed_while_writing(dir.path(), CONTINUE + " 1", "data/uu_z.dat.saving", 1 << 20);
  EXPECT_EQ(killed.status, -SIGKILL) << killed.err;
  const faultutil::Run again = faultutil::run_split(dir.path(), CONTINUE + " 1");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out.find("Continuing from t = 0.000000\n"), std::string::npos);
  const Tree after = faultutil::tree_of(dir.path());
  for (int n = 0; n < 4; n++) EXPECT_EQ(after.at(SNAPSHOTS[n]), replaced_[n]) << SNAPSHOTS[n];
  EXPECT_EQ(testutil::read_file(dir / "data/grid_info.ac"), figures::grid_info(six_decimals(first_step_)));
  EXPECT_EQ(faultutil::new_leftovers(Tree{}, after), std::vector<std::string>{});
}

}  // namespace
