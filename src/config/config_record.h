// The record of the run constants a build was made with (the constants of
// config/run_constants_list.h, as GPUHYDRO_CONFIG and config.h set them):
// one line of the start-up printout, and the text of data/config.ac, "NAME
// VALUE" per line, which says how the run in a directory was made (written by
// output/config_file.h, checked by resume/run_config.h).
#pragma once

#include <string>

// "data/config.ac".
extern const char* const CONFIG_PATH;

// Prints "Run constants in force (data/config.ac): NAME=VALUE ..." as a line.
void print_config_record();

// The record's text, "NAME VALUE" per line, as data/config.ac holds it.
std::string config_record_text();

// The differences between a recorded text and this build's record, one
// indented line each: the constants that shape the steps and disagree (or are
// missing), lines that are not NAME VALUE lines, and names this build lacks.
// Empty when every constant that shapes the steps agrees.
std::string config_differences(const std::string& recorded_text);

// Removes every "--force" from argv (adjusting *argc); true if there was one.
bool take_force_flag(int* argc, char** argv);
