// Device atomics, vector types and intrinsics, each against what a device
// gives: exact counts and extremes from many blocks, the sizes and alignments
// of the vector types, bit-exact reinterpretations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

struct Totals {
  unsigned long long ull_sum, ull_exch_count;
  double dsum;
  int imax, imin, isub, cas_winners;
  unsigned int umax, umin;
  int exch;
};

// Every thread adds, subtracts, takes extremes of and swaps values derived
// from its index; the first thread to find `cas_slot` at 0 claims it.
__global__ void many_atomics(Totals* t, int* claims) {
  const int i = static_cast<int>(blockIdx.x * blockDim.x + threadIdx.x);
  atomicAdd(&t->ull_sum, 1ull << 33);
  atomicAdd(&t->dsum, 0.25);
  atomicMax(&t->imax, (i * 7919) % 100003 - 50000);
  atomicMin(&t->imin, (i * 7919) % 100003 - 50000);
  atomicMax(&t->umax, static_cast<unsigned int>(i) * 3u);
  atomicMin(&t->umin, static_cast<unsigned int>(i) + 17u);
  atomicSub(&t->isub, 3);
  // Each value handed to atomicExch comes back exactly once, from the next
  // thread to swap (or stays in the slot).
  const int old = atomicExch(&t->exch, i + 1);
  atomicAdd(&claims[old], 1);
  if (atomicCAS(&t->cas_winners, 0, i + 1) == 0) atomicAdd(&claims[0], 1000);
}

__global__ void vector_sums(const float4* in, float4* out, int2* idx) {
  const unsigned int i = blockIdx.x * blockDim.x + threadIdx.x;
  const float4 v = __ldg(&in[i]);
  const float2 a = make_float2(v.x + v.y, v.z + v.w);
  const float3 b = make_float3(a.x, a.y, a.x - a.y);
  out[i] = make_float4(b.x, b.y, b.z, static_cast<float>(i));
  idx[i] = make_int2(static_cast<int>(i), -static_cast<int>(i));
}

struct Bits {
  int float_bits;
  float from_bits;
  int popc, ffs, clz;
  float rsqrt, fdiv;
  long long clock_step;
};

__global__ void bit_functions(Bits* out, float x, int n) {
  const long long start = clock64();
  out->float_bits = __float_as_int(x);
  out->from_bits = __int_as_float(n);
  out->popc = __popc(static_cast<unsigned int>(n));
  out->ffs = __ffs(n);
  out->clz = __clz(n);
  out->rsqrt = rsqrtf(x);
  out->fdiv = __fdividef(x, 3.0f);
  __threadfence_block();
  __threadfence();
  out->clock_step = clock64() - start;
}

}  // namespace

TEST(DeviceFunctions, AtomicsFromManyBlocksAreExact) {
  const int blocks = 300, threads = 128, n = blocks * threads;
  Totals start{};
  start.imax = -1000000;
  start.imin = 1000000;
  start.umin = 0xffffffffu;
  start.isub = 0;
  start.exch = 0;
  DeviceBuffer<Totals> d_totals(std::vector<Totals>{start});
  DeviceBuffer<int> d_claims(n + 1);
  launch<many_atomics>(dim3(blocks), dim3(threads), 0, 0, d_totals.get(), d_claims.get());
  const Totals t = d_totals.value();
  EXPECT_EQ(t.ull_sum, static_cast<unsigned long long>(n) << 33);
  EXPECT_EQ(t.dsum, 0.25 * n);
  int imax = -1000000, imin = 1000000;
  for (int i = 0; i < n; ++i) {
    imax = std::max(imax, (i * 7919) % 100003 - 50000);
    imin = std::min(imin, (i * 7919) % 100003 - 50000);
  }
  EXPECT_EQ(t.imax, imax);
  EXPECT_EQ(t.imin, imin);
  EXPECT_EQ(t.umax, static_cast<unsigned int>(n - 1) * 3u);
  EXPECT_EQ(t.umin, 17u);
  EXPECT_EQ(t.isub, -3 * n);
  EXPECT_GE(t.cas_winners, 1);
  const std::vector<int> claims = d_claims.host();
  // One CAS won; the swap chain returned 0 once and each i + 1 at most once,
  // all but the value left in the slot.
  EXPECT_EQ(claims[0], 1001);
  int returned = 0;
  for (int v = 1; v <= n; ++v) {
    EXPECT_LE(claims[v], 1) << v;
    returned += claims[v];
    if (v == t.exch) {
      EXPECT_EQ(claims[v], 0);
    }
  }
  EXPECT_EQ(returned, n - 1);
}

TEST(DeviceFunctions, VectorTypesHaveTheDeviceLayout) {
  EXPECT_EQ(sizeof(float2), 8u);
  EXPECT_EQ(alignof(float2), 8u);
  EXPECT_EQ(sizeof(float3), 12u);
  EXPECT_EQ(alignof(float3), 4u);
  EXPECT_EQ(sizeof(float4), 16u);
  EXPECT_EQ(alignof(float4), 16u);
  EXPECT_EQ(sizeof(int2), 8u);
  EXPECT_EQ(alignof(int2), 8u);
  EXPECT_EQ(sizeof(int3), 12u);
  EXPECT_EQ(sizeof(int4), 16u);
  EXPECT_EQ(alignof(int4), 16u);
  const int n = 256;
  std::vector<float4> in(n);
  for (int i = 0; i < n; ++i) in[i] = make_float4(i, 2.0f * i, 0.5f, -1.0f);
  DeviceBuffer<float4> d_in(in), d_out(n);
  DeviceBuffer<int2> d_idx(n);
  launch<vector_sums>(dim3(2), dim3(128), 0, 0, d_in.get(), d_out.get(), d_idx.get());
  const std::vector<float4> out = d_out.host();
  const std::vector<int2> idx = d_idx.host();
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(out[i].x, 3.0f * i);
    EXPECT_EQ(out[i].y, -0.5f);
    EXPECT_EQ(out[i].z, 3.0f * i + 0.5f);
    EXPECT_EQ(out[i].w, static_cast<float>(i));
    EXPECT_EQ(idx[i].x, i);
    EXPECT_EQ(idx[i].y, -i);
  }
}

TEST(DeviceFunctions, BitsArithmeticAndTheClock) {
  struct Case {
    float x;
    int n;
    int bits, popc, ffs, clz;
  };
  for (const Case c : {Case{1.0f, 0x3f800000, 0x3f800000, 7, 24, 2},
                       Case{-2.5f, 1, static_cast<int>(0xc0200000), 1, 1, 31}, Case{4.0f, 96, 0x40800000, 2, 6, 25}}) {
    DeviceBuffer<Bits> d_out(1);
    launch<bit_functions>(dim3(1), dim3(1), 0, 0, d_out.get(), c.x, c.n);
    const Bits b = d_out.value();
    EXPECT_EQ(b.float_bits, c.bits);
    float expected_from;
    std::memcpy(&expected_from, &c.n, 4);
    EXPECT_EQ(std::memcmp(&b.from_bits, &expected_from, 4), 0);
    EXPECT_EQ(b.popc, c.popc);
    EXPECT_EQ(b.ffs, c.ffs);
    EXPECT_EQ(b.clz, c.clz);
    if (c.x > 0) {
      EXPECT_NEAR(b.rsqrt, 1.0 / std::sqrt(c.x), 2e-7 / std::sqrt(c.x));
    }
    EXPECT_NEAR(b.fdiv, c.x / 3.0, 1e-6);
    EXPECT_GE(b.clock_step, 0);
  }
}
