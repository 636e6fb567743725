// Raw snapshots of one padded grid array.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "output/files.h"
#include "output/safe_open.h"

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

int open_snapshot(const char* path, long long bytes) {
  std::string reason;
  const int fd = safe_open(path, O_RDONLY, &reason);
  if (fd < 0) {
    if (errno == ENOENT)
      fprintf(file_errors(), "Error opening %s\n", path);
    else
      fprintf(file_errors(), "Error reading %s: %s, not a snapshot file\n", path, reason.c_str());
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || (long long)st.st_size != bytes) {
    close(fd);
    // numpy's default tofile writes float64: twice the size of the grid.
    const char* hint = (long long)st.st_size == 2 * bytes ? " (float64 values? a snapshot holds float32)" : "";
    fprintf(file_errors(), "Error reading %s: %lld bytes, not the %lld bytes of one grid of float32 values%s\n", path,
            (long long)st.st_size, bytes, hint);
    return -1;
  }
  return fd;
}

int load_grid_data(float* grid, const char* path) {
  const int fd = open_snapshot(path, SNAPSHOT_BYTES);
  if (fd < 0) return 0;
  FILE* f = fdopen(fd, "rb");
  if (f == NULL) {
    fprintf(file_errors(), "Error reading %s: %s\n", path, strerror(errno));
    close(fd);
    return 0;
  }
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
