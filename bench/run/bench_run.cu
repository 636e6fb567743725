// The delivered run of gpuhydro, timed in its phases, each repetition in a
// fresh scratch run directory:
//   start-up: initial conditions; grid information and the eight snapshot
//             writes; device set-up, the two start-up cuts, the boundary fill
//             and the first time step
//   loop:     the passes of the time loop
//   end:      copy back, text dump, grid information and the four final
//             snapshots, frees
// next to the plain write(2) bandwidth of the same directory, measured in the
// same repetition with files of the snapshots' size; then the phases of the
// passes of a longer loop (both NaN checks, time step, step, outputs: the
// timing line, slices and time-series rows when due) with the hot kernels
// run both ways, the passes of the two ways alternating in one process.
//
//   bench_run [REPEATS]     (default 3)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "config/config.h"
#include "gpu/host_kernels.h"
#include "run/run.h"

namespace {

namespace fs = std::filesystem;

const size_t SNAPSHOT_BYTES = sizeof(float) * NX * NY * NZ;
const int SNAPSHOT_WRITES = 8;

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Sends the run's own output to /dev/null while it lives.
class Quiet {
 public:
  Quiet() {
    fflush(stdout);
    saved_ = dup(1);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    close(null_fd);
  }
  ~Quiet() {
    fflush(stdout);
    dup2(saved_, 1);
    close(saved_);
  }

 private:
  int saved_;
};

struct Phases {
  double initial_conditions, snapshots, device_setup, loop, end, plain_write;
  int passes;
};

// SNAPSHOT_WRITES new files of the snapshots' size, one write(2) each.
double plain_write_ms(const std::vector<char>& bytes) {
  double t0 = now_ms();
  for (int n = 0; n < SNAPSHOT_WRITES; n++) {
    std::string path = "data/plain" + std::to_string(n) + ".dat";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != (ssize_t)bytes.size() || close(fd) != 0) {
      fprintf(stderr, "bench_run: cannot write %s\n", path.c_str());
      exit(1);
    }
  }
  return now_ms() - t0;
}

// Start-up phase ends, in ms, recorded as the run reaches them.
double phase_end[3];
void mark_phase(StartUpPhase phase) { phase_end[phase] = now_ms(); }

Phases one_run(const std::vector<char>& plain_bytes) {
  Phases p;
  RunState s = {};
  Quiet quiet;
  double t0 = now_ms();
  start_new_run(&s, mark_phase);
  while (loop_test(&s)) run_pass(&s);
  double t4 = now_ms();
  p.passes = s.loop.steps;
  finish_run(&s);
  double t5 = now_ms();

  p.initial_conditions = phase_end[INITIAL_CONDITIONS] - t0;
  p.snapshots = phase_end[INITIAL_FILES] - phase_end[INITIAL_CONDITIONS];
  p.device_setup = phase_end[DEVICE_SET_UP] - phase_end[INITIAL_FILES];
  p.loop = t4 - phase_end[DEVICE_SET_UP];
  p.end = t5 - t4;
  p.plain_write = plain_write_ms(plain_bytes);
  return p;
}

double mib_per_s(double bytes, double ms) { return bytes / (1024.0 * 1024.0) / (ms / 1000.0); }

// One repetition in a fresh run directory: prints its row.
void one_repetition(int number) {
  std::vector<char> plain_bytes(SNAPSHOT_BYTES, 1);
  const double written = (double)SNAPSHOT_WRITES * SNAPSHOT_BYTES;
  fs::path dir = fs::temp_directory_path() / ("gpuhydro-bench-run-" + std::to_string(getpid()));
  fs::create_directories(dir / "data/animation");
  fs::path old = fs::current_path();
  fs::current_path(dir);
  Phases p = one_run(plain_bytes);
  fs::current_path(old);
  fs::remove_all(dir);

  double start_up = p.initial_conditions + p.snapshots + p.device_setup;
  printf("%-3d %9.1f %9.1f %9.1f %9.1f %8.1f %8.1f %8.1f %6d %12.0f %12.0f\n", number, p.initial_conditions,
         p.snapshots, p.device_setup, start_up, p.loop, p.end, start_up + p.loop + p.end, p.passes,
         mib_per_s(written, p.snapshots), mib_per_s(written, p.plain_write));
}

