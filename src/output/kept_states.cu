#include "output/kept_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "output/files.h"
#include "output/safe_open.h"

namespace fs = std::filesystem;

namespace {

const char* const STATES_DIR = "data/states";

// A directory of the run: made, or there already as a directory itself (a
// link to one elsewhere would take the run's files out of it).
bool make_directory(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    report_write_failure(dir.c_str(), errno);
    return false;
  }
  if (is_real_directory(dir.c_str())) return true;
  report_write_failure(dir.c_str(), std::string("it is not a directory of the run (a link or a file)"));
  return false;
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
