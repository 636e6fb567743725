// SIGTERM and SIGINT, as a batch queue sends them at a job's limit: the run
// notes them, ends the step it is making, saves and stops.
#pragma once

// From here on SIGTERM and SIGINT are noted instead of ending the program.
void note_stop_signals();
// The last stop signal noted, or 0.
int stop_signal();
// The exit status of a run ended by the signal: 128 + its number.
int status_of_signal(int signal);
