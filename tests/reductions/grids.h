// Test helpers: host grid arrays with poisoned pads and ghost zones, device
// copies of them, and the result scalars and partial-result buffer of the
// reductions.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "gpu/gpu.h"

constexpr size_t GRID_SIZE = (size_t)NX * NY * NZ;
// The block's side (all three are equal).
constexpr int B = COMP_DOMAIN_SIZE_X;
static_assert(COMP_DOMAIN_SIZE_Y == B && COMP_DOMAIN_SIZE_Z == B, "a cubic block");
// Room for the first stages of 128-thread blocks (2048 partial results on the
// delivered grid), and at least for two folds of a 1024-thread second stage.
constexpr int PARTIALS = (B / 32) * (B / 4) * (B / 8) > 2048 ? (B / 32) * (B / 4) * (B / 8) : 2048;

// Grid index of the padded-array point (i, j, k).
inline size_t at(int i, int j, int k) { return (size_t)grid_idx(i, j, k); }

// A grid array holding `outside` in pads and ghost zones and value(i, j, k)
// (padded-array indices) in the computational domain.
template <typename Value>
std::vector<float> grid_of(float outside, Value value) {
  std::vector<float> grid(GRID_SIZE, outside);
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (int i = CX_BOT; i < CX_TOP; ++i) grid[at(i, j, k)] = (float)value(i, j, k);
  return grid;
}

inline std::vector<float> constant_grid(float outside, float value) {
  return grid_of(outside, [=](int, int, int) { return value; });
}

// Reproducible values in [lo, hi): a hash of the cell and a seed.
inline float hashed(int i, int j, int k, uint32_t seed, float lo, float hi) {
  uint32_t h = (uint32_t)i * 73856093u ^ (uint32_t)j * 19349663u ^ (uint32_t)k * 83492791u ^ seed * 2654435761u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return lo + (hi - lo) * (float)(h & 0xffffffu) / 16777216.0f;
}
inline std::vector<float> random_grid(float outside, uint32_t seed, float lo, float hi) {
  return grid_of(outside, [=](int i, int j, int k) { return hashed(i, j, k, seed, lo, hi); });
}

// The four device fields, a result scalar and the partial-result buffer, with
// the device constants loaded once per program.
class DeviceFields : public testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }

  DeviceArray d_lnrho{GRID_SIZE}, d_uu_x{GRID_SIZE}, d_uu_y{GRID_SIZE}, d_uu_z{GRID_SIZE};
  DeviceArray d_result{1};
  DeviceArray d_partial_result{PARTIALS};
};
