#include "output/files.h"

#include <cstdio>

#include "config/config.h"

namespace {

const size_t GRID_ELEMENTS = (size_t)NX * NY * NZ;
const char* const GRID_INFO_PATH = "data/grid_info.ac";
const char* const TS_PATH = "data/ts.ac";
const char* const USED_K_PATH = "data/kk_used.ac";

// Opens path; a file that cannot be opened is reported and gives NULL.
FILE* open_or_report(const char* path, const char* mode) {
  FILE* f = fopen(path, mode);
  if (f == NULL) printf("Error opening %s\n", path);
  return f;
}

}  // namespace

int exists(const char* fname) {
  FILE* f = fopen(fname, "r");
  if (f == NULL) return 0;
  fclose(f);
  return 1;
}

void save_grid_information(float time) {
  FILE* f = open_or_report(GRID_INFO_PATH, "w");
  if (f == NULL) return;
  fprintf(f, "%i %i %i %i %i %i %i %i %i %f %f %f %f \n", NX, NY, NZ, NX * NY * NZ, COMP_DOMAIN_SIZE_X,
          COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z, PAD_SIZE, BOUND_SIZE, DX, DY, DZ, (double)time);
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
  const int expected[9] = {NX, NY, NZ, NX * NY * NZ, COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z,
                           PAD_SIZE, BOUND_SIZE};
  bool same_grid = fields == 13;
  for (int n = 0; n < 9 && same_grid; n++) same_grid = geometry[n] == expected[n];
  if (!same_grid) {
    printf("Error reading %s: not a description of this grid\n", GRID_INFO_PATH);
    return 0;
  }
  return 1;
}

int save_grid_data(float* grid, const char* path) {
  FILE* f = open_or_report(path, "wb");
  if (f == NULL) return 0;
  // A full disk shows up either as a short write or only when the buffered
  // rest is flushed at the close.
  size_t written = fwrite(grid, sizeof(float), GRID_ELEMENTS, f);
  int closed = fclose(f);
  if (written != GRID_ELEMENTS || closed != 0) {
    printf("Error writing %s\n", path);
    return 0;
  }
  return 1;
}

int load_grid_data(float* grid, const char* path) {
  FILE* f = open_or_report(path, "rb");
  if (f == NULL) return 0;
  size_t read = fread(grid, sizeof(float), GRID_ELEMENTS, f);
  fclose(f);
  if (read != GRID_ELEMENTS) {
    printf("Error reading %s: %zu of %zu values\n", path, read, GRID_ELEMENTS);
    return 0;
  }
  return 1;
}

void init_ts_file() {
  int r = exists(TS_PATH);
  printf("Existence %i  \n", r);
  if (r != 0) return;
  FILE* f = open_or_report(TS_PATH, "w");
  if (f == NULL) return;
  fprintf(f, "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n");
  fclose(f);
}

void save_ts(float t, float dt, int step, float urms, float uxrms, float uyrms, float uzrms, float uxmax,
             float uymax, float uzmax, float rhorms, float umax, float rhomax, float uxmin, float uymin,
             float uzmin, float rhomin, float umin) {
  FILE* f = open_or_report(TS_PATH, "a");
  if (f == NULL) return;
  fprintf(f, "%i %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e \n", step, t, dt, urms, uxrms, uyrms, uzrms,
          uxmax, uymax, uzmax, uxmin, uymin, uzmin, rhorms, umax, rhomax, rhomin, umin);
  fclose(f);
}

void init_used_k_file(float kaver) {
  if (exists(USED_K_PATH)) return;
  FILE* f = open_or_report(USED_K_PATH, "w");
  if (f == NULL) return;
  fprintf(f, "kaver = %f \n", kaver);
  fprintf(f, "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n");
  fclose(f);
}

void save_used_k(float kk_vec_x, float kk_vec_y, float kk_vec_z, float phi, float forcing_kk_part_x,
                 float forcing_kk_part_y, float forcing_kk_part_z) {
  FILE* f = open_or_report(USED_K_PATH, "a");
  if (f == NULL) return;
  fprintf(f, "%e %e %e %e %e %e %e \n", kk_vec_x, kk_vec_y, kk_vec_z, phi, forcing_kk_part_x, forcing_kk_part_y,
          forcing_kk_part_z);
  fclose(f);
}
