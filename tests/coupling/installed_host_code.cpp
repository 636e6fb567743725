// A host code built against an installed coupling module only: its headers,
// its object files and the runtime they link against. It exchanges the halo
// of an 8^3 grid and runs one substep from rest, of a constant density and
// of a density wave, and exits 0 when all did what they should.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gpuhydro/config.h"
#include "gpuhydro/gpuhydro_coupling.h"

namespace {

int failures = 0;
void expect(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "installed host code: %s\n", what);
    ++failures;
  }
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

  // The constants come from the installed loader alone; the time step is
  // this host code's.
  load_dconsts();
  const float dt = 1e-3f;
  load_dt(dt);

  // One substep from rest with lnrho = 1 + A sin x over the periodic domain
  // (A = 0: a state at rest). Only the pressure gradient acts: lnrho keeps
  // its value and u_x takes beta1 dt (-cs^2 A cos x), to the stencil's
  // truncation error (~1e-10 relative for one wave on 128 cells).
  const size_t grid_size = (size_t)NX * NY * NZ,
               w_size = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  for (const float amplitude : {0.0f, 0.1f}) {
    std::vector<float> lnrho0(grid_size);
    for (size_t g = 0; g < grid_size; ++g) lnrho0[g] = 1.0f + amplitude * (float)sin(((int)(g % NX) - CX_BOT) * DX);
    float* src[4] = {device_copy(lnrho0), device_copy(std::vector<float>(grid_size, 0.0f)),
                     device_copy(std::vector<float>(grid_size, 0.0f)),
                     device_copy(std::vector<float>(grid_size, 0.0f))};
    float *w[4], *dest[4];
    for (int f = 0; f < 4; ++f) {
      w[f] = device_copy(std::vector<float>(w_size, 5.0f));
      dest[f] = device_copy(std::vector<float>(grid_size, 9.0f));
    }
    rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], 0);
    checkErr(cudaGetLastError());
    const std::vector<float> lnrho = host_copy(dest[0], grid_size), ux = host_copy(dest[1], grid_size);
    const double scale = BETA1 * dt * CS2_SOUND * amplitude;
    long long wrong = 0;
    double worst = 0;
    for (int z = CZ_BOT; z < CZ_TOP; ++z)
      for (int y = CY_BOT; y < CY_TOP; ++y)
        for (int x = CX_BOT; x < CX_TOP; ++x) {
          const size_t g = x + (size_t)y * GRID_Y_OFFSET + (size_t)z * GRID_Z_OFFSET;
          wrong += lnrho[g] != lnrho0[g];
          worst = std::max(worst, std::fabs(ux[g] + scale * cos((x - CX_BOT) * DX)));
        }
    expect(wrong == 0, "substep from rest changed lnrho");
    expect(amplitude == 0 ? worst == 0 : worst < 1e-4 * scale,
           "u_x after a substep from rest: beta1 dt (-cs^2 d lnrho/dx)");
    expect(lnrho[0] == 9.0f, "substep wrote outside the computational domain");
    for (int f = 0; f < 4; ++f) {
      checkErr(cudaFree(src[f]));
      checkErr(cudaFree(w[f]));
      checkErr(cudaFree(dest[f]));
    }
  }
  printf("\ninstalled host code: %s\n", failures ? "FAILED" : "ok");
  return failures ? 1 : 0;
}
