// The clock of a continued run: where its time, step numbers and cuts take
// up the earlier run (the state itself: resume/resume_point.h).
#pragma once

#include "resume/resume_point.h"
#include "run/run.h"

// Resumes the clock of a continued run where the earlier run left it: the
// time t0, the step numbers from step0 (the last of `passes` steps gets a
// time-series row) and the cut numbering.
void resume_clock(RunState* s, float t0, int step0, long passes);
