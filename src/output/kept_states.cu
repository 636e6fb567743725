#include "output/kept_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "output/files.h"

namespace fs = std::filesystem;

namespace {

const char* const STATES_DIR = "data/states";

bool make_directory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
  report_write_failure(dir.c_str(), errno);
  return false;
}

// Copies from to `to`, flushed to the disk; the error number, 0 on success.
int copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return errno;
  const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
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

void remove_tree(const std::string& dir) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace

std::string kept_state_dir(long step) { return std::string(STATES_DIR) + "/" + std::to_string(step); }

int keep_state(long step, const std::vector<std::string>& files) {
  const std::string dir = kept_state_dir(step);
  const std::string making = dir + ".saving", old = dir + ".old";
  if (!make_directory(STATES_DIR)) return 0;
  remove_tree(making);
  remove_tree(old);
  if (!make_directory(making) || !make_directory(making + "/data") || !make_directory(making + "/data/animation"))
    return remove_tree(making), 0;
  for (const std::string& file : files) {
    const std::string to = making + "/data/" + fs::path(file).filename().string();
    const int error = copy_file(file, to);
    if (error != 0) {
      report_write_failure(to.c_str(), error);
      remove_tree(making);
      return 0;
    }
  }
  sync_directory_of((making + "/data/").c_str());
  // An earlier copy of the step goes aside first: a rename does not replace
  // a directory that holds files.
  if (access(dir.c_str(), F_OK) == 0 && rename(dir.c_str(), old.c_str()) != 0) {
    report_write_failure(dir.c_str(), errno);
    remove_tree(making);
    return 0;
  }
  if (rename(making.c_str(), dir.c_str()) != 0) {
    report_write_failure(dir.c_str(), errno);
    rename(old.c_str(), dir.c_str());
    remove_tree(making);
    return 0;
  }
  sync_directory_of(dir.c_str());
  remove_tree(old);
  return 1;
}
