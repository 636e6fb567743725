// The time step from the largest velocity, and the fifteen quantities of the
// time series on the terminal and in data/ts.ac.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "diagnostics/timeseries.h"
#include "diagnostics/timestep.h"
#include "grids.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

// The smallest spacing as a float (DX, 0.049087387 on the delivered grid) and
// the viscous limit CDTV dsmin^2 / NU_VISC (0.012851048 there).
const bool DELIVERED = B == 128;
const double dsmin = DELIVERED ? 0.049087387 : (double)(float)(6.28318530718 / B);
const float visc_dt = DELIVERED ? 0.012851048f : (float)(0.08 * dsmin * dsmin / 0.015);

class TimeStep : public DeviceFields {
 protected:
  // The step for the velocity (u, 0, 0) in every cell, and what it printed.
  float step_for(float u, std::string* printed) {
    d_uu_x.upload(constant_grid(NaN, u));
    d_uu_y.upload(constant_grid(NaN, 0.0f));
    d_uu_z.upload(constant_grid(NaN, 0.0f));
    testing::internal::CaptureStdout();
    const float dt = timestep_cuda(d_result.get(), d_partial_result.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    *printed = testing::internal::GetCapturedStdout();
    return dt;
  }
};

// Above a block of about 90 cells the viscous limit no longer governs at
// rest: the Courant limit of the sound speed does.
TEST_F(TimeStep, AtRestTheSmallerOfTheViscousAndTheSoundLimitGoverns) {
  std::string printed;
  EXPECT_EQ(step_for(0.0f, &printed), std::fmin(visc_dt, (float)(dsmin / 1.0 * 0.4)));
  if (DELIVERED) {
    EXPECT_EQ(step_for(0.0f, &printed), 0.012851048f);
  }
  EXPECT_EQ(printed, "UMAX: 0.000000\n");
}

TEST_F(TimeStep, AtUnitSpeedTheCourantLimitGoverns) {
  std::string printed;
  // 0.4 * 0.049087387 / (1 + 1) on the delivered grid; on grids finer than
  // about 170 cells the viscous limit is smaller still.
  EXPECT_EQ(step_for(1.0f, &printed), DELIVERED ? 0.0098174773f : std::fmin((float)(dsmin / 2.0 * 0.4), visc_dt));
  EXPECT_EQ(printed, "UMAX: 1.000000\n");
}

TEST_F(TimeStep, TheSmallerLimitWinsAtEverySpeed) {
  for (float u : {0.25f, 0.5f, 0.6f, 3.0f, 100.0f}) {
    std::string printed;
    const float courant = (float)(dsmin / (u + 1.0) * 0.4);
    EXPECT_FLOAT_EQ(step_for(u, &printed), std::fmin(courant, visc_dt)) << "umax " << u;
  }
  // On the delivered grid the viscous limit holds up to umax of about 0.5279.
  std::string printed;
  if (DELIVERED) {
    EXPECT_EQ(step_for(0.52f, &printed), visc_dt);
    EXPECT_LT(step_for(0.53f, &printed), visc_dt);
  }
}

TEST_F(TimeStep, ANanMaximumFallsBackToTheViscousLimit) {
  // A NaN in the first cell of the first thread makes the maximum NaN.
  std::vector<float> uu_x = constant_grid(NaN, 2.0f);
  uu_x[at(CX_BOT, CY_BOT, CZ_BOT)] = NaN;
  d_uu_x.upload(uu_x);
  d_uu_y.upload(constant_grid(NaN, 0.0f));
  d_uu_z.upload(constant_grid(NaN, 0.0f));
  testing::internal::CaptureStdout();
  const float dt = timestep_cuda(d_result.get(), d_partial_result.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(dt, visc_dt);
  EXPECT_NE(printed.find("NAN"), std::string::npos) << printed;
}

// A run directory of its own with an empty data/, entered for the test.
class InRunDirectory {
 public:
  InRunDirectory() {
    char pattern[] = "/tmp/gpuhydro_ts_XXXXXX";
    dir_ = mkdtemp(pattern);
    EXPECT_EQ(getcwd(previous_, sizeof previous_), previous_);
    EXPECT_EQ(chdir(dir_.c_str()), 0);
    EXPECT_EQ(mkdir("data", 0755), 0);
  }
  ~InRunDirectory() {
    unlink("data/ts.ac");
    rmdir("data");
    EXPECT_EQ(chdir(previous_), 0);
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
  char previous_[4096];
};

// Components that alternate between two values along one axis each, so that
// every one of the fifteen quantities has a different value.
class TimeSeries : public DeviceFields {
 protected:
  void SetUp() override {
    d_lnrho.upload(grid_of(NaN, [](int i, int, int) { return i % 2 == 0 ? 0.5f : 1.5f; }));
    d_uu_x.upload(grid_of(NaN, [](int i, int, int) { return i % 2 == 0 ? 1.0f : 3.0f; }));
    d_uu_y.upload(grid_of(NaN, [](int, int j, int) { return j % 2 == 0 ? -2.0f : 4.0f; }));
    d_uu_z.upload(grid_of(NaN, [](int, int, int k) { return k % 2 == 0 ? 5.0f : 6.0f; }));
  }

  DeviceArray d_scalars[15] = {DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1),
                               DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1),
                               DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1), DeviceArray(1)};
};

struct Quantities {
  double umax, umin, urms, uxrms, uyrms, uzrms, uxmax, uymax, uzmax, uxmin, uymin, uzmin, rhomax, rhomin, rhorms;
};

