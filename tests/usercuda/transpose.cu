// Matrix transpose through a padded shared tile (static __shared__), on a
// 2-D grid that does not divide the matrix; checked element by element.
#include <vector>

#include "check.cuh"

#define TILE 32
#define ROWS 8

__global__ void transpose(float* out, const float* in, int width, int height) {
  static __shared__ float tile[TILE][TILE + 1];
  int x = blockIdx.x * TILE + threadIdx.x;
  int y = blockIdx.y * TILE + threadIdx.y;
  for (int j = 0; j < TILE; j += ROWS)
    if (x < width && y + j < height) tile[threadIdx.y + j][threadIdx.x] = in[(y + j) * width + x];
  __syncthreads();
  x = blockIdx.y * TILE + threadIdx.x;
  y = blockIdx.x * TILE + threadIdx.y;
  for (int j = 0; j < TILE; j += ROWS)
    if (x < height && y + j < width) out[(y + j) * height + x] = tile[threadIdx.x][threadIdx.y + j];
}

int main() {
  const int width = 1000, height = 601;  // enough blocks for workers to overlap
  std::vector<float> h(width * height), t(width * height);
  for (int i = 0; i < width * height; ++i) h[i] = float(i) * 0.5f;
  float *in, *out;
  CHECK(cudaMalloc(&in, h.size() * sizeof(float)));
  CHECK(cudaMalloc(&out, h.size() * sizeof(float)));
  CHECK(cudaMemcpy(in, h.data(), h.size() * sizeof(float), cudaMemcpyHostToDevice));
  dim3 grid((width + TILE - 1) / TILE, (height + TILE - 1) / TILE), block(TILE, ROWS);
  transpose<<<grid, block>>>(out, in, width, height);
  CHECK(cudaDeviceSynchronize());
  CHECK(cudaMemcpy(t.data(), out, t.size() * sizeof(float), cudaMemcpyDeviceToHost));
  int wrong = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) wrong += t[x * height + y] != h[y * width + x];
  cudaFuncAttributes attributes;
  CHECK(cudaFuncGetAttributes(&attributes, transpose));
  CHECK(cudaFree(in));
  CHECK(cudaFree(out));
  if (wrong) printf("%d elements wrong\n", wrong);
  return report(wrong == 0 && attributes.sharedSizeBytes == sizeof(float) * TILE * (TILE + 1),
                "the transpose, or the static shared size");
}
