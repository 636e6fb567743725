// One full Runge-Kutta step (rungekutta2N_cuda, boundary fills included) at
// 128^3 with the hot kernels run both ways (native loops, emulated kernels),
// natively also from a state whose tails are subnormal numbers (what
// flush-to-zero changes), and the coupling module's three substeps, against the memory-bandwidth
// floor of the bytes a step must move at the STREAM triad's rate (and, beside
// it, at a plain copy's); for one worker and two workers pinned to cores of
// their own, and for all cores. Then the native step's parts, each on its
// own: the kernels (on the host backend the first also with its data
// already in cache), the fills, the halo exchange of a block with itself and
// the parallel regions. Every figure is the median of repeats that alternate
// the ways, the parts, the copy and the triad in one process, so that what
// the machine's other work costs falls on all of them alike. Last, the native
// step of each count of workers against the floor of its own process, side by
// side, with the step / floor that count aims at.
//
//   step_bench [ROUNDS [CPU CPU]]
// ROUNDS: repeats (default 11; the emulated step gets 5 of them); CPU CPU:
// the cores of the pinned runs (default: the first two this process may use).
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boundaries/boundcond.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "diagnostics/nancheck.h"
#include "gpu/check_err.h"
#include "gpu/gpu.h"
#include "gpu/host_kernels.h"
#include "gpuhydro_coupling.h"
#include "integration/rungekutta2N.h"
#include "integration/substep_kernels.h"
#include "mpi/halo_faces.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "first_kernel_in_cache.h"
#endif

namespace {

constexpr size_t GRID_FLOATS = (size_t)NX * NY * NZ;
constexpr size_t W_FLOATS = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
constexpr int EMULATED_ROUNDS = 5;

// Floats a step must move per computational point, each array counted once
// per pass: the first half reads 4 sources and writes 4 destinations, 4
// w-arrays and the divergence, and reads the 4 w-arrays in substeps 2 and 3;
// the second half reads the divergence and reads and writes 3 destinations
// and 3 w-arrays.
constexpr double FIRST_HALF_FLOATS[3] = {13, 17, 17};
constexpr double SECOND_HALF_FLOATS = 13;
// The face fills read and write 6 faces of 3 layers of 128^2 cells: four
// fields after each substep, the divergence between the kernels.
constexpr double FACE_CELLS = 6.0 * BOUND_SIZE * COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y;

double step_bytes() {
  double per_point = 0;
  for (double first : FIRST_HALF_FLOATS) per_point += first + SECOND_HALF_FLOATS;
  const double faces = 3 * (4 + 1) * 2 * FACE_CELLS;
  return (per_point * (double)W_FLOATS + faces) * sizeof(float);
}

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  cudaDeviceSynchronize();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// What the machine moves per second with the same workers, over 4 grid
// arrays' worth of floats per array, every array read or written counted
// once: a plain parallel copy d = s, and the STREAM triad a = b + q c.
struct Copy {
  std::vector<float> src = std::vector<float>(4 * GRID_FLOATS, 1.0f), dst = std::vector<float>(4 * GRID_FLOATS);
  double bytes() const { return 2.0 * src.size() * sizeof(float); }
  void operator()() {
    const float* __restrict__ s = src.data();
    float* __restrict__ d = dst.data();
    const long n = (long)src.size();
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i) d[i] = s[i];
  }
};
struct Triad {
  std::vector<float> a = std::vector<float>(4 * GRID_FLOATS), b = std::vector<float>(4 * GRID_FLOATS, 1.0f),
                     c = std::vector<float>(4 * GRID_FLOATS, 2.0f);
  double bytes() const { return 3.0 * a.size() * sizeof(float); }
  void operator()() {
    float* __restrict__ x = a.data();
    const float* __restrict__ y = b.data();
    const float* __restrict__ z = c.data();
    const long n = (long)a.size();
#pragma omp parallel for schedule(static)
    for (long i = 0; i < n; ++i) x[i] = y[i] + 3.0f * z[i];
  }
};

// Kernels with the shapes and barriers of the two substep kernels and no
// work: what the emulated launches alone cost (the threads' fibers and their
// barriers).
__global__ void planes_with_two_barriers() {
  for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k) {
    __syncthreads();
    __syncthreads();
  }
}
__global__ void one_barrier() { __syncthreads(); }

void bare_launches() {
  const dim3 threads(32, 4, 1), first(4, 32, 1), second(4, 32, COMP_DOMAIN_SIZE_Z);
  for (int s = 0; s < 3; ++s) {
    launch<planes_with_two_barriers>(first, threads, 0, 0);
    launch<one_barrier>(second, threads, 0, 0);
  }
}

