// Helpers of the tests that hold the host backend's two ways of running the
// hot kernels against each other: rich random grid arrays, running a piece
// of work on one way, comparing results bit for bit and standard output
// without its timing figures.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "gpu/host_kernels.h"

namespace both_paths {

constexpr size_t GRID_FLOATS = (size_t)NX * NY * NZ;
constexpr size_t W_FLOATS = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;

// Reproducible noise in [-1, 1) from an index and a seed.
inline float noise(uint32_t n, uint32_t seed) {
  uint32_t h = n * 2654435761u ^ seed * 0x9e3779b9u;
  h ^= h >> 16;
  h *= 0x7feb352du;
  h ^= h >> 15;
  h *= 0x846ca68bu;
  h ^= h >> 16;
  return (float)(h & 0xffffffu) / 8388608.0f - 1.0f;
}

// A grid array with a value in every cell, pads and ghost zones included (so
// that reading one wrong neighbour shows): `mean` plus a large-scale wave
// along a seed-dependent direction, a front that changes by `front` within
// two cells, and noise of size `noise_size` at the grid scale.
inline std::vector<float> rich_grid(uint32_t seed, float mean, float wave, float front, float noise_size) {
  std::vector<float> grid(GRID_FLOATS);
  const double k[3] = {1.0 + seed % 3, -2.0 + seed % 5, 1.0 + seed % 2}, h = 2.0 * 3.141592653589793 / 128.0;
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x) {
        const size_t n = (size_t)grid_idx(x, y, z);
        const double px = (x - CX_BOT) * h, py = (y - CY_BOT) * h, pz = (z - CZ_BOT) * h;
        const double front_at = 64.0 + 20.0 * sin(py + 2.0 * pz + seed);
        grid[n] = (float)(mean + wave * sin(k[0] * px + k[1] * py + k[2] * pz + seed) +
                          front * tanh(((x - CX_BOT) - front_at) / 2.0)) +
                  noise_size * noise((uint32_t)n, seed);
      }
  return grid;
}

// The four fields lnrho, uu_x, uu_y, uu_z of a strongly varying flow: all
// three velocity components of order one, fronts, grid-scale noise.
inline std::vector<float> rich_field(int f, uint32_t seed) {
  return f == 0 ? rich_grid(seed + 10 * f, 1.0f, 0.5f, 0.3f, 0.05f) : rich_grid(seed + 10 * f, 0.1f, 0.8f, 0.5f, 0.2f);
}

// An array of `count` values of size `size` around 0, e.g. w-arrays.
inline std::vector<float> noise_array(size_t count, uint32_t seed, float size) {
  std::vector<float> a(count);
  for (size_t n = 0; n < count; ++n) a[n] = size * noise((uint32_t)n, seed);
  return a;
}

// Runs work() on the given way and returns what it printed to standard output.
template <typename Work>
std::string on(HostKernels kernels, Work work) {
  const HostKernels before = host_kernels_choice();
  use_host_kernels(kernels);
  testing::internal::CaptureStdout();
  work();
  // Device printf output appears once the work has run.
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  use_host_kernels(before);
  return out;
}

// Elements whose bits differ, with the first such index, for a failure message.
inline std::string bit_differences(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  size_t count = 0, first = 0;
  for (size_t n = 0; n < a.size(); ++n)
    if (memcmp(&a[n], &b[n], sizeof(float)) != 0 && count++ == 0) first = n;
  if (count == 0) return "";
  std::ostringstream s;
  s << count << " elements differ, the first at " << first << ": " << a[first] << " and " << b[first];
  return s.str();
}

#define EXPECT_SAME_BITS(a, b) EXPECT_EQ(both_paths::bit_differences(a, b), "")

// Standard output with the figures of its timing lines masked: the lines
// themselves must come in the same places. The progress lines of a long run
// (standard error, written whenever 10 s have passed, so anywhere in output
// captured together with standard output) are left out.
inline std::string masked_timings(const std::string& out) {
  static const char* const timing_lines[] = {
      "A Single rungekutta step time elapsed:", "Time elapsed per cycle:", "Avg time:"};
  static const std::regex progress_line(
      "step [0-9]+/[0-9]+, t = [^,]+, [0-9.]+ ms/step, [0-9]+:[0-9]{2}:[0-9]{2} left\n");
  std::istringstream in(std::regex_replace(out, progress_line, ""));
  std::string line, masked;
  while (std::getline(in, line)) {
    for (const char* timing : timing_lines)
      if (line.rfind(timing, 0) == 0) line = std::string(timing) + " <time>";
    masked += line + "\n";
  }
  return masked;
}

}  // namespace both_paths
