// The configuration record: the run constants in force, as the start-up line,
// as the text of data/config.ac and compared with a recorded text.
#include "config/config_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "config/config.h"

const char* const CONFIG_PATH = "data/config.ac";

namespace {

struct RunConstant {
  const char* name;
  bool single;  // a float constant: recorded to single precision
  bool steps;   // shapes the steps: a continued run must agree on it
  double value;
};

#define RUN_CONSTANT_SINGLE_SWITCH false
#define RUN_CONSTANT_SINGLE_INT false
#define RUN_CONSTANT_SINGLE_DOUBLE false
#define RUN_CONSTANT_SINGLE_FLOAT true
#define RUN_CONSTANT_ROLE_STEPS true
#define RUN_CONSTANT_ROLE_NEW_RUN false
#define RUN_CONSTANT(name, type, range, role) \
  {#name, RUN_CONSTANT_SINGLE_##type, RUN_CONSTANT_ROLE_##role, (double)(name)},
const RunConstant RUN_CONSTANTS[] = {
#include "config/run_constants_list.h"
};
#undef RUN_CONSTANT

// The shortest decimal that reads back as the same value (as a float for
// single-precision constants), so the record shows 0.015, not 0.01499999...
std::string shortest(double value, bool single) {
  char text[40];
  for (int digits = single ? 6 : 15; digits <= 17; ++digits) {
    snprintf(text, sizeof text, "%.*g", digits, value);
    if (single ? strtof(text, nullptr) == (float)value : strtod(text, nullptr) == value) break;
  }
  return text;
}

std::string value_text(const RunConstant& c) { return shortest(c.value, c.single); }

bool same_value(const RunConstant& c, double recorded) {
  return c.single ? (float)recorded == (float)c.value : recorded == c.value;
}

}  // namespace

std::string config_differences(const std::string& recorded_text) {
  std::istringstream in(recorded_text);
  std::map<std::string, double> recorded;
  std::string out, line;
  for (int n = 1; std::getline(in, line); ++n) {
    std::istringstream words(line);
    std::string name, value, extra;
    char* end = nullptr;
    double v = 0;
    if (words >> name >> value && !(words >> extra)) v = strtod(value.c_str(), &end);
    if (end == nullptr || *end != '\0') {
      out += "  line " + std::to_string(n) + " is not a NAME VALUE line: '" + line + "'\n";
      continue;
    }
    recorded[name] = v;
  }
  for (const RunConstant& c : RUN_CONSTANTS) {
    auto it = recorded.find(c.name);
    if (it == recorded.end()) {
      if (c.steps) out += std::string("  ") + c.name + ": not in the record; this build has " + value_text(c) + "\n";
      continue;
    }
    if (c.steps && !same_value(c, it->second))
      out += std::string("  ") + c.name + ": the run has " + shortest(it->second, c.single) + ", this build " +
             value_text(c) + "\n";
    recorded.erase(it);
  }
  for (const auto& unknown : recorded)
    out += "  " + unknown.first + ": the run has " + shortest(unknown.second, false) +
           ", this build has no such constant\n";
  return out;
}

void print_config_record() {
  printf("Run constants in force (%s):", CONFIG_PATH);
  for (const RunConstant& c : RUN_CONSTANTS) printf(" %s=%s", c.name, value_text(c).c_str());
  printf("\n");
}

std::string config_record_text() {
  std::string text;
  for (const RunConstant& c : RUN_CONSTANTS) text += std::string(c.name) + " " + value_text(c) + "\n";
  return text;
}

bool take_force_flag(int* argc, char** argv) {
  bool found = false;
  int kept = 0;
  for (int n = 0; n < *argc; ++n) {
    if (n > 0 && strcmp(argv[n], "--force") == 0)
      found = true;
    else
      argv[kept++] = argv[n];
  }
  argv[kept] = nullptr;
  *argc = kept;
  return found;
}
