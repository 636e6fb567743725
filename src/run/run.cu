#include "run/run.h"

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <iterator>

#include "boundaries/boundcond.h"
#include "boundaries/shear_shift.h"
#include "config/config.h"
#include "config/config_record.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "config/load_dconsts.h"
#include "config/print_config.h"
#include "gpu/check_err.h"
#include "gpu/device_memory.h"
#include "gpu/job_device.h"
#include "gpu/kept_stream.h"
#include "output/config_file.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "gpu/host_kernels.h"
#endif
#include "diagnostics/nancheck.h"
#include "diagnostics/reductions.h"
#include "diagnostics/timeseries.h"
#include "diagnostics/timestep.h"
#include "integration/rungekutta2N.h"
#include "output/files.h"
#include "output/slice.h"
#include "output/text_dump.h"
#include "physics/forcing_run.h"
#include "physics/random_sequence.h"
#include "run/loop_record.h"
#include "setup/initial_conditions.h"

namespace {

const size_t GRID_BYTES = sizeof(float) * NX * NY * NZ;
const size_t W_GRID_BYTES = sizeof(float) * COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;

// Floats of one cut along the configured axis.
size_t slice_size() {
  int w = 0, h = 0;
  slice_extents(SLICE_AXIS, &w, &h);
  return (size_t)w * h;
}

// The time step of the current sources.
float time_step(RunState* s) {
  const FieldSet& f = s->device.src;
  return timestep_cuda(s->reductions.d_umax, s->reductions.d_partial_result, f.field[UU_X], f.field[UU_Y],
                       f.field[UU_Z]);
}

// The NaN check of a set of device fields; a set the last step wrote is read
// only when the step flagged a non-finite value in it.
int nan_check(const FieldSet& f) { return (int)check_fields_for_nan(f); }

// The source fields, which hold the newest state, into the host fields; a
// failed launch or kernel since the last check ends the run before any save.
void copy_fields_back(RunState* s) {
  checkKernelErr();
  for (int n = 0; n < FIELD_COUNT; n++)
    checkErr(cudaMemcpy(s->host.field[n], s->device.src.field[n], GRID_BYTES, cudaMemcpyDeviceToHost));
}

}  // namespace

bool state_is_finite(float* const fields[4], float t) {
  if (!std::isfinite(t)) return false;
  for (int n = 0; n < 4; n++)
    for (size_t c = 0; c < GRID_CELLS; c++)
      if (!std::isfinite(fields[n][c])) return false;
  return true;
}

void report_bad_final_state(float t) {
  fprintf(
      file_errors(),
      "The final state (t = %f) holds NaN or Inf: saved to %s, %s, %s and %s; %s and %s keep the state they held.\n", t,
      NAN_STATE_PATHS[0], NAN_STATE_PATHS[1], NAN_STATE_PATHS[2], NAN_STATE_PATHS[3], STATE_PATHS[0], GRID_INFO_PATH);
}

void swap_ptrs(float** a, float** b) {
  float* tmp = *a;
  *a = *b;
  *b = tmp;
}

void start_new_run(RunState* s, void (*phase_done)(StartUpPhase)) {
  auto done = [&](StartUpPhase phase) {
    if (phase_done) phase_done(phase);
  };
  print_start_up();
  // Before anything draws (the random initial velocity does).
  start_rand_sequence();
  alloc_host_fields(s);
  float* const* h = s->host.field;
  set_grids_zero(h[LNRHO], h[UU_X], h[UU_Y], h[UU_Z]);
  lnrho_init(h[LNRHO]);
  hydro_init(h[UU_X], h[UU_Y], h[UU_Z]);
  done(INITIAL_CONDITIONS);
  write_initial_files(s);
  done(INITIAL_FILES);

  setup_device(s);
  // Cut 0 shows the ghost zones as the initial conditions left them, cut 1
  // their periodic copies.
  take_slice(s, 0);
  fill_boundaries(s, 0.0);
  take_slice(s, 1);
  start_loop(s);
  done(DEVICE_SET_UP);
}

void check_run_environment() {
  // A file-size limit then fails a write with EFBIG, which names the file,
  // instead of killing the program with nothing said.
  signal(SIGXFSZ, SIG_IGN);
#if !defined(GPUHYDRO_BACKEND_CUDA)
  // An unknown GPUHYDRO_HOST_KERNELS ends the program before any work.
  host_kernels_choice();
#endif
}

