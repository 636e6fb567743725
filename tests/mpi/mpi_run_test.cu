// gpuhydro_mpi against the single-process programs, bit for bit: the same box
// split into blocks in several ways makes the same files and prints the
// same figures as gpuhydro (a new run) and gpuhydro_continue (from a rich
// state); restarts; and the runs that must fail, on every rank, without
// hanging (every mpirun has a timeout).
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fault_util.h"
#include "output/files.h"
#include "take_up_faults.h"

namespace {

using namespace runutil;
using testutil::read_file;
using testutil::RunResult;
using testutil::TempDir;

namespace fs = std::filesystem;

// Each mpirun ends within this many seconds, or is killed.
const int RUN_TIMEOUT_S = 900;

std::string variant(const std::string& split) { return std::string(MPI_VARIANT_DIR) + "/gpuhydro_mpi_" + split; }

bool have_variant(const std::string& split) { return fs::exists(variant(split)); }

int blocks_of(const std::string& split) {
  int px = 0, py = 0, pz = 0;
  sscanf(split.c_str(), "%dx%dx%d", &px, &py, &pz);
  return px * py * pz;
}

// `processes` ranks of `program`, one worker thread each, with mpirun's
// `options` (e.g. "-x NAME=value").
std::string mpirun(int processes, const std::string& program, const std::string& args,
                   const std::string& options = "") {
  return "timeout -k 10 " + std::to_string(RUN_TIMEOUT_S) + " " + MPIEXEC + " --oversubscribe --allow-run-as-root" +
         " -x OMP_NUM_THREADS=1 " + options + " -np " + std::to_string(processes) + " " + program + " " + args;
}

// The variant `name` (a split, or a split with a prefix) on the blocks `split`.
RunResult run_split_of(const TempDir& dir, const std::string& name, const std::string& split, const std::string& args,
                       const std::string& options = "") {
  return testutil::run_in(dir.path(),
                          mpirun(blocks_of(split), variant(name), "--blocks " + split + " " + args, options));
}

RunResult run_split(const TempDir& dir, const std::string& split, const std::string& args,
                    const std::string& options = "") {
  return run_split_of(dir, split, split, args, options);
}

// Every file of a run directory (data/ and the text dump), by relative path,
// but the lock, which names the process that held it.
std::map<std::string, std::string> files_of(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file() && e.path().filename() != "output.txt" && e.path().filename() != "gpuhydro.lock")
      files[fs::relative(e.path(), dir.path()).string()] = read_file(e.path().string());
  return files;
}

// The two directories hold the same files, byte for byte; a snapshot that
// differs names its first differing cell.
void expect_same_files(const TempDir& expected, const TempDir& got) {
  const std::map<std::string, std::string> want = files_of(expected), have = files_of(got);
  for (const auto& [path, bytes] : want) {
    auto it = have.find(path);
    if (it == have.end()) {
      ADD_FAILURE() << "missing " << path;
      continue;
    }
    if (it->second == bytes) continue;
    size_t at = 0;
    while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) at++;
    const size_t cell = at / 4;
    ADD_FAILURE() << path << " differs from byte " << at << " (cell " << cell % NX << ", " << cell / NX % NY << ", "
                  << cell / (NX * NY) << " of a snapshot)";
  }
  for (const auto& entry : have)
    if (want.count(entry.first) == 0) ADD_FAILURE() << "extra file " << entry.first;
}

// The figures a run prints: time steps, maximum speeds and time-series blocks.
std::vector<std::string> figures(const std::string& output) {
  const char* const labels[] = {"DT: ", "UMAX: ", " step = ", " uxrms = ", " uxmax = ", " uxmin = ", " rhomax = "};
  std::vector<std::string> lines;
  for (const std::string& line : testutil::lines_of(output))
    for (const char* label : labels)
      if (line.compare(0, strlen(label), label) == 0) lines.push_back(line);
  return lines;
}

void expect_same_figures(const RunResult& expected, const RunResult& got) {
  const std::vector<std::string> want = figures(expected.output), have = figures(got.output);
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(want, have);
}

void copy_run_dir(const TempDir& from, const TempDir& to) {
  fs::copy(from.path(), to.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::remove(to / "output.txt");
}

void expect_success(const RunResult& r) {
  ASSERT_TRUE(r.exited) << r.output;
  ASSERT_EQ(r.status, 0) << r.output;
}

// A run that stops before its loop, with `status` and `message`.
void expect_refused(const RunResult& r, int status, const std::string& message) {
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.status, status) << r.output;
  EXPECT_NE(r.output.find(message), std::string::npos) << r.output;
  EXPECT_EQ(testutil::count_occurrences(r.output, "DT: "), 0) << r.output;
}

