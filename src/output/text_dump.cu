// The text dump of uu_x on the plane z = 0 at the end of a run.
#include "output/text_dump.h"

#include <cstdio>

#include "config/config.h"
#include "output/files.h"

namespace {

const char* const TEXT_DUMP_PATH = "finalresult_uu_x_zplane0v6.txt";

}  // namespace

// Outer loop over y, inner over x; each line names (y, x).
void write_text_dump(const float* uu_x) {
  FILE* f = open_or_report(TEXT_DUMP_PATH, "w");
  if (f == NULL) return;
  for (int a = 0; a < GLOBAL_NY; a++) {
    for (int b = 0; b < GLOBAL_NX; b++) fprintf(f, "(%d, %d) %f \n", a, b, uu_x[b + a * GLOBAL_NX]);
    fprintf(f, "------------------------------------------\n");
  }
  close_or_report(f, TEXT_DUMP_PATH);
}