// The step and the substeps print on every call; the benchmark prints its own.
class QuietStdout {
 public:
  QuietStdout() : saved_(dup(STDOUT_FILENO)) {
    fflush(stdout);
    FILE* null = fopen("/dev/null", "w");
    dup2(fileno(null), STDOUT_FILENO);
    fclose(null);
  }
  ~QuietStdout() {
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// The velocity of a Gaussian ball (width 6 cells) flowing out from the
// centre: its tails, from about 76 cells out, are subnormal, like those of
// a delivered run's Gaussian states.
std::vector<float> gaussian_ball(int axis) {
  std::vector<float> u(GRID_FLOATS);
  for (size_t n = 0; n < GRID_FLOATS; ++n) {
    // Whole cells from the centre cell.
    const int cell[3] = {(int)(n % NX) - CX_BOT - COMP_DOMAIN_SIZE_X / 2,
                         (int)(n / NX % NY) - CY_BOT - COMP_DOMAIN_SIZE_Y / 2,
                         (int)(n / NX / NY) - CZ_BOT - COMP_DOMAIN_SIZE_Z / 2};
    const double c[3] = {(double)cell[0], (double)cell[1], (double)cell[2]};
    const double r2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
    u[n] = r2 > 0 ? (float)(1e-3 * exp(-r2 / (2 * 6.0 * 6.0)) * c[axis] / sqrt(r2)) : 0.0f;
  }
  return u;
}

// The arrays of a step from a small sound wave on a uniform density, or
// (subnormal_tails) from a Gaussian ball of velocity.
struct Arrays {
  std::vector<float*> grids = std::vector<float*>(13), w = std::vector<float*>(4);
  float *src[4], *dest[4], *div;
  explicit Arrays(bool subnormal_tails = false) {
    for (float*& p : grids) checkErr(cudaMalloc(&p, GRID_FLOATS * sizeof(float)));
    for (float*& p : w) checkErr(cudaMalloc(&p, W_FLOATS * sizeof(float)));
    const std::vector<float> zero(GRID_FLOATS, 0.0f);
    std::vector<float> u[3] = {zero, zero, zero};
    if (subnormal_tails) {
      for (int axis = 0; axis < 3; ++axis) u[axis] = gaussian_ball(axis);
    } else {
      for (size_t n = 0; n < GRID_FLOATS; ++n)
        u[0][n] = (float)(1e-3 * sin(2.0 * 3.141592653589793 * ((int)(n % NX) - CX_BOT) / COMP_DOMAIN_SIZE_X));
    }
    for (int f = 0; f < 8; ++f)
      checkErr(cudaMemcpy(grids[f], (f % 4 == 0 ? zero : u[f % 4 - 1]).data(), GRID_FLOATS * sizeof(float),
                          cudaMemcpyHostToDevice));
    for (float* p : w) checkErr(cudaMemset(p, 0, W_FLOATS * sizeof(float)));
    for (int f = 0; f < 4; ++f) {
      src[f] = grids[f];
      dest[f] = grids[4 + f];
    }
    div = grids[12];
  }
  ~Arrays() {
    for (float* p : grids) cudaFree(p);
    for (float* p : w) cudaFree(p);
  }
  // The arrays of one substep from src into dest.
  SubstepArrays substep() const {
    return {
        {{src[0], src[1], src[2], src[3]}}, {{w[0], w[1], w[2], w[3]}}, {{dest[0], dest[1], dest[2], dest[3]}}, div};
  }
  // The share of the velocity values (ghost cells included) that are
  // subnormal, read from their bits (a flush-to-zero build reads them as 0).
  double subnormal_share() const {
    std::vector<float> u(GRID_FLOATS);
    size_t count = 0;
    for (int f = 1; f < 4; ++f) {
      checkErr(cudaMemcpy(u.data(), src[f], GRID_FLOATS * sizeof(float), cudaMemcpyDeviceToHost));
      for (float v : u) {
        uint32_t bits;
        memcpy(&bits, &v, sizeof bits);
        count += (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0;
      }
    }
    return (double)count / (3.0 * GRID_FLOATS);
  }
  void step() {
    rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], div);
    for (int f = 0; f < 4; ++f) std::swap(src[f], dest[f]);
  }
  // The coupling module's three calls, sources and destinations ping-ponging
  // as in the program's step (the host code's halo exchanges left out).
  void coupling_substeps() {
    for (int s = 0; s < 3; ++s) {
      rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], s);
      for (int f = 0; f < 4; ++f) std::swap(src[f], dest[f]);
    }
  }
};

