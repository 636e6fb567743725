#include "gpu/job_device.h"

#include <cstdlib>

#include "gpu/check_err.h"

namespace {
bool shared_with_mpi = false;
}  // namespace

int launcher_local_rank() {
  for (const char* name : {"OMPI_COMM_WORLD_LOCAL_RANK", "MV2_COMM_WORLD_LOCAL_RANK", "MPI_LOCALRANKID",
                           "PALS_LOCAL_RANKID", "SLURM_LOCALID"}) {
    const char* value = getenv(name);
    if (value == nullptr || *value == '\0') continue;
    char* end = nullptr;
    const long rank = strtol(value, &end, 10);
    if (*end == '\0' && rank >= 0 && rank < 1000000) return (int)rank;
  }
  return -1;
}

bool use_launcher_local_device() {
  share_device_with_mpi();
  const int local = launcher_local_rank();
  if (local < 0) return false;
  int devices = 0;
  checkErr(cudaGetDeviceCount(&devices));
  checkErr(cudaSetDevice(local % devices));
  return true;
}

void share_device_with_mpi() { shared_with_mpi = true; }

bool device_shared_with_mpi() { return shared_with_mpi; }
