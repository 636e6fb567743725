// The command line of gpuhydro_mpi:
//   gpuhydro_mpi [--blocks PXxPYxPZ] [--steps N | --to-step N] [--continue [--force]]
//                [the other options of a long run] | --help
#pragma once

#include <cstdio>
#include <string>

#include "long_run/long_run.h"

struct Options {
  bool help;
  int blocks[3];  // 0 0 0: MPI_Dims_create chooses
  long steps;     // passes of the time loop; 0: gpuhydro's loop test decides
  bool resume;    // continue from the snapshots in data/
  bool force;     // continue a run of another configuration
  LongRun run;    // --to-step, checkpoints, kept states, wall time, --quiet
};

// False, with the reason in *error, for a command line that is not one of the above.
bool parse_command_line(int argc, char** argv, Options* options, std::string* error);
void print_usage(FILE* out);
