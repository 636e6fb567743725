#include "gpu/device_memory.h"

#include "gpu/check_err.h"

void require_device_memory(size_t bytes) {
  size_t free_bytes = 0, total_bytes = 0;
  checkErr(cudaMemGetInfo(&free_bytes, &total_bytes));
  if (bytes <= free_bytes) return;
  const double mib = 1048576.0;
  fprintf(stderr,
          "Not enough device memory: this grid needs %.1f MiB on the device, which has %.1f MiB free of %.1f MiB; "
          "use a smaller block or split the box among more processes\n",
          bytes / mib, free_bytes / mib, total_bytes / mib);
  exit(EXIT_FAILURE);
}
