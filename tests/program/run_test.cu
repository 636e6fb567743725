// The delivered run of gpuhydro, end to end, in a fresh run directory; a
// second run in the same directory; and one step of gpuhydro_continue from
// the saved initial state.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <zlib.h>

#include "run_util.h"

namespace {

using namespace runutil;
using testutil::file_size;
using testutil::lines_of;
using testutil::read_file;
using testutil::read_floats;

namespace fs = std::filesystem;

// Every file under a directory, by relative path, with its size.
std::map<std::string, long> files_under(const std::string& dir) {
  std::map<std::string, long> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = (long)e.file_size();
  return files;
}

// Two runs of gpuhydro in one directory, made once for all tests here.
struct TwoRuns {
  testutil::TempDir dir;
  testutil::RunResult first, second;
  std::map<std::string, long> files_after_first;
  std::string grid_info, ts_after_first, ts_after_second, text_dump;
  std::vector<float> final_fields[4];
};

class DeliveredRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    runs_ = new TwoRuns;
    make_run_dirs(runs_->dir, true, true);
    runs_->first = testutil::run_in(runs_->dir.path(), GPUHYDRO_EXE);
    runs_->files_after_first = files_under(runs_->dir.path());
    runs_->grid_info = read_file(runs_->dir / "data/grid_info.ac");
    runs_->ts_after_first = read_file(runs_->dir / "data/ts.ac");
    runs_->text_dump = read_file(runs_->dir / "finalresult_uu_x_zplane0v6.txt");
    for (int n = 0; n < 4; n++) runs_->final_fields[n] = read_floats(runs_->dir / SNAPSHOTS[n]);
    runs_->second = testutil::run_in(runs_->dir.path(), GPUHYDRO_EXE);
    runs_->ts_after_second = read_file(runs_->dir / "data/ts.ac");
  }
  static void TearDownTestSuite() { delete runs_; }

  const testutil::RunResult& first() const { return runs_->first; }
  static TwoRuns* runs_;
};
TwoRuns* DeliveredRun::runs_ = nullptr;

TEST_F(DeliveredRun, ExitsNormallyAfterExactlyOnePass) {
  ASSERT_TRUE(first().exited);
  EXPECT_EQ(first().status, 0) << first().output;
  const std::string& out = first().output;
  EXPECT_EQ(testutil::count_occurrences(out, "DT: "), 1);
  EXPECT_EQ(testutil::count_occurrences(out, "Time elapsed per cycle: "), 1);
  EXPECT_EQ(testutil::count_occurrences(out, "Avg time: "), 1);
  // One pass: the average is that pass's time.
  std::string pass = value_after(out, "Time elapsed per cycle: \t");
  ASSERT_GE(pass.size(), 3u);
  EXPECT_EQ(pass.substr(pass.size() - 3), " ms");
  EXPECT_EQ(value_after(out, "Avg time: "), pass.substr(0, pass.size() - 3));
  EXPECT_EQ(out.find("NaN detected!"), std::string::npos);
  EXPECT_EQ(out.find("Terminating computational loop due to nan."), std::string::npos);
}

