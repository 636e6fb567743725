// Periodic copies of the face layers as native loops: the x faces six cells
// of every computational row, the y and z faces whole computational rows.
#include "boundaries/native_boundcond.h"

#include <cstring>

#include "boundaries/boundcond.h"
#include "boundaries/face_layers.cuh"
#include "config/config.h"
#include "config/grid_layout.cuh"

namespace {

constexpr int LAYERS = 2 * BOUND_SIZE;
constexpr size_t ROW_BYTES = sizeof(float) * COMP_DOMAIN_SIZE_X;

// The face pairs, each shared out among the workers of the enclosing
// parallel region without a barrier at its end: they write disjoint cells
// and read only computational ones.
void x_faces(float* const fields[], int count) {
#pragma omp for schedule(static) nowait
  for (int z = CZ_BOT; z < CZ_TOP; ++z)
    for (int n = 0; n < count; ++n)
      for (int y = CY_BOT; y < CY_TOP; ++y) {
        float* const row = fields[n] + grid_idx(0, y, z);
        for (int layer = 0; layer < LAYERS; ++layer) {
          int source, target;
          face_layer(layer, CX_BOT, CX_TOP, &source, &target);
          row[target] = row[source];
        }
      }
}

void y_faces(float* const fields[], int count) {
#pragma omp for schedule(static) nowait
  for (int z = CZ_BOT; z < CZ_TOP; ++z)
    for (int n = 0; n < count; ++n)
      for (int layer = 0; layer < LAYERS; ++layer) {
        int source, target;
        face_layer(layer, CY_BOT, CY_TOP, &source, &target);
        memcpy(fields[n] + grid_idx(CX_BOT, target, z), fields[n] + grid_idx(CX_BOT, source, z), ROW_BYTES);
      }
}

void z_faces(float* const fields[], int count) {
#pragma omp for collapse(2) schedule(static) nowait
  for (int layer = 0; layer < LAYERS; ++layer)
    for (int y = CY_BOT; y < CY_TOP; ++y) {
      int source, target;
      face_layer(layer, CZ_BOT, CZ_TOP, &source, &target);
      for (int n = 0; n < count; ++n)
        memcpy(fields[n] + grid_idx(CX_BOT, y, target), fields[n] + grid_idx(CX_BOT, y, source), ROW_BYTES);
    }
}

}  // namespace

void native_periodic_faces(float* const fields[], int count, unsigned axes) {
#pragma omp parallel
  {
    if (axes & axis_bit(0)) x_faces(fields, count);
    if (axes & axis_bit(1)) y_faces(fields, count);
    if (axes & axis_bit(2)) z_faces(fields, count);
  }
}

void native_periodic_images_of_row(float* const fields[], int count, int j, int k) {
  const int dy = periodic_image_offset(j, COMP_DOMAIN_SIZE_Y) * GRID_Y_OFFSET;
  const int dz = periodic_image_offset(k, COMP_DOMAIN_SIZE_Z) * GRID_Z_OFFSET;
  for (int n = 0; n < count; ++n) {
    float* const row = fields[n] + grid_idx(CX_BOT, CY_BOT + j, CZ_BOT + k);
    for (int i = 0; i < BOUND_SIZE; ++i) {
      row[i - BOUND_SIZE] = row[COMP_DOMAIN_SIZE_X - BOUND_SIZE + i];
      row[COMP_DOMAIN_SIZE_X + i] = row[i];
    }
    if (dy != 0) memcpy(row + dy, row, ROW_BYTES);
    if (dz != 0) memcpy(row + dz, row, ROW_BYTES);
  }
}
