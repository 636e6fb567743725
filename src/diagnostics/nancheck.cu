#include "diagnostics/nancheck.h"

#include <climits>
#include <vector>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "diagnostics/nan_cells.cuh"
#include "gpu/twins.h"
#include "integration/rungekutta2N.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "diagnostics/native_nancheck.h"
#endif

__global__ void check_grid_for_nan_cuda(float* lnrho, float* uu_x, float* uu_y, float* uu_z, NanTally* tally) {
  const int i = d_CX_BOT + blockIdx.x * blockDim.x + threadIdx.x;
  const int j = d_CY_BOT + blockIdx.y * blockDim.y + threadIdx.y;
  const int k = d_CZ_BOT + blockIdx.z * blockDim.z + threadIdx.z;
  if (i >= d_CX_TOP || j >= d_CY_TOP || k >= d_CZ_TOP) return;
  const int idx = d_grid_idx(i, j, k);

  // No device print: the host lists the first cells, which show where a
  // blow-up began, and a print per cell would overrun the device's buffer.
  const int nans = report_nan_cell(lnrho[idx], uu_x[idx], uu_y[idx], uu_z[idx], i, j, k, false);
  if (nans >= 1) {
    atomicAdd(&tally->values, nans);
    atomicAdd(&tally->cells, 1);
    atomicMin(&tally->first, idx);
  }
}

// The tally of the domain; when any cell is bad, the count line and the
// warnings of the first NAN_REPORT_CELLS cells by index, read plane by plane
// from the first bad one. A check that cannot count has not shown the fields
// clean: a failure of its own allocation, copies or kernel returns false,
// naming the step that failed.
static bool count_nans(dim3 blocksPerGrid, dim3 threadsPerBlock, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                       float* d_uu_z, int* nan_count, const char** failed, cudaError_t* error) {
  *nan_count = 0;
  NATIVE_TWIN(nan_count, [&] {
    *nan_count = native_nan_count(d_lnrho, d_uu_x, d_uu_y, d_uu_z);
    return true;
  }());
  *failed = nullptr;
  const auto succeeded = [&](const char* what, cudaError_t result) {
    if (*failed == nullptr && result != cudaSuccess) {
      *failed = what;
      *error = result;
    }
    return *failed == nullptr;
  };
  NanTally tally = {0, 0, INT_MAX};
  NanTally* d_tally = nullptr;
  if (succeeded("allocating the counter", cudaMalloc((void**)&d_tally, sizeof(NanTally)))) {
    succeeded("clearing the counter", cudaMemcpy(d_tally, &tally, sizeof(NanTally), cudaMemcpyHostToDevice));
    cudaDeviceSynchronize();
    if (*failed == nullptr) {
      launch<check_grid_for_nan_cuda>(blocksPerGrid, threadsPerBlock, 0, 0, d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_tally);
      // Peeked, not cleared: a launch error stays for the caller's next check.
      if (succeeded("running the check", cudaPeekAtLastError()) &&
          succeeded("running the check", cudaDeviceSynchronize()))
        succeeded("reading the counter", cudaMemcpy(&tally, d_tally, sizeof(NanTally), cudaMemcpyDeviceToHost));
      cudaDeviceSynchronize();
    }
    cudaFree(d_tally);
  }
  if (*failed != nullptr || tally.cells == 0) return *failed == nullptr;
  const size_t plane = (size_t)NX * NY;
  float* const devices[4] = {d_lnrho, d_uu_x, d_uu_y, d_uu_z};
  std::vector<float> buffers(4 * plane);
  const bool reported = report_first_nan_cells(tally, [&](int z, const float* planes[4]) {
    for (int n = 0; n < 4; ++n) {
      planes[n] = &buffers[n * plane];
      if (!succeeded("reading the fields", cudaMemcpy(&buffers[n * plane], devices[n] + z * plane,
                                                      sizeof(float) * plane, cudaMemcpyDeviceToHost)))
        return false;
    }
    return true;
  });
  if (!reported) return false;
  *nan_count = tally.values;
  return true;
}

