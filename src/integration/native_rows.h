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
// The first kernel's row is one loop: a point's derivatives go straight
// into its rates, none is stored and read back. The row loops sit in
// functions of their own with restrict-qualified pointers, called from
// inside the parallel region; only then does g++ vectorise them.
//
// Host backend only.
#pragma once

#include <omp.h>

#include <algorithm>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/grid_layout.cuh"
#include "fields/field_set.h"
#include "integration/rk_second_half.cuh"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "physics/rates.cuh"

namespace native {
// Each file that includes this one compiles its own copy of the loops, for
// its own -march: the coupling's objects are built for a portable level, and
// shared (inline) instances would let the linker run those in the program.
namespace {

// The vector width of each row kind, a build option (the faster width
// depends on the core; every element's arithmetic is the same in any width,
// so the bits are too). The divergence row goes with the first kernel's.
#define NATIVE_VECTORS_(bits) "prefer-vector-width=" #bits
#define NATIVE_VECTORS(bits) NATIVE_VECTORS_(bits)
#define FIRST_HALF_VECTORS NATIVE_VECTORS(GPUHYDRO_FIRST_HALF_VECTOR_WIDTH)
#define SECOND_HALF_VECTORS NATIVE_VECTORS(GPUHYDRO_SECOND_HALF_VECTOR_WIDTH)

constexpr int ROW = COMP_DOMAIN_SIZE_X;

// Everything the first kernel does for the points of one row: the
// gradients of the four fields and the Laplacians of the velocity
// components at a point go straight into its rates and their 2N update
// (rk_update of every field), and div u into div when store_div, so that
// none of the derivatives leaves the registers.
template <int substep, bool store_div>
__attribute__((noinline, target(FIRST_HALF_VECTORS))) void first_half_row(
    const float* __restrict__ lnrho, const float* __restrict__ ux, const float* __restrict__ uy,
    const float* __restrict__ uz, float* __restrict__ w_lnrho, float* __restrict__ w_ux, float* __restrict__ w_uy,
    float* __restrict__ w_uz, float* __restrict__ lnrho_dest, float* __restrict__ ux_dest, float* __restrict__ uy_dest,
    float* __restrict__ uz_dest, float* __restrict__ div) {
  for (int i = 0; i < ROW; ++i) {
    const auto gradient = [i](const float* f) {
      return Vec3{first_derivative_at(f, i, 1, d_DIFF1_DX_DIV),
                  first_derivative_at(f, i, GRID_Y_OFFSET, d_DIFF1_DY_DIV),
                  first_derivative_at(f, i, GRID_Z_OFFSET, d_DIFF1_DZ_DIV)};
    };
    const auto lap = [i](const float* f) {
      return laplacian({second_derivative_at(f, i, 1, d_DIFF2_DX_DIV),
                        second_derivative_at(f, i, GRID_Y_OFFSET, d_DIFF2_DY_DIV),
                        second_derivative_at(f, i, GRID_Z_OFFSET, d_DIFF2_DZ_DIV)});
    };
    const Rates rate = point_rates({ux[i], uy[i], uz[i]}, gradient(lnrho), gradient(ux), gradient(uy), gradient(uz),
                                   {lap(ux), lap(uy), lap(uz)}, d_BLOCK_ORIGIN_X + i);
    if (store_div) div[i] = rate.div;
    rk_update(substep, rate.lnrho, lnrho[i], w_lnrho, i, lnrho_dest, i);
    rk_update(substep, rate.uu_x, ux[i], w_ux, i, ux_dest, i);
    rk_update(substep, rate.uu_y, uy[i], w_uy, i, uy_dest, i);
    rk_update(substep, rate.uu_z, uz[i], w_uz, i, uz_dest, i);
  }
}

// div u of the row whose velocity rows start at ux, uy, uz, as the first
// kernel forms it.
inline __attribute__((noinline, target(FIRST_HALF_VECTORS))) void divergence_row(const float* __restrict__ ux,
                                                                                 const float* __restrict__ uy,
                                                                                 const float* __restrict__ uz,
                                                                                 float* __restrict__ div) {
  for (int i = 0; i < ROW; ++i)
    div[i] = divergence(first_derivative_at(ux, i, 1, d_DIFF1_DX_DIV),
                        first_derivative_at(uy, i, GRID_Y_OFFSET, d_DIFF1_DY_DIV),
                        first_derivative_at(uz, i, GRID_Z_OFFSET, d_DIFF1_DZ_DIV));
}

// What the second substep kernel does for the points of row (j, k), with
// the divergence taken from div (the row, x neighbours beside it, y
// neighbours div_stride_y apart) and from the rows of the planes z-3 ... z+3
// (z[n] for the plane n - 3; z[3] is not read); the velocity pointers at the
// row's first point.
template <int substep, bool forced>
__attribute__((noinline, target(SECOND_HALF_VECTORS))) void second_half_row(
    const float* __restrict__ div, int div_stride_y, const float* __restrict__ z0, const float* __restrict__ z1,
    const float* __restrict__ z2, const float* __restrict__ z4, const float* __restrict__ z5,
    const float* __restrict__ z6, float* __restrict__ ux, float* __restrict__ uy, float* __restrict__ uz,
    float* __restrict__ w_ux, float* __restrict__ w_uy, float* __restrict__ w_uz, int j, int k) {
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

// Asks the memory for the cache lines of the ROW values from `row` on, to
// read (write = false) or to overwrite. Prefetching never changes a value.
template <bool write>
void prefetch_row(const float* row) {
  constexpr int LINE_FLOATS = 16;
  for (int i = 0; i < ROW; i += LINE_FLOATS) __builtin_prefetch(row + i, write);
  __builtin_prefetch(row + ROW - 1, write);
}

// What the first substep kernel does for the rows j0 ... j0 + rows - 1 of
// plane k (div u stored when a.div_uu is not null). While a row is computed
// the lines of the next one's new values are asked for: its row of each
// source three planes up (the other rows it reads were read for earlier rows
// and planes, and are in cache), and the rows of its w-arrays, destinations
// and divergence. Left to themselves, the hardware's prefetchers lose track
// of the forty-odd short streams a row reads, and those values come from
// memory one miss at a time: the kernel over the grid took twice and more
// the time of its rows run from the cache.
template <int substep>
void first_half_rows(const SubstepArrays& a, int j0, int rows, int k) {
  const float* const* s = a.src.field;
  float* const* wf = a.w.field;
  float* const* dest = a.dest.field;
  const auto row = a.div_uu ? first_half_row<substep, true> : first_half_row<substep, false>;
  for (int j = j0; j < j0 + rows; ++j) {
    const int g = grid_point(0, j, k), w = w_point(0, j, k);
    if (j + 1 < j0 + rows) {
      const int g_next = grid_point(0, j + 1, k), w_next = w_point(0, j + 1, k), g_front = grid_point(0, j + 1, k + 3);
      for (int f = 0; f < FIELD_COUNT; ++f) {
        prefetch_row<false>(s[f] + g_front);
        if (substep > 0) prefetch_row<true>(wf[f] + w_next);
        prefetch_row<true>(dest[f] + g_next);
      }
      if (a.div_uu) prefetch_row<true>(a.div_uu + g_next);
    }
    row(s[0] + g, s[1] + g, s[2] + g, s[3] + g, wf[0] + w, wf[1] + w, wf[2] + w, wf[3] + w, dest[0] + g, dest[1] + g,
        dest[2] + g, dest[3] + g, a.div_uu ? a.div_uu + g : nullptr);
  }
}

// The chunks a pass shares out among its workers: CHUNK_ROWS rows by a run
// of planes. A chunk marches up through its planes, so that the planes its z
// stencils read (a z window, as the kernel keeps in registers) stay in the
// core's cache from one plane to the next. At 16 rows, the seven planes of
// the four sources that a plane's rows read (three more rows on either side
// for the y stencils: about 0.36 MB) and the four planes of the nine arrays
// the substep's pass writes and comes back to (0.3 MB) fit in a 1 MiB L2; at
// 32 rows they take about 1.2 MB, and the step took 8 % longer at 1 worker
// (docs/performance.md). The work is the blocks of
// CHUNK_ROWS rows times the planes, (block, plane) pairs in the order block
// by block, plane by plane, cut into PIECES_PER_WORKER equal runs per worker
// (runs differ by at most one pair), each a run of planes in one block or
// two: chunks few and long, so that little of the work goes to the planes
// below and above a chunk that its z stencils read. The workers take the
// runs one at a time, which evens out a machine that gives some workers
// less time.
constexpr int CHUNK_ROWS = 16;
constexpr int PIECES_PER_WORKER = 2;
static_assert(COMP_DOMAIN_SIZE_Y % CHUNK_ROWS == 0, "chunks of whole rows");

// Calls chunk(j0, k0, planes, state) for every chunk, in parallel; state is
// the calling worker's own State.
template <typename State, typename Chunk>
void for_each_chunk(Chunk chunk) {
  constexpr long blocks = COMP_DOMAIN_SIZE_Y / CHUNK_ROWS, pairs = blocks * COMP_DOMAIN_SIZE_Z;
#pragma omp parallel
  {
    State state;
    const long pieces = PIECES_PER_WORKER * omp_get_num_threads();
#pragma omp for schedule(dynamic, 1)
    for (long piece = 0; piece < pieces; ++piece) {
      const long last = (piece + 1) * pairs / pieces;
      for (long pair = piece * pairs / pieces; pair < last;) {
        const int k0 = (int)(pair % COMP_DOMAIN_SIZE_Z);
        const int planes = (int)std::min<long>(last - pair, COMP_DOMAIN_SIZE_Z - k0);
        chunk((int)(pair / COMP_DOMAIN_SIZE_Z) * CHUNK_ROWS, k0, planes, state);
        pair += planes;
      }
    }
  }
}

// Calls plane(j0, k) for every chunk (rows j0 ... j0 + CHUNK_ROWS - 1) and
// every plane k of it in order.
template <typename Plane>
void for_each_chunk_plane(Plane plane) {
  struct Nothing {};
  for_each_chunk<Nothing>([&](int j0, int k0, int planes, Nothing&) {
    for (int k = k0; k < k0 + planes; ++k) plane(j0, k);
  });
}

}  // namespace
}  // namespace native
