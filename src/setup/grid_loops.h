// Loops over the padded host grid (x fastest) that the initial conditions and
// the debug grids share, and the seed of their random fields.
#pragma once

#include "config/config.h"
#include "config/grid_layout.cuh"

// Seed of the random fields and modulus of the random debug grid.
constexpr int RANDOM_SEED = 1000;

// Physical coordinates of a computational cell of the block, from its index
// in the whole box, evaluated in double.
inline float x_coord(int i) { return (float)((i - CX_BOT + BLOCK_ORIGIN_X) * DX - XORIG); }
inline float y_coord(int j) { return (float)((j - CY_BOT + BLOCK_ORIGIN_Y) * DY - YORIG); }
inline float z_coord(int k) { return (float)((k - CZ_BOT + BLOCK_ORIGIN_Z) * DZ - ZORIG); }

// Calls f(idx, x, y, z) for every cell of the computational domain, k
// outermost and i innermost.
template <typename F>
inline void for_domain(F&& f) {
  for (int k = CZ_BOT; k < CZ_TOP; k++)
    for (int j = CY_BOT; j < CY_TOP; j++)
      for (int i = CX_BOT; i < CX_TOP; i++) f(grid_idx(i, j, k), x_coord(i), y_coord(j), z_coord(k));
}

// Calls f(idx) for every computational cell of the whole box in the same
// order, with idx the cell's index in the block's array, or -1 for a cell of
// another block: a field drawn from one random sequence is the same in every
// split of the box when each block draws all of it and keeps its own cells.
template <typename F>
inline void for_box_domain(F&& f) {
  for (int k = -BLOCK_ORIGIN_Z; k < GLOBAL_CELLS_Z - BLOCK_ORIGIN_Z; k++)
    for (int j = -BLOCK_ORIGIN_Y; j < GLOBAL_CELLS_Y - BLOCK_ORIGIN_Y; j++)
      for (int i = -BLOCK_ORIGIN_X; i < GLOBAL_CELLS_X - BLOCK_ORIGIN_X; i++) {
        const bool own =
            i >= 0 && i < COMP_DOMAIN_SIZE_X && j >= 0 && j < COMP_DOMAIN_SIZE_Y && k >= 0 && k < COMP_DOMAIN_SIZE_Z;
        f(own ? grid_idx(i + CX_BOT, j + CY_BOT, k + CZ_BOT) : -1);
      }
}

// Calls f(idx, i, j, k) for every cell of the padded grid in the same order.
template <typename F>
inline void for_grid(F&& f) {
  for (int k = 0; k < NZ; k++)
    for (int j = 0; j < NY; j++)
      for (int i = 0; i < NX; i++) f(grid_idx(i, j, k), i, j, k);
}

inline bool in_domain(int i, int j, int k) {
  return i >= CX_BOT && i < CX_TOP && j >= CY_BOT && j < CY_TOP && k >= CZ_BOT && k < CZ_TOP;
}

inline void fill_whole_grid(float* a, float value) {
  for_grid([&](int idx, int, int, int) { a[idx] = value; });
}
