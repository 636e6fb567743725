// gpuhydro: one run of the simulation from the compiled-in initial state.
// Takes no arguments and reads no input; writes under data/ of the working
// directory, which must hold data/ and data/animation/.
#include <sys/stat.h>

#include <cstdio>

#include "output/files.h"
#include "output/previous_run.h"
#include "output/run_lock.h"
#include "run/run.h"

// Status 0 after a complete run, 1 when any of its files could not be written
// (each failure has been reported), another run holds the run directory or
// an earlier run in it cannot be moved aside (data/previous/), 2
// for any argument (nothing is written: a mistyped option must not start a
// run that replaces the state).
int main(int argc, char** argv) {
  if (argc > 1) {
    fprintf(stderr,
            "gpuhydro: takes no arguments, not '%s'\n"
            "Usage: gpuhydro\n"
            "Runs the simulation from its compiled-in initial state in the working directory,\n"
            "which must hold data/ and data/animation/; gpuhydro_continue STEPS goes on from it.\n",
            argv[1]);
    return 2;
  }
  check_run_environment();
  // The program makes no directories and, without data/animation/, ends at
  // its first cut with status 255: the hint comes before any work.
  struct stat folder;
  if (stat("data/animation", &folder) != 0 || !S_ISDIR(folder.st_mode))
    fputs(
        "gpuhydro: no data/animation/ in the working directory, so the run cannot write its files: "
        "make data/ and data/animation/ first, or use tools/run.sh\n",
        stderr);
  if (!lock_run_directory("gpuhydro") || !move_earlier_run_aside("gpuhydro")) return 1;
  RunState s = {};
  start_new_run(&s);
  while (loop_test(&s)) run_pass(&s);
  const int made = s.loop.step;
  if (finish_run(&s) == SAVE_FAILED) {
    report_failed_save(made, made);
    return 1;
  }
  return output_failures() > 0 ? 1 : 0;
}
