#include "diagnostics/reductions.h"

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "diagnostics/reduction_rules.cuh"
#include "gpu/check_err.h"
#include "gpu/twins.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "diagnostics/native_reductions.h"
#endif

namespace {

using namespace reduction;

// The combining steps s < 64 of a block of N threads, run by the threads with
// tid < 32. In a step only lanes tid < s write, and only entries >= s are read
// besides a lane's own, so the warp barrier between steps is the only
// ordering needed.
template <int N, typename Rule>
__device__ __forceinline__ void warp_tail(volatile float* shared, int tid) {
  constexpr unsigned int lanes = N < 32 ? (1u << N) - 1u : 0xffffffffu;
#pragma unroll
  for (int s = N < 64 ? N / 2 : 32; s >= 1; s /= 2) {
    if (tid < s) shared[tid] = Rule::combine(shared[tid], shared[tid + s]);
    __syncwarp(lanes);
  }
}

// Folds the N entries of the shared array into entry 0 in a fixed tree order.
// Every thread of the block must call it.
template <int N, typename Rule>
__device__ __forceinline__ void block_fold(float* shared, int tid) {
#pragma unroll
  for (int s = N / 2; s >= 64; s /= 2) {
    if (tid < s) shared[tid] = Rule::combine(shared[tid], shared[tid + s]);
    __syncthreads();
  }
  if (tid < 32) warp_tail<N, Rule>(shared, tid);
}

// First stage: each thread folds its column of elementsPerThread cells along
// z, the block folds its threads, thread 0 stores the block's partial result.
template <int N, typename Rule, typename Cell>
__device__ __forceinline__ void reduce_columns(float* d_partial_result, Cell cell, int elementsPerThread) {
  float* shared = dynamic_shared<float>();
  const int tid = threadIdx.y * blockDim.x + threadIdx.x;
  const int i = d_CX_BOT + blockIdx.x * blockDim.x + threadIdx.x;
  const int j = d_CY_BOT + blockIdx.y * blockDim.y + threadIdx.y;
  const int k0 = d_CZ_BOT + blockIdx.z * elementsPerThread;

  int idx = d_grid_idx(i, j, k0);
  float running = cell(idx);
  for (int k = 1; k < elementsPerThread; ++k) {
    idx += d_GRID_Z_OFFSET;
    running = Rule::combine(running, cell(idx));
  }
  shared[tid] = running;
  __syncthreads();

  block_fold<N, Rule>(shared, tid);
  if (tid == 0) d_partial_result[blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z)] = shared[0];
}

// Second stage: thread tid folds src[tid], src[tid + M], ... below
// problem_size; the block folds the threads into dest[0].
template <int M, typename Rule>
__device__ __forceinline__ float reduce_partials(float* src, int problem_size) {
  float* shared = dynamic_shared<float>();
  const int tid = threadIdx.x;
  float running = src[tid];
  for (int idx = tid + M; idx < problem_size; idx += M) running = Rule::combine(running, src[idx]);
  shared[tid] = running;
  __syncthreads();

  block_fold<M, Rule>(shared, tid);
  return shared[0];
}

}  // namespace

template <int N>
__global__ void max_vec(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z,
                        int elementsPerThread) {
  reduce_columns<N, Larger>(d_partial_result, Magnitude{d_vec_x, d_vec_y, d_vec_z}, elementsPerThread);
}
template <int N>
__global__ void min_vec(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z,
                        int elementsPerThread) {
  reduce_columns<N, Smaller>(d_partial_result, Magnitude{d_vec_x, d_vec_y, d_vec_z}, elementsPerThread);
}
template <int N>
__global__ void vec2_sum(float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z,
                         int elementsPerThread) {
  reduce_columns<N, Sum>(d_partial_result, MagnitudeSquared{d_vec_x, d_vec_y, d_vec_z}, elementsPerThread);
}
template <int N>
__global__ void max_scal(float* d_partial_result, float* d_scal, int elementsPerThread) {
  reduce_columns<N, Larger>(d_partial_result, Value{d_scal}, elementsPerThread);
}
template <int N>
__global__ void min_scal(float* d_partial_result, float* d_scal, int elementsPerThread) {
  reduce_columns<N, Smaller>(d_partial_result, Value{d_scal}, elementsPerThread);
}
template <int N>
__global__ void scal2_sum(float* d_partial_result, float* d_scal, int elementsPerThread) {
  reduce_columns<N, Sum>(d_partial_result, Squared{d_scal}, elementsPerThread);
}
template <int N>
__global__ void scal2_exp_sum(float* d_partial_result, float* d_scal, int elementsPerThread) {
  reduce_columns<N, Sum>(d_partial_result, ExpSquared{d_scal}, elementsPerThread);
}

template <int M>
__global__ void reduce_max(float* dest, float* src, int problem_size) {
  const float result = reduce_partials<M, Larger>(src, problem_size);
  if (threadIdx.x == 0) dest[0] = result;
}
template <int M>
__global__ void reduce_min(float* dest, float* src, int problem_size) {
  const float result = reduce_partials<M, Smaller>(src, problem_size);
  if (threadIdx.x == 0) dest[0] = result;
}
template <int M>
__global__ void reduce_rms(float* dest, float* src, int problem_size) {
  const float sum = reduce_partials<M, Sum>(src, problem_size);
  if (threadIdx.x == 0) dest[0] = rms_of_sum(sum);
}

