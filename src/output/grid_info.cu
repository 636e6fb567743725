// data/grid_info.ac: the geometry of the box's grid and the simulated time of
// a state.
#include <cstdio>

#include "config/config.h"
#include "output/files.h"

namespace {

const char* const GRID_INFO_PATH = "data/grid_info.ac";

}  // namespace

int print_grid_information(FILE* f, float time) {
  return fprintf(f, "%i %i %i %i %i %i %i %i %i %f %f %f %f \n", GLOBAL_NX, GLOBAL_NY, GLOBAL_NZ,
                 GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ, GLOBAL_CELLS_X, GLOBAL_CELLS_Y, GLOBAL_CELLS_Z, PAD_SIZE,
                 BOUND_SIZE, DX, DY, DZ, (double)time);
}

void save_grid_information(float time) {
  FILE* f = open_or_report(GRID_INFO_PATH, "w");
  if (f == NULL) return;
  print_grid_information(f, time);
  fclose(f);
}

int load_grid_information(float* time) {
  FILE* f = open_or_report(GRID_INFO_PATH, "r");
  if (f == NULL) return 0;
  int geometry[9];
  float spacing[3];
  int fields = fscanf(f, "%i %i %i %i %i %i %i %i %i %f %f %f %f", &geometry[0], &geometry[1], &geometry[2],
                      &geometry[3], &geometry[4], &geometry[5], &geometry[6], &geometry[7], &geometry[8],
                      &spacing[0], &spacing[1], &spacing[2], time);
  fclose(f);
  const int expected[9] = {GLOBAL_NX,      GLOBAL_NY,      GLOBAL_NZ,      GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ,
                           GLOBAL_CELLS_X, GLOBAL_CELLS_Y, GLOBAL_CELLS_Z, PAD_SIZE,
                           BOUND_SIZE};
  bool same_grid = fields == 13;
  for (int n = 0; n < 9 && same_grid; n++) same_grid = geometry[n] == expected[n];
  if (!same_grid) {
    printf("Error reading %s: not a description of this grid\n", GRID_INFO_PATH);
    return 0;
  }
  return 1;
}
