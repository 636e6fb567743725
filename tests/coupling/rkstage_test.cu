// The one-substep integrator against gpuhydro's own: on a periodic flow of
// plane waves, one call per substep must leave what the program's two
// kernels (with the periodic fill of the divergence between them) leave,
// every term but grad(div u) to rounding and the grad-div term to the
// truncation error of the two sixth-order stencils; three calls with
// periodic fills between them must reproduce one program step.
//
// Tolerance of the grad-div term, 1e-4 of its largest value: the flow's
// plane waves have |k| <= 2.5, so the diagonal mixed stencil and the gradient
// of the stencil divergence both err by about (|k| dx)^6 ~ 3e-6 of the term;
// reading the term back from the w-arrays costs one rounding of w, which is
// about a hundred times larger (some 2e-5 of the term). A wrong sign, a
// wrong factor or a missing mixed term errs by a fifth of the term or more.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "boundaries/boundcond.h"
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "fields.h"
#include "gpuhydro_coupling.h"
#include "integration/rungekutta2N.h"
#include "kernels.h"
#include "plane_waves.h"

namespace {

constexpr float DT = 1e-3f;
constexpr double GRAD_DIV_TOLERANCE = 1e-4;
const float BETA[3] = {(float)BETA1, (float)BETA2, (float)BETA3};

// The program's substep: both kernels with the periodic fill of the
// divergence between them; first_half_w gets the w-arrays the first kernel left.
void program_substep(int s, StepArrays& a, std::vector<float> first_half_w[4]) {
  run_first_half(s, a);
  cudaDeviceSynchronize();
  for (int f = 0; f < 4; ++f) first_half_w[f] = a.w[f].host();
  periodic_boundcond_scal_cuda(a.div.get());
  run_second_half(s, a);
  cudaDeviceSynchronize();
}

// The variant from fields `from` into fields `to`.
void variant_substep(int s, DeviceArray (&from)[4], DeviceArray (&w)[4], DeviceArray (&to)[4]) {
  rungekutta2N_cuda(from[0].get(), from[1].get(), from[2].get(), from[3].get(), w[0].get(), w[1].get(), w[2].get(),
                    w[3].get(), to[0].get(), to[1].get(), to[2].get(), to[3].get(), s);
}

// Refills every ghost cell (faces, edges, corners) of four fields with their
// periodic copies, as a halo exchange would.
void fill_all_ghosts(DeviceArray (&fields)[4]) {
  for (DeviceArray& field : fields) {
    std::vector<float> host = field.host();
    fill_periodic_ghosts(host);
    field.upload(host);
  }
}

double max_abs(const std::vector<float>& a) {
  double m = 0.0;
  for (float v : a) m = std::max(m, (double)std::fabs(v));
  return m;
}

// Largest |a - b| over the computational points of two grid arrays.
double max_grid_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0.0;
  for_each_point([&](int i, int j, int k) {
    const size_t g = grid_at(i, j, k);
    m = std::max(m, std::fabs((double)a[g] - (double)b[g]));
  });
  return m;
}

double max_w_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double m = 0.0;
  for (size_t n = 0; n < a.size(); ++n) m = std::max(m, std::fabs((double)a[n] - (double)b[n]));
  return m;
}

// A few units in the last place of values up to `scale`: the rounding of
// one update.
double rounding(double scale) { return 4.0 * scale * std::numeric_limits<float>::epsilon(); }

class RkStage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { load_dconsts(); }
  void SetUp() override {
    set_dconst(d_DT, DT);
    set_dconst(d_NU_VISC, (float)NU_VISC);
  }

  PlaneWaveFlow flow;

  void upload_flow(DeviceArray (&fields)[4]) {
    for (int f = 0; f < 4; ++f)
      fields[f].upload(periodic_grid([&](double x, double y, double z) {
        const double p[3] = {x, y, z};
        return flow.field[f].value(p);
      }));
  }

  // What an earlier substep could have left in the w-arrays: smooth values
  // of the size of dt times a rate.
  std::vector<float> earlier_w(int f) const {
    std::vector<float> w(W_SIZE);
    for_each_point([&](int i, int j, int k) {
      w[w_at(i, j, k)] = (float)(DT * 0.5 * std::cos(f + i * SPACING - 2.0 * j * SPACING + k * SPACING));
    });
    return w;
  }

  // The exact nu/3 d_m(div u) at the computational points, w-array layout.
  std::vector<double> exact_grad_div(int m) const {
    std::vector<double> g(W_SIZE);
    for_each_point([&](int i, int j, int k) {
      const double p[3] = {i * SPACING, j * SPACING, k * SPACING};
      g[w_at(i, j, k)] = flow.grad_div_term(p, m);
    });
    return g;
  }
};

