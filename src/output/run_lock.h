// One writer per run directory: every program that writes a run holds an
// exclusive advisory lock (flock) on the directory data/ itself for its whole
// life: nothing a user tidies away (a file in it) can take the lock with it.
// The kernel releases it when the process ends, however it ends, so a killed
// run leaves no stale lock. data/gpuhydro.lock notes the holder's PID and
// host, as information for the refusal of a second writer.
#pragma once

// The note of the holder.
extern const char* const RUN_LOCK_PATH;

// Takes the lock for this process, or refuses: "<program>: the run directory
// <dir> is in use by another run (PID <pid> on <host>, which holds the lock
// of data/); nothing was changed" on standard error, and false. Without
// data/ there is no run to protect, and nothing to lock: true. A data/ that
// is a link or a file, or that is replaced while it is being locked, is
// refused.
bool lock_run_directory(const char* program);