// Passes of the loop: NATIVE_PASSES native ones, and an emulated one after
// every NATIVE_PER_EMULATED of them.
const int NATIVE_PASSES = 20, NATIVE_PER_EMULATED = 4;
const int PASS_PHASES = PASS_OUTPUTS + 1;
const char* const PASS_PHASE_NAMES[PASS_PHASES] = {"NaN checks", "time step", "step", "outputs"};

double pass_phase_end[PASS_PHASES];
void mark_pass_phase(PassPhase phase) { pass_phase_end[phase] = now_ms(); }

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / v.size();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// The passes in a fresh run directory: prints the medians of each phase.
void passes() {
  fs::path dir = fs::temp_directory_path() / ("gpuhydro-bench-passes-" + std::to_string(getpid()));
  fs::create_directories(dir / "data/animation");
  fs::path old = fs::current_path();
  fs::current_path(dir);
  struct Way {
    const char* name;
    HostKernels kernels;
    std::vector<double> phase[PASS_PHASES], pass;
  } ways[2] = {{"native", HostKernels::native, {}, {}}, {"emulated", HostKernels::emulated, {}, {}}};
  {
    Quiet quiet;
    RunState s = {};
    start_new_run(&s);
    for (int n = 0; n < NATIVE_PASSES + NATIVE_PASSES / NATIVE_PER_EMULATED; ++n) {
      Way& way = ways[(n + 1) % (NATIVE_PER_EMULATED + 1) == 0 ? 1 : 0];
      use_host_kernels(way.kernels);
      const double start = now_ms();
      run_pass(&s, mark_pass_phase);
      for (int p = 0; p < PASS_PHASES; ++p)
        way.phase[p].push_back(pass_phase_end[p] - (p ? pass_phase_end[p - 1] : start));
      way.pass.push_back(pass_phase_end[PASS_PHASES - 1] - start);
    }
    finish_run(&s);
  }
  fs::current_path(old);
  fs::remove_all(dir);

  const char* workers = getenv("OMP_NUM_THREADS");
  printf("\npasses of the time loop, median ms (%s workers)\n%-9s", workers ? workers : "all", "way");
  for (const char* name : PASS_PHASE_NAMES) printf(" %11s", name);
  printf(" %9s %10s %11s %7s\n", "pass", "pass/step", "mean ratio", "passes");
  for (const Way& way : ways) {
    printf("%-9s", way.name);
    for (const auto& phase : way.phase) printf(" %11.2f", median(phase));
    printf(" %9.2f %10.2f %11.2f %7zu\n", median(way.pass), median(way.pass) / median(way.phase[STEP]),
           mean(way.pass) / mean(way.phase[STEP]), way.pass.size());
  }
  printf(
      "outputs: the timing line, and slices and time-series rows when due (a slice every 0.15 time units,\n"
      "a row every %d steps); mean ratio: the mean pass, those included, over the mean step\n",
      TS_INTERVAL);
}

}  // namespace

// Each repetition runs in a process of its own, as gpuhydro does: the run
// resets the device at its end.
int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--repetition") {
    one_repetition(atoi(argv[2]));
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--passes") {
    passes();
    return 0;
  }
  int repeats = argc > 1 ? atoi(argv[1]) : 3;
  if (repeats < 1 || argc > 2) {
    fprintf(stderr, "usage: bench_run [REPEATS]\n");
    return 2;
  }
  printf("gpuhydro delivered run, in ms (start-up = initial conditions + snapshots + device set-up)\n");
  printf("%-3s %9s %9s %9s %9s %8s %8s %8s %6s %12s %12s\n", "run", "init.cond", "snapshots", "dev.setup", "start-up",
         "loop", "end", "total", "passes", "snap MiB/s", "plain MiB/s");
  fflush(stdout);
  for (int r = 1; r <= repeats; r++) {
    std::string command = std::string("'") + argv[0] + "' --repetition " + std::to_string(r);
    if (system(command.c_str()) != 0) {
      fprintf(stderr, "bench_run: repetition %d failed\n", r);
      return 1;
    }
  }
  printf(
      "snapshot MiB/s: the eight start-up writes of %zu bytes (with data/grid_info.ac);\n"
      "plain MiB/s: the same bytes with one write(2) per new file, same directory, same run.\n",
      SNAPSHOT_BYTES);
  fflush(stdout);
  const std::string command = std::string("'") + argv[0] + "' --passes";
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "bench_run: the passes failed\n");
    return 1;
  }
  return 0;
}
