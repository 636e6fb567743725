// Saving a state as a whole: four snapshots, the grid information that
// carries their time, and the manifest that lists them.
//
// The files are written to their replacements first, each flushed to the
// disk. Only when all are complete is the new manifest, with the size and
// checksum of every replacement, put beside the old one as the install
// record ("<manifest>.installing"); then each replacement is renamed over its
// file, the grid information last, and the record over the manifest. A save
// that stops before the record exists leaves the old files; one that stops
// after it is completed from the record by the next save or load, which puts
// in place only replacements that are what the record lists.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "output/checksum.h"
#include "output/files.h"
#include "output/manifest.h"
#include "output/safe_open.h"

const char* const STATE_PATHS[4] = {DATA_LNRHO_PATH, DATA_UU_X_PATH, DATA_UU_Y_PATH, DATA_UU_Z_PATH};
const char* const INITIAL_STATE_PATHS[4] = {"data/lnrho0.dat", "data/uu_x0.dat", "data/uu_y0.dat", "data/uu_z0.dat"};
const char* const NAN_STATE_PATHS[4] = {"data/lnrho.nan.dat", "data/uu_x.nan.dat", "data/uu_y.nan.dat",
                                        "data/uu_z.nan.dat"};

namespace {

std::string directory_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? "" : std::string(path, slash - path + 1);
}

std::string name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// The files of a state: its four snapshots and, with_grid_info, the grid
// information (put in place last).
std::vector<std::string> files_of_state(const char* const paths[4], bool with_grid_info) {
  std::vector<std::string> files(paths, paths + 4);
  if (with_grid_info) files.push_back(GRID_INFO_PATH);
  return files;
}

std::string record_of(const char* const paths[4]) { return state_manifest_of(paths) + ".installing"; }

// Whether the regular file at path has the size and checksum of entry f;
// when not, why, in *why.
bool is_listed_file(const std::string& path, const ManifestFile& f, std::string* why) {
  long long size = 0;
  uint32_t crc = 0;
  std::string reason;
  if (!file_checksum(path.c_str(), &size, &crc, &reason)) {
    *why = path + ": " + reason;
    return false;
  }
  if (size == f.size && crc == f.crc) return true;
  char text[256];
  snprintf(text, sizeof text, "%s: %lld bytes, CRC-32 %08x, not the %lld bytes, %08x listed", path.c_str(), size, crc,
           f.size, f.crc);
  *why = text;
  return false;
}

// The manifest of the replacements of `files`, as the install record,
// written through its own replacement and flushed with its directory.
bool write_install_record(const char* const paths[4], const std::vector<std::string>& files, const Manifest& state) {
  Manifest m = state;
  m.ts_bytes = ts_file_bytes();
  m.files.clear();
  for (const std::string& file : files) {
    ManifestFile f{name_of(file.c_str()), 0, 0};
    std::string reason;
    if (!file_checksum(replacement_of(file.c_str()).c_str(), &f.size, &f.crc, &reason)) {
      // The replacement vanished or changed its kind since it was written.
      report_write_failure(file.c_str(), errno);
      return false;
    }
    m.files.push_back(f);
  }
  const std::string record = record_of(paths);
  FILE* f = open_replacement(record.c_str());
  if (f == NULL) return false;
  fputs(manifest_text(m).c_str(), f);
  if (!finish_replacement(f, record.c_str())) return false;
  if (!install_replacement(record.c_str())) {
    discard_replacement(record.c_str());
    return false;
  }
  sync_directory_of(record.c_str());
  return true;
}

// Puts the listed files whose replacement is there in place, then the record
// as the manifest. False (reported) when one cannot be: the record stays.
bool install_listed(const char* const paths[4], const std::vector<std::string>& files) {
  const std::string record = record_of(paths), manifest = state_manifest_of(paths);
  bool installed = true;
  for (const std::string& file : files) installed = install_replacement(file.c_str()) && installed;
  if (!installed) return false;
  sync_directory_of(record.c_str());
  if (rename(record.c_str(), manifest.c_str()) != 0) {
    report_write_failure(manifest.c_str(), errno);
    return false;
  }
  sync_directory_of(record.c_str());
  return true;
}