// The delivered run of gpuhydro, once for all tests.
class MpiRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    delivered_ = new TempDir;
    make_run_dirs(*delivered_, true, true);
    delivered_run_ = new RunResult(testutil::run_in(delivered_->path(), GPUHYDRO_EXE));
  }
  static void TearDownTestSuite() {
    delete delivered_;
    delete delivered_run_;
  }
  static TempDir* delivered_;
  static RunResult* delivered_run_;
};
TempDir* MpiRun::delivered_ = nullptr;
RunResult* MpiRun::delivered_run_ = nullptr;

// Eight blocks of half the side (the grid of blocks MPI chooses) make the
// delivered run's every file and figure; so does every other split, and one
// block of the whole box. (The start-up cuts gather the plane after the
// first exchanges with the same neighbours.)
TEST_F(MpiRun, EverySplitAndOneBlockMakeTheDeliveredRun) {
  expect_success(*delivered_run_);
  ASSERT_TRUE(have_variant("2x2x2"));
  TempDir eight, one;
  make_run_dirs(eight, true, true);
  make_run_dirs(one, true, true);
  RunResult r8 = testutil::run_in(eight.path(), mpirun(8, variant("2x2x2"), ""));
  expect_success(r8);
  expect_same_files(*delivered_, eight);
  expect_same_figures(*delivered_run_, r8);

  std::istringstream splits(MPI_SPLITS);
  for (std::string split; splits >> split;) {
    if (split == "2x2x2") continue;
    SCOPED_TRACE(split);
    TempDir dir;
    make_run_dirs(dir, true, true);
    RunResult r = run_split(dir, split, "");
    expect_success(r);
    expect_same_files(*delivered_, dir);
    expect_same_figures(*delivered_run_, r);
  }

  RunResult r1 = testutil::run_in(one.path(), mpirun(1, GPUHYDRO_MPI_EXE, ""));
  expect_success(r1);
  expect_same_files(*delivered_, one);
  expect_same_figures(*delivered_run_, r1);
}

// From a rich state every split of the box continues as gpuhydro_continue
// does over several steps, files and figures.
TEST_F(MpiRun, EverySplitContinuesARichStateAsOneProcessDoes) {
  const int steps = 3;
  TempDir start, reference;
  write_rich_state(start);
  copy_run_dir(start, reference);
  RunResult ref = testutil::run_in(reference.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " " + std::to_string(steps));
  expect_success(ref);

  std::istringstream splits(MPI_SPLITS);
  for (std::string split; splits >> split;) {
    SCOPED_TRACE(split);
    TempDir dir;
    copy_run_dir(start, dir);
    RunResult r = run_split(dir, split, "--continue --steps " + std::to_string(steps));
    expect_success(r);
    expect_same_files(reference, dir);
    expect_same_figures(ref, r);
  }
  // The face kernels themselves (the host backend's emulated kernels, not its
  // native loops) exchange the same halos: all six faces, and with one block
  // along x the x faces copied in the block's own arrays.
  for (const char* split : {"2x2x2", "1x2x4"}) {
    SCOPED_TRACE(std::string(split) + ", emulated kernels");
    ASSERT_TRUE(have_variant(split)) << "the emulated halo check needs the split " << split;
    TempDir dir;
    copy_run_dir(start, dir);
    RunResult r =
        run_split(dir, split, "--continue --steps " + std::to_string(steps), "-x GPUHYDRO_HOST_KERNELS=emulated");
    expect_success(r);
    expect_same_files(reference, dir);
    expect_same_figures(ref, r);
  }
  TempDir one;
  copy_run_dir(start, one);
  RunResult r1 =
      testutil::run_in(one.path(), mpirun(1, GPUHYDRO_MPI_EXE, "--continue --steps " + std::to_string(steps)));
  expect_success(r1);
  expect_same_files(reference, one);
  expect_same_figures(ref, r1);
}