const Quantities expected = {std::sqrt(9.0 + 16.0 + 36.0),
                             std::sqrt(1.0 + 4.0 + 25.0),
                             std::sqrt(5.0 + 10.0 + 30.5),
                             std::sqrt(5.0),
                             std::sqrt(10.0),
                             std::sqrt(30.5),
                             3.0,
                             4.0,
                             6.0,
                             1.0,
                             -2.0,
                             5.0,
                             std::exp(1.5),
                             std::exp(0.5),
                             std::sqrt((std::exp(1.0) + std::exp(3.0)) / 2.0)};

void expect_close(double value, double truth, const char* name) {
  EXPECT_NEAR(value, truth, 1e-6 * std::fabs(truth)) << name;
}

TEST_F(TimeSeries, PrintsAndAppendsEveryQuantityInItsPlace) {
  InRunDirectory run;
  {
    std::ofstream ts("data/ts.ac");
    ts << "earlier line \n";
  }
  float* s[15];
  for (int n = 0; n < 15; ++n) s[n] = d_scalars[n].get();
  testing::internal::CaptureStdout();
  timeseries_diagnostics_cuda(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11], s[12], s[13],
                              s[14], 40, 0.0123f, 0.5f, d_partial_result.get(), d_lnrho.get(), d_uu_x.get(),
                              d_uu_y.get(), d_uu_z.get());
  const std::string printed = testing::internal::GetCapturedStdout();

  // The terminal block: step, t, dt, umax, umin, urms, the component rms
  // values, maxima and minima, then rhomax, rhomin, rhorms.
  int step = -1;
  double t, dt;
  Quantities q;
  ASSERT_EQ(sscanf(printed.c_str(),
                   " step = %i; t = %le; dt = %le; umax = %le; umin = %le; urms = %le; \n uxrms = %le; uyrms = %le; "
                   "uzrms = %le; \n uxmax = %le; uymax = %le; uzmax = %le; \n uxmin = %le; uymin = %le; uzmin = %le; "
                   "\n rhomax = %le; rhomin = %le; rhorms = %le \n",
                   &step, &t, &dt, &q.umax, &q.umin, &q.urms, &q.uxrms, &q.uyrms, &q.uzrms, &q.uxmax, &q.uymax,
                   &q.uzmax, &q.uxmin, &q.uymin, &q.uzmin, &q.rhomax, &q.rhomin, &q.rhorms),
            18)
      << printed;
  EXPECT_EQ(printed.substr(0, 12), " step = 40; ");
  EXPECT_EQ(printed.back(), '\n');
  EXPECT_EQ(step, 40);
  expect_close(t, 0.5, "t");
  expect_close(dt, 0.0123, "dt");
  const auto check_all = [](const Quantities& got) {
    expect_close(got.umax, expected.umax, "umax");
    expect_close(got.umin, expected.umin, "umin");
    expect_close(got.urms, expected.urms, "urms");
    expect_close(got.uxrms, expected.uxrms, "uxrms");
    expect_close(got.uyrms, expected.uyrms, "uyrms");
    expect_close(got.uzrms, expected.uzrms, "uzrms");
    expect_close(got.uxmax, expected.uxmax, "uxmax");
    expect_close(got.uymax, expected.uymax, "uymax");
    expect_close(got.uzmax, expected.uzmax, "uzmax");
    expect_close(got.uxmin, expected.uxmin, "uxmin");
    expect_close(got.uymin, expected.uymin, "uymin");
    expect_close(got.uzmin, expected.uzmin, "uzmin");
    expect_close(got.rhomax, expected.rhomax, "rhomax");
    expect_close(got.rhomin, expected.rhomin, "rhomin");
    expect_close(got.rhorms, expected.rhorms, "rhorms");
  };
  check_all(q);

  // The record appended to data/ts.ac, in the column order of its header:
  // step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin
  // rhorms umax rhomax rhomin umin.
  std::ifstream ts("data/ts.ac");
  std::string first, record, extra;
  ASSERT_TRUE(std::getline(ts, first));
  EXPECT_EQ(first, "earlier line ");
  ASSERT_TRUE(std::getline(ts, record));
  EXPECT_FALSE(std::getline(ts, extra));
  Quantities r;
  step = -1;
  ASSERT_EQ(sscanf(record.c_str(), "%i %le %le %le %le %le %le %le %le %le %le %le %le %le %le %le %le %le", &step, &t,
                   &dt, &r.urms, &r.uxrms, &r.uyrms, &r.uzrms, &r.uxmax, &r.uymax, &r.uzmax, &r.uxmin, &r.uymin,
                   &r.uzmin, &r.rhorms, &r.umax, &r.rhomax, &r.rhomin, &r.umin),
            18)
      << record;
  EXPECT_EQ(step, 40);
  expect_close(t, 0.5, "t");
  expect_close(dt, 0.0123, "dt");
  check_all(r);

  // Each quantity went into its own result scalar (argument order umax, umin,
  // urms, uxrms, uyrms, uzrms, rhorms, rhomax, uxmax, uymax, uzmax, rhomin,
  // uxmin, uymin, uzmin); the density extrema are stored before the exponential.
  const double in_scalars[15] = {expected.umax,  expected.umin,  expected.urms,   expected.uxrms,
                                 expected.uyrms, expected.uzrms, expected.rhorms, 1.5,
                                 expected.uxmax, expected.uymax, expected.uzmax,  0.5,
                                 expected.uxmin, expected.uymin, expected.uzmin};
  for (int n = 0; n < 15; ++n) expect_close(d_scalars[n].value(), in_scalars[n], "result scalar");
}

}  // namespace
