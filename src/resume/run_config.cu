// The configuration check of a run taken up.
#include "resume/run_config.h"

#include <cstdio>
#include <string>

#include "config/config_record.h"
#include "output/config_file.h"
#include "output/safe_open.h"

bool accept_run_config(const char* program, bool force) {
  std::string text, reason;
  const int found = read_small_file(CONFIG_PATH, 1 << 16, &text, &reason);
  if (found < 0) {
    fprintf(stderr, "%s: cannot read %s: %s\n", program, CONFIG_PATH, reason.c_str());
    return false;
  }
  if (found == 0) {
    printf(
        "No %s: a run from before configuration records; it continues with this build's configuration, "
        "now recorded there.\n",
        CONFIG_PATH);
    write_config_record();
    return true;
  }
  const std::string diff = config_differences(text);
  if (diff.empty()) return true;
  if (!force) {
    fprintf(stderr,
            "%s: the run in this directory was made by another configuration (%s):\n%s"
            "Continue it with a build of the run's GPUHYDRO_CONFIG, or pass --force to continue it with this "
            "build's.\n",
            program, CONFIG_PATH, diff.c_str());
    return false;
  }
  printf("Continuing a run made by another configuration (--force); %s now records this build's:\n%s", CONFIG_PATH,
         diff.c_str());
  write_config_record();
  return true;
}
