// The configuration printout at the start of a run: the grid and initial
// conditions, the run and physical parameters, the derived geometry.
#pragma once

void print_init_config();
void print_run_config();
void print_additional_defines();