// A NaN in one block stops every block after the same pass, as it stops the
// single process: the same files (the final state in the NaN snapshots) and
// figures, the same failing status, the block named on stderr.
// A state that blows up in the middle of the last block: the NaN it makes is
// found there at the top of a pass, and every block ends after that pass.
TEST_F(MpiRun, ANanInOneBlockEndsEveryBlockAfterThePass) {
  if (!have_variant("2x2x2")) GTEST_SKIP() << "no 2x2x2 split of this box";
  TempDir start, reference, dir;
  write_rich_state(start);
  {
    // A finite lnrho whose gradient overflows, far from the block's faces,
    // so that the NaN it makes stays in that block.
    std::vector<float> lnrho = testutil::read_floats(start / SNAPSHOTS[0]);
    lnrho[grid_idx(CX_BOT + 3 * COMP_DOMAIN_SIZE_X / 4, CY_BOT + 3 * COMP_DOMAIN_SIZE_Y / 4,
                   CZ_BOT + 3 * COMP_DOMAIN_SIZE_Z / 4)] = 3e38f;
    testutil::write_file(start / SNAPSHOTS[0], std::string((const char*)lnrho.data(), lnrho.size() * sizeof(float)));
    // The state is changed on purpose: a run from before manifests.
    fs::remove(start / "data/state.manifest");
  }
  copy_run_dir(start, reference);
  copy_run_dir(start, dir);
  RunResult ref = testutil::run_in(reference.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " 4");
  ASSERT_TRUE(ref.exited) << ref.output;
  ASSERT_EQ(ref.status, 1) << ref.output;
  ASSERT_EQ(testutil::count_occurrences(ref.output, "The run stopped on a NaN."), 1) << ref.output;
  const int passes = testutil::count_occurrences(ref.output, "DT: ");
  ASSERT_LT(passes, 4) << ref.output;
  RunResult r = run_split(dir, "2x2x2", "--continue --steps 4");
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(testutil::count_occurrences(r.output, "The run stopped on a NaN."), 1) << r.output;
  EXPECT_EQ(testutil::count_occurrences(r.output, "DT: "), passes);
  EXPECT_EQ(testutil::count_occurrences(r.output, "Terminating computational loop due to nan."), 1);
  EXPECT_NE(r.output.find("gpuhydro_mpi: NaN in the block at (1, 1, 1), rank 7"), std::string::npos) << r.output;
  EXPECT_EQ(testutil::count_occurrences(r.output, "gpuhydro_mpi: NaN in the block"), 1) << r.output;
  expect_same_files(reference, dir);
  expect_same_figures(ref, r);
}

// A state with a NaN in the last block's part only is refused before any
// work, on every rank, as gpuhydro_continue refuses it: the block names the
// cell in the box's file.
TEST_F(MpiRun, AStateWithANanIsRefusedBeforeAnyWork) {
  ASSERT_TRUE(have_variant("2x2x2")) << "no 2x2x2 split of this box";
  TempDir dir;
  write_rich_state(dir);
  std::vector<float> uu_y = testutil::read_floats(dir / SNAPSHOTS[2]);
  uu_y[grid_idx(CX_TOP - 5, CY_TOP - 6, CZ_TOP - 7)] = NAN;
  testutil::write_file(dir / SNAPSHOTS[2], std::string((const char*)uu_y.data(), uu_y.size() * sizeof(float)));
  fs::remove(dir / "data/state.manifest");
  const std::map<std::string, std::string> before = files_of(dir);
  RunResult r = run_split(dir, "2x2x2", "--continue --steps 3");
  expect_refused(r, 1,
                 "Error reading data/uu_y.dat: cell (" + std::to_string(CX_TOP - 5) + ", " +
                     std::to_string(CY_TOP - 6) + ", " + std::to_string(CZ_TOP - 7) +
                     ") holds nan: a state with NaN or Inf cannot be continued\n");
  EXPECT_EQ(testutil::count_occurrences(r.output, "holds nan"), 1) << "one block names the cell\n" << r.output;
  EXPECT_EQ(files_of(dir), before);
}

// The faults that taking up a state refuses (tests/program/take_up_faults.h,
// the table gpuhydro_continue is held to), on a box of two blocks: each one
// refused before any work with gpuhydro_continue's messages.
TEST(MpiTakeUp, EachTakeUpFaultIsRefusedAsGpuhydroContinueRefusesIt) {
  // Built where the box's blocks are of a size the kernels cover (not for
  // blocks of 64^3 cells).
  if (!have_variant("2x1x1")) GTEST_SKIP() << "no 2x1x1 split of this box";
  TempDir start;
  takeup::make_start_state(start);
  const std::string run = mpirun(2, variant("2x1x1"), "--blocks 2x1x1 --continue --steps 1");
  const std::string no_state[4];
  faultutil::run_cases(takeup::take_up_faults("gpuhydro_mpi", run),
                       [&](const faultutil::Case& c) { faultutil::run_case(c, start.path(), run, true, no_state); });
}

