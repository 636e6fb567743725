// The run's data files under data/: raw snapshots of the four fields, the
// grid description, the time-series table and the log of forcing wave
// vectors. Every routine opens, uses and closes its file within one call, and
// checks every write and close: a failure is reported once, naming the path,
// and counted, so that a program can end with a failure status after doing
// what it could.
#pragma once

#include <cstdio>
#include <string>

#include "output/manifest.h"
#include "physics/forcing_run.h"

// ---- Failures ---------------------------------------------------------------

// Where the file routines report failures: standard output unless a program
// sends them elsewhere (the programs other than gpuhydro use standard error).
void send_file_errors_to(FILE* stream);
FILE* file_errors();

// Reports "Error writing <path>: <reason>" for the error number `error` (0
// when unknown) and counts it as lost output.
void report_write_failure(const char* path, int error);
// The same with the reason in words.
void report_write_failure(const char* path, const std::string& reason);
// Failures to open a file for writing, to write it or to put it in place,
// since the program started.
int output_failures();
// The first failure to write (the path and why) since forget_failure, for
// the line that ends a run ("" when there was none); note_failure records
// one that was reported another way (a box's collective writes).
std::string first_failure();
void note_failure(const std::string& what);
void forget_failure();

// Opens path as a regular file, never through a link and never blocking
// (safe_fopen); a file that cannot be opened is reported ("Error opening
// <path>", with the reason unless it is missing) and gives NULL. An open for
// writing or appending that fails counts as lost output.
FILE* open_or_report(const char* path, const char* mode);
// The report of open_or_report.
void report_open_failure(const char* path, const std::string& reason, bool for_writing);
// Flushes and closes f, which was written as path. 1 when every write since
// the open reached the file; else 0, reported once.
int close_or_report(FILE* f, const char* path);

// Writes count floats to f, which was opened for path, then closes it as
// close_or_report does.
int write_floats_and_close(FILE* f, const float* data, size_t count, const char* path);

// 1 if fname is a regular file that can be opened for reading, else 0.
int exists(const char* fname);

// ---- Replacing a file whole ---------------------------------------------------
// New content goes to a replacement file beside the file (same directory, so
// that it can be renamed over it), is flushed to the disk and only then put
// in place by a rename: the file holds either its old or its new content.

// The replacement of path: path with ".saving" appended.
std::string replacement_of(const char* path);
// Opens the replacement of path for binary writing, as a new regular file
// (a stale replacement is removed first); failure reported as "Error opening
// <replacement>: <reason>". A path that exists as anything but a file or a
// link (a directory, a device) is refused (reported) before anything is
// written.
FILE* open_replacement(const char* path);
// Flushes f (the replacement of path) to the disk and closes it. On failure
// reports it, removes the replacement and returns 0.
int finish_replacement(FILE* f, const char* path);
// Writes the replacement of path with count floats, flushed to the disk; 1 on
// success, 0 (reported, no replacement left) on failure.
int write_float_replacement(const char* path, const float* data, size_t count);
// Renames the replacement of path over path; 0 (reported) when it fails or
// the replacement is not (or no longer) a regular file.
int install_replacement(const char* path);
// Removes the replacement of path, if any.
void discard_replacement(const char* path);
// Flushes the directory entries of path's directory to the disk.
void sync_directory_of(const char* path);

// ---- Snapshots ------------------------------------------------------------------

// Writes one padded grid array as raw floats over path, as a whole (through
// its replacement); 1 on success, 0 (reported, path unchanged) on failure.
int save_grid_data(float* grid, const char* path);
// Writes the replacement of path with one padded grid array, flushed to the
// disk; 1 on success, 0 (reported, no replacement left) on failure.
int write_grid_replacement(const float* grid, const char* path);
// Reads one padded grid array. 1 on success; 0 (with a message naming the
// path and the reason) when the file cannot be opened, is not a regular file
// or does not hold exactly one grid of floats (grid unchanged), or when the
// read fails.
int load_grid_data(float* grid, const char* path);
// The checks of load_grid_data before it reads, for a snapshot of `bytes`
// bytes: the open descriptor, or -1 with the message.
int open_snapshot(const char* path, long long bytes);

// ---- Grid information -------------------------------------------------------------

// The path of the grid information file.
extern const char* const GRID_INFO_PATH;
// Replaces data/grid_info.ac (as a whole) with the grid geometry and the time.
void save_grid_information(float time);
// Writes the replacement of data/grid_info.ac, flushed to the disk; 1 on
// success, 0 (reported, no replacement left) on failure.
int write_grid_information_replacement(float time);
// Reads the simulated time back from data/grid_info.ac. 1 on success; 0 (with
// a message naming the file and the reason) when the file is missing or
// unreadable, does not describe this grid exactly (sizes, and spacings to
// their printed digits) or holds a time that is not a finite, non-negative
// number.
int load_grid_information(float* time);

// ---- States -------------------------------------------------------------------------

// The four snapshots of a state, lnrho first: the run's state (the one
// data/grid_info.ac gives the time of), the initial state, and a state that
// holds NaN or Inf, kept apart from the others.
extern const char* const STATE_PATHS[4];
extern const char* const INITIAL_STATE_PATHS[4];
extern const char* const NAN_STATE_PATHS[4];

