// Cooperative groups of a block: the block's barrier and ranks, and tiles of
// 32, 8 and 4 threads with their ranks, shuffles and votes, on a block whose
// last warp is partly empty. Each thread's results are checked against
// values worked out on the CPU from the thread's rank alone.
#include <cooperative_groups.h>

#include <vector>

#include "check.cuh"

namespace cg = cooperative_groups;

constexpr int threads = 200, fields = 10;

__global__ void groups(int* out) {
  cg::thread_block block = cg::this_thread_block();
  __shared__ int ranks[threads];
  const int r = block.thread_rank();
  ranks[r] = r;
  block.sync();
  int* o = out + fields * (blockIdx.x * threads + r);
  o[0] = ranks[threads - 1 - r];  // written by another warp before the barrier
  cg::thread_block_tile<32> warp = cg::tiled_partition<32>(block);
  int sum = r;
  for (int offset = 16; offset > 0; offset /= 2) sum += warp.shfl_xor(sum, offset);
  o[1] = sum;
  cg::thread_block_tile<8> eight = cg::tiled_partition<8>(block);
  o[2] = eight.thread_rank() + 100 * eight.meta_group_rank();
  o[3] = eight.shfl(r, 0);
  o[4] = eight.shfl_down(r, 3);
  o[5] = eight.shfl_up(r, 2);
  o[6] = (int)eight.ballot(r % 3 == 0);
  auto four = cg::tiled_partition<4>(block);
  o[7] = four.any(r % 4 == 3) + 2 * four.all(r % 2 == 0) + 4 * four.all(r >= 0);
  four.sync();
  o[8] = warp.size() + 100 * eight.size() + 10000 * four.meta_group_size();
  cg::sync(block);
  o[9] = block.size() + 1000 * block.group_index().x;
}

int main() {
  const int blocks = 3;
  std::vector<int> got(blocks * threads * fields);
  int* d;
  CHECK(cudaMalloc(&d, got.size() * sizeof(int)));
  groups<<<blocks, threads>>>(d);
  CHECK(cudaGetLastError());
  CHECK(cudaMemcpy(got.data(), d, got.size() * sizeof(int), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(d));
  int wrong = 0;
  for (int b = 0; b < blocks; ++b)
    for (int r = 0; r < threads; ++r) {
      const int* o = &got[fields * (b * threads + r)];
      const int warp0 = r / 32 * 32, warp_end = warp0 + 32 < threads ? warp0 + 32 : threads;
      int sum = 0;
      for (int k = warp0; k < warp_end; ++k) sum += k;
      const int t8 = r / 8 * 8, l8 = r % 8;
      int ballot = 0;
      for (int k = 0; k < 8; ++k) ballot |= ((t8 + k) % 3 == 0) << k;
      const int t4 = r / 4 * 4;
      int any = 0, all_even = 1;
      for (int k = t4; k < t4 + 4; ++k) {
        any |= k % 4 == 3;
        all_even &= k % 2 == 0;
      }
      const int expect[fields] = {threads - 1 - r,
                                  sum,
                                  l8 + 100 * (r / 8),
                                  t8,
                                  l8 + 3 < 8 ? r + 3 : r,
                                  l8 >= 2 ? r - 2 : r,
                                  ballot,
                                  any + 2 * all_even + 4,
                                  32 + 800 + 10000 * (threads / 4),
                                  threads + 1000 * b};
      for (int f = 0; f < fields; ++f)
        if (o[f] != expect[f]) {
          if (wrong < 5) printf("block %d thread %d field %d: %d, not %d\n", b, r, f, o[f], expect[f]);
          ++wrong;
        }
    }
  return report(wrong == 0, "a group operation");
}
