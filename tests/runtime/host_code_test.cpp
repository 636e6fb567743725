// What a host code sees when it includes the runtime's header: the C
// library's printf under its usual names, none of them a macro.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#if defined(GPUHYDRO_BACKEND_CUDA)
#include <cuda_runtime.h>
#else
#include "hostrt.h"
#endif

#ifdef printf
#error "printf is a macro"
#endif

TEST(HostCode, PrintfUnderEveryNamePrintsAtOnce) {
  testing::internal::CaptureStdout();
  std::printf("std %d %s\n", 1, "a");
  ::printf("global %.2f\n", 2.5);
  printf("plain\n");
  using std::printf;
  printf("using %c\n", 'u');
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "std 1 a\nglobal 2.50\nplain\nusing u\n");
  int (*c_printf)(const char*, ...) = &::printf;
  EXPECT_EQ(c_printf, &std::printf);
}
