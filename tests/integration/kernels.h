// The two substep kernels on a test's StepArrays, in the shapes the
// integrator uses.
#pragma once

#include <gtest/gtest.h>

#include "fields.h"
#include "integration/substep_kernels.h"

// Instance `s` of either kernel.
inline void run_first_half(int s, StepArrays& a) {
  launch_first_half(s, a.src[0].get(), a.src[1].get(), a.src[2].get(), a.src[3].get(), a.w[0].get(), a.w[1].get(),
                    a.w[2].get(), a.w[3].get(), a.dest[0].get(), a.dest[1].get(), a.dest[2].get(), a.dest[3].get(),
                    a.div.get());
  ASSERT_EQ(cudaPeekAtLastError(), cudaSuccess);
}
inline void run_second_half(int s, StepArrays& a) {
  launch_second_half(s, a.div.get(), a.dest[1].get(), a.dest[2].get(), a.dest[3].get(), a.w[1].get(), a.w[2].get(),
                     a.w[3].get());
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
