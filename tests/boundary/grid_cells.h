// Host-side truth of the periodic fill: where a padded-grid cell lies and
// which computational cell is its periodic image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"

inline size_t cell(int x, int y, int z) { return (size_t)grid_idx(x, y, z); }

// -1 below, 0 inside, +1 above the computational range bot .. top-1.
inline int side(int v, int bot, int top) { return v < bot ? -1 : v >= top ? 1 : 0; }

// A face ghost cell: exactly one coordinate outside the computational range,
// and that one within the three ghost layers; with `axes` (bit a for axis a),
// only of the faces of those axes.
inline bool is_face_cell(int x, int y, int z, unsigned axes = 7u) {
  const int sx = side(x, CX_BOT, CX_TOP), sy = side(y, CY_BOT, CY_TOP), sz = side(z, CZ_BOT, CZ_TOP);
  if ((sx != 0) + (sy != 0) + (sz != 0) != 1) return false;
  const int axis = sx != 0 ? 0 : sy != 0 ? 1 : 2;
  return (axes >> axis & 1u) != 0 && x >= CX_BOT - BOUND_SIZE && x < CX_TOP + BOUND_SIZE;
}

// The computational cell one period away from a face cell.
inline size_t periodic_source(int x, int y, int z) {
  x -= side(x, CX_BOT, CX_TOP) * COMP_DOMAIN_SIZE_X;
  y -= side(y, CY_BOT, CY_TOP) * COMP_DOMAIN_SIZE_Y;
  z -= side(z, CZ_BOT, CZ_TOP) * COMP_DOMAIN_SIZE_Z;
  return cell(x, y, z);
}

// Distinct, reproducible values in [-1, 1) for every cell of field f.
inline std::vector<float> pattern(int f) {
  std::vector<float> v(GRID_CELLS);
  uint32_t s = 2463534242u + 977u * (uint32_t)f;
  for (float& x : v) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    x = (float)(s >> 8) / 8388608.0f - 1.0f;
  }
  return v;
}
