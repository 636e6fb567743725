// The device of a process of an MPI job: the local rank the launcher gives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gpu/gpu.h"
#include "gpu/job_device.h"

namespace {

const char* const NAMES[] = {"OMPI_COMM_WORLD_LOCAL_RANK", "MV2_COMM_WORLD_LOCAL_RANK", "MPI_LOCALRANKID",
                             "PALS_LOCAL_RANKID", "SLURM_LOCALID"};

// The local rank with exactly the given variables set.
int rank_with(const std::vector<std::pair<const char*, const char*>>& set) {
  for (const char* name : NAMES) unsetenv(name);
  for (const auto& [name, value] : set) setenv(name, value, 1);
  const int rank = launcher_local_rank();
  for (const char* name : NAMES) unsetenv(name);
  return rank;
}

TEST(JobDevice, TheLauncherLocalRankInOrderOfPrecedence) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> set;
    int rank;
  };
  const Case cases[] = {
      {{}, -1},
      {{{"OMPI_COMM_WORLD_LOCAL_RANK", "3"}}, 3},
      {{{"MV2_COMM_WORLD_LOCAL_RANK", "2"}}, 2},
      {{{"MPI_LOCALRANKID", "5"}}, 5},
      {{{"PALS_LOCAL_RANKID", "1"}}, 1},
      {{{"SLURM_LOCALID", "7"}}, 7},
      // mpirun in a Slurm allocation: the launcher's own number, not srun's.
      {{{"SLURM_LOCALID", "0"}, {"OMPI_COMM_WORLD_LOCAL_RANK", "6"}}, 6},
      {{{"MPI_LOCALRANKID", "4"}, {"SLURM_LOCALID", "0"}}, 4},
      // Values that are no rank are passed over.
      {{{"OMPI_COMM_WORLD_LOCAL_RANK", ""}, {"SLURM_LOCALID", "2"}}, 2},
      {{{"OMPI_COMM_WORLD_LOCAL_RANK", "x1"}}, -1},
      {{{"OMPI_COMM_WORLD_LOCAL_RANK", "1x"}}, -1},
      {{{"OMPI_COMM_WORLD_LOCAL_RANK", "-1"}, {"SLURM_LOCALID", "3"}}, 3},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& [n, v] : c.set) name += std::string(n) + "=" + v + " ";
    SCOPED_TRACE(name);
    EXPECT_EQ(rank_with(c.set), c.rank);
  }
}

// The chosen device is current; a process of a job never resets it.
TEST(JobDevice, AChosenDeviceIsCurrentAndShared) {
  int devices = 0;
  ASSERT_EQ(cudaGetDeviceCount(&devices), cudaSuccess);
  EXPECT_FALSE(device_shared_with_mpi());
  setenv("OMPI_COMM_WORLD_LOCAL_RANK", std::to_string(devices).c_str(), 1);
  EXPECT_TRUE(use_launcher_local_device());
  unsetenv("OMPI_COMM_WORLD_LOCAL_RANK");
  int device = -1;
  ASSERT_EQ(cudaGetDevice(&device), cudaSuccess);
  EXPECT_EQ(device, 0);  // local rank `devices`, mod the count
  EXPECT_TRUE(device_shared_with_mpi());
}

}  // namespace
