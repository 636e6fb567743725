// Raw snapshots of one padded grid array.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "config/config.h"
#include "output/files.h"

namespace {

const size_t GRID_ELEMENTS = (size_t)NX * NY * NZ;
const long long SNAPSHOT_BYTES = (long long)GRID_ELEMENTS * (long long)sizeof(float);

}  // namespace

int write_grid_replacement(const float* grid, const char* path) {
  return write_float_replacement(path, grid, GRID_ELEMENTS);
}

int save_grid_data(float* grid, const char* path) {
  if (!write_grid_replacement(grid, path)) return 0;
  return install_replacement(path);
}

int load_grid_data(float* grid, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0) {
    fprintf(file_errors(), "Error opening %s\n", path);
    return 0;
  }
  if (!S_ISREG(st.st_mode)) {
    fprintf(file_errors(), "Error reading %s: %s, not a snapshot file\n", path,
            S_ISDIR(st.st_mode) ? "a directory" : "not a regular file");
    return 0;
  }
  if ((long long)st.st_size != SNAPSHOT_BYTES) {
    // numpy's default tofile writes float64: twice the size of the grid.
    const char* hint = (long long)st.st_size == 2 * SNAPSHOT_BYTES ? " (float64 values? a snapshot holds float32)" : "";
    fprintf(file_errors(), "Error reading %s: %lld bytes, not the %lld bytes of one grid of float32 values%s\n", path,
            (long long)st.st_size, SNAPSHOT_BYTES, hint);
    return 0;
  }
  FILE* f = open_or_report(path, "rb");
  if (f == NULL) return 0;
  errno = 0;
  const size_t read = fread(grid, sizeof(float), GRID_ELEMENTS, f);
  const int error = errno;
  fclose(f);
  if (read != GRID_ELEMENTS) {
    fprintf(file_errors(), "Error reading %s: %zu of %zu values (%s)\n", path, read, GRID_ELEMENTS,
            error != 0 ? strerror(error) : "the file ended early");
    return 0;
  }
  return 1;
}
