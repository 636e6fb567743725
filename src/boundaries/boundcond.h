// Periodic fill of the face ghost cells: every ghost cell with exactly one
// coordinate outside the computational domain receives the computational cell
// one period away along that axis. Edges, corners and the x pad cells are
// never written, and only computational cells are read (except by the
// sheared x faces, see below).
#pragma once

#include "gpu/gpu.h"

// The four fields together. The x, y and z faces go to three streams of this
// unit's own (created on first use and again after a device reset), which
// start after earlier default-stream work and finish before later
// default-stream work. Returns without waiting. With shear built in (LSHEAR)
// and a shift d_DELTA_Y that is not negligible, the x faces are the
// sheared-periodic interpolation of the source columns, which reads y ghost
// rows: they then run after the y faces.
void boundcond_cuda(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);

// One scalar field, purely periodic, on the default stream. Returns without
// waiting.
void periodic_boundcond_scal_cuda(float* d_scal);

// The fill of the velocity divergence between the substep kernels, on the
// default stream: the same, except that with shear built in (LSHEAR) its x
// faces are sheared as the four fields' are (by d_DELTA_Y, the shift at the
// time of the state it is the divergence of), after its y faces. Returns
// without waiting.
void boundcond_scal_cuda(float* d_scal);

// Sets of axes, bit a for axis a.
constexpr unsigned axis_bit(int axis) { return 1u << axis; }
constexpr unsigned ALL_AXES = axis_bit(0) | axis_bit(1) | axis_bit(2);

// The plain periodic copies of the face pairs of the axes in `axes` only, of
// `count` fields, on the default stream; returns without waiting. A block of
// a box split among processes fills so the faces along the axes on which it
// is its own neighbour.
void periodic_faces_along(float* const d_fields[], int count, unsigned axes);

// The face kernels. x faces: blocks (6, 4, 1), grid (1, 32, 128); y and z
// faces: blocks (32, 32, 1), grid (4, 4, 6), the grid's z index being the layer.
__global__ void per_x_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);
__global__ void per_y_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);
__global__ void per_z_sides(float* d_lnrho, float* d_uu_x, float* d_uu_y, float* d_uu_z);
__global__ void per_x_sides_scal(float* d_scal);
__global__ void periodic_x_sides_scal(float* d_scal);
__global__ void periodic_y_sides_scal(float* d_scal);
__global__ void periodic_z_sides_scal(float* d_scal);
