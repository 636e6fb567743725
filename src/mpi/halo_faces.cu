#include "mpi/halo_faces.h"

#include <algorithm>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "gpu/twins.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "mpi/native_halo_faces.h"
#endif

namespace {

constexpr int CELLS[3] = {COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z};
constexpr int BOT[3] = {CX_BOT, CY_BOT, CZ_BOT};

// The computational cells of the block, with `axis` narrowed to [first, first + BOUND_SIZE).
CellBox layers_along(int axis, int first) {
  CellBox b;
  for (int a = 0; a < 3; a++) {
    b.origin[a] = a == axis ? first : BOT[a];
    b.extent[a] = a == axis ? BOUND_SIZE : CELLS[a];
  }
  return b;
}

// One thread per cell of face blockIdx.y, x fastest.
__device__ __forceinline__ bool face_cell(const FaceBuffers& faces, int* grid, int* cell, int* cells) {
  const CellBox& b = faces.box[blockIdx.y];
  *cells = b.extent[0] * b.extent[1] * b.extent[2];
  *cell = blockIdx.x * blockDim.x + threadIdx.x;
  if (*cell >= *cells) return false;
  const int x = b.origin[0] + *cell % b.extent[0];
  const int y = b.origin[1] + *cell / b.extent[0] % b.extent[1];
  const int z = b.origin[2] + *cell / (b.extent[0] * b.extent[1]);
  *grid = d_grid_idx(x, y, z);
  return true;
}

__global__ void pack_face_cells(FaceBuffers faces, FieldSet fields, int count) {
  int grid, cell, cells;
  if (!face_cell(faces, &grid, &cell, &cells)) return;
  float* const values = faces.values[blockIdx.y];
  for (int f = 0; f < count; f++) values[f * cells + cell] = fields.field[f][grid];
}

__global__ void unpack_face_cells(FaceBuffers faces, FieldSet fields, int count) {
  int grid, cell, cells;
  if (!face_cell(faces, &grid, &cell, &cells)) return;
  const float* const values = faces.values[blockIdx.y];
  for (int f = 0; f < count; f++) fields.field[f][grid] = values[f * cells + cell];
}

// One launch for all six faces: blocks of 256 threads along the largest face,
// the grid's y index the face.
const dim3 FACE_THREADS(256, 1, 1);
dim3 face_blocks(const FaceBuffers& faces) {
  int largest = 0;
  for (const CellBox& b : faces.box) largest = std::max(largest, volume(b));
  return dim3((largest + FACE_THREADS.x - 1) / FACE_THREADS.x, FACES, 1);
}

}  // namespace

CellBox ghost_face(int face) {
  const int axis = face / 2;
  return layers_along(axis, face % 2 == 0 ? BOT[axis] - BOUND_SIZE : BOT[axis] + CELLS[axis]);
}

CellBox inner_face(int face) {
  const int axis = face / 2;
  return layers_along(axis, face % 2 == 0 ? BOT[axis] : BOT[axis] + CELLS[axis] - BOUND_SIZE);
}

void pack_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
  NATIVE_TWIN(pack_faces, native_pack_faces(faces, fields, count));
  launch<pack_face_cells>(face_blocks(faces), FACE_THREADS, 0, 0, faces, fields, count);
}

void unpack_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
  NATIVE_TWIN(unpack_faces, native_unpack_faces(faces, fields, count));
  launch<unpack_face_cells>(face_blocks(faces), FACE_THREADS, 0, 0, faces, fields, count);
}
