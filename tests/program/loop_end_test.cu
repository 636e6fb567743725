// How a run's loop ends: every program writes the time-series row of its last
// step, and a run whose time step collapses stops there, saving nothing.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using testutil::read_file;
using testutil::RunResult;
using testutil::TempDir;

const char* const STATE_FILES[] = {"data/lnrho.dat", "data/uu_x.dat",     "data/uu_y.dat",
                                   "data/uu_z.dat",  "data/grid_info.ac", "data/state.manifest"};

void make_run_dir(const TempDir& dir) { std::filesystem::create_directories(dir / "data/animation"); }

RunResult run_ok(const TempDir& dir, const std::string& command) {
  RunResult r = testutil::run_in(dir.path(), "env OMP_NUM_THREADS=2 " + command);
  EXPECT_TRUE(r.exited && r.status == 0) << command << "\n"
                                         << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  return r;
}

#ifdef MPIEXEC
std::string mpirun(int processes, const std::string& program, const std::string& args) {
  return std::string("timeout -k 10 300 ") + MPIEXEC +
         " --oversubscribe --allow-run-as-root -x OMP_NUM_THREADS=1 -np " + std::to_string(processes) + " " + program +
         " " + args;
}
#endif

// The step numbers of the rows of a time series (the first column after the header).
std::vector<int> row_steps(const std::string& ts) {
  std::vector<int> steps;
  const std::vector<std::string> lines = testutil::lines_of(ts);
  for (size_t n = 1; n < lines.size(); ++n) steps.push_back(std::stoi(lines[n]));
  return steps;
}

// The same 20 steps of the delivered configuration: gpuhydro built to make
// 20, the delivered gpuhydro's one step continued by 19, and gpuhydro_mpi
// --steps 20 on one process.
TEST(LastRow, EveryProgramWritesTheRowOfItsLastStep) {
  TempDir alone, continued;
  make_run_dir(alone);
  make_run_dir(continued);
  run_ok(alone, GPUHYDRO_STEPS20_EXE);
  run_ok(continued, GPUHYDRO_EXE);
  const std::string one_step = read_file(continued / "data/ts.ac");
  EXPECT_EQ(row_steps(one_step), std::vector<int>({0}));
  run_ok(continued, std::string(GPUHYDRO_CONTINUE_EXE) + " 19");

  const std::string ts = read_file(alone / "data/ts.ac");
  EXPECT_EQ(row_steps(ts), std::vector<int>({0, 10, 19}));
  EXPECT_EQ(ts, read_file(continued / "data/ts.ac"));
  EXPECT_EQ(ts.substr(0, one_step.size()), one_step);
#ifdef MPIEXEC
  TempDir box;
  make_run_dir(box);
  run_ok(box, mpirun(1, GPUHYDRO_MPI_EXE, "--steps 20"));
  EXPECT_EQ(ts, read_file(box / "data/ts.ac"));
#endif
}

// "dt collapsed from A to B at step N; the last saved state is step S", once:
// B < DT_COLLAPSE A (1e-4, the default), and N, S.
struct Collapse {
  double first_dt = 0, dt = 0;
  int step = -1, saved = -1;
};

Collapse collapse_of(const RunResult& r) {
  const std::regex line(
      "dt collapsed from ([0-9.e+-]+) to ([0-9.e+-]+) at step ([0-9]+); the last saved state is "
      "step ([0-9]+)\n");
  std::smatch m;
  Collapse c;
  EXPECT_EQ(testutil::count_occurrences(r.output, "dt collapsed from"), 1) << r.output;
  if (!std::regex_search(r.output, m, line)) return c;
  c = {std::stod(m[1]), std::stod(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  EXPECT_LT(c.dt, 1e-4 * c.first_dt);
  return c;
}

std::vector<std::string> state_bytes(const TempDir& dir) {
  std::vector<std::string> bytes;
  for (const char* f : STATE_FILES) bytes.push_back(read_file(dir / f));
  return bytes;
}

RunResult run_failing(const TempDir& dir, const std::string& command) {
  RunResult r = testutil::run_in(dir.path(), "env OMP_NUM_THREADS=2 " + command);
  EXPECT_TRUE(r.exited) << r.output;
  EXPECT_EQ(r.status, 1) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
  // It stops before the state holds a NaN, and saves nothing of the blown-up state.
  EXPECT_EQ(r.output.find("Terminating computational loop due to nan"), std::string::npos);
  EXPECT_EQ(r.output.find("holds NaN or Inf"), std::string::npos);
  return r;
}

// A sound wave of Mach 2 in a box of 64 x 64 x 8 cells with nu = 1e-4
// steepens into shocks the grid cannot hold: the time step falls by four
// orders of magnitude within some fifty steps.
TEST(DtCollapse, EachProgramStopsWithStatusOneAndKeepsTheLastSavedState) {
  TempDir dir;
  make_run_dir(dir);
  const RunResult fresh = run_failing(dir, GPUHYDRO_COLLAPSE_EXE);
  const Collapse first = collapse_of(fresh);
  EXPECT_GT(first.step, 20);
  EXPECT_EQ(first.saved, 0);
  // The run directory holds the initial state as the start saved it.
  EXPECT_EQ(read_file(dir / "data/lnrho.dat"), read_file(dir / "data/lnrho0.dat"));
  EXPECT_EQ(read_file(dir / "data/uu_x.dat"), read_file(dir / "data/uu_x0.dat"));
  EXPECT_NE(read_file(dir / "data/grid_info.ac").find("0.000000"), std::string::npos);
  // The time series has every step's row up to the collapse, none past it.
  EXPECT_EQ(row_steps(read_file(dir / "data/ts.ac")).back(), first.step - 1);

  // Continued with checkpoints every 10 steps, the same collapse at the
  // same step leaves the checkpoint before it.
  const std::vector<std::string> start = state_bytes(dir);
  const RunResult continued =
      run_failing(dir, std::string(GPUHYDRO_CONTINUE_COLLAPSE_EXE) + " --to-step 100000 --checkpoint-every 10");
  const Collapse again = collapse_of(continued);
  EXPECT_EQ(again.step, first.step);
  EXPECT_EQ(again.dt, first.dt);
  EXPECT_EQ(again.saved, first.step / 10 * 10);
  EXPECT_NE(read_file(dir / "data/state.manifest").find("\nstep " + std::to_string(again.saved) + "\n"),
            std::string::npos);
  EXPECT_NE(state_bytes(dir), start);
#ifdef MPIEXEC
  // On two processes: one message, every process ends, nothing saved.
  TempDir box;
  make_run_dir(box);
  const RunResult split = run_failing(box, mpirun(2, GPUHYDRO_MPI_COLLAPSE_EXE, "--blocks 2x1x1 --steps 100000"));
  EXPECT_EQ(collapse_of(split).saved, 0);
  EXPECT_EQ(read_file(box / "data/uu_x.dat"), read_file(box / "data/uu_x0.dat"));
#endif
}

}  // namespace
