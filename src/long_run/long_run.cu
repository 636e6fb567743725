#include "long_run/long_run.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

const long MAX_RUN_STEPS = 1000000000L;

const char* const LONG_RUN_USAGE =
    "  --to-step N             run until the run has made N steps in all (the run of\n"
    "                          gpuhydro has made 1); nothing to do, status 0, if it has\n"
    "  --checkpoint-every K    save the state in data/ every K steps, as the final\n"
    "                          save does\n"
    "  --keep-every M          also keep every M-th state (STEP a multiple of M) as a\n"
    "                          run's state of its own in data/states/STEP/\n"
    "  --walltime HH:MM:SS     save and end (status 0) once the next step would not\n"
    "                          end within this time of the program's start\n"
    "  --quiet                 no per-pass report lines on standard output\n"
    "SIGTERM and SIGINT end the run after the current step, with the state saved\n"
    "(status 143 and 130). Progress goes to standard error, at most every 10 s.\n";

namespace {

// A whole number in [1, max] that is all of text, or 0.
long whole_number(const char* text, long max) {
  if (*text < '0' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  const long n = strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < 1 || n > max) return 0;
  return n;
}

// HH:MM:SS (any number of hours; minutes and seconds below 60) in seconds,
// or 0.
double seconds_of(const char* text) {
  long part[3];
  const char* start = text;
  for (int p = 0; p < 3; p++) {
    const char* end = p < 2 ? strchr(start, ':') : start + strlen(start);
    if (end == nullptr || end == start || end - start > 9) return 0;
    const std::string digits(start, end);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return 0;
    part[p] = strtol(digits.c_str(), nullptr, 10);
    start = end + 1;
  }
  if (part[1] > 59 || part[2] > 59) return 0;
  return 3600.0 * part[0] + 60.0 * part[1] + part[2];
}

}  // namespace

int take_long_run_option(int argc, char** argv, int* n, LongRun* o, std::string* error) {
  const std::string arg = argv[*n];
  if (arg == "--quiet") {
    if (o->quiet) return *error = "--quiet is given twice", -1;
    o->quiet = true;
    return 1;
  }
  long* steps = arg == "--to-step"            ? &o->to_step
                : arg == "--checkpoint-every" ? &o->checkpoint_every
                : arg == "--keep-every"       ? &o->keep_every
                                              : nullptr;
  if (steps == nullptr && arg != "--walltime") return 0;
  if (*n + 1 >= argc) return *error = arg + " needs a value", -1;
  const char* value = argv[++*n];
  if (steps != nullptr) {
    if (*steps != 0) return *error = arg + " is given twice", -1;
    *steps = whole_number(value, MAX_RUN_STEPS);
    if (*steps == 0)
      return *error =
                 arg + " wants a whole number from 1 to " + std::to_string(MAX_RUN_STEPS) + ", not '" + value + "'",
             -1;
    return 1;
  }
  if (o->walltime != 0) return *error = "--walltime is given twice", -1;
  o->walltime = seconds_of(value);
  if (o->walltime <= 0) return *error = std::string("--walltime wants HH:MM:SS (not zero), not '") + value + "'", -1;
  return 1;
}
