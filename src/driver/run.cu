#include "driver/run.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "boundaries/boundcond.h"
#include "config/config.h"
#include "config/config_record.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "config/print_config.h"
#include "gpu/check_err.h"
#if !defined(GPUHYDRO_BACKEND_CUDA)
#include "gpu/host_kernels.h"
#endif
#include "diagnostics/nancheck.h"
#include "diagnostics/reductions.h"
#include "diagnostics/timeseries.h"
#include "diagnostics/timestep.h"
#include "driver/loop_record.h"
#include "integration/rungekutta2N.h"
#include "output/files.h"
#include "output/slice.h"
#include "output/text_dump.h"
#include "physics/random_sequence.h"
#include "setup/initial_conditions.h"
#if LFORCING
#include "physics/forcing.h"
#endif

namespace {

const size_t GRID_BYTES = sizeof(float) * NX * NY * NZ;
const size_t W_GRID_BYTES = sizeof(float) * COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;

// Floats of one cut along the configured axis.
size_t slice_size() {
  int w = 0, h = 0;
  slice_extents(SLICE_AXIS, &w, &h);
  return (size_t)w * h;
}

std::array<float*, 4> host_fields(const RunState* s) { return {s->lnrho, s->uu_x, s->uu_y, s->uu_z}; }

// The source fields, which hold the newest state, into the host fields.
void copy_fields_back(RunState* s) {
  float* hosts[4] = {s->lnrho, s->uu_x, s->uu_y, s->uu_z};
  float* sources[4] = {s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z};
  for (int n = 0; n < 4; n++) checkErr(cudaMemcpy(hosts[n], sources[n], GRID_BYTES, cudaMemcpyDeviceToHost));
}

#if LFORCING
// Draws this step's plane wave and hands it to the device and the log.
void force_step(RunState* s) {
  choose_random_k(&s->kk_vec_x, &s->kk_vec_y, &s->kk_vec_z, s->kk_x, s->kk_y, s->kk_z, s->nk);
  s->phi = choose_random_phi();
  fkt_forcing_coefficient(&s->forcing_kk_part_x, &s->forcing_kk_part_y, &s->forcing_kk_part_z, s->kk_vec_x, s->kk_vec_y,
                          s->kk_vec_z, s->dt);
  upload(d_KK_VEC_X, s->kk_vec_x);
  upload(d_KK_VEC_Y, s->kk_vec_y);
  upload(d_KK_VEC_Z, s->kk_vec_z);
  upload(d_PHI, s->phi);
  upload(d_FORCING_KK_PART_X, s->forcing_kk_part_x);
  upload(d_FORCING_KK_PART_Y, s->forcing_kk_part_y);
  upload(d_FORCING_KK_PART_Z, s->forcing_kk_part_z);
  save_used_k(s->kk_vec_x, s->kk_vec_y, s->kk_vec_z, s->phi, s->forcing_kk_part_x, s->forcing_kk_part_y,
              s->forcing_kk_part_z);
}
#endif

}  // namespace

bool state_is_finite(float* const fields[4], float t) {
  if (!std::isfinite(t)) return false;
  const size_t cells = (size_t)NX * NY * NZ;
  for (int n = 0; n < 4; n++)
    for (size_t c = 0; c < cells; c++)
      if (!std::isfinite(fields[n][c])) return false;
  return true;
}

bool state_is_continuable(float* const fields[4], const char* const paths[4]) {
  const size_t cells = (size_t)NX * NY * NZ;
  for (int n = 0; n < 4; n++)
    for (size_t c = 0; c < cells; c++)
      if (!std::isfinite(fields[n][c])) {
        fprintf(file_errors(),
                "Error reading %s: cell (%zu, %zu, %zu) holds %f: a state with NaN or Inf cannot be continued\n",
                paths[n], c % NX, c / NX % NY, c / ((size_t)NX * NY), fields[n][c]);
        return false;
      }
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
  set_grids_zero(s->lnrho, s->uu_x, s->uu_y, s->uu_z);
  lnrho_init(s->lnrho);
  hydro_init(s->uu_x, s->uu_y, s->uu_z);
  done(INITIAL_CONDITIONS);
  write_initial_files(s);
  done(INITIAL_FILES);

  setup_device(s);
  // Cut 0 shows the ghost zones as the initial conditions left them, cut 1
  // their periodic copies.
  take_slice(s, 0);
  fill_boundaries(s);
  take_slice(s, 1);
  start_loop(s);
  done(DEVICE_SET_UP);
}