TEST_F(DeliveredRun, PrintsTheConfigurationThenTheStartUpMessages) {
  // 128, 192 and 134 in the delivered geometry.
  const std::string b = std::to_string(COMP_DOMAIN_SIZE_X), nx = std::to_string(NX), ny = std::to_string(NY);
  const std::vector<std::string> expected = {
      "Using device 0",
      "Comp domain sizes: " + b + ", " + b + ", " + b,
      "Actual grid sizes (with pads+bounds): " + nx + ", " + ny + ", " + ny,
      "Lbox_z = 6.283185, Lbox_y = 6.283185, Lbox_z = 6.283185 ",
      "iboundx = 0, iboundy = 0, iboundz = 0 ",
      "unit_lenght = 1.000000 ",
      "val = 1.000000, wavel = 1.000000, phase = 0.500000 ",
      "initrho = 3 ",
      " initvel = 123 ",
      // One long line of the header, split where it reaches the margin.
      // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
      " uval = 0.000100, uwidth = 0.200000, kval= 5.000000, ulocation_x = 0.000000, ulocation_y = 0.000000, "
      "ulocation_z = 0.000000 ",
      " ",
      "MAX_STEPS 300",
      "SAVE_STEPS 20",
      "CDT 0.400000",
      "CDTV 0.080000",
      "NU_VISC 0.015000",
      "CS_SOUND 1.000000",
      "MAX_TIME 3.000000",
      "LFORCING 0",
      "FORCING 0.000010",
      "KK1 4.500000",
      "KK2 5.500000",
      "KMAX 10.000000",
      "DKX 1.000000",
      "DKY 1.000000",
      "DKZ 1.000000",
      "Q_SHEAR 1.500000",
      "OMEGA 1.000000",
      "bound size 3",
      "pad size 32",
      "Comp domain top indices xyz:",
      std::to_string(CX_TOP),
      std::to_string(CY_TOP),
      std::to_string(CZ_TOP),
      "Comp domain bot indices xyz:",
      "32",
      "3",
      "3",
      "Distances between gridpoints:",
      figures::spacing(),
      figures::spacing(),
      figures::spacing(),
      "Run constants in force (data/config.ac): NU_VISC=0.015 CS_SOUND=1 CDT=0.4 CDTV=0.08 LFORCING=0 FORCING=1e-05 "
      "FORCING_PER_STEP=0 KK1=4.5 KK2=5.5 FTRIGGER_TIME=1e+99 LSHEAR=0 Q_SHEAR=1.5 OMEGA=1 LCORIOLIS=0 MAX_STEPS=300 "
      "LOOP_DT_FACTOR=0 TS_INTERVAL=10 DT_COLLAPSE=0.0001 ANIM_INTERVAL=0.15 INITRHO=3 LNRHO0=1 INITVEL=123 "
      "UVAL=0.0001 "
      "UWIDTH=0.2 EXPLOSION_RADIUS=0.8 EXPLOSION_WIDTH=0.2 DOMAIN_SIZE_X=6.28318530718 DOMAIN_SIZE_Y=6.28318530718 "
      "DOMAIN_SIZE_Z=6.28318530718",
      "Formating all grid values to 0.0 ...",
      "Grid initialization successful.",
      "Device mem allocated: " + figures::device_mib() + " MiB",
      "Main array (d_lnrho) dims: (" + nx + "," + ny + "," + ny + ")",
      "temporary result array dims (d_w_lnrho etc)(" + b + "," + b + "," + b + ")",
      "compute INTERP_ORDER = 6 ",
      "compute interp_order = 6 ",
      "Density slice: \"data/animation/lnrho_z_0.ani\"",
      "Velocity slice: \"data/animation/uu_z_0.ani\"",
      "Velocity_x slice: \"data/animation/uu_x_z_0.ani\"",
      "Velocity_y slice: \"data/animation/uu_y_z_0.ani\"",
      "Velocity_z slice: \"data/animation/uu_z_z_0.ani\"",
      "Density slice: \"data/animation/lnrho_z_1.ani\"",
      "Velocity slice: \"data/animation/uu_z_1.ani\"",
      "Velocity_x slice: \"data/animation/uu_x_z_1.ani\"",
      "Velocity_y slice: \"data/animation/uu_y_z_1.ani\"",
      "Velocity_z slice: \"data/animation/uu_z_z_1.ani\"",
      "Existence 0  ",
      "UMAX: 0.000100",
  };
  std::vector<std::string> lines = lines_of(first().output);
  ASSERT_GE(lines.size(), expected.size());
  for (size_t n = 0; n < expected.size(); n++) EXPECT_EQ(lines[n], expected[n]) << "line " << n + 1;

  // The pass, in order.
  const std::vector<std::string> pass = {"Checking d_lnrho, d_uu_x, d_uu_y, d_uu_z...",
                                         "Checking d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest...",
                                         "UMAX: ",
                                         "DT: ",
                                         "Time elapsed per cycle: \t",
                                         "Simulation time elapsed: \t",
                                         " step = 0; t = ",
                                         "Avg time: "};
  size_t at = expected.size();
  for (const std::string& p : pass) {
    while (at < lines.size() && lines[at].compare(0, p.size(), p) != 0) at++;
    EXPECT_LT(at, lines.size()) << "missing or out of order: " << p;
  }
  std::string dt = value_after(first().output, "DT: ");
  EXPECT_EQ(value_after(first().output, "Simulation time elapsed: \t"), dt + "/3.000000 s");
}

