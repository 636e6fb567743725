// gpuhydro_mpi: the run of gpuhydro on a periodic box split into blocks, one
// per MPI process, with the files of gpuhydro for the whole box.
//   mpirun -np P gpuhydro_mpi [--blocks PXxPYxPZ] [--steps N | --to-step N]
//                             [--continue [--force]] [options of a long run]
// A new run is gpuhydro's, a continued one gpuhydro_continue's; a run of a
// given length takes the options of a long run as gpuhydro_continue does.
// Exit status: 0 after a complete run; 2 for a bad command line or a grid of
// blocks that does not match the processes (on every rank, before anything
// is allocated or written); 1 when data/ is not ready, the state to continue
// from is missing, does not match its manifest or is of another
// configuration, another run holds the directory, a file could not be written,
// or (continuing, as gpuhydro_continue) the run stopped on a NaN; 143 and 130
// after SIGTERM and SIGINT, the state saved.
#include <mpi.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "gpu/job_device.h"
#include "long_run/long_loop.h"
#include "long_run/progress.h"
#include "long_run/stop_signals.h"
#include "mpi/box_reductions.h"
#include "mpi/box_run.h"
#include "mpi/command_line.h"
#include "mpi/decomposition.h"
#include "mpi/halo_exchange.h"
#include "output/files.h"
#include "output/previous_run.h"
#include "output/run_lock.h"
#include "resume/resume_clock.h"
#include "run/loop_record.h"
#include "run/run.h"

