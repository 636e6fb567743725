// The six ghost faces of a block that the periodic fill writes, the layers of
// computational cells that fill the neighbouring blocks' faces, and the
// kernels that move them between grid arrays and contiguous face buffers.
// Face f = 2 * axis + side (side 0 lower, 1 upper); every box spans the
// computational cells of the other two axes, so edges and corners of the
// ghost zone are never touched, as in the periodic fill.
#pragma once

#include "fields/field_set.h"
#include "gpu/gpu.h"

constexpr int FACES = 6;

// A box of cells of the padded block array.
struct CellBox {
  int origin[3];
  int extent[3];
};
inline int volume(const CellBox& b) { return b.extent[0] * b.extent[1] * b.extent[2]; }

// The ghost cells of face f.
CellBox ghost_face(int face);
// The computational cells next to face f, inside the block: their copy fills
// the ghost face on the other side of the neighbouring block across f (the
// block itself when it is its own neighbour, which makes the exchange the
// periodic fill).
CellBox inner_face(int face);

// Six boxes of one kind and, for each, where its values lie: `count` fields
// one after the other, volume(box) floats each, x fastest.
struct FaceBuffers {
  CellBox box[FACES];
  float* values[FACES];
};

// Copies the cells of every box of the first `count` fields of the set into
// its buffer, or back; launched on the default stream, returning without
// waiting (the host backend's native loops return when done).
void pack_faces(const FaceBuffers& faces, const FieldSet& fields, int count);
void unpack_faces(const FaceBuffers& faces, const FieldSet& fields, int count);
