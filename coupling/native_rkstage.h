// The host backend's native form of the one-substep kernel: per plane of a
// chunk, the first substep kernel's rates and 2N update (the program's
// native rows, without storing the divergence), then per row nu/3
// grad(div u) from the second
// and mixed derivatives of the velocity, with every sum in the kernel's
// order, into the velocity w-arrays and destinations. The kernel's march
// spreads a mixed z sum over the planes it passes; here each point's sum is
// formed at once, pair by pair in the same order, so the bits are the
// kernel's. Included by rkstage.cu on the host backend only.
#pragma once

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "integration/native_rows.h"
#include "integration/rk_update.cuh"
#include "integration/stencils.cuh"
#include "mixed_derivatives.cuh"
#include "physics/rates.cuh"

namespace rkstage {

// The grad-div term of row (j, k) added to the velocity w-arrays and the
// destinations the first-half part of the row has just written; every
// pointer at the row's first point.
template <int substep>
__attribute__((noinline)) void grad_div_row(const float* __restrict__ ux, const float* __restrict__ uy,
                                            const float* __restrict__ uz, float* __restrict__ w_ux,
                                            float* __restrict__ w_uy, float* __restrict__ w_uz,
                                            float* __restrict__ ux_dest, float* __restrict__ uy_dest,
                                            float* __restrict__ uz_dest) {
  const float t = grad_div_factor();
  const float beta_dt = rk_beta(substep) * d_DT;
  for (int i = 0; i < native::ROW; ++i) {
    const float d2x_ux = second_derivative_at(ux, i, 1, d_DIFF2_DX_DIV);
    const float d2y_uy = second_derivative_at(uy, i, GRID_Y_OFFSET, d_DIFF2_DY_DIV);
    const float d2z_uz = second_derivative_at(uz, i, GRID_Z_OFFSET, d_DIFF2_DZ_DIV);
    const float dxy_ux = mixed_derivative_at(ux, i, GRID_Y_OFFSET, 1, d_DIFFMN_DXDY_DIV);
    const float dxy_uy = mixed_derivative_at(uy, i, GRID_Y_OFFSET, 1, d_DIFFMN_DXDY_DIV);
    const float dxz_ux = mixed_derivative_at(ux, i, GRID_Z_OFFSET, 1, d_DIFFMN_DXDZ_DIV);
    const float dxz_uz = mixed_derivative_at(uz, i, GRID_Z_OFFSET, 1, d_DIFFMN_DXDZ_DIV);
    const float dyz_uy = mixed_derivative_at(uy, i, GRID_Z_OFFSET, GRID_Y_OFFSET, d_DIFFMN_DYDZ_DIV);
    const float dyz_uz = mixed_derivative_at(uz, i, GRID_Z_OFFSET, GRID_Y_OFFSET, d_DIFFMN_DYDZ_DIV);
    const float grad_x = t * ((d2x_ux + dxy_uy) + dxz_uz);
    const float grad_y = t * ((dxy_ux + d2y_uy) + dyz_uz);
    const float grad_z = t * ((dxz_ux + dyz_uy) + d2z_uz);
    ux_dest[i] = add_grad_div(grad_x, beta_dt, w_ux, i, ux_dest, i);
    uy_dest[i] = add_grad_div(grad_y, beta_dt, w_uy, i, uy_dest, i);
    uz_dest[i] = add_grad_div(grad_z, beta_dt, w_uz, i, uz_dest, i);
  }
}

template <int substep>
void native_substep_rows(const SubstepArrays& a) {
  native::for_each_chunk_plane([&](int j0, int k) {
    native::first_half_rows<substep>(a, j0, native::CHUNK_ROWS, k);
    for (int j = j0; j < j0 + native::CHUNK_ROWS; ++j) {
      const int g = grid_point(0, j, k), w = w_point(0, j, k);
      const FieldSet &s = a.src, &wf = a.w, &dest = a.dest;
      grad_div_row<substep>(s.field[UU_X] + g, s.field[UU_Y] + g, s.field[UU_Z] + g, wf.field[UU_X] + w,
                            wf.field[UU_Y] + w, wf.field[UU_Z] + w, dest.field[UU_X] + g, dest.field[UU_Y] + g,
                            dest.field[UU_Z] + g);
    }
  });
}

// One substep, as the kernel computes it for isubstep (any value but 0 and 1
// takes the last substep's coefficients, as the kernel does); a.div_uu is
// null, the divergence is not stored.
inline void native_substep(int isubstep, const SubstepArrays& a) {
  auto* const rows = isubstep == 0   ? native_substep_rows<0>
                     : isubstep == 1 ? native_substep_rows<1>
                                     : native_substep_rows<2>;
  rows(a);
}

}  // namespace rkstage
