#include "long_run/long_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "output/manifest.h"

// A run goes no further than the largest step a state records.
const long MAX_RUN_STEPS = MAX_STATE_STEP;

const char* const LONG_RUN_USAGE =
    "  --to-step N             run until the run has made N steps in all (the run of\n"
    "                          gpuhydro has made 1); nothing to do, status 0, if it has\n"
    "  --checkpoint-every K    save the state in data/ every K steps, as the final\n"
    "                          save does\n"
    "  --keep-every M          also keep every M-th state (STEP a multiple of M) as a\n"
    "                          run's state of its own in data/states/STEP/\n"
    "  --walltime TIME         save and end (status 0) once the next step would not\n"
    "                          end within TIME of the program's start; TIME as Slurm's\n"
    "                          --time: MM, MM:SS, HH:MM:SS, D-HH, D-HH:MM, D-HH:MM:SS\n"
    "  --quiet                 standard output keeps the start line and the last line\n"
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

// A time in one of Slurm's forms, MM, MM:SS, HH:MM:SS, D-HH, D-HH:MM or
// D-HH:MM:SS, in seconds, or -1. The leading field takes any number (so that
// a job's --time can be given as it is written); the others stay below 24
// hours or 60 minutes and seconds.
double seconds_of(const char* text) {
  const std::string all(text);
  const size_t dash = all.find('-');
  std::vector<long> field;
  for (size_t start = dash == std::string::npos ? 0 : dash + 1;;) {
    const size_t end = std::min(all.find(':', start), all.size());
    const std::string digits = all.substr(start, end - start);
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    field.push_back(strtol(digits.c_str(), nullptr, 10));
    if (end == all.size()) break;
    start = end + 1;
  }
  if (field.size() > 3) return -1;
  // The weight and the bound of each field, hours first; without days, one
  // field is minutes and two are minutes and seconds.
  static const double weight[3] = {3600, 60, 1};
  static const long bound[3] = {24, 60, 60};
  const int first = dash != std::string::npos || field.size() == 3 ? 0 : 1;
  double seconds = 0;
  if (dash != std::string::npos) {
    const std::string days = all.substr(0, dash);
    if (days.empty() || days.size() > 9 || days.find_first_not_of("0123456789") != std::string::npos) return -1;
    seconds = 86400.0 * strtol(days.c_str(), nullptr, 10);
  }
  for (size_t f = 0; f < field.size(); f++) {
    const bool leading = f == 0 && dash == std::string::npos;
    if (!leading && field[f] >= bound[first + f]) return -1;
    seconds += weight[first + f] * field[f];
  }
  return seconds;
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
  if (o->walltime <= 0)
    return *error = std::string(
                        "--walltime wants a time above zero as MM, MM:SS, HH:MM:SS, D-HH, D-HH:MM or "
                        "D-HH:MM:SS, not '") +
                    value + "'",
           -1;
  return 1;
}

namespace {
QuietSpan* open_span = nullptr;
}

void end_quiet_span() {
  if (open_span != nullptr) open_span->end();
}

void QuietSpan::begin(bool quiet) {
  if (!quiet || kept_ >= 0) return;
  fflush(stdout);
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0) return;
  kept_ = dup(STDOUT_FILENO);
  if (kept_ >= 0) {
    dup2(null, STDOUT_FILENO);
    open_span = this;
  }
  close(null);
}

void QuietSpan::end() {
  if (kept_ < 0) return;
  fflush(stdout);
  dup2(kept_, STDOUT_FILENO);
  close(kept_);
  kept_ = -1;
  open_span = nullptr;
}
