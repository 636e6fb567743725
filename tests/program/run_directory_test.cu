// The pieces that keep a run directory honest, on their own: the checksum,
// the manifest's format, the opening of files as regular files only, the
// lock of the run directory and the tidying of the time-series table.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "output/checksum.h"
#include "output/files.h"
#include "output/manifest.h"
#include "output/run_lock.h"
#include "output/safe_open.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using testutil::read_file;
using testutil::write_file;

class RunDir : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_ / "data");
    cwd_ = std::make_unique<testutil::ScopedCwd>(dir_.path());
  }
  void TearDown() override { cwd_.reset(); }
  testutil::TempDir dir_;
  std::unique_ptr<testutil::ScopedCwd> cwd_;
};

// Published check values of CRC-32 (the polynomial of zlib, gzip and PNG).
TEST(Checksum, KnownValuesAndPiecewiseContinuation) {
  EXPECT_EQ(checksum("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(checksum("", 0), 0u);
  EXPECT_EQ(checksum("The quick brown fox jumps over the lazy dog", 43), 0x414FA339u);
  // In pieces, continued from the checksum so far: the same value.
  EXPECT_EQ(checksum("56789", 5, checksum("1234", 4)), 0xCBF43926u);
}

TEST_F(RunDir, TheChecksumOfAFileIsThatOfItsBytes) {
  std::string bytes(3 << 20, '\0');  // more than the reader's buffer
  for (size_t n = 0; n < bytes.size(); n++) bytes[n] = (char)(n * 131 % 251);
  write_file("data/f", bytes);
  long long size = 0;
  uint32_t crc = 0;
  std::string reason;
  ASSERT_TRUE(file_checksum("data/f", &size, &crc, &reason)) << reason;
  EXPECT_EQ(size, (long long)bytes.size());
  EXPECT_EQ(crc, checksum(bytes.data(), bytes.size()));
  EXPECT_FALSE(file_checksum("data/none", &size, &crc, &reason));
  EXPECT_EQ(reason, "No such file or directory");
}

TEST(Manifest, TextRoundTripAndExactTime) {
  Manifest m;
  m.time = (double)0.012851048f;
  m.step = 1000000000LL;  // the longest run's
  m.ts_bytes = 303;
  m.files = {{"lnrho.dat", 13790208, 0x0000abcd}, {"grid_info.ac", 74, 0xffffffffu}};
  const std::string text = manifest_text(m);
  EXPECT_EQ(text,
            "gpuhydro-state 1\ntime 0.0128510482609272\nstep 1000000000\nts_bytes 303\n"
            "file lnrho.dat 13790208 0000abcd\nfile grid_info.ac 74 ffffffff\n");
  Manifest back;
  std::string reason;
  ASSERT_TRUE(parse_manifest(text, &back, &reason)) << reason;
  EXPECT_EQ(back.time, m.time);
  EXPECT_EQ((float)back.time, 0.012851048f);
  EXPECT_EQ(back.step, m.step);
  EXPECT_EQ(back.ts_bytes, 303);
  ASSERT_EQ(back.files.size(), 2u);
  EXPECT_EQ(back.files[1].name, "grid_info.ac");
  EXPECT_EQ(back.files[1].crc, 0xffffffffu);
  EXPECT_EQ(manifest_entry(back, "lnrho.dat")->size, 13790208);
  EXPECT_EQ(manifest_entry(back, "uu_x.dat"), nullptr);
  EXPECT_EQ(back.next_cut_number, -1) << "no loop recorded";
  EXPECT_TRUE(back.forcing_rand.empty());
  // A key this version does not know is passed over (a later version's).
  ASSERT_TRUE(parse_manifest(text + "clock 0.1\n", &back, &reason)) << reason;
}

// Where the run's loop stood: the next cut (its time exactly), the forcing's
// random-number position and the length of its log.
TEST(Manifest, TheLoopOfTheRunRoundTrips) {
  Manifest m;
  m.time = 3.75;
  m.step = 300;
  m.next_cut_time = (double)3.9000001f;
  m.next_cut_number = 25;
  m.forcing_rand = "0000004e991539b1";
  m.kk_used_bytes = 4096;
  const std::string text = manifest_text(m);
  EXPECT_EQ(text,
            "gpuhydro-state 1\ntime 3.75\nstep 300\nnext_cut_time 3.9000000953674316\n"
            "next_cut_number 25\nforcing_rand 0000004e991539b1\nkk_used_bytes 4096\n");
  Manifest back;
  std::string reason;
  ASSERT_TRUE(parse_manifest(text, &back, &reason)) << reason;
  EXPECT_EQ(back.time, m.time);
  EXPECT_EQ((float)back.next_cut_time, 3.9000001f);
  EXPECT_EQ(back.next_cut_number, 25);
  EXPECT_EQ(back.forcing_rand, m.forcing_rand);
  EXPECT_EQ(back.kk_used_bytes, 4096);
}

TEST(Manifest, AnythingElseIsRefusedWithTheReason) {
  const std::string head = "gpuhydro-state 1\ntime 1\nstep 2\n";
  const struct {
    std::string text, reason;
  } cases[] = {
      {"", "its first line is not 'gpuhydro-state 1'"},
      {"gpuhydro-state 2\ntime 1\nstep 2\n", "its first line is not 'gpuhydro-state 1'"},
      {"gpuhydro-state 1\nstep 2\n", "it has no time or no step"},
      {head.substr(0, head.size() - 1), "it does not end with a whole line"},
      {head + std::string("file a\0b 1 00000000\n\0", 21), "it does not end with a whole line"},
      {"gpuhydro-state 1\ntime x\nstep 2\n", "line 2 ('time x') is not 'time T' with a finite T of at least 0"},
      {"gpuhydro-state 1\ntime -5\nstep 2\n", "line 2 ('time -5') is not 'time T' with a finite T of at least 0"},
      {"gpuhydro-state 1\ntime inf\nstep 2\n", "line 2 ('time inf') is not 'time T' with a finite T of at least 0"},
      {"gpuhydro-state 1\ntime 1\nstep -2\n", "line 3 ('step -2') is not 'step N' with N from 0 to 1000000000"},
      {"gpuhydro-state 1\ntime 1\nstep 1000000001\n",
       "line 3 ('step 1000000001') is not 'step N' with N from 0 to 1000000000"},
      {head + "time 0.5\n", "line 4 ('time 0.5') gives time a second time"},
      {head + "ts_bytes 1\nts_bytes 2\n", "line 5 ('ts_bytes 2') gives ts_bytes a second time"},
      {head + "step " + std::string(1000, '1') + "\n",
       "line 4 ('step " + std::string(55, '1') + "...') gives step a second time"},
      {head + "file ../x 1 00000000\n",
       "line 4 ('file ../x 1 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file /tmp/x 1 00000000\n",
       "line 4 ('file /tmp/x 1 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file .. 1 00000000\n",
       "line 4 ('file .. 1 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file a -1 00000000\n",
       "line 4 ('file a -1 00000000') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file a 1 0000000g\n",
       "line 4 ('file a 1 0000000g') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file a 1 00000000 x\n",
       "line 4 ('file a 1 00000000 x') is not 'file NAME SIZE CRC32' with a name in this directory"},
      {head + "file a 1 00000000\nfile a 1 00000000\n", "line 5 ('file a 1 00000000') lists a a second time"},
      {head + "next_cut_time -1\n", "line 4 ('next_cut_time -1') is not 'next_cut_time T'"},
      {head + "next_cut_time nan\n", "line 4 ('next_cut_time nan') is not 'next_cut_time T'"},
      {head + "next_cut_number 3000000000\n", "line 4 ('next_cut_number 3000000000') is not 'next_cut_number N'"},
      {head + "forcing_rand 00ZZ\n", "line 4 ('forcing_rand 00ZZ') is not 'forcing_rand HEX'"},
      {head + "kk_used_bytes 1 2\n", "line 4 ('kk_used_bytes 1 2') is not 'kk_used_bytes N'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Manifest m;
    std::string reason;
    EXPECT_FALSE(parse_manifest(c.text, &m, &reason));
    EXPECT_EQ(reason, c.reason);
  }
}

// Whatever stands at a file's place, an open returns at once: a regular file
// is opened, anything else refused with what it is.
TEST_F(RunDir, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  write_file("data/file", "text");
  write_file("outside", "keep");
  fs::create_symlink(dir_ / "outside", "data/link");
  fs::create_symlink("/dev/null", "data/device_link");
  fs::create_directory("data/dir");
  ASSERT_EQ(mkfifo("data/fifo", 0600), 0);
  const struct {
    const char* path;
    int flags;
    const char* reason;  // "" when it opens
  } cases[] = {
      {"data/file", O_RDONLY, ""},
      {"data/file", O_WRONLY | O_APPEND, ""},
      {"data/new", O_WRONLY | O_CREAT | O_TRUNC, ""},
      {"data/missing", O_RDONLY, "No such file or directory"},
      {"data/link", O_RDONLY, "it is a symbolic link"},
      {"data/link", O_WRONLY | O_CREAT | O_TRUNC, "it is a symbolic link"},
      {"data/device_link", O_WRONLY, "it is a symbolic link"},
      {"data/dir", O_RDONLY, "it is a directory"},
      {"data/dir", O_WRONLY | O_CREAT | O_TRUNC, "it is a directory"},
      {"data/fifo", O_RDONLY, "it is a FIFO"},
      {"data/fifo", O_WRONLY | O_APPEND, "it is a FIFO"},
      {"data/fifo", O_WRONLY | O_CREAT | O_TRUNC, "it is a FIFO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    std::string reason;
    const int fd = safe_open(c.path, c.flags, &reason);
    EXPECT_EQ(fd >= 0, c.reason[0] == '\0') << reason;
    if (fd >= 0) {
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again for the reads and writes
      close(fd);
    } else {
      EXPECT_EQ(reason, c.reason);
    }
  }
  EXPECT_EQ(read_file("outside"), "keep");
  std::string text, reason;
  EXPECT_EQ(read_small_file("data/fifo", 100, &text, &reason), -1);
  EXPECT_EQ(reason, "it is a FIFO");
  EXPECT_EQ(read_small_file("data/missing", 100, &text, &reason), 0);
  EXPECT_EQ(read_small_file("data/file", 3, &text, &reason), -1);
  EXPECT_EQ(reason, "longer than 3 bytes");
  EXPECT_EQ(read_small_file("data/file", 4, &text, &reason), 1);
  EXPECT_EQ(text, "text");
  EXPECT_EQ(exists("data/fifo"), 0);
  EXPECT_EQ(exists("data/link"), 0);
  EXPECT_EQ(exists("data/file"), 1);
}

// A second writer is refused at once, naming the directory and the holder,
// whatever became of the holder's note: the lock is on data/ itself. The lock
// is per open of the directory, so this process can hold it through one
// descriptor and be refused through another.
TEST_F(RunDir, ASecondWriterIsRefusedAndNamesTheHolder) {
  const int fd = open("data", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  for (const char* note : {"", "removed", "a directory"}) {
    SCOPED_TRACE(std::string("the note: ") + note);
    if (std::string(note) == "a directory") fs::create_directory(RUN_LOCK_PATH);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lock_run_directory("test"));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("test: the run directory " + fs::current_path().string() + " is in use by another run (PID " +
                       std::to_string(getpid()) + " on "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("which holds the lock of data/); nothing was changed\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::is_regular_file(RUN_LOCK_PATH)) << "the refused writer wrote no note";
  }
  fs::remove(RUN_LOCK_PATH);
  close(fd);  // released: now it is taken, and noted
  EXPECT_TRUE(lock_run_directory("test"));
  EXPECT_EQ(read_file(RUN_LOCK_PATH).rfind(std::to_string(getpid()) + " ", 0), 0u);
  // Taken: the note removed or replaced, a second taker is refused all the same.
  fs::remove(RUN_LOCK_PATH);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lock_run_directory("again"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is in use by another run"), std::string::npos);
}

// The note is written whole beside the note and renamed over it: a note
// hard-linked to a file outside the run, or a symbolic link to one, is
// replaced, and the file outside is left as it was.
TEST(RunLock, TheNoteIsNeverWrittenThroughALink) {
  testutil::TempDir outside;
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
    testutil::TempDir dir;
    testutil::ScopedCwd cwd(dir.path());
    fs::create_directory("data");
    const fs::path kept = outside / (hard ? "hard" : "soft");
    testutil::write_file(kept, "keep me\n");
    if (hard)
      fs::create_hard_link(kept, RUN_LOCK_PATH);
    else
      fs::create_symlink(kept, RUN_LOCK_PATH);
    ASSERT_TRUE(lock_run_directory("test"));
    EXPECT_EQ(read_file(kept), "keep me\n");
    EXPECT_EQ(fs::hard_link_count(kept), 1u);
    EXPECT_FALSE(fs::is_symlink(RUN_LOCK_PATH));
    EXPECT_EQ(read_file(RUN_LOCK_PATH).rfind(std::to_string(getpid()) + " ", 0), 0u);
  }
}

// A data/ that is a link to a directory elsewhere is not the run's: refused.
TEST(RunLock, ADataThatIsALinkIsRefused) {
  testutil::TempDir dir, elsewhere;
  testutil::ScopedCwd cwd(dir.path());
  fs::create_directory_symlink(elsewhere.path(), "data");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(lock_run_directory("test"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("data/: it is not a directory (a link or a file)"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(RunLock, WithoutDataThereIsNothingToLock) {
  testutil::TempDir dir;
  testutil::ScopedCwd cwd(dir.path());
  EXPECT_TRUE(lock_run_directory("test"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

const char* const ROW0 = "0 1.000000e-02 1.000000e-02 \n";
const char* const ROW1 = "1 2.000000e-02 1.000000e-02 \n";

// Both logs that only grow: the time series and the forcing's wave vectors.
TEST_F(RunDir, AHalfRowIsCutOffAndKeptBeforeTheNextRow) {
  struct Log {
    std::string path, header;
    std::function<void()> init;
  };
  const Log logs[] = {
      {"data/ts.ac",
       "step t dt urms uxrms uyrms uzrms uxmax uymax uzmax uxmin uymin uzmin rhorms umax rhomax rhomin umin \n",
       [] { init_ts_file(); }},
      {"data/kk_used.ac",
       "kaver = 5.000000 \nkk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n",
       [] { init_used_k_file(5.0f); }},
  };
  auto init = [](const Log& log) {
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    log.init();
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  };
  for (const Log& log : logs) {
    SCOPED_TRACE(log.path);
    const std::string& header = log.header;
    write_file(log.path, header + ROW0 + "1 2.0000");
    EXPECT_EQ(init(log), log.path +
                             ": it ended with a half row (8 bytes, from a write that failed): cut off and kept in " +
                             log.path + ".moved\n");
    EXPECT_EQ(read_file(log.path), header + ROW0);
    EXPECT_EQ(read_file(log.path + ".moved"), "1 2.0000\n");
    // A log that ends with a whole line is left alone.
    EXPECT_EQ(init(log), "");
    EXPECT_EQ(read_file(log.path), header + ROW0);
    // A log that is one half row (a header that failed) loses it and gets
    // its header; so does an empty one.
    write_file(log.path, "step t d");
    init(log);
    EXPECT_EQ(read_file(log.path), header);
    EXPECT_EQ(read_file(log.path + ".moved"), "1 2.0000\nstep t d\n");
    write_file(log.path, "");
    EXPECT_EQ(init(log), "");
    EXPECT_EQ(read_file(log.path), header);
  }
}

TEST_F(RunDir, RowsPastTheStateAreMovedAside) {
  write_file("data/ts.ac", std::string(ROW0) + ROW1 + "2 3.0");
  testing::internal::CaptureStderr();
  keep_ts_rows_of_state((long long)strlen(ROW0));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "data/ts.ac: " + std::to_string(strlen(ROW1) + 5) +
                " bytes of rows past the state this run continues (left by a run that ended before it saved its "
                "own): cut off and kept in data/ts.ac.moved\n");
  EXPECT_EQ(read_file("data/ts.ac"), ROW0);
  EXPECT_EQ(read_file("data/ts.ac.moved"), std::string(ROW1) + "2 3.0\n");
  // Nothing past the state, or a state that does not tell: nothing moves.
  testing::internal::CaptureStderr();
  keep_ts_rows_of_state((long long)strlen(ROW0));
  keep_ts_rows_of_state(-1);
  keep_ts_rows_of_state(0 + 1000);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file("data/ts.ac"), ROW0);
}

}  // namespace
