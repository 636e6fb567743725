// data/grid_info.ac: the geometry of the box's grid and the simulated time of
// a state.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/config.h"
#include "output/files.h"
#include "output/safe_open.h"

const char* const GRID_INFO_PATH = "data/grid_info.ac";

namespace {

// The nine sizes of the line, in order, and the three spacings after them:
// functions, because a box split among processes learns its size at run time.
const char* const SIZE_NAMES[9] = {
    "NX",       "NY",        "NZ", "NX*NY*NZ", "COMP_DOMAIN_SIZE_X", "COMP_DOMAIN_SIZE_Y", "COMP_DOMAIN_SIZE_Z",
    "PAD_SIZE", "BOUND_SIZE"};
// The box's padded cells in 64 bits: a box split among processes can pass
// INT_MAX where no block does.
long long grid_size(int n) {
  const long long sizes[9] = {
      GLOBAL_NX,      GLOBAL_NY,      GLOBAL_NZ,      (long long)GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ,
      GLOBAL_CELLS_X, GLOBAL_CELLS_Y, GLOBAL_CELLS_Z, PAD_SIZE,
      BOUND_SIZE};
  return sizes[n];
}
const char* const SPACING_NAMES[3] = {"DX", "DY", "DZ"};
double grid_spacing(int n) {
  const double spacings[3] = {DX, DY, DZ};
  return spacings[n];
}

// A spacing as the line prints it.
std::string printed(double spacing) {
  char text[64];
  snprintf(text, sizeof text, "%f", spacing);
  return text;
}

bool refuse(const std::string& reason) {
  fprintf(file_errors(), "Error reading %s: %s\n", GRID_INFO_PATH, reason.c_str());
  return false;
}

// The whitespace-separated fields of the file, or false (reported) when it
// cannot be read or is longer than a line of grid information can be.
bool read_fields(std::vector<std::string>* fields) {
  std::string text, reason;
  const int found = read_small_file(GRID_INFO_PATH, 1023, &text, &reason);
  if (found == 0) fprintf(file_errors(), "Error opening %s\n", GRID_INFO_PATH);
  if (found < 0 && text.size() > 1023) return refuse("too long for a line of grid information");
  if (found < 0) return refuse(reason);
  if (found == 0) return false;
  if (text.find('\0') != std::string::npos) return refuse("it holds a NUL byte: not a line of text");
  const size_t length = text.size();
  std::string field;
  for (size_t n = 0; n <= length; n++) {
    if (n < length && !isspace((unsigned char)text[n])) {
      field += text[n];
    } else if (!field.empty()) {
      fields->push_back(field);
      field.clear();
    }
  }
  return true;
}

// Field n (0 to 8) must be this grid's size n.
bool check_size(const std::string& field, int n) {
  char* end = nullptr;
  errno = 0;
  const long value = strtol(field.c_str(), &end, 10);
  if (errno == 0 && *end == '\0' && value == grid_size(n)) return true;
  return refuse("not a description of this grid: field " + std::to_string(n + 1) + " (" + SIZE_NAMES[n] + ") is '" +
                field + "', this grid has " + std::to_string(grid_size(n)));
}

// Field 9 + n must print as this grid's spacing n.
bool check_spacing(const std::string& field, int n) {
  char* end = nullptr;
  const double value = strtod(field.c_str(), &end);
  if (*end == '\0' && std::isfinite(value) && printed(value) == printed(grid_spacing(n))) return true;
  return refuse("not a description of this grid: field " + std::to_string(n + 10) + " (" + SPACING_NAMES[n] + ") is '" +
                field + "', this grid has " + printed(grid_spacing(n)));
}

bool parse_time(const std::string& field, float* time) {
  char* end = nullptr;
  const float value = strtof(field.c_str(), &end);
  if (end == field.c_str() || *end != '\0') return refuse("the time '" + field + "' is not a number");
  if (!std::isfinite(value)) return refuse("the time '" + field + "' is not a finite number");
  if (value < 0.0f) return refuse("the time '" + field + "' is negative");
  *time = value;
  return true;
}

}  // namespace

int write_grid_information_replacement(float time) {
  FILE* f = open_replacement(GRID_INFO_PATH);
  if (f == NULL) return 0;
  fprintf(f, "%lld %lld %lld %lld %lld %lld %lld %lld %lld %f %f %f %f \n", grid_size(0), grid_size(1), grid_size(2),
          grid_size(3), grid_size(4), grid_size(5), grid_size(6), grid_size(7), grid_size(8), grid_spacing(0),
          grid_spacing(1), grid_spacing(2), (double)time);
  return finish_replacement(f, GRID_INFO_PATH);
}

void save_grid_information(float time) {
  if (write_grid_information_replacement(time)) install_replacement(GRID_INFO_PATH);
}

int load_grid_information(float* time) {
  std::vector<std::string> fields;
  if (!read_fields(&fields)) return 0;
  if (fields.size() != 13)
    return refuse("not a description of this grid: " + std::to_string(fields.size()) + " fields, not 13");
  for (int n = 0; n < 9; n++)
    if (!check_size(fields[n], n)) return 0;
  for (int n = 0; n < 3; n++)
    if (!check_spacing(fields[9 + n], n)) return 0;
  return parse_time(fields[12], time) ? 1 : 0;
}