void print_start_up() {
  check_run_environment();
  report_and_reset_device();
  print_init_config();
  print_run_config();
  print_additional_defines();
  print_config_record();
}

void report_and_reset_device() {
  int device = 0;
  cudaGetDevice(&device);
  printf("Using device %d\n", device);
  // An MPI job's device holds the library's context from MPI_Init on.
  if (!device_shared_with_mpi()) reset_device();
}

void alloc_host_fields(RunState* s) {
  float** h = s->host.field;
  for (int n = 0; n < FIELD_COUNT; n++) h[n] = (float*)malloc(GRID_BYTES);
  if (!h[LNRHO] || !h[UU_X] || !h[UU_Y] || !h[UU_Z]) {
    fputs("Out of host memory for the fields!\n", stderr);
    exit(EXIT_FAILURE);
  }
}

void write_initial_files(RunState* s) {
  if (s->box) return s->box->write_initial_files(s);
  write_config_record();
  const Manifest record = initial_loop_record();
  save_state(s->host.field, STATE_PATHS, true, record);
  save_state(s->host.field, INITIAL_STATE_PATHS, false, record);
  puts("Grid initialization successful.");
}

void setup_device(RunState* s) {
  SliceBuffers& c = s->slices;
  float** slices[5] = {&c.slice_lnrho, &c.slice_uu, &c.slice_uu_x, &c.slice_uu_y, &c.slice_uu_z};
  float** d_slices[5] = {&c.d_slice_lnrho, &c.d_slice_uu, &c.d_slice_uu_x, &c.d_slice_uu_y, &c.d_slice_uu_z};
  for (int n = 0; n < 5; n++) {
    checkErr(cudaHostAlloc(slices[n], sizeof(float) * slice_size(), cudaHostAllocMapped));
    checkErr(cudaHostGetDevicePointer(d_slices[n], *slices[n], 0));
  }

  SubstepArrays& d = s->device;
  ReductionScratch& r = s->reductions;
  float** const scalars[] = {&r.d_umax,  &r.d_umin,   &r.d_urms,   &r.d_uxrms,  &r.d_uyrms,
                             &r.d_uzrms, &r.d_rhorms, &r.d_rhomax, &r.d_rhomin, &r.d_uxmax,
                             &r.d_uxmin, &r.d_uymax,  &r.d_uymin,  &r.d_uzmax,  &r.d_uzmin};
  r.blocks_total = REDUCTION_BLOCKS_TOTAL;
  // Every device array: the sources, destinations and divergence, the
  // w-arrays, the reduction scalars and partial results.
  const size_t device_bytes = (2 * FIELD_COUNT + 1) * GRID_BYTES + FIELD_COUNT * W_GRID_BYTES +
                              sizeof(float) * (std::size(scalars) + r.blocks_total);
  require_device_memory(device_bytes);
  for (float*& f : d.src.field) checkErr(cudaMalloc(&f, GRID_BYTES));
  for (float*& f : d.w.field) checkErr(cudaMalloc(&f, W_GRID_BYTES));
  for (float*& f : d.dest.field) checkErr(cudaMalloc(&f, GRID_BYTES));
  checkErr(cudaMalloc(&d.div_uu, GRID_BYTES));
  for (float** scalar : scalars) checkErr(cudaMalloc(scalar, sizeof(float)));
  checkErr(cudaMalloc(&r.d_partial_result, sizeof(float) * r.blocks_total));

  printf("Device mem allocated: %f MiB\n", device_bytes / 1048576.0);
  printf("Main array (d_lnrho) dims: (%d,%d,%d)\ntemporary result array dims (d_w_lnrho etc)(%d,%d,%d)\n", NX, NY, NZ,
         COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);

  for (int n = 0; n < FIELD_COUNT; n++)
    checkErr(cudaMemcpy(d.src.field[n], s->host.field[n], GRID_BYTES, cudaMemcpyHostToDevice));
  for (int n = 0; n < FIELD_COUNT; n++)
    checkErr(cudaMemcpy(d.dest.field[n], s->host.field[n], GRID_BYTES, cudaMemcpyHostToDevice));
  // A state made at start-up or taken up gets the whole check.
  forget_written_check();

  load_dconsts();
}

