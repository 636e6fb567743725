#include "mpi/native_halo_faces.h"

#include "config/grid_layout.cuh"

namespace {

enum Direction { TO_BUFFERS, TO_FIELDS };

// Every x row of every box, in the kernels' order of cells: x fastest, then
// y, then z; field f of box n at values[n] + f * volume(box).
template <Direction direction>
void move_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
  for (int n = 0; n < FACES; n++) {
    const CellBox& b = faces.box[n];
    const size_t cells = (size_t)volume(b);
    const int row = b.extent[0];
    for (int f = 0; f < count; f++) {
      float* values = faces.values[n] + f * cells;
      for (int z = b.origin[2]; z < b.origin[2] + b.extent[2]; z++)
        for (int y = b.origin[1]; y < b.origin[1] + b.extent[1]; y++, values += b.extent[0]) {
          float* const grid = fields.field[f] + grid_idx(b.origin[0], y, z);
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
