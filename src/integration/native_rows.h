// The host backend's native form of the substep kernels' work, row by row:
// one row is the COMP_DOMAIN_SIZE_X computational points of one (y, z),
// contiguous in memory, and every loop runs over it so that the compiler
// vectorises it for the machine's vector width. The arithmetic is the
// kernels' own (the stencil sums of stencils.cuh, the point physics of
// rates.cuh, the 2N update of rk_update.cuh, the second kernel's point work
// of rk_second_half.cuh) on the same values, so every result has the
// kernels' bits; the tiles and z windows of the kernels only stage those
// values, which here come straight from the grid arrays.
//
// A row is done in passes over small row buffers (derivatives first, then
// the physics): short loops keep their values in registers. The row loops
// sit in functions of their own with restrict-qualified pointers, called
// from inside the parallel region; only then does g++ vectorise them.
//
// Host backend only.
#pragma once

#include <omp.h>

#include <vector>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "fields/field_set.h"
#include "integration/rk_second_half.cuh"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "physics/rates.cuh"

namespace native {

constexpr int ROW = COMP_DOMAIN_SIZE_X;
constexpr int STRIDE_Y = GRID_Y_OFFSET;
constexpr int STRIDE_Z = GRID_Z_OFFSET;

// Derivatives of the four fields along one row.
struct alignas(64) RowDerivatives {
  float grad[4][3][ROW];  // field, axis x, y, z
  float lap[3][ROW];      // (D2x + D2y) + D2z of each velocity component
};

// Gradient of the field whose row starts at f.
inline __attribute__((noinline)) void gradient_row(const float* __restrict__ f, float* __restrict__ dx,
                                                   float* __restrict__ dy, float* __restrict__ dz) {
  for (int i = 0; i < ROW; ++i) {
    dx[i] = first_derivative_at(f, i, 1, d_DIFF1_DX_DIV);
    dy[i] = first_derivative_at(f, i, STRIDE_Y, d_DIFF1_DY_DIV);
    dz[i] = first_derivative_at(f, i, STRIDE_Z, d_DIFF1_DZ_DIV);
  }
}

// Gradient and Laplacian of a velocity component: both read the same
// neighbours.
inline __attribute__((noinline)) void velocity_derivatives_row(const float* __restrict__ f, float* __restrict__ dx,
                                                               float* __restrict__ dy, float* __restrict__ dz,
                                                               float* __restrict__ lap) {
  for (int i = 0; i < ROW; ++i) {
    dx[i] = first_derivative_at(f, i, 1, d_DIFF1_DX_DIV);
    dy[i] = first_derivative_at(f, i, STRIDE_Y, d_DIFF1_DY_DIV);
    dz[i] = first_derivative_at(f, i, STRIDE_Z, d_DIFF1_DZ_DIV);
    lap[i] =
        laplacian({second_derivative_at(f, i, 1, d_DIFF2_DX_DIV), second_derivative_at(f, i, STRIDE_Y, d_DIFF2_DY_DIV),
                   second_derivative_at(f, i, STRIDE_Z, d_DIFF2_DZ_DIV)});
  }
}

// The rates of the row and their 2N update (rk_update of every field), and
// div u when store_div.
template <int substep, bool store_div>
__attribute__((noinline)) void rates_row(const float* __restrict__ lnrho, const float* __restrict__ ux,
                                         const float* __restrict__ uy, const float* __restrict__ uz,
                                         const RowDerivatives* __restrict__ d, float* __restrict__ w_lnrho,
                                         float* __restrict__ w_ux, float* __restrict__ w_uy, float* __restrict__ w_uz,
                                         float* __restrict__ lnrho_dest, float* __restrict__ ux_dest,
                                         float* __restrict__ uy_dest, float* __restrict__ uz_dest,
                                         float* __restrict__ div) {
  const auto vec = [&](const float(&axes)[3][ROW], int i) { return Vec3{axes[0][i], axes[1][i], axes[2][i]}; };
  for (int i = 0; i < ROW; ++i) {
    const Rates rate = point_rates({ux[i], uy[i], uz[i]}, vec(d->grad[0], i), vec(d->grad[1], i), vec(d->grad[2], i),
                                   vec(d->grad[3], i), {d->lap[0][i], d->lap[1][i], d->lap[2][i]});
    if (store_div) div[i] = rate.div;
    rk_update(substep, rate.lnrho, lnrho[i], w_lnrho, i, lnrho_dest, i);
    rk_update(substep, rate.uu_x, ux[i], w_ux, i, ux_dest, i);
    rk_update(substep, rate.uu_y, uy[i], w_uy, i, uy_dest, i);
    rk_update(substep, rate.uu_z, uz[i], w_uz, i, uz_dest, i);
  }
}

// div u of the row whose velocity rows start at ux, uy, uz, as the first
// kernel forms it.
inline __attribute__((noinline)) void divergence_row(const float* __restrict__ ux, const float* __restrict__ uy,
                                                     const float* __restrict__ uz, float* __restrict__ div) {
  for (int i = 0; i < ROW; ++i)
    div[i] =
        divergence(first_derivative_at(ux, i, 1, d_DIFF1_DX_DIV), first_derivative_at(uy, i, STRIDE_Y, d_DIFF1_DY_DIV),
                   first_derivative_at(uz, i, STRIDE_Z, d_DIFF1_DZ_DIV));
}

// What the second substep kernel does for the points of row (j, k), with
// the divergence taken from div (the row, x neighbours beside it, y
// neighbours div_stride_y apart) and from the rows of the planes z-3 ... z+3
// (z[n] for the plane n - 3; z[3] is not read); the velocity pointers at the
// row's first point.
template <int substep, bool forced>
__attribute__((noinline)) void second_half_row(const float* __restrict__ div, int div_stride_y,
                                               const float* __restrict__ z0, const float* __restrict__ z1,
                                               const float* __restrict__ z2, const float* __restrict__ z4,
                                               const float* __restrict__ z5, const float* __restrict__ z6,
                                               float* __restrict__ ux, float* __restrict__ uy, float* __restrict__ uz,
                                               float* __restrict__ w_ux, float* __restrict__ w_uy,
                                               float* __restrict__ w_uz, int j, int k) {
  const float beta_dt = rk_beta(substep) * d_DT;
  for (int i = 0; i < ROW; ++i) {
    const Vec3 grad_div = {first_derivative_at(div, i, 1, d_DIFF1_DX_DIV),
                           first_derivative_at(div, i, div_stride_y, d_DIFF1_DY_DIV),
                           first_derivative(z0[i], z1[i], z2[i], z4[i], z5[i], z6[i], d_DIFF1_DZ_DIV)};
    add_grad_div_and_force(grad_div, beta_dt, forced, w_ux, w_uy, w_uz, i, ux, uy, uz, i, i, j, k);
  }
}

// The instance of a pass over rows with the second kernel's work, Pass<s,
// forced>::run, for a substep: like the launch, any substep but 0 and 1
// runs the last one.
template <template <int, bool> class Pass>
auto second_half_instance(int substep) {
  return substep == 0        ? Pass<0, false>::run
         : substep == 1      ? Pass<1, false>::run
         : substep_forced(2) ? Pass<2, true>::run
                             : Pass<2, false>::run;
}

// The rates and 2N update of row (j, k) from its derivatives d (div u
// stored when a.div_uu is not null).
template <int substep>
void update_row(const SubstepArrays& a, int j, int k, const RowDerivatives* d) {
  const int g = grid_point(0, j, k), w = w_point(0, j, k);
  const float* const* s = a.src.field;
  float* const* wf = a.w.field;
  float* const* dest = a.dest.field;
  const auto rates = a.div_uu ? rates_row<substep, true> : rates_row<substep, false>;
  rates(s[0] + g, s[1] + g, s[2] + g, s[3] + g, d, wf[0] + w, wf[1] + w, wf[2] + w, wf[3] + w, dest[0] + g, dest[1] + g,
        dest[2] + g, dest[3] + g, a.div_uu ? a.div_uu + g : nullptr);
}

// What the first substep kernel does for the rows j0 ... j0 + rows - 1 of
// plane k, d[r] holding the derivatives of row j0 + r: field by field over
// all the rows first, so that each field's rows stream through the cache
// one after another, then the updates row by row.
template <int substep>
void first_half_rows(const SubstepArrays& a, int j0, int rows, int k, RowDerivatives* d) {
  for (int r = 0; r < rows; ++r) {
    const int g = grid_point(0, j0 + r, k);
    gradient_row(a.src.field[0] + g, d[r].grad[0][0], d[r].grad[0][1], d[r].grad[0][2]);
  }
  for (int m = 0; m < 3; ++m)
    for (int r = 0; r < rows; ++r) {
      const int g = grid_point(0, j0 + r, k);
      velocity_derivatives_row(a.src.field[m + 1] + g, d[r].grad[m + 1][0], d[r].grad[m + 1][1], d[r].grad[m + 1][2],
                               d[r].lap[m]);
    }
  for (int r = 0; r < rows; ++r) update_row<substep>(a, j0 + r, k, d + r);
}

// The chunks a pass shares out among its workers: CHUNK_ROWS rows by a run
// of planes. A chunk marches up through its planes, so that the planes its z
// stencils read (a z window, as the kernel keeps in registers) stay in the
// core's cache from one plane to the next. There are as many runs of planes
// as workers, so that the chunks come out even (runs differ by at most one
// plane); the workers take them one at a time, neighbours in y first, which
// also evens out a machine that gives some workers less time.
constexpr int CHUNK_ROWS = 32;
static_assert(COMP_DOMAIN_SIZE_Y % CHUNK_ROWS == 0, "chunks of whole rows");

// Calls chunk(j0, k0, planes, state) for every chunk, in parallel; state is
// the calling worker's own State. Then every worker calls after(), within
// the same parallel region, for work shared out once all chunks are done.
struct NothingAfter {
  void operator()() const {}
};
template <typename State, typename Chunk, typename After = NothingAfter>
void for_each_chunk(Chunk chunk, After after = {}) {
  constexpr int blocks = COMP_DOMAIN_SIZE_Y / CHUNK_ROWS;
#pragma omp parallel
  {
    State state;
    const int runs = omp_get_num_threads();
#pragma omp for schedule(dynamic, 1)
    for (int c = 0; c < blocks * runs; ++c) {
      const int run = c / blocks, k0 = run * COMP_DOMAIN_SIZE_Z / runs;
      chunk(c % blocks * CHUNK_ROWS, k0, (run + 1) * COMP_DOMAIN_SIZE_Z / runs - k0, state);
    }
    after();
  }
}

// A worker's derivatives of the rows of a chunk.
struct ChunkDerivatives {
  std::vector<RowDerivatives> row = std::vector<RowDerivatives>(CHUNK_ROWS);
};

// Calls plane(j0, k, d) for every chunk (rows j0 ... j0 + CHUNK_ROWS - 1) and
// every plane k of it in order, d being the calling worker's derivatives
// of the chunk's rows.
template <typename Plane>
void for_each_chunk_plane(Plane plane) {
  for_each_chunk<ChunkDerivatives>([&](int j0, int k0, int planes, ChunkDerivatives& d) {
    for (int k = k0; k < k0 + planes; ++k) plane(j0, k, d.row.data());
  });
}

}  // namespace native
