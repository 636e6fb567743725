// The host fold of the partial sums that gpuhydro_mpi uses for the rms values
// of a split box against the device's second stage, bit for bit, for every
// count of partial results a box can have, one block of 1024 threads and
// more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "config/load_dconsts.h"
#include "device_array.h"
#include "diagnostics/reductions.h"
#include "mpi/box_reductions.h"

namespace {

// Sums of squares of very different sizes, so that the order of the
// additions shows in the last bits.
std::vector<float> partial_sums(int count, uint32_t seed) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = std::ldexp((float)(seed >> 8) / 16777216.0f, (int)(seed % 24) - 12);
  }
  return v;
}

template <int M>
float device_rms(const std::vector<float>& partials) {
  DeviceArray d_partials(partials.size()), d_result(1);
  d_partials.upload(partials);
  launch<reduce_rms<M>>(dim3(1), dim3(M), M * sizeof(float), 0, d_result.get(), d_partials.get(), (int)partials.size());
  EXPECT_EQ(cudaDeviceSynchronize(), cudaSuccess);
  return d_result.value();
}

float host_rms(const std::vector<float>& partials) { return sqrtf(fold_partial_sums(partials) / NELEMENTS_FLOAT); }

TEST(PartialSumFold, IsTheDeviceSecondStageBitForBit) {
  load_dconsts();
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    const std::vector<float> p16 = partial_sums(16, seed), p128 = partial_sums(128, seed),
                             p256 = partial_sums(256, seed), p512 = partial_sums(512, seed),
                             p1024 = partial_sums(1024, seed), p1025 = partial_sums(1025, seed),
                             p2048 = partial_sums(2048, seed), p8192 = partial_sums(8192, seed);
    EXPECT_EQ(host_rms(p16), device_rms<16>(p16));
    EXPECT_EQ(host_rms(p128), device_rms<128>(p128));
    EXPECT_EQ(host_rms(p256), device_rms<256>(p256));
    EXPECT_EQ(host_rms(p512), device_rms<512>(p512));
    EXPECT_EQ(host_rms(p1024), device_rms<1024>(p1024));
    EXPECT_EQ(host_rms(p1025), device_rms<1024>(p1025));
    EXPECT_EQ(host_rms(p2048), device_rms<1024>(p2048));
    EXPECT_EQ(host_rms(p8192), device_rms<1024>(p8192));
    // The order matters: the plain sum of the same values ends elsewhere.
    float plain = 0.0f;
    for (float x : p8192) plain += x;
    EXPECT_NE(fold_partial_sums(p8192), plain);
  }
}

}  // namespace
