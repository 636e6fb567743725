/*
 * Turns the program's arguments into an Options record, or into a reason for refusing them. Each
 * argument is offered first to take_long_run_option, and what that leaves is matched here. Numbers
 * go through whole_number, which returns 0 for bad text, so 0 is free to mean that an option was
 * not given. Rules that join several options are checked after the loop, which makes their order
 * on the command line irrelevant.
 */
#include "mpi/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config.h"

namespace {

// Small enough for a 32-bit long.
const long MAX_PASSES = 1000000000L;
// Keeps the cast to int in parse_blocks exact, and the product of three such counts, 2^48, within
// the long long of choose_blocks.
const long MAX_BLOCKS_PER_AXIS = 65536;

// A whole number in [1, max] that fills [text, end) exactly, or 0.
long whole_number(const char* text, const char* end, long max) {
  // strtol would skip leading blanks and accept a sign, so " 4" and "+4" are refused before it is
  // called.
  if (text == end || *text < '0' || *text > '9') return 0;
  char* stop = nullptr;
  errno = 0;
  long n = strtol(text, &stop, 10);
  // errno catches a number too large for long, and stop != end catches trailing text, as in "2a".
  if (errno != 0 || stop != end || n < 1 || n > max) return 0;
  return n;
}

// "PXxPYxPZ", each at least 1.
bool parse_blocks(const char* text, int blocks[3]) {
  const char* start = text;
  for (int a = 0; a < 3; a++) {
    // The first two numbers end at an 'x', the last at the end of the text. In "2x2x1x1" the third
    // piece is "1x1", where strtol stops early, so the text is refused.
    const char* end = a < 2 ? strchr(start, 'x') : start + strlen(start);
    if (end == nullptr) return false;
    blocks[a] = (int)whole_number(start, end, MAX_BLOCKS_PER_AXIS);
    if (blocks[a] == 0) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

bool parse_command_line(int argc, char** argv, Options* o, std::string* error) {
  *o = Options{false, {0, 0, 0}, 0, false, false, LongRun{}};
  for (int n = 1; n < argc; n++) {
    // Gets the address of n so that it can step over a value it uses. Negative means an error,
    // positive that the argument was taken, and 0 that it is left for the tests below.
    const int taken = take_long_run_option(argc, argv, &n, &o->run, error);
    if (taken < 0) return false;
    if (taken > 0) continue;
    const char* arg = argv[n];
    // An option that lacks its value matches no branch that needs one and ends up in the last, as
    // incomplete.
    const bool has_value = n + 1 < argc;
    if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
      o->help = true;
    } else if (strcmp(arg, "--continue") == 0) {
      o->resume = true;
    } else if (strcmp(arg, "--force") == 0) {
      o->force = true;
    } else if ((strcmp(arg, "--blocks") == 0 && o->blocks[0] != 0) || (strcmp(arg, "--steps") == 0 && o->steps != 0)) {
      *error = std::string(arg) + " is given twice";
      return false;
    } else if (strcmp(arg, "--blocks") == 0 && has_value) {
      if (!parse_blocks(argv[++n], o->blocks)) {
        *error = std::string("--blocks wants PXxPYxPZ with three whole numbers of at least 1, not '") + argv[n] + "'";
        return false;
      }
    } else if (strcmp(arg, "--steps") == 0 && has_value) {
      o->steps = whole_number(argv[n + 1], argv[n + 1] + strlen(argv[n + 1]), MAX_PASSES);
      if (o->steps == 0) {
        *error = std::string("--steps wants a whole number from 1 to ") + std::to_string(MAX_PASSES) + ", not '" +
                 argv[n + 1] + "'";
        return false;
      }
      n++;
    } else {
      *error = std::string("unknown or incomplete argument '") + arg + "'";
      return false;
    }
  }
  if (o->steps != 0 && o->run.to_step != 0) {
    *error = "give either --steps N or --to-step N, not both";
    return false;
  }
  // With --help this check and the next are skipped, so an otherwise incomplete line can still ask
  // for help.
  if (o->resume && o->steps == 0 && o->run.to_step == 0 && !o->help) {
    *error = "--continue needs --steps N or --to-step N";
    return false;
  }
  if (o->force && !o->resume && !o->help) {
    *error = "--force goes with --continue";
    return false;
  }
  return true;
}

// The three block sizes fill the %d places in x, y, z order. LONG_RUN_USAGE goes in through %s, so
// a percent sign in it would be printed as it stands.
void print_usage(FILE* out) {
  fprintf(out,
          "Usage: mpirun -np P gpuhydro_mpi [--blocks PXxPYxPZ] [--steps N | --to-step N]\n"
          "                    [--continue [--force]] [OPTIONS]\n"
          "       gpuhydro_mpi --help\n"
          "Runs gpuhydro on a periodic box split into PX x PY x PZ blocks of %dx%dx%d cells,\n"
          "one block per process (and per GPU). Without --blocks, MPI chooses P blocks.\n"
          "  --blocks PXxPYxPZ  blocks per axis; PX*PY*PZ must equal the number of processes\n"
          "  --steps N          make N time steps (without it, the loop of gpuhydro decides)\n"
          "  --continue         continue the run of the working directory from its snapshots\n"
          "                     (data/*.dat, data/grid_info.ac; any grid of blocks that makes\n"
          "                     the same box); needs --steps or --to-step. The steps are\n"
          "                     numbered on from data/ts.ac, and the last one has a row there\n"
          "  --force            with --continue: continue a run whose data/config.ac\n"
          "                     records another configuration\n"
          "Writes the files of gpuhydro for the whole box under data/ (which must hold data/\n"
          "and data/animation/) and finalresult_uu_x_zplane0v6.txt.\n"
          "Options of a long run:\n"
          "%s",
          COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z, LONG_RUN_USAGE);
}
