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

// The directory whose lock is the run's.
const char* const RUN_DIR = "data";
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
// machine), else as the holder noted it. A holder writes its note just after
// taking the lock, so a missing note is looked for again for a moment.
std::string holder_of(int fd) {
  const unsigned long local = kernel_holder(fd);
  if (local != 0) return "PID " + std::to_string(local) + " on " + this_host();
  for (int attempt = 0; attempt < 50; attempt++) {
    std::string text, reason;
    if (read_small_file(RUN_LOCK_PATH, 256, &text, &reason) == 1) {
      unsigned long pid = 0;
      char host[257] = "";
      if (sscanf(text.c_str(), "%lu %256s", &pid, host) >= 1)
        return "PID " + std::to_string(pid) + (host[0] != '\0' ? std::string(" on ") + host : "");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "PID unknown";
}

// Notes "PID HOST" in the note file, written whole beside it and renamed
// over it, so that nothing is written through a link of it. Best effort: the
// lock holds whether or not the note is written (a read-only data/).
void write_note() {
  const std::string holder = std::to_string(getpid()) + " " + this_host() + "\n";
  const std::string making = std::string(RUN_LOCK_PATH) + ".saving";
  unlink(making.c_str());
  std::string reason;
  const int fd = safe_open(making.c_str(), O_WRONLY | O_CREAT | O_EXCL, &reason);
  if (fd < 0) return;
  const bool written = write(fd, holder.data(), holder.size()) == (ssize_t)holder.size();
  if (close(fd) == 0 && written && rename(making.c_str(), RUN_LOCK_PATH) == 0) return;
  unlink(making.c_str());
}

std::string working_directory() {
  char dir[PATH_MAX];
  return getcwd(dir, sizeof dir) != nullptr ? dir : ".";
}

}  // namespace

bool lock_run_directory(const char* program) {
  const int fd = open(RUN_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // No data/: there is no run to protect, and a run can save no state.
    if (errno == ENOENT) return true;
    fprintf(stderr, "%s: cannot lock the run directory %s: %s/: %s\n", program, working_directory().c_str(), RUN_DIR,
            errno == ENOTDIR || errno == ELOOP ? "it is not a directory (a link or a file)" : strerror(errno));
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK)
      fprintf(stderr,
              "%s: the run directory %s is in use by another run (%s, which holds the lock of %s/); nothing "
              "was changed\n",
              program, working_directory().c_str(), holder_of(fd).c_str(), RUN_DIR);
    else
      fprintf(stderr, "%s: cannot lock the run directory %s: %s/: %s\n", program, working_directory().c_str(), RUN_DIR,
              strerror(error));
    close(fd);
    return false;
  }
  // The directory locked is the one at data/ now, not one renamed away
  // between the open and the lock.
  struct stat held, now;
  if (fstat(fd, &held) != 0 || lstat(RUN_DIR, &now) != 0 || held.st_dev != now.st_dev || held.st_ino != now.st_ino) {
    fprintf(stderr, "%s: cannot lock the run directory %s: %s/ was replaced while it was being locked\n", program,
            working_directory().c_str(), RUN_DIR);
    close(fd);
    return false;
  }
  write_note();
  lock_fd = fd;
  return true;
}
