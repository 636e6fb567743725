#include "mpi/native_halo_faces.h"

#include "config/grid_layout.cuh"

namespace {

enum Direction { TO_BUFFERS, TO_FIELDS };

// Every x row of every box, in the kernels' order of cells: x fastest, then
// y, then z; field f of box n at values[n] + f * volume(box). The rows of
// each box and field are shared out among the workers with no barrier
// between boxes: every row goes to a place of its own (the ghost faces do
// not overlap, nor do the buffers), and what is read is never written.
template <Direction direction>
void move_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
#pragma omp parallel
  for (int n = 0; n < FACES; n++) {
    const CellBox& b = faces.box[n];
    const size_t cells = (size_t)volume(b);
    const int row = b.extent[0], rows_y = b.extent[1], rows = b.extent[1] * b.extent[2];
    for (int f = 0; f < count; f++) {
#pragma omp for schedule(static) nowait
      for (int r = 0; r < rows; r++) {
        float* const values = faces.values[n] + f * cells + (size_t)r * row;
        float* const grid = fields.field[f] + grid_idx(b.origin[0], b.origin[1] + r % rows_y, b.origin[2] + r / rows_y);
        // Loops rather than memcpy: the x faces' rows are 3 cells long.
        if (direction == TO_BUFFERS)
          for (int x = 0; x < row; x++) values[x] = grid[x];
        else
          for (int x = 0; x < row; x++) grid[x] = values[x];
      }
    }
  }
}

}  // namespace

void native_pack_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
  move_faces<TO_BUFFERS>(faces, fields, count);
}

void native_unpack_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
  move_faces<TO_FIELDS>(faces, fields, count);
}
