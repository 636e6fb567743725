// The manifest of a saved state: what the state is (its time at full
// precision, its step) and what files make it (each file's name in data/,
// size and CRC-32). A small keyed text file:
//
//   gpuhydro-state 1
//   time 0.012850999645888805
//   step 1
//   ts_bytes 303
//   next_cut_time 0.15000000596046448
//   next_cut_number 0
//   file lnrho.dat 13790208 9f3c11a2
//   ...
//
// The first line names the format and its version; every later line is a
// key and its value. A reader ignores keys it does not know, so a later
// version may add keys; one that changes what a key means, or adds a key a
// reader must not ignore, raises the version, which older readers refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ManifestFile {
  std::string name;  // in the manifest's directory, no '/'
  long long size;
  uint32_t crc;
};

struct Manifest {
  double time = 0.0;
  long long step = 0;  // the number of steps made: the number of the next one
  // The length of data/ts.ac when the state was saved (-1: not recorded):
  // rows past it came later.
  long long ts_bytes = -1;
  // Where the run's loop stood, so that a run that continues the state
  // makes the steps and files the saving run would have made (-1 and empty:
  // not recorded): the time and number of the next animation cut, and with
  // forcing the position in its random-number sequence and the length of
  // data/kk_used.ac.
  double next_cut_time = -1.0;
  long long next_cut_number = -1;
  std::string forcing_rand;
  long long kk_used_bytes = -1;
  std::vector<ManifestFile> files;
};

// The largest step a manifest records: that of the longest run
// (gpuhydro_continue's largest --to-step), so that a run's step and the
// steps it is asked for never overflow an int.
const long long MAX_STATE_STEP = 1000000000LL;

// The text of m.
std::string manifest_text(const Manifest& m);
// Parses text into *m; false with the reason (quoting at most a short
// excerpt of a line) when it is not a manifest of this version: every key
// but `file` given once, a finite time of at least 0, a step from 0 to
// MAX_STATE_STEP, every file listed once, names without '/'.
bool parse_manifest(const std::string& text, Manifest* m, std::string* reason);
// The entry of m for `name`, or null.
const ManifestFile* manifest_entry(const Manifest& m, const std::string& name);

// Reads the manifest at path. 1 on success, 0 when there is none, -1 (reason
// in *reason) when it cannot be read or is not a manifest.
int read_manifest(const char* path, Manifest* m, std::string* reason);