__device__ void reduce_warp_max(volatile float* shared, int tid) { warp_tail<64, Larger>(shared, tid); }
__device__ void reduce_warp_min(volatile float* shared, int tid) { warp_tail<64, Smaller>(shared, tid); }
__device__ void reduce_warp_sum(volatile float* shared, int tid) { warp_tail<64, Sum>(shared, tid); }

#define FIRST_STAGE_INSTANCES(N)                                             \
  template __global__ void max_vec<N>(float*, float*, float*, float*, int);  \
  template __global__ void min_vec<N>(float*, float*, float*, float*, int);  \
  template __global__ void vec2_sum<N>(float*, float*, float*, float*, int); \
  template __global__ void max_scal<N>(float*, float*, int);                 \
  template __global__ void min_scal<N>(float*, float*, int);                 \
  template __global__ void scal2_sum<N>(float*, float*, int);                \
  template __global__ void scal2_exp_sum<N>(float*, float*, int);
#define SECOND_STAGE_INSTANCES(M)                              \
  template __global__ void reduce_max<M>(float*, float*, int); \
  template __global__ void reduce_min<M>(float*, float*, int); \
  template __global__ void reduce_rms<M>(float*, float*, int);
FIRST_STAGE_INSTANCES(512)
FIRST_STAGE_INSTANCES(256)
FIRST_STAGE_INSTANCES(128)
SECOND_STAGE_INSTANCES(1024)
SECOND_STAGE_INSTANCES(512)
SECOND_STAGE_INSTANCES(256)
SECOND_STAGE_INSTANCES(128)
SECOND_STAGE_INSTANCES(16)

float reduction_result(float* d_result) {
  float result;
  // The result of a failed launch or kernel is no result: the run ends.
  checkKernelErr();
  const cudaError_t error = cudaMemcpy(&result, d_result, sizeof(float), cudaMemcpyDeviceToHost);
  cudaDeviceSynchronize();
  // A result that could not be read is no number, not whatever the float held.
  if (error != cudaSuccess) {
    fprintf(stderr, "reduction_result: reading the result failed (%s)\n", cudaGetErrorString(error));
    return NAN;
  }
  return result;
}

namespace {

ReductionCombine box_combine = nullptr;

float combined(ReductionRule rule, float block_result, float* d_partial_result) {
  return box_combine ? box_combine(rule, block_result, d_partial_result) : block_result;
}

}  // namespace

void set_reduction_combine(ReductionCombine combine) { box_combine = combine; }

float reduce_vec(void (*launcher)(float*, float*, float*, float*, float*), float* d_result, float* d_partial_result,
                 float* d_x, float* d_y, float* d_z) {
  launcher(d_result, d_partial_result, d_x, d_y, d_z);
  const ReductionRule rule = launcher == max_vec_cuda   ? ReductionRule::LARGEST
                             : launcher == min_vec_cuda ? ReductionRule::SMALLEST
                                                        : ReductionRule::ROOT_MEAN_SQUARE;
  return combined(rule, reduction_result(d_result), d_partial_result);
}
float reduce_scal(void (*launcher)(float*, float*, float*), float* d_result, float* d_partial_result, float* d_scal) {
  launcher(d_result, d_partial_result, d_scal);
  const ReductionRule rule = launcher == max_scal_cuda   ? ReductionRule::LARGEST
                             : launcher == min_scal_cuda ? ReductionRule::SMALLEST
                                                         : ReductionRule::ROOT_MEAN_SQUARE;
  return combined(rule, reduction_result(d_result), d_partial_result);
}

int first_stage_block_size(int threads) {
  if (threads == 512 || threads == 256 || threads == 128) return threads;
  printf("INCORRECT THREAD SIZE!\n");
  exit(1);
}

int second_stage_block_size(int blocks_total) {
  if (blocks_total > 1024) return 1024;
  if (blocks_total == 1024 || blocks_total == 512 || blocks_total == 256 || blocks_total == 128 || blocks_total == 16)
    return blocks_total;
  printf("INCORRECT BLOCKS_TOTAL (= %d) IN collectiveops!\n", blocks_total);
  exit(1);
}

