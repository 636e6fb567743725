// The C++ side of the C and Fortran comparison: the sequence that
// roundtrip.c and roundtrip.f90 run through the C and Fortran interfaces,
// here through the C++ routines, writing the same arrays and result codes
// to the file named on the command line. The three files must be equal
// byte for byte. Exits 1 when a refused call touched an array.
#include <cstdio>
#include <cstring>
#include <vector>

#include "gpuhydro/config.h"
#include "gpuhydro/gpuhydro_coupling.h"
#include "gpuhydro/refreduce.h"

namespace {

FILE* out = nullptr;
int failures = 0;

void record(const void* data, size_t bytes) { fwrite(data, 1, bytes, out); }
void record(const std::vector<float>& v) { record(v.data(), v.size() * sizeof(float)); }
void record_code(cudaError_t code) {
  const int c = code;
  record(&c, sizeof c);
}

float* device_copy(const std::vector<float>& host) {
  float* d = nullptr;
  checkErr(cudaMalloc((void**)&d, host.size() * sizeof(float)));
  checkErr(cudaMemcpy(d, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice));
  return d;
}
void to_device(float* d, const std::vector<float>& host) {
  checkErr(cudaMemcpy(d, host.data(), host.size() * sizeof(float), cudaMemcpyHostToDevice));
}
std::vector<float> host_copy(const float* d, size_t count) {
  std::vector<float> host(count);
  checkErr(cudaMemcpy(host.data(), d, count * sizeof(float), cudaMemcpyDeviceToHost));
  return host;
}

// Patterns of exactly representable values, the same in the three languages.
std::vector<float> pattern(size_t count, int a, int b, int m, float scale) {
  std::vector<float> v(count);
  for (size_t c = 0; c < count; ++c) v[c] = (float)(((long long)c * a + b) % m) * scale - 50.0f;
  return v;
}

int wrap(int x, int bot, int cells) { return ((x - bot) % cells + cells) % cells; }

// Field f of the rich state at padded cell (x, y, z): periodic, each cell
// its own value.
float rich(int f, int x, int y, int z) {
  const int i = wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X), j = wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y),
            k = wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z);
  const int p = (i * (11 + 2 * f) + j * j * (3 + f) + k * (7 + 5 * f) + i * k) % 251;
  return (f == 0 ? 1.0f : 0.0f) + (float)(p - 125) / 1000.0f;
}

