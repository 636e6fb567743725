// A host code built against an installed coupling module only: its headers,
// its object files and the runtime they link against. It exchanges the halo
// of an 8^3 grid and runs one substep on a constant state, and exits 0 when
// both did what they should.
#include <cstdio>
#include <vector>

#include "config/config.h"
#include "config/dconsts.cuh"  // this host code's definition of the device constant table
#include "gpuhydro_coupling.h"

namespace {

int failures = 0;
void expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "installed host code: %s\n", what);
    ++failures;
  }
}

template <typename T>
void set(const T& symbol, T value) {
  checkErr(cudaMemcpyToSymbol(symbol, &value, sizeof(T), 0, cudaMemcpyHostToDevice));
}

float* device_copy(const std::vector<float>& host) {
  float* d = nullptr;
  checkErr(cudaMalloc((void**)&d, host.size() * sizeof(float)));
  checkErr(cudaMemcpy(d, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice));
  return d;
}

std::vector<float> host_copy(const float* d, size_t count) {
  std::vector<float> host(count);
  checkErr(cudaMemcpy(host.data(), d, count * sizeof(float), cudaMemcpyDeviceToHost));
  return host;
}

}  // namespace

int main() {
  // Halo exchange: the host's outer halo goes to the device and the device's
  // boundary layer comes back; the first staged value is cell (0, 0, 1).
  const int n = 8, h = 1, cells = n * n * n, staged = cells - 6 * 6 * 6;
  std::vector<float> grid(cells), halo(staged);
  for (int c = 0; c < cells; ++c) grid[c] = (float)c;
  float* d_grid = device_copy(std::vector<float>(cells, -1.0f));
  float* d_halo = device_copy(std::vector<float>(staged, 0.0f));
  haloinject(grid.data(), d_grid, halo.data(), d_halo, n, n, n, h);
  const std::vector<float> device = host_copy(d_grid, cells);
  expect(halo[0] == (float)(0 + n * (0 + n * 1)), "first staged value");
  expect(device[7] == 7.0f && device[cells - 1] == (float)(cells - 1), "outer halo on the device");
  expect(device[1 + n * (1 + n * 1)] == -1.0f, "device interior untouched");
  haloextract(grid.data(), d_grid, halo.data(), d_halo, n, n, n, h);
  expect(grid[0 + n * (1 + n * 1)] == -1.0f, "host cell (1, 0, 1) takes device cell (1, 1, 1)");

  // One substep of a state at rest with lnrho = 1: no rate anywhere, so
  // every computational point of the destinations equals its source.
  set(d_CX_BOT, CX_BOT);
  set(d_CY_BOT, CY_BOT);
  set(d_GRID_Y_OFFSET, GRID_Y_OFFSET);
  set(d_GRID_Z_OFFSET, GRID_Z_OFFSET);
  set(d_W_GRID_Y_OFFSET, W_GRID_Y_OFFSET);
  set(d_W_GRID_Z_OFFSET, W_GRID_Z_OFFSET);
  set(d_BETA1, (float)BETA1);
  set(d_DT, 1e-3f);
  const size_t grid_size = (size_t)NX * NY * NZ, w_size = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  float* src[4] = {device_copy(std::vector<float>(grid_size, 1.0f)), device_copy(std::vector<float>(grid_size, 0.0f)),
                   device_copy(std::vector<float>(grid_size, 0.0f)), device_copy(std::vector<float>(grid_size, 0.0f))};
  float *w[4], *dest[4];
  for (int f = 0; f < 4; ++f) {
    w[f] = device_copy(std::vector<float>(w_size, 5.0f));
    dest[f] = device_copy(std::vector<float>(grid_size, 9.0f));
  }
  rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], 0);
  checkErr(cudaGetLastError());
  const std::vector<float> lnrho = host_copy(dest[0], grid_size), ux = host_copy(dest[1], grid_size);
  long long wrong = 0;
  for (int z = CZ_BOT; z < CZ_TOP; ++z)
    for (int y = CY_BOT; y < CY_TOP; ++y)
      for (int x = CX_BOT; x < CX_TOP; ++x) {
        const size_t g = x + (size_t)y * GRID_Y_OFFSET + (size_t)z * GRID_Z_OFFSET;
        wrong += lnrho[g] != 1.0f || ux[g] != 0.0f;
      }
  expect(wrong == 0, "substep at rest changed the state");
  expect(lnrho[0] == 9.0f, "substep wrote outside the computational domain");
  printf("\ninstalled host code: %s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
