// What these programs share: stop at a failed runtime call, and report.
#pragma once

#include <cstdio>
#include <cstdlib>

#define CHECK(call)                                                                 \
  do {                                                                              \
    cudaError_t err_ = (call);                                                      \
    if (err_ != cudaSuccess) {                                                      \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, cudaGetErrorString(err_)); \
      exit(1);                                                                      \
    }                                                                               \
  } while (0)

// Exit status 0 and PASS when ok; otherwise the reason and status 1.
inline int report(bool ok, const char* what) {
  if (ok) {
    printf("PASS\n");
    return 0;
  }
  printf("FAIL: %s\n", what);
  return 1;
}
