#include "diagnostics/verification/refreduce.h"

#include <cfloat>
#include <cmath>

#include "config/config.h"
#include "config/grid_layout.cuh"

namespace {

// Visits the computational domain with k outermost and i innermost and
// passes every cell's grid index to `visit`.
template <typename Visit>
void for_domain(Visit visit) {
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (int i = CX_BOT; i < CX_TOP; ++i) visit(grid_idx(i, j, k));
}

float magnitude(const float* x, const float* y, const float* z, int idx) {
  return sqrtf((x[idx] * x[idx] + y[idx] * y[idx]) + z[idx] * z[idx]);
}

// Largest (sign 1) or smallest (sign -1) cell value; ordered comparisons skip NaN.
template <typename Cell>
float extremum(Cell cell, float sign) {
  float extreme = -sign * FLT_MAX;
  for_domain([&](int idx) {
    const float candidate = cell(idx);
    if (sign > 0 ? candidate > extreme : candidate < extreme) extreme = candidate;
  });
  return extreme;
}

// Root mean square over the domain cells of the float values `square(idx)`,
// summed in double so that the reference carries no summation error worth
// speaking of.
template <typename Square>
float rms(Square square) {
  double sum = 0.0;
  for_domain([&](int idx) { sum += square(idx); });
  return (float)sqrt(sum / (double)NELEMENTS_FLOAT);
}

}  // namespace

float model_max_vec(float* uu_x, float* uu_y, float* uu_z) {
  return extremum([=](int idx) { return magnitude(uu_x, uu_y, uu_z, idx); }, 1.0f);
}

float model_min_vec(float* uu_x, float* uu_y, float* uu_z) {
  return extremum([=](int idx) { return magnitude(uu_x, uu_y, uu_z, idx); }, -1.0f);
}

float model_max_scal(float* scal) {
  return extremum([=](int idx) { return scal[idx]; }, 1.0f);
}

float model_min_scal(float* d_scal) {
  return extremum([=](int idx) { return d_scal[idx]; }, -1.0f);
}

float model_vec_rms(float* uu_x, float* uu_y, float* uu_z) {
  return rms([=](int idx) { return (uu_x[idx] * uu_x[idx] + uu_y[idx] * uu_y[idx]) + uu_z[idx] * uu_z[idx]; });
}

float model_scal_rms(float* scal) {
  return rms([=](int idx) { return scal[idx] * scal[idx]; });
}

float model_scal_exp_rms(float* scal) {
  return rms([=](int idx) { return expf(scal[idx]) * expf(scal[idx]); });
}
