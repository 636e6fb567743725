// How far a long run is, how fast it goes and how long it still needs: one
// line on standard error every 10 s at most (none in the first 10 s, so a
// short run's standard error stays empty):
// "step S/N, t = T, M ms/step, H:MM:SS left", where M is the median wall
// time of the last steps (outputs included) and the time left is M times the
// steps still to make.
#pragma once

#include <vector>

struct Progress {
  long target;
  double last_line;              // wall seconds of the last line, or of the start
  std::vector<double> recent_s;  // wall seconds of the last steps, oldest first
};

// Wall seconds on a clock that only goes forward.
double wall_seconds();

void start_progress(Progress* p, long target);
// Notes a step of `seconds` after which the run has made `made` steps and is
// at time t; prints the line when it is due and `speaks`.
void step_made(Progress* p, double seconds, long made, double t, bool speaks);
// The median of the recent step times (0 before any step).
double median_step_seconds(const Progress& p);
