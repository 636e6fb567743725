// The coupling module's routines with C linkage (gpuhydro_coupling_c.h):
// each forwards to its C++ routine, which checks the arguments, and returns
// the runtime's error code as an int.
#include "gpuhydro_coupling_c.h"

#include <cstdio>
#include <initializer_list>

#include "diagnostics/verification/refreduce.h"
#include "gpuhydro_coupling.h"

static_assert(GPUHYDRO_SUCCESS == cudaSuccess && GPUHYDRO_ERROR_INVALID_VALUE == cudaErrorInvalidValue,
              "the C header's result codes are the runtime's");
static_assert(GPUHYDRO_COPY_HOST_TO_HOST == cudaMemcpyHostToHost &&
                  GPUHYDRO_COPY_HOST_TO_DEVICE == cudaMemcpyHostToDevice &&
                  GPUHYDRO_COPY_DEVICE_TO_HOST == cudaMemcpyDeviceToHost &&
                  GPUHYDRO_COPY_DEVICE_TO_DEVICE == cudaMemcpyDeviceToDevice,
              "the C header's copy directions are the runtime's");

namespace {

float* device(void* p) { return static_cast<float*>(p); }

// The reductions do not check their arrays; here a null one is refused as
// the exchanges refuse theirs, before anything is read.
template <typename Reduce>
int reduce(const char* routine, std::initializer_list<const float*> arrays, float* result, Reduce reduction) {
  for (const float* a : arrays)
    if (a == nullptr || result == nullptr) {
      fprintf(stderr, "%s: a null pointer; nothing is computed\n", routine);
      return cudaErrorInvalidValue;
    }
  *result = reduction();
  return cudaSuccess;
}

// The C++ reductions take non-const pointers but only read.
float* in(const float* p) { return const_cast<float*>(p); }

}  // namespace

extern "C" {

const char* gpuhydro_error_string(int code) { return cudaGetErrorString(static_cast<cudaError_t>(code)); }

int gpuhydro_malloc(void** d_pointer, size_t bytes) { return cudaMalloc(d_pointer, bytes); }
int gpuhydro_free(void* d_pointer) { return cudaFree(d_pointer); }
int gpuhydro_copy(void* destination, const void* source, size_t bytes, int kind) {
  return cudaMemcpy(destination, source, bytes, static_cast<cudaMemcpyKind>(kind));
}

int gpuhydro_load_dconsts(void) {
  load_dconsts();
  return cudaSuccess;
}
int gpuhydro_load_dt(float dt) {
  load_dt(dt);
  return cudaSuccess;
}

int gpuhydro_haloinject(float* grid, void* d_grid, float* halo, void* d_halo, int nx, int ny, int nz, int halo_depth) {
  return haloinject(grid, device(d_grid), halo, device(d_halo), nx, ny, nz, halo_depth);
}
int gpuhydro_haloextract(float* grid, void* d_grid, float* halo, void* d_halo, int nx, int ny, int nz, int halo_depth) {
  return haloextract(grid, device(d_grid), halo, device(d_halo), nx, ny, nz, halo_depth);
}
int gpuhydro_fillhalosindevice(void* d_halo, void* d_grid, int nx, int ny, int nz, int halo_depth) {
  return fillhalosindevice(device(d_halo), device(d_grid), nx, ny, nz, halo_depth);
}
int gpuhydro_fillhalosinhost(void* d_halo, void* d_grid, int nx, int ny, int nz, int halo_depth) {
  return fillhalosinhost(device(d_halo), device(d_grid), nx, ny, nz, halo_depth);
}

int gpuhydro_rungekutta2N(void* d_lnrho, void* d_uu_x, void* d_uu_y, void* d_uu_z, void* d_w_lnrho, void* d_w_uu_x,
                          void* d_w_uu_y, void* d_w_uu_z, void* d_lnrho_dest, void* d_uu_x_dest, void* d_uu_y_dest,
                          void* d_uu_z_dest, int isubstep) {
  return rungekutta2N_cuda(device(d_lnrho), device(d_uu_x), device(d_uu_y), device(d_uu_z), device(d_w_lnrho),
                           device(d_w_uu_x), device(d_w_uu_y), device(d_w_uu_z), device(d_lnrho_dest),
                           device(d_uu_x_dest), device(d_uu_y_dest), device(d_uu_z_dest), isubstep);
}

int gpuhydro_model_max_vec(const float* uu_x, const float* uu_y, const float* uu_z, float* result) {
  return reduce(__func__, {uu_x, uu_y, uu_z}, result, [=] { return model_max_vec(in(uu_x), in(uu_y), in(uu_z)); });
}
int gpuhydro_model_min_vec(const float* uu_x, const float* uu_y, const float* uu_z, float* result) {
  return reduce(__func__, {uu_x, uu_y, uu_z}, result, [=] { return model_min_vec(in(uu_x), in(uu_y), in(uu_z)); });
}
int gpuhydro_model_vec_rms(const float* uu_x, const float* uu_y, const float* uu_z, float* result) {
  return reduce(__func__, {uu_x, uu_y, uu_z}, result, [=] { return model_vec_rms(in(uu_x), in(uu_y), in(uu_z)); });
}
int gpuhydro_model_max_scal(const float* scal, float* result) {
  return reduce(__func__, {scal}, result, [=] { return model_max_scal(in(scal)); });
}
int gpuhydro_model_min_scal(const float* scal, float* result) {
  return reduce(__func__, {scal}, result, [=] { return model_min_scal(in(scal)); });
}
int gpuhydro_model_scal_rms(const float* scal, float* result) {
  return reduce(__func__, {scal}, result, [=] { return model_scal_rms(in(scal)); });
}
int gpuhydro_model_scal_exp_rms(const float* scal, float* result) {
  return reduce(__func__, {scal}, result, [=] { return model_scal_exp_rms(in(scal)); });
}

}  // extern "C"