TEST_F(DeliveredRun, WritesExactlyTheFilesOfTheRun) {
  std::map<std::string, long> expected;
  for (const char* s : SNAPSHOTS) expected[s] = SNAPSHOT_BYTES;
  for (const char* base : SLICE_BASES)
    for (int cut : {0, 1})
      expected[std::string("data/animation/") + base + "_z_" + std::to_string(cut) + ".ani"] = SLICE_BYTES;
  const std::string& ts = runs_->ts_after_first;
  expected["data/grid_info.ac"] = (long)runs_->grid_info.size();
  expected["data/ts.ac"] = (long)ts.size();
  expected["data/nn.ac"] = (long)figures::padded_extents().size() + 2;
  expected["data/config.ac"] = 427;
  expected["finalresult_uu_x_zplane0v6.txt"] = (long)runs_->text_dump.size();
  // The lock ("PID HOST"), the manifests of the run's state and of the
  // initial state (their content: TheManifestsListTheStates).
  for (const char* f : {"data/gpuhydro.lock", "data/state.manifest", "data/state0.manifest"}) {
    ASSERT_EQ(runs_->files_after_first.count(f), 1u) << f;
    expected[f] = runs_->files_after_first.at(f);
  }
  EXPECT_EQ(runs_->files_after_first, expected);
  EXPECT_EQ(read_file(runs_->dir / "data/nn.ac"), figures::padded_extents() + " \n");
}

// Each manifest lists the files of its state with their sizes and CRC-32s
// (computed here with zlib), the state's time to full precision, its step
// and the length of the time series when it was saved. After the second
// run: its initial state, saved before its time series began (the first
// run's went aside), and its final state, saved after its own row.
TEST_F(DeliveredRun, TheManifestsListTheStates) {
  struct Expected {
    const char* manifest;
    std::vector<std::string> files;
    std::string time, step;
    size_t ts_bytes;
  };
  const float dt = std::stof(value_after(first().output, "DT: "));
  const Expected states[] = {
      {"data/state.manifest",
       {"lnrho.dat", "uu_x.dat", "uu_y.dat", "uu_z.dat", "grid_info.ac"},
       "",
       "1",
       runs_->ts_after_second.size()},
      {"data/state0.manifest", {"lnrho0.dat", "uu_x0.dat", "uu_y0.dat", "uu_z0.dat"}, "0", "0", 0},
  };
  for (const Expected& e : states) {
    SCOPED_TRACE(e.manifest);
    const std::vector<std::string> lines = lines_of(read_file(runs_->dir / e.manifest));
    // Four lines of the state, two of where its loop stood (the next cut:
    // the first in-loop one, at ANIM_START), then the files.
    ASSERT_EQ(lines.size(), 6 + e.files.size());
    EXPECT_EQ(lines[0], "gpuhydro-state 1");
    ASSERT_EQ(lines[1].rfind("time ", 0), 0u);
    if (e.time.empty()) {
      // The time of the one pass, to the float's last bit (the time step
      // is printed to six decimals only).
      const float t = std::stof(lines[1].substr(5));
      EXPECT_NEAR(t, dt, 5e-7f);
      EXPECT_EQ(testutil::count_occurrences(runs_->grid_info, std::to_string(t).substr(0, 8)), 1) << runs_->grid_info;
    } else {
      EXPECT_EQ(lines[1], "time " + e.time);
    }
    EXPECT_EQ(lines[2], "step " + e.step);
    EXPECT_EQ(lines[3], "ts_bytes " + std::to_string(e.ts_bytes));
    EXPECT_EQ(lines[4], "next_cut_time 0.15000000596046448");
    EXPECT_EQ(lines[5], "next_cut_number 0");
    for (size_t n = 0; n < e.files.size(); n++) {
      const std::string bytes = read_file(runs_->dir / ("data/" + e.files[n]));
      char line[128];
      snprintf(line, sizeof line, "file %s %zu %08lx", e.files[n].c_str(), bytes.size(),
               crc32(0, (const unsigned char*)bytes.data(), (unsigned)bytes.size()));
      EXPECT_EQ(lines[6 + n], line);
    }
  }
}

TEST_F(DeliveredRun, GridInformationHoldsTheFinalTime) {
  // Simulated time after the one pass is its time step.
  std::string dt = value_after(first().output, "DT: ");
  EXPECT_EQ(runs_->grid_info, figures::grid_info(dt));
  // The field is slow: on the delivered grid the viscous limit governs.
  if (figures::DELIVERED) {
    EXPECT_EQ(dt, "0.012851");
  }
}

