// Long runs as a batch queue makes them: a chain of jobs of the same
// command, each stopped by SIGKILL, SIGTERM, SIGINT or its wall time and
// resumed, ends with every file of the run made in one go, byte for byte;
// the clock is the sum of the steps; --to-step counts the steps of the whole
// run; kept states are the run's states of their steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "diagnostics/timestep.h"
#include "fault_util.h"
#include "long_run/long_run.h"

namespace {

using namespace runutil;
using JobEnd = faultutil::Run;
using faultutil::Tree;
namespace fs = std::filesystem;

const std::string CONTINUE = GPUHYDRO_CONTINUE_EXE;
const std::string FORCED_CONTINUE = GPUHYDRO_CONTINUE_FORCING_EXE;
const std::string SHEARED_CONTINUE = GPUHYDRO_CONTINUE_SHEAR_EXE;

// A run directory holding the state of `program`'s run (gpuhydro's, or the
// forced build's), or with no program the rich state (a flow that varies
// along every axis), made once per program and copied for each case.
const std::string& start_state(const std::string& program) {
  static std::map<std::string, std::unique_ptr<testutil::TempDir>> made;
  auto& dir = made[program];
  if (!dir) {
    dir = std::make_unique<testutil::TempDir>();
    if (program.empty()) {
      write_rich_state(*dir);
    } else {
      make_run_dirs(*dir, true, true);
      const testutil::RunResult r = testutil::run_in(dir->path(), program);
      EXPECT_EQ(r.status, 0) << r.output;
    }
  }
  return dir->path();
}

void copy_run(const std::string& from, const testutil::TempDir& to) {
  fs::copy(from, to.path(), fs::copy_options::recursive);
}

// A job started in dir: the program runs as the shell's exec'd command.
struct Job {
  pid_t pid;
  std::string out, err;  // the files of its standard output and error
};

Job start_job(const std::string& dir, const std::string& command, const testutil::TempDir& logs, int n) {
  Job job{-1, logs / ("out" + std::to_string(n)), logs / ("err" + std::to_string(n))};
  job.pid = fork();
  if (job.pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(open(job.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(job.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char*)nullptr);
    _exit(127);
  }
  return job;
}

JobEnd wait_job(const Job& job) {
  int status = 0;
  waitpid(job.pid, &status, 0);
  JobEnd r;
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  r.out = testutil::read_file(job.out);
  r.err = testutil::read_file(job.err);
  return r;
}

// Whether the child has not ended yet (it stays to be waited for).
bool running(pid_t pid) {
  siginfo_t ended = {};
  return waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == 0;
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Waits while the job runs until data/grid_info.ac (written last by every
// save) differs from what it was at the start, i.e. a checkpoint was saved.
void wait_for_a_save(const std::string& dir, const Job& job, const std::string& grid_info_before) {
  while (running(job.pid) && testutil::read_file(dir + "/data/grid_info.ac") == grid_info_before) sleep_ms(5);
}

// What a test does to job n of a chain while it runs (nothing: it runs to
// its end).
using Disturbance = std::function<void(const std::string& dir, const Job& job, int n)>;

// Runs `command` in dir again and again, each job disturbed as `disturb`
// says, until one reports the run complete and ends with status 0 (at most
// 60 jobs); the jobs' results in order.
std::vector<JobEnd> run_chain(const std::string& dir, const std::string& command, const Disturbance& disturb) {
  testutil::TempDir logs;
  std::vector<JobEnd> jobs;
  for (int n = 0; n < 60; n++) {
    EXPECT_TRUE(faultutil::wait_until_unlocked(dir)) << "job " << n - 1 << " still holds the lock";
    const Job job = start_job(dir, command, logs, n);
    if (disturb) disturb(dir, job, n);
    jobs.push_back(wait_job(job));
    if (jobs.back().out.find("Run complete: ") != std::string::npos && jobs.back().status == 0) break;
  }
  return jobs;
}

// Every entry of the two run directories is the same, but the lock (which
// names the process that held it last).
void expect_same_trees(const std::string& one_go, const std::string& chain) {
  Tree a = faultutil::tree_of(one_go), b = faultutil::tree_of(chain);
  a.erase("data/gpuhydro.lock");
  b.erase("data/gpuhydro.lock");
  for (const std::string& path : faultutil::changed(a, b))
    ADD_FAILURE() << path << ": " << (a.count(path) ? a.at(path) : "none") << " in the run made in one go, "
                  << (b.count(path) ? b.at(path) : "none") << " in the chain of jobs";
}

std::string statuses(const std::vector<JobEnd>& jobs) {
  std::string s;
  for (const JobEnd& r : jobs) s += std::to_string(r.status) + " ";
  return s;
}

// How the jobs before the last one of a chain end.
enum class Stop { killed, signalled, out_of_time };

// The case of a chain: the program, the one that made the state it
// continues (none: the rich state), the options its jobs take besides those of the run made in one
// go, what disturbs its jobs and how they end.
struct ChainCase {
  const char* name;
  std::string program, start_program, job_options;
  Disturbance disturb;
  Stop stop;
};

// Kills job n at one of several places: right after its first checkpoint,
// some way into the steps after it, or (every fourth job) before any.
void kill_somewhere(const std::string& dir, const Job& job, int n) {
  const std::string grid_info = testutil::read_file(dir + "/data/grid_info.ac");
  if (n % 4 == 3) {
    sleep_ms(700);
  } else {
    wait_for_a_save(dir, job, grid_info);
    sleep_ms(n % 4 == 0 ? 0 : 60 * (n % 4));
  }
  kill(job.pid, SIGKILL);
}

// SIGTERM into the first job, SIGINT into the second, each once a
// checkpoint was saved and a little more; the rest run to their end.
void term_then_int(const std::string& dir, const Job& job, int n) {
  if (n > 1) return;
  wait_for_a_save(dir, job, testutil::read_file(dir + "/data/grid_info.ac"));
  sleep_ms(120);
  kill(job.pid, n == 0 ? SIGTERM : SIGINT);
}

// The options of a run to step `steps`, a checkpoint every quarter of it
// and a state kept every half.
std::string run_to(int steps) {
  return " --to-step " + std::to_string(steps) + " --checkpoint-every " + std::to_string(steps / 4) + " --keep-every " +
         std::to_string(steps / 2);
}

TEST(LongRun, ChainsOfJobsWriteTheFilesOfTheRunMadeInOneGo) {
  const std::vector<ChainCase> cases = {
      {"SIGKILL at several places", CONTINUE, GPUHYDRO_EXE, "", kill_somewhere, Stop::killed},
      {"SIGTERM, then SIGINT", CONTINUE, GPUHYDRO_EXE, "", term_then_int, Stop::signalled},
      {"wall-time stops", CONTINUE, GPUHYDRO_EXE, " --walltime 00:00:01", nullptr, Stop::out_of_time},
      {"forced build, SIGKILL", FORCED_CONTINUE, GPUHYDRO_FORCING_EXE, "", kill_somewhere, Stop::killed},
      // From the rich state: a new run's flow depends on x alone, which the
      // shift of the sheared x faces leaves as it is.
      {"sheared build, SIGKILL", SHEARED_CONTINUE, "", "", kill_somewhere, Stop::killed},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir chain;
    auto one_go = std::make_unique<testutil::TempDir>();
    copy_run(start_state(c.start_program), *one_go);
    copy_run(start_state(c.start_program), chain);
    // A run of 40 steps, or, for the wall-time stops, one that outlasts a
    // job's second of wall time on any machine: made longer, 40 steps at a
    // time, until in one go it takes three seconds.
    constexpr double WALL_TIME_RUN_SECONDS = 3.0;
    constexpr int MOST_STEPS = 2000;
    int last = 40;
    JobEnd whole;
    for (;;) {
      const auto started = std::chrono::steady_clock::now();
      whole = faultutil::run_split(one_go->path(), c.program + run_to(last));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      if (c.stop != Stop::out_of_time || whole.status != 0 || seconds >= WALL_TIME_RUN_SECONDS || last >= MOST_STEPS)
        break;
      last = std::min(MOST_STEPS, 40 * (int)std::ceil(WALL_TIME_RUN_SECONDS / seconds * last / 40));
      one_go = std::make_unique<testutil::TempDir>();
      copy_run(start_state(c.start_program), *one_go);
    }
    ASSERT_EQ(whole.status, 0) << whole.out << whole.err;
    const std::string complete =
        "Run complete: " + std::to_string(last) + " of " + std::to_string(last) + " steps made.\n";
    EXPECT_NE(whole.out.find(complete), std::string::npos) << whole.out;

    const std::vector<JobEnd> jobs = run_chain(chain.path(), c.program + run_to(last) + c.job_options, c.disturb);
    ASSERT_TRUE(jobs.back().out.find("Run complete: ") != std::string::npos) << statuses(jobs);
    EXPECT_EQ(jobs.back().status, 0) << jobs.back().err;
    EXPECT_GE(jobs.size(), 2u) << "no job was stopped before the end";
    for (size_t n = 0; n + 1 < jobs.size(); n++) {
      SCOPED_TRACE("job " + std::to_string(n));
      const JobEnd& r = jobs[n];
      switch (c.stop) {
        case Stop::out_of_time:
          EXPECT_EQ(r.status, 0) << r.err;
          EXPECT_NE(r.out.find("the next step would not end within the wall time. The same command continues it."),
                    std::string::npos)
              << r.out;
          break;
        case Stop::signalled:
          EXPECT_EQ(r.status, n == 0 ? 143 : 130) << r.err;
          EXPECT_NE(r.out.find(n == 0 ? "by SIGTERM. The same command continues it." : "by SIGINT."), std::string::npos)
              << r.out;
          break;
        case Stop::killed:  // perhaps after its last save
          EXPECT_EQ(r.status, -SIGKILL) << r.err;
          break;
      }
    }
    faultutil::expect_moved_rows_made_again(chain.path());
    expect_same_trees(one_go->path(), chain.path());
    // The run keeps its states of the middle and the last step, and no other.
    EXPECT_TRUE(fs::is_directory(*one_go / ("data/states/" + std::to_string(last / 2) + "/data")));
    EXPECT_TRUE(fs::is_directory(*one_go / ("data/states/" + std::to_string(last) + "/data")));
    EXPECT_EQ(std::distance(fs::directory_iterator(*one_go / "data/states"), {}), 2);
  }
}

// A kept state holds what the run's state was at its step: the state of a
// run that stopped there.
TEST(LongRun, AKeptStateIsTheStateOfItsStep) {
  testutil::TempDir kept, stopped;
  copy_run(start_state(GPUHYDRO_EXE), kept);
  copy_run(start_state(GPUHYDRO_EXE), stopped);
  const JobEnd a = faultutil::run_split(kept.path(), CONTINUE + " --to-step 30 --keep-every 20 --quiet");
  ASSERT_EQ(a.status, 0) << a.err;
  // --quiet leaves the start line and the last line alone: no start-up
  // report, no per-pass lines, no averages at the end.
  const std::vector<std::string> said = testutil::lines_of(a.out);
  ASSERT_EQ(said.size(), 2u) << a.out;
  EXPECT_EQ(said[0].rfind("Continuing from t = ", 0), 0u) << a.out;
  EXPECT_EQ(said[1], "Run complete: 30 of 30 steps made.");
  const JobEnd b = faultutil::run_split(stopped.path(), CONTINUE + " --to-step 20");
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(testutil::count_occurrences(b.out, "DT: "), 19);
  const Tree state = faultutil::tree_of(kept / "data/states/20");
  const Tree whole = faultutil::tree_of(stopped.path());
  EXPECT_EQ(state.at("data/animation"), "directory");
  for (const auto& [path, entry] : state) {
    SCOPED_TRACE(path);
    if (entry == "directory" || path == "data/state.manifest") continue;
    ASSERT_TRUE(whole.count(path));
    EXPECT_EQ(entry, whole.at(path));
  }
  // The manifests differ only in the length of the time series, which has
  // a row for the last step of the run that stopped at 20.
  auto without_ts_bytes = [](const std::string& text) {
    std::string kept;
    for (const std::string& line : testutil::lines_of(text))
      if (line.rfind("ts_bytes ", 0) != 0) kept += line + "\n";
    return kept;
  };
  EXPECT_EQ(without_ts_bytes(testutil::read_file(kept / "data/states/20/data/state.manifest")),
            without_ts_bytes(testutil::read_file(stopped / "data/state.manifest")));
  for (const char* file : faultutil::STATE_FILES) EXPECT_TRUE(state.count(file)) << file;
  EXPECT_TRUE(state.count("data/state.manifest"));
  EXPECT_TRUE(state.count("data/config.ac"));
  EXPECT_FALSE(fs::exists(kept / "data/states/30"));
}

// A new run in a directory that holds a longer one with kept states starts
// a run of its own: the earlier run's time series, kept states and
// manifests go to data/previous/N/, byte for byte, and the directory holds
// what gpuhydro makes in an empty one.
TEST(LongRun, ANewRunOverAnEarlierOneMovesItsLogsAndKeptStatesAside) {
  testutil::TempDir dir;
  copy_run(start_state(GPUHYDRO_EXE), dir);
  ASSERT_EQ(faultutil::run_split(dir.path(), CONTINUE + " --to-step 30 --keep-every 10 --quiet").status, 0);
  for (const char* n : {"1", "2"}) {
    SCOPED_TRACE(std::string("data/previous/") + n);
    const Tree before = faultutil::tree_of(dir.path());
    const JobEnd fresh = faultutil::run_split(dir.path(), GPUHYDRO_EXE);
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.err.find(std::string("gpuhydro: data/ holds an earlier run: its logs, kept states and manifests "
                                         "are moved aside to data/previous/") +
                             n + "/ (nothing is deleted)\n"),
              std::string::npos)
        << fresh.err;
    const Tree after = faultutil::tree_of(dir.path());
    const std::string aside = std::string("data/previous/") + n + "/";
    for (const auto& [path, entry] : before) {
      const bool moved = path == "data/ts.ac" || path.rfind("data/states", 0) == 0,
                 copied = path == "data/state.manifest" || path == "data/state0.manifest";
      if (!moved && !copied) continue;
      SCOPED_TRACE(path);
      ASSERT_TRUE(after.count(aside + path.substr(5)));
      EXPECT_EQ(after.at(aside + path.substr(5)), entry);
    }
    EXPECT_FALSE(fs::exists(dir / "data/states"));
    const Tree one_go = faultutil::tree_of(start_state(GPUHYDRO_EXE));
    for (const auto& [path, entry] : one_go) {
      if (path == "data/gpuhydro.lock") continue;
      EXPECT_EQ(after.at(path), entry) << path;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "data/previous/1/states/20/data/uu_x.dat"));
  EXPECT_FALSE(fs::exists(dir / "data/previous/2/states"));  // the second earlier run kept none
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
    const std::set<std::string> changed = faultutil::changed(before, faultutil::tree_of(until.path()));
    EXPECT_EQ(changed, std::set<std::string>{"data/gpuhydro.lock"}) << "only the lock names its new holder";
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

// --walltime takes a job's time limit as Slurm writes it; a bad or zero
// time is refused with a message that names the forms.
TEST(LongRun, WalltimeTakesSlurmsTimeForms) {
  const struct {
    const char* text;
    double seconds;  // 0: refused
  } cases[] = {
      {"30", 1800},     {"90", 5400},     {"1:00", 60},        {"0:45", 45},
      {"125:30", 7530}, {"00:00:01", 1},  {"01:02:03", 3723},  {"30:00:00", 108000},
      {"2-0", 172800},  {"1-12", 129600}, {"1-12:30", 131400}, {"1-00:00:05", 86405},
      {"0-0:0:1", 1},   {"0", 0},         {"00:00:00", 0},     {"0-0", 0},
      {"1:60", 0},      {"00:60:00", 0},  {"00:00:60", 0},     {"1-24", 0},
      {"1-1:60", 0},    {"1:2:3:4", 0},   {"1-2:3:4:5", 0},    {"", 0},
      {":30", 0},       {"1:", 0},        {"-5", 0},           {"1-", 0},
      {"1--2", 0},      {"1-2-3", 0},     {"1.5", 0},          {"+5", 0},
      {" 5", 0},        {"1h", 0},        {"1234567890", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("--walltime '") + c.text + "'");
    std::string option = "--walltime", value = c.text, error;
    char* argv[] = {nullptr, option.data(), value.data()};
    LongRun o{};
    int n = 1;
    const int taken = take_long_run_option(3, argv, &n, &o, &error);
    if (c.seconds > 0) {
      EXPECT_EQ(taken, 1) << error;
      EXPECT_EQ(o.walltime, c.seconds);
      EXPECT_EQ(n, 2);
    } else {
      EXPECT_EQ(taken, -1);
      EXPECT_NE(error.find("MM, MM:SS, HH:MM:SS, D-HH, D-HH:MM or D-HH:MM:SS, not '" + value + "'"), std::string::npos)
          << error;
    }
  }
}

}  // namespace
