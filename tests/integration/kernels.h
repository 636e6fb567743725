// Launches of the two substep kernels on a test's StepArrays, in the shapes
// the integrator uses.
#pragma once

#include <gtest/gtest.h>

#include "fields.h"
#include "integration/rk_first_half.cuh"
#include "integration/rk_second_half.cuh"

template <int s>
void first_half(StepArrays& a) {
  launch<rungekutta_step_first_half<s>>(RK_BLOCKS_FIRST, RK_THREADS, 0, 0, a.src[0].get(), a.src[1].get(),
                                        a.src[2].get(), a.src[3].get(), a.w[0].get(), a.w[1].get(), a.w[2].get(),
                                        a.w[3].get(), a.dest[0].get(), a.dest[1].get(), a.dest[2].get(),
                                        a.dest[3].get(), a.div.get());
  ASSERT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

template <int s>
void second_half(StepArrays& a) {
  launch<rungekutta_step_second_half<s>>(RK_BLOCKS_SECOND, RK_THREADS, 0, 0, a.div.get(), a.dest[1].get(),
                                         a.dest[2].get(), a.dest[3].get(), a.w[1].get(), a.w[2].get(), a.w[3].get());
  ASSERT_EQ(cudaPeekAtLastError(), cudaSuccess);
}

// Instance `s` of either kernel.
inline void run_first_half(int s, StepArrays& a) {
  s == 0 ? first_half<0>(a) : s == 1 ? first_half<1>(a) : first_half<2>(a);
}
inline void run_second_half(int s, StepArrays& a) {
  s == 0 ? second_half<0>(a) : s == 1 ? second_half<1>(a) : second_half<2>(a);
}