// 2N steps in one go are N steps, a continuation and N more, with the same
// split or another one for the second half.
TEST_F(MpiRun, ARestartedRunEndsInTheStateOfAnUninterruptedOne) {
  const int n = 2;
  TempDir start, whole;
  write_rich_state(start);
  copy_run_dir(start, whole);
  expect_success(run_split(whole, "2x2x2", "--continue --steps " + std::to_string(2 * n)));
  const std::string second_halves[] = {"2x2x2", "1x2x4"};
  for (const std::string& second : second_halves) {
    if (!have_variant(second)) continue;
    SCOPED_TRACE("second half " + second);
    TempDir halves;
    copy_run_dir(start, halves);
    expect_success(run_split(halves, "2x2x2", "--continue --steps " + std::to_string(n)));
    expect_success(run_split(halves, second, "--continue --steps " + std::to_string(n)));
    for (int f = 0; f < 4; f++)
      EXPECT_EQ(read_file(halves / SNAPSHOTS[f]), read_file(whole / SNAPSHOTS[f])) << SNAPSHOTS[f];
    EXPECT_EQ(read_file(halves / "finalresult_uu_x_zplane0v6.txt"),
              read_file(whole / "finalresult_uu_x_zplane0v6.txt"));
  }
}

// A configured variant against its single-process program: `steps` steps
// from the rich state by `single` (gpuhydro_continue of the same
// configuration) and by the variants kind_SPLIT of gpuhydro_mpi on each split
// (2x2x2 required, the others where the box has them), with `before` run in
// each of the variant's run directories first. Same files and figures.
void expect_splits_continue_as_one(
    const std::string& kind, const std::vector<std::string>& splits, const std::string& single, int steps,
    const std::function<void(const std::string& variant, const std::string& split)>& before = nullptr) {
  TempDir start, reference;
  write_rich_state(start);
  copy_run_dir(start, reference);
  RunResult ref = testutil::run_in(reference.path(), single + " " + std::to_string(steps));
  expect_success(ref);
  ASSERT_TRUE(have_variant(kind + "_2x2x2"));
  for (const std::string& split : splits) {
    const std::string name = kind + "_" + split;
    if (!have_variant(name)) continue;
    SCOPED_TRACE(split);
    if (before) before(name, split);
    TempDir dir;
    copy_run_dir(start, dir);
    RunResult r = run_split_of(dir, name, split, "--continue --steps " + std::to_string(steps));
    expect_success(r);
    expect_same_files(reference, dir);
    expect_same_figures(ref, r);
  }
  // Every forced step logged once.
  if (kind == "forcing") {
    EXPECT_EQ(testutil::count_occurrences(read_file(reference / "data/kk_used.ac"), "\n"), 2 + steps);
  }
}

// Forced runs: every block forces with the single process's random wave of
// each step, laid out over the whole box, and data/kk_used.ac is written
// once. A new forced run (one step) and 20 forced steps from the rich state,
// on 2x2x2 and 2x1x1 blocks, make the single process's files byte for byte.
TEST(MpiForcing, ForcedRunsOfTheSplitsAreTheSingleProcessForcedRuns) {
  TempDir fresh;
  make_run_dirs(fresh, true, true);
  RunResult fresh_ref = testutil::run_in(fresh.path(), GPUHYDRO_FORCING_EXE);
  expect_success(fresh_ref);
  expect_splits_continue_as_one("forcing", {"2x2x2", "2x1x1"}, GPUHYDRO_CONTINUE_FORCING_EXE, 20,
                                [&](const std::string& variant, const std::string& split) {
                                  TempDir dir;
                                  make_run_dirs(dir, true, true);
                                  RunResult r = run_split_of(dir, variant, split, "");
                                  expect_success(r);
                                  expect_same_files(fresh, dir);
                                  expect_same_figures(fresh_ref, r);
                                });
}

// The shearing box: from the rich state at t = 0.1, where the x faces are
// sheared, the splits along x, along y and along both continue as the single
// process does, files and figures. The blocks at the x ends interpolate in
// the columns of the blocks that the shift puts opposite.
TEST(MpiShear, ShearedRunsOfTheSplitsAreTheSingleProcessShearedRun) {
  expect_splits_continue_as_one("shear", {"2x1x1", "1x2x1", "2x2x2"}, GPUHYDRO_CONTINUE_SHEAR_EXE, 3);
}

// A job of mpirun started in dir, its output in files of `logs`.
struct MpiJob {
  pid_t pid;  // of mpirun, whose children are the ranks
  std::string out;
};

