// The faults of a run directory that taking up its state refuses before any
// work, one table for both programs that take up a state (gpuhydro_continue
// and gpuhydro_mpi --continue, which share resume/take_up.h), so that their
// checks and messages cannot drift apart: bad grid information and times,
// snapshots that are not snapshots of this grid, a state that does not match
// its manifest or holds NaN or Inf, directories that take no files, an
// unreadable configuration record and a second writer.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fault_util.h"

namespace takeup {

using namespace runutil;
using faultutil::Case;
using faultutil::State;
using faultutil::without_manifest;
namespace fs = std::filesystem;

inline void write_floats(const std::string& path, const std::vector<float>& v, size_t bytes) {
  testutil::write_file(path, std::string((const char*)v.data(), std::min(bytes, v.size() * sizeof(float))));
}

// One field of the start state with one cell changed.
inline std::function<void(const std::string&)> set_cell(int field, int x, int y, int z, float value) {
  return [=](const std::string& dir) {
    std::vector<float> f = InitialState().field(field);
    f[grid_idx(x, y, z)] = value;
    write_floats(dir + "/" + SNAPSHOTS[field], f, SNAPSHOT_BYTES);
  };
}

// Cells of the domain: one well inside it and one on its edges (the first y
// row, the last z row); (100, 60, 70) and (40, 3, 130) on the delivered grid.
const int INNER_X = CX_BOT + 68 * COMP_DOMAIN_SIZE_X / 128, INNER_Y = CY_BOT + 57 * COMP_DOMAIN_SIZE_Y / 128,
          INNER_Z = CZ_BOT + 67 * COMP_DOMAIN_SIZE_Z / 128;
const int EDGE_X = CX_BOT + 8 * COMP_DOMAIN_SIZE_X / 128, EDGE_Y = CY_BOT, EDGE_Z = CZ_TOP - 1;

inline std::function<void(const std::string&)> grid_time(const std::string& time) {
  return [=](const std::string& dir) { testutil::write_file(dir + "/data/grid_info.ac", figures::grid_info(time)); };
}

// The smallest grid spacing, in single precision.
const float DSMIN = (float)std::min({DX, DY, DZ});

// The viscous limit CDTV dsmin^2 / NU_VISC, which no time step exceeds.
inline float viscous_limit() { return (float)(CDTV * DSMIN * DSMIN / NU_VISC); }

// A time with the six decimals of the grid information and the messages.
inline std::string six_decimals(float t) {
  char text[32];
  snprintf(text, sizeof text, "%f", t);
  return text;
}

// The start state of the table: the initial fields at t = 0 with their
// grid information and manifest, and data/animation/.
inline void make_start_state(const testutil::TempDir& dir) {
  make_run_dirs(dir, true, true);
  InitialState init;
  for (int n = 0; n < 4; n++) write_floats(dir / SNAPSHOTS[n], init.field(n), SNAPSHOT_BYTES);
  testutil::write_file(dir / "data/grid_info.ac", GRID_INFO_START);
  faultutil::write_manifest(dir.path(), "0", 0);
}

// The table for `program` (its name, as its refusals give it) run by the
// shell command `run` in the run directory.
inline std::vector<Case> take_up_faults(const std::string& program, const std::string& run) {
  const std::string h = figures::spacing(), bytes = std::to_string(SNAPSHOT_BYTES) + " bytes";
  return {
      {"a FIFO as the grid information: refused before any work, no hang",
       [](const std::string& d) {
         fs::remove(d + "/data/grid_info.ac");
         mkfifo((d + "/data/grid_info.ac").c_str(), 0600);
       },
       "timeout 600 " + run,
       1,
       {"Error reading data/grid_info.ac: it is a FIFO\n",
        "Cannot continue: the run directory does not hold a complete state.\n"},
       State::untouched},
      {"a FIFO as the configuration record: refused before any work, no hang",
       [](const std::string& d) { mkfifo((d + "/data/config.ac").c_str(), 0600); },
       "timeout 600 " + run,
       1,
       {program + ": cannot read data/config.ac: it is a FIFO\n"},
       State::untouched},
      {"a directory as the configuration record: refused before any work",
       [](const std::string& d) { fs::create_directory(d + "/data/config.ac"); },
       run,
       1,
       {program + ": cannot read data/config.ac: it is a directory\n"},
       State::untouched},
      {"a snapshot that is a link to a copy outside data/: refused",
       [](const std::string& d) {
         fs::rename(d + "/data/uu_z.dat", d + "/uu_z_outside.dat");
         fs::create_symlink(d + "/uu_z_outside.dat", d + "/data/uu_z.dat");
       },
       run,
       1,
       {"Error reading data/uu_z.dat: it is a symbolic link, not a snapshot file\n"},
       State::untouched},
      {"a snapshot from another state: it does not belong",
       set_cell(1, INNER_X, INNER_Y, INNER_Z, 0.5f),
       run,
       1,
       {"Error reading data/uu_x.dat: it does not belong to the state of data/state.manifest (data/uu_x.dat: " + bytes +
            ", CRC-32 ",
        "Cannot continue: the run directory does not hold a complete state.\n"},
       State::untouched},
      {"read-only data/",
       [](const std::string&) {},
       faultutil::with_read_only_data(run),
       1,
       {"Cannot continue: data/ is not a writable directory (Read-only file system)\n"},
       State::untouched},
      {"no data/animation/",
       [](const std::string& d) { fs::remove(d + "/data/animation"); },
       run,
       1,
       {"Cannot continue: data/animation/ is not a writable directory (No such file or directory)\n"},
       State::untouched},
      {"a snapshot that is a directory",
       without_manifest([](const std::string& d) {
         fs::remove(d + "/data/uu_x.dat");
         fs::create_directory(d + "/data/uu_x.dat");
       }),
       run,
       1,
       {"Error reading data/uu_x.dat: it is a directory, not a snapshot file\n"},
       State::untouched},
      {"a truncated snapshot",
       without_manifest(
           [](const std::string& d) { write_floats(d + "/data/uu_y.dat", InitialState().uu_y, SNAPSHOT_BYTES - 4); }),
       run,
       1,
       {"Error reading data/uu_y.dat: " + std::to_string(SNAPSHOT_BYTES - 4) + " bytes, not the " + bytes +
            " of one grid of float32 values\n",
        "Cannot continue: the run directory does not hold a complete state.\n"},
       State::untouched},
      {"an oversized snapshot",
       without_manifest([](const std::string& d) {
         testutil::write_file(d + "/data/uu_z.dat", testutil::read_file(d + "/data/uu_z.dat") + "abcd");
       }),
       run,
       1,
       {"Error reading data/uu_z.dat: " + std::to_string(SNAPSHOT_BYTES + 4) + " bytes, not the " + bytes},
       State::untouched},
      {"a float64 snapshot",
       without_manifest([](const std::string& d) {
         const std::vector<float> f = InitialState().lnrho;
         std::vector<double> wide(f.begin(), f.end());
         testutil::write_file(d + "/data/lnrho.dat", std::string((const char*)wide.data(), wide.size() * 8));
       }),
       run,
       1,
       {"Error reading data/lnrho.dat: " + std::to_string(2 * SNAPSHOT_BYTES) + " bytes, not the " + bytes +
        " of one grid of float32 values (float64 values? a snapshot holds float32)\n"},
       State::untouched},
      {"garbage grid information",
       without_manifest([](const std::string& d) { testutil::write_file(d + "/data/grid_info.ac", "x\n"); }),
       run,
       1,
       {"Error reading data/grid_info.ac: not a description of this grid: 1 fields, not 13\n"},
       State::untouched},
      {"another grid spacing",
       without_manifest([h](const std::string& d) {
         testutil::write_file(d + "/data/grid_info.ac", figures::grid_sizes() + h + " 0.05 " + h + " 0.000000 \n");
       }),
       run,
       1,
       {"field 11 (DY) is '0.05', this grid has " + h + "\n"},
       State::untouched},
      {"an infinite time",
       without_manifest(grid_time("inf")),
       run,
       1,
       {"the time 'inf' is not a finite number\n"},
       State::untouched},
      {"a NaN time",
       without_manifest(grid_time("nan")),
       run,
       1,
       {"the time 'nan' is not a finite number\n"},
       State::untouched},
      {"a negative time", without_manifest(grid_time("-5")), run, 1, {"the time '-5' is negative\n"}, State::untouched},
      {"a time that a step no longer changes",
       without_manifest(grid_time("4194304")),
       run,
       1,
       {"Error reading data/grid_info.ac: the time 4194304.000000 is too large to advance: a time step of at most " +
        six_decimals(viscous_limit()) + " no longer changes it in single precision\n"},
       State::untouched},
      // States that go bad.
      {"a NaN in the domain: refused before any work",
       without_manifest(set_cell(2, INNER_X, INNER_Y, INNER_Z, NAN)),
       run,
       1,
       {"Error reading data/uu_y.dat: cell (" + std::to_string(INNER_X) + ", " + std::to_string(INNER_Y) + ", " +
            std::to_string(INNER_Z) + ") holds nan: a state with NaN or Inf cannot be continued\n",
        "Cannot continue: the run directory does not hold a complete state.\n"},
       State::untouched},
      {"an infinity in the domain: refused before any work",
       without_manifest(set_cell(0, EDGE_X, EDGE_Y, EDGE_Z, INFINITY)),
       run,
       1,
       {"Error reading data/lnrho.dat: cell (" + std::to_string(EDGE_X) + ", " + std::to_string(EDGE_Y) + ", " +
        std::to_string(EDGE_Z) + ") holds inf: a state with NaN or Inf cannot be continued\n"},
       State::untouched},
      {"garbage of a snapshot's size",
       without_manifest([](const std::string& d) {
         std::mt19937 random(7);
         std::string bytes(SNAPSHOT_BYTES, '\0');
         for (char& b : bytes) b = (char)(random() & 0xff);
         testutil::write_file(d + "/data/uu_z.dat", bytes);
       }),
       run,
       1,
       {"Error reading data/uu_z.dat: cell (", "a state with NaN or Inf cannot be continued\n"},
       State::untouched},
      faultutil::second_writer(run),
  };
}

}  // namespace takeup
