// One full Runge-Kutta step (rungekutta2N_cuda, boundary fills included) at
// 128^3, repeated, against the memory-bandwidth floor of the bytes a step
// must move, with one worker and with all cores.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/load_dconsts.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "gpu/check_err.h"
#include "gpu/gpu.h"
#include "integration/rungekutta2N.h"

namespace {

constexpr size_t GRID_FLOATS = (size_t)NX * NY * NZ;
constexpr size_t W_FLOATS = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
constexpr int STEPS = 10;
constexpr int COPY_REPEATS = 10;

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

// A copy kernel whose threads each copy one contiguous span: the host
// backend runs a block's threads one after another, so a span per thread
// lets the copy go at memory speed there.
constexpr unsigned int COPY_THREADS = 128, COPY_SPAN = 1024;
__global__ void copy_spans(const float* __restrict__ src, float* dst, size_t count) {
  const size_t first = ((size_t)blockIdx.x * blockDim.x + threadIdx.x) * COPY_SPAN;
  const size_t last = first + COPY_SPAN < count ? first + COPY_SPAN : count;
  for (size_t n = first; n < last; ++n) dst[n] = src[n];
}

// Kernels with the shapes and barriers of the two substep kernels and no
// work: what the launches alone cost (on the host backend, the threads'
// fibers and their barriers).
__global__ void planes_with_two_barriers() {
  for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k) {
    __syncthreads();
    __syncthreads();
  }
}
__global__ void one_barrier() { __syncthreads(); }

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Bytes per second of copying 4 grid arrays' worth of floats, the best of
// the repeats.
double copy_bandwidth() {
  const size_t count = 4 * GRID_FLOATS;
  float *src, *dst;
  checkErr(cudaMalloc(&src, count * sizeof(float)));
  checkErr(cudaMalloc(&dst, count * sizeof(float)));
  checkErr(cudaMemset(src, 0, count * sizeof(float)));
  checkErr(cudaMemset(dst, 0, count * sizeof(float)));
  const dim3 blocks((unsigned int)((count + COPY_THREADS * COPY_SPAN - 1) / (COPY_THREADS * COPY_SPAN)));
  double best = 1e30;
  for (int r = 0; r < COPY_REPEATS; ++r) {
    const auto start = std::chrono::steady_clock::now();
    launch<copy_spans>(blocks, dim3(COPY_THREADS), 0, 0, src, dst, count);
    cudaDeviceSynchronize();
    best = std::min(best, seconds_since(start));
  }
  cudaFree(src);
  cudaFree(dst);
  return 2.0 * count * sizeof(float) / best;
}

// Seconds of the launches of one step without their work.
double launch_floor() {
  const dim3 threads(32, 4, 1), first(4, 32, 1), second(4, 32, COMP_DOMAIN_SIZE_Z);
  const auto start = std::chrono::steady_clock::now();
  for (int s = 0; s < 3; ++s) {
    launch<planes_with_two_barriers>(first, threads, 0, 0);
    launch<one_barrier>(second, threads, 0, 0);
  }
  cudaDeviceSynchronize();
  return seconds_since(start);
}

// The step prints its timing line on every call; the benchmark prints its own.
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

void measure(const char* workers) {
  std::vector<float*> grids(13), w(4);
  for (float*& p : grids) checkErr(cudaMalloc(&p, GRID_FLOATS * sizeof(float)));
  for (float*& p : w) checkErr(cudaMalloc(&p, W_FLOATS * sizeof(float)));
  // A small sound wave on a uniform density, periodic in every cell.
  std::vector<float> field(GRID_FLOATS);
  for (size_t n = 0; n < GRID_FLOATS; ++n) {
    const int x = (int)(n % NX) - CX_BOT;
    field[n] = (float)(1e-3 * sin(2.0 * 3.141592653589793 * x / COMP_DOMAIN_SIZE_X));
  }
  for (int f = 0; f < 8; ++f) {
    const std::vector<float> values = f % 4 == 1 ? field : std::vector<float>(GRID_FLOATS, 0.0f);
    checkErr(cudaMemcpy(grids[f], values.data(), GRID_FLOATS * sizeof(float), cudaMemcpyHostToDevice));
  }
  float* const div = grids[12];
  {
    QuietStdout quiet;
    load_dconsts();
  }
  const float dt = 1e-3f;
  checkErr(cudaMemcpyToSymbol(d_DT, &dt, sizeof dt, 0, cudaMemcpyHostToDevice));

  float* src[4] = {grids[0], grids[1], grids[2], grids[3]};
  float* dest[4] = {grids[4], grids[5], grids[6], grids[7]};
  const auto step = [&] {
    rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], div);
    for (int f = 0; f < 4; ++f) std::swap(src[f], dest[f]);
  };
  double seconds;
  {
    QuietStdout quiet;
    step();  // warm-up: first touch of every page, worker start-up
    const auto start = std::chrono::steady_clock::now();
    for (int s = 0; s < STEPS; ++s) step();
    seconds = seconds_since(start) / STEPS;
  }
  const double bandwidth = copy_bandwidth();
  const double bare_launches = launch_floor();
  const double bytes = step_bytes(), floor = bytes / bandwidth;

  printf("workers: %s\n", workers);
  printf("  step:                 %8.2f ms (mean of %d)\n", 1e3 * seconds, STEPS);
  printf("  point updates:        %8.1f million per second\n", (double)W_FLOATS / seconds / 1e6);
  printf("  bytes a step moves:   %8.1f MB (own count)\n", bytes / 1e6);
  printf("  copy kernel:          %8.2f GB/s\n", bandwidth / 1e9);
  printf("  bandwidth floor:      %8.2f ms per step\n", 1e3 * floor);
  printf("  step / floor:         %8.2f\n", seconds / floor);
  printf("  the step's launches without their work: %.2f ms\n", 1e3 * bare_launches);
  fflush(stdout);
  for (float* p : grids) cudaFree(p);
  for (float* p : w) cudaFree(p);
}

// Measures in a fresh process whose OMP_NUM_THREADS is `workers`: the
// runtime reads the variable once, when it starts.
void measure_with(const char* self, const std::string& workers) {
  fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    setenv("OMP_NUM_THREADS", workers.c_str(), 1);
    execl("/proc/self/exe", self, workers.c_str(), (char*)nullptr);
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fprintf(stderr, "the measurement with %s workers failed\n", workers.c_str());
}

}  // namespace

// Without arguments: one run with one worker and one with all cores. With
// one argument: the measurement itself, labelled with that worker count.
int main(int argc, char** argv) {
  if (argc == 2) {
    measure(argv[1]);
    return 0;
  }
  printf("one Runge-Kutta step of %d^3 points, boundary fills included\n", COMP_DOMAIN_SIZE_X);
  measure_with(argv[0], "1");
  measure_with(argv[0], std::to_string(std::max(1u, std::thread::hardware_concurrency())));
  return 0;
}
