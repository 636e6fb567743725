// Saving a state as a whole: four snapshots and the grid information that
// carries their time.
//
// The files are written to their replacements first, each flushed to the
// disk. Only when all are complete is a list of them (the install record,
// "<first snapshot>.installing") written; then each replacement is renamed
// over its file, the grid information last, and the record is removed. A
// save that stops before the record exists leaves the old files; one that
// stops after it is completed from the record by the next save or load.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "output/files.h"

const char* const STATE_PATHS[4] = {DATA_LNRHO_PATH, DATA_UU_X_PATH, DATA_UU_Y_PATH, DATA_UU_Z_PATH};
const char* const INITIAL_STATE_PATHS[4] = {"data/lnrho0.dat", "data/uu_x0.dat", "data/uu_y0.dat", "data/uu_z0.dat"};
const char* const NAN_STATE_PATHS[4] = {"data/lnrho.nan.dat", "data/uu_x.nan.dat", "data/uu_y.nan.dat",
                                        "data/uu_z.nan.dat"};

namespace {

std::string install_record_of(const char* const paths[4]) { return std::string(paths[0]) + ".installing"; }

// Writes the install record listing `files`, flushed to the disk; it too
// appears as a whole, through its replacement.
bool write_install_record(const std::string& record, const std::vector<const char*>& files) {
  FILE* f = open_replacement(record.c_str());
  if (f == NULL) return false;
  for (const char* file : files) fprintf(f, "%s\n", file);
  if (!finish_replacement(f, record.c_str())) return false;
  if (!install_replacement(record.c_str())) {
    discard_replacement(record.c_str());
    return false;
  }
  sync_directory_of(record.c_str());
  return true;
}

// Puts every listed file whose replacement exists in place, then removes the
// record. False (reported) when a rename fails: the record stays, so that the
// next attempt finishes the job.
bool install_listed(const std::string& record, const std::vector<std::string>& files) {
  bool installed = true;
  for (const std::string& file : files)
    if (access(replacement_of(file.c_str()).c_str(), F_OK) == 0)
      installed = install_replacement(file.c_str()) && installed;
  if (!installed) return false;
  sync_directory_of(record.c_str());
  unlink(record.c_str());
  sync_directory_of(record.c_str());
  return true;
}

// The files of a state: its four snapshots and, with_grid_info, the grid
// information (put in place last).
std::vector<const char*> files_of_state(const char* const paths[4], bool with_grid_info) {
  std::vector<const char*> files(paths, paths + 4);
  if (with_grid_info) files.push_back(GRID_INFO_PATH);
  return files;
}

}  // namespace

int finish_interrupted_save(const char* const paths[4]) {
  const std::string record = install_record_of(paths);
  FILE* f = fopen(record.c_str(), "r");
  if (f == NULL) return 1;
  std::vector<std::string> files;
  char line[4096];
  while (fgets(line, sizeof line, f) != NULL) {
    line[strcspn(line, "\n")] = '\0';
    if (line[0] != '\0') files.push_back(line);
  }
  fclose(f);
  fprintf(file_errors(), "Completing the save of %s that was interrupted while its files were put in place\n",
          paths[0]);
  return install_listed(record, files) ? 1 : 0;
}

void discard_state_replacements(const char* const paths[4], bool with_grid_info) {
  for (const char* file : files_of_state(paths, with_grid_info)) discard_replacement(file);
}

int install_state(const char* const paths[4], bool with_grid_info) {
  const std::vector<const char*> files = files_of_state(paths, with_grid_info);
  const std::string record = install_record_of(paths);
  if (!write_install_record(record, files)) {
    discard_state_replacements(paths, with_grid_info);
    return 0;
  }
  return install_listed(record, std::vector<std::string>(files.begin(), files.end())) ? 1 : 0;
}

int save_state(float* const fields[4], const char* const paths[4], bool with_grid_info, float time) {
  if (!finish_interrupted_save(paths)) return 0;
  // The grid information is written first, so that failures are reported in
  // the order in which gpuhydro lists its files, and put in place last.
  bool written = !with_grid_info || write_grid_information_replacement(time);
  for (int n = 0; n < 4; n++) written = write_grid_replacement(fields[n], paths[n]) && written;
  if (!written) {
    discard_state_replacements(paths, with_grid_info);
    return 0;
  }
  return install_state(paths, with_grid_info);
}
