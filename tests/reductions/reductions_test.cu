// The seven reduction launchers and every kernel instance, against values
// known in advance, the host references and a host replay of the summation
// order.
#include <unistd.h>

#include <cmath>
#include <limits>

#include "diagnostics/reductions.h"
#include "diagnostics/verification/refreduce.h"
#include "grids.h"

namespace {

const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

struct Results {
  float max_vec, min_vec, vec_rms, max_scal, min_scal, scal_rms, scal_exp_rms;
};

class Reductions : public DeviceFields {
 protected:
  void upload(const std::vector<float>& lnrho, const std::vector<float>& uu_x, const std::vector<float>& uu_y,
              const std::vector<float>& uu_z) {
    d_lnrho.upload(lnrho);
    d_uu_x.upload(uu_x);
    d_uu_y.upload(uu_y);
    d_uu_z.upload(uu_z);
  }

  // The seven launchers: the vector ones on the velocity, the scalar ones on lnrho.
  Results run_launchers() {
    Results r;
    float* res = d_result.get();
    float* partial = d_partial_result.get();
    max_vec_cuda(res, partial, d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    r.max_vec = d_result.value();
    min_vec_cuda(res, partial, d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    r.min_vec = d_result.value();
    vec_rms_cuda(res, partial, d_uu_x.get(), d_uu_y.get(), d_uu_z.get());
    r.vec_rms = d_result.value();
    max_scal_cuda(res, partial, d_lnrho.get());
    r.max_scal = d_result.value();
    min_scal_cuda(res, partial, d_lnrho.get());
    r.min_scal = d_result.value();
    scal_rms_cuda(res, partial, d_lnrho.get());
    r.scal_rms = d_result.value();
    scal_exp_rms_cuda(res, partial, d_lnrho.get());
    r.scal_exp_rms = d_result.value();
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
    return r;
  }
};

// The host references on the same fields; their rms values are summed in
// double, so the device sums may differ by a few rounding errors.
Results references(std::vector<float>& lnrho, std::vector<float>& uu_x, std::vector<float>& uu_y,
                   std::vector<float>& uu_z) {
  return Results{model_max_vec(uu_x.data(), uu_y.data(), uu_z.data()),
                 model_min_vec(uu_x.data(), uu_y.data(), uu_z.data()),
                 model_vec_rms(uu_x.data(), uu_y.data(), uu_z.data()),
                 model_max_scal(lnrho.data()),
                 model_min_scal(lnrho.data()),
                 model_scal_rms(lnrho.data()),
                 model_scal_exp_rms(lnrho.data())};
}

void expect_matches(const Results& gpu, const Results& ref) {
  // Extrema are one cell's value, computed by the same float operations.
  EXPECT_EQ(gpu.max_vec, ref.max_vec);
  EXPECT_EQ(gpu.min_vec, ref.min_vec);
  EXPECT_EQ(gpu.max_scal, ref.max_scal);
  EXPECT_EQ(gpu.min_scal, ref.min_scal);
  EXPECT_NEAR(gpu.vec_rms, ref.vec_rms, 2e-6 * ref.vec_rms);
  EXPECT_NEAR(gpu.scal_rms, ref.scal_rms, 2e-6 * ref.scal_rms);
  EXPECT_NEAR(gpu.scal_exp_rms, ref.scal_exp_rms, 2e-6 * ref.scal_exp_rms);
}

const float poisons[] = {NaN, 3e38f, -3e38f, Inf, -Inf};

TEST_F(Reductions, ConstantFieldsGiveTheirValueWhateverLiesOutsideTheDomain) {
  for (float poison : poisons) {
    for (float a : {-2.5f, 0.75f, 3.0f}) {
      SCOPED_TRACE(testing::Message() << "outside " << poison << ", a = " << a);
      upload(constant_grid(poison, a), constant_grid(poison, 0.0f), constant_grid(poison, 3.0f),
             constant_grid(poison, 4.0f));
      const Results r = run_launchers();
      // (0, 3, 4) has magnitude 5 in every cell.
      EXPECT_EQ(r.max_vec, 5.0f);
      EXPECT_EQ(r.min_vec, 5.0f);
      EXPECT_EQ(r.vec_rms, 5.0f);
      EXPECT_EQ(r.max_scal, a);
      EXPECT_EQ(r.min_scal, a);
      EXPECT_FLOAT_EQ(r.scal_rms, std::fabs(a));
      EXPECT_FLOAT_EQ(r.scal_exp_rms, std::exp(a));
    }
  }
}

TEST_F(Reductions, RandomFieldsMatchTheHostReferences) {
  for (uint32_t seed : {1u, 2u}) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    std::vector<float> lnrho = random_grid(NaN, seed, -1.0f, 1.0f);
    std::vector<float> uu_x = random_grid(3e38f, seed + 10, -1.0f, 1.0f);
    std::vector<float> uu_y = random_grid(-Inf, seed + 20, -1.0f, 1.0f);
    std::vector<float> uu_z = random_grid(NaN, seed + 30, -1.0f, 1.0f);
    upload(lnrho, uu_x, uu_y, uu_z);
    expect_matches(run_launchers(), references(lnrho, uu_x, uu_y, uu_z));
  }
}

TEST_F(Reductions, VelocityRmsIsTheRmsOfTheMagnitude) {
  // |u|^2 = 1 where i is even, 25 where it is odd: rms sqrt(13), while the
  // mean of the component rms values would be (sqrt(1/2) + sqrt(25/2)) / 3.
  const auto alternating = [](float even, float odd) {
    return grid_of(NaN, [=](int i, int, int) { return i % 2 == 0 ? even : odd; });
  };
  upload(constant_grid(NaN, 0.0f), alternating(1.0f, 0.0f), alternating(0.0f, 3.0f), alternating(0.0f, 4.0f));
  const Results r = run_launchers();
  EXPECT_FLOAT_EQ(r.vec_rms, std::sqrt(13.0f));
  EXPECT_EQ(r.max_vec, 5.0f);
  EXPECT_EQ(r.min_vec, 1.0f);
}

// Cells at the corners of the domain and of the first-stage blocks, and at the
// first and last z of a thread's column (the delivered grid's (32, 3, 3),
// (159, 130, 130), (63, 10, 10), (64, 3, 3), (32, 11, 3), (32, 3, 11),
// (95, 58, 67) and (159, 3, 130)).
const int probe_cells[][3] = {{CX_BOT, CY_BOT, CZ_BOT},
                              {CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1},
                              {CX_BOT + 31, CY_BOT + 7, CZ_BOT + 7},
                              {CX_BOT + 32, CY_BOT, CZ_BOT},
                              {CX_BOT, CY_BOT + 8, CZ_BOT},
                              {CX_BOT, CY_BOT, CZ_BOT + 8},
                              {CX_BOT + B / 2 - 1, CY_BOT + B / 2 - 9, CZ_BOT + B / 2},
                              {CX_TOP - 1, CY_BOT, CZ_TOP - 1}};

TEST_F(Reductions, ASingleExtremeCellIsFoundWherever) {
  const std::vector<float> lnrho = random_grid(NaN, 5, -1.0f, 1.0f);
  // Velocity components in [1, 2): every magnitude lies in [sqrt(3), sqrt(12)).
  const std::vector<float> uu_x = random_grid(NaN, 6, 1.0f, 2.0f);
  const std::vector<float> uu_y = random_grid(NaN, 7, 1.0f, 2.0f);
  const std::vector<float> uu_z = random_grid(NaN, 8, 1.0f, 2.0f);
  for (const auto& c : probe_cells) {
    SCOPED_TRACE(testing::Message() << "cell (" << c[0] << ", " << c[1] << ", " << c[2] << ")");
    const size_t idx = at(c[0], c[1], c[2]);
    std::vector<float> high = lnrho, low = lnrho, fast = uu_x, still_x = uu_x, still_y = uu_y, still_z = uu_z;
    high[idx] = 10.0f;
    low[idx] = -10.0f;
    fast[idx] = 10.0f;
    still_x[idx] = still_y[idx] = still_z[idx] = 0.0f;

    upload(high, fast, uu_y, uu_z);
    Results r = run_launchers();
    EXPECT_EQ(r.max_scal, 10.0f);
    EXPECT_EQ(r.max_vec, std::sqrt((100.0f + uu_y[idx] * uu_y[idx]) + uu_z[idx] * uu_z[idx]));

    upload(low, still_x, still_y, still_z);
    r = run_launchers();
    EXPECT_EQ(r.min_scal, -10.0f);
    EXPECT_EQ(r.min_vec, 0.0f);
  }
}

// A field with its maximum 10 and minimum -10 (vector: magnitudes 10 and 0)
// planted in two first-stage blocks (954 and 818 of the delivered grid), and a
// NaN added in one cell.
class NanPlacement : public Reductions {
 protected:
  // On other grids: in the first column of blocks along x, an even row of
  // blocks along y, at an even thread, so that none of the NaNs below hides
  // them (a NaN starting partial result b hides the entries it combines).
  static constexpr bool DELIVERED = B == 128;
  static constexpr int max_cell[3] = {DELIVERED ? 100 : CX_BOT + 4, DELIVERED ? 120 : CY_BOT + B - 13,
                                      DELIVERED ? 120 : CZ_BOT + B - 14};
  static constexpr int min_cell[3] = {DELIVERED ? 110 : CX_BOT + 6, DELIVERED ? 100 : CY_BOT + B - 29,
                                      DELIVERED ? 100 : CZ_BOT + B - 30};

