// The second substep kernel as native loops over the rows of the domain:
// nu/3 grad(div u) into the velocity w-arrays and destinations, and in the
// last substep the forcing into the destinations.
#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "integration/native_rows.h"
#include "integration/native_substep.h"
#include "integration/rk_second_half.cuh"
#include "integration/stencils.cuh"

namespace {

using native::ROW;
using native::STRIDE_Y;
using native::STRIDE_Z;

// Row (j, k); every pointer at the row's first point.
template <int substep, bool forced>
__attribute__((noinline)) void second_half_row(const float* __restrict__ div, float* __restrict__ ux,
                                               float* __restrict__ uy, float* __restrict__ uz, float* __restrict__ w_ux,
                                               float* __restrict__ w_uy, float* __restrict__ w_uz, int j, int k) {
  const float beta_dt = rk_beta(substep) * d_DT;
  for (int i = 0; i < ROW; ++i) {
    const Vec3 grad_div = {first_derivative_at(div, i, 1, d_DIFF1_DX_DIV),
                           first_derivative_at(div, i, STRIDE_Y, d_DIFF1_DY_DIV),
                           first_derivative_at(div, i, STRIDE_Z, d_DIFF1_DZ_DIV)};
    add_grad_div_and_force(grad_div, beta_dt, forced, w_ux, w_uy, w_uz, i, ux, uy, uz, i, i, j, k);
  }
}

template <int substep, bool forced>
void second_half_rows(const float* div, float* ux, float* uy, float* uz, float* w_ux, float* w_uy, float* w_uz) {
#pragma omp parallel for collapse(2) schedule(static)
  for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k)
    for (int j = 0; j < COMP_DOMAIN_SIZE_Y; ++j) {
      const int g = native::grid_row(j, k), w = native::w_row(j, k);
      second_half_row<substep, forced>(div + g, ux + g, uy + g, uz + g, w_ux + w, w_uy + w, w_uz + w, j, k);
    }
}

}  // namespace

void native_second_half(int substep, const float* div_uu, float* uu_x_dest, float* uu_y_dest, float* uu_z_dest,
                        float* w_uu_x, float* w_uu_y, float* w_uu_z) {
  // Like the launch, any substep but 0 and 1 runs the last one; the forcing
  // acts once per full step, at full strength, on the new state only.
  auto* const rows = substep == 0                         ? second_half_rows<0, false>
                     : substep == 1                       ? second_half_rows<1, false>
                     : d_LFORCING == 1 && d_FTRIGGER == 0 ? second_half_rows<2, true>
                                                          : second_half_rows<2, false>;
  rows(div_uu, uu_x_dest, uu_y_dest, uu_z_dest, w_uu_x, w_uu_y, w_uu_z);
}