TEST_F(RkStage, EachSubstepMatchesTheProgramsTwoKernels) {
  StepArrays program, variant;
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE("substep " + std::to_string(s));
    upload_flow(program.src);
    upload_flow(variant.src);
    for (int f = 0; f < 4; ++f) {
      program.w[f].upload(earlier_w(f));
      variant.w[f].upload(earlier_w(f));
      program.dest[f].fill(0.0f);
      variant.dest[f].fill(0.0f);
    }

    std::vector<float> first_half_w[4];
    program_substep(s, program, first_half_w);
    variant_substep(s, variant.src, variant.w, variant.dest);

    // lnrho has no grad-div term: the same to rounding.
    const std::vector<float> w_lnrho = variant.w[0].host(), dest_lnrho = variant.dest[0].host();
    EXPECT_LE(max_w_difference(w_lnrho, program.w[0].host()), rounding(max_abs(w_lnrho)));
    EXPECT_LE(max_grid_difference(dest_lnrho, program.dest[0].host()), rounding(max_abs(dest_lnrho)));

    for (int m = 0; m < 3; ++m) {
      SCOPED_TRACE("velocity component " + std::to_string(m));
      const std::vector<float> w_variant = variant.w[1 + m].host(), w_program = program.w[1 + m].host();
      const std::vector<float> dest_variant = variant.dest[1 + m].host();
      const std::vector<float> dest_program = program.dest[1 + m].host();
      const std::vector<double> exact = exact_grad_div(m);
      double exact_max = 0.0, variant_error = 0.0, program_error = 0.0;
      for (size_t n = 0; n < W_SIZE; ++n) {
        // The grad-div term is what the w-array gained over the first half.
        const double base = first_half_w[1 + m][n];
        exact_max = std::max(exact_max, std::fabs(exact[n]));
        variant_error = std::max(variant_error, std::fabs((w_variant[n] - base) / DT - exact[n]));
        program_error = std::max(program_error, std::fabs((w_program[n] - base) / DT - exact[n]));
      }
      printf("substep %d u_%c: |grad-div term| <= %.4e, variant error %.3e, program error %.3e\n", s, 'x' + m,
             exact_max, variant_error, program_error);
      EXPECT_LE(variant_error, GRAD_DIV_TOLERANCE * exact_max);
      EXPECT_LE(program_error, GRAD_DIV_TOLERANCE * exact_max);

      // Everything else to rounding: the two differ by dt (beta dt in the
      // destinations) times the difference of their grad-div terms.
      const double grad_div_gap = 2.0 * GRAD_DIV_TOLERANCE * exact_max;
      EXPECT_LE(max_w_difference(w_variant, w_program), DT * grad_div_gap + rounding(max_abs(w_variant)));
      EXPECT_LE(max_grid_difference(dest_variant, dest_program),
                BETA[s] * DT * grad_div_gap + rounding(max_abs(dest_variant)));
    }
  }
}

TEST_F(RkStage, ThreeSubstepsReproduceOneProgramStep) {
  StepArrays program, variant;
  upload_flow(program.src);
  upload_flow(variant.src);
  for (int f = 0; f < 4; ++f) {
    program.w[f].fill(0.0f);
    variant.w[f].fill(0.0f);
  }
  rungekutta2N_cuda(program.src[0].get(), program.src[1].get(), program.src[2].get(), program.src[3].get(),
                    program.w[0].get(), program.w[1].get(), program.w[2].get(), program.w[3].get(),
                    program.dest[0].get(), program.dest[1].get(), program.dest[2].get(), program.dest[3].get(),
                    program.div.get());

  // The program's order: source to destination, back, and over again.
  variant_substep(0, variant.src, variant.w, variant.dest);
  fill_all_ghosts(variant.dest);
  variant_substep(1, variant.dest, variant.w, variant.src);
  fill_all_ghosts(variant.src);
  variant_substep(2, variant.src, variant.w, variant.dest);

  double grad_div_max = 0.0;
  for (int m = 0; m < 3; ++m) {
    const std::vector<double> g = exact_grad_div(m);
    for (double v : g) grad_div_max = std::max(grad_div_max, std::fabs(v));
  }
  for (int f = 0; f < 4; ++f) {
    const std::vector<float> mine = variant.dest[f].host(), theirs = program.dest[f].host();
    const double difference = max_grid_difference(mine, theirs);
    // Three substeps, each adding beta dt times its grad-div gap, on top of
    // the rounding of the updates.
    const double allowed = 3.0 * DT * 2.0 * GRAD_DIV_TOLERANCE * grad_div_max + rounding(max_abs(mine));
    printf("field %d: largest difference %.3e, allowed %.3e\n", f, difference, allowed);
    EXPECT_LE(difference, allowed) << "field " << f;
  }
}