void check_run_environment() {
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
  cudaDeviceReset();
}

void alloc_host_fields(RunState* s) {
  s->lnrho = (float*)malloc(GRID_BYTES);
  s->uu_x = (float*)malloc(GRID_BYTES);
  s->uu_y = (float*)malloc(GRID_BYTES);
  s->uu_z = (float*)malloc(GRID_BYTES);
  if (!s->lnrho || !s->uu_x || !s->uu_y || !s->uu_z) {
    fputs("Out of host memory for the fields!\n", stderr);
    exit(EXIT_FAILURE);
  }
}

void write_initial_files(RunState* s) {
  if (s->box) return s->box->write_initial_files(s);
  write_config_record();
  const std::array<float*, 4> fields = host_fields(s);
  const Manifest record = initial_loop_record();
  save_state(fields.data(), STATE_PATHS, true, record);
  save_state(fields.data(), INITIAL_STATE_PATHS, false, record);
  puts("Grid initialization successful.");
}

void setup_device(RunState* s) {
  float** slices[5] = {&s->slice_lnrho, &s->slice_uu, &s->slice_uu_x, &s->slice_uu_y, &s->slice_uu_z};
  float** d_slices[5] = {&s->d_slice_lnrho, &s->d_slice_uu, &s->d_slice_uu_x, &s->d_slice_uu_y, &s->d_slice_uu_z};
  for (int n = 0; n < 5; n++) {
    checkErr(cudaHostAlloc(slices[n], sizeof(float) * slice_size(), cudaHostAllocMapped));
    checkErr(cudaHostGetDevicePointer(d_slices[n], *slices[n], 0));
  }

  for (float** d : {&s->d_lnrho, &s->d_uu_x, &s->d_uu_y, &s->d_uu_z}) checkErr(cudaMalloc(d, GRID_BYTES));
  for (float** d : {&s->d_w_lnrho, &s->d_w_uu_x, &s->d_w_uu_y, &s->d_w_uu_z}) checkErr(cudaMalloc(d, W_GRID_BYTES));
  for (float** d : {&s->d_lnrho_dest, &s->d_uu_x_dest, &s->d_uu_y_dest, &s->d_uu_z_dest, &s->d_div_uu})
    checkErr(cudaMalloc(d, GRID_BYTES));
  for (float** d :
       {&s->d_umax, &s->d_umin, &s->d_urms, &s->d_uxrms, &s->d_uyrms, &s->d_uzrms, &s->d_rhorms, &s->d_rhomax,
        &s->d_rhomin, &s->d_uxmax, &s->d_uxmin, &s->d_uymax, &s->d_uymin, &s->d_uzmax, &s->d_uzmin})
    checkErr(cudaMalloc(d, sizeof(float)));
  s->blocks_total = REDUCTION_BLOCKS_TOTAL;
  checkErr(cudaMalloc(&s->d_partial_result, sizeof(float) * s->blocks_total));

  // The figure counts the source fields and the w-arrays only.
  float mem_mib = (float)(4 * GRID_BYTES + 4 * W_GRID_BYTES) / 1048576.0f;
  printf("Device mem allocated: %f MiB\n", mem_mib);
  printf("Main array (d_lnrho) dims: (%d,%d,%d)\ntemporary result array dims (d_w_lnrho etc)(%d,%d,%d)\n", NX, NY, NZ,
         COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);

  float* hosts[4] = {s->lnrho, s->uu_x, s->uu_y, s->uu_z};
  float* sources[4] = {s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z};
  float* dests[4] = {s->d_lnrho_dest, s->d_uu_x_dest, s->d_uu_y_dest, s->d_uu_z_dest};
  for (int n = 0; n < 4; n++) checkErr(cudaMemcpy(sources[n], hosts[n], GRID_BYTES, cudaMemcpyHostToDevice));
  for (int n = 0; n < 4; n++) checkErr(cudaMemcpy(dests[n], hosts[n], GRID_BYTES, cudaMemcpyHostToDevice));

  load_dconsts();
}

