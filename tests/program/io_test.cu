// Snapshots, grid information, time series and the forcing log, written in a
// scratch run directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "block_figures.h"
#include "config/config.h"
#include "output/files.h"
#include "output/manifest.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>
#include "test_util.h"

namespace {

using testutil::file_size;
using testutil::read_file;

const int GRID = NX * NY * NZ;
using figures::SNAPSHOT_BYTES;
const char* const TS_HEADER =
    "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n";

// A fresh run directory with data/, the working directory for the test.
class RunDir : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "data");
    cwd_ = std::make_unique<testutil::ScopedCwd>(dir_.path());
  }
  void TearDown() override { cwd_.reset(); }

  testutil::TempDir dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

std::vector<float> pattern_grid() {
  std::vector<float> g(GRID);
  for (int n = 0; n < GRID; n++) g[n] = (float)n * 0.37f - 1e5f;
  g[7] = -0.0f;
  g[11] = std::numeric_limits<float>::infinity();
  return g;
}

TEST_F(RunDir, SnapshotRoundTripIsBitExact) {
  std::vector<float> g = pattern_grid(), back(GRID, 0.0f);
  EXPECT_EQ(save_grid_data(g.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(file_size("data/lnrho.dat"), SNAPSHOT_BYTES);
  EXPECT_EQ(load_grid_data(back.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(memcmp(g.data(), back.data(), GRID * sizeof(float)), 0);
  // Rewriting truncates: the same size again, the new content.
  std::vector<float> zero(GRID, 0.0f);
  EXPECT_EQ(save_grid_data(zero.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(file_size("data/lnrho.dat"), SNAPSHOT_BYTES);
  EXPECT_EQ(load_grid_data(back.data(), "data/lnrho.dat"), 1);
  EXPECT_EQ(back[12345], 0.0f);
}

// The file left at path: its bytes, or "<none>".
std::string content_of(const char* path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path)) ? read_file(path) : "<none>";
}

// A short stand-in for a file's bytes that tells contents apart, for
// comparisons that print their operands.
std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>()(bytes));
}

// Nothing but the named files under data/: no replacement, no record left.
std::vector<std::string> files_in_data() {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator("data")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RunDir, SnapshotFailuresReturnZeroNameThePathAndKeepTheOldFile) {
  std::vector<float> g = pattern_grid();
  struct Case {
    const char* path;
    const char* message;
    std::function<void()> arrange;
  };
  // A missing directory fails at the open, a file size limit at the write,
  // and a path that is no file is refused before anything is written
  // (nothing appears in /dev).
  // A file size limit (SIGXFSZ ignored) makes the write fail.
  struct SizeLimit {
    rlimit old;
    explicit SizeLimit(rlim_t bytes) {
      signal(SIGXFSZ, SIG_IGN);
      getrlimit(RLIMIT_FSIZE, &old);
      rlimit limit = old;
      limit.rlim_cur = bytes;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~SizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
  };
  const Case cases[] = {
      {"nodir/lnrho.dat", "Error opening nodir/lnrho.dat\n", [] {}},
      {"data/full.dat", "Error writing data/full.dat: File too large\n",
       [] { testutil::write_file("data/full.dat", "old"); }},
      {"data/dir.dat", "Error writing data/dir.dat: it is a directory\n",
       [] { std::filesystem::create_directory("data/dir.dat"); }},
      {"/dev/null", "Error writing /dev/null: it is not a regular file\n", [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    c.arrange();
    const std::string before = digest(content_of(c.path));
    const std::vector<std::string> files_before = files_in_data();
    const int failures = output_failures();
    testing::internal::CaptureStdout();
    std::unique_ptr<SizeLimit> limit;
    if (strcmp(c.path, "data/full.dat") == 0) limit = std::make_unique<SizeLimit>(1 << 20);
    int r = save_grid_data(g.data(), c.path);
    limit.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(output_failures(), failures + 1);
    EXPECT_EQ(digest(content_of(c.path)), before);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(replacement_of(c.path))));
    std::vector<std::string> expected_files = files_before;
    expected_files.erase(std::remove(expected_files.begin(), expected_files.end(), "full.dat.saving"),
                         expected_files.end());
    EXPECT_EQ(files_in_data(), expected_files);
  }
}

TEST_F(RunDir, LoadingRefusesAnythingButExactlyOneGridAndLeavesTheArray) {
  std::vector<float> g = pattern_grid();
  const std::string whole((const char*)g.data(), SNAPSHOT_BYTES);
  const std::string one_grid = " bytes, not the " + std::to_string(SNAPSHOT_BYTES) + " bytes";
  struct Case {
    const char* path;
    std::string bytes;  // the file's content; "<dir>" for a directory, "<none>" for no file
    std::string message;
  };
  const Case cases[] = {
      {"data/short.dat", whole.substr(0, 4000), "Error reading data/short.dat: 4000" + one_grid},
      {"data/empty.dat", "", "Error reading data/empty.dat: 0 bytes"},
      {"data/long.dat", whole + "abcd",
       "Error reading data/long.dat: " + std::to_string(SNAPSHOT_BYTES + 4) + one_grid},
      {"data/double.dat", whole + whole,
       "Error reading data/double.dat: " + std::to_string(2 * SNAPSHOT_BYTES) + one_grid +
           " of one grid of float32 values (float64 values? a snapshot holds float32)\n"},
      {"data/dir.dat", "<dir>", "Error reading data/dir.dat: it is a directory, not a snapshot file\n"},
      {"data/fifo.dat", "<fifo>", "Error reading data/fifo.dat: it is a FIFO, not a snapshot file\n"},
      {"data/link.dat", "<link>", "Error reading data/link.dat: it is a symbolic link, not a snapshot file\n"},
      {"data/missing.dat", "<none>", "Error opening data/missing.dat\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.bytes == "<dir>")
      std::filesystem::create_directory(c.path);
    else if (c.bytes == "<fifo>")
      ASSERT_EQ(mkfifo(c.path, 0600), 0);
    else if (c.bytes == "<link>")
      testutil::write_file("data/target.dat", whole), std::filesystem::create_symlink("target.dat", c.path);
    else if (c.bytes != "<none>")
      testutil::write_file(c.path, c.bytes);
    std::vector<float> back(GRID, 42.0f);
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_grid_data(back.data(), c.path), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.message, 0), 0u) << out;
    EXPECT_EQ(std::count(back.begin(), back.end(), 42.0f), GRID);
  }
}

TEST_F(RunDir, ExistsTellsReadableFiles) {
  EXPECT_EQ(exists("data/none"), 0);
  testutil::write_file("data/some", "x");
  EXPECT_EQ(exists("data/some"), 1);
  // Only regular files: a directory, a FIFO or a link is none.
  EXPECT_EQ(exists("data"), 0);
  ASSERT_EQ(mkfifo("data/fifo", 0600), 0);
  EXPECT_EQ(exists("data/fifo"), 0);
  std::filesystem::create_symlink("some", "data/link");
  EXPECT_EQ(exists("data/link"), 0);
}

// A value printed with a format of printf.
std::string printed(const char* format, double value) {
  char text[32];
  snprintf(text, sizeof text, format, value);
  return text;
}

// A line of fields with its field n (counted from 1) replaced by value.
std::string with_field(const std::string& line, int n, const std::string& value) {
  std::istringstream fields(line);
  std::string field, replaced;
  for (int k = 1; fields >> field; k++) replaced += (k == n ? value : field) + " ";
  return replaced + "\n";
}

TEST_F(RunDir, GridInformationLineAndItsReader) {
  save_grid_information(0.0f);
  EXPECT_EQ(read_file("data/grid_info.ac"), figures::grid_info("0.000000"));
  save_grid_information(0.012851048f);
  EXPECT_EQ(read_file("data/grid_info.ac"), figures::grid_info("0.012851"));
  float t = -1;
  EXPECT_EQ(load_grid_information(&t), 1);
  EXPECT_FLOAT_EQ(t, 0.012851f);

  // Other ways to print the same spacings and a time are read too.
  const std::string other_ways = figures::DELIVERED
                                     ? "0.0490874 4.90874e-2 0.049087 "
                                     : printed("%.7f", DX) + " " + printed("%.5e", DY) + " " + figures::spacing() + " ";
  testutil::write_file("data/grid_info.ac", figures::grid_sizes() + other_ways + "2.5e1 \n");
  EXPECT_EQ(load_grid_information(&t), 1);
  EXPECT_EQ(t, 25.0f);
}

TEST_F(RunDir, GridInformationOfAnotherGridOrABadTimeIsRefused) {
  const std::string sizes = figures::grid_sizes(), h = figures::spacing(), spacings = h + " " + h + " " + h + " ";
  const std::string b = std::to_string(figures::B), half = std::to_string(figures::B / 2), nx = std::to_string(NX);
  // A spacing off in the sixth decimal.
  const std::string near_dz = figures::DELIVERED ? "0.04909" : printed("%f", DZ + 3e-6);
  struct Case {
    std::string line;
    std::string reason;  // after "Error reading data/grid_info.ac: "
  };
  const Case cases[] = {
      {with_field(figures::grid_info("1.0"), 5, half),
       "not a description of this grid: field 5 (COMP_DOMAIN_SIZE_X) is '" + half + "', this grid has " + b + "\n"},
      {with_field(figures::grid_info("0.0"), 10, "0.1"),
       "not a description of this grid: field 10 (DX) is '0.1', this grid has " + h + "\n"},
      {with_field(figures::grid_info("0.0"), 12, near_dz),
       "not a description of this grid: field 12 (DZ) is '" + near_dz + "', this grid has " + h + "\n"},
      {sizes + spacings + "\n", "not a description of this grid: 12 fields, not 13\n"},
      {sizes + spacings + "0.0 7 \n", "not a description of this grid: 14 fields, not 13\n"},
      {with_field(figures::grid_info("0.0"), 1, nx + ".5"),
       "not a description of this grid: field 1 (NX) is '" + nx + ".5', this grid has " + nx + "\n"},
      {"garbage\n", "not a description of this grid: 1 fields, not 13\n"},
      {"", "not a description of this grid: 0 fields, not 13\n"},
      {sizes + spacings + "soon \n", "the time 'soon' is not a number\n"},
      {sizes + spacings + "1.0x \n", "the time '1.0x' is not a number\n"},
      {sizes + spacings + "inf \n", "the time 'inf' is not a finite number\n"},
      {sizes + spacings + "nan \n", "the time 'nan' is not a finite number\n"},
      {sizes + spacings + "1e39 \n", "the time '1e39' is not a finite number\n"},
      {sizes + spacings + "-5 \n", "the time '-5' is negative\n"},
      {std::string(2000, '7'), "too long for a line of grid information\n"},
      // A whole line with bytes after a NUL (C string functions would stop at it).
      {figures::grid_info("0.0") + std::string("\0 7 junk", 8), "it holds a NUL byte: not a line of text\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    testutil::write_file("data/grid_info.ac", c.line);
    float t = -1.0f;
    testing::internal::CaptureStdout();
    EXPECT_EQ(load_grid_information(&t), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("Error reading data/grid_info.ac: ") + c.reason);
    EXPECT_EQ(t, -1.0f);
  }
}

TEST_F(RunDir, TimeSeriesHeaderOnceAndRecordsInColumnOrder) {
  testing::internal::CaptureStdout();
  init_ts_file();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Existence 0  \n");
  EXPECT_EQ(read_file("data/ts.ac"), TS_HEADER);
  EXPECT_EQ(strlen(TS_HEADER), 101u);

  // Each value names its column: 1 + the column's place after "step".
  // Parameters: t dt step urms uxrms uyrms uzrms uxmax uymax uzmax rhorms umax
  // rhomax uxmin uymin uzmin rhomin umin.
  save_ts(1, 2, 0, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 10, 11, 12, 16, 17);
  save_ts(1e-4f, 2, 10, 3, 4, 5, 6, 7, 8, 9, 13, 14, 15, 10, 11, 12, 16, -17);

  testing::internal::CaptureStdout();
  init_ts_file();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Existence 1  \n");

  std::vector<std::string> lines = testutil::lines_of(read_file("data/ts.ac"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0] + "\n", TS_HEADER);
  EXPECT_EQ(lines[1],
            "0 1.000000e+00 2.000000e+00 3.000000e+00 4.000000e+00 5.000000e+00 6.000000e+00 7.000000e+00 "
            "8.000000e+00 9.000000e+00 1.000000e+01 1.100000e+01 1.200000e+01 1.300000e+01 1.400000e+01 "
            "1.500000e+01 1.600000e+01 1.700000e+01 ");
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("10( -?[0-9]\\.[0-9]{6}e[+-][0-9]{2}){17} ")));
  EXPECT_EQ(lines[2].substr(0, 16), "10 1.000000e-04 ");
}

// A table that exists but is empty (a full disk left it so) gets its header.
TEST_F(RunDir, AnEmptyTimeSeriesGetsItsHeader) {
  testutil::write_file("data/ts.ac", "");
  testing::internal::CaptureStdout();
  init_ts_file();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Existence 1  \n");
  EXPECT_EQ(read_file("data/ts.ac"), TS_HEADER);
}

// The step of a state is that of the last row at the state's time, as far as
// the printed digits of a row (%e) and of the grid information (%f) tell.
TEST_F(RunDir, TheStepOfAStateIsTheLastRowAtItsTime) {
  int step = -1;
  EXPECT_EQ(ts_step_at(0.0f, &step), TS_NO_ROWS);  // no table
  init_ts_file();
  EXPECT_EQ(ts_step_at(0.0f, &step), TS_NO_ROWS);  // the header only
  const float times[] = {0.012851048f, 0.1413613f, 0.1413613f, 0.2056165f, 1234.5677f};
  const int steps[] = {0, 10, 11, 15, 96071};
  for (int n = 0; n < 5; n++) save_ts(times[n], 1, steps[n], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  struct Case {
    float t;  // as read back from the grid information's %f
    TsStep result;
    int step;
  };
  const Case cases[] = {{0.012851f, TS_STEP_FOUND, 0},      {0.141361f, TS_STEP_FOUND, 11},
                        {0.205617f, TS_STEP_FOUND, 15},     {1234.567749f, TS_STEP_FOUND, 96071},
                        {0.012853f, TS_NO_ROW_AT_TIME, -1}, {0.0f, TS_NO_ROW_AT_TIME, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    step = -1;
    EXPECT_EQ(ts_step_at(c.t, &step), c.result);
    EXPECT_EQ(step, c.step);
  }
}

TEST_F(RunDir, ForcingLogStartsOnceAndAppends) {
  init_used_k_file(5.097573f);
  save_used_k({-5, -2, -1, 0.5f, 1e-5f, 2e-5f, 3e-5f});
  init_used_k_file(1.0f);  // the file exists: nothing is rewritten
  save_used_k({5, 2, 1, -3.1415927f, 0, 0, 0});
  EXPECT_EQ(read_file("data/kk_used.ac"),
            "kaver = 5.097573 \n"
            "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n"
            "-5.000000e+00 -2.000000e+00 -1.000000e+00 5.000000e-01 1.000000e-05 2.000000e-05 3.000000e-05 \n"
            "5.000000e+00 2.000000e+00 1.000000e+00 -3.141593e+00 0.000000e+00 0.000000e+00 0.000000e+00 \n");
}

// Fields with the value base + n in every cell of field n.
struct Fields {
  std::vector<float> values[4];
  float* ptrs[4];
  explicit Fields(float base) {
    for (int n = 0; n < 4; n++) {
      values[n].assign(GRID, base + n);
      ptrs[n] = values[n].data();
    }
  }
  std::string bytes(int n) const { return std::string((const char*)values[n].data(), SNAPSHOT_BYTES); }
};

// The five files of the run's state (four snapshots, grid information).
const char* const STATE_FILES[5] = {"data/lnrho.dat", "data/uu_x.dat", "data/uu_y.dat", "data/uu_z.dat",
                                    "data/grid_info.ac"};
const std::vector<std::string> STATE_NAMES = {"grid_info.ac", "lnrho.dat", "state.manifest",
                                              "uu_x.dat",     "uu_y.dat",  "uu_z.dat"};

std::vector<std::string> state_files() {
  std::vector<std::string> contents;
  for (const char* f : STATE_FILES) contents.push_back(digest(content_of(f)));
  return contents;
}

// The state that `fields` and the time make, as the five files hold it.
std::vector<std::string> state_of(const Fields& fields, const char* time) {
  std::vector<std::string> contents;
  for (int n = 0; n < 4; n++) contents.push_back(digest(fields.bytes(n)));
  contents.push_back(digest(figures::grid_info(time)));
  return contents;
}

TEST_F(RunDir, AStateIsSavedAsAWholeOrNotAtAll) {
  const Fields old_state(1.0f), new_state(5.0f);
  ASSERT_EQ(save_state(old_state.ptrs, STATE_PATHS, true, 1.0f, 7), 1);
  const std::vector<std::string> before = state_files();
  ASSERT_EQ(before, state_of(old_state, "1.000000"));
  EXPECT_EQ(files_in_data(), STATE_NAMES);
  const std::string manifest = read_file("data/state.manifest");

  // A replacement of any one of the five files that cannot be created (a
  // directory stands in its place) keeps all five and the manifest as they
  // were and leaves no replacement of the others behind.
  for (const char* failing : STATE_FILES) {
    SCOPED_TRACE(failing);
    std::filesystem::create_directory(replacement_of(failing));
    testing::internal::CaptureStdout();
    EXPECT_EQ(save_state(new_state.ptrs, STATE_PATHS, true, 2.0f, 8), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("Error opening ") + failing + ".saving: it is a directory\n");
    EXPECT_EQ(state_files(), before);
    EXPECT_EQ(read_file("data/state.manifest"), manifest);
    std::filesystem::remove(replacement_of(failing));
    EXPECT_EQ(files_in_data(), STATE_NAMES);
  }
  // Stale replacements, whatever they are (here links to a file outside the
  // run), are removed, not written through.
  testutil::write_file("outside", "keep");
  for (const char* f : STATE_FILES) std::filesystem::create_symlink(dir_ / "outside", replacement_of(f));

  EXPECT_EQ(save_state(new_state.ptrs, STATE_PATHS, true, 2.0f, 8), 1);
  EXPECT_EQ(read_file("outside"), "keep");
  EXPECT_EQ(state_files(), state_of(new_state, "2.000000"));
  EXPECT_EQ(files_in_data(), STATE_NAMES);

  // A replacement that vanishes before it is put in place (here: removed
  // after its record is written) fails the save, named; the files already
  // put in place stay, the record stays for the next load to judge.
  for (int n = 0; n < 4; n++) ASSERT_EQ(write_grid_replacement(old_state.ptrs[n], STATE_PATHS[n]), 1);
  ASSERT_EQ(write_grid_information_replacement(2.0f), 1);
  std::filesystem::remove(replacement_of(STATE_PATHS[3]));
  testing::internal::CaptureStdout();
  EXPECT_EQ(install_state(STATE_PATHS, true, 2.0, 8), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error writing data/uu_z.dat: No such file or directory\n");
  testing::internal::CaptureStdout();
  Manifest m;
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), 1);  // the state is still the one its manifest lists
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(state_files(), state_of(new_state, "2.000000"));
  ASSERT_EQ(save_state(new_state.ptrs, STATE_PATHS, true, 2.0f, 8), 1);

  // A set without grid information leaves data/grid_info.ac alone.
  EXPECT_EQ(save_state(old_state.ptrs, INITIAL_STATE_PATHS, false, 3.0f, 0), 1);
  EXPECT_EQ(state_files(), state_of(new_state, "2.000000"));
  for (int n = 0; n < 4; n++) EXPECT_EQ(digest(read_file(INITIAL_STATE_PATHS[n])), digest(old_state.bytes(n)));
}

// The install record of a save of `fields` at time 2, step 8, as the save
// writes it: the manifest of its replacements (the checksums computed here
// from the contents).
std::string record_of(const Fields& fields, const std::vector<std::string>& extra = {}) {
  std::string text = "gpuhydro-state 1\ntime 2\nstep 8\n";
  auto entry = [&](const std::string& name, const std::string& bytes) {
    char line[128];
    snprintf(line, sizeof line, "file %s %zu %08lx\n", name.c_str(), bytes.size(),
             crc32(0, (const unsigned char*)bytes.data(), (unsigned)bytes.size()));
    text += line;
  };
  const char* names[4] = {"lnrho.dat", "uu_x.dat", "uu_y.dat", "uu_z.dat"};
  for (int n = 0; n < 4; n++) entry(names[n], fields.bytes(n));
  entry("grid_info.ac", figures::grid_info("2.000000"));
  for (const std::string& line : extra) text += line;
  return text;
}

const char* const RECORD = "data/state.manifest.installing";

// What a save leaves when it stops after putting two of its five files in
// place: the install record and the other three replacements. The next save
// (or a load) completes it first.
TEST_F(RunDir, ASaveInterruptedWhilePuttingItsFilesInPlaceIsCompleted) {
  const Fields old_state(1.0f), new_state(5.0f);
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "completed on its own" : "completed by the next save");
    ASSERT_EQ(save_state(old_state.ptrs, STATE_PATHS, true, 1.0f, 7), 1);
    for (int n = 0; n < 4; n++) ASSERT_EQ(write_grid_replacement(new_state.ptrs[n], STATE_PATHS[n]), 1);
    ASSERT_EQ(write_grid_information_replacement(2.0f), 1);
    testutil::write_file(RECORD, record_of(new_state));
    ASSERT_EQ(install_replacement(STATE_PATHS[0]), 1);
    ASSERT_EQ(install_replacement(STATE_PATHS[1]), 1);

    testing::internal::CaptureStdout();
    if (round == 0) {
      EXPECT_EQ(finish_interrupted_save(STATE_PATHS), 1);
      EXPECT_EQ(state_files(), state_of(new_state, "2.000000"));
      EXPECT_EQ(read_file("data/state.manifest"), record_of(new_state));
    } else {
      const Fields third_state(9.0f);
      EXPECT_EQ(save_state(third_state.ptrs, STATE_PATHS, true, 3.0f, 9), 1);
      EXPECT_EQ(state_files(), state_of(third_state, "3.000000"));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Completing the save of data/lnrho.dat that was interrupted while its files were put in place\n");
    EXPECT_EQ(files_in_data(), STATE_NAMES);
  }
  // Nothing to complete: nothing said.
  testing::internal::CaptureStdout();
  EXPECT_EQ(finish_interrupted_save(STATE_PATHS), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Install records that do not describe a save of this state's files, or
// replacements that are not what the record lists: nothing is put in place,
// the record and the replacements are named and left alone, and the last
// state stays, byte for byte, and still proves itself.
TEST_F(RunDir, RecoveryInstallsOnlyTheReplacementsTheRecordLists) {
  const Fields old_state(1.0f), new_state(5.0f);
  const std::string uu_y = std::to_string(SNAPSHOT_BYTES) + " bytes";
  const std::string left =
      "; the record and the replacements are left alone, and data/state.manifest holds the "
      "state it held\n";
  const struct {
    const char* name;
    std::function<void()> arrange;  // after the replacements and the record are written
    std::string message;
    std::string next_save = "";  // the failure of the next save, if it fails
  } cases[] = {
      {"a stale partial replacement", [] { testutil::write_file("data/uu_y.dat.saving", std::string(1000, 'x')); },
       "neither of data/uu_y.dat and its replacement is the file it lists (data/uu_y.dat.saving: 1000 bytes, "
       "CRC-32 "},
      {"a vanished replacement", [] { std::filesystem::remove("data/uu_z.dat.saving"); },
       "neither of data/uu_z.dat and its replacement is the file it lists (data/uu_z.dat.saving: No such file or "
       "directory)"},
      {"a replacement that is a link to the right bytes outside data/",
       [&] {
         testutil::write_file("outside", new_state.bytes(1));
         std::filesystem::remove("data/uu_x.dat.saving");
         std::filesystem::create_symlink(dir_ / "outside", "data/uu_x.dat.saving");
       },
       "neither of data/uu_x.dat and its replacement is the file it lists (data/uu_x.dat.saving: it is a symbolic "
       "link)"},
      {"a record naming a path outside data/",
       [&] { testutil::write_file(RECORD, record_of(new_state, {"file ../outside 4 00000000\n"})); },
       "line 9 ('file ../outside 4 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {"a record naming an absolute path",
       [&] { testutil::write_file(RECORD, record_of(new_state, {"file /etc/passwd 4 00000000\n"})); },
       "line 9 ('file /etc/passwd 4 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {"a record listing a short replacement of its own size and CRC over a snapshot",
       [&] {
         const std::string bytes(1000, 'x');
         testutil::write_file("data/uu_x.dat.saving", bytes);
         char line[64];
         snprintf(line, sizeof line, "file uu_x.dat 1000 %08lx\n",
                  crc32(0, (const unsigned char*)bytes.data(), (unsigned)bytes.size()));
         std::string text = record_of(new_state);
         const size_t at = text.find("file uu_x.dat ");
         text.replace(at, text.find('\n', at) + 1 - at, line);
         testutil::write_file(RECORD, text);
       },
       "it lists data/uu_x.dat with 1000 bytes, not the " + std::to_string(SNAPSHOT_BYTES) +
           " of a snapshot of this grid"},
      {"a record of the run's state without the grid information",
       [&] {
         std::string text = record_of(new_state);
         const size_t at = text.find("file grid_info.ac ");
         text.erase(at, text.find('\n', at) + 1 - at);
         testutil::write_file(RECORD, text);
       },
       "it does not list data/grid_info.ac, which the run's state needs"},
      {"a record whose time is not its grid information's",
       [&] {
         std::string text = record_of(new_state);
         text.replace(text.find("time 2\n"), 7, "time 0.5\n");
         testutil::write_file(RECORD, text);
       },
       "its time 0.500000 is not the time 2.000000 of data/grid_info.ac.saving"},
      {"a record naming another file of data/",
       [&] { testutil::write_file(RECORD, record_of(new_state, {"file ts.ac 4 00000000\n"})); },
       "it lists ts.ac, not a file of this state"},
      {"a record in the old format (a list of paths)",
       [] { testutil::write_file(RECORD, "data/lnrho.dat\n../outside\n"); },
       "its first line is not 'gpuhydro-state 1'"},
      {"a record that is a FIFO",
       [] {
         std::filesystem::remove(RECORD);
         ASSERT_EQ(mkfifo(RECORD, 0600), 0);
       },
       "it is a FIFO", "Error writing data/state.manifest.installing: it is a FIFO\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : std::filesystem::directory_iterator("data")) std::filesystem::remove(e.path());
    std::filesystem::remove("outside");
    ASSERT_EQ(save_state(old_state.ptrs, STATE_PATHS, true, 1.0f, 7), 1);
    const std::vector<std::string> before = state_files();
    const std::string manifest = read_file("data/state.manifest");
    for (int n = 0; n < 4; n++) ASSERT_EQ(write_grid_replacement(new_state.ptrs[n], STATE_PATHS[n]), 1);
    ASSERT_EQ(write_grid_information_replacement(2.0f), 1);
    testutil::write_file(RECORD, record_of(new_state));
    c.arrange();
    const std::string outside = content_of("outside");

    testing::internal::CaptureStdout();
    EXPECT_EQ(finish_interrupted_save(STATE_PATHS), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Not completing the save recorded in data/state.manifest.installing: " + c.message, 0), 0u)
        << out;
    EXPECT_NE(out.find(left), std::string::npos) << out;
    EXPECT_EQ(state_files(), before);
    EXPECT_EQ(read_file("data/state.manifest"), manifest);
    EXPECT_EQ(content_of("outside"), outside);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(RECORD)));
    Manifest m;
    testing::internal::CaptureStdout();
    EXPECT_EQ(verify_state(STATE_PATHS, true, &m), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(m.step, 7);
    // The next save writes new replacements and a new record over them;
    // only a record that is no file cannot be replaced, and the save fails.
    testing::internal::CaptureStdout();
    ASSERT_EQ(save_state(new_state.ptrs, STATE_PATHS, true, 2.0f, 8), c.next_save.empty() ? 1 : 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find(c.next_save), std::string::npos);
    EXPECT_EQ(state_files(), c.next_save.empty() ? state_of(new_state, "2.000000") : before);
    EXPECT_EQ(content_of("outside"), outside);
  }
}

// A save stopped while putting its files in place, one replacement removed
// by someone else since: the record is left alone, and the message says
// that the manifest no longer describes the files, which a load refuses.
TEST_F(RunDir, ARecordOfFilesPartlyInPlaceSaysTheStateCannotBeLoaded) {
  const Fields old_state(1.0f), new_state(5.0f);
  ASSERT_EQ(save_state(old_state.ptrs, STATE_PATHS, true, 1.0f, 7), 1);
  for (int n = 0; n < 4; n++) ASSERT_EQ(write_grid_replacement(new_state.ptrs[n], STATE_PATHS[n]), 1);
  ASSERT_EQ(write_grid_information_replacement(2.0f), 1);
  testutil::write_file(RECORD, record_of(new_state));
  ASSERT_EQ(install_replacement(STATE_PATHS[0]), 1);
  std::filesystem::remove("data/uu_z.dat.saving");
  testing::internal::CaptureStdout();
  EXPECT_EQ(finish_interrupted_save(STATE_PATHS), 1);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("neither of data/uu_z.dat and its replacement is the file it lists"), std::string::npos) << out;
  EXPECT_NE(out.find("; the record and the replacements are left alone, and some files are already those it lists, "
                     "so data/state.manifest no longer describes them all and the state cannot be loaded\n"),
            std::string::npos)
      << out;
  Manifest m;
  testing::internal::CaptureStdout();
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("Error reading data/lnrho.dat: it does not belong"),
            std::string::npos);
}

// A load takes the files only when they are those of the manifest.
TEST_F(RunDir, AStateIsVerifiedAgainstItsManifest) {
  const Fields first(1.0f), second(5.0f);
  ASSERT_EQ(save_state(first.ptrs, STATE_PATHS, true, 0.1f, 7), 1);
  const std::string first_uu_x = read_file("data/uu_x.dat");
  ASSERT_EQ(save_state(second.ptrs, STATE_PATHS, true, 0.2f, 9), 1);
  Manifest m;
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), 1);
  EXPECT_EQ(m.time, (double)0.2f);  // the time to full precision, not to the grid information's digits
  EXPECT_EQ(m.step, 9);

  // A snapshot from another state.
  const std::string second_uu_x = read_file("data/uu_x.dat");
  testutil::write_file("data/uu_x.dat", first_uu_x);
  testing::internal::CaptureStdout();
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.rfind("Error reading data/uu_x.dat: it does not belong to the state of data/state.manifest "
                      "(data/uu_x.dat: " +
                          std::to_string(SNAPSHOT_BYTES) + " bytes, CRC-32 ",
                      0),
            0u)
      << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  testutil::write_file("data/uu_x.dat", second_uu_x);

  // A manifest that is not one, or a FIFO.
  const std::string manifest = read_file("data/state.manifest");
  testutil::write_file("data/state.manifest", "gpuhydro-state 1\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading data/state.manifest: it has no time or no step\n");
  std::filesystem::remove("data/state.manifest");
  ASSERT_EQ(mkfifo("data/state.manifest", 0600), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error reading data/state.manifest: it is a FIFO\n");

  // No manifest: a run from before manifests, loaded unverified.
  std::filesystem::remove("data/state.manifest");
  testing::internal::CaptureStdout();
  EXPECT_EQ(verify_state(STATE_PATHS, true, &m), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "data/state.manifest is missing (a run from before state manifests): the state could not be verified\n");
}

// Without data/ every writer reports its path and the process carries on.
TEST(NoDataDirectory, WritersReportAndCarryOn) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  std::vector<float> g(GRID, 1.0f);
  testing::internal::CaptureStdout();
  save_grid_information(0.0f);
  int saved = save_grid_data(g.data(), "data/uu_x.dat");
  init_ts_file();
  save_ts(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  init_used_k_file(1.0f);
  save_used_k({0, 0, 0, 0, 0, 0, 0});
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(out,
            "Error opening data/grid_info.ac\n"
            "Error opening data/uu_x.dat\n"
            "Existence 0  \n"
            "Error opening data/ts.ac\n"
            "Error opening data/ts.ac\n"
            "Error opening data/kk_used.ac\n"
            "Error opening data/kk_used.ac\n");
}

}  // namespace