void take_slice(RunState* s, int number) {
  if (s->box) return s->box->take_slice(s, number);
  const SliceBuffers& c = s->slices;
  float* const* f = s->device.src.field;
  get_slice_cuda(SLICE_AXIS, c.d_slice_lnrho, c.d_slice_uu, c.d_slice_uu_x, c.d_slice_uu_y, c.d_slice_uu_z, f[LNRHO],
                 f[UU_X], f[UU_Y], f[UU_Z]);
  // The host reads the mapped buffers only once the kernel is done, and
  // never those of a kernel that failed.
  checkKernelErr();
  save_anim_slice(SLICE_AXIS, number, c.slice_lnrho, c.slice_uu, c.slice_uu_x, c.slice_uu_y, c.slice_uu_z);
}

void fill_boundaries(RunState* s, double t) {
  set_shear_shift(t);
  fill_ghost_faces(s->device.src);
  fill_ghost_faces(s->device.dest);
}

void start_loop(RunState* s) {
  (s->box ? s->box->init_ts_file : init_ts_file)();
  s->loop.ftrigger = 0;
  upload(d_FTRIGGER, s->loop.ftrigger);

  s->loop.t = 0.0;
  s->loop.step = 0;
  s->loop.last_step = -1;
  s->loop.found_nan = 0;
  s->loop.t_anim = ANIM_START;
  s->loop.t_anim_number = 0;
  s->loop.steps = 0;
  s->loop.accumulated_time = 0.0f;
  cudaEventCreate(&s->loop.start);
  cudaEventCreate(&s->loop.stop);

  s->loop.dt = time_step(s);

  if (LFORCING) {
    start_forcing(&s->forcing);
    (s->box ? s->box->init_used_k_file : init_used_k_file)(s->forcing.kaver);
  }
}

float next_anim_time(float t_anim) { return (float)((double)t_anim + ANIM_INTERVAL); }

namespace {

// gpuhydro's loop test for a clock at t after a step of dt, before step
// number `step`.
bool goes_on(float t, float dt, int step) { return t <= LOOP_DT_FACTOR * dt && step < MAX_STEPS; }

// The step the pass makes gets a time-series row whatever the cadence: the
// last of a run of a given length, or the one after which gpuhydro's loop
// test ends the run.
bool is_last_step(const RunState* s) {
  if (s->loop.last_step >= 0) return s->loop.step == s->loop.last_step;
  return !goes_on(sim_time(s), s->loop.dt, s->loop.step + 1);
}

// A blown-up state drives the time step towards zero long before it holds a
// NaN: such a run ends before its step, saving nothing, with status 1.
void stop_if_collapsed(const RunState* s) {
  if (!(s->loop.dt < DT_COLLAPSE * s->loop.first_dt)) return;
  char message[200];
  snprintf(message, sizeof message, "dt collapsed from %g to %g at step %d; the last saved state is step %d\n",
           s->loop.first_dt, s->loop.dt, s->loop.step, s->loop.saved_step);
  if (s->box) s->box->fail(message);
  fflush(stdout);
  fputs(message, stderr);
  exit(EXIT_FAILURE);
}

}  // namespace

bool loop_test(const RunState* s) { return goes_on(sim_time(s), s->loop.dt, s->loop.step); }

