// The host backend's native loops against the emulated kernels, bit for bit
// in every element of every array of a step and in standard output: each
// substep kernel on its own, one substep as the integrator runs it, and a
// whole step, on a rich random state whose ghost zones, pads and w-arrays
// hold random values too. Built for the delivered configuration and for the
// forcing and shear variants.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "both_paths.h"
#include "boundaries/boundcond.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "fields.h"
#include "integration/rungekutta2N.h"
#include "kernels.h"

namespace {

using both_paths::on;

// The contents of every array of a step.
struct State {
  std::vector<float> src[4], w[4], dest[4], div;
};

// Random contents in every element of every array; made once per program.
const State& random_state() {
  static const State s = [] {
    State s;
    for (int f = 0; f < 4; ++f) {
      s.src[f] = both_paths::rich_field(f, 1);
      s.dest[f] = both_paths::rich_field(f, 2);
      s.w[f] = both_paths::noise_array(W_SIZE, 3 + f, 1e-3f);
    }
    s.div = both_paths::rich_grid(7, 0.0f, 1.0f, 0.5f, 0.3f);
    return s;
  }();
  return s;
}

void upload(StepArrays& a, const State& s) {
  for (int f = 0; f < 4; ++f) {
    a.src[f].upload(s.src[f]);
    a.w[f].upload(s.w[f]);
    a.dest[f].upload(s.dest[f]);
  }
  a.div.upload(s.div);
}

State download(const StepArrays& a) {
  State s;
  for (int f = 0; f < 4; ++f) {
    s.src[f] = a.src[f].host();
    s.w[f] = a.w[f].host();
    s.dest[f] = a.dest[f].host();
  }
  s.div = a.div.host();
  return s;
}

void expect_same(const State& emulated, const State& native) {
  const char* const names[4] = {"lnrho", "uu_x", "uu_y", "uu_z"};
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(names[f]);
    EXPECT_SAME_BITS(emulated.src[f], native.src[f]);
    EXPECT_SAME_BITS(emulated.w[f], native.w[f]);
    EXPECT_SAME_BITS(emulated.dest[f], native.dest[f]);
  }
  EXPECT_SAME_BITS(emulated.div, native.div);
}

class NativeEquivalence : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    set_dconst(d_DT, 3e-3f);
    set_dconst(d_NU_VISC, (float)NU_VISC);
    set_dconst(d_DELTA_Y, 0.0f);
    set_dconst(d_FTRIGGER, 0);
    if (LFORCING) {
      set_dconst(d_KK_VEC_X, 3.0f);
      set_dconst(d_KK_VEC_Y, -4.0f);
      set_dconst(d_KK_VEC_Z, 1.0f);
      set_dconst(d_PHI, 0.7f);
      set_dconst(d_FORCING_KK_PART_X, 2e-2f);
      set_dconst(d_FORCING_KK_PART_Y, -1e-2f);
      set_dconst(d_FORCING_KK_PART_Z, 3e-2f);
    }
  }

  // Runs work on the arrays from the same random state on both ways and
  // compares what they leave and print.
  void compare(const std::function<void(StepArrays&)>& work) {
    const State& start = random_state();
    upload(arrays, start);
    const std::string emulated_out = on(HostKernels::emulated, [&] { work(arrays); });
    const State emulated = download(arrays);
    upload(arrays, start);
    const std::string native_out = on(HostKernels::native, [&] { work(arrays); });
    const State native = download(arrays);
    expect_same(emulated, native);
    EXPECT_EQ(both_paths::masked_timings(emulated_out), both_paths::masked_timings(native_out));
  }

  StepArrays arrays;
};

class EachSubstep : public NativeEquivalence, public ::testing::WithParamInterface<int> {};

TEST_P(EachSubstep, FirstKernelGivesTheSameBitsAndDiagnosticLines) {
  const int s = GetParam();
  compare([s](StepArrays& a) { run_first_half(s, a); });
}

TEST_P(EachSubstep, SecondKernelGivesTheSameBits) {
  const int s = GetParam();
  compare([s](StepArrays& a) { run_second_half(s, a); });
}

// Both kernels with the fills between and after them, as the integrator runs
// a substep.
TEST_P(EachSubstep, WholeSubstepGivesTheSameBits) {
  const int s = GetParam();
  compare([s](StepArrays& a) {
    run_first_half(s, a);
    periodic_boundcond_scal_cuda(a.div.get());
    run_second_half(s, a);
    boundcond_cuda(a.dest[0].get(), a.dest[1].get(), a.dest[2].get(), a.dest[3].get());
  });
}

INSTANTIATE_TEST_SUITE_P(Substeps, EachSubstep, ::testing::Values(0, 1, 2));

void full_step(StepArrays& a) {
  boundcond_cuda(a.src[0].get(), a.src[1].get(), a.src[2].get(), a.src[3].get());
  rungekutta2N_cuda(a.src[0].get(), a.src[1].get(), a.src[2].get(), a.src[3].get(), a.w[0].get(), a.w[1].get(),
                    a.w[2].get(), a.w[3].get(), a.dest[0].get(), a.dest[1].get(), a.dest[2].get(), a.dest[3].get(),
                    a.div.get());
}

TEST_F(NativeEquivalence, FullStepGivesTheSameBitsInEveryArray) { compare(full_step); }

// With forcing built in, the last second kernel adds the force unless the
// trigger is raised.
TEST_F(NativeEquivalence, ForcedStepAndTriggeredStepGiveTheSameBits) {
  if (!LFORCING) GTEST_SKIP() << "forcing is not built in";
  compare(full_step);
  set_dconst(d_FTRIGGER, 1);
  compare(full_step);
}

// With shear built in and a shift that is not negligible, the x faces are
// the sheared interpolation (emulated on both ways), the y and z faces the
// native or emulated copies; the substeps shift the faces to their times on
// the step's clock, and the rates carry the shearing box's terms.
TEST_F(NativeEquivalence, ShearedStepGivesTheSameBits) {
  if (!LSHEAR) GTEST_SKIP() << "shear is not built in";
  set_step_clock(1.3f, 3e-3f);
  // The start-up fill's shift, before each way's step (the step leaves its own).
  compare([](StepArrays& a) {
    set_dconst(d_DELTA_Y, 0.37f);
    full_step(a);
  });
  set_step_clock(0.0f, 0.0f);
}

}  // namespace
