// The device of one process of an MPI job. A CUDA-aware MPI library makes its
// own context on the device that is current when MPI_Init runs, and keeps it
// until MPI_Finalize: the device is chosen before MPI_Init, from the local
// rank the launcher puts in the environment, and never reset before
// MPI_Finalize.
#pragma once

// The process's rank among those of its node, from the first of
// OMPI_COMM_WORLD_LOCAL_RANK (Open MPI), MV2_COMM_WORLD_LOCAL_RANK (MVAPICH),
// MPI_LOCALRANKID (MPICH's Hydra, Intel MPI), PALS_LOCAL_RANKID (Cray PALS)
// and SLURM_LOCALID (srun) that holds a whole number >= 0; -1 when none
// does. SLURM_LOCALID comes last: under mpirun in a Slurm allocation it
// numbers the launcher's own task.
int launcher_local_rank();

// Makes device (local rank mod device count) current when the launcher gave
// a local rank, and says whether it did; the process shares its device with
// MPI from then on (device_shared_with_mpi).
bool use_launcher_local_device();

// Marks the process as one of an MPI job: its device is not reset.
void share_device_with_mpi();
bool device_shared_with_mpi();
