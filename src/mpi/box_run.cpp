/*
 * Supplies the steps of a run that must be taken jointly by the blocks of a split box: a table of
 * callbacks for the run and a reader for taking up a saved state. Both work through one file-wide
 * decomposition pointer, set by start_box_run or box_state_reader, so one of these has to come
 * before any callback. Most steps contain collective MPI calls, so every rank must enter them in
 * the same order, even where only rank 0 prints or writes.
 */
#include "mpi/box_run.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "config/grid_layout.cuh"
#include "diagnostics/timeseries.h"
#include "gpu/check_err.h"
#include "long_run/long_run.h"
#include "mpi/box_files.h"
#include "output/config_file.h"
#include "output/files.h"
#include "output/slice.h"
#include "output/text_dump.h"
#include "run/loop_record.h"

namespace {

static_assert(SLICE_AXIS == 'z', "the cuts of the box are z planes");

// Points at the caller's object, which must outlive every callback.
const Decomposition* decomposition = nullptr;
// Set by save_state on a failed save and never cleared, so a later good save does not hide it.
int status = 0;

void write_initial_files(RunState* s) {
  const Decomposition& d = *decomposition;
  if (d.rank == 0) write_config_record();
  float* const* fields = s->host.field;
  const Manifest record = initial_loop_record();
  // The second save is skipped when the first fails; the verdict is the same on every rank, so all
  // skip it together.
  if (!save_box_state(d, fields, STATE_PATHS, true, record) ||
      !save_box_state(d, fields, INITIAL_STATE_PATHS, false, record)) {
    end_quiet_span();  // the closing line is seen under --quiet too
    if (d.rank == 0) report_failed_save(0, 0);
    end_box_run(EXIT_FAILURE);
  }
  puts("Grid initialization successful.");
}

// The z cut through the middle of the box: the blocks that own the plane
// take it from their device fields, rank 0 writes it.
void take_slice(RunState* s, int number) {
  const Decomposition& d = *decomposition;
  const int plane = GRID_PLANE_CELLS;
  const int z = owned_plane(d, GLOBAL_NZ / 2);
  // Ranks that do not own the plane (z is -1) keep this empty but still take part in the gather
  // below.
  std::vector<float> planes(z >= 0 ? 5 * plane : 0);
  if (z >= 0) {
    float* const* sources = s->device.src.field;
    const int copies[4] = {0, 2, 3, 4};  // lnrho, uu_x, uu_y, uu_z; the speed is slice 1
    // x and y vary fastest, so a z plane is contiguous and one copy takes it whole.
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
  // The cut starts BOUND_SIZE cells before the first computational x index, leaving out any
  // padding further left; y starts at 0.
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
  // Every rank measures, because the reductions combine values across all blocks; rank 0 alone
  // reports.
  const TimeSeriesRecord r = measure_timeseries(s->reductions, s->device.src);
  if (decomposition->rank == 0) report_timeseries(s->loop.step, s->loop.dt, sim_time(s), r);
}

// The run's state when every block is finite, else the NaN state's
// snapshots.
SaveResult save_state(RunState* s) {
  const Decomposition& d = *decomposition;
  float* const* fields = s->host.field;
  int finite = state_is_finite(fields, sim_time(s)) ? 1 : 0;
  // One bad block turns the verdict to 0 everywhere (1, 1, 0, 1 gives 0), so all ranks write to
  // the same set of paths.
  MPI_Allreduce(MPI_IN_PLACE, &finite, 1, MPI_INT, MPI_LAND, d.cart);
  if (!finite && d.rank == 0) report_bad_final_state(sim_time(s));
  const Manifest record = loop_record_of(s);
  const bool saved = finite ? save_box_state(d, fields, STATE_PATHS, true, record)
                            : save_box_state(d, fields, NAN_STATE_PATHS, false, record);
  // A NaN state returns STATE_NOT_FINITE whether or not its snapshots were written, so only status
  // records that failure.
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
  // Box plane 0 is local plane 0 of the blocks at z coordinate 0, so the start of the host array
  // serves as the plane; other blocks' pointers are not read.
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

// The entries are positional and must follow the member order of BoxRun. Some share a signature,
// such as write_initial_files and timeseries, so the compiler need not notice a swap.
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
  // Ranks of one machine take devices in turn: with 2 devices, node ranks 0 to 3 get 0, 1, 0, 1.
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
  // The string's length travels with the numbers, so that the other ranks can size their buffer
  // before its characters arrive.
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

void share_ints(int* values, int count) { MPI_Bcast(values, count, MPI_INT, 0, decomposition->cart); }
void share_time(float* t) { MPI_Bcast(t, 1, MPI_FLOAT, 0, decomposition->cart); }
void share_manifest(Manifest* m) { broadcast_manifest(*decomposition, m); }

bool everywhere(bool mine) {
  int all = mine ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_LAND, decomposition->cart);
  return all != 0;
}

bool first_with(bool mine) {
  // Ranks without it offer INT_MAX, so the lowest rank that has it wins: if ranks 2 and 5 do, only
  // rank 2 returns true. If none does, all return false.
  int first = mine ? decomposition->rank : INT_MAX;
  MPI_Allreduce(MPI_IN_PLACE, &first, 1, MPI_INT, MPI_MIN, decomposition->cart);
  return mine && first == decomposition->rank;
}

// Rank 0 checks each file as one process checks it (what it is, its size)
// before every block reads its part.
bool load_blocks(float* const fields[4], const char* const paths[4]) {
  const Decomposition& d = *decomposition;
  int fit = 1;
  if (d.rank == 0)
    for (int n = 0; n < 4; n++) {
      const int fd = open_snapshot(paths[n], (long long)sizeof(float) * GLOBAL_NX * GLOBAL_NY * GLOBAL_NZ);
      if (fd >= 0) close(fd);
      // An earlier failure sticks while the remaining files are still checked.
      fit = fd >= 0 && fit;
    }
  // The verdict is shared before loading because the load is collective: either all ranks enter it
  // or none does.
  share_ints(&fit, 1);
  return fit != 0 && load_box_snapshots(d, paths, fields);
}

// A block's padded cell is the box file's cell at the block's offset.
GridCell box_cell(GridCell c) {
  // With 128 cells per block, local x = 3 in the block at x coordinate 1 is box x = 131.
  const int* at = decomposition->coords;
  return GridCell{c.x + block_offset(0, at[0]), c.y + block_offset(1, at[1]), c.z + block_offset(2, at[2])};
}

}  // namespace

StateReader box_state_reader(const Decomposition& d) {
  decomposition = &d;
  return StateReader{d.rank == 0, share_ints, share_time, share_manifest,
                     load_blocks, everywhere, first_with, box_cell};
}

int box_run_status() { return status; }

void end_box_run(int code) {
  // MPI_Finalize is collective, so every rank has to come here; output is flushed first, as MPI
  // does not promise that every process runs on afterwards.
  fflush(stdout);
  MPI_Finalize();
  exit(code);
}
