#!/bin/bash
# A long forced-turbulence run as a chain of short Slurm jobs. Each job runs
# the same command; gpuhydro_continue saves a checkpoint every 100 steps,
# keeps every 500th state in data/states/STEP/, and saves and stops by itself
# before the job's wall time (and, should Slurm's SIGTERM come first, after
# the step it is making, with status 143). The job then requeues itself
# until the run reports "Run complete". A job killed outright (node failure)
# loses at most the steps since the last checkpoint: the requeued job takes
# up the state in data/ and the files end as one uninterrupted run's would.
#
# A run of several GPUs: put the ranks under srun, so that Slurm's signal
# reaches every rank (each one that gets it makes every block stop after the
# same step); Open MPI's mpirun ends a job it is signalled for without
# letting the ranks save:
#     srun gpuhydro_mpi --continue --to-step "$TARGET" --checkpoint-every 100 ...
# and any grid of blocks, or one process of a build whose block is the box,
# may take up the state a job left.
#
# Submit from the run directory (it holds data/ and data/animation/, and the
# state of the first job of the chain: run gpuhydro there once first):
#     sbatch --export=ALL,GPUHYDRO_BIN=/path/to/build/src turbulence_chain.sbatch
#SBATCH --job-name=turb-chain
#SBATCH --time=04:00:00
#SBATCH --nodes=1
#SBATCH --ntasks=1
#SBATCH --gpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=chain-%x.log
# Slurm's SIGTERM at the limit comes as a last resort: the program's own
# --walltime stop (a few minutes short of the limit) comes first.
#SBATCH --signal=TERM@120

set -u
TARGET=${TARGET:-2200}  # steps of the whole run
LIMIT=${LIMIT:-03:50:00}  # the job's --time less a margin for the start-up

"$GPUHYDRO_BIN/gpuhydro_continue" --to-step "$TARGET" --checkpoint-every 100 --keep-every 500 \
  --walltime "$LIMIT" --quiet > "job-$SLURM_JOB_ID.$SLURM_RESTART_COUNT.out"
status=$?
if grep -q '^Run complete: ' "job-$SLURM_JOB_ID.$SLURM_RESTART_COUNT.out"; then
  echo "the run has made its $TARGET steps"
  exit 0
fi
case $status in
  0 | 130 | 143) scontrol requeue "$SLURM_JOB_ID" ;;  # stopped in time, state saved
  *) echo "gpuhydro_continue failed with status $status: see job-$SLURM_JOB_ID.*.out" >&2; exit "$status" ;;
esac