TEST_F(DeliveredRun, TimeSeriesHasTheHeaderAndTheRowOfStep0) {
  std::vector<std::string> lines = lines_of(runs_->ts_after_first);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0] + "\n",
            "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n");
  EXPECT_EQ(lines[0].size() + 1, 101u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, std::regex("0 (\\S+) (\\S+)( -?[0-9]\\.[0-9]{6}e[+-][0-9]{2}){15} ")))
      << lines[1];
  EXPECT_EQ(m[1], m[2]) << "t equals dt after one pass";
  char dt[32];
  snprintf(dt, sizeof dt, "%f", std::stof(m[2]));
  EXPECT_EQ(dt, value_after(first().output, "DT: "));
}

// A second run in the directory is a run of its own: the first run's time
// series goes aside, whole, and the second starts its own, the same bit for
// bit.
TEST_F(DeliveredRun, SecondRunStartsATimeSeriesOfItsOwn) {
  ASSERT_TRUE(runs_->second.exited);
  EXPECT_EQ(runs_->second.status, 0);
  EXPECT_NE(runs_->second.output.find("\nExistence 0  \n"), std::string::npos);
  EXPECT_EQ(runs_->ts_after_second, runs_->ts_after_first);
  EXPECT_EQ(read_file(runs_->dir / "data/previous/1/ts.ac"), runs_->ts_after_first);
}

TEST_F(DeliveredRun, InitialSnapshotsHoldTheInitialState) {
  InitialState init;
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(SNAPSHOTS[4 + n]);
    std::vector<float> saved = read_floats(runs_->dir / SNAPSHOTS[4 + n]);
    ASSERT_EQ(saved.size(), (size_t)GRID);
    EXPECT_EQ(memcmp(saved.data(), init.field(n).data(), GRID * sizeof(float)), 0);
  }
  // The final state moved away from it, and stayed finite.
  const std::vector<float>& final_uu_x = runs_->final_fields[1];
  ASSERT_EQ(final_uu_x.size(), (size_t)GRID);
  EXPECT_NE(memcmp(final_uu_x.data(), init.uu_x.data(), GRID * sizeof(float)), 0);
  int not_finite = 0;
  for (int n = 0; n < 4; n++)
    for (float v : runs_->final_fields[n]) not_finite += !std::isfinite(v);
  EXPECT_EQ(not_finite, 0);
}

// Cut 0 shows the ghost cells as the initial conditions left them; cut 1 the
// periodic copies of the face ghosts (edges keep their initial values).
TEST_F(DeliveredRun, StartUpSlicesShowTheGhostZonesBeforeAndAfterTheFill) {
  InitialState init;
  const int W = COMP_DOMAIN_SIZE_X + 6;  // 134 on the delivered grid
  auto wrap = [](int c, int bot, int top) { return c < bot ? c + (top - bot) : c >= top ? c - (top - bot) : c; };
  for (int cut : {0, 1}) {
    std::vector<float> s[5];
    for (int b = 0; b < 5; b++)
      s[b] = read_floats(runs_->dir /
                         ("data/animation/" + std::string(SLICE_BASES[b]) + "_z_" + std::to_string(cut) + ".ani"));
    int bad = 0;
    for (int j = 0; j < W; j++)
      for (int i = 0; i < W; i++) {
        int x = CX_BOT - 3 + i, y = j, z = NZ / 2;
        bool x_out = x < CX_BOT || x >= CX_TOP, y_out = y < CY_BOT || y >= CY_TOP;
        if (cut == 1 && x_out != y_out) {
          x = wrap(x, CX_BOT, CX_TOP);
          y = wrap(y, CY_BOT, CY_TOP);
        }
        int n = grid_idx(x, y, z), e = j * W + i;
        float ux = init.uu_x[n], uy = init.uu_y[n], uz = init.uu_z[n];
        bad += s[0][e] != init.lnrho[n] || s[2][e] != ux || s[3][e] != uy || s[4][e] != uz;
        bad += s[1][e] != fmaf(uz, uz, fmaf(ux, ux, uy * uy));
      }
    EXPECT_EQ(bad, 0) << "cut " << cut;
  }
  // The lower y ghost rows of uu_x change from 0 to the copies of the top
  // rows, which carry the Gaussian (x = NX / 2, 96, is element i = 67).
  std::vector<float> before = read_floats(runs_->dir / "data/animation/uu_x_z_0.ani");
  std::vector<float> after = read_floats(runs_->dir / "data/animation/uu_x_z_1.ani");
  const int peak = NX / 2 - (CX_BOT - 3);
  EXPECT_EQ(before[1 * W + peak], 0.0f);
  EXPECT_GT(after[1 * W + peak], 9e-5f);
}

