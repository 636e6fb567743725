#include "mpi/native_halo_faces.h"

#include "config/config.h"
#include "config/grid_layout.cuh"

namespace {

enum Direction { TO_BUFFERS, TO_FIELDS };

// The x rows of one box of one field, in the kernels' order of cells: x
// fastest, then y, then z. Rows are ROW cells long, a length known to the
// compiler: the x faces' rows of three cells copy several times faster so.
// They are shared out along the box's longer side (a y face is three rows
// high, a z face three planes deep), with no barrier at the end.
template <Direction direction, int ROW>
void move_rows(const CellBox& b, float* values, float* field) {
  const auto move = [&](int y, int z) {
    float* const box_row = values + ((size_t)z * b.extent[1] + y) * ROW;
    float* const grid_row = field + grid_idx(b.origin[0], b.origin[1] + y, b.origin[2] + z);
    for (int x = 0; x < ROW; x++) {
      if (direction == TO_BUFFERS)
        box_row[x] = grid_row[x];
      else
        grid_row[x] = box_row[x];
    }
  };
  if (b.extent[2] >= b.extent[1]) {
#pragma omp for schedule(static) nowait
    for (int z = 0; z < b.extent[2]; z++)
      for (int y = 0; y < b.extent[1]; y++) move(y, z);
  } else {
    for (int z = 0; z < b.extent[2]; z++)
#pragma omp for schedule(static) nowait
      for (int y = 0; y < b.extent[1]; y++) move(y, z);
  }
}

// Every box, field f of box n at values[n] + f * volume(box). Every row goes
// to a place of its own (the ghost faces do not overlap, nor do the
// buffers), and what is read is never written, so no box waits for another.
// A box spans the computational cells of the axes other than its own: its
// rows are either BOUND_SIZE cells (x faces) or the block's width long.
template <Direction direction>
void move_faces(const FaceBuffers& faces, const FieldSet& fields, int count) {
#pragma omp parallel
  for (int n = 0; n < FACES; n++) {
    const CellBox& b = faces.box[n];
    const size_t cells = (size_t)volume(b);
    for (int f = 0; f < count; f++) {
      float* const values = faces.values[n] + f * cells;
      if (b.extent[0] == BOUND_SIZE)
        move_rows<direction, BOUND_SIZE>(b, values, fields.field[f]);
      else
        move_rows<direction, COMP_DOMAIN_SIZE_X>(b, values, fields.field[f]);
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