void run_pass(RunState* s, void (*phase_done)(PassPhase)) {
  auto done = [&](PassPhase phase) {
    if (phase_done) phase_done(phase);
  };
  puts("Checking d_lnrho, d_uu_x, d_uu_y, d_uu_z...");
  int source_nan = nan_check(s->device.src);
  puts("Checking d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest...");
  int dest_nan = nan_check(s->device.dest);
  s->loop.found_nan = (source_nan || dest_nan) ? 1 : 0;
  if (s->box) s->loop.found_nan = s->box->any_nan(s->loop.found_nan);
  done(NAN_CHECKS);

  cudaEventRecord(s->loop.start, 0);

  s->loop.dt = time_step(s);
  if (s->loop.steps == 0) {
    s->loop.first_dt = s->loop.dt;
    s->loop.saved_step = s->loop.step;
  }
  // A state that holds a NaN ends the run as such.
  if (!s->loop.found_nan) stop_if_collapsed(s);
  upload(d_DT, s->loop.dt);
  printf("DT: %f\n", s->loop.dt);

  set_step_clock(s->loop.t, s->loop.dt);
  s->loop.t = s->loop.t + (double)s->loop.dt;

  if (s->loop.t >= FTRIGGER_TIME && s->loop.ftrigger == 0) {
    s->loop.ftrigger = 1;
    upload(d_FTRIGGER, s->loop.ftrigger);
  }

  if (LFORCING) force_step(&s->forcing, s->loop.dt, s->box ? s->box->share_wave : nullptr, save_used_k);
  done(TIME_STEP);

  rungekutta2N(s->device);

  // From here on the sources hold the new state.
  for (int n = 0; n < FIELD_COUNT; n++) swap_ptrs(&s->device.src.field[n], &s->device.dest.field[n]);
  done(STEP);

  cudaEventRecord(s->loop.stop, 0);
  // A step whose launch or kernel failed ends the run: nothing after it may
  // read or save its fields.
  checkErr(cudaPeekAtLastError());
  checkErr(cudaEventSynchronize(s->loop.stop));
  cudaEventElapsedTime(&s->loop.time_elapsed, s->loop.start, s->loop.stop);
  printf("Time elapsed per cycle: \t%f ms\n", s->loop.time_elapsed);
  printf("Simulation time elapsed: \t%f/%f s\n", sim_time(s), MAX_TIME);

  s->loop.steps = s->loop.steps + 1;
  s->loop.accumulated_time = s->loop.accumulated_time + s->loop.time_elapsed;

  if (sim_time(s) >= s->loop.t_anim) {
    take_slice(s, s->loop.t_anim_number);
    s->loop.t_anim = next_anim_time(s->loop.t_anim);
    s->loop.t_anim_number = s->loop.t_anim_number + 1;
  }

  if (s->loop.step % TS_INTERVAL == 0 || is_last_step(s)) {
    if (s->box)
      s->box->timeseries(s);
    else
      timeseries_diagnostics(s->reductions, s->device.src, s->loop.step, s->loop.dt, sim_time(s));
  }

  if (s->loop.found_nan) {
    puts("Terminating computational loop due to nan.");
    s->loop.step = s->loop.step + MAX_STEPS;
  }
  s->loop.step = s->loop.step + 1;
  done(PASS_OUTPUTS);
}

SaveResult save_run_state(RunState* s) {
  copy_fields_back(s);
  const SaveResult saved = s->box ? s->box->save_state(s) : save_final_state(s);
  if (saved == STATE_SAVED) s->loop.saved_step = s->loop.step;
  return saved;
}

SaveResult finish_run(RunState* s, bool save) {
  printf("Avg time: %f\n", s->loop.accumulated_time / (float)s->loop.steps);

  copy_fields_back(s);

  SaveResult saved = SAVE_FAILED;
  if (save && s->box) {
    saved = s->box->write_final_files(s);
  } else if (save) {
    write_text_dump(s->host.field[UU_X]);
    saved = save_final_state(s);
  }

  cudaEventDestroy(s->loop.start);
  cudaEventDestroy(s->loop.stop);
  const SubstepArrays& d = s->device;
  const ReductionScratch& r = s->reductions;
  for (float* a : {d.src.field[LNRHO], d.src.field[UU_X],  d.src.field[UU_Y],
                   d.src.field[UU_Z],  d.w.field[LNRHO],   d.w.field[UU_X],
                   d.w.field[UU_Y],    d.w.field[UU_Z],    d.dest.field[LNRHO],
                   d.dest.field[UU_X], d.dest.field[UU_Y], d.dest.field[UU_Z],
                   d.div_uu,           r.d_umax,           r.d_umin,
                   r.d_urms,           r.d_uxrms,          r.d_uyrms,
                   r.d_uzrms,          r.d_rhorms,         r.d_rhomax,
                   r.d_rhomin,         r.d_uxmax,          r.d_uxmin,
                   r.d_uymax,          r.d_uymin,          r.d_uzmax,
                   r.d_uzmin,          r.d_partial_result})
    checkErr(cudaFree(a));
  const SliceBuffers& c = s->slices;
  for (float* h : {c.slice_lnrho, c.slice_uu, c.slice_uu_x, c.slice_uu_y, c.slice_uu_z}) checkErr(cudaFreeHost(h));
  // Not before MPI_Finalize: a CUDA-aware library still holds the device.
  if (!device_shared_with_mpi()) reset_device();

  end_forcing(&s->forcing);
  for (float* h : s->host.field) free(h);
  return saved;
}

SaveResult save_final_state(RunState* s) {
  const Manifest record = loop_record_of(s);
  if (state_is_finite(s->host.field, sim_time(s)))
    return save_state(s->host.field, STATE_PATHS, true, record) ? STATE_SAVED : SAVE_FAILED;
  // A state that has gone bad never replaces the last good one.
  report_bad_final_state(sim_time(s));
  save_state(s->host.field, NAN_STATE_PATHS, false, record);
  return STATE_NOT_FINITE;
}
