// Raw snapshots of one padded grid array.
#include <cstdio>

#include "config/config.h"
#include "output/files.h"

namespace {

const size_t GRID_ELEMENTS = (size_t)NX * NY * NZ;

}  // namespace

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