struct Way {
  const char* name;
  HostKernels kernels;
  Arrays* arrays;
  std::vector<double> step, coupling;
};

// The halo exchange of a block that is its own neighbour along every axis,
// as gpuhydro_mpi -np 1 does it without MPI: the face layers of the fields
// packed into buffers and unpacked into the ghost faces across.
struct SelfExchange {
  int fields;
  float* values = nullptr;  // the six face layers, one after the other
  FaceBuffers pack, unpack;
  explicit SelfExchange(int count) : fields(count) {
    size_t offsets[FACES + 1] = {0};
    for (int f = 0; f < FACES; ++f) offsets[f + 1] = offsets[f] + (size_t)fields * volume(inner_face(f));
    checkErr(cudaMalloc(&values, offsets[FACES] * sizeof(float)));
    for (int f = 0; f < FACES; ++f) {
      pack.box[f] = inner_face(f);
      pack.values[f] = values + offsets[f];
      unpack.box[f] = ghost_face(f);
      unpack.values[f] = values + offsets[f ^ 1];
    }
  }
  ~SelfExchange() { cudaFree(values); }
  void operator()(const FieldSet& set) {
    pack_faces(pack, set, fields);
    cudaDeviceSynchronize();
    unpack_faces(unpack, set, fields);
    cudaDeviceSynchronize();
  }
};

// The native step's parts, each run on its own for the three substeps: the
// two kernels, the periodic fills between and after them, the halo exchange
// that stands in for the fills in gpuhydro_mpi, and empty parallel regions
// as many as the step has (one per substep); on the host backend, after the
// first kernel, its rows run from the cache.
struct Phase {
  const char* name;
  std::function<void()> work;
  std::vector<double> seconds;
};
std::vector<Phase> native_phases(Arrays& a, SelfExchange& scalar, SelfExchange& fields) {
  const auto substeps = [](const std::function<void(int)>& part) {
    return [part] {
      for (int s = 0; s < 3; ++s) part(s);
    };
  };
  std::vector<Phase> phases = {
      {"first kernel", substeps([&a](int s) { launch_first_half(s, a.substep()); }), {}},
      {"divergence fill", substeps([&a](int) { periodic_boundcond_scal_cuda(a.div); }), {}},
      {"second kernel", substeps([&a](int s) { launch_second_half(s, a.substep()); }), {}},
      {"fields fill", substeps([&a](int) { boundcond_cuda(a.dest[0], a.dest[1], a.dest[2], a.dest[3]); }), {}},
      {"self exchange, 5 arrays",
       substeps([&](int) {
         scalar(FieldSet{{a.div}});
         fields(a.substep().dest);
       }),
       {}},
      {"empty parallel regions",
       substeps([](int) {
// What starting the workers and their closing barrier cost.
#pragma omp parallel
         {}
       }),
       {}},
  };
#if !defined(GPUHYDRO_BACKEND_CUDA)
  phases.insert(phases.begin() + 1,
                {"first kernel from cache", substeps([&a](int s) { first_kernel_in_cache(s, a.substep()); }), {}});
#endif
  return phases;
}

// The NaN checks of a pass, of both sets a step leaves, right after it: the
// whole check, which reads the eight arrays, and the check with the step's
// flag, which reads them only when the flag is up.
struct NanChecks {
  std::vector<double> whole, with_flag;
  int flag_path = 0;  // rounds in which the flag showed both sets finite
  void measure(const Arrays& a) {
    const FieldSet sets[2] = {a.substep().src, a.substep().dest};
    whole.push_back(seconds_of([&] {
      for (const FieldSet& f : sets) check_grid_for_nan(f.field[LNRHO], f.field[UU_X], f.field[UU_Y], f.field[UU_Z]);
    }));
    flag_path += written_finite(sets[0]) && written_finite(sets[1]);
    with_flag.push_back(seconds_of([&] {
      for (const FieldSet& f : sets) check_fields_for_nan(f);
    }));
  }
};

