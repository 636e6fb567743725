// Warp shuffles and votes, written as device code would use them: lane
// exchanges within segments of a warp, a warp-level sum, ballots and
// warp-aggregated atomics.
#include <gtest/gtest.h>

#include <vector>

#include "gpu/gpu.h"
#include "test_buffers.h"

namespace {

enum Op { IDX, UP, DOWN, XOR };

// Every lane takes the value of the lane its shuffle names; values are
// 100 * thread + 0.5, so every source is visible.
__global__ void shuffle(float* out, int op, int arg, int width) {
  const unsigned int tid = threadIdx.x;
  const float v = 100.0f * static_cast<float>(tid) + 0.5f;
  float r = 0;
  switch (op) {
    case IDX:
      r = __shfl_sync(0xffffffffu, v, arg, width);
      break;
    case UP:
      r = __shfl_up_sync(0xffffffffu, v, static_cast<unsigned int>(arg), width);
      break;
    case DOWN:
      r = __shfl_down_sync(0xffffffffu, v, static_cast<unsigned int>(arg), width);
      break;
    case XOR:
      r = __shfl_xor_sync(0xffffffffu, v, arg, width);
      break;
  }
  out[tid] = r;
}

// The source lane each shuffle reads on a device (its own for none).
int source_lane(int op, int lane, int arg, int width) {
  const int base = lane & ~(width - 1), last = base + width - 1;
  switch (op) {
    case IDX:
      return base + arg % width;
    case UP:
      return lane - arg >= base ? lane - arg : lane;
    case DOWN:
      return lane + arg <= last ? lane + arg : lane;
    default:
      return (lane ^ arg) <= last ? lane ^ arg : lane;
  }
}

// A warp sum by halving distances, 64-bit values, in every warp of a block.
__global__ void warp_sums(const long long* in, long long* out) {
  const unsigned int tid = blockIdx.x * blockDim.x + threadIdx.x;
  long long v = in[tid];
  for (int d = 16; d > 0; d /= 2) v += __shfl_down_sync(0xffffffffu, v, d);
  if (threadIdx.x % 32 == 0) out[tid / 32] = v;
}

// Ballots and votes over the lanes of `mask`, with predicate "lane % k == 0".
__global__ void votes(unsigned int* out, unsigned int mask, int k) {
  const unsigned int lane = threadIdx.x % 32;
  if (!((mask >> lane) & 1)) return;
  const int p = lane % k == 0;
  const unsigned int ballot = __ballot_sync(mask, p);
  const int all = __all_sync(mask, p);
  const int any = __any_sync(mask, p);
  out[3 * lane + 0] = ballot;
  out[3 * lane + 1] = static_cast<unsigned int>(all);
  out[3 * lane + 2] = static_cast<unsigned int>(any);
}

// Warp-aggregated increments: the lanes that share a key elect a leader from
// the active mask, which adds their number at once and hands the old value
// back to each of them.
__global__ void aggregated_counts(int* counters, int* tickets) {
  const unsigned int tid = blockIdx.x * blockDim.x + threadIdx.x;
  const int key = static_cast<int>(tid % 3);
  int ticket = -1;
  for (int k = 0; k < 3; ++k) {
    if (key != k) continue;
    const unsigned int active = __activemask();
    const int leader = __ffs(static_cast<int>(active)) - 1;
    const unsigned int lane = threadIdx.x % 32;
    const int before = __popc(active & ((1u << lane) - 1));
    int base = 0;
    if (static_cast<int>(lane) == leader) base = atomicAdd(&counters[k], __popc(active));
    base = __shfl_sync(active, base, leader);
    ticket = base + before;
  }
  tickets[tid] = ticket;
}

}  // namespace

