#include "diagnostics/selftest.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "diagnostics/reductions.h"
#include "diagnostics/verification/refreduce.h"
#include "gpu/check_err.h"
#include "gpu/gpu.h"
#include "integration/rungekutta2N.h"
#include "setup/debug_grids.h"
#include "setup/initial_conditions.h"

namespace {

const int NUM_DEBUG_GRIDS = 9;
const float epsilon = 1e-5f;
const size_t GRID_BYTES = sizeof(float) * NX * NY * NZ;

// Writes debug grid `type` into the host fields and copies them to the device.
void prepare_debug_grid(int type, float* lnrho, float* uu_x, float* uu_y, float* uu_z, float* d_lnrho, float* d_uu_x,
                        float* d_uu_y, float* d_uu_z) {
  debug_grid_init(lnrho, uu_x, uu_y, uu_z, type);
  checkErr(cudaMemcpy(d_lnrho, lnrho, GRID_BYTES, cudaMemcpyHostToDevice));
  checkErr(cudaMemcpy(d_uu_x, uu_x, GRID_BYTES, cudaMemcpyHostToDevice));
  checkErr(cudaMemcpy(d_uu_y, uu_y, GRID_BYTES, cudaMemcpyHostToDevice));
  checkErr(cudaMemcpy(d_uu_z, uu_z, GRID_BYTES, cudaMemcpyHostToDevice));
  cudaDeviceSynchronize();
}

}  // namespace

int reduction_comparison_failed(float CPU_result, float GPU_result) {
  const float error = fabsf(CPU_result - GPU_result);
  // Written so that a NaN error fails.
  if (!(error <= epsilon)) {
    printf("FAIL!\n");
    printf("\tCPU result: %f\n", CPU_result);
    printf("\tGPU result: %f\n", GPU_result);
    return 1;
  }
  printf("OK!\n");
  return 0;
}

int grid_comparison_failed(float error) {
  if (!(error <= epsilon)) {
    printf("\t\tFAIL!\n");
    return 1;
  }
  printf("\t\tOK!\n");
  return 0;
}

int run_diagnostics(float* lnrho, float* uu_x, float* uu_y, float* uu_z, float* d_lnrho, float* d_uu_x, float* d_uu_y,
                    float* d_uu_z, float* d_w_lnrho, float* d_w_uu_x, float* d_w_uu_y, float* d_w_uu_z,
                    float* d_lnrho_dest, float* d_uu_x_dest, float* d_uu_y_dest, float* d_uu_z_dest, float* d_div_uu,
                    float* d_umax, float* d_partial_result) {
  const int NUM_VEC_REDUCTION_FUNCTIONS = 2;
  const VecReductionFunctionHostPointer CPU_vec_reduction_functions[NUM_VEC_REDUCTION_FUNCTIONS] = {model_max_vec,
                                                                                                    model_min_vec};
  const VecReductionFunctionDevicePointer GPU_vec_reduction_functions[NUM_VEC_REDUCTION_FUNCTIONS] = {max_vec_cuda,
                                                                                                      min_vec_cuda};
  const int NUM_SCAL_REDUCTION_FUNCTIONS = 1;
  const ScalReductionFunctionHostPointer CPU_scal_reduction_functions[NUM_SCAL_REDUCTION_FUNCTIONS] = {model_max_scal};
  const ScalReductionFunctionDevicePointer GPU_scal_reduction_functions[NUM_SCAL_REDUCTION_FUNCTIONS] = {max_scal_cuda};
  int failures = 0;

  // A CPU reference against its GPU launcher on every debug grid.
  const auto compare_on_debug_grids = [&](int f, auto CPU_function, auto GPU_function) {
    printf("Testing function #%d using debug grid...\n", f);
    for (int t = 0; t < NUM_DEBUG_GRIDS; ++t) {
      printf("\t%d/%d... ", t, NUM_DEBUG_GRIDS - 1);
      prepare_debug_grid(t, lnrho, uu_x, uu_y, uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z);
      const float CPU_result = CPU_function();
      GPU_function();
      failures += reduction_comparison_failed(CPU_result, reduction_result(d_umax));
    }
  };

  printf("Running diagnostics...\n\n");
  printf("Testing vec reduction functions...\n");
  for (int f = 0; f < NUM_VEC_REDUCTION_FUNCTIONS; ++f)
    compare_on_debug_grids(
        f, [&] { return CPU_vec_reduction_functions[f](uu_x, uu_y, uu_z); },
        [&] { GPU_vec_reduction_functions[f](d_umax, d_partial_result, d_uu_x, d_uu_y, d_uu_z); });
  printf("Testing scal reduction functions...\n");
  for (int f = 0; f < NUM_SCAL_REDUCTION_FUNCTIONS; ++f)
    compare_on_debug_grids(
        f, [&] { return CPU_scal_reduction_functions[f](uu_x); },
        [&] { GPU_scal_reduction_functions[f](d_umax, d_partial_result, d_uu_x); });

  // One integration step from each debug grid; the reference is the grid the
  // step started from, so only a step that leaves the domain unchanged passes.
  float dt;
  checkErr(cudaMemcpyFromSymbol(&dt, d_DT, sizeof(float)));
  cudaDeviceSynchronize();
  printf("Checking Rungekutta_2N_cuda with d_DT = %f...\n", dt);
  float* GPU_lnrho = (float*)malloc(GRID_BYTES);
  float* GPU_uu_x = (float*)malloc(GRID_BYTES);
  float* GPU_uu_y = (float*)malloc(GRID_BYTES);
  float* GPU_uu_z = (float*)malloc(GRID_BYTES);
  for (int t = 0; t < NUM_DEBUG_GRIDS; ++t) {
    printf("\t%d/%d... ", t, NUM_DEBUG_GRIDS - 1);
    prepare_debug_grid(t, lnrho, uu_x, uu_y, uu_z, d_lnrho, d_uu_x, d_uu_y, d_uu_z);
    rungekutta2N_cuda(d_lnrho, d_uu_x, d_uu_y, d_uu_z, d_w_lnrho, d_w_uu_x, d_w_uu_y, d_w_uu_z, d_lnrho_dest,
                      d_uu_x_dest, d_uu_y_dest, d_uu_z_dest, d_div_uu);
    cudaDeviceSynchronize();
    checkErr(cudaMemcpy(GPU_lnrho, d_lnrho_dest, GRID_BYTES, cudaMemcpyDeviceToHost));
    checkErr(cudaMemcpy(GPU_uu_x, d_uu_x_dest, GRID_BYTES, cudaMemcpyDeviceToHost));
    checkErr(cudaMemcpy(GPU_uu_y, d_uu_y_dest, GRID_BYTES, cudaMemcpyDeviceToHost));
    checkErr(cudaMemcpy(GPU_uu_z, d_uu_z_dest, GRID_BYTES, cudaMemcpyDeviceToHost));
    cudaDeviceSynchronize();
    const float error = check_grids(lnrho, uu_x, uu_y, uu_z, GPU_lnrho, GPU_uu_x, GPU_uu_y, GPU_uu_z);
    printf("\n\t\tTotal error: %f\n", error);
    failures += grid_comparison_failed(error);
  }
  free(GPU_lnrho);
  free(GPU_uu_x);
  free(GPU_uu_y);
  free(GPU_uu_z);

  printf("Diagnostics done. Failures found: %d.\n", failures);
  return failures;
}