void take_slice(RunState* s, int number) {
  if (s->box) return s->box->take_slice(s, number);
  get_slice_cuda(SLICE_AXIS, s->d_slice_lnrho, s->d_slice_uu, s->d_slice_uu_x, s->d_slice_uu_y, s->d_slice_uu_z,
                 s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z);
  // The host reads the mapped buffers only once the kernel is done.
  cudaDeviceSynchronize();
  save_anim_slice(SLICE_AXIS, number, s->slice_lnrho, s->slice_uu, s->slice_uu_x, s->slice_uu_y, s->slice_uu_z);
}

void fill_boundaries(RunState* s) {
  upload(d_DELTA_Y, 0.0f);
  fill_ghost_faces(s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z);
  fill_ghost_faces(s->d_lnrho_dest, s->d_uu_x_dest, s->d_uu_y_dest, s->d_uu_z_dest);
}

void start_loop(RunState* s) {
  (s->box ? s->box->init_ts_file : init_ts_file)();
  s->ftrigger = 0;
  upload(d_FTRIGGER, s->ftrigger);

  s->t = 0.0;
  s->step = 0;
  s->last_step = -1;
  s->found_nan = 0;
  s->t_anim = ANIM_START;
  s->t_anim_number = 0;
  s->steps = 0;
  s->accumulated_time = 0.0f;
  cudaEventCreate(&s->start);
  cudaEventCreate(&s->stop);

  s->dt = timestep_cuda(s->d_umax, s->d_partial_result, s->d_uu_x, s->d_uu_y, s->d_uu_z);

#if LFORCING
  s->nk = calc_k_vector_size();
  s->kk_x = (float*)malloc(sizeof(float) * s->nk);
  s->kk_y = (float*)malloc(sizeof(float) * s->nk);
  s->kk_z = (float*)malloc(sizeof(float) * s->nk);
  initialize_k_vectors(s->kk_x, s->kk_y, s->kk_z, &s->kaver, s->nk);
  init_used_k_file(s->kaver);
#else
  s->nk = 0;
  s->kk_x = s->kk_y = s->kk_z = NULL;
#endif
}

float next_anim_time(float t_anim) { return (float)((double)t_anim + ANIM_INTERVAL); }

bool loop_test(const RunState* s) { return sim_time(s) <= LOOP_DT_FACTOR * s->dt && s->step < MAX_STEPS; }

