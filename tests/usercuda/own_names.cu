// A host code whose own CUDA uses names the coupling objects use inside: a
// device constant d_DX and a kernel copy_rows of the same signature as the
// module's. Linked with the module, each side keeps its own: the module's
// halo scatter still fills exactly the halo cells with the halo's values,
// its constant table loads, and this code's constant and kernel are its own.
#include <vector>

#include "check.cuh"
#include "gpuhydro/gpuhydro_coupling.h"

__constant__ float d_DX;

__global__ void copy_rows(float* out, float* in, int nx, int ny, int nz, int halo_depth, dim3 unused) {
  (void)ny, (void)nz, (void)halo_depth, (void)unused;
  const int i = blockIdx.x * blockDim.x + threadIdx.x;
  if (i < nx) out[i] = 2.0f * in[i] + d_DX;
}

int main() {
  load_dconsts();
  const float dx = 42.0f;
  CHECK(cudaMemcpyToSymbol(d_DX, &dx, sizeof(float)));

  const int n = 12, h = 2, cells = n * n * n, halo = cells - (n - 2 * h) * (n - 2 * h) * (n - 2 * h);
  float *grid, *d_halo;
  CHECK(cudaMalloc(&grid, cells * sizeof(float)));
  CHECK(cudaMalloc(&d_halo, halo * sizeof(float)));
  CHECK(cudaMemset(grid, 0, cells * sizeof(float)));
  std::vector<float> ones(halo, 1.0f), got(cells);
  CHECK(cudaMemcpy(d_halo, ones.data(), halo * sizeof(float), cudaMemcpyHostToDevice));
  CHECK(fillhalosindevice(d_halo, grid, n, n, n, h));
  CHECK(cudaMemcpy(got.data(), grid, cells * sizeof(float), cudaMemcpyDeviceToHost));
  int filled = 0, other = 0;
  for (float v : got) {
    filled += v == 1.0f;
    other += v != 1.0f && v != 0.0f;
  }

  float in[3] = {1, 2, 3}, out[3] = {0, 0, 0}, *d_in, *d_out;
  CHECK(cudaMalloc(&d_in, sizeof(in)));
  CHECK(cudaMalloc(&d_out, sizeof(out)));
  CHECK(cudaMemcpy(d_in, in, sizeof(in), cudaMemcpyHostToDevice));
  copy_rows<<<1, 32>>>(d_out, d_in, 3, 0, 0, 0, dim3());
  CHECK(checkErr(cudaGetLastError()));
  CHECK(cudaMemcpy(out, d_out, sizeof(out), cudaMemcpyDeviceToHost));
  float dx_after = 0.0f;
  CHECK(cudaMemcpyFromSymbol(&dx_after, d_DX, sizeof(float)));
  CHECK(cudaFree(grid));
  CHECK(cudaFree(d_halo));
  CHECK(cudaFree(d_in));
  CHECK(cudaFree(d_out));
  if (filled != halo || other != 0) printf("the halo scatter filled %d cells of %d (%d others)\n", filled, halo, other);
  return report(filled == halo && other == 0 && out[2] == 48.0f && dx_after == 42.0f, "a name shared with the module");
}
