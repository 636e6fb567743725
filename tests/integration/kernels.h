// The two substep kernels on a test's StepArrays, in the shapes the
// integrator uses.
#pragma once

#include <gtest/gtest.h>

#include "fields.h"
#include "integration/substep_kernels.h"

// Instance `s` of either kernel.
inline void run_first_half(int s, StepArrays& a) {
  launch_first_half(s, a.arrays());
  ASSERT_EQ(cudaPeekAtLastError(), cudaSuccess);
}
inline void run_second_half(int s, StepArrays& a) {
  launch_second_half(s, a.arrays());
  ASSERT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

template <int s>
void first_half(StepArrays& a) {
  run_first_half(s, a);
}
template <int s>
void second_half(StepArrays& a) {
  run_second_half(s, a);
}