float check_grids(float* CPU_lnrho, float* CPU_uu_x, float* CPU_uu_y, float* CPU_uu_z, float* GPU_lnrho,
                  float* GPU_uu_x, float* GPU_uu_y, float* GPU_uu_z) {
  float error = 0.0f;
  float lnrho_error = 0.0f, uu_x_error = 0.0f, uu_y_error = 0.0f, uu_z_error = 0.0f;
  // Raises a field's largest difference and adds the difference to the total.
  const auto account = [&error](float cpu, float gpu, float& field_error) {
    const float diff = fabsf(cpu - gpu);
    if (diff > field_error) field_error = diff;
    error += diff;
  };
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (int i = CX_BOT; i < CX_TOP; ++i) {
        const int idx = grid_idx(i, j, k);
        if (std::isnan(GPU_lnrho[idx]) || std::isnan(GPU_uu_x[idx]) || std::isnan(GPU_uu_y[idx]) ||
            std::isnan(GPU_uu_z[idx])) {
          printf("GPU result contains nan!\n");
          return FLT_MAX;
        }
        account(CPU_lnrho[idx], GPU_lnrho[idx], lnrho_error);
        account(CPU_uu_x[idx], GPU_uu_x[idx], uu_x_error);
        account(CPU_uu_y[idx], GPU_uu_y[idx], uu_y_error);
        account(CPU_uu_z[idx], GPU_uu_z[idx], uu_z_error);
      }
  if (lnrho_error > 0) printf("\n\t\tHighest lnrho_error: %f", lnrho_error);
  if (uu_x_error > 0) printf("\n\t\tHighest uu_x_error: %f", uu_x_error);
  if (uu_y_error > 0) printf("\n\t\tHighest uu_y_error: %f", uu_y_error);
  if (uu_z_error > 0) printf("\n\t\tHighest uu_z_error: %f", uu_z_error);
  const int first = grid_point(0, 0, 0);
  printf("\n\t\tCPU / GPU: %f, %f\n", CPU_uu_y[first], GPU_uu_y[first]);
  return error;
}

void print_grid_data(float* grid) {
  for (int k = 0; k < NZ; ++k) {
    for (int j = 0; j < NY; ++j) {
      for (int i = 0; i < NX; ++i) printf("%f ", grid[grid_idx(i, j, k)]);
      printf("\n");
    }
    printf("\n\n\n");
  }
}
