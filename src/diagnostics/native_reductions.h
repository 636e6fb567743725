// The host backend's native form of the two-stage reductions: the partial
// result of every first-stage block and the final value, each folded in the
// order the kernels fold them (a thread's cells along z, then the block's
// tree), so that sums, and maxima and minima that meet a NaN, have the
// kernels' bits. Instantiated by the launchers; host backend only.
#pragma once

#include <vector>

#include "config/config.h"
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

// First stage into d_partial_result[0 .. REDUCTION_BLOCKS_TOTAL-1], second
// stage over them with second_stage_threads running values into d_result[0]
// (with rms, the rms of the sum).
template <typename Rule, bool rms, typename Cell>
void reduce(float* d_result, float* d_partial_result, int second_stage_threads, Cell cell) {
  constexpr int threads = REDUCTION_THREADS_X * REDUCTION_THREADS_Y;
#pragma omp parallel for schedule(static)
  for (int b = 0; b < REDUCTION_BLOCKS_TOTAL; ++b) {
    const int bx = b % REDUCTION_BLOCKS_X, by = b / REDUCTION_BLOCKS_X % REDUCTION_BLOCKS_Y,
              bz = b / (REDUCTION_BLOCKS_X * REDUCTION_BLOCKS_Y);
    // The running value of each thread of the block, by thread index.
    float running[threads];
    for (int ty = 0; ty < REDUCTION_THREADS_Y; ++ty) {
      float* const row = running + ty * REDUCTION_THREADS_X;
      const int first = (CX_BOT + bx * REDUCTION_THREADS_X) + (CY_BOT + by * REDUCTION_THREADS_Y + ty) * GRID_Y_OFFSET +
                        (CZ_BOT + bz * REDUCTION_CELLS_PER_THREAD) * GRID_Z_OFFSET;
      for (int tx = 0; tx < REDUCTION_THREADS_X; ++tx) row[tx] = cell(first + tx);
      for (int k = 1; k < REDUCTION_CELLS_PER_THREAD; ++k)
        for (int tx = 0; tx < REDUCTION_THREADS_X; ++tx)
          row[tx] = Rule::combine(row[tx], cell(first + k * GRID_Z_OFFSET + tx));
    }
    d_partial_result[b] = tree_fold<Rule>(running, threads);
  }

  std::vector<float> running(d_partial_result, d_partial_result + second_stage_threads);
  for (int t = 0; t < second_stage_threads; ++t)
    for (int b = t + second_stage_threads; b < REDUCTION_BLOCKS_TOTAL; b += second_stage_threads)
      running[t] = Rule::combine(running[t], d_partial_result[b]);
  const float folded = tree_fold<Rule>(running.data(), second_stage_threads);
  d_result[0] = rms ? rms_of_sum(folded) : folded;
}

}  // namespace native
