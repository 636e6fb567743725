// The NaN check of the four fields and the two device reporting helpers.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "diagnostics/nan_cells.cuh"
#include "diagnostics/nancheck.h"
#include "grids.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// NX = 192, NY = 134, NZ = 134 and blocksPerGrid = (4, 32, 128) on the
// delivered grid.
const std::string banner = "\nIn check_grid_for_nan \n NX = " + std::to_string(NX) + ", NY = " + std::to_string(NY) +
                           ", NZ = " + std::to_string(NZ) + " \n threadsPerBlock = (32, 4, 1) blocksPerGrid = (" +
                           std::to_string(B / 32) + ", " + std::to_string(B / 4) + ", " + std::to_string(B) +
                           ") ... ... ... ";

// The last computational cell, (159, 130, 130), and an inner one, (100, 50,
// 60), of the delivered grid.
const int LAST[3] = {CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1};
const int INNER[3] = {CX_BOT + 68 * B / 128, CY_BOT + 47 * B / 128, CZ_BOT + 57 * B / 128};

std::string at_text(const int c[3]) {
  return "(" + std::to_string(c[0]) + ", " + std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")";
}

int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

struct Mark {
  int field;  // 0 lnrho, 1 uu_x, 2 uu_y, 3 uu_z
  int i, j, k;
  float value;
};

