// data/config.ac, written as a whole.
#include "output/config_file.h"

#include <cstdio>
#include <string>

#include "config/config_record.h"
#include "output/files.h"

int write_config_record() {
  // Through its replacement: a record that cannot be written leaves the one
  // before.
  FILE* f = open_replacement(CONFIG_PATH);
  if (f == NULL) return 0;
  fputs(config_record_text().c_str(), f);
  return finish_replacement(f, CONFIG_PATH) && install_replacement(CONFIG_PATH);
}
