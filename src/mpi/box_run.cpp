#include "mpi/box_run.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/config_record.h"
#include "diagnostics/timeseries.h"
#include "driver/loop_record.h"
#include "gpu/check_err.h"
#include "mpi/box_files.h"
#include "output/files.h"
#include "output/slice.h"
#include "output/text_dump.h"
#include "resume/resume_point.h"

namespace {

static_assert(SLICE_AXIS == 'z', "the cuts of the box are z planes");

const Decomposition* decomposition = nullptr;
int status = 0;

void write_initial_files(RunState* s) {
  const Decomposition& d = *decomposition;
  if (d.rank == 0) write_config_record();
  float* const* fields = s->host.field;
  const Manifest record = initial_loop_record();
  if (!save_box_state(d, fields, STATE_PATHS, true, record) ||
      !save_box_state(d, fields, INITIAL_STATE_PATHS, false, record)) {
    if (d.rank == 0) report_failed_save(0, 0);
    end_box_run(EXIT_FAILURE);
  }
  puts("Grid initialization successful.");
}

// The z cut through the middle of the box: the blocks that own the plane
// take it from their device fields, rank 0 writes it.
void take_slice(RunState* s, int number) {
  const Decomposition& d = *decomposition;
  const int plane = NX * NY;
  const int z = owned_plane(d, GLOBAL_NZ / 2);
  std::vector<float> planes(z >= 0 ? 5 * plane : 0);
  if (z >= 0) {
    float* const* sources = s->device.src.field;
    const int copies[4] = {0, 2, 3, 4};  // lnrho, uu_x, uu_y, uu_z; the speed is slice 1
    for (int n = 0; n < 4; n++)
      checkErr(cudaMemcpy(&planes[copies[n] * plane], sources[n] + (size_t)z * plane, sizeof(float) * plane,
                          cudaMemcpyDeviceToHost));
    for (int c = 0; c < plane; c++)
      planes[plane + c] = squared_speed(planes[2 * plane + c], planes[3 * plane + c], planes[4 * plane + c]);
  }
  int w = 0, h = 0;
  box_slice_extents(SLICE_AXIS, &w, &h);
  std::vector<float> cut(d.rank == 0 ? 5 * (size_t)w * h : 0);
  const float* from[5];
  float* to[5];
  for (int b = 0; b < 5; b++) {
    from[b] = planes.empty() ? nullptr : &planes[b * plane];
    to[b] = cut.empty() ? nullptr : &cut[b * (size_t)w * h];
  }
  gather_box_plane(d, GLOBAL_NZ / 2, CX_BOT - BOUND_SIZE, CX_BOT - BOUND_SIZE + w, 0, h, 5, from, to);
  if (d.rank == 0) save_anim_slice(SLICE_AXIS, number, to[0], to[1], to[2], to[3], to[4]);
}

void init_box_ts_file() {
  if (decomposition->rank == 0) init_ts_file();
}

int any_nan(int found_nan) {
  const Decomposition& d = *decomposition;
  int any = 0;
  MPI_Allreduce(&found_nan, &any, 1, MPI_INT, MPI_LOR, d.cart);
  if (found_nan && d.rank != 0)
    fprintf(stderr, "gpuhydro_mpi: NaN in the block at (%d, %d, %d), rank %d\n", d.coords[0], d.coords[1], d.coords[2],
            d.rank);
  return any;
}

void timeseries(RunState* s) {
  const TimeSeriesRecord r = measure_timeseries(s->reductions, s->device.src);
  if (decomposition->rank == 0) report_timeseries(s->loop.step, s->loop.dt, sim_time(s), r);
}

// The run's state when every block is finite, else the NaN state's
// snapshots.
SaveResult save_state(RunState* s) {
  const Decomposition& d = *decomposition;
  float* const* fields = s->host.field;
  int finite = state_is_finite(fields, sim_time(s)) ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &finite, 1, MPI_INT, MPI_LAND, d.cart);
  if (!finite && d.rank == 0) report_bad_final_state(sim_time(s));
  const Manifest record = loop_record_of(s);
  const bool saved = finite ? save_box_state(d, fields, STATE_PATHS, true, record)
                            : save_box_state(d, fields, NAN_STATE_PATHS, false, record);
  if (!saved) status = EXIT_FAILURE;
  if (!finite) return STATE_NOT_FINITE;
  return saved ? STATE_SAVED : SAVE_FAILED;
}

// The text dump of the box's plane z = 0, then the final state as
// save_final_state saves it.
SaveResult write_final_files(RunState* s) {
  const Decomposition& d = *decomposition;
  std::vector<float> dump(d.rank == 0 ? (size_t)GLOBAL_NX * GLOBAL_NY : 0);
  const float* from = s->host.field[UU_X];
  float* to = dump.data();
  gather_box_plane(d, 0, 0, GLOBAL_NX, 0, GLOBAL_NY, 1, &from, &to);
  if (d.rank == 0) write_text_dump(dump.data());
  return save_state(s);
}

