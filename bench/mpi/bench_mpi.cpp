// gpuhydro_mpi on one machine, one worker thread per rank:
//   weak scaling    1, 2, 4 and 8 ranks, one block of the build's size each
//                   (the grid of blocks from MPI_Dims_create);
//   strong scaling  the box of one block split into 8 blocks of half the side
//                   (the 2x2x2 variant of tests/mpi), against one rank.
// For each: ms per step (the median pass of the median run), zone-cycles per
// second and rank, parallel efficiency, and the share of a pass spent in the
// halo exchange (the largest of any block).
//
//   bench_mpi [REPEATS [STEPS]]     (default 3 repeats of 3 steps)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// One run of `program` on `ranks` ranks in a fresh directory.
Pass run_once(const std::string& program, int ranks, int steps) {
  char pattern[] = "/tmp/gpuhydro-bench-mpi-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  fs::create_directories(dir + "/data/animation");
  const std::string command = "cd " + dir + " && " + MPIEXEC +
                              " --oversubscribe --allow-run-as-root --bind-to core -x OMP_NUM_THREADS=1 -np " +
                              std::to_string(ranks) + " " + program + " --steps " + std::to_string(steps) + " 2>&1";
  FILE* out = popen(command.c_str(), "r");
  std::vector<double> passes;
  Pass p = {0.0, 0.0};
  char line[512];
  while (out != nullptr && fgets(line, sizeof line, out) != nullptr) {
    double ms, halo_ms, share;
    if (sscanf(line, "Time elapsed per cycle: %lf ms", &ms) == 1) passes.push_back(ms);
    if (sscanf(line, "Halo exchange per pass: %lf ms, %lf %%", &halo_ms, &share) == 2) p.halo_share = share;
  }
  const int status = out != nullptr ? pclose(out) : -1;
  fs::remove_all(dir);
  if (status != 0 || (int)passes.size() != steps) {
    fprintf(stderr, "bench_mpi: the run '%s' failed\n", command.c_str());
    exit(1);
  }
  p.ms = median(passes);
  return p;
}

// The median of `repeats` runs.
Pass measure(const std::string& program, int ranks, int repeats, int steps) {
  std::vector<Pass> runs;
  for (int r = 0; r < repeats; r++) runs.push_back(run_once(program, ranks, steps));
  std::sort(runs.begin(), runs.end(), [](const Pass& a, const Pass& b) { return a.ms < b.ms; });
  return runs[runs.size() / 2];
}

void row(const char* label, int ranks, double cells_per_rank, const Pass& p, double efficiency) {
  printf("%-14s %5d %12.1f %22.3e %11.1f %% %9.1f %%\n", label, ranks, p.ms, cells_per_rank / (p.ms / 1000.0),
         100.0 * efficiency, p.halo_share);
}

void header() {
  printf("%-14s %5s %12s %22s %13s %11s\n", "blocks", "ranks", "ms/step", "zone-cycles/s per rank", "efficiency",
         "halo share");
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
  printf("gpuhydro_mpi, one worker thread per rank, median pass of the median of %d runs of %d steps\n\n", repeats,
         steps);

  printf("weak scaling: one %dx%dx%d block per rank\n", COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);
  header();
  Pass one = measure(GPUHYDRO_MPI_EXE, 1, repeats, steps);
  for (int ranks : {1, 2, 4, 8}) {
    const Pass p = ranks == 1 ? one : measure(GPUHYDRO_MPI_EXE, ranks, repeats, steps);
    const std::string label = std::to_string(ranks) + " x " + std::to_string(COMP_DOMAIN_SIZE_X) + "^3";
    row(label.c_str(), ranks, block, p, one.ms / p.ms);
  }

#ifdef GPUHYDRO_MPI_HALF_EXE
  printf("\nstrong scaling: a %dx%dx%d box\n", COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);
  header();
  const Pass eight = measure(GPUHYDRO_MPI_HALF_EXE, 8, repeats, steps);
  const std::string one_label = "1 x " + std::to_string(COMP_DOMAIN_SIZE_X) + "^3";
  const std::string eight_label = "8 x " + std::to_string(COMP_DOMAIN_SIZE_X / 2) + "^3";
  row(one_label.c_str(), 1, block, one, 1.0);
  row(eight_label.c_str(), 8, block / 8, eight, one.ms / (8 * eight.ms));
#else
  printf("\nstrong scaling: left out (no 2x2x2 split of the box was built)\n");
#endif
  return 0;
}
