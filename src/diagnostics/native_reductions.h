// The host backend's native form of the two-stage reductions: the partial
// result of every first-stage block and the final value, each folded in the
// order the kernels fold them (a thread's cells along z, then the block's
// tree), so that sums, and maxima and minima that meet a NaN, have the
// kernels' bits. Instantiated by the launchers; host backend only.
#pragma once

#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "diagnostics/reduction_rules.cuh"
#include "diagnostics/reductions.h"

namespace native {

// Folds values[0 .. count-1] (count a power of two) into values[0] in the
// tree order of a block: steps s = count/2 ... 1, each combining entry t
// with entry t + s for every t < s.
template <typename Rule>
float tree_fold(float* values, int count) {
  for (int s = count / 2; s >= 1; s /= 2)
    for (int t = 0; t < s; ++t) values[t] = Rule::combine(values[t], values[t + s]);
  return values[0];
}

// The cell values of one row of the domain, x from the row's first point at
// grid index first.
template <typename Cell>
__attribute__((noinline)) void cell_row(Cell cell, int first, float* __restrict__ values) {
  for (int x = 0; x < COMP_DOMAIN_SIZE_X; ++x) values[x] = cell(first + x);
}

// Folds a row of cell values into the threads' running values.
template <typename Rule>
__attribute__((noinline)) void fold_row(float* __restrict__ running, const float* __restrict__ values) {
  for (int x = 0; x < COMP_DOMAIN_SIZE_X; ++x) running[x] = Rule::combine(running[x], values[x]);
}

// First stage into d_partial_result[0 .. REDUCTION_BLOCKS_TOTAL-1], second
// stage over them with second_stage_threads running values into d_result[0]
// (with rms, the rms of the sum). The blocks of one row of blocks (the same
// y and z block index) are reduced together, reading whole rows.
template <typename Rule, bool rms, typename Cell>
void reduce(float* d_result, float* d_partial_result, int second_stage_threads, Cell cell) {
  constexpr int threads = REDUCTION_THREADS_X * REDUCTION_THREADS_Y;
  static_assert(REDUCTION_BLOCKS_X * REDUCTION_THREADS_X == COMP_DOMAIN_SIZE_X, "the blocks of a row cover x");
#pragma omp parallel for schedule(static)
  for (int b_yz = 0; b_yz < REDUCTION_BLOCKS_Y * REDUCTION_BLOCKS_Z; ++b_yz) {
    const int by = b_yz % REDUCTION_BLOCKS_Y, bz = b_yz / REDUCTION_BLOCKS_Y;
    // The running value of every thread of the row of blocks, by thread y
    // index and x; then one block's in thread order.
    float running[REDUCTION_THREADS_Y][COMP_DOMAIN_SIZE_X], values[COMP_DOMAIN_SIZE_X], block[threads];
    for (int ty = 0; ty < REDUCTION_THREADS_Y; ++ty) {
      const int first = grid_point(0, by * REDUCTION_THREADS_Y + ty, bz * REDUCTION_CELLS_PER_THREAD);
      cell_row(cell, first, running[ty]);
      for (int k = 1; k < REDUCTION_CELLS_PER_THREAD; ++k) {
        cell_row(cell, first + k * GRID_Z_OFFSET, values);
        fold_row<Rule>(running[ty], values);
      }
    }
    for (int bx = 0; bx < REDUCTION_BLOCKS_X; ++bx) {
      for (int ty = 0; ty < REDUCTION_THREADS_Y; ++ty)
        for (int tx = 0; tx < REDUCTION_THREADS_X; ++tx)
          block[ty * REDUCTION_THREADS_X + tx] = running[ty][bx * REDUCTION_THREADS_X + tx];
      d_partial_result[bx + REDUCTION_BLOCKS_X * b_yz] = tree_fold<Rule>(block, threads);
    }
  }

  std::vector<float> running(d_partial_result, d_partial_result + second_stage_threads);
  for (int t = 0; t < second_stage_threads; ++t)
    for (int b = t + second_stage_threads; b < REDUCTION_BLOCKS_TOTAL; b += second_stage_threads)
      running[t] = Rule::combine(running[t], d_partial_result[b]);
  const float folded = tree_fold<Rule>(running.data(), second_stage_threads);
  d_result[0] = rms ? rms_of_sum(folded) : folded;
}

}  // namespace native