// Saves the four fields to paths as one set and, with_grid_info, then
// data/grid_info.ac at `time`, with the state's manifest (its time, its
// `step`: the number of steps made, and each file's size and checksum): all
// files are written to their replacements first; only when all are complete
// are they put in place, the grid information last, the manifest after it.
// A save that fails or is interrupted while writing leaves the previous
// files (and the time) as they were and no replacement behind; one
// interrupted while putting the files in place is completed by the next save
// or finish_interrupted_save. 1 when the whole set was saved and its files
// verify against the new manifest.
int save_state(float* const fields[4], const char* const paths[4], bool with_grid_info, float time, long long step);
// The same with what the manifest says of the state besides its files (the
// time to full precision, the step, where the run's loop stood) in `state`;
// the grid information gives the time rounded once to float.
int save_state(float* const fields[4], const char* const paths[4], bool with_grid_info, const Manifest& state);
// The manifest of the set whose first snapshot is paths[0]:
// data/state.manifest for the run's state, data/state0.manifest for the
// initial state, data/state.nan.manifest for the NaN state.
std::string state_manifest_of(const char* const paths[4]);
// Completes a save of the set whose first snapshot is paths[0] that was
// interrupted while its files were being put in place: only replacements of
// the set's files, regular files of the size and checksum its install record
// lists. A record that does not describe such a save is named and left
// alone, as are the files. 0 (reported) only when a file cannot be put in
// place; else 1.
int finish_interrupted_save(const char* const paths[4]);
// Checks the set's files against its manifest: 1 when each is the file the
// manifest lists (the manifest in *state); 0 when there is none (a run from
// before manifests; one line says the state could not be verified); -1 when
// the manifest cannot be read or a file does not belong (each named).
int verify_state(const char* const paths[4], bool with_grid_info, Manifest* state);
// The two halves of save_state after the replacements of the set's files
// are written, for a writer that makes them in its own way (a box split
// among processes): install_state puts them in place as save_state does (1
// when the whole set is in place and verifies against its new manifest);
// discard_state_replacements removes them.
int install_state(const char* const paths[4], bool with_grid_info, double time, long long step);
int install_state(const char* const paths[4], bool with_grid_info, const Manifest& state);
void discard_state_replacements(const char* const paths[4], bool with_grid_info);

// The line that ends a run whose save of step `failed_step` failed, on
// standard output: "Run stopped at step N: saving step M failed (REASON);
// the run directory holds step K", K as data/state.manifest gives it, the
// reason the first failure of the save.
void report_failed_save(long stopped_at, long failed_step);

// ---- Time series and forcing log -----------------------------------------------------

// Starts data/ts.ac with its header unless the file already exists with
// content; a half row at its end (from a write that failed) is cut off and
// kept in data/ts.ac.moved, said on standard error.
void init_ts_file();
// Appends one time-series record (step first, then the columns of the header).
void save_ts(float t, float dt, int step, float urms, float uxrms, float uyrms, float uzrms, float uxmax, float uymax,
             float uzmax, float rhorms, float umax, float rhomax, float uxmin, float uymin, float uzmin, float rhomin,
             float umin);
// The length of data/ts.ac (0 when there is none): recorded with a state,
// so that a run that continues it knows which rows came after it.
long long ts_file_bytes();
// Before a continued run appends: moves the rows past the first state_bytes
// bytes of data/ts.ac (rows of a run that ended after the state was saved
// and before it saved its own) to data/ts.ac.moved, said on standard error.
// -1: the state does not tell, and nothing is moved.
void keep_ts_rows_of_state(long long state_bytes);
// The length of the file at path (0 when there is none or it is not a file).
long long file_bytes(const char* path);
// Moves the bytes of the file at path from `offset` on to the end of its side
// file, path with ".moved" appended (as whole lines), then cuts the file
// there; `what` says on standard error what they are. Nothing is cut unless
// the side file took them.
void move_tail_aside(const char* path, long long offset, const std::string& what);
// Cuts a half row off the end of the log at path (left by a write that
// failed) and keeps it aside (move_tail_aside), so that the next row starts
// a line of its own.
void cut_half_row(const char* path);
// Whether path is a regular file of no bytes (a log left empty by a full
// disk, which gets its header again).
bool is_empty_file(const char* path);
// Moves the rows past the first state_bytes bytes of the log at path aside
// (move_tail_aside), for a continued run; -1: the state does not tell, and
// nothing is moved.
void keep_rows_of_state(const char* path, long long state_bytes);
// What data/ts.ac says about the step of a state at time t.
enum TsStep { TS_NO_ROWS, TS_STEP_FOUND, TS_NO_ROW_AT_TIME };
// The step of the last row of data/ts.ac whose time is t (as far as the
// printed digits of the row and of data/grid_info.ac tell), in *step.
TsStep ts_step_at(float t, int* step);

// Starts data/kk_used.ac with the mean wave number and the header unless the
// file already exists with content; a half row at its end is cut off and
// kept in data/kk_used.ac.moved, as for data/ts.ac.
void init_used_k_file(float kaver);
// Appends the wave vector, phase and amplitude vector of one forced step.
void save_used_k(const ForcingWave& wave);
// The length of data/kk_used.ac, recorded with a state of a forced run.
long long used_k_file_bytes();
// keep_rows_of_state for data/kk_used.ac.
void keep_used_k_rows_of_state(long long state_bytes);
