// The grid comparison, the verdicts and the text dump of the self-test, and
// the gpuhydro_selftest program on all nine debug grids.
#include <sys/wait.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>

#include "diagnostics/selftest.h"
#include "grids.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

// Four CPU grids and four GPU grids, equal until a test changes them.
class CheckGrids : public testing::Test {
 protected:
  CheckGrids() {
    for (int f = 0; f < 4; ++f) cpu[f] = gpu[f] = random_grid((float)f, 50 + f, -2.0f, 2.0f);
  }
  float check(std::string* printed) {
    testing::internal::CaptureStdout();
    const float error = check_grids(cpu[0].data(), cpu[1].data(), cpu[2].data(), cpu[3].data(), gpu[0].data(),
                                    gpu[1].data(), gpu[2].data(), gpu[3].data());
    *printed = testing::internal::GetCapturedStdout();
    return error;
  }
  std::string first_cell_line() {
    char line[128];
    const size_t first = at(CX_BOT, CY_BOT, CZ_BOT);
    snprintf(line, sizeof line, "\n\t\tCPU / GPU: %f, %f\n", cpu[2][first], gpu[2][first]);
    return line;
  }

  std::vector<float> cpu[4], gpu[4];
};

TEST_F(CheckGrids, EqualGridsHaveNoError) {
  std::string printed;
  EXPECT_EQ(check(&printed), 0.0f);
  EXPECT_EQ(printed, first_cell_line());
}

TEST_F(CheckGrids, DifferencesOutsideTheDomainDoNotCount) {
  for (int f = 0; f < 4; ++f)
    for (size_t idx : {at(0, 0, 0), at(31, 3, 3), at(CX_TOP, 3, 3), at(40, 2, 5), at(40, CY_TOP, 5), at(40, 5, 2),
                       at(40, 5, NZ - 1), at(NX - 1, NY - 1, NZ - 1)})
      gpu[f][idx] = f == 0 ? NaN : 1000.0f;
  std::string printed;
  EXPECT_EQ(check(&printed), 0.0f);
  EXPECT_EQ(printed, first_cell_line());
}

TEST_F(CheckGrids, DomainDifferencesAddUpAndTheLargestPerFieldIsShown) {
  gpu[0][at(32, 3, 3)] += 0.5f;
  gpu[3][at(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1)] -= 0.25f;
  gpu[3][at(CX_BOT + COMP_DOMAIN_SIZE_X / 2, CY_BOT + COMP_DOMAIN_SIZE_Y / 2, CZ_BOT + COMP_DOMAIN_SIZE_Z / 2)] +=
      0.125f;
  gpu[2][at(32, 3, 3)] = cpu[2][at(32, 3, 3)] + 1.0f;
  std::string printed;
  EXPECT_NEAR(check(&printed), 0.5 + 0.25 + 0.125 + 1.0, 1e-6);
  EXPECT_EQ(printed,
            "\n\t\tHighest lnrho_error: 0.500000\n\t\tHighest uu_y_error: 1.000000\n\t\tHighest uu_z_error: "
            "0.250000" +
                first_cell_line());
}

TEST_F(CheckGrids, ANanInAnyGpuFieldOfTheDomainIsTheLargestError) {
  for (int f = 0; f < 4; ++f) {
    for (size_t idx :
         {at(32, 3, 3), at(CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1), at(CX_BOT + 45, CY_BOT + 55, CZ_BOT + 60)}) {
      std::vector<float> kept = gpu[f];
      gpu[f][idx] = NaN;
      std::string printed;
      EXPECT_EQ(check(&printed), FLT_MAX) << "field " << f;
      EXPECT_EQ(printed, "GPU result contains nan!\n");
      gpu[f] = kept;
    }
  }
}

TEST(SelfTestVerdicts, AReductionPassesWithin1e5) {
  const struct {
    float cpu, gpu;
    int failed;
  } cases[] = {{5.0f, 5.0f, 0},     {5.0f, 5.000004f, 0}, {-3.0f, -3.000008f, 0}, {1.0f, 1.0001f, 1},
               {268.0f, 268.0f, 0}, {1.0f, NaN, 1},       {NaN, 1.0f, 1},         {-FLT_MAX, FLT_MAX, 1}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(reduction_comparison_failed(c.cpu, c.gpu), c.failed) << c.cpu << " vs " << c.gpu;
    const std::string printed = testing::internal::GetCapturedStdout();
    if (c.failed) {
      char expected[256];
      snprintf(expected, sizeof expected, "FAIL!\n\tCPU result: %f\n\tGPU result: %f\n", c.cpu, c.gpu);
      EXPECT_EQ(printed, expected);
    } else {
      EXPECT_EQ(printed, "OK!\n");
    }
  }
}

TEST(SelfTestVerdicts, AGridPassesWithATotalErrorUpTo1e5) {
  const struct {
    float error;
    int failed;
  } cases[] = {{0.0f, 0}, {1e-5f, 0}, {2e-5f, 1}, {FLT_MAX, 1}, {NaN, 1}};
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(grid_comparison_failed(c.error), c.failed) << c.error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.failed ? "\t\tFAIL!\n" : "\t\tOK!\n");
  }
}

TEST(SelfTestDump, EveryCellIsPrintedRowByRowPlaneByPlane) {
  std::vector<float> grid(GRID_SIZE);
  for (size_t n = 0; n < GRID_SIZE; ++n) grid[n] = (float)(n % 1000) * 0.5f;
  testing::internal::CaptureStdout();
  print_grid_data(grid.data());
  const std::string printed = testing::internal::GetCapturedStdout();
  std::istringstream lines(printed);
  std::string line;
  for (int k = 0; k < NZ; ++k) {
    for (int j = 0; j < NY; ++j) {
      ASSERT_TRUE(std::getline(lines, line));
      std::istringstream values(line);
      float v;
      int i = 0;
      for (; values >> v; ++i) ASSERT_EQ(v, grid[at(i, j, k)]) << i << ", " << j << ", " << k;
      ASSERT_EQ(i, NX);
      ASSERT_EQ(line.back(), ' ');
    }
    for (int blank = 0; blank < 3; ++blank) {
      ASSERT_TRUE(std::getline(lines, line));
      ASSERT_EQ(line, "");
    }
  }
  EXPECT_FALSE(std::getline(lines, line));
}

TEST(SelfTestProgram, AllThirtySixComparisonsPass) {
  FILE* program = popen(GPUHYDRO_SELFTEST_EXE " 2>&1", "r");
  ASSERT_NE(program, nullptr);
  std::string printed;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, program)) > 0;) printed.append(buffer, n);
  const int status = pclose(program);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << printed;
  EXPECT_NE(printed.find("Diagnostics done. Failures found: 0.\n"), std::string::npos) << printed;
  // 27 reduction comparisons and 9 integration steps.
  EXPECT_EQ(count_of(printed, "... OK!\n"), 27);
  EXPECT_EQ(count_of(printed, "\t\tOK!\n"), 9);
  EXPECT_EQ(count_of(printed, "FAIL"), 0);
  EXPECT_EQ(count_of(printed, "Total error: 0.000000\n"), 9);
  EXPECT_NE(printed.find("Checking Rungekutta_2N_cuda with d_DT = 0.000000...\n"), std::string::npos);
}

}  // namespace
