// Periodic fill of the face ghost cells. One thread per target cell; the
// layer (which of the six cells of a face pair) comes from the thread's x
// index for the x faces and from the block's z index for the y and z faces.
#include "boundaries/boundcond.h"

#include "boundaries/face_layers.cuh"
#include "boundaries/shear_interpolation.cuh"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "fields/field_set.h"
#include "gpu/kept_stream.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "boundaries/native_boundcond.h"
#include "gpu/host_kernels.h"
#endif

// Launch shapes, shared by the four-field and the scalar fill. The x faces
// are strided (six cells per row): small blocks over many rows. The y and z
// faces are contiguous in x: 1024-thread blocks.
static unsigned int blocks_for(int extent, unsigned int block_extent) {
  return (unsigned int)ceilf((float)extent / (float)block_extent);
}
static const dim3 X_FACE_BLOCK(2 * BOUND_SIZE, 4, 1);
static const dim3 X_FACE_GRID(1, blocks_for(COMP_DOMAIN_SIZE_Y, X_FACE_BLOCK.y),
                              blocks_for(COMP_DOMAIN_SIZE_Z, X_FACE_BLOCK.z));
static const dim3 YZ_FACE_BLOCK(32, 32, 1);
static const dim3 Y_FACE_GRID(blocks_for(COMP_DOMAIN_SIZE_X, YZ_FACE_BLOCK.x),
                              blocks_for(COMP_DOMAIN_SIZE_Z, YZ_FACE_BLOCK.y), 2 * BOUND_SIZE);
static const dim3 Z_FACE_GRID(blocks_for(COMP_DOMAIN_SIZE_X, YZ_FACE_BLOCK.x),
                              blocks_for(COMP_DOMAIN_SIZE_Y, YZ_FACE_BLOCK.y), 2 * BOUND_SIZE);

static_assert(SHEAR_INTERP_DEGREE == 1 || SHEAR_INTERP_DEGREE == 5,
              "the sheared x faces interpolate linearly (1) or by the fifth-degree Lagrange polynomial (5)");

// This thread's x-face cell: source column, row and plane, and both indices.
// False for a thread beyond the computational y or z range.
__device__ __forceinline__ bool x_face_cell(int* source_x, int* y, int* z, int* source, int* target) {
  int target_x;
  face_layer(threadIdx.x, d_CX_BOT, d_CX_TOP, source_x, &target_x);
  *y = blockIdx.y * blockDim.y + threadIdx.y + d_CY_BOT;
  *z = blockIdx.z * blockDim.z + threadIdx.z + d_CZ_BOT;
  if (*y >= d_CY_TOP || *z >= d_CZ_TOP) return false;
  *source = d_grid_idx(*source_x, *y, *z);
  *target = d_grid_idx(target_x, *y, *z);
  return true;
}

// This thread's cell of a y or z face: layers along the face's own axis
// (computational range bot .. top-1, index stride stride) from the block's z
// index, x from the block's x index and the remaining coordinate (range
// other_bot .. other_top-1, stride other_stride) from its y index. False
// beyond the computational x or remaining range.
__device__ __forceinline__ bool layered_face_cell(int bot, int top, int stride, int other_bot, int other_top,
                                                  int other_stride, int* source, int* target) {
  int source_layer, target_layer;
  face_layer(blockIdx.z, bot, top, &source_layer, &target_layer);
  const int x = blockIdx.x * blockDim.x + threadIdx.x + d_CX_BOT;
  const int other = blockIdx.y * blockDim.y + threadIdx.y + other_bot;
  if (x >= d_CX_TOP || other >= other_top) return false;
  const int column = x + other * other_stride;
  *source = column + source_layer * stride;
  *target = column + target_layer * stride;
  return true;
}

__device__ __forceinline__ bool y_face_cell(int* source, int* target) {
  return layered_face_cell(d_CY_BOT, d_CY_TOP, d_NX, d_CZ_BOT, d_CZ_TOP, d_NX * d_NY, source, target);
}

__device__ __forceinline__ bool z_face_cell(int* source, int* target) {
  return layered_face_cell(d_CZ_BOT, d_CZ_TOP, d_NX * d_NY, d_CY_BOT, d_CY_TOP, d_NX, source, target);
}

// The x faces of `count` fields: the sheared interpolation of the source
// columns when the faces are sheared, else the periodic copies.
__device__ __forceinline__ void x_sides(float* const* fields, int count) {
  static_assert(INTERP_SLOTS_DEPTH == 2 * BOUND_SIZE && INTERP_SLOTS_Y == 4, "one sample column per x-face thread");
  __shared__ interp_slots s_coord_interp[INTERP_ORDER];
  __shared__ interp_slots s_val_interp[INTERP_ORDER];
  int source_x, y, z, source, target;
  if (!x_face_cell(&source_x, &y, &z, &source, &target)) return;
  if (x_faces_sheared()) {
    for (int n = 0; n < count; ++n)
      fields[n][target] =
          sheared_value(fields[n], source_x, y, z, threadIdx.x, threadIdx.y, s_coord_interp, s_val_interp);
  } else {
    for (int n = 0; n < count; ++n) fields[n][target] = fields[n][source];
  }
}

