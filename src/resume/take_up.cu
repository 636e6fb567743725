// The take-up sequence, and the reader of a single process.
#include "resume/take_up.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/files.h"
#include "resume/resume_clock.h"
#include "resume/resume_point.h"
#include "resume/run_config.h"

namespace {

// Whether dir is a directory of the run (not a link) in which a file can be
// created (tried with a file that is removed again at once: permission bits
// alone do not tell, e.g. for root or on a read-only file system).
bool writable_directory(const char* dir) {
  struct stat st;
  if (lstat(dir, &st) == 0 && !S_ISDIR(st.st_mode)) {
    fprintf(stderr, "Cannot continue: %s/ is not a directory of the run (a link or a file)\n", dir);
    return false;
  }
  const std::string probe = std::string(dir) + "/.gpuhydro_take_up_probe." + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    fprintf(stderr, "Cannot continue: %s/ is not a writable directory (%s)\n", dir, strerror(errno));
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

// Whether every cell of the four fields is finite; the first one that is
// not is named against its file by the lowest process that holds one.
bool cells_are_finite(const StateReader& r, float* const fields[4], const char* const paths[4]) {
  int field = -1;
  size_t cell = 0;
  for (int n = 0; n < 4 && field < 0; n++)
    for (size_t c = 0; c < GRID_CELLS; c++)
      if (!std::isfinite(fields[n][c])) {
        field = n;
        cell = c;
        break;
      }
  if (r.first_with(field >= 0)) {
    const GridCell at = r.file_cell(grid_cell_of(cell));
    fprintf(file_errors(),
            "Error reading %s: cell (%zu, %zu, %zu) holds %f: a state with NaN or Inf cannot be continued\n",
            paths[field], at.x, at.y, at.z, fields[field][cell]);
  }
  return r.everywhere(field < 0);
}

void share_nothing_ints(int*, int) {}
void share_nothing_time(float*) {}
void share_nothing_manifest(Manifest*) {}
bool load_grid(float* const fields[4], const char* const paths[4]) {
  bool loaded = true;
  for (int n = 0; n < 4; n++) loaded = load_grid_data(fields[n], paths[n]) == 1 && loaded;
  return loaded;
}
bool alone(bool mine) { return mine; }
GridCell same_cell(GridCell c) { return c; }

const StateReader SINGLE_PROCESS = {
    true, share_nothing_ints, share_nothing_time, share_nothing_manifest, load_grid, alone, alone, same_cell};

}  // namespace

const StateReader& single_process_reader() { return SINGLE_PROCESS; }

bool take_up_state(const StateReader& r, RunState* s, TakeUp* up) {
  // loaded, verified (1: by the manifest), writable.
  int verdict[3] = {1, 0, 1};
  up->t0 = 0.0f;
  if (r.lead) {
    verdict[0] = finish_interrupted_save(STATE_PATHS) == 1;
    float t = 0.0f;
    verdict[0] = load_grid_information(&t) == 1 && verdict[0];
    verdict[1] = verify_state(STATE_PATHS, true, &up->state);
    verdict[0] = verdict[1] >= 0 && verdict[0];
    // The manifest has the time to full precision; the grid information to
    // its printed digits.
    up->t0 = verdict[1] == 1 ? (float)up->state.time : t;
    verdict[0] = verdict[0] && time_can_advance(up->t0);
  }
  r.share_ints(verdict, 2);
  r.share_time(&up->t0);
  up->recorded = verdict[1] == 1;
  if (up->recorded) r.share_manifest(&up->state);
  float* const* fields = s->host.field;
  // Every file is looked at, so that each fault is named at once.
  bool loaded = r.load(fields, STATE_PATHS) && verdict[0] != 0;
  loaded = loaded && cells_are_finite(r, fields, STATE_PATHS);
  if (r.lead) {
    verdict[2] = writable_directory("data");
    verdict[2] = writable_directory("data/animation") && verdict[2];
    if (!loaded) fputs("Cannot continue: the run directory does not hold a complete state.\n", stderr);
  }
  r.share_ints(&verdict[2], 1);
  if (!loaded || verdict[2] == 0) return false;
  printf("Continuing from t = %f\n", up->t0);
  up->step0 = 0;
  if (r.lead) up->step0 = up->recorded && up->state.step <= INT_MAX ? (int)up->state.step : first_step_after(up->t0);
  r.share_ints(&up->step0, 1);
  return true;
}

bool accept_taken_up_run(const StateReader& r, const char* program, bool force, const TakeUp& up) {
  int accepted = !r.lead || accept_run_config(program, force);
  r.share_ints(&accepted, 1);
  if (accepted && r.lead) keep_logs_of_state(up.record());
  return accepted != 0;
}

long taken_up_target(int step0, long passes, long to_step) {
  return to_step != 0 ? to_step : std::min<long>(INT_MAX, step0 + passes);
}