// Every cell outside the domain takes its periodic image's value.
void fill_periodic(std::vector<float>& a) {
  for (int z = 0; z < NZ; ++z)
    for (int y = 0; y < NY; ++y)
      for (int x = 0; x < NX; ++x) {
        const int xs = CX_BOT + wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X), ys = CY_BOT + wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y),
                  zs = CZ_BOT + wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z);
        a[x + NX * (y + (size_t)NY * z)] = a[xs + NX * (ys + (size_t)NY * zs)];
      }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (out = fopen(argv[1], "wb")) == nullptr) return 2;

  // Halo round trip and the device halves on a small grid.
  const int nx = 10, ny = 12, nz = 9, h = 2, cells = nx * ny * nz, staged = cells - 6 * 8 * 5;
  std::vector<float> grid = pattern(cells, 37, 11, 1009, 0.125f), halo(staged, 0.0f);
  float* d_grid = device_copy(pattern(cells, 53, 7, 997, 0.25f));
  float* d_halo = device_copy(std::vector<float>(staged, 0.0f));
  record_code(haloinject(grid.data(), d_grid, halo.data(), d_halo, nx, ny, nz, h));
  record(halo);
  record(host_copy(d_grid, cells));
  record_code(haloextract(grid.data(), d_grid, halo.data(), d_halo, nx, ny, nz, h));
  record(grid);
  record(halo);
  to_device(d_grid, pattern(cells, 29, 3, 983, 0.5f));
  record_code(fillhalosinhost(d_halo, d_grid, nx, ny, nz, h));
  record(host_copy(d_halo, staged));
  to_device(d_halo, pattern(staged, 31, 5, 991, 0.375f));
  record_code(fillhalosindevice(d_halo, d_grid, nx, ny, nz, h));
  record(host_copy(d_grid, cells));

  // Refused calls: their codes, and nothing touched.
  const std::vector<float> grid_before = grid, halo_before = halo, d_grid_before = host_copy(d_grid, cells),
                           d_halo_before = host_copy(d_halo, staged);
  record_code(haloinject(grid.data(), d_grid, halo.data(), d_halo, nx, ny, 0, h));
  record_code(haloextract(grid.data(), d_grid, halo.data(), d_halo, nx, ny, nz, 5));
  record_code(fillhalosindevice(nullptr, d_grid, nx, ny, nz, h));
  record_code(fillhalosinhost(d_halo, d_grid, nx, -1, nz, h));
  const char* message = cudaGetErrorString(cudaErrorInvalidValue);
  record(message, strlen(message));
  record_code(cudaMemcpy(d_grid, grid.data(), cells * sizeof(float), (cudaMemcpyKind)7));  // no such direction
  failures += grid != grid_before || halo != halo_before || host_copy(d_grid, cells) != d_grid_before ||
              host_copy(d_halo, staged) != d_halo_before;
  checkErr(cudaFree(d_grid));
  checkErr(cudaFree(d_halo));

  // Three substeps of the rich state, the ghost cells refilled on the host
  // between them.
  load_dconsts();
  load_dt(1e-3f);
  const size_t n = (size_t)NX * NY * NZ, w_n = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  std::vector<float> fields[4];
  float *src[4], *w[4], *dest[4];
  for (int f = 0; f < 4; ++f) {
    fields[f].resize(n);
    for (int z = 0; z < NZ; ++z)
      for (int y = 0; y < NY; ++y)
        for (int x = 0; x < NX; ++x) fields[f][x + NX * (y + (size_t)NY * z)] = rich(f, x, y, z);
    src[f] = device_copy(fields[f]);
    w[f] = device_copy(std::vector<float>(w_n, 0.0f));
    dest[f] = device_copy(std::vector<float>(n, 9.0f));
  }
  const std::vector<float> dest_before = host_copy(dest[0], n);
  record_code(
      rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2], dest[3], 3));
  record_code(rungekutta2N_cuda(src[0], src[1], src[2], nullptr, w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2],
                                dest[3], 0));
  failures += host_copy(dest[0], n) != dest_before;
  for (int isubstep = 0; isubstep < 3; ++isubstep) {
    record_code(rungekutta2N_cuda(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2],
                                  dest[3], isubstep));
    for (int f = 0; f < 4; ++f) {
      fields[f] = host_copy(dest[f], n);
      fill_periodic(fields[f]);
      to_device(src[f], fields[f]);
    }
  }
  for (int f = 0; f < 4; ++f) {
    record(host_copy(dest[f], n));
    record(host_copy(w[f], w_n));
  }
  float* u[3] = {fields[1].data(), fields[2].data(), fields[3].data()};
  const float reductions[7] = {model_max_vec(u[0], u[1], u[2]),     model_min_vec(u[0], u[1], u[2]),
                               model_vec_rms(u[0], u[1], u[2]),     model_max_scal(fields[0].data()),
                               model_min_scal(fields[0].data()),    model_scal_rms(fields[0].data()),
                               model_scal_exp_rms(fields[0].data())};
  record(reductions, sizeof reductions);
  for (int f = 0; f < 4; ++f) {
    checkErr(cudaFree(src[f]));
    checkErr(cudaFree(w[f]));
    checkErr(cudaFree(dest[f]));
  }
  fclose(out);
  if (failures) fprintf(stderr, "roundtrip (C++): a refused call touched an array\n");
  return failures ? 1 : 0;
}
