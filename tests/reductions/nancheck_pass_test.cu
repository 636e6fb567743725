// The NaN check of the states a step leaves, with the step's own flag: for
// clean steps, for a NaN or infinity in the state a step starts from and for
// a bad value that a substep itself writes, at the first, a middle and the
// last cell, the check of a set the step wrote (check_fields_for_nan) prints
// and returns what the whole check that reads the set (check_grid_for_nan)
// does. Run on the native loops and on the emulated kernels.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "boundaries/boundcond.h"
#include "config/dconstsextern.cuh"
#include "diagnostics/nancheck.h"
#include "grids.h"
#include "integration/rungekutta2N.h"
#include "integration/substep_kernels.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "integration/native_substep.h"
#endif

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Computational-domain indices (0 ... B - 1 on each axis).
struct Cell {
  int i, j, k;
};
const Cell FIRST = {0, 0, 0}, MIDDLE = {B / 2 + 1, B / 3, 2 * B / 3}, LAST = {B - 1, B - 1, B - 1};

struct Mark {
  int field;  // 0 lnrho, 1 uu_x, 2 uu_y, 3 uu_z
  Cell at;
  float value;
};

// A smooth periodic flow over the whole padded array, ghost cells the
// periodic images of the domain's.
std::vector<float> smooth_field(int f) {
  std::vector<float> grid(GRID_SIZE, 0.0f);
  const double h = 2.0 * 3.141592653589793 / B;
  const auto wrap = [](int n) { return (n % B + B) % B; };
  for (int k = -BOUND_SIZE; k < B + BOUND_SIZE; ++k)
    for (int j = -BOUND_SIZE; j < B + BOUND_SIZE; ++j)
      for (int i = -BOUND_SIZE; i < B + BOUND_SIZE; ++i) {
        const double x = wrap(i) * h, y = wrap(j) * h, z = wrap(k) * h;
        const double v = f == 0   ? 0.1 * sin(x + 2 * y) * cos(z)
                         : f == 1 ? 0.2 * sin(y) + 0.05 * cos(3 * z)
                         : f == 2 ? 0.2 * sin(z + x)
                                  : 0.1 * cos(x) * sin(2 * y);
        grid[grid_point(i, j, k)] = (float)v;
      }
  return grid;
}

// What a call prints on standard output.
template <typename Work>
std::string printed_by(Work work) {
  testing::internal::CaptureStdout();
  work();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// The two checks of a set: the one with the step's flag, then the whole one.
struct Verdicts {
  float fused, full;
  std::string fused_lines, full_lines;
  bool shown_finite;
};
Verdicts verdicts_of(const FieldSet& f) {
  Verdicts v;
  v.shown_finite = written_finite(f);
  v.fused_lines = printed_by([&] { v.fused = check_fields_for_nan(f); });
  v.full_lines =
      printed_by([&] { v.full = check_grid_for_nan(f.field[LNRHO], f.field[UU_X], f.field[UU_Y], f.field[UU_Z]); });
  return v;
}

class PassCheck : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    load_dconsts();
    upload(d_DT, 1e-3f);
  }
  void TearDown() override { forget_written_check(); }

  DeviceArray src[4] = {DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE)};
  DeviceArray w[4] = {DeviceArray((size_t)B * B * B), DeviceArray((size_t)B* B* B), DeviceArray((size_t)B* B* B),
                      DeviceArray((size_t)B* B* B)};
  DeviceArray dest[4] = {DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE), DeviceArray(GRID_SIZE),
                         DeviceArray(GRID_SIZE)};
  DeviceArray div{GRID_SIZE};

  FieldSet src_set() const { return {{src[0].get(), src[1].get(), src[2].get(), src[3].get()}}; }
  FieldSet dest_set() const { return {{dest[0].get(), dest[1].get(), dest[2].get(), dest[3].get()}}; }
  SubstepArrays arrays() const {
    return {src_set(), {{w[0].get(), w[1].get(), w[2].get(), w[3].get()}}, dest_set(), div.get()};
  }

  // The smooth flow in sources and destinations with the marks in the
  // sources' domain cells, zero w-arrays with the w marks, zero divergence.
  void set_state(const std::vector<Mark>& marks, const std::vector<Mark>& w_marks = {}) {
    for (int f = 0; f < 4; ++f) {
      std::vector<float> grid = smooth_field(f);
      dest[f].upload(grid);
      for (const Mark& m : marks)
        if (m.field == f) grid[grid_point(m.at.i, m.at.j, m.at.k)] = m.value;
      src[f].upload(grid);
      std::vector<float> wf((size_t)B * B * B, 0.0f);
      for (const Mark& m : w_marks)
        if (m.field == f) wf[w_point(m.at.i, m.at.j, m.at.k)] = m.value;
      w[f].upload(wf);
    }
    div.fill(0.0f);
  }

  // Both sets a whole step leaves: the fused check gives the whole check's
  // lines and result.
  std::vector<Verdicts> step_and_check() {
    printed_by([&] { rungekutta2N(arrays()); });
    EXPECT_EQ(cudaPeekAtLastError(), cudaSuccess);
    std::vector<Verdicts> v = {verdicts_of(src_set()), verdicts_of(dest_set())};
    for (const Verdicts& set : v) {
      EXPECT_EQ(set.fused, set.full);
      EXPECT_EQ(set.fused_lines, set.full_lines);
    }
    return v;
  }
};