// The kernels of one launcher, by block size (named namespace: the members
// are only referenced as template arguments).
namespace reduction_kernels {
// Also what the kernels compute, for the host backend's native reductions:
// the value of a cell, the combine rule and whether the result is an rms.
#define REDUCTION_KERNELS(name, first_stage, second_stage, cell_value, combine_rule, is_rms) \
  struct name {                                                                              \
    template <int N>                                                                         \
    struct first {                                                                           \
      static constexpr auto kernel = &first_stage<N>;                                        \
    };                                                                                       \
    template <int M>                                                                         \
    struct second {                                                                          \
      static constexpr auto kernel = &second_stage<M>;                                       \
    };                                                                                       \
    using Cell = reduction::cell_value;                                                      \
    using Rule = reduction::combine_rule;                                                    \
    static constexpr bool rms = is_rms;                                                      \
  };
REDUCTION_KERNELS(MaxVec, max_vec, reduce_max, Magnitude, Larger, false)
REDUCTION_KERNELS(MinVec, min_vec, reduce_min, Magnitude, Smaller, false)
REDUCTION_KERNELS(VecRms, vec2_sum, reduce_rms, MagnitudeSquared, Sum, true)
REDUCTION_KERNELS(MaxScal, max_scal, reduce_max, Value, Larger, false)
REDUCTION_KERNELS(MinScal, min_scal, reduce_min, Value, Smaller, false)
REDUCTION_KERNELS(ScalRms, scal2_sum, reduce_rms, Squared, Sum, true)
REDUCTION_KERNELS(ScalExpRms, scal2_exp_sum, reduce_rms, ExpSquared, Sum, true)
#undef REDUCTION_KERNELS
}  // namespace reduction_kernels

namespace {

// Launches Stage<n>::kernel on the default stream for the n of Sizes that
// equals size.
template <template <int> class Stage, int... Sizes, typename... Args>
void launch_sized(int size, dim3 grid, dim3 block, size_t shared_bytes, Args... args) {
  ((size == Sizes ? launch<Stage<Sizes>::kernel>(grid, block, shared_bytes, 0, args...) : void()), ...);
}

// The two stages of one launcher; a `checked` launcher follows each launch
// with checkKernelErr.
template <typename Kernels, bool checked, typename... Inputs>
void reduce_cuda(float* d_result, float* d_partial_result, Inputs... inputs) {
  const dim3 threadsPerBlock(REDUCTION_THREADS_X, REDUCTION_THREADS_Y, 1);
  const dim3 blocksPerGrid(REDUCTION_BLOCKS_X, REDUCTION_BLOCKS_Y, REDUCTION_BLOCKS_Z);
  const int elementsPerThread = REDUCTION_CELLS_PER_THREAD;
  const int SMEM_PER_BLOCK = threadsPerBlock.x * threadsPerBlock.y * threadsPerBlock.z * sizeof(float);
  const int BLOCKS_TOTAL = REDUCTION_BLOCKS_TOTAL;

  // First stage: blocksPerGrid blocks of threadsPerBlock, one partial result each.
  const int N = first_stage_block_size(threadsPerBlock.x * threadsPerBlock.y * threadsPerBlock.z);
  NATIVE_TWIN(reductions, [&] {
    native::reduce<typename Kernels::Rule, Kernels::rms>(
        d_result, d_partial_result, second_stage_block_size(BLOCKS_TOTAL), typename Kernels::Cell{inputs...});
    if (checked) checkKernelErr();
  }());
  launch_sized<Kernels::template first, 512, 256, 128>(N, blocksPerGrid, threadsPerBlock, SMEM_PER_BLOCK,
                                                       d_partial_result, inputs..., elementsPerThread);
  if (checked) checkKernelErr();

  // Second stage: one block of M threads, one shared entry per thread.
  const int M = second_stage_block_size(BLOCKS_TOTAL);
  launch_sized<Kernels::template second, 1024, 512, 256, 128, 16>(M, dim3(1, 1, 1), dim3(M, 1, 1), M * sizeof(float),
                                                                  d_result, d_partial_result, BLOCKS_TOTAL);
  if (checked) checkKernelErr();
}

}  // namespace

void max_vec_cuda(float* d_vec_max, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z) {
  reduce_cuda<reduction_kernels::MaxVec, true>(d_vec_max, d_partial_result, d_vec_x, d_vec_y, d_vec_z);
}
void min_vec_cuda(float* d_vec_min, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z) {
  reduce_cuda<reduction_kernels::MinVec, false>(d_vec_min, d_partial_result, d_vec_x, d_vec_y, d_vec_z);
}
void vec_rms_cuda(float* d_vec_rms, float* d_partial_result, float* d_vec_x, float* d_vec_y, float* d_vec_z) {
  reduce_cuda<reduction_kernels::VecRms, false>(d_vec_rms, d_partial_result, d_vec_x, d_vec_y, d_vec_z);
}
void max_scal_cuda(float* d_scal_max, float* d_partial_result, float* d_scal) {
  reduce_cuda<reduction_kernels::MaxScal, false>(d_scal_max, d_partial_result, d_scal);
}
void min_scal_cuda(float* d_scal_min, float* d_partial_result, float* d_scal) {
  reduce_cuda<reduction_kernels::MinScal, false>(d_scal_min, d_partial_result, d_scal);
}
void scal_rms_cuda(float* d_scal_rms, float* d_partial_result, float* d_scal) {
  reduce_cuda<reduction_kernels::ScalRms, false>(d_scal_rms, d_partial_result, d_scal);
}
void scal_exp_rms_cuda(float* d_scal_rms, float* d_partial_result, float* d_scal) {
  reduce_cuda<reduction_kernels::ScalExpRms, false>(d_scal_rms, d_partial_result, d_scal);
}
