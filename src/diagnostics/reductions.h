// Global maxima, minima and rms values over the computational domain, in two
// stages: every block of the first stage reduces 32 x 8 x 8 cells to one
// partial result, a single block of the second stage folds the partial
// results into the caller's result scalar. All reductions share one
// partial-result buffer and must therefore run one after the other on the
// default stream.
#pragma once

#include "config/config.h"
#include "gpu/gpu.h"

// Launch shape of the first stage: blocks of REDUCTION_THREADS_X x
// REDUCTION_THREADS_Y threads over x and y, each thread folding
// REDUCTION_CELLS_PER_THREAD cells along z; one partial result per block, so
// the partial-result buffer holds REDUCTION_BLOCKS_TOTAL floats.
constexpr int REDUCTION_THREADS_X = 32;
constexpr int REDUCTION_THREADS_Y = 8;
constexpr int REDUCTION_CELLS_PER_THREAD = 8;
constexpr int REDUCTION_BLOCKS_X = (COMP_DOMAIN_SIZE_X + REDUCTION_THREADS_X - 1) / REDUCTION_THREADS_X;
constexpr int REDUCTION_BLOCKS_Y = (COMP_DOMAIN_SIZE_Y + REDUCTION_THREADS_Y - 1) / REDUCTION_THREADS_Y;
constexpr int REDUCTION_BLOCKS_Z = (COMP_DOMAIN_SIZE_Z + REDUCTION_CELLS_PER_THREAD - 1) / REDUCTION_CELLS_PER_THREAD;
constexpr int REDUCTION_BLOCKS_TOTAL = REDUCTION_BLOCKS_X * REDUCTION_BLOCKS_Y * REDUCTION_BLOCKS_Z;

// Launchers: result scalar, partial-result buffer (REDUCTION_BLOCKS_TOTAL floats), then
// the input grid arrays. They return once both kernels are queued, except
// max_vec_cuda, which checks both launches and leaves the device idle.
void max_vec_cuda(float* d_vec_max, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z);
void min_vec_cuda(float* d_vec_min, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z);
void vec_rms_cuda(float* d_vec_rms, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z);
void max_scal_cuda(float* d_scal_max, float* d_partial_result, float* d_scal);
void min_scal_cuda(float* d_scal_min, float* d_partial_result, float* d_scal);
void scal_rms_cuda(float* d_scal_rms, float* d_partial_result, float* d_scal);
void scal_exp_rms_cuda(float* d_scal_rms, float* d_partial_result, float* d_scal);

// Waits for the device and copies a result scalar to the host. A copy that
// fails gives NaN (with a message on standard error); its error stays for the
// caller's next check.
float reduction_result(float* d_result);

// One reduction of the velocity or of one field through its launcher, waited
// for and copied back; the value over the whole box when a combine is set.
float reduce_vec(void (*launcher)(float*, float*, float*, float*, float*), float* d_result, float* d_partial_result,
                 float* d_x, float* d_y, float* d_z);
float reduce_scal(void (*launcher)(float*, float*, float*), float* d_result, float* d_partial_result, float* d_scal);

// What a reduction does with the values of its cells.
enum class ReductionRule { LARGEST, SMALLEST, ROOT_MEAN_SQUARE };
// Joins the result of one reduction over this process's block with those of
// the other blocks of a box split among processes; d_partial_result still
// holds the first stage's per-block values. Set by such a program for
// reduce_vec and reduce_scal; without one (nullptr, the default) the block is
// the box and its result stands.
using ReductionCombine = float (*)(ReductionRule rule, float block_result, float* d_partial_result);
void set_reduction_combine(ReductionCombine combine);

// Block sizes of the two stages for a first-stage block of `threads` threads
// and `blocks_total` partial results. An unsupported shape prints its message
// and ends the program with status 1.
int first_stage_block_size(int threads);
int second_stage_block_size(int blocks_total);

// First stage, instantiated for N = 512, 256, 128 threads per block: each
// thread folds elementsPerThread cells along z, the block folds its threads,
// and thread 0 stores the block's value in d_partial_result[b], b the linear
// block index. Vector kernels reduce the magnitude of (x, y, z).
template <int N>
__global__ void max_vec(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z, int elementsPerThread);
template <int N>
__global__ void min_vec(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z, int elementsPerThread);
template <int N>
__global__ void vec2_sum(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z,
                         int elementsPerThread);
template <int N>
__global__ void max_scal(float* d_partial_result, float* d_scal, int elementsPerThread);
template <int N>
__global__ void min_scal(float* d_partial_result, float* d_scal, int elementsPerThread);
template <int N>
__global__ void scal2_sum(float* d_partial_result, float* d_scal, int elementsPerThread);
template <int N>
__global__ void scal2_exp_sum(float* d_partial_result, float* d_scal, int elementsPerThread);

// Second stage, one block of M = 1024, 512, 256, 128 or 16 threads over the
// first problem_size entries of src; reduce_rms stores sqrt(sum / cells).
template <int M>
__global__ void reduce_max(float* dest, float* src, int problem_size);
template <int M>
__global__ void reduce_min(float* dest, float* src, int problem_size);
template <int M>
__global__ void reduce_rms(float* dest, float* src, int problem_size);

// The last six combining steps (s = 32 ... 1) of a block reduction over the
// shared array, run by the 32 threads with tid < 32 of a block of at least 64.
__device__ void reduce_warp_max(volatile float* shared, int tid);
__device__ void reduce_warp_min(volatile float* shared, int tid);
__device__ void reduce_warp_sum(volatile float* shared, int tid);