// The mixed derivatives reach the edge ghost cells (two coordinates outside
// the domain) but never the corner cells (three outside).
TEST_F(RkStage, ReadsEdgeGhostsButNoCornerGhosts) {
  StepArrays clean, spoiled;
  upload_flow(clean.src);
  upload_flow(spoiled.src);
  const float NaN = std::numeric_limits<float>::quiet_NaN();
  const auto outside = [](int n) { return n < 0 || n >= N; };
  const auto spoil = [&](DeviceArray(&fields)[4], int outside_count) {
    for (DeviceArray& field : fields) {
      std::vector<float> host = field.host();
      for (int k = -BOUND_SIZE; k < N + BOUND_SIZE; ++k)
        for (int j = -BOUND_SIZE; j < N + BOUND_SIZE; ++j)
          for (int i = -BOUND_SIZE; i < N + BOUND_SIZE; ++i)
            if (outside(i) + outside(j) + outside(k) == outside_count) host[grid_at(i, j, k)] = NaN;
      field.upload(host);
    }
  };
  for (int f = 0; f < 4; ++f) {
    clean.w[f].fill(0.0f);
    spoiled.w[f].fill(0.0f);
  }

  spoil(spoiled.src, 3);
  variant_substep(0, clean.src, clean.w, clean.dest);
  variant_substep(0, spoiled.src, spoiled.w, spoiled.dest);
  for (int f = 0; f < 4; ++f)
    EXPECT_EQ(max_grid_difference(clean.dest[f].host(), spoiled.dest[f].host()), 0.0) << "field " << f;

  spoil(spoiled.src, 2);
  variant_substep(0, spoiled.src, spoiled.w, spoiled.dest);
  const std::vector<float> ux = spoiled.dest[1].host();
  EXPECT_TRUE(std::isnan(ux[grid_at(0, 0, N / 2)]));  // its xy stencil reaches the edge cell (-1, -1, N / 2)
  EXPECT_FALSE(std::isnan(ux[grid_at(N / 2, N / 2, N / 2)]));
}

// Arguments the substep cannot work with: refused with cudaErrorInvalidValue
// and a message, before any array is read or written.
TEST(RkStageArguments, NullArraysAndUnknownSubstepsAreRefused) {
  const int cells = 16;
  float* arrays[12];
  const std::vector<float> marks(cells, 3.0f);
  for (float*& a : arrays) {
    checkErr(cudaMalloc((void**)&a, cells * sizeof(float)));
    checkErr(cudaMemcpy(a, marks.data(), cells * sizeof(float), cudaMemcpyHostToDevice));
  }
  const struct {
    int null_array;  // -1: none
    int isubstep;
    std::string message;
  } cases[] = {
      {-1, 7, "isubstep 7 is not a substep (0, 1 or 2)"}, {-1, -1, "isubstep -1 is not a substep (0, 1 or 2)"},
      {-1, 3, "isubstep 3 is not a substep (0, 1 or 2)"}, {0, 0, "array argument 1 is a null pointer"},
      {5, 1, "array argument 6 is a null pointer"},       {11, 2, "array argument 12 is a null pointer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    float* a[12];
    for (int n = 0; n < 12; n++) a[n] = n == c.null_array ? nullptr : arrays[n];
    testing::internal::CaptureStderr();
    EXPECT_EQ(rungekutta2N_cuda(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], c.isubstep),
              cudaErrorInvalidValue);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "rungekutta2N_cuda: " + c.message + "; nothing is computed\n");
    EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  }
  for (float* a : arrays) {
    std::vector<float> back(cells);
    checkErr(cudaMemcpy(back.data(), a, cells * sizeof(float), cudaMemcpyDeviceToHost));
    EXPECT_EQ(back, marks);
    cudaFree(a);
  }
}

}  // namespace
