// A 7-point stencil on a 3-D grid with its weights in constant memory; the
// threads of the boundary layer return early. Checked against the same sum
// on the CPU (the same operations in the same order: equal bits).
#include <vector>

#include "check.cuh"

__constant__ float weights[2];

__device__ __host__ inline int at(int x, int y, int z, int nx, int ny) { return x + nx * (y + ny * z); }

__global__ void stencil(const float* in, float* out, int nx, int ny, int nz) {
  const int x = blockIdx.x * blockDim.x + threadIdx.x;
  const int y = blockIdx.y * blockDim.y + threadIdx.y;
  const int z = blockIdx.z * blockDim.z + threadIdx.z;
  if (x < 1 || y < 1 || z < 1 || x >= nx - 1 || y >= ny - 1 || z >= nz - 1) return;
  const float neighbours = in[at(x - 1, y, z, nx, ny)] + in[at(x + 1, y, z, nx, ny)] + in[at(x, y - 1, z, nx, ny)] +
                           in[at(x, y + 1, z, nx, ny)] + in[at(x, y, z - 1, nx, ny)] + in[at(x, y, z + 1, nx, ny)];
  out[at(x, y, z, nx, ny)] = weights[0] * in[at(x, y, z, nx, ny)] + weights[1] * neighbours;
}

int main() {
  const int nx = 37, ny = 21, nz = 18, cells = nx * ny * nz;
  const float w[2] = {-6.0f, 1.0f / 3.0f};
  std::vector<float> h(cells), expect(cells, -1.0f), got(cells);
  for (int i = 0; i < cells; ++i) h[i] = float((i * 37) % 101) / 7.0f;
  for (int z = 1; z < nz - 1; ++z)
    for (int y = 1; y < ny - 1; ++y)
      for (int x = 1; x < nx - 1; ++x) {
        const float neighbours = h[at(x - 1, y, z, nx, ny)] + h[at(x + 1, y, z, nx, ny)] + h[at(x, y - 1, z, nx, ny)] +
                                 h[at(x, y + 1, z, nx, ny)] + h[at(x, y, z - 1, nx, ny)] + h[at(x, y, z + 1, nx, ny)];
        expect[at(x, y, z, nx, ny)] = w[0] * h[at(x, y, z, nx, ny)] + w[1] * neighbours;
      }
  float *in, *out;
  CHECK(cudaMalloc(&in, cells * sizeof(float)));
  CHECK(cudaMalloc(&out, cells * sizeof(float)));
  CHECK(cudaMemcpy(in, h.data(), cells * sizeof(float), cudaMemcpyHostToDevice));
  CHECK(cudaMemcpy(out, expect.data(), cells * sizeof(float), cudaMemcpyHostToDevice));  // the untouched boundary
  CHECK(cudaMemcpyToSymbol(weights, w, sizeof(w)));
  const dim3 block(8, 4, 4);
  const dim3 grid((nx + block.x - 1) / block.x, (ny + block.y - 1) / block.y, (nz + block.z - 1) / block.z);
  stencil<<<grid, block>>>(in, out, nx, ny, nz);
  CHECK(cudaGetLastError());
  CHECK(cudaMemcpy(got.data(), out, cells * sizeof(float), cudaMemcpyDeviceToHost));
  CHECK(cudaFree(in));
  CHECK(cudaFree(out));
  return report(got == expect, "the stencil");
}