TEST(Warp, ShufflesReadTheSourceLaneOfTheirSegment) {
  struct Case {
    int op, arg, width;
  };
  const Case cases[] = {{IDX, 0, 32},   {IDX, 7, 32}, {IDX, 37, 32}, {IDX, 3, 8},  {IDX, 5, 4},
                        {UP, 1, 32},    {UP, 5, 32},  {UP, 3, 8},    {UP, 31, 32}, {DOWN, 1, 32},
                        {DOWN, 16, 32}, {DOWN, 2, 4}, {DOWN, 7, 16}, {XOR, 1, 32}, {XOR, 16, 32},
                        {XOR, 3, 8},    {XOR, 8, 8},  {XOR, 12, 16}, {XOR, 31, 2}};
  for (const Case& c : cases) {
    DeviceBuffer<float> d_out(64);
    launch<shuffle>(dim3(1), dim3(64), 0, 0, d_out.get(), c.op, c.arg, c.width);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<float> out = d_out.host();
    for (int t = 0; t < 64; ++t) {
      const int lane = t % 32, warp = t / 32;
      const int source = 32 * warp + source_lane(c.op, lane, c.arg, c.width);
      ASSERT_EQ(out[t], 100.0f * source + 0.5f)
          << "op " << c.op << " arg " << c.arg << " width " << c.width << " thread " << t;
    }
  }
}

TEST(Warp, ShuffleSumsMatchTheHostSums) {
  const int blocks = 7, threads = 256;
  std::vector<long long> in(blocks * threads);
  for (size_t i = 0; i < in.size(); ++i) in[i] = (static_cast<long long>(i) * 2654435761LL) % 1000003LL << 20;
  DeviceBuffer<long long> d_in(in), d_out(in.size() / 32);
  launch<warp_sums>(dim3(blocks), dim3(threads), 0, 0, d_in.get(), d_out.get());
  const std::vector<long long> out = d_out.host();
  for (size_t w = 0; w < out.size(); ++w) {
    long long expected = 0;
    for (size_t l = 0; l < 32; ++l) expected += in[32 * w + l];
    ASSERT_EQ(out[w], expected) << w;
  }
}

TEST(Warp, VotesCoverTheLanesOfTheirMask) {
  struct Case {
    unsigned int mask;
    int k;
  };
  for (const Case c : {Case{0xffffffffu, 1}, Case{0xffffffffu, 3}, Case{0x0000ffffu, 2}, Case{0xf0f0f0f0u, 4},
                       Case{0x80000001u, 31}}) {
    DeviceBuffer<unsigned int> d_out(3 * 32);
    launch<votes>(dim3(1), dim3(32), 0, 0, d_out.get(), c.mask, c.k);
    ASSERT_EQ(cudaGetLastError(), cudaSuccess);
    const std::vector<unsigned int> out = d_out.host();
    unsigned int ballot = 0;
    for (int l = 0; l < 32; ++l)
      if (((c.mask >> l) & 1) && l % c.k == 0) ballot |= 1u << l;
    for (int l = 0; l < 32; ++l) {
      if (!((c.mask >> l) & 1)) continue;
      EXPECT_EQ(out[3 * l + 0], ballot) << std::hex << c.mask << " " << l;
      EXPECT_EQ(out[3 * l + 1], ballot == c.mask ? 1u : 0u) << std::hex << c.mask << " " << l;
      EXPECT_EQ(out[3 * l + 2], ballot != 0 ? 1u : 0u) << std::hex << c.mask << " " << l;
    }
  }
}

TEST(Warp, AggregatedAtomicsHandOutEveryTicketOnce) {
  const int blocks = 20, threads = 96, n = blocks * threads;
  DeviceBuffer<int> d_counters(3), d_tickets(n);
  launch<aggregated_counts>(dim3(blocks), dim3(threads), 0, 0, d_counters.get(), d_tickets.get());
  const std::vector<int> counters = d_counters.host(), tickets = d_tickets.host();
  for (int k = 0; k < 3; ++k) {
    const int members = (n + 2 - k) / 3;
    EXPECT_EQ(counters[k], members) << k;
    std::vector<int> seen(members, 0);
    for (int t = k; t < n; t += 3) {
      ASSERT_GE(tickets[t], 0);
      ASSERT_LT(tickets[t], members);
      ++seen[tickets[t]];
    }
    for (int s : seen) EXPECT_EQ(s, 1) << k;
  }
}
