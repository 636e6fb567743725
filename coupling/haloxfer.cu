// The host half of the halo exchange: pack and unpack the host grid's halo
// cells in staging order, one host-device copy per exchange, and the
// module's runtime-result check.
#include "gpuhydro_coupling.h"
#include "halo_launch.h"
#include "halo_order.h"

cudaError_t haloinject(float* grid, float* d_grid, float* halo, float* d_halo, int Nx, int Ny, int Nz, int halo_depth) {
  const int h = halo_depth;
  // A call refused prints nothing but its refusal.
  const cudaError_t checked = check_exchange(
      "haloinject", {{"grid", grid}, {"d_grid", d_grid}, {"halo", halo}, {"d_halo", d_halo}}, Nx, Ny, Nz, h);
  if (checked != cudaSuccess) return checked;
  printf("Nx = %d, Ny = %d, Nz = %d \n", Nx, Ny, Nz);
  const halo_order outer = outer_halo(Nx, Ny, Nz, h);
  const int halo_size = outer.size();  // 2h (Nx + Ny - 2h)(Nz - 2h) + 2h Nx Ny
  const int d_lnrho_size = Nx * Ny * Nz;
  printf("halo size = %d, d lnrho size = %d", halo_size, d_lnrho_size);

  int idx = 0;
  for_each_staged_cell(outer, [&](int cell) { halo[idx++] = grid[cell]; });
  puts("\n Packing done now loading halos to GPU");

  const cudaError_t copied = cudaMemcpy(d_halo, halo, (size_t)halo_size * sizeof(float), cudaMemcpyHostToDevice);
  const cudaError_t filled = fillhalosindevice(d_halo, d_grid, Nx, Ny, Nz, h);
  return copied != cudaSuccess ? copied : filled;
}

cudaError_t haloextract(float* grid, float* d_grid, float* halo, float* d_halo, int Nx, int Ny, int Nz,
                        int halo_depth) {
  const int h = halo_depth;
  // A call refused prints nothing but its refusal.
  const cudaError_t checked = check_exchange(
      "haloextract", {{"grid", grid}, {"d_grid", d_grid}, {"halo", halo}, {"d_halo", d_halo}}, Nx, Ny, Nz, h);
  if (checked != cudaSuccess) return checked;
  printf("Nx = %d, Ny = %d, Nz = %d \n", Nx, Ny, Nz);
  const int halo_size = outer_halo(Nx, Ny, Nz, h).size();
  puts("\n loading halos and lnrho to GPU");

  const cudaError_t filled = fillhalosinhost(d_halo, d_grid, Nx, Ny, Nz, h);
  const cudaError_t copied = cudaMemcpy(halo, d_halo, (size_t)halo_size * sizeof(float), cudaMemcpyDeviceToHost);
  if (copied != cudaSuccess) return copied;

  int idx = 0;
  for_each_staged_cell(extracted_cells(Nx, Ny, Nz, h), [&](int cell) { grid[cell] = halo[idx++]; });
  return filled;
}

cudaError_t checkErr(cudaError_t result) {
  if (result != cudaSuccess) {
    fprintf(stderr, "CUDA Runtime Error: %s %d\n", cudaGetErrorString(result), (int)result);
    exit(EXIT_FAILURE);
  }
  return result;
}
