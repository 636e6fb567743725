// What a marching thread keeps of each field and the derivatives it takes at
// its point: the z window of its column, and the first and second
// derivatives from the tile (x, y) and the window (z).
#pragma once

#include "config/dconstsextern.cuh"
#include "fields/field_set.h"
#include "gpu/gpu.h"
#include "integration/stencils.cuh"
#include "physics/vec3.cuh"

// A z window: one field at planes z-3 ... z+3 of the thread's column.
constexpr int Z_WINDOW = 7;
constexpr int Z_CENTRE = 3;

// Moves a z window up by one plane: every value one slot towards z-3, and the
// plane at z+3 (grid index `g_front`) enters, read from the array if `front`
// says the array has it and 0 otherwise.
__device__ __forceinline__ void shift_z_window(float window[Z_WINDOW], const float* __restrict__ field, int g_front,
                                               bool front = true) {
  for (int slot = 0; slot < Z_WINDOW - 1; ++slot) window[slot] = window[slot + 1];
  window[Z_WINDOW - 1] = front ? ldg(&field[g_front]) : 0.0f;
}

// A marching thread's z windows of the four fields a substep reads (a
// ConstFieldSet), and their block tiles, in the order of a field set.
struct FourWindows {
  float window[4][Z_WINDOW];
};
struct FourTiles {
  float (*tile[4])[TILE_COLUMNS];
};

// Fills window slots first_slot ... Z_WINDOW - 1 of the four fields, slot s
// from the plane s - Z_CENTRE - 1 planes away from grid point g; the other
// slots hold 0.
__device__ __forceinline__ void fill_z_windows(FourWindows& w, const ConstFieldSet& f, int g, int first_slot) {
#pragma unroll
  for (int n = 0; n < 4; ++n)
#pragma unroll
    for (int slot = 0; slot < Z_WINDOW; ++slot)
      w.window[n][slot] = slot < first_slot ? 0.0f : ldg(&f.field[n][g + (slot - Z_CENTRE - 1) * d_GRID_Z_OFFSET]);
}

// Moves the four windows up by one plane (shift_z_window of each field).
__device__ __forceinline__ void shift_z_windows(FourWindows& w, const ConstFieldSet& f, int g_front,
                                                bool front = true) {
#pragma unroll
  for (int n = 0; n < 4; ++n) shift_z_window(w.window[n], f.field[n], g_front, front);
}

// Loads the four tiles of the plane of grid point g, the centre cells from the
// windows' centre slots, and with `corners` also their corner cells.
template <bool corners = false>
__device__ __forceinline__ void load_tiles(const FourTiles& t, const ConstFieldSet& f, const FourWindows& w, int g,
                                           int tx, int ty) {
#pragma unroll
  for (int n = 0; n < 4; ++n) {
    load_tile(t.tile[n], f.field[n], g, w.window[n][Z_CENTRE], tx, ty);
    if (corners) load_tile_corners(t.tile[n], f.field[n], g, tx, ty);
  }
}

// The first derivatives of a field at the thread's point: x and y from its
// tile, z from its window.
__device__ __forceinline__ Vec3 gradient(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                         const float window[Z_WINDOW]) {
  return {der_scalx(sid_row, sid_column, s_scal), der_scaly(sid_row, sid_column, s_scal),
          der_scalz(window[0], window[1], window[2], window[4], window[5], window[6])};
}

// The second derivatives of a field along x, y and z at the thread's point.
__device__ __forceinline__ Vec3 second_derivatives(int sid_row, int sid_column, const float s_scal[][TILE_COLUMNS],
                                                   const float window[Z_WINDOW]) {
  return {der2_scalx(sid_row, sid_column, s_scal), der2_scaly(sid_row, sid_column, s_scal),
          der2_scalz(sid_row, sid_column, s_scal, window[0], window[1], window[2], window[4], window[5], window[6])};
}