void run_pass(RunState* s, void (*phase_done)(PassPhase)) {
  auto done = [&](PassPhase phase) {
    if (phase_done) phase_done(phase);
  };
  puts("Checking d_lnrho, d_uu_x, d_uu_y, d_uu_z...");
  int source_nan = (int)check_grid_for_nan(s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z);
  puts("Checking d_lnrho_dest, d_uu_x_dest, d_uu_y_dest, d_uu_z_dest...");
  int dest_nan = (int)check_grid_for_nan(s->d_lnrho_dest, s->d_uu_x_dest, s->d_uu_y_dest, s->d_uu_z_dest);
  s->found_nan = (source_nan || dest_nan) ? 1 : 0;
  if (s->box) s->found_nan = s->box->any_nan(s->found_nan);
  done(NAN_CHECKS);

  cudaEventRecord(s->start, 0);

  s->dt = timestep_cuda(s->d_umax, s->d_partial_result, s->d_uu_x, s->d_uu_y, s->d_uu_z);
  upload(d_DT, s->dt);
  printf("DT: %f\n", s->dt);

  s->t = s->t + (double)s->dt;

  if (s->t >= FTRIGGER_TIME && s->ftrigger == 0) {
    s->ftrigger = 1;
    upload(d_FTRIGGER, s->ftrigger);
  }

#if LFORCING
  force_step(s);
#endif
  done(TIME_STEP);

  rungekutta2N_cuda(s->d_lnrho, s->d_uu_x, s->d_uu_y, s->d_uu_z, s->d_w_lnrho, s->d_w_uu_x, s->d_w_uu_y, s->d_w_uu_z,
                    s->d_lnrho_dest, s->d_uu_x_dest, s->d_uu_y_dest, s->d_uu_z_dest, s->d_div_uu);

  // From here on the source names hold the new state.
  swap_ptrs(&s->d_lnrho, &s->d_lnrho_dest);
  swap_ptrs(&s->d_uu_x, &s->d_uu_x_dest);
  swap_ptrs(&s->d_uu_y, &s->d_uu_y_dest);
  swap_ptrs(&s->d_uu_z, &s->d_uu_z_dest);
  done(STEP);

  cudaEventRecord(s->stop, 0);
  cudaEventSynchronize(s->stop);
  cudaEventElapsedTime(&s->time_elapsed, s->start, s->stop);
  printf("Time elapsed per cycle: \t%f ms\n", s->time_elapsed);
  printf("Simulation time elapsed: \t%f/%f s\n", sim_time(s), MAX_TIME);

  s->steps = s->steps + 1;
  s->accumulated_time = s->accumulated_time + s->time_elapsed;

  if (sim_time(s) >= s->t_anim) {
    take_slice(s, s->t_anim_number);
    s->t_anim = next_anim_time(s->t_anim);
    s->t_anim_number = s->t_anim_number + 1;
  }

  if (s->step % TS_INTERVAL == 0 || s->step == s->last_step) {
    if (s->box)
      s->box->timeseries(s);
    else
      timeseries_diagnostics_cuda(s->d_umax, s->d_umin, s->d_urms, s->d_uxrms, s->d_uyrms, s->d_uzrms, s->d_rhorms,
                                  s->d_rhomax, s->d_uxmax, s->d_uymax, s->d_uzmax, s->d_rhomin, s->d_uxmin, s->d_uymin,
                                  s->d_uzmin, s->step, s->dt, sim_time(s), s->d_partial_result, s->d_lnrho, s->d_uu_x,
                                  s->d_uu_y, s->d_uu_z);
  }

  if (s->found_nan) {
    puts("Terminating computational loop due to nan.");
    s->step = s->step + MAX_STEPS;
  }
  s->step = s->step + 1;
  done(PASS_OUTPUTS);
}

bool save_run_state(RunState* s) {
  copy_fields_back(s);
  return s->box ? s->box->save_state(s) : save_final_state(s);
}

bool finish_run(RunState* s) {
  printf("Avg time: %f\n", s->accumulated_time / (float)s->steps);

  copy_fields_back(s);

  bool finite;
  if (s->box) {
    finite = s->box->write_final_files(s);
  } else {
    write_text_dump(s->uu_x);
    finite = save_final_state(s);
  }

  cudaEventDestroy(s->start);
  cudaEventDestroy(s->stop);
  for (float* d : {s->d_lnrho,  s->d_uu_x,   s->d_uu_y,       s->d_uu_z,      s->d_w_lnrho,       s->d_w_uu_x,
                   s->d_w_uu_y, s->d_w_uu_z, s->d_lnrho_dest, s->d_uu_x_dest, s->d_uu_y_dest,     s->d_uu_z_dest,
                   s->d_div_uu, s->d_umax,   s->d_umin,       s->d_urms,      s->d_uxrms,         s->d_uyrms,
                   s->d_uzrms,  s->d_rhorms, s->d_rhomax,     s->d_rhomin,    s->d_uxmax,         s->d_uxmin,
                   s->d_uymax,  s->d_uymin,  s->d_uzmax,      s->d_uzmin,     s->d_partial_result})
    checkErr(cudaFree(d));
  for (float* h : {s->slice_lnrho, s->slice_uu, s->slice_uu_x, s->slice_uu_y, s->slice_uu_z}) checkErr(cudaFreeHost(h));
  cudaDeviceReset();

  free(s->kk_x);
  free(s->kk_y);
  free(s->kk_z);
  free(s->lnrho);
  free(s->uu_x);
  free(s->uu_y);
  free(s->uu_z);
  return finite;
}

bool save_final_state(RunState* s) {
  const std::array<float*, 4> fields = host_fields(s);
  const Manifest record = loop_record_of(s);
  if (state_is_finite(fields.data(), sim_time(s))) {
    save_state(fields.data(), STATE_PATHS, true, record);
    return true;
  }
  // A state that has gone bad never replaces the last good one.
  report_bad_final_state(sim_time(s));
  save_state(fields.data(), NAN_STATE_PATHS, false, record);
  return false;
}