MpiJob start_mpi_job(const TempDir& dir, const std::string& command, const TempDir& logs, int n) {
  MpiJob job{-1, logs / ("job" + std::to_string(n))};
  job.pid = fork();
  if (job.pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(127);
    const int out = open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char*)nullptr);
    _exit(127);
  }
  return job;
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(e.path().string() + "/stat");
    const size_t close = stat.rfind(')');
    int ppid = 0;
    if (close != std::string::npos && sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1 && ppid == parent)
      children.push_back((pid_t)std::stol(name));
  }
  return children;
}

// Waits (at most RUN_TIMEOUT_S) until data/grid_info.ac, which every save
// writes last, is no longer `before`; false when the job ended first.
bool wait_for_a_save(const TempDir& dir, const MpiJob& job, const std::string& before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_TIMEOUT_S);
  while (std::chrono::steady_clock::now() < deadline) {
    siginfo_t ended = {};
    if (waitid(P_PID, job.pid, &ended, WEXITED | WNOHANG | WNOWAIT) != 0 || ended.si_pid != 0) return false;
    if (read_file(dir / "data/grid_info.ac") != before) return true;
    usleep(5000);
  }
  return false;
}

RunResult end_of(const MpiJob& job) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(RUN_TIMEOUT_S);
  while (waitpid(job.pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      for (pid_t rank : children_of(job.pid)) kill(rank, SIGKILL);
      kill(job.pid, SIGKILL);
    }
    usleep(10000);
  }
  return RunResult{WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(job.out)};
}

// A long run of eight blocks as a chain of jobs: stopped by SIGTERM into one
// rank after a checkpoint (every block stops after the same step, saves and
// ends with 143), then killed outright on every rank after the next one,
// then finished by one process of the whole box: every file (snapshots,
// grid information, time series, forcing log, cuts, text dump, kept states)
// is the one the single process makes in one go. So for the delivered
// configuration, the forced one (the random draws go on where they stopped)
// and the shearing box (the shift of the x faces goes on with the clock).
TEST_F(MpiRun, EightBlocksStoppedAndKilledThenFinishedByOneProcessMakeTheOneGoFiles) {
  // The start states: the delivered run, a new forced run, and the rich
  // state for the shearing box (a new run's flow depends on x alone, which
  // the shift of the x faces leaves as it is).
  const struct {
    std::string kind, variant, single, start_program;  // the start state's maker; none: the delivered run
    bool rich;
  } cases[] = {
      {"delivered", "2x2x2", GPUHYDRO_CONTINUE_EXE, "", false},
      {"forced", "forcing_2x2x2", GPUHYDRO_CONTINUE_FORCING_EXE, GPUHYDRO_FORCING_EXE, false},
      {"sheared", "shear_2x2x2", GPUHYDRO_CONTINUE_SHEAR_EXE, "", true},
  };
  const std::string steps = "--to-step 24 --checkpoint-every 8 --keep-every 16 --quiet";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    if (!have_variant(c.variant)) {
      ADD_FAILURE() << "no " << c.variant << " variant";
      continue;
    }
    TempDir start, one_go, chain, logs;
    if (c.rich) {
      write_rich_state(start);
    } else if (c.start_program.empty()) {
      copy_run_dir(*delivered_, start);
    } else {
      make_run_dirs(start, true, true);
      expect_success(testutil::run_in(start.path(), c.start_program));
    }
    copy_run_dir(start, one_go);
    copy_run_dir(start, chain);
    expect_success(testutil::run_in(one_go.path(), c.single + " " + steps));

    const std::string eight = std::string(MPIEXEC) +
                              " --oversubscribe --allow-run-as-root -x OMP_NUM_THREADS=1 -np 8 " + variant(c.variant) +
                              " --blocks 2x2x2 --continue " + steps;
    for (int n = 0; n < 2; n++) {
      SCOPED_TRACE(n == 0 ? "SIGTERM into rank 0" : "SIGKILL into every rank");
      EXPECT_TRUE(faultutil::wait_until_unlocked(chain.path())) << "the job before still holds the lock";
      const std::string before = read_file(chain / "data/grid_info.ac");
      const MpiJob job = start_mpi_job(chain, eight, logs, n);
      ASSERT_TRUE(wait_for_a_save(chain, job, before)) << end_of(job).output;
      const std::vector<pid_t> ranks = children_of(job.pid);
      EXPECT_EQ(ranks.size(), 8u);
      if (n == 0 && !ranks.empty()) kill(ranks.front(), SIGTERM);
      if (n == 1)
        for (pid_t rank : ranks) kill(rank, SIGKILL);
      const RunResult r = end_of(job);
      ASSERT_TRUE(r.exited) << r.output;
      if (n == 0) {
        EXPECT_EQ(r.status, 143) << r.output;
        EXPECT_NE(r.output.find(" of 24 by SIGTERM. The same command continues it.\n"), std::string::npos) << r.output;
      } else {
        EXPECT_NE(r.status, 0) << r.output;
      }
    }
    EXPECT_TRUE(faultutil::wait_until_unlocked(chain.path())) << "the killed job still holds the lock";
    const RunResult last = testutil::run_in(chain.path(), c.single + " " + steps);
    expect_success(last);
    EXPECT_NE(last.output.find("Run complete: 24 of 24 steps made.\n"), std::string::npos) << last.output;
    // Rows that a killed job wrote after its last save were moved aside and
    // made again.
    faultutil::expect_moved_rows_made_again(chain.path());
    expect_same_files(one_go, chain);
  }
}