  Results run_with_nan(const int nan_cell[3]) {
    lnrho = random_grid(NaN, 11, -1.0f, 1.0f);
    uu_x = random_grid(NaN, 12, 1.0f, 2.0f);
    uu_y = random_grid(NaN, 13, 1.0f, 2.0f);
    uu_z = random_grid(NaN, 14, 1.0f, 2.0f);
    const size_t hi = at(max_cell[0], max_cell[1], max_cell[2]);
    const size_t lo = at(min_cell[0], min_cell[1], min_cell[2]);
    lnrho[hi] = 10.0f;
    uu_x[hi] = 10.0f;
    uu_y[hi] = uu_z[hi] = 0.0f;
    lnrho[lo] = -10.0f;
    uu_x[lo] = uu_y[lo] = uu_z[lo] = 0.0f;
    const size_t n = at(nan_cell[0], nan_cell[1], nan_cell[2]);
    lnrho[n] = NaN;
    uu_x[n] = NaN;
    upload(lnrho, uu_x, uu_y, uu_z);
    return run_launchers();
  }

  std::vector<float> lnrho, uu_x, uu_y, uu_z;
};

TEST_F(NanPlacement, ANanShowsInAnExtremumOnlyAsTheFirstCellOfTheFirstThread) {
  struct Case {
    int cell[3];
    bool shows;
  };
  const Case cases[] = {
      {{CX_BOT, CY_BOT, CZ_BOT}, true},        // block 0, thread 0, its first cell: the start of every fold
      {{CX_BOT, CY_BOT, CZ_BOT + 1}, false},   // thread 0's second cell: a NaN never replaces a running value
      {{CX_BOT + 1, CY_BOT, CZ_BOT}, false},   // thread 1 of block 0 starts with NaN, dropped at the last tree step
      {{CX_BOT + 32, CY_BOT, CZ_BOT}, false},  // block 1 starts with NaN: its partial result is dropped
      {{CX_BOT, CY_BOT + 8, CZ_BOT}, false},   // the second block along y
      {{CX_TOP - 1, CY_TOP - 1, CZ_TOP - 8}, false},  // the first cell of the last thread of the last block
      {{CX_TOP - 1, CY_TOP - 1, CZ_TOP - 1}, false},  // the last cell of the domain
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "NaN at (" << c.cell[0] << ", " << c.cell[1] << ", " << c.cell[2] << ")");
    const Results r = run_with_nan(c.cell);
    if (c.shows) {
      EXPECT_TRUE(std::isnan(r.max_vec));
      EXPECT_TRUE(std::isnan(r.min_vec));
      EXPECT_TRUE(std::isnan(r.max_scal));
      EXPECT_TRUE(std::isnan(r.min_scal));
    } else {
      EXPECT_EQ(r.max_vec, 10.0f);
      EXPECT_EQ(r.min_vec, 0.0f);
      EXPECT_EQ(r.max_scal, 10.0f);
      EXPECT_EQ(r.min_scal, -10.0f);
    }
    // A sum takes every cell.
    EXPECT_TRUE(std::isnan(r.vec_rms));
    EXPECT_TRUE(std::isnan(r.scal_rms));
    EXPECT_TRUE(std::isnan(r.scal_exp_rms));
  }
}

TEST_F(NanPlacement, ANanStartingPartialResultHidesTheEntriesItWouldHaveCombined) {
  // Partial result 1 (block (1, 0, 0)) starts with NaN: in the second-stage
  // tree entry 1 takes in every odd entry before entry 0 drops it, so the
  // result is the extremum over the even-numbered blocks only.
  const int nan_cell[3] = {CX_BOT + 32, CY_BOT, CZ_BOT};
  // In the last, odd-numbered block along x: (140, 120, 120), block 955, on
  // the delivered grid.
  const int odd_max_cell[3] = {CX_TOP - 20, CY_BOT + 117 * B / 128, CZ_BOT + 117 * B / 128};
  lnrho = random_grid(NaN, 21, -1.0f, 1.0f);
  lnrho[at(odd_max_cell[0], odd_max_cell[1], odd_max_cell[2])] = 10.0f;
  lnrho[at(nan_cell[0], nan_cell[1], nan_cell[2])] = NaN;
  float even_max = -std::numeric_limits<float>::max();
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (int i = CX_BOT; i < CX_TOP; ++i)
        if (((i - CX_BOT) / 32) % 2 == 0) even_max = std::fmax(even_max, lnrho[at(i, j, k)]);
  d_lnrho.upload(lnrho);
  max_scal_cuda(d_result.get(), d_partial_result.get(), d_lnrho.get());
  EXPECT_EQ(d_result.value(), even_max);
  EXPECT_LT(even_max, 1.0f);
}

// The device's summation order replayed on the host: a column of 8 cells per
// thread, a tree over the 256 threads of each block, a tree over the 1024
// partial results (of the delivered grid; above 1024, each of 1024 threads
// first adds every 1024th partial result).
float replay_rms(const std::vector<float>& squares) {
  auto tree = [](std::vector<float>& v) {
    for (size_t s = v.size() / 2; s >= 1; s /= 2)
      for (size_t t = 0; t < s; ++t) v[t] += v[t + s];
    return v[0];
  };
  const int bx_count = B / 32, by_count = B / 8, bz_count = B / 8;
  std::vector<float> partial(bx_count * by_count * bz_count);
  for (int bz = 0; bz < bz_count; ++bz)
    for (int by = 0; by < by_count; ++by)
      for (int bx = 0; bx < bx_count; ++bx) {
        std::vector<float> threads(256);
        for (int ty = 0; ty < 8; ++ty)
          for (int tx = 0; tx < 32; ++tx) {
            const int i = CX_BOT + bx * 32 + tx, j = CY_BOT + by * 8 + ty, k0 = CZ_BOT + bz * 8;
            float sum = squares[at(i, j, k0)];
            for (int k = k0 + 1; k < k0 + 8; ++k) sum += squares[at(i, j, k)];
            threads[ty * 32 + tx] = sum;
          }
        partial[bx + bx_count * (by + by_count * bz)] = tree(threads);
      }
  std::vector<float> folded(std::min<size_t>(partial.size(), 1024));
  for (size_t t = 0; t < folded.size(); ++t) {
    folded[t] = partial[t];
    for (size_t n = t + folded.size(); n < partial.size(); n += folded.size()) folded[t] += partial[n];
  }
  return std::sqrt(tree(folded) / NELEMENTS_FLOAT);
}

TEST_F(Reductions, SumsFollowTheFixedTreeOrderBitForBit) {
  std::vector<float> lnrho = random_grid(NaN, 31, -3.0f, 3.0f);
  std::vector<float> uu_x = random_grid(NaN, 32, -1.0f, 1.0f);
  std::vector<float> uu_y = random_grid(NaN, 33, -1.0f, 1.0f);
  std::vector<float> uu_z = random_grid(NaN, 34, -1.0f, 1.0f);
  std::vector<float> scal2(GRID_SIZE), exp2(GRID_SIZE), vec2(GRID_SIZE);
  for (size_t n = 0; n < GRID_SIZE; ++n) {
    scal2[n] = lnrho[n] * lnrho[n];
    exp2[n] = std::exp(lnrho[n]) * std::exp(lnrho[n]);
    vec2[n] = (uu_x[n] * uu_x[n] + uu_y[n] * uu_y[n]) + uu_z[n] * uu_z[n];
  }
  upload(lnrho, uu_x, uu_y, uu_z);
  const Results r = run_launchers();
  EXPECT_EQ(r.scal_rms, replay_rms(scal2));
  EXPECT_EQ(r.scal_exp_rms, replay_rms(exp2));
  EXPECT_EQ(r.vec_rms, replay_rms(vec2));
  // The order matters: a sequential sum of the same squares ends elsewhere.
  float sequential = 0.0f;
  for (int k = CZ_BOT; k < CZ_TOP; ++k)
    for (int j = CY_BOT; j < CY_TOP; ++j)
      for (int i = CX_BOT; i < CX_TOP; ++i) sequential += scal2[at(i, j, k)];
  EXPECT_NE(r.scal_rms, std::sqrt(sequential / NELEMENTS_FLOAT));
}

// A first-stage instance on grid x threads (8 cells per thread), then a
// second-stage instance of M threads over its `blocks` partial results.
template <auto First, auto Second, typename... Inputs>
float run_two_stages(dim3 grid, dim3 threads, int blocks, int M, DeviceArray& d_result, float* d_partial,
                     Inputs... inputs) {
  launch<First>(grid, threads, threads.x * threads.y * sizeof(float), 0, d_partial, inputs..., 8);
  launch<Second>(dim3(1), dim3(M), M * sizeof(float), 0, d_result.get(), d_partial, blocks);
  return d_result.value();
}

// The first-stage instance N launched directly with blocks of (32, N / 32)
// threads over the whole domain, folded by the matching second-stage instance.
// The second-stage instance that folds `blocks` partial results: the
// largest one of at most that many threads.
constexpr int second_stage_for(int blocks) {
  return blocks >= 1024 ? 1024 : blocks >= 512 ? 512 : blocks >= 256 ? 256 : blocks >= 128 ? 128 : 16;
}

template <int N>
void check_first_stage_instances(DeviceArray& d_result, DeviceArray& d_partial, float* x, float* y, float* z, float* s,
                                 const Results& ref) {
  SCOPED_TRACE(testing::Message() << "N = " << N);
  constexpr int rows = N / 32;
  constexpr int blocks = (B / 32) * (B / rows) * (B / 8);
  constexpr int M = second_stage_for(blocks);
  static_assert(blocks <= PARTIALS, "partial-result buffer too small");
  const dim3 threads(32, rows, 1), grid(B / 32, B / rows, B / 8);
  float* p = d_partial.get();
  Results r;
  r.max_vec = run_two_stages<max_vec<N>, reduce_max<M>>(grid, threads, blocks, M, d_result, p, x, y, z);
  r.min_vec = run_two_stages<min_vec<N>, reduce_min<M>>(grid, threads, blocks, M, d_result, p, x, y, z);
  r.vec_rms = run_two_stages<vec2_sum<N>, reduce_rms<M>>(grid, threads, blocks, M, d_result, p, x, y, z);
  r.max_scal = run_two_stages<max_scal<N>, reduce_max<M>>(grid, threads, blocks, M, d_result, p, s);
  r.min_scal = run_two_stages<min_scal<N>, reduce_min<M>>(grid, threads, blocks, M, d_result, p, s);
  r.scal_rms = run_two_stages<scal2_sum<N>, reduce_rms<M>>(grid, threads, blocks, M, d_result, p, s);
  r.scal_exp_rms = run_two_stages<scal2_exp_sum<N>, reduce_rms<M>>(grid, threads, blocks, M, d_result, p, s);
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  expect_matches(r, ref);
}

TEST_F(Reductions, EveryFirstStageInstanceReducesTheDomain) {
  std::vector<float> lnrho = random_grid(NaN, 41, -1.0f, 1.0f);
  std::vector<float> uu_x = random_grid(Inf, 42, -1.0f, 1.0f);
  std::vector<float> uu_y = random_grid(NaN, 43, -1.0f, 1.0f);
  std::vector<float> uu_z = random_grid(-3e38f, 44, -1.0f, 1.0f);
  upload(lnrho, uu_x, uu_y, uu_z);
  const Results ref = references(lnrho, uu_x, uu_y, uu_z);
  float *x = d_uu_x.get(), *y = d_uu_y.get(), *z = d_uu_z.get(), *s = d_lnrho.get();
  check_first_stage_instances<512>(d_result, d_partial_result, x, y, z, s, ref);
  check_first_stage_instances<256>(d_result, d_partial_result, x, y, z, s, ref);
  check_first_stage_instances<128>(d_result, d_partial_result, x, y, z, s, ref);
}

// The second-stage instance M on `count` known partial results (count >= M:
// every thread starts with an entry and some fold more). Partial results of
// an rms are sums of squares: reduce_rms adds them as they are.
template <int M>
void check_second_stage_instances(DeviceArray& d_result, DeviceArray& d_partial, int count) {
  SCOPED_TRACE(testing::Message() << "M = " << M << ", " << count << " partial results");
  std::vector<float> src(PARTIALS, NaN);  // entries past count must not be read
  double max = -1e30, min = 1e30, sum = 0.0;
  for (int n = 0; n < count; ++n) {
    src[n] = (float)((n * 7919) % count) + 0.5f;
    max = std::fmax(max, src[n]);
    min = std::fmin(min, src[n]);
    sum += src[n];
  }
  d_partial.upload(src);
  launch<reduce_max<M>>(dim3(1), dim3(M), M * sizeof(float), 0, d_result.get(), d_partial.get(), count);
  EXPECT_EQ(d_result.value(), (float)max);
  launch<reduce_min<M>>(dim3(1), dim3(M), M * sizeof(float), 0, d_result.get(), d_partial.get(), count);
  EXPECT_EQ(d_result.value(), (float)min);
  launch<reduce_rms<M>>(dim3(1), dim3(M), M * sizeof(float), 0, d_result.get(), d_partial.get(), count);
  EXPECT_FLOAT_EQ(d_result.value(), (float)std::sqrt(sum / NELEMENTS_FLOAT));
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
}

TEST_F(Reductions, EverySecondStageInstanceFoldsItsPartialResults) {
  for (int fold : {1, 2}) {
    check_second_stage_instances<1024>(d_result, d_partial_result, fold * 1024 - (fold - 1) * 3);
    check_second_stage_instances<512>(d_result, d_partial_result, fold * 512 - (fold - 1) * 3);
    check_second_stage_instances<256>(d_result, d_partial_result, fold * 256 - (fold - 1) * 3);
    check_second_stage_instances<128>(d_result, d_partial_result, fold * 128 - (fold - 1) * 3);
    check_second_stage_instances<16>(d_result, d_partial_result, fold * 16 - (fold - 1) * 3);
  }
}

// 64 shared entries folded by the warp-tail functions (run by the first 32
// threads), the result left in entry 0.
template <int op>
__global__ void warp_tail_probe(float* out, float* in) {
  float* shared = dynamic_shared<float>();
  const int tid = threadIdx.x;
  shared[tid] = in[tid];
  __syncthreads();
  if (tid < 32) {
    if (op == 0) reduce_warp_max(shared, tid);
    if (op == 1) reduce_warp_min(shared, tid);
    if (op == 2) reduce_warp_sum(shared, tid);
  }
  __syncthreads();
  if (tid == 0) out[0] = shared[0];
}

TEST_F(Reductions, WarpTailsCombineAll64Entries) {
  // Distinct values; rotating them puts the extremes at every position.
  for (int shift = 0; shift < 64; ++shift) {
    std::vector<float> in(PARTIALS, NaN);
    for (int t = 0; t < 64; ++t) in[t] = (float)(((t + shift) % 64) * 37 % 64) - 20.0f;
    d_partial_result.upload(in);
    float* out = d_result.get();
    float* src = d_partial_result.get();
    launch<warp_tail_probe<0>>(dim3(1), dim3(64), 64 * sizeof(float), 0, out, src);
    EXPECT_EQ(d_result.value(), 43.0f) << "shift " << shift;
    launch<warp_tail_probe<1>>(dim3(1), dim3(64), 64 * sizeof(float), 0, out, src);
    EXPECT_EQ(d_result.value(), -20.0f) << "shift " << shift;
    launch<warp_tail_probe<2>>(dim3(1), dim3(64), 64 * sizeof(float), 0, out, src);
    EXPECT_EQ(d_result.value(), 63.0f * 32.0f - 20.0f * 64.0f) << "shift " << shift;
  }
}

TEST(ReductionShapes, SupportedBlockSizesAreKept) {
  for (int t : {128, 256, 512}) EXPECT_EQ(first_stage_block_size(t), t);
  for (int b : {16, 128, 256, 512, 1024}) EXPECT_EQ(second_stage_block_size(b), b);
  // More partial results than one block of 1024 threads: each thread folds several.
  for (int b : {1025, 2048, 4096}) EXPECT_EQ(second_stage_block_size(b), 1024);
}

TEST(ReductionShapesDeathTest, UnsupportedShapesEndTheProgramWithStatus1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The messages go to standard output; the dying child sends it to stderr.
  for (int t : {0, 64, 96, 257, 1024}) {
    EXPECT_EXIT((fflush(stdout), dup2(2, 1), first_stage_block_size(t)), testing::ExitedWithCode(1),
                "INCORRECT THREAD SIZE!\n")
        << t << " threads";
  }
  for (int b : {0, 15, 64, 100, 1000}) {
    const std::string message = "INCORRECT BLOCKS_TOTAL \\(= " + std::to_string(b) + "\\) IN collectiveops!\n";
    EXPECT_EXIT((fflush(stdout), dup2(2, 1), second_stage_block_size(b)), testing::ExitedWithCode(1), message)
        << b << " blocks";
  }
}

}  // namespace
