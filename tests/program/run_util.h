// What the run tests share: the expected initial state, run directories and
// the texts a run must print or write.
#pragma once

#include <string>
#include <vector>

#include "block_figures.h"
#include "config/config.h"
#include "config/grid_layout.cuh"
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

}  // namespace runutil
