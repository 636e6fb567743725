// What the run tests share: the expected initial state, run directories and
// the texts a run must print or write.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "block_figures.h"
#include "config/config.h"
#include "config/grid_layout.cuh"
#include "output/files.h"
#include "setup/initial_conditions.h"
#include "test_util.h"

namespace runutil {

const int GRID = NX * NY * NZ;
using figures::SLICE_BYTES;
using figures::SNAPSHOT_BYTES;
const char* const SNAPSHOTS[8] = {"data/lnrho.dat",  "data/uu_x.dat",  "data/uu_y.dat",  "data/uu_z.dat",
                                  "data/lnrho0.dat", "data/uu_x0.dat", "data/uu_y0.dat", "data/uu_z0.dat"};
// Where a final state with NaN or Inf goes.
const char* const NAN_SNAPSHOTS[4] = {"data/lnrho.nan.dat", "data/uu_x.nan.dat", "data/uu_y.nan.dat",
                                      "data/uu_z.nan.dat"};
const char* const SLICE_BASES[5] = {"lnrho", "uu", "uu_x", "uu_y", "uu_z"};
const std::string GRID_INFO_START = figures::grid_info("0.000000");

// The four initial fields, as the delivered configuration makes them.
struct InitialState {
  std::vector<float> lnrho, uu_x, uu_y, uu_z;
  InitialState() : lnrho(GRID), uu_x(GRID), uu_y(GRID), uu_z(GRID) {
    set_grids_zero(lnrho.data(), uu_x.data(), uu_y.data(), uu_z.data());
    lnrho_init(lnrho.data());
    hydro_init(uu_x.data(), uu_y.data(), uu_z.data());
  }
  const std::vector<float>& field(int n) const {
    const std::vector<float>* f[4] = {&lnrho, &uu_x, &uu_y, &uu_z};
    return *f[n];
  }
};

// A scratch run directory, with data/ and data/animation/ if asked for.
inline void make_run_dirs(const testutil::TempDir& dir, bool data, bool animation) {
  if (data) std::filesystem::create_directory(dir / "data");
  if (animation) std::filesystem::create_directory(dir / "data/animation");
}

// The value printed after `label` on the first line that starts with it.
inline std::string value_after(const std::string& output, const std::string& label) {
  for (const std::string& line : testutil::lines_of(output))
    if (line.compare(0, label.size(), label) == 0) return line.substr(label.size());
  return "<no line " + label + ">";
}

// A state with modes along and across every axis in all four fields, and a
// little noise in every cell, pads and ghost cells included.
inline float rich_value(int field, int x, int y, int z) {
  const double two_pi = 2.0 * M_PI;
  const double a = (double)(x - CX_BOT) / COMP_DOMAIN_SIZE_X, b = (double)(y - CY_BOT) / COMP_DOMAIN_SIZE_Y,
               c = (double)(z - CZ_BOT) / COMP_DOMAIN_SIZE_Z;
  const unsigned hash = (unsigned)(x * 73856093u) ^ (unsigned)(y * 19349663u) ^ (unsigned)(z * 83492791u) ^
                        (unsigned)(field * 2654435761u);
  const double noise = 1e-3 * ((hash % 2001u) / 1000.0 - 1.0);
  switch (field) {
    case 0:
      return (float)(0.05 * sin(two_pi * (2 * a + b)) + 0.03 * cos(two_pi * (3 * c - a)) + noise);
    case 1:
      return (float)(0.4 * sin(two_pi * (a + 2 * c)) + 0.2 * cos(two_pi * 3 * b) + noise);
    case 2:
      return (float)(0.4 * cos(two_pi * (b - c)) + 0.2 * sin(two_pi * (2 * a + 3 * c)) + noise);
    default:
      return (float)(0.4 * sin(two_pi * (a - b + c)) + 0.2 * cos(two_pi * 2 * c) + noise);
  }
}

// data/ with the rich state as the last snapshots, at time 0.1.
inline void write_rich_state(const testutil::TempDir& dir) {
  make_run_dirs(dir, true, true);
  testutil::ScopedCwd cwd(dir.path());
  for (int n = 0; n < 4; n++) {
    std::vector<float> f(GRID);
    for (int z = 0; z < NZ; z++)
      for (int y = 0; y < NY; y++)
        for (int x = 0; x < NX; x++) f[grid_idx(x, y, z)] = rich_value(n, x, y, z);
    ASSERT_EQ(save_grid_data(f.data(), SNAPSHOTS[n]), 1);
  }
  save_grid_information(0.1f);
}

}  // namespace runutil
