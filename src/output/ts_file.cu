// data/ts.ac: the time-series table.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/config.h"
#include "output/files.h"
#include "output/safe_open.h"

namespace {

const char* const TS_PATH = "data/ts.ac";

}  // namespace

long long ts_file_bytes() { return file_bytes(TS_PATH); }

void keep_ts_rows_of_state(long long state_bytes) { keep_rows_of_state(TS_PATH, state_bytes); }

void init_ts_file() {
  int r = exists(TS_PATH);
  printf("Existence %i  \n", r);
  if (r != 0) cut_half_row(TS_PATH);
  // A table left empty (by a full disk, say) gets its header too.
  if (r != 0 && !is_empty_file(TS_PATH)) return;
  FILE* f = open_or_report(TS_PATH, "w");
  if (f == NULL) return;
  fprintf(f, "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n");
  close_or_report(f, TS_PATH);
}

void save_ts(float t, float dt, int step, float urms, float uxrms, float uyrms, float uzrms, float uxmax, float uymax,
             float uzmax, float rhorms, float umax, float rhomax, float uxmin, float uymin, float uzmin, float rhomin,
             float umin) {
  FILE* f = open_or_report(TS_PATH, "a");
  if (f == NULL) return;
  fprintf(f, "%i %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e \n", step, t, dt, urms, uxrms, uyrms, uzrms, uxmax,
          uymax, uzmax, uxmin, uymin, uzmin, rhorms, umax, rhomax, rhomin, umin);
  close_or_report(f, TS_PATH);
}

TsStep ts_step_at(float t, int* step) {
  // Only a file holds rows (a device such as /dev/full would never end).
  std::string reason;
  FILE* f = safe_fopen(TS_PATH, "r", &reason);
  if (f == NULL) return TS_NO_ROWS;
  // A row gives t to 7 significant digits (%e), data/grid_info.ac to 6
  // decimals (%f) of the float: rows within both roundings are at t.
  const double tolerance = 5e-7 + 6e-7 * fabs((double)t);
  bool any_row = false, found = false;
  char line[1024];
  while (fgets(line, sizeof line, f) != NULL) {
    int row_step;
    double row_t;
    if (sscanf(line, "%d %lf", &row_step, &row_t) != 2) continue;  // the header, or a cut row
    any_row = true;
    if (fabs(row_t - (double)t) <= tolerance) {
      found = true;
      *step = row_step;
    }
  }
  fclose(f);
  if (!any_row) return TS_NO_ROWS;
  return found ? TS_STEP_FOUND : TS_NO_ROW_AT_TIME;
}
