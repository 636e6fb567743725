// Cooperative groups of one block: the block itself and its tiles of 1, 2,
// 4, 8, 16 or 32 threads (each within one warp), with their barriers,
// ranks, shuffles and votes. Grid-wide and multi-grid groups, coalesced
// groups and tiles of a size chosen at run time are not here.
#pragma once

#include "../hostrt/device.h"

namespace cooperative_groups {

class thread_block {
 public:
  static void sync() { __syncthreads(); }
  static unsigned int thread_rank() { return threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z); }
  static unsigned int size() { return blockDim.x * blockDim.y * blockDim.z; }
  static unsigned int num_threads() { return size(); }
  static dim3 group_index() { return blockIdx; }
  static dim3 thread_index() { return threadIdx; }
  static dim3 group_dim() { return blockDim; }
  static dim3 dim_threads() { return blockDim; }
};

inline thread_block this_thread_block() { return {}; }

template <unsigned int Size, typename Parent = void>
class thread_block_tile;

// A tile: Size consecutive threads of the block (by thread_rank), inside
// one warp; its rank r is lane r of its segment of the warp.
template <unsigned int Size>
class thread_block_tile<Size, void> {
  static_assert(Size >= 1 && Size <= 32 && (Size & (Size - 1)) == 0, "a tile has 1, 2, 4, 8, 16 or 32 threads");

  static unsigned int lane() { return thread_block::thread_rank() % warpSize; }
  static unsigned int first_lane() { return lane() & ~(Size - 1); }
  // The lanes of the caller's tile.
  static unsigned int mask() { return Size == 32 ? 0xffffffffu : ((1u << Size) - 1) << first_lane(); }

 public:
  void sync() const { __syncwarp(mask()); }
  unsigned int thread_rank() const { return lane() & (Size - 1); }
  static constexpr unsigned int size() { return Size; }
  static constexpr unsigned int num_threads() { return Size; }
  unsigned int meta_group_rank() const { return thread_block::thread_rank() / Size; }
  unsigned int meta_group_size() const { return (thread_block::size() + Size - 1) / Size; }

  template <typename T>
  T shfl(T var, int source_rank) const {
    return __shfl_sync(mask(), var, source_rank, Size);
  }
  template <typename T>
  T shfl_down(T var, unsigned int delta) const {
    return __shfl_down_sync(mask(), var, delta, Size);
  }
  template <typename T>
  T shfl_up(T var, unsigned int delta) const {
    return __shfl_up_sync(mask(), var, delta, Size);
  }
  template <typename T>
  T shfl_xor(T var, unsigned int lane_mask) const {
    return __shfl_xor_sync(mask(), var, static_cast<int>(lane_mask), Size);
  }
  int any(int predicate) const { return __any_sync(mask(), predicate); }
  int all(int predicate) const { return __all_sync(mask(), predicate); }
  // Bit r for the tile's rank r.
  unsigned int ballot(int predicate) const { return __ballot_sync(mask(), predicate) >> first_lane(); }
};

// The tile as tiled_partition returns it from a parent group; it converts
// to the plain thread_block_tile<Size>.
template <unsigned int Size, typename Parent>
class thread_block_tile : public thread_block_tile<Size, void> {};

template <unsigned int Size, typename Parent>
thread_block_tile<Size, Parent> tiled_partition(const Parent&) {
  return {};
}

template <typename Group>
void sync(const Group& group) {
  group.sync();
}

}  // namespace cooperative_groups
