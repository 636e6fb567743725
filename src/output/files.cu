// What every data file shares: where failures are reported and how they are
// counted, the checked close, the existence test, and the replacement of a
// file as a whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/files.h"
#include "output/safe_open.h"

namespace {

FILE* errors_stream = nullptr;
int failures = 0;
std::string first_failure_text;

void report_lost(const char* path, const char* reason) {
  fprintf(file_errors(), "Error writing %s: %s\n", path, reason);
  note_failure(std::string(path) + ": " + reason);
  failures++;
}

// Flushes f, then (sync) its data to the disk, then closes it. 0 on success,
// else the error number of the first failure: `error` when an earlier write
// failed already, EIO when the stream only remembers that one did.
int flush_and_close(FILE* f, bool sync, int error) {
  errno = 0;
  if (fflush(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0 && ferror(f)) error = EIO;
  if (error == 0 && sync && fsync(fileno(f)) != 0) error = errno;
  errno = 0;
  if (fclose(f) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

// The error number of writing count floats to f, 0 when all were written.
int write_error(FILE* f, const float* data, size_t count) {
  errno = 0;
  if (fwrite(data, sizeof(float), count, f) == count) return 0;
  return errno != 0 ? errno : EIO;
}

// finish_replacement, `error` being that of an earlier write (0 for none).
int finish_replacement_after(FILE* f, const char* path, int error) {
  error = flush_and_close(f, true, error);
  if (error == 0) return 1;
  report_write_failure(path, error);
  discard_replacement(path);
  return 0;
}

}  // namespace

void send_file_errors_to(FILE* stream) { errors_stream = stream; }

FILE* file_errors() { return errors_stream != nullptr ? errors_stream : stdout; }

void report_write_failure(const char* path, int error) {
  report_lost(path, error != 0 ? strerror(error) : "write error");
}

void report_write_failure(const char* path, const std::string& reason) { report_lost(path, reason.c_str()); }

int output_failures() { return failures; }

void note_failure(const std::string& what) {
  if (first_failure_text.empty()) first_failure_text = what;
}

void forget_failure() { first_failure_text.clear(); }

std::string first_failure() { return first_failure_text; }

void report_open_failure(const char* path, const std::string& reason, bool for_writing) {
  // A missing file (or directory) is named alone.
  if (reason == strerror(ENOENT))
    fprintf(file_errors(), "Error opening %s\n", path);
  else
    fprintf(file_errors(), "Error opening %s: %s\n", path, reason.c_str());
  if (!for_writing) return;
  note_failure(std::string(path) + ": " + reason);
  failures++;
}

FILE* open_or_report(const char* path, const char* mode) {
  std::string reason;
  FILE* f = safe_fopen(path, mode, &reason);
  if (f == NULL) report_open_failure(path, reason, mode[0] != 'r');
  return f;
}

int close_or_report(FILE* f, const char* path) {
  const int error = flush_and_close(f, false, 0);
  if (error == 0) return 1;
  report_write_failure(path, error);
  return 0;
}

int write_floats_and_close(FILE* f, const float* data, size_t count, const char* path) {
  const int error = flush_and_close(f, false, write_error(f, data, count));
  if (error == 0) return 1;
  report_write_failure(path, error);
  return 0;
}

int exists(const char* fname) {
  std::string reason;
  const int fd = safe_open(fname, O_RDONLY, &reason);
  if (fd < 0) return 0;
  close(fd);
  return 1;
}

std::string replacement_of(const char* path) { return std::string(path) + ".saving"; }

FILE* open_replacement(const char* path) {
  // Only a file (or a link, which the rename then replaces) can be replaced:
  // anything else is refused before a byte is written.
  struct stat st;
  if (lstat(path, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
    report_lost(path, S_ISDIR(st.st_mode)    ? "it is a directory"
                      : S_ISFIFO(st.st_mode) ? "it is a FIFO"
                                             : "it is not a regular file");
    return NULL;
  }
  // A replacement left by an interrupted save is stale (the run directory
  // has one writer): it goes, whatever it is, before a new one is created
  // in its place; a link goes, not what it points to.
  const std::string replacement = replacement_of(path);
  if (lstat(replacement.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) unlink(replacement.c_str());
  std::string reason;
  FILE* f = NULL;
  const int fd = safe_open(replacement.c_str(), O_WRONLY | O_CREAT | O_EXCL, &reason);
  if (fd >= 0 && (f = fdopen(fd, "wb")) == NULL) {
    reason = strerror(errno);
    close(fd);
  }
  // Without data/ the file is named as its writer knows it; any other
  // failure names the replacement and why.
  if (f == NULL) report_open_failure(reason == strerror(ENOENT) ? path : replacement.c_str(), reason, true);
  return f;
}

int finish_replacement(FILE* f, const char* path) { return finish_replacement_after(f, path, 0); }

int write_float_replacement(const char* path, const float* data, size_t count) {
  FILE* f = open_replacement(path);
  if (f == NULL) return 0;
  return finish_replacement_after(f, path, write_error(f, data, count));
}

int install_replacement(const char* path) {
  const std::string replacement = replacement_of(path);
  // Only the regular file this process wrote is put in place.
  if (!is_regular_file(replacement.c_str())) {
    report_lost(path, ("its replacement " + replacement + " is gone or no longer a regular file").c_str());
    return 0;
  }
  if (rename(replacement.c_str(), path) == 0) return 1;
  report_write_failure(path, errno);
  return 0;
}

void discard_replacement(const char* path) { unlink(replacement_of(path).c_str()); }

void sync_directory_of(const char* path) {
  const char* slash = strrchr(path, '/');
  const std::string dir = slash == nullptr ? "." : std::string(path, slash - path + 1);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  // Best effort: some file systems cannot sync a directory, and the files
  // themselves are on the disk already.
  fsync(fd);
  close(fd);
}