// Measures the step and its parts with the workers this process has; the
// triad, floor and native step also go to summary_fd when it is not -1.
void measure(const char* label, int rounds, int summary_fd) {
  {
    QuietStdout quiet;
    load_dconsts();
  }
  const float dt = 1e-3f;
  checkErr(cudaMemcpyToSymbol(d_DT, &dt, sizeof dt, 0, cudaMemcpyHostToDevice));
  Arrays arrays, tails(true);
  Copy copy;
  Triad triad;
  SelfExchange scalar_exchange(1), fields_exchange(4);
  Way ways[3] = {{"native", HostKernels::native, &arrays, {}, {}},
                 {"emulated", HostKernels::emulated, &arrays, {}, {}},
                 {"tails", HostKernels::native, &tails, {}, {}}};
  std::vector<Phase> phases = native_phases(arrays, scalar_exchange, fields_exchange);
  std::vector<double> copies, triads, launches;
  NanChecks nan_checks;
  {
    QuietStdout quiet;
    copy();  // first touch of every page, worker start-up
    triad();
    for (Way& way : ways) {
      use_host_kernels(way.kernels);
      way.arrays->step();
    }
    for (int r = 0; r < rounds; ++r) {
      copies.push_back(seconds_of(copy));
      triads.push_back(seconds_of(triad));
      for (Way& way : ways) {
        if (way.kernels == HostKernels::emulated && r >= EMULATED_ROUNDS) continue;
        use_host_kernels(way.kernels);
        way.step.push_back(seconds_of([&] { way.arrays->step(); }));
        if (&way == &ways[0]) nan_checks.measure(arrays);
        way.coupling.push_back(seconds_of([&] { way.arrays->coupling_substeps(); }));
      }
      use_host_kernels(HostKernels::native);
      for (Phase& phase : phases) phase.seconds.push_back(seconds_of(phase.work));
      if (r < EMULATED_ROUNDS) launches.push_back(seconds_of(bare_launches));
    }
  }

  const double bytes = step_bytes(), copy_rate = copy.bytes() / median(copies),
               triad_rate = triad.bytes() / median(triads), floor = bytes / triad_rate, copy_floor = bytes / copy_rate;
  printf("workers: %s\n", label);
  printf("  bytes a step must move: %.1f MB (own count); floor: those bytes at the STREAM triad's rate\n", bytes / 1e6);
  printf("  triad %.2f GB/s -> floor %.2f ms per step; plain copy %.2f GB/s -> %.2f ms\n", triad_rate / 1e9,
         1e3 * floor, copy_rate / 1e9, 1e3 * copy_floor);
  printf("  %-10s %9s %12s %11s %10s %18s %9s\n", "way", "ms/step", "zone-cyc/s", "step/floor", "step/copy",
         "3 coupling substeps", "/step");
  for (const Way& way : ways) {
    const double step = median(way.step), coupling = median(way.coupling);
    printf("  %-10s %9.2f %12.3e %11.2f %10.2f %15.2f ms %9.2f   (medians of %zu)\n", way.name, 1e3 * step,
           (double)W_FLOATS / step, step / floor, step / copy_floor, 1e3 * coupling, coupling / step, way.step.size());
  }
  printf(
      "  tails: native, from a Gaussian ball of velocity; %.1f %% of its velocity values subnormal after its steps\n",
      100 * tails.subnormal_share());
  printf("  emulated / native step: %.1f; the emulated step's launches without their work: %.2f ms\n",
         median(ways[1].step) / median(ways[0].step), 1e3 * median(launches));
  const double native_step = median(ways[0].step);
  printf(
      "  NaN check of a pass (both sets, after the native step): whole %.3f ms, with the step's flag %.3f ms "
      "(flag showed them finite in %d of %zu rounds)\n",
      1e3 * median(nan_checks.whole), 1e3 * median(nan_checks.with_flag), nan_checks.flag_path,
      nan_checks.whole.size());
  printf("  the native step's parts, each on its own over 3 substeps:\n");
  for (const Phase& phase : phases) {
    const double t = median(phase.seconds);
    printf("    %-24s %9.3f ms %7.1f %% of the step\n", phase.name, 1e3 * t, 100 * t / native_step);
  }
  fflush(stdout);
  if (summary_fd >= 0) dprintf(summary_fd, "%.9g %.9g %.9g\n", triad_rate, floor, native_step);
}

// One measurement's native step against the floor of the same process, and
// the most step / floor that the workers' count aims at (0: no target).
struct Summary {
  std::string label;
  double target = 0, triad = 0, floor = 0, step = 0;
};

