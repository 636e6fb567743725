// One writer per run directory: every program that writes a run holds an
// exclusive advisory lock on data/gpuhydro.lock for its whole life. The
// kernel releases it when the process ends, however it ends, so a killed run
// leaves no stale lock. The file records the holder's PID and host for the
// refusal of a second writer.
#pragma once

// The lock file.
extern const char* const RUN_LOCK_PATH;

// Takes the lock for this process, or refuses: "<program>: the run directory
// <dir> is in use by another run (PID <pid> on <host>, which holds
// data/gpuhydro.lock); nothing was changed" on standard error, and false.
// Without data/ there is no run to protect, and nothing to lock: true. A
// data/ where the lock file cannot be created (read-only) is locked through
// an existing lock file, or else cannot be written by this process either.
bool lock_run_directory(const char* program);
