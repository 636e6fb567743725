// The host backend's native reductions, time step and NaN check against the
// emulated kernels: the same bits in every result scalar and in the whole
// partial-result buffer, and the same standard output, on rich random fields
// with NaN and infinite values placed in the domain (where the fold order
// decides whether a NaN shows), in a ghost zone and in a pad.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "both_paths.h"
#include "diagnostics/nancheck.h"
#include "diagnostics/reductions.h"
#include "diagnostics/timestep.h"
#include "grids.h"

namespace {

using both_paths::on;

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

struct Mark {
  int field;    // 0 lnrho, 1 uu_x, 2 uu_y, 3 uu_z
  int i, j, k;  // padded-array indices
  float value;
};

struct Case {
  const char* name;
  std::vector<Mark> marks;
};

// Domain cells: (32, 3, 3) starts the first thread of the first block, (40,
// 5, 3) starts another thread's column, (41, 5, 7) ends one; the domain
// spans x 32..159, y and z 3..130.
const Case CASES[] = {
    {"Clean", {}},
    {"NanStartingTheFirstColumn", {{1, 32, 3, 3, NaN}, {0, 32, 3, 3, NaN}}},
    {"NanStartingAColumn", {{2, 40, 5, 3, NaN}, {0, 40, 5, 3, NaN}, {3, 100, 70, 67, NaN}}},
    {"NanInsideAColumn", {{3, 41, 5, 7, NaN}, {0, 159, 130, 130, NaN}, {1, 77, 33, 12, NaN}}},
    {"NanEverywhereInOneCell",
     {{0, 90, 20, 20, NaN}, {1, 90, 20, 20, NaN}, {2, 90, 20, 20, NaN}, {3, 90, 20, 20, NaN}}},
    {"Infinities", {{1, 60, 60, 60, Inf}, {2, 61, 60, 60, -Inf}, {0, 62, 60, 60, Inf}, {0, 63, 9, 60, -Inf}}},
    {"NanAndInfinityInGhostZones",
     {{1, 31, 10, 10, NaN}, {2, 160, 10, 10, Inf}, {3, 50, 2, 10, NaN}, {0, 50, 10, 131, -Inf}}},
    {"NanAndInfinityInPads", {{1, 5, 10, 10, NaN}, {0, 191, 10, 10, Inf}, {3, 170, 60, 60, NaN}}},
};

class NativeReductions : public DeviceFields, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    std::vector<float> fields[4];
    for (int f = 0; f < 4; ++f) fields[f] = both_paths::rich_field(f, 100 + f);
    for (const Mark& m : GetParam().marks) fields[m.field][at(m.i, m.j, m.k)] = m.value;
    DeviceArray* const d[4] = {&d_lnrho, &d_uu_x, &d_uu_y, &d_uu_z};
    for (int f = 0; f < 4; ++f) d[f]->upload(fields[f]);
  }

  // What one launcher leaves: its result and the whole partial-result buffer.
  std::vector<float> run(void (*launcher)(float*, float*, float*, float*, float*)) {
    launcher(d_result.get(), d_partial_result.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    return results();
  }
  std::vector<float> run(void (*launcher)(float*, float*, float*), DeviceArray& field) {
    launcher(d_result.get(), d_partial_result.get(), field.get());
    return results();
  }
  std::vector<float> results() {
    std::vector<float> r = d_partial_result.host();
    r.resize(REDUCTION_BLOCKS_TOTAL);
    r.push_back(d_result.value());
    return r;
  }

  // Runs work on both ways from the same buffers and compares results and output.
  template <typename Work>
  void compare(Work work) {
    d_partial_result.fill(-7.0f);
    d_result.fill(-7.0f);
    std::vector<float> emulated, native;
    const std::string emulated_out = on(HostKernels::emulated, [&] { emulated = work(); });
    d_partial_result.fill(-7.0f);
    d_result.fill(-7.0f);
    const std::string native_out = on(HostKernels::native, [&] { native = work(); });
    EXPECT_SAME_BITS(emulated, native);
    EXPECT_EQ(emulated_out, native_out);
  }
};

TEST_P(NativeReductions, EveryLauncherGivesTheSameResultAndPartialResults) {
  struct Vector {
    const char* name;
    void (*launcher)(float*, float*, float*, float*, float*);
  };
  struct Scalar {
    const char* name;
    void (*launcher)(float*, float*, float*);
  };
  for (const Vector& v :
       {Vector{"max_vec", max_vec_cuda}, Vector{"min_vec", min_vec_cuda}, Vector{"vec_rms", vec_rms_cuda}}) {
    SCOPED_TRACE(v.name);
    compare([&] { return run(v.launcher); });
  }
  for (const Scalar& s : {Scalar{"max_scal", max_scal_cuda}, Scalar{"min_scal", min_scal_cuda},
                          Scalar{"scal_rms", scal_rms_cuda}, Scalar{"scal_exp_rms", scal_exp_rms_cuda}}) {
    for (DeviceArray* field : {&d_lnrho, &d_uu_x, &d_uu_z}) {
      SCOPED_TRACE(s.name);
      compare([&] { return run(s.launcher, *field); });
    }
  }
}

TEST_P(NativeReductions, TimeStepGivesTheSameStepAndLine) {
  compare([&] {
    const float dt = timestep_cuda(d_result.get(), d_partial_result.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    std::vector<float> r = results();
    r.push_back(dt);
    return r;
  });
}

TEST_P(NativeReductions, NanCheckGivesTheSameVerdictAndLines) {
  compare(
      [&] { return std::vector<float>{check_grid_for_nan(d_lnrho.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get())}; });
}

INSTANTIATE_TEST_SUITE_P(Marks, NativeReductions, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