// Command lines and grids of blocks that do not fit: status 2 on every rank,
// before any file is written.
TEST(MpiRefusals, BadCommandLinesEndWithStatus2AndWriteNothing) {
  const struct {
    int processes;
    std::string args, message;
  } cases[] = {
      {8, "--blocks 2x2x1", "--blocks 2x2x1 makes 4 blocks, but there are 8 processes"},
      {2, "--blocks 1x1x1", "--blocks 1x1x1 makes 1 blocks, but there are 2 processes"},
      {2, "--blocks 2x1", "--blocks wants PXxPYxPZ"},
      {2, "--blocks 0x2x1", "--blocks wants PXxPYxPZ"},
      {2, "--blocks 2x1x1x1", "--blocks wants PXxPYxPZ"},
      {2, "--steps 0", "--steps wants a whole number"},
      {2, "--continue", "--continue needs --steps N or --to-step N"},
      {2, "--steps 3 --to-step 4", "give either --steps N or --to-step N, not both"},
      {2, "--to-step 3 --to-step 4", "--to-step is given twice"},
      {2, "--to-step 4 --walltime 1:00:60", "--walltime wants a time above zero as MM, MM:SS, HH:MM:SS"},
      {2, "--to-step 4 --checkpoint-every", "--checkpoint-every needs a value"},
      {2, "--force --steps 1", "--force goes with --continue"},
      {2, "--bogus", "unknown or incomplete argument '--bogus'"},
      {2, "--blocks", "unknown or incomplete argument '--blocks'"},
      {2, "--steps 1 --steps 2", "--steps is given twice"},
      {2, "--blocks 2x1x1 --blocks 1x2x1", "--blocks is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    TempDir dir;
    make_run_dirs(dir, true, true);
    RunResult r = testutil::run_in(dir.path(), mpirun(c.processes, GPUHYDRO_MPI_EXE, c.args));
    ASSERT_TRUE(r.exited) << r.output;
    EXPECT_EQ(r.status, 2) << r.output;
    EXPECT_NE(r.output.find("gpuhydro_mpi: " + c.message), std::string::npos) << r.output;
    EXPECT_EQ(testutil::count_occurrences(r.output, "gpuhydro_mpi: "), 1) << "rank 0 alone reports\n" << r.output;
    EXPECT_TRUE(fs::is_empty(dir / "data/animation"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1);
  }
  TempDir dir;
  RunResult help = testutil::run_in(dir.path(), mpirun(2, GPUHYDRO_MPI_EXE, "--help"));
  EXPECT_EQ(help.status, 0) << help.output;
  EXPECT_EQ(testutil::count_occurrences(help.output, "Usage: mpirun -np P gpuhydro_mpi"), 1) << help.output;
}

// Without data/ or data/animation/, or without a state to continue from, the
// run stops before its loop, on every rank.
TEST(MpiRefusals, AMissingRunDirectoryOrStateEndsEveryRank) {
  for (bool animation : {false, true}) {
    TempDir dir;
    if (animation) make_run_dirs(dir, false, false);
    expect_refused(testutil::run_in(dir.path(), mpirun(2, GPUHYDRO_MPI_EXE, "")), 1,
                   "gpuhydro_mpi: the working directory needs the directories data/ and data/animation/");
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
  TempDir empty;
  make_run_dirs(empty, true, true);
  const RunResult none = testutil::run_in(empty.path(), mpirun(2, GPUHYDRO_MPI_EXE, "--continue --steps 1"));
  expect_refused(none, 1, "Cannot continue: the run directory does not hold a complete state.");
  EXPECT_NE(none.output.find("data/ holds no state: run gpuhydro or gpuhydro_mpi here first\n"), std::string::npos)
      << none.output;
}

// A run whose data/config.ac records another configuration is refused on
// every rank before any work, as gpuhydro_continue refuses it; --force
// continues it and records this build's configuration.
TEST(MpiRefusals, ARunOfAnotherConfigurationNeedsForce) {
  if (!have_variant("2x1x1")) GTEST_SKIP() << "no 2x1x1 split of this box";
  TempDir dir;
  write_rich_state(dir);
  RunResult first = run_split(dir, "2x1x1", "--continue --steps 1");
  expect_success(first);
  const std::string record = read_file(dir / "data/config.ac");
  const size_t at = record.find("NU_VISC ");
  ASSERT_NE(at, std::string::npos) << record;
  std::string other = record;
  other.replace(at, record.find('\n', at) - at, "NU_VISC 0.5");
  testutil::write_file(dir / "data/config.ac", other);
  const std::map<std::string, std::string> before = files_of(dir);

  expect_refused(run_split(dir, "2x1x1", "--continue --steps 1"), 1,
                 "gpuhydro_mpi: the run in this directory was made by another configuration");
  EXPECT_EQ(files_of(dir), before);

  RunResult forced = run_split(dir, "2x1x1", "--continue --force --steps 1");
  expect_success(forced);
  EXPECT_EQ(read_file(dir / "data/config.ac"), record);
}

// A rank that cannot write its part of the snapshots (a file size limit on
// that process alone; each rank writes its own part) fails the save on every
// rank: a non-zero status, a message naming the rank, and the last saved
// state left as it was, with no replacement files.
TEST(MpiRefusals, ARankThatCannotWriteKeepsTheLastStateOnEveryRank) {
  if (!have_variant("2x2x2")) GTEST_SKIP() << "no 2x2x2 split of this box";
  TempDir dir;
  make_run_dirs(dir, true, true);
  expect_success(run_split(dir, "2x2x2", "--steps 1"));
  const std::map<std::string, std::string> before = files_of(dir);

  const std::string program = variant("2x2x2") + " --blocks 2x2x2 --continue --steps 1";
  const std::string limited = "sh -c \"trap '' XFSZ; ulimit -f 64; exec " + program + "\"";
  const std::string command =
      "timeout -k 10 " + std::to_string(RUN_TIMEOUT_S) + " " + MPIEXEC +
      " --oversubscribe --allow-run-as-root --mca fcoll individual -x OMP_NUM_THREADS=1 -np 7 " + program +
      " : -np 1 " + limited;
  RunResult r = testutil::run_in(dir.path(), command);
  ASSERT_TRUE(r.exited) << r.output;
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("gpuhydro_mpi: rank 7: cannot write data/lnrho.dat.saving"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("gpuhydro_mpi: data/lnrho.dat and the rest of its state were not saved; the files of the "
                          "last one are kept"),
            std::string::npos)
      << r.output;

  std::map<std::string, std::string> after = files_of(dir);
  for (const auto& [path, bytes] : after) {
    EXPECT_EQ(path.find(".saving"), std::string::npos) << path;
    EXPECT_EQ(path.find(".installing"), std::string::npos) << path;
    // The continued run may add cuts and time-series rows, and writes the
    // text dump ahead of the state, as gpuhydro_continue does; the state stays.
    if (path.rfind("data/animation/", 0) == 0 || path == "data/ts.ac" || path == "data/nn.ac" ||
        path == "finalresult_uu_x_zplane0v6.txt")
      continue;
    EXPECT_EQ(bytes, before.at(path)) << path;
  }
}

// The last line of standard output.
std::string last_line(const std::string& out) {
  const std::vector<std::string> lines = testutil::lines_of(out);
  return lines.empty() ? "" : lines.back();
}

// Saves that fail at 1, 2, 4 and 8 ranks, with the library's default
// collective I/O: a full disk on every rank (a file size limit, SIGXFSZ
// ignored) at the start, at the final save and at a checkpoint that would
// be kept, and a directory where a replacement goes. Every rank ends in time
// with status 1, the last line says where the run stopped, which save failed
// and which step the run directory holds, and that state (gpuhydro's of step
// 1) stays byte for byte, with no kept state made of it. The continued runs
// split gpuhydro's box (4 ranks: a new run of a box of four blocks alone).
TEST(MpiRefusals, AFailedSaveEndsEveryRankWithStatus1AndATrueLastLine) {
  struct FailedSave {
    const char* name;
    const char* args;
    bool size_limit;   // else a directory as data/uu_y.dat.saving
    std::string last;  // the start of the last line
  };
  const std::vector<FailedSave> cases = {
      {"a full disk at the start", "--quiet --steps 1", true, "Run stopped at step 0: saving step 0 failed (data/"},
      {"a full disk at the final save", "--quiet --continue --steps 1 --keep-every 2", true,
       "Run stopped at step 2: saving step 2 failed (data/"},
      {"a replacement's place taken at a kept checkpoint", "--quiet --continue --to-step 3 --keep-every 2", false,
       "Run stopped at step 2: saving step 2 failed (data/uu_y.dat.saving: it is a directory"},
  };
  struct Ranks {
    int processes;
    std::string program;
    size_t cases;  // the first so many cases
  };
  std::vector<Ranks> ranks = {{1, GPUHYDRO_MPI_EXE, 3}, {4, std::string(GPUHYDRO_MPI_EXE) + " --blocks 2x2x1", 1}};
  if (have_variant("2x1x1")) ranks.push_back({2, variant("2x1x1") + " --blocks 2x1x1", 3});
  if (have_variant("2x2x2")) ranks.push_back({8, variant("2x2x2") + " --blocks 2x2x2", 3});
  const std::string holds = "); the run directory holds step 1";
  TempDir start;
  make_run_dirs(start, true, true);
  ASSERT_EQ(testutil::run_in(start.path(), GPUHYDRO_EXE).status, 0);
  for (const Ranks& p : ranks)
    for (size_t n = 0; n < p.cases; n++) {
      const FailedSave& c = cases[n];
      SCOPED_TRACE(std::to_string(p.processes) + " ranks: " + c.name);
      TempDir dir;
      fs::copy(start.path(), dir.path(), fs::copy_options::recursive);
      if (!c.size_limit) fs::create_directory(dir / "data/uu_y.dat.saving");
      const std::map<std::string, std::string> before = files_of(dir);
      const std::string program = p.program + " " + c.args;
      const faultutil::Run r = faultutil::run_split(
          dir.path(), "timeout -k 10 300 " + std::string(MPIEXEC) +
                          " --oversubscribe --allow-run-as-root -x OMP_NUM_THREADS=1 -np " +
                          std::to_string(p.processes) + " " +
                          (c.size_limit ? "sh -c \"trap '' XFSZ; ulimit -f 64; exec " + program + "\"" : program));
      ASSERT_TRUE(r.exited) << r.out << r.err;
      EXPECT_EQ(r.status, 1) << "(124: a rank hung)\n" << r.out << r.err;
      const std::string last = last_line(r.out);
      EXPECT_EQ(last.rfind(c.last, 0), 0u) << last << "\n" << r.err;
      EXPECT_TRUE(last.size() > holds.size() && last.compare(last.size() - holds.size(), holds.size(), holds) == 0)
          << last;
      EXPECT_EQ(r.out.find("Run complete"), std::string::npos) << r.out;
      EXPECT_FALSE(fs::exists(dir / "data/states")) << "a state that was not saved was kept";
      const std::map<std::string, std::string> after = files_of(dir);
      for (const char* f : {"data/lnrho.dat", "data/uu_x.dat", "data/uu_y.dat", "data/uu_z.dat", "data/grid_info.ac",
                            "data/state.manifest"})
        EXPECT_TRUE(after.count(f) && after.at(f) == before.at(f)) << f;
      for (const auto& entry : after)
        EXPECT_TRUE(entry.first.find(".saving") == std::string::npos &&
                    entry.first.find(".installing") == std::string::npos)
            << "left behind: " << entry.first;
    }
}

// A second writer in a run directory is refused at once on every rank,
// naming the holder (the lock is on data/ itself, without a note), and
// changes nothing.
TEST(MpiRefusals, ASecondWriterIsRefusedOnEveryRank) {
  TempDir dir;
  make_run_dirs(dir, true, true);
  const int fd = open((dir / "data").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  expect_refused(testutil::run_in(dir.path(), mpirun(2, GPUHYDRO_MPI_EXE, "")), 1,
                 "is in use by another run (PID " + std::to_string(getpid()) + " on ");
  close(fd);
  EXPECT_TRUE(fs::is_empty(dir / "data/animation"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1);  // animation/
}

}  // namespace