__global__ void per_x_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  float* const fields[4] = {d_lnrho, d_uu_x, d_uu_y, d_uu_z};
  x_sides(fields, 4);
}

__global__ void per_x_sides_scal(float* d_scal) { x_sides(&d_scal, 1); }

__global__ void per_y_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  int source, target;
  if (!y_face_cell(&source, &target)) return;
  float* const fields[4] = {d_lnrho, d_uu_x, d_uu_y, d_uu_z};
  for (float* field : fields) field[target] = field[source];
}

__global__ void per_z_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  int source, target;
  if (!z_face_cell(&source, &target)) return;
  float* const fields[4] = {d_lnrho, d_uu_x, d_uu_y, d_uu_z};
  for (float* field : fields) field[target] = field[source];
}

__global__ void periodic_x_sides_scal(float* d_scal) {
  int source_x, y, z, source, target;
  if (x_face_cell(&source_x, &y, &z, &source, &target)) d_scal[target] = d_scal[source];
}

__global__ void periodic_y_sides_scal(float* d_scal) {
  int source, target;
  if (y_face_cell(&source, &target)) d_scal[target] = d_scal[source];
}

__global__ void periodic_z_sides_scal(float* d_scal) {
  int source, target;
  if (z_face_cell(&source, &target)) d_scal[target] = d_scal[source];
}

// One blocking stream per face kernel, created on first use and again after
// a device reset has destroyed it. One that cannot be created stays 0, i.e.
// the default stream, and is tried again on the next call.
static cudaStream_t face_streams[3];

void boundcond_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z) {
  for (cudaStream_t& stream : face_streams) keep_stream(&stream);
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (native_host_kernels()) {
    const FieldSet fields = {{d_lnrho, d_uu_x, d_uu_y, d_uu_z}};
    // Sheared x faces stay kernels; they read the y ghost rows (and no z
    // ghost cell).
    const bool sheared = x_faces_sheared();
    native_periodic_faces(fields.field, FIELD_COUNT, sheared ? ALL_AXES & ~axis_bit(0) : ALL_AXES);
    if (sheared) launch<per_x_sides>(X_FACE_GRID, X_FACE_BLOCK, 0, face_streams[1], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
    return;
  }
#endif
  if (LSHEAR) {
    // Sheared x faces read the y ghost rows of their source columns: they
    // follow the y faces on the y faces' stream.
    launch<per_y_sides>(Y_FACE_GRID, YZ_FACE_BLOCK, 0, face_streams[1], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
    launch<per_x_sides>(X_FACE_GRID, X_FACE_BLOCK, 0, face_streams[1], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
  } else {
    launch<per_x_sides>(X_FACE_GRID, X_FACE_BLOCK, 0, face_streams[0], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
    launch<per_y_sides>(Y_FACE_GRID, YZ_FACE_BLOCK, 0, face_streams[1], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
  }
  launch<per_z_sides>(Z_FACE_GRID, YZ_FACE_BLOCK, 0, face_streams[2], d_lnrho, d_uu_x, d_uu_y, d_uu_z);
}

void periodic_boundcond_scal_cuda(float* d_scal) { periodic_faces_along(&d_scal, 1, ALL_AXES); }

void boundcond_scal_cuda(float* d_scal) {
  if (!LSHEAR) return periodic_boundcond_scal_cuda(d_scal);
  // Sheared x faces read the y ghost rows of their source columns.
  periodic_faces_along(&d_scal, 1, axis_bit(1) | axis_bit(2));
  launch<per_x_sides_scal>(X_FACE_GRID, X_FACE_BLOCK, 0, 0, d_scal);
}

void periodic_faces_along(float* const d_fields[], int count, unsigned axes) {
#if !defined(GPUHYDRO_BACKEND_CUDA)
  if (native_host_kernels()) return native_periodic_faces(d_fields, count, axes);
#endif
  for (int n = 0; n < count; ++n) {
    if (axes & axis_bit(0)) launch<periodic_x_sides_scal>(X_FACE_GRID, X_FACE_BLOCK, 0, 0, d_fields[n]);
    if (axes & axis_bit(1)) launch<periodic_y_sides_scal>(Y_FACE_GRID, YZ_FACE_BLOCK, 0, 0, d_fields[n]);
    if (axes & axis_bit(2)) launch<periodic_z_sides_scal>(Z_FACE_GRID, YZ_FACE_BLOCK, 0, 0, d_fields[n]);
  }
}