// The check with its banner; fields shown finite are not read.
static float check_for_nan(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z, bool shown_finite) {
  // One thread per cell of the domain, no shared memory.
  const dim3 threadsPerBlock(32, 4, 1);
  const dim3 blocksPerGrid((unsigned int)ceilf((float)COMP_DOMAIN_SIZE_X / (float)threadsPerBlock.x),
                           (unsigned int)ceilf((float)COMP_DOMAIN_SIZE_Y / (float)threadsPerBlock.y),
                           (unsigned int)ceilf((float)COMP_DOMAIN_SIZE_Z / (float)threadsPerBlock.z));
  printf(
      "\nIn check_grid_for_nan \n NX = %i, NY = %i, NZ = %i \n threadsPerBlock = (%i, %i, %i) blocksPerGrid = "
      "(%i, %i, %i) ... ... ... ",
      NX, NY, NZ, threadsPerBlock.x, threadsPerBlock.y, threadsPerBlock.z, blocksPerGrid.x, blocksPerGrid.y,
      blocksPerGrid.z);

  float found_nan = 0;
  int nan_count = 0;
  const char* failed = nullptr;
  cudaError_t error = cudaSuccess;
  if (!shown_finite &&
      !count_nans(blocksPerGrid, threadsPerBlock, d_lnrho, d_uu_x, d_uu_y, d_uu_z, &nan_count, &failed, &error)) {
    fprintf(stderr, "check_grid_for_nan: %s failed (%s): counted as NaN found\n", failed, cudaGetErrorString(error));
    printf("NaN check failed! Terminating soon...\n\n");
    return 1;
  }

  if (nan_count > 0) {
    printf("%i NaN detected! Terminating soon...\n\n", nan_count);
    found_nan = 1;
  } else {
    printf("No NaN detected. \n\n");
  }
  return found_nan;
}

float check_grid_for_nan(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  return check_for_nan(d_lnrho, d_uu_x, d_uu_y, d_uu_z, false);
}

float check_fields_for_nan(const FieldSet& f) {
  return check_for_nan(f.field[LNRHO], f.field[UU_X], f.field[UU_Y], f.field[UU_Z], written_finite(f));
}

__device__ void check_for_nan_inf_variable(int code, float var) {
  if (!std::isnan(var)) return;
  const char* place = code == 1   ? "u_dot_grad_lnrho!"
                      : code == 2 ? "div_u!"
                      : code == 3 ? "per_x_sides()!"
                      : code == 4 ? "per_y_sides()!"
                                  : "NOT DEFINED!!!";
  printf("\n   ALERT! found NaN in thread (%i, %i, %i) in block (%i, %i, %i) in %s \n\n", threadIdx.x, threadIdx.y,
         threadIdx.z, blockIdx.x, blockIdx.y, blockIdx.z, place);
}

__device__ void check_for_nan_inf(int step_number, int grid_idx_x, int grid_idx_y, int grid_idx_z, int sid_row,
                                  int sid_col, int sid_depth, float s_lnrho[][TILE_COLUMNS][1],
                                  float s_uu_x[][TILE_COLUMNS][1], float s_uu_y[][TILE_COLUMNS][1],
                                  float s_uu_z[][TILE_COLUMNS][1]) {
  // The tiles' rows hold one float per entry, so [sid_row][sid_col][sid_depth]
  // names the float sid_col + sid_depth entries into row sid_row: index the
  // tile as the flat array it is.
  const int entry = sid_row * TILE_COLUMNS + sid_col + sid_depth;
  const float values[4] = {reinterpret_cast<float*>(s_lnrho)[entry], reinterpret_cast<float*>(s_uu_x)[entry],
                           reinterpret_cast<float*>(s_uu_y)[entry], reinterpret_cast<float*>(s_uu_z)[entry]};
  int nans = 0, infs = 0;
  for (int f = 0; f < 4; ++f) {
    nans += std::isnan(values[f]) ? 1 : 0;
    infs += std::isinf(values[f]) ? 1 : 0;
  }
  if (nans >= 1)
    printf(
        "\n   ALERT! found %i NaN in thread (%i, %i, %i) in block (%i, %i, %i) in the coordinate (x,y,z) = (%i, %i, "
        "%i) RK_step: %i \n\n",
        nans, threadIdx.x, threadIdx.y, threadIdx.z, blockIdx.x, blockIdx.y, blockIdx.z, grid_idx_x, grid_idx_y,
        grid_idx_z, step_number);
  if (infs >= 1)
    printf(
        "\n   ALERT! found %i Inf in thread (%i, %i, %i) in block (%i, %i, %i) in the coordinate (x,y,z) = (%i, %i, "
        "%i)\n\n",
        infs, threadIdx.x, threadIdx.y, threadIdx.z, blockIdx.x, blockIdx.y, blockIdx.z, grid_idx_x, grid_idx_y,
        grid_idx_z);
}
