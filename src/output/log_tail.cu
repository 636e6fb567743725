// The logs that only grow (data/ts.ac, data/kk_used.ac): their length, and
// rows taken off their end, kept in a side file so that nothing is lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/files.h"
#include "output/safe_open.h"

long long file_bytes(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) ? (long long)st.st_size : 0;
}

void move_tail_aside(const char* path, long long offset, const std::string& what) {
  const std::string moved_path = std::string(path) + ".moved";
  std::string reason;
  const int fd = safe_open(path, O_RDWR, &reason);
  if (fd < 0) return;
  struct stat st;
  std::string tail;
  if (fstat(fd, &st) == 0 && st.st_size > offset) {
    tail.resize((size_t)(st.st_size - offset));
    if (pread(fd, &tail[0], tail.size(), offset) != (ssize_t)tail.size()) tail.clear();
  }
  if (!tail.empty()) {
    if (tail.back() != '\n') tail += '\n';
    FILE* moved = open_or_report(moved_path.c_str(), "a");
    const bool kept = moved != NULL && fwrite(tail.data(), 1, tail.size(), moved) == tail.size() &&
                      close_or_report(moved, moved_path.c_str());
    if (kept && ftruncate(fd, offset) == 0)
      fprintf(stderr, "%s: %s: cut off and kept in %s\n", path, what.c_str(), moved_path.c_str());
    else
      fprintf(stderr, "%s: %s, which could not be moved to %s: the file is left as it is\n", path, what.c_str(),
              moved_path.c_str());
  }
  close(fd);
}

void keep_rows_of_state(const char* path, long long state_bytes) {
  const long long bytes = file_bytes(path);
  if (state_bytes >= 0 && bytes > state_bytes)
    move_tail_aside(path, state_bytes,
                    std::to_string(bytes - state_bytes) +
                        " bytes of rows past the state this run continues (left by a run that ended before it saved "
                        "its own)");
}

bool is_empty_file(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
}

void cut_half_row(const char* path) {
  std::string reason;
  const int fd = safe_open(path, O_RDONLY, &reason);
  if (fd < 0) return;
  struct stat st;
  long long end = fstat(fd, &st) == 0 ? (long long)st.st_size : 0, start = end;
  char c = '\n';
  if (end > 0 && pread(fd, &c, 1, end - 1) == 1 && c != '\n') {
    // Back to the end of the last whole line.
    char buffer[4096];
    while (start > 0) {
      const long long from = std::max(0LL, start - (long long)sizeof buffer);
      const ssize_t n = pread(fd, buffer, (size_t)(start - from), from);
      if (n != start - from) break;
      const char* newline = (const char*)memrchr(buffer, '\n', (size_t)n);
      if (newline != nullptr) {
        start = from + (newline - buffer) + 1;
        break;
      }
      start = from;
    }
  }
  close(fd);
  if (start < end)
    move_tail_aside(path, start,
                    "it ended with a half row (" + std::to_string(end - start) + " bytes, from a write that failed)");
}
