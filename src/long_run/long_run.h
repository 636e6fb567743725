// The options of a long run, taken by gpuhydro_continue and gpuhydro_mpi: a
// run cut into queue jobs saves its state as it goes, runs until a step of
// the whole run rather than for a number of steps, and stops in time before
// a job's limit.
#pragma once

#include <string>

struct LongRun {
  long to_step;           // --to-step N: until the run has made N steps in all (0: not given)
  long checkpoint_every;  // --checkpoint-every K: save the state every K steps (0: at the end only)
  long keep_every;        // --keep-every M: keep every M-th state in data/states/STEP/ (0: none)
  double walltime;        // --walltime TIME (Slurm's forms), in seconds (0: no limit)
  bool quiet;             // --quiet: standard output keeps the start line and the last line alone
};

// The largest value of --to-step, --checkpoint-every and --keep-every, and
// of a number of steps.
extern const long MAX_RUN_STEPS;

// If argv[*n] is one of the options, takes it and its value, leaves *n on
// the last argument taken and returns 1; returns 0 for any other argument;
// -1, with the reason in *error, for a bad or missing value or an option
// given twice.
int take_long_run_option(int argc, char** argv, int* n, LongRun* o, std::string* error);

// The lines of a usage text that explain the options.
extern const char* const LONG_RUN_USAGE;

// Standard output goes to /dev/null from begin(true) to end(): with --quiet
// a job's log keeps the start line and the last line, the progress going to
// standard error.
class QuietSpan {
 public:
  QuietSpan() = default;
  QuietSpan(const QuietSpan&) = delete;
  QuietSpan& operator=(const QuietSpan&) = delete;
  ~QuietSpan() { end(); }
  void begin(bool quiet);
  void end();

 private:
  int kept_ = -1;  // standard output as it was, while silenced
};
// Ends the span that is open, if one is: for a program that leaves from
// inside it (through exit), so that its last line is seen.
void end_quiet_span();
