// The sheared x faces of a box split among processes. The blocks at the
// box's x ends take their x ghost cells across the box's x boundary from the
// source columns of the opposite end, shifted along y by the shear: the
// blocks of both ends with the same z coordinate gather those columns over
// the whole box in y, and each interpolates its ghost cells in them as the
// single process does in its own arrays, the same bits.
#pragma once

#include "fields/field_set.h"
#include "mpi/decomposition.h"

void start_sheared_x_faces(const Decomposition& d);
void stop_sheared_x_faces();

// After the exchange of the first `count` fields of the set (the four fields,
// or the divergence alone), which left the x ghost cells periodic copies:
// the x ghost cells at the box's x boundary, sheared by the shift d_DELTA_Y
// (plain copies of the gathered columns when the shift is negligible).
// Builds with LSHEAR; returns when done.
void fill_sheared_x_faces(const FieldSet& fields, int count);
