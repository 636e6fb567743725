// data/ts.ac: the time-series table.
#include <cstdio>

#include "config/config.h"
#include "output/files.h"

namespace {

const char* const TS_PATH = "data/ts.ac";

}  // namespace

void init_ts_file() {
  int r = exists(TS_PATH);
  printf("Existence %i  \n", r);
  if (r != 0) return;
  FILE* f = open_or_report(TS_PATH, "w");
  if (f == NULL) return;
  fprintf(f, "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n");
  fclose(f);
}

void save_ts(float t, float dt, int step, float urms, float uxrms, float uyrms, float uzrms, float uxmax,
             float uymax, float uzmax, float rhorms, float umax, float rhomax, float uxmin, float uymin,
             float uzmin, float rhomin, float umin) {
  FILE* f = open_or_report(TS_PATH, "a");
  if (f == NULL) return;
  fprintf(f, "%i %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e %e \n", step, t, dt, urms, uxrms, uyrms, uzrms,
          uxmax, uymax, uzmax, uxmin, uymin, uzmin, rhorms, umax, rhomax, rhomin, umin);
  fclose(f);
}
