// gpuhydro coupling module for C and Fortran host codes: every routine of
// gpuhydro_coupling.h with C linkage, an int error code for a result, and
// the device memory calls a code needs that cannot call the CUDA runtime
// itself. A C99 compiler takes this header (-std=c99 -pedantic), and
// gpuhydro/config.h with the grid layout (NX, CX_BOT, ...). The Fortran
// module gpuhydro_coupling declares the same routines.
//
// Installed with the coupling component (see gpuhydro_coupling.h): the
// routines are in <prefix>/lib/gpuhydro/coupling_c.o, beside the objects
// they call; the Fortran module in <prefix>/include/gpuhydro/fortran (the
// .mod) and <prefix>/lib/gpuhydro/fortran/coupling_fortran.o. The objects
// are C++: a C or Fortran program's link adds the C++ and math libraries.
// With CMake (the project enables CXX too, for the package's runtime):
//   target_link_libraries(my_code PRIVATE gpuhydro::coupling)          C
//   target_link_libraries(my_code PRIVATE gpuhydro::coupling_fortran)  Fortran
// By hand, host backend:
//   gcc -std=c99 -I<prefix>/include my_code.c <prefix>/lib/gpuhydro/*.o
//       <prefix>/lib/gpuhydro/libhostrt.a -lboost_context -fopenmp -lstdc++ -lm
//   gfortran -I<prefix>/include/gpuhydro/fortran my_code.f90
//       <prefix>/lib/gpuhydro/fortran/coupling_fortran.o <prefix>/lib/gpuhydro/*.o
//       <prefix>/lib/gpuhydro/libhostrt.a -lboost_context -fopenmp -lstdc++
// cuda backend: nvcc does the objects' device link,
//   nvcc -arch=sm_75 -dlink <prefix>/lib/gpuhydro/*.o -o dlink.o
// and the same lines take dlink.o and -L<cuda>/lib64 -lcudart in place of
// the host runtime and its libraries.
//
// Results: GPUHYDRO_SUCCESS, or the runtime's error code (the cudaError_t
// value the C++ routine returns); gpuhydro_error_string gives its text.
// Arguments a routine cannot work with give GPUHYDRO_ERROR_INVALID_VALUE and
// a line on standard error before any memory is touched.
//
// Layouts (0-based C indices):
//   the exchanges' grid: Nx*Ny*Nz floats, cell (i, j, k) at j + Ny*(i + Nx*k)
//   the substep's fields: NX*NY*NZ floats, padded cell (x, y, z) at
//     x + NX*(y + NY*z), the domain x in [CX_BOT, CX_TOP), y in [CY_BOT,
//     CY_TOP), z in [CZ_BOT, CZ_TOP)
//   the substep's w-arrays: the domain's points only, (x - CX_BOT) +
//     COMP_DOMAIN_SIZE_X*((y - CY_BOT) + COMP_DOMAIN_SIZE_Y*(z - CZ_BOT))
// Device buffers are void pointers from gpuhydro_malloc (or the runtime's
// cudaMalloc): the routines that take them never read them on the host.
#ifndef GPUHYDRO_COUPLING_C_H
#define GPUHYDRO_COUPLING_C_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The two results the routines' own checks give; any other is the runtime's.
#define GPUHYDRO_SUCCESS 0
#define GPUHYDRO_ERROR_INVALID_VALUE 1

// Directions of gpuhydro_copy (the runtime's cudaMemcpyKind values).
#define GPUHYDRO_COPY_HOST_TO_HOST 0
#define GPUHYDRO_COPY_HOST_TO_DEVICE 1
#define GPUHYDRO_COPY_DEVICE_TO_HOST 2
#define GPUHYDRO_COPY_DEVICE_TO_DEVICE 3

// The message of a result code (a static string).
const char* gpuhydro_error_string(int code);

// ---- Device memory ------------------------------------------------------
// cudaMalloc, cudaFree and cudaMemcpy (which waits for the copy).
int gpuhydro_malloc(void** d_pointer, size_t bytes);
int gpuhydro_free(void* d_pointer);
int gpuhydro_copy(void* destination, const void* source, size_t bytes, int kind);

// ---- The device constant table ------------------------------------------
// load_dconsts() and load_dt(dt): GPUHYDRO_SUCCESS (a failed upload ends the
// process, as it does for the C++ routines).
int gpuhydro_load_dconsts(void);
int gpuhydro_load_dt(float dt);

// ---- Halo exchange ------------------------------------------------------
// haloinject, haloextract: grid and halo are host arrays, d_grid and d_halo
// device buffers, of the sizes gpuhydro_coupling.h states.
int gpuhydro_haloinject(float* grid, void* d_grid, float* halo, void* d_halo, int nx, int ny, int nz, int halo_depth);
int gpuhydro_haloextract(float* grid, void* d_grid, float* halo, void* d_halo, int nx, int ny, int nz, int halo_depth);
// fillhalosindevice, fillhalosinhost: the exchanges' device halves.
int gpuhydro_fillhalosindevice(void* d_halo, void* d_grid, int nx, int ny, int nz, int halo_depth);
int gpuhydro_fillhalosinhost(void* d_halo, void* d_grid, int nx, int ny, int nz, int halo_depth);

// ---- One Runge-Kutta substep --------------------------------------------
// rungekutta2N_cuda on device buffers: sources, w-arrays, destinations, each
// lnrho, uu_x, uu_y, uu_z; isubstep 0, 1 or 2.
int gpuhydro_rungekutta2N(void* d_lnrho, void* d_uu_x, void* d_uu_y, void* d_uu_z, void* d_w_lnrho, void* d_w_uu_x,
                          void* d_w_uu_y, void* d_w_uu_z, void* d_lnrho_dest, void* d_uu_x_dest, void* d_uu_y_dest,
                          void* d_uu_z_dest, int isubstep);

// ---- Reference reductions of host fields --------------------------------
// The reductions of gpuhydro/refreduce.h over the domain of host arrays in
// the substep's layout, the value stored in *result.
int gpuhydro_model_max_vec(const float* uu_x, const float* uu_y, const float* uu_z, float* result);
int gpuhydro_model_min_vec(const float* uu_x, const float* uu_y, const float* uu_z, float* result);
int gpuhydro_model_vec_rms(const float* uu_x, const float* uu_y, const float* uu_z, float* result);
int gpuhydro_model_max_scal(const float* scal, float* result);
int gpuhydro_model_min_scal(const float* scal, float* result);
int gpuhydro_model_scal_rms(const float* scal, float* result);
int gpuhydro_model_scal_exp_rms(const float* scal, float* result);

#ifdef __cplusplus
}
#endif

#endif
