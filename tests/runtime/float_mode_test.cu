// The float mode of the host threads: a flush-to-zero build (GPUHYDRO_FTZ)
// flushes subnormal single-precision results to zero and reads subnormal
// inputs as zero on the main thread, in the OpenMP threads of the native
// loops and in the runtime's kernel workers, as the device does with
// -ftz=true; a build without it keeps them on every thread.
#include <gtest/gtest.h>
#include <omp.h>
#include <pmmintrin.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"

namespace {

#if GPUHYDRO_FTZ
constexpr bool FLUSHED = true;
#else
constexpr bool FLUSHED = false;
#endif

// The two products each thread forms: a normal times a normal that gives a
// subnormal (flush to zero), and a subnormal times a normal that gives a
// normal (denormals are zero), each as its bits, so that no comparison on the checking thread
// depends on that thread's mode.
struct Products {
  uint32_t result, input;
};

float from_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t bits_of(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// 1e-20 * 1e-20 = 1e-40, below the smallest normal float (1.2e-38); the
// subnormal 2^-140 times 2^30 is the normal 2^-110.
const float NORMAL_A = 1e-20f, NORMAL_B = 1e-20f, SUBNORMAL = from_bits(1u << 9), SCALE = 0x1p30f;

bool is_subnormal(uint32_t bits) { return (bits & 0x7f800000u) == 0 && (bits & 0x007fffffu) != 0; }

// What each product's bits must be in this build.
void expect_build_mode(const Products& p) {
  if (FLUSHED) {
    EXPECT_EQ(p.result, 0u);
    EXPECT_EQ(p.input, 0u);
  } else {
    EXPECT_TRUE(is_subnormal(p.result)) << std::hex << p.result;
    EXPECT_EQ(p.input, (127u - 110u) << 23);
  }
}

Products multiply(const float* in) { return {bits_of(in[0] * in[1]), bits_of(in[2] * in[3])}; }

__global__ void multiply_kernel(const float* in, Products* out) {
  out[blockIdx.x * blockDim.x + threadIdx.x] = multiply(in);
}

// Volatile so that no product is formed when the test is compiled.
volatile float operands[4] = {NORMAL_A, NORMAL_B, SUBNORMAL, SCALE};

std::vector<float> inputs() { return {operands[0], operands[1], operands[2], operands[3]}; }

TEST(FloatMode, MainAndOpenMpThreadsTakeTheBuildsModeFromTheStart) {
  // No kernel has run: these threads never passed through the workers' start.
  const std::vector<float> in = inputs();
  std::vector<Products> out(omp_get_max_threads());
#pragma omp parallel
  out[omp_get_thread_num()] = multiply(in.data());
  for (const Products& p : out) expect_build_mode(p);
  expect_build_mode(multiply(in.data()));
}

TEST(FloatMode, KernelWorkersSetTheBuildsModeWhenTheyStart) {
  // Threads that lost the mode get it back when they start running blocks.
#pragma omp parallel
  _mm_setcsr(_mm_getcsr() & ~(_MM_FLUSH_ZERO_ON | _MM_DENORMALS_ZERO_ON));
  const std::vector<float> in = inputs();
  const int blocks = 4 * omp_get_max_threads(), threads = 32, n = blocks * threads;
  float* d_in = nullptr;
  Products* d_out = nullptr;
  ASSERT_EQ(cudaMalloc(&d_in, in.size() * sizeof(float)), cudaSuccess);
  ASSERT_EQ(cudaMalloc(&d_out, n * sizeof(Products)), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_in, in.data(), in.size() * sizeof(float), cudaMemcpyHostToDevice), cudaSuccess);
  launch<multiply_kernel>(dim3(blocks), dim3(threads), 0, 0, d_in, d_out);
  ASSERT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  std::vector<Products> out(n);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out, n * sizeof(Products), cudaMemcpyDeviceToHost), cudaSuccess);
  for (const Products& p : out) expect_build_mode(p);
  cudaFree(d_in);
  cudaFree(d_out);
}

}  // namespace