// Whether what the manifest m of a run's state (with_grid_info) says of it
// holds together: no step made at time 0 only, and its time the one its
// grid information (data/grid_info.ac, or the replacement an install record
// lists) gives, to the digits that file prints.
bool state_is_consistent(const Manifest& m, bool with_grid_info, std::string* why,
                         const std::string& grid_info = GRID_INFO_PATH) {
  if (!with_grid_info) return true;
  char time[64];
  snprintf(time, sizeof time, "%f", (double)(float)m.time);
  if ((m.step == 0) != (m.time == 0.0)) {
    *why = "its step " + std::to_string(m.step) + " and its time " + time +
           " cannot both hold (a state of step 0 is at " + "time 0, and only it)";
    return false;
  }
  std::string text, reason;
  if (read_small_file(grid_info.c_str(), 4096, &text, &reason) != 1) {
    *why = grid_info + ": " + reason;
    return false;
  }
  std::istringstream words(text);
  std::string field;
  for (int n = 0; n < 13; n++) words >> field;
  if (field == time) return true;
  *why = std::string("its time ") + time + " is not the time " + field + " of " + grid_info;
  return false;
}

// Whether some of the files the record r lists are in place already, in
// the place of those the manifest lists (a save stopped while putting its
// files in place, and a replacement removed since): the manifest no longer
// describes the files.
bool partly_in_place(const Manifest& r, const std::string& dir, const char* const paths[4]) {
  Manifest m;
  std::string why;
  if (read_manifest(state_manifest_of(paths).c_str(), &m, &why) != 1) return false;
  for (const ManifestFile& f : r.files) {
    const ManifestFile* held = manifest_entry(m, f.name);
    const bool listed_before = held != nullptr && held->size == f.size && held->crc == f.crc;
    if (!listed_before && is_listed_file(dir + f.name, f, &why)) return true;
  }
  return false;
}

// Says why the record is not completed, and what the manifest then holds
// (mixed: some files are the record's already).
void leave_record(const std::string& record, const std::string& why, const char* const paths[4], bool mixed = false) {
  const std::string manifest = state_manifest_of(paths);
  const std::string holds = mixed ? "some files are already those it lists, so " + manifest +
                                        " no longer describes them all and the state cannot be loaded"
                                  : manifest + " holds the state it held";
  fprintf(file_errors(),
          "Not completing the save recorded in %s: %s; the record and the replacements are left alone, and %s\n",
          record.c_str(), why.c_str(), holds.c_str());
}

}  // namespace

std::string state_manifest_of(const char* const paths[4]) {
  const std::string first = paths[0];
  if (first == STATE_PATHS[0]) return "data/state.manifest";
  if (first == INITIAL_STATE_PATHS[0]) return "data/state0.manifest";
  if (first == NAN_STATE_PATHS[0]) return "data/state.nan.manifest";
  return first + ".manifest";
}

int finish_interrupted_save(const char* const paths[4]) {
  const std::string record = record_of(paths), dir = directory_of(paths[0]);
  Manifest r;
  std::string reason;
  const int found = read_manifest(record.c_str(), &r, &reason);
  if (found == 0) return 1;
  if (found < 0) {
    leave_record(record, reason, paths);
    return 1;
  }
  // Only the files of this state, each a replacement that is what the record
  // lists or a file already put in place.
  std::vector<std::string> allowed = files_of_state(paths, true), to_install;
  for (const ManifestFile& f : r.files) {
    bool known = false;
    for (const std::string& a : allowed) known = known || name_of(a.c_str()) == f.name;
    if (!known) {
      leave_record(record, "it lists " + f.name + ", not a file of this state", paths);
      return 1;
    }
  }
  // A record whose files could not make a state of this grid that loads is
  // not completed.
  const long long snapshot_bytes = (long long)sizeof(float) * GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ;
  for (int n = 0; n < 4; n++) {
    const ManifestFile* f = manifest_entry(r, name_of(paths[n]));
    if (f == nullptr) {
      leave_record(record, std::string("it does not list ") + paths[n], paths);
      return 1;
    }
    if (f->size != snapshot_bytes) {
      leave_record(record,
                   std::string("it lists ") + paths[n] + " with " + std::to_string(f->size) + " bytes, not the " +
                       std::to_string(snapshot_bytes) + " of a snapshot of this grid",
                   paths);
      return 1;
    }
  }
  if (paths[0] == STATE_PATHS[0] && manifest_entry(r, name_of(GRID_INFO_PATH)) == nullptr) {
    leave_record(record, std::string("it does not list ") + GRID_INFO_PATH + ", which the run's state needs", paths);
    return 1;
  }
  std::string listed_grid_info = GRID_INFO_PATH;
  for (const ManifestFile& f : r.files) {
    const std::string target = dir + f.name, replacement = replacement_of(target.c_str());
    std::string why_not_replacement, why_not_target;
    if (is_listed_file(replacement, f, &why_not_replacement)) {
      to_install.push_back(target);
      if (target == GRID_INFO_PATH) listed_grid_info = replacement;
    } else if (!is_listed_file(target, f, &why_not_target)) {
      leave_record(record,
                   "neither of " + target + " and its replacement is the file it lists (" + why_not_replacement + ")",
                   paths, partly_in_place(r, dir, paths));
      return 1;
    }
  }
  // Its time must be the one of the grid information it puts in place, or
  // the manifest it becomes would never load.
  std::string inconsistent;
  if (paths[0] == STATE_PATHS[0] && !state_is_consistent(r, true, &inconsistent, listed_grid_info)) {
    leave_record(record, inconsistent, paths, partly_in_place(r, dir, paths));
    return 1;
  }
  fprintf(file_errors(), "Completing the save of %s that was interrupted while its files were put in place\n",
          paths[0]);
  return install_listed(paths, to_install) ? 1 : 0;
}