// Measures in a fresh process whose OMP_NUM_THREADS is `workers` (the
// runtime reads it once, when it starts), pinned to `cpus` when given, and
// with OMP_WAIT_POLICY `wait_policy` when given; its step against its floor
// (zeros if it failed).
Summary measure_with(const char* self, int workers, const std::vector<int>& cpus, int rounds, double target,
                     const char* wait_policy = nullptr) {
  std::string label = std::to_string(workers);
  if (!cpus.empty()) {
    label += " pinned to CPU";
    for (int cpu : cpus) label += " " + std::to_string(cpu);
  }
  if (wait_policy) label += std::string(", OMP_WAIT_POLICY=") + wait_policy;
  Summary summary{label, target};
  int summary_pipe[2];
  if (pipe(summary_pipe) != 0) {
    perror("pipe");
    return summary;
  }
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(summary_pipe[0]);
    if (!cpus.empty()) {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (int cpu : cpus) CPU_SET(cpu, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) perror("sched_setaffinity");
    }
    setenv("OMP_NUM_THREADS", std::to_string(workers).c_str(), 1);
    if (wait_policy) setenv("OMP_WAIT_POLICY", wait_policy, 1);
    execl("/proc/self/exe", self, "--measure", label.c_str(), std::to_string(rounds).c_str(),
          std::to_string(summary_pipe[1]).c_str(), (char*)nullptr);
    _exit(127);
  }
  close(summary_pipe[1]);
  char line[128] = {0};
  size_t got = 0;
  for (ssize_t n; got + 1 < sizeof line && (n = read(summary_pipe[0], line + got, sizeof line - 1 - got)) > 0;)
    got += (size_t)n;
  close(summary_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      sscanf(line, "%lf %lf %lf", &summary.triad, &summary.floor, &summary.step) != 3) {
    fprintf(stderr, "the measurement with %s failed\n", label.c_str());
    summary.triad = summary.floor = summary.step = 0;
  }
  return summary;
}

// The native steps against their floors side by side, each with its target.
void print_targets(const std::vector<Summary>& summaries) {
  printf("the native step against the floor of its own process, and the targets\n");
  printf("  %-36s %10s %9s %9s %11s %7s %5s\n", "workers", "triad GB/s", "floor ms", "step ms", "step/floor", "target",
         "met");
  for (const Summary& s : summaries) {
    if (s.floor <= 0) {
      printf("  %-36s failed\n", s.label.c_str());
      continue;
    }
    const double ratio = s.step / s.floor;
    char target[16] = "-";
    if (s.target > 0) snprintf(target, sizeof target, "%.1f", s.target);
    const char* met = s.target <= 0 ? "-" : ratio <= s.target ? "yes" : "no";
    printf("  %-36s %10.2f %9.2f %9.2f %11.2f %7s %5s\n", s.label.c_str(), s.triad / 1e9, 1e3 * s.floor, 1e3 * s.step,
           ratio, target, met);
  }
}

}  // namespace

// The build's float mode (GPUHYDRO_FTZ), printed with the figures.
#if GPUHYDRO_FTZ
constexpr const char* FLUSH_TO_ZERO = "on";
#else
constexpr const char* FLUSH_TO_ZERO = "off";
#endif

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--measure") {
    measure(argv[2], atoi(argv[3]), argc == 5 ? atoi(argv[4]) : -1);
    return 0;
  }
  const int rounds = argc > 1 ? atoi(argv[1]) : 11;
  if (argc == 3 || argc > 4 || rounds < 1) {
    fprintf(stderr, "usage: step_bench [ROUNDS [CPU CPU]]\n");
    return 2;
  }
  cpu_set_t allowed;
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::vector<int> cpus;
  if (argc == 4) {
    cpus = {atoi(argv[2]), atoi(argv[3])};
  } else {
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  }
  const int all = CPU_COUNT(&allowed);
  printf("one Runge-Kutta step of %d^3 points, boundary fills included; zone-cycles: points per second\n",
         COMP_DOMAIN_SIZE_X);
#if GPUHYDRO_BACKEND_CUDA
  printf("built with flush-to-zero %s\n", FLUSH_TO_ZERO);
#else
  printf("built with flush-to-zero %s; native rows in %d-bit (first kernel) and %d-bit (second kernel) vectors\n",
         FLUSH_TO_ZERO, GPUHYDRO_FIRST_HALF_VECTOR_WIDTH, GPUHYDRO_SECOND_HALF_VECTOR_WIDTH);
#endif
  // The targets: a step of 1 worker within 2.3 times its floor, of 2 workers
  // within 2.0 times, of all the cores within 1.3 times.
  std::vector<Summary> summaries;
  summaries.push_back(measure_with(argv[0], 1, {cpus[0]}, rounds, 2.3));
  if (cpus.size() >= 2) summaries.push_back(measure_with(argv[0], 2, {cpus[0], cpus[1]}, rounds, 2.0));
  summaries.push_back(measure_with(argv[0], all, {}, rounds, all > 2 ? 1.3 : 0));
  // On a machine that others share, workers that spin while they wait take
  // the cores the others need: the all-core figure again with sleeping waits.
  if (getenv("OMP_WAIT_POLICY") == nullptr) summaries.push_back(measure_with(argv[0], all, {}, rounds, 0, "passive"));
  print_targets(summaries);
  return 0;
}