TEST_F(DeliveredRun, TextDumpCoversThePlaneZ0Once) {
  std::vector<std::string> lines = lines_of(runs_->text_dump);
  ASSERT_EQ(lines.size(), (size_t)NY * (NX + 1));
  const std::vector<float>& uu_x = runs_->final_fields[1];
  ASSERT_EQ(uu_x.size(), (size_t)GRID);
  int bad = 0;
  size_t line = 0;
  for (int y = 0; y < NY; y++) {
    for (int x = 0; x < NX; x++) {
      char want[64];
      snprintf(want, sizeof want, "(%d, %d) %f ", y, x, uu_x[grid_idx(x, y, 0)]);
      bad += lines[line++] != want;
    }
    bad += lines[line++] != std::string(42, '-');
  }
  EXPECT_EQ(bad, 0);
  // The plane z = 0 is a z ghost layer: the fill copied the top of the domain
  // into it, so the Gaussian shows there, a little below its initial peak.
  std::string peak = value_after(runs_->text_dump, "(" + std::to_string(NY / 2) + ", " + std::to_string(NX / 2) + ") ");
  // (Coarser grids take longer steps: the viscosity takes more off the peak.)
  EXPECT_GT(std::stof(peak), figures::DELIVERED ? 9.8e-5f : 9.0e-5f) << peak;
  EXPECT_LE(std::stof(peak), 1.0e-4f) << peak;
}

// One continued step from the saved initial state gives the state that the
// delivered run's step made from it, bit for bit.
TEST_F(DeliveredRun, ContinuedStepEqualsTheRunsStep) {
  testutil::TempDir cont;
  make_run_dirs(cont, true, true);
  const char* names[4] = {"lnrho", "uu_x", "uu_y", "uu_z"};
  for (const char* name : names)
    fs::copy_file(runs_->dir / ("data/" + std::string(name) + "0.dat"), cont / ("data/" + std::string(name) + ".dat"));
  testutil::write_file(cont / "data/grid_info.ac", GRID_INFO_START);

  testutil::RunResult r = testutil::run_in(cont.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " 1");
  ASSERT_TRUE(r.exited);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(testutil::count_occurrences(r.output, "DT: "), 1);
  for (int n = 0; n < 4; n++) {
    SCOPED_TRACE(SNAPSHOTS[n]);
    std::vector<float> got = read_floats(cont / SNAPSHOTS[n]);
    ASSERT_EQ(got.size(), (size_t)GRID);
    EXPECT_EQ(memcmp(got.data(), runs_->final_fields[n].data(), GRID * sizeof(float)), 0);
  }
  EXPECT_EQ(read_file(cont / "data/grid_info.ac"), runs_->grid_info);
  EXPECT_EQ(read_file(cont / "data/ts.ac"), runs_->ts_after_first);
  EXPECT_EQ(read_file(cont / "finalresult_uu_x_zplane0v6.txt"), runs_->text_dump);

  // Continuing the continued run: the time resumes, the table grows.
  testutil::RunResult again = testutil::run_in(cont.path(), std::string(GPUHYDRO_CONTINUE_EXE) + " 2");
  ASSERT_EQ(again.status, 0) << again.output;
  const std::string dt = value_after(r.output, "DT: ");
  EXPECT_NE(again.output.find("Continuing from t = " + dt), std::string::npos);
  EXPECT_EQ(testutil::count_occurrences(again.output, "DT: "), 2);
  // Header, step 0, and the row of this run's last step: the steps are
  // numbered on from the table, 1 and 2.
  const std::vector<std::string> ts = lines_of(read_file(cont / "data/ts.ac"));
  ASSERT_EQ(ts.size(), 3u);
  EXPECT_EQ(ts[1].substr(0, 2), "0 ");
  EXPECT_EQ(ts[2].substr(0, 2), "2 ");
  std::string info = read_file(cont / "data/grid_info.ac");
  float t = std::stof(info.substr(info.rfind(' ', info.size() - 3)));
  // Three passes of nearly the first one's time step (0.01285).
  EXPECT_GT(t, 2.9f * std::stof(dt));
  EXPECT_LT(t, 3.1f * std::stof(dt));
}

}  // namespace
