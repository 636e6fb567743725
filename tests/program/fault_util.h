// What the fault tables of the programs share: a record of every file under
// a run directory, the comparison of two such records, runs under a file
// size limit or on a read-only data/, and a run killed in the middle of
// writing a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "run_util.h"

namespace faultutil {

namespace fs = std::filesystem;

// A short stand-in for a file's bytes that tells contents apart and prints
// briefly.
inline std::string digest(const std::string& bytes) {
  return std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>()(bytes));
}

// Every entry under dir by relative path: files by digest, links by target,
// directories and pipes by kind.
using Tree = std::map<std::string, std::string>;
inline Tree tree_of(const std::string& dir) {
  Tree tree;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(dir).string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st))
      tree[rel] = "link to " + fs::read_symlink(it->path()).string();
    else if (fs::is_directory(st))
      tree[rel] = "directory";
    else if (fs::is_regular_file(st))
      tree[rel] = digest(testutil::read_file(it->path().string()));
    else
      tree[rel] = "special file";
  }
  return tree;
}

// The paths whose entries differ between two trees (changed, added, removed).
inline std::set<std::string> changed(const Tree& before, const Tree& after) {
  std::set<std::string> paths;
  for (const auto& [path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end() || it->second != entry) paths.insert(path);
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) paths.insert(path);
  return paths;
}

// Replacements or install records in `after` that were not in `before`.
inline std::vector<std::string> new_leftovers(const Tree& before, const Tree& after) {
  std::vector<std::string> left;
  for (const auto& [path, entry] : after) {
    const bool replacement = path.size() > 7 && path.compare(path.size() - 7, 7, ".saving") == 0;
    if ((replacement || path.find(".installing") != std::string::npos) && !before.count(path)) left.push_back(path);
  }
  return left;
}

// Every message is in text.
inline void expect_messages(const std::string& text, const std::vector<std::string>& messages) {
  for (const std::string& m : messages) EXPECT_NE(text.find(m), std::string::npos) << "missing: " << m << "\n" << text;
}

// Only the allowed paths differ between the trees; an allowed "DIR/*" allows
// DIR and everything under it.
inline void expect_changes_within(const Tree& before, const Tree& after, const std::set<std::string>& allowed) {
  auto is_allowed = [&](const std::string& path) {
    if (allowed.count(path) || allowed.count(path + "/*")) return true;
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
      if (allowed.count(path.substr(0, slash) + "/*")) return true;
    return false;
  };
  for (const std::string& path : changed(before, after))
    EXPECT_TRUE(is_allowed(path)) << path << " changed: " << (before.count(path) ? before.at(path) : "none") << " -> "
                                  << (after.count(path) ? after.at(path) : "none");
}

inline bool has_non_finite(const std::string& path) {
  for (float v : testutil::read_floats(path))
    if (!std::isfinite(v)) return true;
  return false;
}

// The rows a continued run moved aside (data/ts.ac.moved, data/kk_used.ac.moved:
// rows a killed job wrote after its last save) are rows of the finished log
// too, made again when the steps were made again; then they go, so that the
// directories can be compared.
inline void expect_moved_rows_made_again(const std::string& dir) {
  for (const char* log : {"data/ts.ac", "data/kk_used.ac"}) {
    const std::string moved = dir + "/" + log + ".moved";
    if (!fs::exists(moved)) continue;
    const std::string final_log = testutil::read_file(dir + "/" + log);
    for (const std::string& row : testutil::lines_of(testutil::read_file(moved)))
      EXPECT_NE(final_log.find(row + "\n"), std::string::npos) << log << " lacks the moved row " << row;
    fs::remove(moved);
  }
}

// The end of a run, with its standard output and standard error apart.
struct Run {
  bool exited;  // ended through exit, not by a signal
  int status;   // exit status, or minus the signal that ended it
  std::string out, err;
};

