#!/bin/bash
# A long run as a chain of Slurm jobs of one command: each job saves a
# checkpoint every CHECKPOINT_EVERY steps, keeps every KEEP_EVERY-th state in
# data/states/STEP/, and saves and stops by itself once the next step would
# not end within LIMIT of its start (status 0); should Slurm's --signal come
# first, the program saves after the step it is making and ends with status
# 143. Either way the job requeues itself, until the state in data/ has made
# TARGET steps. A job killed outright (node failure) loses at most the steps
# since the last checkpoint; the requeued job takes up the state in data/ and
# the files end as those of one run made in one go.
#
# Submit from the run directory (it holds data/ and data/animation/); the
# first job starts the run when data/ holds no state:
#     sbatch --export=ALL,GPUHYDRO_BIN=/path/to/build/src turbulence_chain.sbatch
# On GPU nodes add --gpus-per-task=1 (or set SBATCH_GPUS_PER_TASK=1); the
# host backend's workers are --cpus-per-task=N (OMP_NUM_THREADS follows it).
# One box on several ranks (gpuhydro_mpi, one block and one GPU per rank):
#     sbatch --ntasks=8 --export=ALL,GPUHYDRO_BIN=...,BLOCKS=2x2x2 turbulence_chain.sbatch
# --time, LIMIT and --signal go together: LIMIT is --time less a margin
# for the job's start before the program's and for the last save; the
# signal, S seconds before the limit, is the fallback should the program's
# own stop not come in time: S below that margin, and above the time of a
# step and a save.
#SBATCH --job-name=turb-chain
#SBATCH --time=04:00:00
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=chain-%x.log
#SBATCH --signal=TERM@120

set -u
TARGET=${TARGET:-2200}                     # steps of the whole run
LIMIT=${LIMIT:-03:50:00}                   # the program's --walltime: --time less a margin
CHECKPOINT_EVERY=${CHECKPOINT_EVERY:-100}  # steps between checkpoints
KEEP_EVERY=${KEEP_EVERY:-500}              # steps between kept states
BLOCKS=${BLOCKS:-}                         # PXxPYxPZ: gpuhydro_mpi on so many ranks (--ntasks)
SRUN_MPI=${SRUN_MPI:-pmix}                 # srun's --mpi for gpuhydro_mpi (srun --mpi=list)
restart=${SLURM_RESTART_COUNT:-0}          # set by Slurm only once the job was requeued
cpus=${SLURM_CPUS_PER_TASK:-1}
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-$cpus}
# Where the program's messages go: the job's output file, the chain log.
log=$(scontrol show job "${SLURM_JOB_ID:-}" 2>/dev/null | sed -n 's/^ *StdOut=//p')
log=${log:-"the job's output file"}

# The header of this job's lines in the chain log.
echo "== $(date -u +%Y-%m-%dT%H:%M:%SZ) job ${SLURM_JOB_ID:-?} run $((restart + 1)) on $(hostname)," \
  "${SLURM_NTASKS:-1} task(s) of $cpus CPU(s): to step $TARGET"

if [ ! -d "${GPUHYDRO_BIN:-}" ]; then
  echo "turbulence_chain: GPUHYDRO_BIN ('${GPUHYDRO_BIN:-}') is not a directory: give the build tree's src/" \
    "with sbatch --export=ALL,GPUHYDRO_BIN=/path/to/build/src" >&2
  exit 2
fi
has_state() { [ -e data/state.manifest ] || [ -e data/lnrho.dat ]; }
long_run=(--to-step "$TARGET" --checkpoint-every "$CHECKPOINT_EVERY" --keep-every "$KEEP_EVERY"
  --walltime "$LIMIT" --quiet)
# srun, not the batch shell, starts the program: Slurm's --signal reaches
# the tasks of a job step (every rank), not the batch shell's children.
in_step() { srun --ntasks="$1" --cpus-per-task="$cpus" "${@:2}"; }
if [ -n "$BLOCKS" ]; then
  program=gpuhydro_mpi
  has_state && resume=(--continue) || resume=()
  in_step "${SLURM_NTASKS:-1}" --mpi="$SRUN_MPI" "$GPUHYDRO_BIN/gpuhydro_mpi" --blocks "$BLOCKS" "${resume[@]}" \
    "${long_run[@]}"
else
  program=gpuhydro_continue
  if ! has_state; then
    echo "== no state in data/: gpuhydro starts the run"
    in_step 1 "$GPUHYDRO_BIN/gpuhydro" >/dev/null
    status=$?
    if [ $status -ne 0 ]; then
      echo "turbulence_chain: gpuhydro failed with status $status; its messages are above, in $log" >&2
      exit $status
    fi
  fi
  in_step 1 "$GPUHYDRO_BIN/gpuhydro_continue" "${long_run[@]}"
fi
status=$?
made=$(awk '$1 == "step" { print $2 }' data/state.manifest 2>/dev/null)
case $status in
  0)
    # Stopped in time or complete: the state's step says which.
    if [ "${made:-0}" -ge "$TARGET" ]; then
      echo "== the run has made its $TARGET steps"
      exit 0
    fi
    ;;
  130 | 143) ;; # stopped by a signal, the state saved
  *)
    echo "turbulence_chain: $program failed with status $status (job ${SLURM_JOB_ID:-?} run $((restart + 1)));" \
      "its messages are above, in $log. The chain stops: mend the cause and submit again." >&2
    exit $status
    ;;
esac
echo "== stopped at step ${made:-?} of $TARGET with status $status: requeued"
scontrol requeue "${SLURM_JOB_ID:?}" || {
  echo "turbulence_chain: scontrol requeue failed; submit the script again to go on" >&2
  exit 1
}