TEST_F(PassCheck, ACleanStepIsShownFiniteWithoutReadingAndPrintsTheWholeCheck) {
  // After a step that raised the flag: each step starts with it lowered.
  set_state({{1, MIDDLE, NaN}});
  printed_by([&] { rungekutta2N(arrays()); });
  ASSERT_FALSE(written_finite(dest_set()));
  set_state({});
  for (const Verdicts& v : step_and_check()) {
    EXPECT_TRUE(v.shown_finite);
    EXPECT_EQ(v.full, 0.0f);
    EXPECT_NE(v.full_lines.find("No NaN detected. \n\n"), std::string::npos) << v.full_lines;
  }
  // Fields written otherwise (a state taken up) get the whole check.
  forget_written_check();
  EXPECT_FALSE(written_finite(src_set()));
  EXPECT_FALSE(written_finite(dest_set()));
  // So does a set that is not one the step wrote.
  printed_by([&] { rungekutta2N(arrays()); });
  EXPECT_TRUE(written_finite(dest_set()));
  EXPECT_FALSE(written_finite({{src[0].get(), src[1].get(), src[2].get(), dest[3].get()}}));
}

// Bad values in the state a step starts from: a NaN, which the step carries
// into both sets, and a huge or infinite ln rho, from which the step makes
// infinite and NaN values.
TEST_F(PassCheck, BadValuesInTheStartingStateGiveTheWholeChecksVerdictAndCells) {
  const std::vector<std::vector<Mark>> cases = {
      {{0, FIRST, NaN}},  {{1, MIDDLE, NaN}},  {{3, LAST, NaN}},   {{0, FIRST, 3e38f}},
      {{0, MIDDLE, Inf}}, {{0, LAST, -3e38f}}, {{2, LAST, 1e30f}},
  };
  for (size_t c = 0; c < cases.size(); ++c) {
    SCOPED_TRACE("case " + std::to_string(c));
    set_state(cases[c]);
    for (const Verdicts& v : step_and_check()) {
      EXPECT_FALSE(v.shown_finite);
      EXPECT_EQ(v.full, 1.0f) << v.full_lines.substr(0, 600);  // the case makes a NaN the check reports
    }
  }
}

// One of the last two substeps from finite sources with one bad w value:
// only that cell of the destinations goes bad, the density by the first
// kernel, a velocity through the second. On the native pass with its fills
// and on the two kernels with the fills between them (native twins or
// emulated kernels).
TEST_F(PassCheck, ASubstepsOneBadCellIsFoundAtFirstMiddleAndLastCells) {
  struct Case {
    int substep;  // 1 or 2: the two that write the states a step leaves
    Mark bad;
    int cells;  // cells holding NaN after the substep
  };
  const Case cases[] = {{2, {0, FIRST, NaN}, 1},  {1, {2, FIRST, NaN}, 1},  {2, {1, MIDDLE, NaN}, 1},
                        {1, {0, MIDDLE, NaN}, 1}, {2, {3, LAST, NaN}, 1},   {1, {0, LAST, NaN}, 1},
                        {2, {1, LAST, Inf}, 0},   {1, {0, MIDDLE, -Inf}, 0}};
  const auto parts = [&](int substep) {
    launch_first_half(substep, arrays());
    boundcond_scal_cuda(div.get());
    launch_second_half(substep, arrays());
    boundcond_cuda(dest[0].get(), dest[1].get(), dest[2].get(), dest[3].get());
  };
  struct Way {
    const char* name;
    std::function<void(int)> run;
  };
  std::vector<Way> ways = {{"the two kernels", parts}};
#if !defined(GPUHYDRO_BACKEND_CUDA)
  ways.push_back({"the native pass", [&](int substep) { native_substep(substep, arrays()); }});
#endif
  for (const Way& way : ways)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ", substep " + std::to_string(c.substep) + ", field " +
                   std::to_string(c.bad.field) + " at (" + std::to_string(c.bad.at.i) + ", " +
                   std::to_string(c.bad.at.j) + ", " + std::to_string(c.bad.at.k) + ")");
      set_state({}, {c.bad});
      start_written_check(src_set(), dest_set());
      printed_by([&] { way.run(c.substep); });
      const Verdicts v = verdicts_of(dest_set());
      EXPECT_FALSE(v.shown_finite);
      EXPECT_EQ(v.fused, v.full);
      EXPECT_EQ(v.fused_lines, v.full_lines);
      EXPECT_EQ(v.full, c.cells > 0 ? 1.0f : 0.0f);
      if (c.cells > 0) {
        const Cell& a = c.bad.at;
        EXPECT_NE(v.full_lines.find("check_grid_for_nan: 1 cells hold NaN; the first 1 by index:\n"), std::string::npos)
            << v.full_lines;
        EXPECT_NE(v.full_lines.find("at (" + std::to_string(CX_BOT + a.i) + ", " + std::to_string(CY_BOT + a.j) + ", " +
                                    std::to_string(CZ_BOT + a.k) + ") \n"),
                  std::string::npos)
            << v.full_lines;
      }
    }
}

}  // namespace
