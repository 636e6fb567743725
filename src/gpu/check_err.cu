#include "gpu/check_err.h"

cudaError_t checkErr(cudaError_t result) {
  if (result != cudaSuccess) {
    fprintf(stderr, "CUDA Runtime Error: %s \n", cudaGetErrorString(result));
    exit(EXIT_FAILURE);
  }
  return result;
}

void checkKernelErr() {
  checkErr(cudaPeekAtLastError());
  checkErr(cudaDeviceSynchronize());
}
