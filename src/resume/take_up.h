// Taking up the state of an earlier run, the one sequence of gpuhydro_continue
// and gpuhydro_mpi --continue: finish a save that was interrupted, read the
// grid information, verify the files against the state's manifest, choose
// the time t0 (the manifest's, to the float's last bit), check that it still
// advances, load the snapshots, check that every cell is finite and that
// data/ and data/animation/ take files, and choose the first step. Nothing is
// written before the checks pass (except the completion of an interrupted
// save), and a refusal ends the run before any step.
#pragma once

#include "config/grid_layout.cuh"
#include "output/manifest.h"
#include "run/run.h"

// How the processes of a run read a state. The lead process (the only one,
// or rank 0 of a box) reads what is read once (the interrupted save, the
// grid information, the manifest, the time series), checks the directories
// and speaks for the run; every process loads its part of the snapshots.
// single_process_reader() reads the whole grid; mpi/box_run.h has the
// reader of a box.
struct StateReader {
  bool lead;
  // The lead's values, in place on every process.
  void (*share_ints)(int* values, int count);
  void (*share_time)(float* t);
  void (*share_manifest)(Manifest* m);
  // Loads this process's part of the four snapshots at `paths`, each file's
  // fault reported; whether every process loaded its part.
  bool (*load)(float* const fields[4], const char* const paths[4]);
  // Whether `mine` holds on every process.
  bool (*everywhere)(bool mine);
  // Whether this is the lowest process for which `mine` holds.
  bool (*first_with)(bool mine);
  // The snapshot file's padded cell of cell c of this process's arrays.
  GridCell (*file_cell)(GridCell c);
};

const StateReader& single_process_reader();

// The state taken up: its time, the number of its first step, and the
// manifest when it verified the state (`recorded`).
struct TakeUp {
  float t0;
  int step0;
  bool recorded;
  Manifest state;
  // Null, or the manifest when it recorded the state.
  const Manifest* record() const { return recorded ? &state : nullptr; }
};

// Reads and checks the run directory's state into s->host (allocated) and
// *up; false, with every fault reported, when it cannot be taken up.
bool take_up_state(const StateReader& r, RunState* s, TakeUp* up);

// Once the caller goes on with the state: the configuration check
// (resume/run_config.h, in the name of `program`) and the logs trimmed to
// the state (resume/resume_clock.h). False when the configuration is refused.
bool accept_taken_up_run(const StateReader& r, const char* program, bool force, const TakeUp& up);

// The step a taken-up run goes to: to_step, when given, else `passes` steps
// on from step0, at most INT_MAX.
long taken_up_target(int step0, long passes, long to_step);
