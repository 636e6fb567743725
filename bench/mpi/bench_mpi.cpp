// gpuhydro_mpi on one machine, one worker thread per rank for the scalings:
//   weak scaling    1, 2, 4, 6 and 8 ranks, one block of the build's size each
//                   (the grid of blocks from MPI_Dims_create);
//   strong scaling  the box of one block split into 8 blocks of half the side
//                   (the 2x2x2 variant of tests/mpi), against one rank;
//   threads         the box continued on all but one core: gpuhydro_continue,
//                   gpuhydro_mpi on one rank, and on two ranks (the 1x1x2
//                   variant), with the binding a hybrid run needs.
// For each: ms per step (the median pass of the median run), zone-cycles per
// second and rank, parallel efficiency, and the share of a pass spent in the
// halo exchange (the largest of any block). Every run stays on the cores this
// process may use (`taskset -c 2-13 bench_mpi` leaves the others free).
//
//   bench_mpi [REPEATS [STEPS]]     (default 3 repeats of 3 steps)
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"

namespace {

namespace fs = std::filesystem;

struct Pass {
  double ms;          // the median pass of one run
  double halo_share;  // percent of a pass in the halo exchange
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The cores this process may use, in order.
std::vector<int> allowed_cores() {
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cores;
  for (int c = 0; c < CPU_SETSIZE; c++)
    if (CPU_ISSET(c, &allowed)) cores.push_back(c);
  return cores;
}

// n allowed cores from the first-th on, as a list for taskset; past the last
// allowed core it starts again from the first.
std::string core_list(int first, int n) {
  const std::vector<int> cores = allowed_cores();
  std::string list;
  for (int c = first; c < first + n; c++) list += (list.empty() ? "" : ",") + std::to_string(cores[c % cores.size()]);
  return list;
}

// The mpirun options that bind rank r to allowed cores r * per_rank to
// (r + 1) * per_rank - 1, by a rankfile in dir: what --map-by slot:PE=per_rank
// --bind-to core gives from core 0. With fewer cores than that the ranks are
// left unbound, and so are their workers: an unbound rank whose OpenMP binds
// its workers (OMP_PROC_BIND from the caller's environment) puts them on the
// first core it may use, every rank on the same one.
std::string binding(const std::string& dir, int ranks, int per_rank) {
  if (ranks * per_rank > (int)allowed_cores().size()) return "--oversubscribe --bind-to none -x OMP_PROC_BIND=false";
  std::ofstream file(dir + "/ranks.txt");
  for (int r = 0; r < ranks; r++)
    file << "rank " << r << "=localhost slot=" << core_list(r * per_rank, per_rank) << "\n";
  return "--rankfile " + dir + "/ranks.txt";
}

std::string fresh_run_directory() {
  char pattern[] = "/tmp/gpuhydro-bench-mpi-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    perror("bench_mpi: cannot make a run directory under /tmp");
    exit(1);
  }
  std::string dir = pattern;
  fs::create_directories(dir + "/data/animation");
  return dir;
}

// The shell command that runs `program` on `ranks` ranks in `dir`, its output
// to dir/output.txt.
std::string run_command(const std::string& dir, const std::string& program, int ranks, int steps,
                        const std::string& options) {
  return "cd " + dir + " && " + MPIEXEC + " --allow-run-as-root " + options + " -x OMP_NUM_THREADS=1 -np " +
         std::to_string(ranks) + " " + program + " --steps " + std::to_string(steps) + " >output.txt 2>&1";
}

// The figures of the run in dir, which is removed.
Pass read_run(const std::string& dir, int steps) {
  FILE* out = fopen((dir + "/output.txt").c_str(), "r");
  std::vector<double> passes;
  Pass p = {0.0, 0.0};
  char line[512];
  while (out != nullptr && fgets(line, sizeof line, out) != nullptr) {
    double ms, halo_ms, share;
    if (sscanf(line, "Time elapsed per cycle: %lf ms", &ms) == 1) passes.push_back(ms);
    if (sscanf(line, "Halo exchange per pass: %lf ms, %lf %%", &halo_ms, &share) == 2) p.halo_share = share;
  }
  if (out != nullptr) fclose(out);
  fs::remove_all(dir);
  if ((int)passes.size() != steps) {
    fprintf(stderr, "bench_mpi: a run in %s made %zu of %d steps\n", dir.c_str(), passes.size(), steps);
    exit(1);
  }
  p.ms = median(passes);
  return p;
}

void run_or_exit(const std::string& command) {
  if (system(command.c_str()) != 0) {
    fprintf(stderr, "bench_mpi: '%s' failed\n", command.c_str());
    exit(1);
  }
}

// One run of `program` on `ranks` ranks, each bound to a core of its own.
Pass run_once(const std::string& program, int ranks, int steps) {
  const std::string dir = fresh_run_directory();
  run_or_exit(run_command(dir, program, ranks, steps, binding(dir, ranks, 1)));
  return read_run(dir, steps);
}

// `ranks` runs of one block each at the same time, on the first `ranks`
// allowed cores, with no exchange between them: what the machine itself
// gives that many blocks (memory bandwidth, other work). The slowest run's
// figures, as blocks that exchange halos every substep go at the pace of the
// slowest.
Pass run_apart(const std::string& program, int ranks, int steps) {
  std::vector<std::string> dirs;
  std::string command;
  for (int r = 0; r < ranks; r++) {
    dirs.push_back(fresh_run_directory());
    command += "(taskset -c " + core_list(r, 1) + " sh -c '" +
               run_command(dirs.back(), program, 1, steps, "--bind-to none") + "') & ";
  }
  run_or_exit(command + "wait");
  Pass slowest = {0.0, 0.0};
  for (const std::string& dir : dirs) slowest.ms = std::max(slowest.ms, read_run(dir, steps).ms);
  return slowest;
}

// A run directory holding the state of one pass of a new run of the box.
std::string state_directory(int threads) {
  std::string dir = fresh_run_directory();
  run_or_exit("cd " + dir + " && " + MPIEXEC + " --allow-run-as-root --bind-to none -x OMP_NUM_THREADS=" +
              std::to_string(threads) + " -np 1 " + GPUHYDRO_MPI_EXE + " --steps 1 >output.txt 2>&1");
  return dir;
}

// `steps` passes continuing the state in `state` on `threads` worker threads
// in all, on the first `threads` allowed cores: by gpuhydro_continue (ranks
// 0), or by `program` on `ranks` ranks of threads / ranks threads, each rank
// bound to cores of its own. Every worker thread is bound to a core of its own.
Pass run_threads(const std::string& state, const std::string& program, int ranks, int threads, int steps) {
  const std::string dir = fresh_run_directory();
  fs::copy(state + "/data", dir + "/data", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  const std::string places = " OMP_PLACES=cores OMP_PROC_BIND=close";
  const std::string per_rank = std::to_string(threads / std::max(ranks, 1));
  std::string command = "cd " + dir + " && ";
  if (ranks == 0)
    command += "OMP_NUM_THREADS=" + per_rank + places + " taskset -c " + core_list(0, threads) + " " +
               GPUHYDRO_CONTINUE_EXE + " " + std::to_string(steps);
  else
    command += std::string(MPIEXEC) + " --allow-run-as-root " + binding(dir, ranks, threads / ranks) +
               " -x OMP_NUM_THREADS=" + per_rank + " -x OMP_PLACES=cores -x OMP_PROC_BIND=close -np " +
               std::to_string(ranks) + " " + program + " --continue --steps " + std::to_string(steps);
  run_or_exit(command + " >output.txt 2>&1");
  return read_run(dir, steps);
}

// The median of `repeats` runs of `run`.
template <typename Run>
Pass measure(Run run, const std::string& program, int ranks, int repeats, int steps) {
  std::vector<Pass> runs;
  for (int r = 0; r < repeats; r++) runs.push_back(run(program, ranks, steps));
  std::sort(runs.begin(), runs.end(), [](const Pass& a, const Pass& b) { return a.ms < b.ms; });
  return runs[runs.size() / 2];
}

void row(const char* label, int ranks, double cells_per_rank, const Pass& p, double efficiency) {
  printf("%-14s %5d %12.1f %22.3e %11.1f %% %9.1f %%", label, ranks, p.ms, cells_per_rank / (p.ms / 1000.0),
         100.0 * efficiency, p.halo_share);
}

void header(bool apart) {
  printf("%-14s %5s %12s %22s %13s %11s", "blocks", "ranks", "ms/step", "zone-cycles/s per rank", "efficiency",
         "halo share");
  if (apart) printf(" %14s %17s", "apart ms/step", "against apart");
  printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? atoi(argv[1]) : 3;
  const int steps = argc > 2 ? atoi(argv[2]) : 3;
  if (repeats < 1 || steps < 1) {
    fprintf(stderr, "Usage: bench_mpi [REPEATS [STEPS]]\n");
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as it is measured
  const double block = (double)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  printf(
      "gpuhydro_mpi, one worker thread per rank in the scalings, median pass of the median of %d runs of %d steps\n\n",
      repeats, steps);

  printf("weak scaling: one %dx%dx%d block per rank\n", COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);
  printf(
      "(apart: as many single-block runs at once, without exchanges, on the same cores; the efficiency\n"
      "against them leaves out what the machine itself loses when that many blocks run)\n");
  header(true);
  const Pass one = measure(run_once, GPUHYDRO_MPI_EXE, 1, repeats, steps);
  for (int ranks : {1, 2, 4, 6, 8}) {
    const Pass p = ranks == 1 ? one : measure(run_once, GPUHYDRO_MPI_EXE, ranks, repeats, steps);
    const Pass apart = measure(run_apart, GPUHYDRO_MPI_EXE, ranks, repeats, steps);
    const std::string label = std::to_string(ranks) + " x " + std::to_string(COMP_DOMAIN_SIZE_X) + "^3";
    row(label.c_str(), ranks, block, p, one.ms / p.ms);
    printf(" %14.1f %15.1f %%\n", apart.ms, 100.0 * apart.ms / p.ms);
  }

#ifdef GPUHYDRO_MPI_HALF_EXE
  printf("\nstrong scaling: a %dx%dx%d box\n", COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);
  header(false);
  const Pass eight = measure(run_once, GPUHYDRO_MPI_HALF_EXE, 8, repeats, steps);
  const std::string one_label = "1 x " + std::to_string(COMP_DOMAIN_SIZE_X) + "^3";
  const std::string eight_label = "8 x " + std::to_string(COMP_DOMAIN_SIZE_X / 2) + "^3";
  row(one_label.c_str(), 1, block, one, 1.0);
  printf("\n");
  row(eight_label.c_str(), 8, block / 8, eight, one.ms / (8 * eight.ms));
  printf("\n");
#else
  printf("\nstrong scaling: left out (no 2x2x2 split of the box was built)\n");
#endif

  // All but one of the cores this process may use, an even number of them.
  const int threads = std::max(2, ((int)allowed_cores().size() - 1) / 2 * 2);
  printf("\nthreads: the %dx%dx%d box continued on %d worker threads, one process against ranks of threads\n",
         COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z, threads);
  printf(
      "(each rank on cores of its own, as mpirun --map-by slot:PE=<threads per rank> --bind-to core binds them;\n"
      " OMP_PLACES=cores OMP_PROC_BIND=close)\n");
  printf("%-34s %12s %17s %11s\n", "run", "ms/step", "against process", "halo share");
  const std::string state = state_directory(threads);
  struct Way {
    std::string label, program;
    int ranks;
  };
  std::vector<Way> ways = {{"gpuhydro_continue, 1 process", "", 0}, {"gpuhydro_mpi, 1 rank", GPUHYDRO_MPI_EXE, 1}};
#ifdef GPUHYDRO_MPI_TWO_EXE
  ways.push_back({"gpuhydro_mpi --blocks 1x1x2, 2 ranks", GPUHYDRO_MPI_TWO_EXE " --blocks 1x1x2", 2});
#endif
  std::vector<std::vector<Pass>> runs(ways.size());
  for (int r = 0; r < repeats; r++)
    for (size_t w = 0; w < ways.size(); w++)
      runs[w].push_back(run_threads(state, ways[w].program, ways[w].ranks, threads, steps));
  double process_ms = 0.0;
  for (size_t w = 0; w < ways.size(); w++) {
    std::sort(runs[w].begin(), runs[w].end(), [](const Pass& a, const Pass& b) { return a.ms < b.ms; });
    const Pass& p = runs[w][runs[w].size() / 2];
    if (w == 0) process_ms = p.ms;
    printf("%-34s %12.1f %17.2f %9.1f %%\n", ways[w].label.c_str(), p.ms, p.ms / process_ms, p.halo_share);
  }
#ifndef GPUHYDRO_MPI_TWO_EXE
  printf("(2 ranks left out: no 1x1x2 split of the box was built)\n");
#endif
  fs::remove_all(state);
  return 0;
}
