// The lock of a run directory, held from the program's start to its end.
#include "output/run_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "output/safe_open.h"

const char* const RUN_LOCK_PATH = "data/gpuhydro.lock";

namespace {

// Kept open (and so locked) until the process ends.
int lock_fd = -1;

std::string this_host() {
  char host[HOST_NAME_MAX + 1] = "";
  gethostname(host, sizeof host);
  host[HOST_NAME_MAX] = '\0';
  return host;
}

// The PID of the process that holds the flock on fd's file, as the kernel
// lists it in /proc/locks (Linux); 0 when it does not say.
unsigned long kernel_holder(int fd) {
  struct stat st;
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr || fstat(fd, &st) != 0) {
    if (locks != nullptr) fclose(locks);
    return 0;
  }
  char line[512];
  unsigned long pid = 0;
  while (pid == 0 && fgets(line, sizeof line, locks) != nullptr) {
    char kind[32], mode[32];
    unsigned long holder = 0, inode = 0;
    unsigned major_id = 0, minor_id = 0;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"
    if (sscanf(line, "%*s %31s %*s %31s %lu %x:%x:%lu", kind, mode, &holder, &major_id, &minor_id, &inode) == 6 &&
        strcmp(kind, "FLOCK") == 0 && inode == (unsigned long)st.st_ino && major_id == major(st.st_dev) &&
        minor_id == minor(st.st_dev))
      pid = holder;
  }
  fclose(locks);
  return pid;
}

// The holder's "PID on HOST": the kernel's word when it has one (this
// machine), else as the holder recorded it in the file. A holder records it
// just after taking the lock, so an empty file is read again for a moment.
std::string holder_of(int fd) {
  const unsigned long local = kernel_holder(fd);
  if (local != 0) return "PID " + std::to_string(local) + " on " + this_host();
  for (int attempt = 0; attempt < 50; attempt++) {
    char text[256];
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n > 0) {
      text[n] = '\0';
      unsigned long pid = 0;
      char host[sizeof text] = "";
      if (sscanf(text, "%lu %255s", &pid, host) >= 1)
        return "PID " + std::to_string(pid) + (host[0] != '\0' ? std::string(" on ") + host : "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "PID unknown";
}

std::string working_directory() {
  char dir[PATH_MAX];
  return getcwd(dir, sizeof dir) != nullptr ? dir : ".";
}

}  // namespace

bool lock_run_directory(const char* program) {
  std::string reason;
  bool writable = true;
  int fd = safe_open(RUN_LOCK_PATH, O_RDWR | O_CREAT, &reason);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    writable = false;
    fd = safe_open(RUN_LOCK_PATH, O_RDONLY, &reason);
  }
  if (fd < 0) {
    // No data/, or a data/ this process cannot create a file in and that has
    // no lock file yet: it can save no state there (a save creates files).
    if (errno == ENOENT) return true;
    fprintf(stderr, "%s: cannot lock the run directory %s: %s: %s\n", program, working_directory().c_str(),
            RUN_LOCK_PATH, reason.c_str());
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      fprintf(stderr, "%s: the run directory %s is in use by another run (%s, which holds %s); nothing was changed\n",
              program, working_directory().c_str(), holder_of(fd).c_str(), RUN_LOCK_PATH);
    else
      fprintf(stderr, "%s: cannot lock the run directory %s: %s: %s\n", program, working_directory().c_str(),
              RUN_LOCK_PATH, strerror(error));
    close(fd);
    return false;
  }
  if (writable) {
    const std::string holder = std::to_string(getpid()) + " " + this_host() + "\n";
    // Best effort: the lock holds whether or not the note is written.
    if (ftruncate(fd, 0) == 0 && pwrite(fd, holder.data(), holder.size(), 0) == (ssize_t)holder.size()) fsync(fd);
  }
  lock_fd = fd;
  return true;
}
