// The one reader and writer of the manifest's format.
#include "output/manifest.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "output/safe_open.h"

namespace {

const char* const FORMAT = "gpuhydro-state";
const int VERSION = 1;
// Far more than a manifest of a few files ever holds.
const size_t MANIFEST_LIMIT = 1 << 16;

bool whole_number(const std::string& word, int base, long long max, long long* value) {
  if (word.empty() || word[0] == '-' || word[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = strtoull(word.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v > (unsigned long long)max) return false;
  *value = (long long)v;
  return true;
}

// A line as a message quotes it: at most a short excerpt.
std::string excerpt(const std::string& line) {
  const size_t limit = 60;
  return line.size() <= limit ? line : line.substr(0, limit) + "...";
}

}  // namespace

std::string manifest_text(const Manifest& m) {
  char line[512];
  std::string text = std::string(FORMAT) + " " + std::to_string(VERSION) + "\n";
  // 17 significant digits give back the same double.
  snprintf(line, sizeof line, "time %.17g\nstep %lld\n", m.time, m.step);
  text += line;
  if (m.ts_bytes >= 0) text += "ts_bytes " + std::to_string(m.ts_bytes) + "\n";
  if (m.next_cut_number >= 0) {
    snprintf(line, sizeof line, "next_cut_time %.17g\nnext_cut_number %lld\n", m.next_cut_time, m.next_cut_number);
    text += line;
  }
  if (!m.forcing_rand.empty()) text += "forcing_rand " + m.forcing_rand + "\n";
  if (m.kk_used_bytes >= 0) text += "kk_used_bytes " + std::to_string(m.kk_used_bytes) + "\n";
  for (const ManifestFile& f : m.files) {
    snprintf(line, sizeof line, "file %s %lld %08" PRIx32 "\n", f.name.c_str(), f.size, f.crc);
    text += line;
  }
  return text;
}

bool parse_manifest(const std::string& text, Manifest* m, std::string* reason) {
  std::istringstream lines(text);
  std::string line;
  if (!std::getline(lines, line) || line != std::string(FORMAT) + " " + std::to_string(VERSION)) {
    *reason = "its first line is not '" + std::string(FORMAT) + " " + std::to_string(VERSION) + "'";
    return false;
  }
  if (text.back() != '\n' || text.find('\0') != std::string::npos) {
    *reason = "it does not end with a whole line";
    return false;
  }
  *m = Manifest();
  bool has_time = false, has_step = false;
  std::set<std::string> names, keys;
  for (int n = 2; std::getline(lines, line); n++) {
    std::istringstream words(line);
    std::string key, a, b, c, extra;
    words >> key >> a;
    const bool more = static_cast<bool>(words >> b);
    const std::string where = "line " + std::to_string(n) + " ('" + excerpt(line) + "')";
    // Every key but `file` says one thing once: a second one is not the
    // last word.
    if (key != "file" && !key.empty() && !keys.insert(key).second)
      return *reason = where + " gives " + key + " a second time", false;
    if (key == "time") {
      char* end = nullptr;
      m->time = strtod(a.c_str(), &end);
      if (a.empty() || *end != '\0' || more || !std::isfinite(m->time) || m->time < 0)
        return *reason = where + " is not 'time T' with a finite T of at least 0", false;
      has_time = true;
    } else if (key == "step") {
      if (!whole_number(a, 10, MAX_STATE_STEP, &m->step) || more)
        return *reason = where + " is not 'step N' with N from 0 to " + std::to_string(MAX_STATE_STEP), false;
      has_step = true;
    } else if (key == "ts_bytes") {
      if (!whole_number(a, 10, INT64_MAX, &m->ts_bytes) || more) return *reason = where + " is not 'ts_bytes N'", false;
    } else if (key == "next_cut_time") {
      char* end = nullptr;
      m->next_cut_time = strtod(a.c_str(), &end);
      if (a.empty() || *end != '\0' || more || !(m->next_cut_time >= 0))
        return *reason = where + " is not 'next_cut_time T'", false;
    } else if (key == "next_cut_number") {
      if (!whole_number(a, 10, INT32_MAX, &m->next_cut_number) || more)
        return *reason = where + " is not 'next_cut_number N'", false;
    } else if (key == "forcing_rand") {
      if (a.empty() || a.find_first_not_of("0123456789abcdef") != std::string::npos || more)
        return *reason = where + " is not 'forcing_rand HEX'", false;
      m->forcing_rand = a;
    } else if (key == "kk_used_bytes") {
      if (!whole_number(a, 10, INT64_MAX, &m->kk_used_bytes) || more)
        return *reason = where + " is not 'kk_used_bytes N'", false;
    } else if (key == "file") {
      ManifestFile f;
      long long crc = 0;
      words >> c;
      f.name = a;
      if (a.empty() || a.find('/') != std::string::npos || a == "." || a == ".." ||
          !whole_number(b, 10, INT64_MAX, &f.size) || c.size() != 8 || !whole_number(c, 16, UINT32_MAX, &crc) ||
          static_cast<bool>(words >> extra))
        return *reason = where + " is not 'file NAME SIZE CRC32' with a name in this directory", false;
      if (!names.insert(a).second) return *reason = where + " lists " + a + " a second time", false;
      f.crc = (uint32_t)crc;
      m->files.push_back(f);
    }
  }
  if (!has_time || !has_step) return *reason = "it has no time or no step", false;
  return true;
}

const ManifestFile* manifest_entry(const Manifest& m, const std::string& name) {
  for (const ManifestFile& f : m.files)
    if (f.name == name) return &f;
  return nullptr;
}

int read_manifest(const char* path, Manifest* m, std::string* reason) {
  std::string text;
  const int found = read_small_file(path, MANIFEST_LIMIT, &text, reason);
  if (found <= 0) return found;
  return parse_manifest(text, m, reason) ? 1 : -1;
}
