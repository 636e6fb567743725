// The configuration record of a run: data/config.ac and the printout line of
// the delivered build, and gpuhydro_continue's check of a run directory's
// record against its own build.
#include <gtest/gtest.h>

#include <string>

#include "run_util.h"

namespace {

using namespace runutil;
using testutil::count_occurrences;
using testutil::read_file;

namespace fs = std::filesystem;

// The run constants of the delivered configuration, in record order.
const std::string DELIVERED_RECORD = R"(NU_VISC 0.015
CS_SOUND 1
CDT 0.4
CDTV 0.08
LFORCING 0
FORCING 1e-05
FORCING_PER_STEP 0
KK1 4.5
KK2 5.5
FTRIGGER_TIME 1e+99
LSHEAR 0
Q_SHEAR 1.5
OMEGA 1
LCORIOLIS 0
MAX_STEPS 300
LOOP_DT_FACTOR 0
TS_INTERVAL 10
DT_COLLAPSE 0.0001
ANIM_INTERVAL 0.15
INITRHO 3
LNRHO0 1
INITVEL 123
UVAL 0.0001
UWIDTH 0.2
EXPLOSION_RADIUS 0.8
EXPLOSION_WIDTH 0.2
DOMAIN_SIZE_X 6.28318530718
DOMAIN_SIZE_Y 6.28318530718
DOMAIN_SIZE_Z 6.28318530718
)";

std::string continue_command(const std::string& args) { return std::string(GPUHYDRO_CONTINUE_EXE) + " " + args; }

// Standard error alone of a command (standard output discarded).
std::string stderr_only(const std::string& command) { return "sh -c '" + command + " > /dev/null'"; }

// One delivered run, made once; each test continues a copy of it.
class ConfigRecord : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    run_ = new testutil::TempDir;
    make_run_dirs(*run_, true, true);
    output_ = new testutil::RunResult(testutil::run_in(run_->path(), GPUHYDRO_EXE));
  }
  static void TearDownTestSuite() {
    delete output_;
    delete run_;
  }
  // A copy of the delivered run's directory.
  static void copy_run(const testutil::TempDir& to) {
    fs::copy(run_->path(), to.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  static testutil::TempDir* run_;
  static testutil::RunResult* output_;
};
testutil::TempDir* ConfigRecord::run_ = nullptr;
testutil::RunResult* ConfigRecord::output_ = nullptr;

TEST_F(ConfigRecord, RunRecordsAndPrintsTheDeliveredConstants) {
  ASSERT_EQ(output_->status, 0) << output_->output;
  EXPECT_EQ(read_file(*run_ / "data/config.ac"), DELIVERED_RECORD);
  std::string line = "Run constants in force (data/config.ac):";
  for (const std::string& entry : testutil::lines_of(DELIVERED_RECORD)) {
    const size_t space = entry.find(' ');
    line += " " + entry.substr(0, space) + "=" + entry.substr(space + 1);
  }
  EXPECT_EQ(count_occurrences(output_->output, line + "\n"), 1);
}

// A record that differs in constants that shape the steps is refused, with
// every difference named on standard error and nothing of the run touched;
// --force continues it and records this build's configuration.
TEST_F(ConfigRecord, ContinueRefusesAnotherConfigurationUnlessForced) {
  testutil::TempDir dir;
  copy_run(dir);
  std::string record = DELIVERED_RECORD;
  auto set = [&](const std::string& from, const std::string& to) {
    record.replace(record.find(from), from.size(), to);
  };
  set("NU_VISC 0.015", "NU_VISC 0.02");
  set("LFORCING 0", "LFORCING 1");
  set("MAX_STEPS 300", "MAX_STEPS 2000");  // starts a new run only: no difference
  set("INITVEL 123", "INITVEL 0");         // likewise
  set("DOMAIN_SIZE_Z 6.28318530718\n", "");
  record += "EXTRA_SWITCH 1\nnot a record line\n";
  testutil::write_file(dir / "data/config.ac", record);
  const std::string ts = read_file(dir / "data/ts.ac"), uu_x = read_file(dir / "data/uu_x.dat");

  // Refused before anything is written: not even the kept state of the step
  // it starts from, which is due.
  testutil::RunResult refused = testutil::run_in(dir.path(), stderr_only(continue_command("--keep-every 1 1")));
  ASSERT_TRUE(refused.exited);
  EXPECT_EQ(refused.status, 1);
  const std::string& err = refused.output;
  EXPECT_NE(err.find("made by another configuration (data/config.ac)"), std::string::npos) << err;
  EXPECT_NE(err.find("  NU_VISC: the run has 0.02, this build 0.015\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  LFORCING: the run has 1, this build 0\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  DOMAIN_SIZE_Z: not in the record; this build has 6.28318530718\n"), std::string::npos) << err;
  EXPECT_NE(err.find("  EXTRA_SWITCH: the run has 1, this build has no such constant\n"), std::string::npos) << err;
  EXPECT_NE(err.find("is not a NAME VALUE line: 'not a record line'"), std::string::npos) << err;
  EXPECT_EQ(err.find("MAX_STEPS"), std::string::npos) << err;
  EXPECT_EQ(err.find("INITVEL"), std::string::npos) << err;
  EXPECT_NE(err.find("--force"), std::string::npos) << err;
  EXPECT_EQ(read_file(dir / "data/config.ac"), record);
  EXPECT_EQ(read_file(dir / "data/ts.ac"), ts);
  EXPECT_EQ(read_file(dir / "data/uu_x.dat"), uu_x);
  EXPECT_FALSE(std::filesystem::exists(dir / "data/states"));

  testutil::RunResult forced = testutil::run_in(dir.path(), continue_command("--force 1"));
  ASSERT_EQ(forced.status, 0) << forced.output;
  EXPECT_NE(forced.output.find("Continuing a run made by another configuration (--force)"), std::string::npos);
  EXPECT_NE(forced.output.find("  NU_VISC: the run has 0.02, this build 0.015\n"), std::string::npos);
  EXPECT_EQ(count_occurrences(forced.output, "DT: "), 1);
  EXPECT_EQ(read_file(dir / "data/config.ac"), DELIVERED_RECORD);
}

// A run of this build continues without a word about the record, which stays
// as it was; a run from before the records continues with a notice and gets
// this build's record.
TEST_F(ConfigRecord, ContinueAcceptsItsOwnAndAnOldRun) {
  testutil::TempDir dir;
  copy_run(dir);
  // Only the constants that start a new run differ: the same configuration.
  std::string record = DELIVERED_RECORD;
  record.replace(record.find("MAX_STEPS 300"), 13, "MAX_STEPS 7");
  testutil::write_file(dir / "data/config.ac", record);
  testutil::RunResult same = testutil::run_in(dir.path(), continue_command("1"));
  ASSERT_EQ(same.status, 0) << same.output;
  EXPECT_EQ(same.output.find("configuration"), std::string::npos) << same.output;
  EXPECT_EQ(read_file(dir / "data/config.ac"), record);

  fs::remove(dir / "data/config.ac");
  testutil::RunResult old = testutil::run_in(dir.path(), continue_command("1"));
  ASSERT_EQ(old.status, 0) << old.output;
  EXPECT_NE(old.output.find("No data/config.ac: a run from before configuration records"), std::string::npos)
      << old.output;
  EXPECT_EQ(count_occurrences(old.output, "DT: "), 1);
  EXPECT_EQ(read_file(dir / "data/config.ac"), DELIVERED_RECORD);
}

}  // namespace