// Runs `command` (a shell command line) in dir.
inline Run run_split(const std::string& dir, const std::string& command) {
  testutil::TempDir out_dir;
  const std::string out = out_dir / "out.txt", err = out_dir / "err.txt";
  const std::string line = "cd '" + dir + "' && exec " + command + " > '" + out + "' 2> '" + err + "'";
  const int raw = system(line.c_str());
  Run r;
  r.exited = raw != -1 && WIFEXITED(raw);
  r.status = r.exited ? WEXITSTATUS(raw) : (raw != -1 && WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1);
  r.out = testutil::read_file(out);
  r.err = testutil::read_file(err);
  return r;
}

// Waits, at most `seconds`, until no process holds the run's lock in dir,
// and says whether none does. A killed job's lock goes with the last of its
// processes, and those were seen to hold it for a moment after the job's
// end was reported (under load, and under the sanitizers): the next job of
// a chain, started at once, would find the run in use.
inline bool wait_until_unlocked(const std::string& dir, int seconds = 60) {
  const std::string lock = dir + "/data";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const int fd = open(lock.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    if (free) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A command with files limited to as many blocks as half a snapshot has KiB
// (a half or a quarter of a snapshot, whatever the shell's block): the text
// files fit, a snapshot does not. SIGXFSZ is left as it is: the programs
// ignore it themselves, so that the limit is a named write failure.
inline std::string with_file_size_limit(const std::string& command) {
  return "/bin/sh -c \"ulimit -f " + std::to_string(runutil::SNAPSHOT_BYTES / 2048) + "; exec " + command + "\"";
}

// A command run with data/ mounted read-only in a mount namespace of its own
// (root ignores permission bits, so only a read-only mount refuses it).
inline std::string with_read_only_data(const std::string& command) {
  return "unshare -rm /bin/sh -c \"mount --bind -o ro data data && exec " + command + "\"";
}
// Whether this system lets the tests make such a mount.
inline bool read_only_mounts_work() {
  testutil::TempDir dir;
  fs::create_directory(dir / "data");
  const Run r = run_split(dir.path(), with_read_only_data("touch data/x"));
  return r.exited && r.status != 0 && r.err.find("Read-only file system") != std::string::npos;
}

// Runs command in dir and kills it once the file at `file` (relative to dir),
// which the program writes, has grown to `bytes`, so that the program is
// known to be in the middle of writing it (or of what it does next). Output
// goes to the result as for run_in.
inline Run run_killed_while_writing(const std::string& dir, const std::string& command, const std::string& file,
                                    size_t bytes) {
  Run r{false, -1, "", ""};
  const std::string path = dir + "/" + file;
  testutil::TempDir out_dir;
  const std::string out = out_dir / "out.txt", err = out_dir / "err.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), (char*)nullptr);
    _exit(127);
  }
  // Watch the file until it is big enough or the program ended by itself
  // (or five minutes passed).
  int status = 0;
  bool ended = false, grown = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (!grown && !ended && std::chrono::steady_clock::now() < deadline) {
    struct stat st;
    grown = lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (size_t)st.st_size >= bytes;
    if (!grown) std::this_thread::sleep_for(std::chrono::microseconds(200));
    ended = !grown && waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
  r.out = testutil::read_file(out);
  r.err = testutil::read_file(err);
  if (!grown) r.err += "\n[" + file + " never had " + std::to_string(bytes) + " bytes]";
  return r;
}

// Writes data/state.manifest for the state files in dir as a save writes
// it: the time (as text), the step, the length of the time series when
// ts_bytes >= 0, and each file's size and CRC-32 (computed here with zlib).
inline void write_manifest(const std::string& dir, const std::string& time, long long step, long long ts_bytes = -1) {
  std::string text = "gpuhydro-state 1\ntime " + time + "\nstep " + std::to_string(step) + "\n";
  if (ts_bytes >= 0) text += "ts_bytes " + std::to_string(ts_bytes) + "\n";
  for (const char* f : {"lnrho.dat", "uu_x.dat", "uu_y.dat", "uu_z.dat", "grid_info.ac"}) {
    const std::string bytes = testutil::read_file(dir + "/data/" + f);
    char line[128];
    snprintf(line, sizeof line, "file %s %zu %08lx\n", f, bytes.size(),
             crc32(0, (const unsigned char*)bytes.data(), (unsigned)bytes.size()));
    text += line;
  }
  testutil::write_file(dir + "/data/state.manifest", text);
}

// An arrangement of a run directory from before manifests: `arrange`, then
// no manifest, so that the checks of the files themselves speak.
inline std::function<void(const std::string&)> without_manifest(
    const std::function<void(const std::string&)>& arrange) {
  return [=](const std::string& dir) {
    arrange(dir);
    fs::remove(dir + "/data/state.manifest");
  };
}

// A file that is a link to the full device, which takes no byte.
inline void link_to_full_device(const std::string& path) { fs::create_symlink("/dev/full", path); }

// ---- One case of a fault table ------------------------------------------------

// The run's state: four snapshots and the grid information.
const char* const STATE_FILES[5] = {"data/lnrho.dat", "data/uu_x.dat", "data/uu_y.dat", "data/uu_z.dat",
                                    "data/grid_info.ac"};

// What a case expects of the state files.
enum class State {
  nothing_written,  // not a byte written: the whole directory as it was, the lock file included
  untouched,        // nothing written but the lock (taken before the inputs are read): the directory as it was
  kept,             // the state as it was; other files may have been written
  nan_apart,        // the state as it was, the final state in the NaN snapshots
  replaced,         // the state of the program's undisturbed run
  initial,          // the initial state at t = 0, the final state in the NaN snapshots
  restarted,        // the initial state at t = 0 (a new run that stopped before its end)
};

struct Case {
  const char* name;
  std::function<void(const std::string& dir)> arrange;  // disturbs the run directory
  std::string command;                // run in it; "<kill FILE": the program, killed while writing FILE
  int status;                         // or minus the signal
  std::vector<std::string> messages;  // each in the program's failure stream
  State state;
  std::set<std::string> may_change = {};  // files besides the state that may be written or removed
  std::string final_time = "";            // of a replaced state, as the grid information prints it
  bool hold_lock = false;                 // the test holds the run directory's lock during the run
  std::function<void(const std::string& dir)> check = nullptr;  // more to check afterwards
  std::string last_line = "";                                   // of standard output, when given
};

// The run directory's lock (on data/ itself), held by this process until
// the object goes; the note of the holder is removed, as a user tidying the
// directory would remove it: the lock holds without it.
struct HeldLock {
  int fd = -1;
  explicit HeldLock(const std::string& dir) {
    fd = open((dir + "/data").c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot hold the lock of " << dir;
    unlink((dir + "/data/gpuhydro.lock").c_str());
  }
  ~HeldLock() {
    if (fd >= 0) close(fd);
  }
};

// The case of a second writer: `command` run while the test holds the run
// directory's lock is refused at once, naming the holder, and writes nothing.
inline Case second_writer(const std::string& command) {
  return {"a second writer, the holder's note removed: refused at once, nothing written",
          [](const std::string&) {},
          command,
          1,
          {"is in use by another run (PID " + std::to_string(getpid()) + " on ",
           "which holds the lock of data/); nothing was changed\n"},
          State::nothing_written,
          {},
          "",
          true};
}

// A case's run and the directory's entries before and after it.
struct Outcome {
  testutil::TempDir dir;
  Run run;
  Tree before, after;
};

// Runs case c in a copy of the directory `start` (`program`: the command the
// kill cases run) and checks what every case shows: the status, the messages
// (in standard error, else standard output), that no file changed but those
// the case allows, that no replacement or install record was left (except
// by a killed run), and the state files. `state` holds the digests of the
// snapshots of a replaced or initial state.
inline std::unique_ptr<Outcome> run_case(const Case& c, const std::string& start, const std::string& program,
                                         bool on_stderr, const std::string (&state)[4]) {
  auto o = std::make_unique<Outcome>();
  const std::string& dir = o->dir.path();
  fs::copy(start, dir, fs::copy_options::recursive);
  c.arrange(dir);
  std::unique_ptr<HeldLock> lock = c.hold_lock ? std::make_unique<HeldLock>(dir) : nullptr;
  o->before = tree_of(dir);
  const bool killed = c.command.rfind("<kill ", 0) == 0;
  o->run = killed ? run_killed_while_writing(dir, program, c.command.substr(6), 1 << 20) : run_split(dir, c.command);
  o->after = tree_of(dir);
  lock.reset();
  const Run& r = o->run;

  EXPECT_EQ(r.status, c.status) << r.out << r.err;
  // A program that reports its file failures on standard output still
  // refuses its arguments and a second writer on standard error.
  expect_messages(on_stderr ? r.err : r.out + r.err, c.messages);
  std::set<std::string> allowed = c.may_change;
  // Every run that goes to work records the configuration it was built with,
  // and who holds the run directory.
  allowed.insert("data/config.ac");
  allowed.insert("data/gpuhydro.lock");
  // A new run saves the initial state again (its manifest records the
  // length of the time series).
  allowed.insert("data/state0.manifest");
  const bool new_state = c.state == State::replaced || c.state == State::initial || c.state == State::restarted;
  if (new_state) {
    for (const char* f : STATE_FILES) allowed.insert(f);
    allowed.insert("data/state.manifest");
  }
  if (c.state == State::nan_apart || c.state == State::initial) {
    for (const char* f : runutil::NAN_SNAPSHOTS) allowed.insert(f);
    allowed.insert("data/state.nan.manifest");
  }
  if (c.state == State::untouched) allowed = {"data/gpuhydro.lock"};
  if (c.state == State::nothing_written) allowed.clear();
  expect_changes_within(o->before, o->after, allowed);
  if (!killed) {
    EXPECT_EQ(new_leftovers(o->before, o->after), std::vector<std::string>{});
  }

  if (new_state) {
    for (int n = 0; n < 4; n++) EXPECT_EQ(o->after.at(STATE_FILES[n]), state[n]) << STATE_FILES[n];
    const std::string time = c.state == State::replaced ? c.final_time : "0.000000";
    EXPECT_EQ(testutil::read_file(o->dir / "data/grid_info.ac"), figures::grid_info(time));
  } else {
    for (const char* f : STATE_FILES) EXPECT_EQ(o->after.at(f), o->before.at(f)) << f;
    // The state still proves itself with the manifest it had.
    if (o->before.count("data/state.manifest")) {
      EXPECT_EQ(o->after.at("data/state.manifest"), o->before.at("data/state.manifest"));
    }
  }
  if (c.state == State::nan_apart || c.state == State::initial) {
    bool any_bad = false;
    for (const char* f : runutil::NAN_SNAPSHOTS) {
      EXPECT_EQ(testutil::file_size(o->dir / f), runutil::SNAPSHOT_BYTES) << f;
      any_bad = any_bad || has_non_finite(o->dir / f);
    }
    EXPECT_TRUE(any_bad) << "the NaN snapshots hold only finite values";
    expect_messages(on_stderr ? r.err : r.out,
                    {"holds NaN or Inf: saved to data/lnrho.nan.dat, data/uu_x.nan.dat, data/uu_y.nan.dat and "
                     "data/uu_z.nan.dat; data/lnrho.dat and data/grid_info.ac keep the state they held.\n"});
  }
  if (!c.last_line.empty()) {
    const std::vector<std::string> lines = testutil::lines_of(r.out);
    EXPECT_EQ(lines.empty() ? "" : lines.back(), c.last_line);
  }
  if (c.check) c.check(dir);
  return o;
}

// Runs every case; one that needs a read-only mount is reported as not run
// where the system allows none.
inline void run_cases(const std::vector<Case>& cases, const std::function<void(const Case&)>& run) {
  const bool read_only_mounts = read_only_mounts_work();
  for (const Case& c : cases) {
    if (!read_only_mounts && c.command.rfind("unshare", 0) == 0) {
      std::cout << "[ not run ] " << c.name << ": this system allows the test no read-only mount\n";
      continue;
    }
    SCOPED_TRACE(c.name);
    run(c);
  }
}

}  // namespace faultutil