namespace {

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Rank 0's verdict on whether the working directory can take the run's files.
bool run_directory_ready(int rank) {
  int ready = 1;
  if (rank == 0 && !(is_directory("data") && is_directory("data/animation"))) {
    fputs("gpuhydro_mpi: the working directory needs the directories data/ and data/animation/\n", stderr);
    ready = 0;
  }
  MPI_Bcast(&ready, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return ready != 0;
}

int finish(int status) {
  fflush(stdout);
  MPI_Finalize();
  return status;
}

// The share of a pass spent exchanging halos, on the block where it is largest.
void report_halo_share(const Decomposition& d, const RunState& s) {
  const double mine[2] = {s.loop.steps > 0 ? halo_exchange_ms() / s.loop.steps : 0.0,
                          s.loop.accumulated_time > 0 ? halo_exchange_ms() / s.loop.accumulated_time : 0.0};
  double largest[2];
  MPI_Reduce(mine, largest, 2, MPI_DOUBLE, MPI_MAX, 0, d.cart);
  if (d.rank == 0)
    printf("Halo exchange per pass: %f ms, %.1f %% of the pass (the largest of any block)\n", largest[0],
           100.0 * largest[1]);
}

}  // namespace

int main(int argc, char** argv) {
  const double started = wall_seconds();
  // Before MPI_Init, which makes a CUDA-aware library's context on the
  // current device; without a local rank from the launcher, the node's
  // shared communicator chooses after it.
  const bool device_chosen = use_launcher_local_device();
  // The host backend's worker threads run beside MPI; only this thread calls it.
  int thread_support = MPI_THREAD_SINGLE;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &thread_support);
  int rank = 0, processes = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &processes);
  if (thread_support < MPI_THREAD_FUNNELED && rank == 0)
    fprintf(stderr,
            "gpuhydro_mpi: this MPI library supports no threads beside the one calling it (MPI_THREAD_FUNNELED)\n");
  // Rank 0 speaks for the run, a line at a time, so that a log follows the
  // run as it goes; errors still reach standard error everywhere.
  if (rank != 0 && freopen("/dev/null", "w", stdout) == nullptr) return finish(1);
  if (rank == 0) setvbuf(stdout, nullptr, _IOLBF, 0);

  Options options;
  std::string error;
  int blocks[3];
  if (!parse_command_line(argc, argv, &options, &error) ||
      (!options.help && !choose_blocks(options.blocks, processes, blocks, &error))) {
    if (rank == 0) {
      fprintf(stderr, "gpuhydro_mpi: %s\n", error.c_str());
      print_usage(stderr);
    }
    return finish(2);
  }
  if (options.help) {
    if (rank == 0) print_usage(stdout);
    return finish(0);
  }
  // A continued run checks the directories as it takes up the state.
  if (!options.resume && !run_directory_ready(rank)) return finish(1);
  check_run_environment();
  // Rank 0 holds the run directory for the job.
  int locked =
      rank != 0 || (lock_run_directory("gpuhydro_mpi") && (options.resume || move_earlier_run_aside("gpuhydro_mpi")))
          ? 1
          : 0;
  MPI_Bcast(&locked, 1, MPI_INT, 0, MPI_COMM_WORLD);
  if (!locked) return finish(1);

  Decomposition d = decompose(blocks);
  if (!device_chosen) use_node_local_device(d);
  start_halo_exchanges(d);
  start_box_reductions(d);
  RunState s = {};
  s.box = start_box_run(d);
  printf("Box of %dx%dx%d cells in %dx%dx%d blocks of %dx%dx%d, one per process\n", GLOBAL_CELLS_X, GLOBAL_CELLS_Y,
         GLOBAL_CELLS_Z, d.blocks[0], d.blocks[1], d.blocks[2], COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y,
         COMP_DOMAIN_SIZE_Z);

  note_stop_signals();
  // The run's length: steps of the whole run (0: gpuhydro's loop test).
  long target = 0;
  QuietSpan silenced;
  if (options.resume) {
    send_file_errors_to(stderr);
    alloc_host_fields(&s);
    const StateReader reader = box_state_reader(d);
    TakeUp up;
    if (!take_up_state(reader, &s, &up)) end_box_run(1);
    if (options.run.to_step != 0 && up.step0 >= options.run.to_step) {
      if (rank == 0) keep_if_missing(up.step0, options.run);
      if (rank == 0) report_nothing_to_do(up.step0, options.run.to_step);
      end_box_run(rank == 0 && output_failures() > 0 ? 1 : 0);
    }
    silenced.begin(options.run.quiet);
    if (!accept_taken_up_run(reader, "gpuhydro_mpi", options.force, up)) end_box_run(1);
    if (rank == 0) keep_if_missing(up.step0, options.run);
    target = taken_up_target(up.step0, options.steps, options.run.to_step);
    print_start_up();
    setup_device(&s);
    fill_boundaries(&s, up.recorded ? up.state.time : up.t0);
    start_loop(&s);
    resume_run(&s, up.record(), up.t0, up.step0, target);
  } else {
    silenced.begin(options.run.quiet);
    start_new_run(&s);
    target = options.run.to_step != 0 ? options.run.to_step : options.steps;
    // A run of a given length has a time-series row for its last step.
    if (target > 0) s.loop.last_step = last_step_of(0, target);
  }

  reset_halo_exchange_ms();
  LoopEnd end = {RUN_COMPLETE, 0};
  if (target > 0) {
    end = run_to_step(&s, target, options.run, started, rank == 0);
  } else {
    while (loop_test(&s)) run_pass(&s);
  }
  stop_halo_exchanges();
  const SaveResult saved = finish_run(&s, end.why != RUN_SAVE_FAILED);
  if (saved == SAVE_FAILED) end = {RUN_SAVE_FAILED, 0};
  const bool finite = saved != STATE_NOT_FINITE;
  if (saved == STATE_SAVED && target > 0 && rank == 0) keep_if_due(s.loop.step, options.run);
  report_halo_share(d, s);
  silenced.end();

  int failures = output_failures();
  MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, d.cart);
  const bool stopped = options.resume && (s.loop.found_nan || !finite);
  if (rank == 0) {
    if (options.resume && s.loop.found_nan) fputs("The run stopped on a NaN.\n", stderr);
    if (failures > 0) fprintf(stderr, "%d file(s) could not be written: see above.\n", failures);
    if (target > 0 || end.why == RUN_SAVE_FAILED) report_run_end(end, s.loop.step, target);
  }
  release(&d);
  if (box_run_status() != 0 || failures > 0 || stopped || end.why == RUN_SAVE_FAILED) return finish(1);
  return finish(end.why == RUN_SIGNALLED ? status_of_signal(end.signal) : 0);
}
