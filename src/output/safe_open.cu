// Opening a run's files as regular files only, without following a link and
// without blocking.
#include "output/safe_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What kind of entry st describes, as a reason for refusing it.
const char* not_a_file(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device";
  if (S_ISSOCK(st.st_mode)) return "it is a socket";
  return "it is not a regular file";
}

// The reason an open of path failed with `error`: the kind of entry where
// the system's text would hide it (a link refused by O_NOFOLLOW, a FIFO with
// no reader refused by O_NONBLOCK).
std::string open_failure(const char* path, int error) {
  struct stat st;
  if ((error == ELOOP || error == ENXIO || error == EISDIR || error == EEXIST || error == EWOULDBLOCK) &&
      lstat(path, &st) == 0 && !S_ISREG(st.st_mode))
    return not_a_file(st);
  return strerror(error);
}

}  // namespace

bool in_real_directories(const char* path, std::string* reason) {
  const std::string p = path;
  for (size_t slash = p.find('/', 1); slash != std::string::npos; slash = p.find('/', slash + 1)) {
    const std::string dir = p.substr(0, slash);
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      *reason = "the folder " + dir + std::string(not_a_file(st)).substr(2);
      return false;
    }
  }
  return true;
}

int safe_open(const char* path, int flags, std::string* reason) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (writes && !in_real_directories(path, reason)) {
    errno = ENOTDIR;
    return -1;
  }
  // A file is emptied only once it is known to be the run's own.
  const int fd = open(path, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    *reason = open_failure(path, error);
    errno = error;
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int error = errno;
    *reason = strerror(error);
    close(fd);
    errno = error;
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    *reason = not_a_file(st);
    close(fd);
    errno = EINVAL;
    return -1;
  }
  // A file written in place that has another name elsewhere is not the
  // run's alone: writing it would change the other file too.
  if (writes && st.st_nlink > 1) {
    *reason = "it has " + std::to_string((unsigned long)st.st_nlink) + " hard links (a file of the run has one)";
    close(fd);
    errno = EMLINK;
    return -1;
  }
  if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
    const int error = errno;
    *reason = strerror(error);
    close(fd);
    errno = error;
    return -1;
  }
  // A regular file never blocks; reads and writes go on as usual.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FILE* safe_fopen(const char* path, const char* mode, std::string* reason) {
  int flags = O_RDONLY;
  if (mode[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (mode[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  const int fd = safe_open(path, flags, reason);
  if (fd < 0) return NULL;
  FILE* f = fdopen(fd, mode);
  if (f == NULL) {
    *reason = strerror(errno);
    close(fd);
  }
  return f;
}

int read_small_file(const char* path, size_t limit, std::string* text, std::string* reason) {
  const int fd = safe_open(path, O_RDONLY, reason);
  if (fd < 0) return errno == ENOENT ? 0 : -1;
  text->clear();
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text->size() <= limit) text->append(buffer, (size_t)n);
  const int error = errno;
  close(fd);
  if (n < 0) {
    *reason = strerror(error);
    return -1;
  }
  if (text->size() > limit) {
    *reason = "longer than " + std::to_string(limit) + " bytes";
    return -1;
  }
  return 1;
}

bool is_regular_file(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_real_directory(const char* path) {
  struct stat st;
  return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

int copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return errno;
  std::string reason;
  const int out = safe_open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, &reason);
  if (out < 0) {
    const int error = errno;
    close(in);
    return error;
  }
  int error = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got < 0) error = errno;
      break;
    }
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = write(out, buffer + done, got - done);
      if (put < 0 && errno == EINTR) continue;
      if (put < 0)
        error = errno;
      else
        done += put;
    }
    if (error != 0) break;
  }
  if (error == 0 && fsync(out) != 0) error = errno;
  if (close(out) != 0 && error == 0) error = errno;
  close(in);
  return error;
}
