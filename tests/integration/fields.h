// Test helpers: fields sampled from periodic functions, mode amplitudes, the
// device arrays of one step.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <vector>

#include "config/config.h"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "device_array.h"
#include "fields/field_set.h"
#include "gpu/gpu.h"

constexpr size_t GRID_SIZE = (size_t)NX * NY * NZ;
constexpr size_t W_SIZE = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
constexpr int N = COMP_DOMAIN_SIZE_X;  // points per axis, the same on all three
constexpr double PI = 3.141592653589793;
constexpr double SPACING = 2.0 * PI / N;  // the grid spacing of the 2 pi periodic box

// Grid-array index of computational-domain indices (i, j, k); -3 ... -1 and
// N ... N + 2 address the ghost cells.
inline size_t grid_at(int i, int j, int k) { return (size_t)grid_point(i, j, k); }
inline size_t w_at(int i, int j, int k) { return (size_t)w_point(i, j, k); }

// Calls visit(i, j, k) for every computational point.
template <typename Visit>
void for_each_point(Visit visit) {
  for (int k = 0; k < N; ++k)
    for (int j = 0; j < N; ++j)
      for (int i = 0; i < N; ++i) visit(i, j, k);
}

// Fills the whole ghost zone of a grid array (faces, edges and corners) with
// exact periodic copies of its computational cells.
inline void fill_periodic_ghosts(std::vector<float>& grid) {
  const auto wrap = [](int n) { return (n + N) % N; };
  for (int k = -BOUND_SIZE; k < N + BOUND_SIZE; ++k)
    for (int j = -BOUND_SIZE; j < N + BOUND_SIZE; ++j)
      for (int i = -BOUND_SIZE; i < N + BOUND_SIZE; ++i)
        grid[grid_at(i, j, k)] = grid[grid_at(wrap(i), wrap(j), wrap(k))];
}

// A grid array holding f(x, y, z) at the computational points and their
// periodic copies in the whole ghost zone; the pads hold `pad`.
template <typename F>
std::vector<float> periodic_grid(F f, float pad = 0.0f) {
  std::vector<float> grid(GRID_SIZE, pad);
  for_each_point(
      [&](int i, int j, int k) { grid[grid_at(i, j, k)] = (float)f(i * SPACING, j * SPACING, k * SPACING); });
  fill_periodic_ghosts(grid);
  return grid;
}

// Least-squares amplitude of the mode shape(x, y, z) in the computational
// domain of a grid array, for a shape whose square averages to 1/2.
template <typename Shape>
double mode_amplitude(const std::vector<float>& grid, Shape shape) {
  double sum = 0.0;
  for_each_point(
      [&](int i, int j, int k) { sum += grid[grid_at(i, j, k)] * shape(i * SPACING, j * SPACING, k * SPACING); });
  return 2.0 * sum / (double)W_SIZE;
}

// The arrays of one Runge-Kutta step: fields in the order lnrho, uu_x, uu_y, uu_z.
struct StepArrays {
  DeviceArray src[4] = {DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE)};
  DeviceArray w[4] = {DeviceArray(W_SIZE), DeviceArray(W_SIZE), DeviceArray(W_SIZE), DeviceArray(W_SIZE)};
  DeviceArray dest[4] = {DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE),
                         DeviceArray(GRID_SIZE)};
  DeviceArray div{GRID_SIZE};

  // The pointers, as the integrator takes them.
  SubstepArrays arrays() {
    return {{{src[0].get(), src[1].get(), src[2].get(), src[3].get()}},
            {{w[0].get(), w[1].get(), w[2].get(), w[3].get()}},
            {{dest[0].get(), dest[1].get(), dest[2].get(), dest[3].get()}},
            div.get()};
  }
};

template <typename T>
void set_dconst(const T& symbol, T value) {
  ASSERT_EQ(cudaMemcpyToSymbol(symbol, &value, sizeof(T), 0, cudaMemcpyHostToDevice), cudaSuccess);
}
