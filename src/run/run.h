// The run of gpuhydro in its pieces: start-up, one pass of the time loop and
// the end of the run. gpuhydro and gpuhydro_continue put the same pieces
// together; only the source of the initial state and the loop test differ.
#pragma once

#include "diagnostics/timeseries.h"
#include "fields/field_set.h"
#include "gpu/gpu.h"
#include "physics/forcing_run.h"

struct RunState;

// What became of a save of the run's state: saved (and verified), not
// saved because it holds NaN or Inf (it went to the NaN state's snapshots),
// or failed (reported; the run directory holds the state it held).
enum SaveResult { STATE_SAVED, STATE_NOT_FINITE, SAVE_FAILED };

// What a run of a box split among processes does in place of the
// single-process steps: the files of the whole box, the NaN verdict of all
// blocks and the time series of the box. gpuhydro and gpuhydro_continue have
// none. The hooks make the same files and figures as the steps they replace.
struct BoxRun {
  void (*write_initial_files)(RunState* s);
  void (*take_slice)(RunState* s, int number);
  void (*init_ts_file)();
  int (*any_nan)(int found_nan);
  void (*timeseries)(RunState* s);
  // The final state as save_final_state saves it, and what became of it.
  SaveResult (*write_final_files)(RunState* s);
  // Forcing: the log of the waves started once; the wave of the step as
  // rank 0 drew it, to every block (true on the process that logs it).
  void (*init_used_k_file)(float kaver);
  bool (*share_wave)(ForcingWave* wave);
  // The host fields saved as the run's state, as write_final_files saves
  // them (without the text dump), and what became of them.
  SaveResult (*save_state)(RunState* s);
  // The largest of every process's `value`.
  int (*largest)(int value);
  // Ends every process with status 1, `message` on rank 0's standard error.
  void (*fail)(const char* message);
};

// The five mapped cut buffers (lnrho, speed, uu_x, uu_y, uu_z) and their
// device aliases.
struct SliceBuffers {
  float *slice_lnrho, *slice_uu, *slice_uu_x, *slice_uu_y, *slice_uu_z;
  float *d_slice_lnrho, *d_slice_uu, *d_slice_uu_x, *d_slice_uu_y, *d_slice_uu_z;
};

// The time loop's state. The clock is summed in double, so that it stays
// the sum of the steps on long runs; files and lines that give the time as a
// float give it rounded once (sim_time).
struct LoopState {
  float dt;
  double t;
  int step, found_nan, ftrigger;
  // A step that gets a time-series row whatever the cadence (-1: the step
  // after which loop_test ends the run).
  int last_step;
  // The time step of this program's first pass and the step of the state
  // the run directory holds (the start, or the last checkpoint): what a
  // collapsed time step reports.
  float first_dt;
  int saved_step;
  float t_anim;
  int t_anim_number;
  int steps;
  float accumulated_time, time_elapsed;
  cudaEvent_t start, stop;
};

// Every array and loop variable of one run.
struct RunState {
  // Null for a single process.
  const BoxRun* box;

  // Host fields: the initial state, and at the end the final state.
  FieldSet host;
  // Device fields: sources (the current state), Runge-Kutta intermediates,
  // destinations, and the divergence scratch.
  SubstepArrays device;
  SliceBuffers slices;
  ReductionScratch reductions;
  LoopState loop;
  ForcingState forcing;
};

// The phases of a new run's start-up, in order.
enum StartUpPhase { INITIAL_CONDITIONS, INITIAL_FILES, DEVICE_SET_UP };

// The start-up of a run from the compiled-in initial state: the device report
// and configuration printout, the initial state and its files, the device
// arrays, the two start-up cuts around the boundary fill, and the loop state.
// phase_done, when given, is called at the end of each phase.
void start_new_run(RunState* s, void (*phase_done)(StartUpPhase) = nullptr);
// The device report and configuration printout that open every run.
void print_start_up();
// Ends the program before anything is written when the environment asks for
// what this build cannot do (an unknown GPUHYDRO_HOST_KERNELS, status 2);
// ignores SIGXFSZ, so that a file-size limit is a named write failure.
void check_run_environment();

// Prints the device number and resets the device.
void report_and_reset_device();
// Allocates the four host fields (uninitialised).
void alloc_host_fields(RunState* s);
// The grid information and the eight snapshots of the initial state.
void write_initial_files(RunState* s);
// Mapped slice buffers, device arrays, the host-to-device copies of the
// fields into sources and destinations, and the device constants.
void setup_device(RunState* s);
// Cut number `number` of the current source fields, written to data/animation/.
void take_slice(RunState* s, int number);
// The ghost faces of sources and destinations of the state at time t, filled
// as the substeps fill them (periodic on one process; with shear built in,
// the x faces sheared by the shift at t, the run's clock in double).
void fill_boundaries(RunState* s, double t);
// The time-series file, the forcing switch, the loop state, the timing
// events, the first time step and, with forcing, the wave-vector table.
void start_loop(RunState* s);
// The time of the cut after the one due at t_anim (the interval added in
// double).
float next_anim_time(float t_anim);
// The simulated time as the files and lines give it: s->loop.t rounded once.
inline float sim_time(const RunState* s) { return (float)s->loop.t; }
// Whether gpuhydro makes another pass.
bool loop_test(const RunState* s);
// The phases of a pass, in order.
enum PassPhase { NAN_CHECKS, TIME_STEP, STEP, PASS_OUTPUTS };

// One pass: NaN checks, time step, Runge-Kutta step, swap, timing, slice and
// time-series cadences. Sets s->loop.found_nan. phase_done, when given, is called
// at the end of each phase. A time step below DT_COLLAPSE times the first
// pass's ends the program there, with status 1 and nothing saved.
void run_pass(RunState* s, void (*phase_done)(PassPhase) = nullptr);
// Average pass time, copy back, text dump of the plane z = 0, the final
// state (save_final_state; not when `save` is false: a checkpoint of this
// step failed already), then frees everything and resets the device.
SaveResult finish_run(RunState* s, bool save = true);
// A checkpoint: the device fields copied to the host fields and saved as the
// run's state, as finish_run saves them.
SaveResult save_run_state(RunState* s);
// Saves the host fields at s->loop.t as the run's state with its grid
// information when the state is finite (every cell and the time), else, with
// a message, to the NaN state's snapshots, leaving the run's state as it was.
SaveResult save_final_state(RunState* s);
// Whether every cell of the four fields, pads included, and the time are
// finite numbers.
bool state_is_finite(float* const fields[4], float t);
// The notice of a final state that holds NaN or Inf, saved to the NaN
// state's snapshots.
void report_bad_final_state(float t);

void swap_ptrs(float** a, float** b);
