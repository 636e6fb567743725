#include "output/previous_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output/kept_states.h"
#include "output/safe_open.h"

namespace {

const char* const PREVIOUS_DIR = "data/previous";
// What belongs to one run alone and would mix with a new one's.
const char* const MOVED[] = {"ts.ac", "ts.ac.moved", "kk_used.ac", "kk_used.ac.moved", "states"};
// The manifests describe the snapshots, which stay until they are replaced.
const char* const COPIED[] = {"state.manifest", "state0.manifest", "state.nan.manifest"};

bool present(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A new directory data/previous/N, N the first number not taken, in *dir.
bool make_previous_dir(std::string* dir, std::string* why) {
  if (mkdir(PREVIOUS_DIR, 0755) != 0 && errno != EEXIST)
    return *why = std::string(PREVIOUS_DIR) + ": " + strerror(errno), false;
  if (!is_real_directory(PREVIOUS_DIR)) return *why = std::string(PREVIOUS_DIR) + ": it is not a directory", false;
  for (long n = 1;; n++) {
    *dir = std::string(PREVIOUS_DIR) + "/" + std::to_string(n);
    if (mkdir(dir->c_str(), 0755) == 0) return true;
    if (errno != EEXIST) return *why = *dir + ": " + strerror(errno), false;
  }
}

}  // namespace

bool move_earlier_run_aside(const char* program) {
  std::vector<std::string> moved, copied;
  for (const char* name : MOVED)
    if (present(std::string("data/") + name)) moved.push_back(name);
  if (moved.empty()) return true;
  for (const char* name : COPIED)
    if (present(std::string("data/") + name)) copied.push_back(name);
  std::string dir, why;
  bool done = make_previous_dir(&dir, &why);
  for (size_t n = 0; done && n < copied.size(); n++) {
    const std::string from = "data/" + copied[n], to = dir + "/" + copied[n];
    const int error = copy_file(from, to);
    if (error != 0) done = (why = to + ": " + strerror(error), false);
  }
  for (size_t n = 0; done && n < moved.size(); n++) {
    const std::string from = "data/" + moved[n], to = dir + "/" + moved[n];
    if (rename(from.c_str(), to.c_str()) != 0) done = (why = from + ": " + strerror(errno), false);
  }
  if (!done) {
    fprintf(stderr, "%s: data/ holds an earlier run, which could not be moved aside (%s); nothing was started\n",
            program, why.c_str());
    return false;
  }
  fprintf(stderr,
          "%s: data/ holds an earlier run: its logs, kept states and manifests are moved aside to %s/ "
          "(nothing is deleted)\n",
          program, dir.c_str());
  return true;
}
