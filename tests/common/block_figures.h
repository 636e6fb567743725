// The figures of files and cuts that the tests expect of this build's block:
// the project's stated figures for the delivered block of 128^3 cells, and
// the same relations (3 ghost cells, a 32-cell x pad, 2 pi box sides) for
// any other GPUHYDRO_BLOCK_SIZE.
#pragma once

#include <cstdio>
#include <string>

#include "config/block_size.h"

namespace figures {

constexpr int B = GPUHYDRO_BLOCK_SIZE;
constexpr bool DELIVERED = B == 128;
constexpr long PADDED_CELLS = (long)(B + 64) * (B + 6) * (B + 6);
constexpr long SNAPSHOT_BYTES = 4 * PADDED_CELLS;
constexpr long SLICE_CELLS = (long)(B + 6) * (B + 6);
constexpr long SLICE_BYTES = 4 * SLICE_CELLS;
static_assert(!DELIVERED || (SNAPSHOT_BYTES == 13790208 && SLICE_BYTES == 71824), "the delivered figures");

// The padded extents as data/nn.ac and data/grid_info.ac print them.
inline std::string padded_extents() {
  return DELIVERED ? "192 134 134" : std::to_string(B + 64) + " " + std::to_string(B + 6) + " " + std::to_string(B + 6);
}

// The grid spacing with six decimals.
inline std::string spacing() {
  if (DELIVERED) return "0.049087";
  char text[32];
  snprintf(text, sizeof text, "%f", 6.28318530718 / B);
  return text;
}

// The nine sizes that open data/grid_info.ac, each followed by a space: the
// padded extents, the padded cells, the cells per axis, the x pad and the
// ghost width.
inline std::string grid_sizes() {
  if (DELIVERED) return "192 134 134 3447552 128 128 128 32 3 ";
  const std::string b = std::to_string(B);
  return padded_extents() + " " + std::to_string(PADDED_CELLS) + " " + b + " " + b + " " + b + " 32 3 ";
}

// data/grid_info.ac of a state at `time` (printed with six decimals).
inline std::string grid_info(const std::string& time) {
  const std::string h = spacing();
  return grid_sizes() + h + " " + h + " " + h + " " + time + " \n";
}

// The start-up figure of device memory: every array, the nine grid arrays,
// four w-arrays, 15 reduction scalars and the partial results.
inline std::string device_mib() {
  if (DELIVERED) return "150.366268";
  char text[32];
  const long long partials = (long long)(B / 32) * (B / 8) * (B / 8);
  snprintf(text, sizeof text, "%f", (9.0 * SNAPSHOT_BYTES + 16.0 * B * B * B + 4.0 * (15 + partials)) / 1048576.0);
  return text;
}

}  // namespace figures