int largest(int value) {
  int all = value;
  MPI_Allreduce(&value, &all, 1, MPI_INT, MPI_MAX, decomposition->cart);
  return all;
}

void init_box_used_k_file(float kaver) {
  if (decomposition->rank == 0) init_used_k_file(kaver);
}

// Every block forces with the wave rank 0 drew, as the single process draws
// it; rank 0 logs it.
bool share_wave(ForcingWave* wave) {
  static_assert(sizeof(ForcingWave) == 7 * sizeof(float), "the wave is seven floats");
  MPI_Bcast(wave, 7, MPI_FLOAT, 0, decomposition->cart);
  return decomposition->rank == 0;
}

void fail(const char* message) {
  if (decomposition->rank == 0) fputs(message, stderr);
  end_box_run(1);
}

const BoxRun BOX_RUN = {write_initial_files,  take_slice, init_box_ts_file, any_nan, timeseries, write_final_files,
                        init_box_used_k_file, share_wave, save_state,       largest, fail};

}  // namespace

void use_node_local_device(const Decomposition& d) {
  MPI_Comm node;
  MPI_Comm_split_type(d.cart, MPI_COMM_TYPE_SHARED, d.rank, MPI_INFO_NULL, &node);
  int node_rank = 0, devices = 0;
  MPI_Comm_rank(node, &node_rank);
  MPI_Comm_free(&node);
  checkErr(cudaGetDeviceCount(&devices));
  checkErr(cudaSetDevice(node_rank % devices));
}

const BoxRun* start_box_run(const Decomposition& d) {
  decomposition = &d;
  return &BOX_RUN;
}

namespace {

// Rank 0's manifest on every rank: what a continued run takes up.
void broadcast_manifest(const Decomposition& d, Manifest* m) {
  double reals[2] = {m->time, m->next_cut_time};
  long long wholes[5] = {m->step, m->ts_bytes, m->next_cut_number, m->kk_used_bytes, (long long)m->forcing_rand.size()};
  MPI_Bcast(reals, 2, MPI_DOUBLE, 0, d.cart);
  MPI_Bcast(wholes, 5, MPI_LONG_LONG, 0, d.cart);
  m->time = reals[0];
  m->next_cut_time = reals[1];
  m->step = wholes[0];
  m->ts_bytes = wholes[1];
  m->next_cut_number = wholes[2];
  m->kk_used_bytes = wholes[3];
  m->forcing_rand.resize((size_t)wholes[4]);
  if (wholes[4] > 0) MPI_Bcast(&m->forcing_rand[0], (int)wholes[4], MPI_CHAR, 0, d.cart);
}

}  // namespace

bool load_box_run(RunState* s, bool force, float* t0, int* step0, Manifest* state, bool* recorded) {
  const Decomposition& d = *decomposition;
  int loaded = 1, verified = 0;
  if (d.rank == 0) {
    loaded = finish_interrupted_save(STATE_PATHS) == 1;
    loaded = load_grid_information(t0) == 1 && loaded;
    verified = verify_state(STATE_PATHS, true, state);
    loaded = verified >= 0 && loaded;
    // The manifest has the time to full precision.
    if (verified == 1) *t0 = (float)state->time;
    loaded = loaded && time_can_advance(*t0);
  }
  MPI_Bcast(&loaded, 1, MPI_INT, 0, d.cart);
  MPI_Bcast(&verified, 1, MPI_INT, 0, d.cart);
  MPI_Bcast(t0, 1, MPI_FLOAT, 0, d.cart);
  *recorded = verified == 1;
  if (*recorded) broadcast_manifest(d, state);
  float* const* fields = s->host.field;
  if (loaded) loaded = load_box_snapshots(d, STATE_PATHS, fields);
  if (loaded) {
    int finite = state_is_finite(fields, *t0) ? 1 : 0;
    if (!finite) fprintf(stderr, "gpuhydro_mpi: rank %d: the state of its block holds NaN or Inf\n", d.rank);
    MPI_Allreduce(MPI_IN_PLACE, &finite, 1, MPI_INT, MPI_LAND, d.cart);
    if (!finite && d.rank == 0) fputs("gpuhydro_mpi: a state with NaN or Inf cannot be continued\n", stderr);
    loaded = finite;
  }
  if (!loaded) {
    if (d.rank == 0) fputs("Cannot continue: data/ does not hold a complete state of this box.\n", stderr);
    return false;
  }
  printf("Continuing from t = %f\n", *t0);
  int accepted = d.rank != 0 || accept_run_config("gpuhydro_mpi", force);
  MPI_Bcast(&accepted, 1, MPI_INT, 0, d.cart);
  *step0 = 0;
  if (d.rank == 0) *step0 = *recorded && state->step <= INT_MAX ? (int)state->step : first_step_after(*t0);
  MPI_Bcast(step0, 1, MPI_INT, 0, d.cart);
  return accepted != 0;
}

int box_run_status() { return status; }

void end_box_run(int code) {
  fflush(stdout);
  MPI_Finalize();
  exit(code);
}
