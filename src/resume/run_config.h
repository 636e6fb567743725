// Whether a run may be taken up by this build: data/config.ac against this
// build's configuration record.
#pragma once

// Compares data/config.ac with this build's record, before the run is
// touched. The constants that shape the steps must agree; those that only
// start a new run (initial state, loop test) may differ.
// - they agree: true, and the record stays as it is;
// - no data/config.ac (a run from before the records): a notice, then this
//   build's record is written; true;
// - they differ: the differences on stderr, naming `program`, and false,
//   unless `force`, which prints them as a notice and records this build's
//   configuration.
bool accept_run_config(const char* program, bool force);
