// The closing line of a run whose save failed: a person reading the log
// learns where the run stopped, which save failed and why, and which step
// the run directory holds; a job script keys on the status.
#include <cstdio>
#include <string>

#include "output/files.h"
#include "output/manifest.h"

void report_failed_save(long stopped_at, long failed_step) {
  const std::string reason = first_failure().empty() ? "see the messages above" : first_failure();
  Manifest held;
  std::string why;
  const std::string manifest = state_manifest_of(STATE_PATHS);
  std::string holds;
  if (read_manifest(manifest.c_str(), &held, &why) == 1)
    holds = "the run directory holds step " + std::to_string(held.step);
  else
    holds = "the run directory holds no state its manifest describes";
  printf("Run stopped at step %ld: saving step %ld failed (%s); %s\n", stopped_at, failed_step, reason.c_str(),
         holds.c_str());
}
