#include "mpi/box_reductions.h"

#include <cmath>

#include "diagnostics/reductions.h"
#include "gpu/check_err.h"

namespace {

// Otherwise a reduction block of the box could straddle two processes, and no process would hold
// its partial sum.
static_assert(COMP_DOMAIN_SIZE_X % REDUCTION_THREADS_X == 0 && COMP_DOMAIN_SIZE_Y % REDUCTION_THREADS_Y == 0 &&
                  COMP_DOMAIN_SIZE_Z % REDUCTION_CELLS_PER_THREAD == 0,
              "a block's reduction blocks are those of the box");

// Borrowed, not copied: the caller's Decomposition must outlive the reductions.
const Decomposition* decomposition = nullptr;
// box_block[r * REDUCTION_BLOCKS_TOTAL + b]: the box's reduction block that
// block b of rank r is.
std::vector<int> box_block;
MPI_Op larger_op, smaller_op;

// The extrema's combine rules; NaN wins either way, so that the order in
// which MPI folds the blocks cannot matter.
void larger(void* in, void* inout, int* len, MPI_Datatype*) {
  const float* a = static_cast<const float*>(in);
  float* b = static_cast<float*>(inout);
  for (int n = 0; n < *len; n++) b[n] = std::isnan(a[n]) || std::isnan(b[n]) ? NAN : (b[n] < a[n] ? a[n] : b[n]);
}
void smaller(void* in, void* inout, int* len, MPI_Datatype*) {
  const float* a = static_cast<const float*>(in);
  float* b = static_cast<float*>(inout);
  for (int n = 0; n < *len; n++) b[n] = std::isnan(a[n]) || std::isnan(b[n]) ? NAN : (b[n] > a[n] ? a[n] : b[n]);
}

// The second stage's block size for n partial results: n itself for the
// counts a single block can have, 1024 above 1024, and for the other counts
// (boxes no single process runs) the largest power of two below n.
int second_stage_threads(int n) {
  if (n > 1024) return 1024;
  if (n == 1024 || n == 512 || n == 256 || n == 128 || n == 16) return n;
  // A power of two gives itself (64 gives 64), and 96 gives 64. The halving in fold_partial_sums
  // needs a power of two.
  int m = 1;
  while (2 * m <= n) m *= 2;
  return m;
}

float root_mean_square(float* d_partial_result) {
  const Decomposition& d = *decomposition;
  std::vector<float> mine(REDUCTION_BLOCKS_TOTAL);
  // Partial sums of a failed launch or kernel are no sums: the run ends.
  checkKernelErr();
  checkErr(cudaMemcpy(mine.data(), d_partial_result, sizeof(float) * mine.size(), cudaMemcpyDeviceToHost));
  std::vector<float> all(d.rank == 0 ? mine.size() * d.size : 0);
  MPI_Gather(mine.data(), (int)mine.size(), MPI_FLOAT, all.data(), (int)mine.size(), MPI_FLOAT, 0, d.cart);
  float rms = 0.0f;
  if (d.rank == 0) {
    std::vector<float> in_box_order(all.size());
    for (size_t n = 0; n < all.size(); n++) in_box_order[box_block[n]] = all[n];
    const float cells = (float)((double)GLOBAL_CELLS_X * GLOBAL_CELLS_Y * GLOBAL_CELLS_Z);
    rms = sqrtf(fold_partial_sums(in_box_order) / cells);
  }
  MPI_Bcast(&rms, 1, MPI_FLOAT, 0, d.cart);
  return rms;
}

float combine(ReductionRule rule, float block_result, float* d_partial_result) {
  // block_result is dropped here: rounded rms values of blocks cannot reproduce the single-process
  // sum.
  if (rule == ReductionRule::ROOT_MEAN_SQUARE) return root_mean_square(d_partial_result);
  float box_result;
  MPI_Allreduce(&block_result, &box_result, 1, MPI_FLOAT, rule == ReductionRule::LARGEST ? larger_op : smaller_op,
                decomposition->cart);
  return box_result;
}

}  // namespace

// Needs at least one entry. With 6 partials M is 4, and the result is ((p0 + p4) + p2) + ((p1 +
// p5) + p3).
float fold_partial_sums(const std::vector<float>& partials) {
  const int n = (int)partials.size();
  const int m = second_stage_threads(n);
  std::vector<float> threads(m);
  for (int t = 0; t < m; t++) {
    float running = partials[t];
    for (int idx = t + m; idx < n; idx += m) running = running + partials[idx];
    threads[t] = running;
  }
  for (int s = m / 2; s >= 1; s /= 2)
    for (int t = 0; t < s; t++) threads[t] = threads[t] + threads[t + s];
  return threads[0];
}

void start_box_reductions(const Decomposition& d) {
  decomposition = &d;
  const int local[3] = {REDUCTION_BLOCKS_X, REDUCTION_BLOCKS_Y, REDUCTION_BLOCKS_Z};
  const int box[3] = {REDUCTION_BLOCKS_X * d.blocks[0], REDUCTION_BLOCKS_Y * d.blocks[1],
                      REDUCTION_BLOCKS_Z * d.blocks[2]};
  box_block.assign((size_t)d.size * REDUCTION_BLOCKS_TOTAL, 0);
  for (int r = 0; r < d.size; r++) {
    int c[3];
    MPI_Cart_coords(d.cart, r, 3, c);
    for (int b = 0; b < REDUCTION_BLOCKS_TOTAL; b++) {
      const int x = c[0] * local[0] + b % local[0];
      const int y = c[1] * local[1] + b / local[0] % local[1];
      const int z = c[2] * local[2] + b / (local[0] * local[1]);
      // With 2x2x2 reduction blocks per process and two processes along x, block 3 of the process
      // at (1, 0, 0) has x = 3, y = 1, z = 0 and becomes 3 + 4 * 1 = 7.
      box_block[(size_t)r * REDUCTION_BLOCKS_TOTAL + b] = x + box[0] * (y + box[1] * z);
    }
  }
  MPI_Op_create(larger, 1, &larger_op);
  MPI_Op_create(smaller, 1, &smaller_op);
  set_reduction_combine(combine);
}