int verify_state(const char* const paths[4], bool with_grid_info, Manifest* state) {
  const std::string manifest = state_manifest_of(paths);
  Manifest m;
  std::string reason;
  const int found = read_manifest(manifest.c_str(), &m, &reason);
  if (found == 0) {
    if (with_grid_info && !exists(paths[0]) && !exists(GRID_INFO_PATH)) {
      fprintf(file_errors(), "%s holds no state: run gpuhydro or gpuhydro_mpi here first\n",
              directory_of(paths[0]).c_str());
      return -1;
    }
    fprintf(file_errors(), "%s is missing (a run from before state manifests): the state could not be verified\n",
            manifest.c_str());
    return 0;
  }
  if (found < 0) {
    fprintf(file_errors(), "Error reading %s: %s\n", manifest.c_str(), reason.c_str());
    return -1;
  }
  const std::vector<std::string> files = files_of_state(paths, with_grid_info);
  bool verified = true;
  for (const ManifestFile& f : m.files) {
    bool known = false;
    for (const std::string& file : files) known = known || name_of(file.c_str()) == f.name;
    if (!known) {
      fprintf(file_errors(), "Error reading %s: it lists %s, not a file of this state\n", manifest.c_str(),
              f.name.c_str());
      verified = false;
    }
  }
  for (const std::string& file : files) {
    const ManifestFile* f = manifest_entry(m, name_of(file.c_str()));
    std::string why;
    if (f == nullptr) {
      fprintf(file_errors(), "Error reading %s: not listed in %s\n", file.c_str(), manifest.c_str());
      verified = false;
    } else if (!is_listed_file(file, *f, &why)) {
      fprintf(file_errors(), "Error reading %s: it does not belong to the state of %s (%s)\n", file.c_str(),
              manifest.c_str(), why.c_str());
      verified = false;
    }
  }
  if (!verified) return -1;
  std::string why;
  if (!state_is_consistent(m, with_grid_info, &why)) {
    fprintf(file_errors(), "Error reading %s: %s\n", manifest.c_str(), why.c_str());
    return -1;
  }
  *state = m;
  return 1;
}

void discard_state_replacements(const char* const paths[4], bool with_grid_info) {
  for (const std::string& file : files_of_state(paths, with_grid_info)) discard_replacement(file.c_str());
}

int install_state(const char* const paths[4], bool with_grid_info, double time, long long step) {
  Manifest state;
  state.time = time;
  state.step = step;
  return install_state(paths, with_grid_info, state);
}

int install_state(const char* const paths[4], bool with_grid_info, const Manifest& state) {
  const std::vector<std::string> files = files_of_state(paths, with_grid_info);
  if (!write_install_record(paths, files, state)) {
    discard_state_replacements(paths, with_grid_info);
    return 0;
  }
  if (!install_listed(paths, files)) return 0;
  // What is in place now is read back: a file changed or removed by someone
  // else during the save is caught here, not by the next reader.
  Manifest saved;
  const std::string manifest = state_manifest_of(paths);
  if (verify_state(paths, with_grid_info, &saved) != 1 || saved.step != state.step) {
    report_write_failure(manifest.c_str(), std::string("the files in place do not verify against it"));
    return 0;
  }
  return 1;
}

int save_state(float* const fields[4], const char* const paths[4], bool with_grid_info, float time, long long step) {
  Manifest state;
  state.time = time;
  state.step = step;
  return save_state(fields, paths, with_grid_info, state);
}

int save_state(float* const fields[4], const char* const paths[4], bool with_grid_info, const Manifest& state) {
  // The closing line of a run names this save's failure, not an earlier one.
  forget_failure();
  if (!finish_interrupted_save(paths)) return 0;
  // The grid information is written first, so that failures are reported in
  // the order in which gpuhydro lists its files, and put in place last.
  bool written = !with_grid_info || write_grid_information_replacement((float)state.time);
  for (int n = 0; n < 4; n++) written = write_grid_replacement(fields[n], paths[n]) && written;
  if (!written) {
    discard_state_replacements(paths, with_grid_info);
    return 0;
  }
  return install_state(paths, with_grid_info, state);
}