class NanCheck : public DeviceFields {
 protected:
  // Fields of ones with the marked cells changed; returns the check's result.
  float check(std::initializer_list<Mark> marks, std::string* printed) {
    std::vector<float> fields[4];
    for (auto& f : fields) f = constant_grid(1.0f, 1.0f);
    for (const Mark& m : marks) fields[m.field][at(m.i, m.j, m.k)] = m.value;
    d_lnrho.upload(fields[0]);
    d_uu_x.upload(fields[1]);
    d_uu_y.upload(fields[2]);
    d_uu_z.upload(fields[3]);
    testing::internal::CaptureStdout();
    const float found = check_grid_for_nan(d_lnrho.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    *printed = testing::internal::GetCapturedStdout();
    return found;
  }
};

TEST_F(NanCheck, CleanFieldsPassWithTheBanner) {
  std::string printed;
  EXPECT_EQ(check({}, &printed), 0.0f);
  EXPECT_EQ(printed, banner + "No NaN detected. \n\n");
}

TEST_F(NanCheck, OneNanInUuZIsCountedAndReportedWithItsPaddedIndices) {
  std::string printed;
  EXPECT_EQ(check({{3, 40, 10, 20, NaN}}, &printed), 1.0f);
  EXPECT_EQ(printed.substr(0, banner.size()), banner);
  EXPECT_EQ(count_of(printed, "check_grid_for_nan: WARNING! "), 1);
  EXPECT_NE(printed.find("check_grid_for_nan: WARNING! 1 NaN found in: 0 d_lnrho 0 d_uu_x 0 d_uu_y 1 d_uu_z, at "
                         "(40, 10, 20) \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("1 NaN detected! Terminating soon...\n\n"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("No NaN detected"), std::string::npos);
}

TEST_F(NanCheck, NanInAllFourFieldsOfOneCellIsOneLineCountingFour) {
  std::string printed;
  EXPECT_EQ(check({{0, 32, 3, 3, NaN}, {1, 32, 3, 3, NaN}, {2, 32, 3, 3, NaN}, {3, 32, 3, 3, NaN}}, &printed), 1.0f);
  EXPECT_EQ(count_of(printed, "check_grid_for_nan: WARNING! "), 1);
  EXPECT_NE(printed.find("WARNING! 4 NaN found in: 1 d_lnrho 1 d_uu_x 1 d_uu_y 1 d_uu_z, at (32, 3, 3) \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("4 NaN detected! Terminating soon...\n\n"), std::string::npos);
}

TEST_F(NanCheck, EveryNanInTheDomainCountsOnce) {
  std::string printed;
  EXPECT_EQ(check({{0, LAST[0], LAST[1], LAST[2], NaN},
                   {1, LAST[0], LAST[1], LAST[2], NaN},
                   {2, INNER[0], INNER[1], INNER[2], NaN},
                   {1, 33, 3, 3, NaN}},
                  &printed),
            1.0f);
  EXPECT_EQ(count_of(printed, "check_grid_for_nan: WARNING! "), 3);
  EXPECT_NE(printed.find("WARNING! 2 NaN found in: 1 d_lnrho 1 d_uu_x 0 d_uu_y 0 d_uu_z, at " + at_text(LAST) + " \n"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("WARNING! 1 NaN found in: 0 d_lnrho 0 d_uu_x 1 d_uu_y 0 d_uu_z, at " + at_text(INNER) + " \n"),
            std::string::npos);
  EXPECT_NE(printed.find("WARNING! 1 NaN found in: 0 d_lnrho 1 d_uu_x 0 d_uu_y 0 d_uu_z, at (33, 3, 3) \n"),
            std::string::npos);
  EXPECT_NE(printed.find("4 NaN detected! Terminating soon...\n\n"), std::string::npos);
}

// The warning lines of the printed report, in order.
std::vector<std::string> warnings_of(const std::string& printed) {
  std::vector<std::string> lines;
  for (size_t pos = printed.find("check_grid_for_nan: WARNING! "); pos != std::string::npos;
       pos = printed.find("check_grid_for_nan: WARNING! ", pos + 1))
    lines.push_back(printed.substr(pos, printed.find('\n', pos) - pos));
  return lines;
}

std::string warning(int nans, const char* flags, int x, int y, int z) {
  return "check_grid_for_nan: WARNING! " + std::to_string(nans) + " NaN found in: " + flags + ", at (" +
         std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(z) + ") ";
}

TEST_F(NanCheck, CellsAreListedInIndexOrderWhateverTheLaunchOrder) {
  std::string printed;
  // (40, 6, 20) is in the first block of 32 x 4 threads and (68, 5, 20) in
  // the second (at any block size): a launch reaches them in that order,
  // index order (z, then y, then x) the other way round. A later row and a
  // later plane follow.
  EXPECT_EQ(
      check({{2, INNER[0], INNER[1], INNER[2], NaN}, {3, 40, 10, 20, NaN}, {1, 40, 6, 20, NaN}, {0, 68, 5, 20, NaN}},
            &printed),
      1.0f);
  EXPECT_NE(printed.find("check_grid_for_nan: 4 cells hold NaN; the first 4 by index:\n"), std::string::npos)
      << printed;
  EXPECT_EQ(
      warnings_of(printed),
      (std::vector<std::string>{warning(1, "1 d_lnrho 0 d_uu_x 0 d_uu_y 0 d_uu_z", 68, 5, 20),
                                warning(1, "0 d_lnrho 1 d_uu_x 0 d_uu_y 0 d_uu_z", 40, 6, 20),
                                warning(1, "0 d_lnrho 0 d_uu_x 0 d_uu_y 1 d_uu_z", 40, 10, 20),
                                warning(1, "0 d_lnrho 0 d_uu_x 1 d_uu_y 0 d_uu_z", INNER[0], INNER[1], INNER[2])}));
}

// A blown-up state: every cell of every field NaN. The report is the count
// and the first cells only, not a line per cell.
TEST_F(NanCheck, EveryCellBadGivesABoundedReport) {
  std::vector<float> bad = constant_grid(NaN, NaN);
  for (DeviceArray* f : {&d_lnrho, &d_uu_x, &d_uu_y, &d_uu_z}) f->upload(bad);
  testing::internal::CaptureStdout();
  EXPECT_EQ(check_grid_for_nan(d_lnrho.get(), d_uu_x.get(), d_uu_y.get(), d_uu_z.get()), 1.0f);
  const std::string printed = testing::internal::GetCapturedStdout();
  const long long cells = (long long)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  EXPECT_NE(printed.find("check_grid_for_nan: " + std::to_string(cells) + " cells hold NaN; the first " +
                         std::to_string(NAN_REPORT_CELLS) + " by index:\n"),
            std::string::npos)
      << printed.substr(0, 2000);
  const std::vector<std::string> lines = warnings_of(printed);
  ASSERT_EQ(lines.size(), (size_t)NAN_REPORT_CELLS);
  for (int n = 0; n < NAN_REPORT_CELLS; ++n)
    EXPECT_EQ(lines[n], warning(4, "1 d_lnrho 1 d_uu_x 1 d_uu_y 1 d_uu_z", CX_BOT + n, CY_BOT, CZ_BOT));
  EXPECT_NE(printed.find(std::to_string(4 * cells) + " NaN detected! Terminating soon...\n\n"), std::string::npos);
  EXPECT_LT(printed.size(), 4096u);
}

TEST_F(NanCheck, InfinitiesAndNanOutsideTheDomainAreNotCounted) {
  std::string printed;
  // Infinities in the domain; NaN just outside it on every side, in the pads
  // and in the far corners.
  EXPECT_EQ(check({{0, 32, 3, 3, Inf},
                   {3, LAST[0], LAST[1], LAST[2], -Inf},
                   {1, 31, 3, 3, NaN},
                   {1, CX_TOP, 3, 3, NaN},
                   {2, 40, 2, 10, NaN},
                   {2, 40, CY_TOP, 10, NaN},
                   {3, 40, 10, 2, NaN},
                   {3, 40, 10, CZ_TOP, NaN},
                   {0, 0, 0, 0, NaN},
                   {0, NX - 1, NY - 1, NZ - 1, NaN},
                   {1, 10, 50, 50, NaN}},
                  &printed),
            0.0f);
  EXPECT_EQ(printed, banner + "No NaN detected. \n\n");
}

// Four shared tiles of rows of 38 floats, all 1 except the marked fields'
// entry at offset 3 * 38 + 5; one thread (1, 0, 1) of block (2, 1, 0)
// examines entry [3][4][1], which is that offset.
__global__ void probe_tiles(int nan_fields, int inf_fields) {
  __shared__ float tiles[4][10][38][1];
  if (threadIdx.x != 1 || threadIdx.y != 0 || threadIdx.z != 1 || blockIdx.x != 2 || blockIdx.y != 1) return;
  for (int f = 0; f < 4; ++f) {
    float* flat = &tiles[f][0][0][0];
    for (int n = 0; n < 10 * 38; ++n) flat[n] = 1.0f;
    if (nan_fields & (1 << f)) flat[3 * 38 + 5] = NAN;
    if (inf_fields & (1 << f)) flat[3 * 38 + 5] = (f % 2 ? -1.0f : 1.0f) * INFINITY;
  }
  check_for_nan_inf(2, 40, 50, 60, 3, 4, 1, tiles[0], tiles[1], tiles[2], tiles[3]);
}

__global__ void probe_variable(int code, float var) {
  if (threadIdx.x == 1 && blockIdx.x == 1) check_for_nan_inf_variable(code, var);
}

std::string printed_by_tiles(int nan_fields, int inf_fields) {
  testing::internal::CaptureStdout();
  launch<probe_tiles>(dim3(3, 2, 1), dim3(2, 2, 2), 0, 0, nan_fields, inf_fields);
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  return testing::internal::GetCapturedStdout();
}

TEST(NanReportingHelpers, TileEntriesAreCheckedForNanAndInf) {
  const std::string nan_line =
      "\n   ALERT! found %d NaN in thread (1, 0, 1) in block (2, 1, 0) in the coordinate (x,y,z) = (40, 50, 60) "
      "RK_step: 2 \n\n";
  const std::string inf_line =
      "\n   ALERT! found %d Inf in thread (1, 0, 1) in block (2, 1, 0) in the coordinate (x,y,z) = (40, 50, 60)\n\n";
  const auto with = [](const std::string& format, int count) {
    std::string s = format;
    s.replace(s.find("%d"), 2, std::to_string(count));
    return s;
  };
  EXPECT_EQ(printed_by_tiles(0, 0), "");
  EXPECT_EQ(printed_by_tiles(0b1000, 0), with(nan_line, 1));
  EXPECT_EQ(printed_by_tiles(0, 0b0110), with(inf_line, 2));
  EXPECT_EQ(printed_by_tiles(0b0101, 0b1010), with(nan_line, 2) + with(inf_line, 2));
  EXPECT_EQ(printed_by_tiles(0b1111, 0), with(nan_line, 4));
}

TEST(NanReportingHelpers, AVariableIsReportedByTheCodeOfItsPlace) {
  const std::string places[] = {"u_dot_grad_lnrho!", "div_u!",         "per_x_sides()!",
                                "per_y_sides()!",    "NOT DEFINED!!!", "NOT DEFINED!!!"};
  const int codes[] = {1, 2, 3, 4, 0, 7};
  for (int n = 0; n < 6; ++n) {
    testing::internal::CaptureStdout();
    launch<probe_variable>(dim3(2, 1, 1), dim3(2, 1, 1), 0, 0, codes[n], NaN);
    launch<probe_variable>(dim3(2, 1, 1), dim3(2, 1, 1), 0, 0, codes[n], Inf);
    launch<probe_variable>(dim3(2, 1, 1), dim3(2, 1, 1), 0, 0, codes[n], 1.0f);
    EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\n   ALERT! found NaN in thread (1, 0, 0) in block (1, 0, 0) in " + places[n] + " \n\n")
        << "code " << codes[n];
  }
}

}  // namespace
