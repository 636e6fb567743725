// The record of the run constants a build was made with (the constants of
// config/run_constants_list.h, as GPUHYDRO_CONFIG and config.h set them):
// one line of the start-up printout, and data/config.ac, "NAME VALUE" per
// line, which says how the run in a directory was made.
#pragma once

// "data/config.ac".
extern const char* const CONFIG_PATH;

// Prints "Run constants in force (data/config.ac): NAME=VALUE ..." as a line.
void print_config_record();

// Writes data/config.ac; 1 on success, 0 (reported and counted as lost
// output) when the file cannot be written.
int write_config_record();

// For gpuhydro_continue, before it touches the run: compares data/config.ac
// with this build's record. The constants that shape the steps must agree;
// those that only start a new run (initial state, loop test) may differ.
// - they agree: returns, and the record stays as it is;
// - no data/config.ac (a run from before the records): a notice, then this
//   build's record is written;
// - they differ: the differences on stderr and exit status 1, unless `force`,
//   which prints them as a notice and records this build's configuration.
void require_same_config(bool force);
// The same check for `program` (which names itself in the refusal): false
// where require_same_config exits.
bool accept_run_config(const char* program, bool force);

// Removes every "--force" from argv (adjusting *argc); true if there was one.
bool take_force_flag(int* argc, char** argv);
