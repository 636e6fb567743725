// The second substep kernel as native loops over the rows of the domain:
// nu/3 grad(div u) into the velocity w-arrays and destinations, and in the
// last substep the forcing into the destinations; in the last two each
// row's destinations to the step's non-finite flag, as the kernel does.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "integration/native_rows.h"
#include "integration/native_substep.h"

namespace {

// Whether any of the row's values is NaN or infinite: only then does the
// largest magnitude, taken on the bits with the sign cleared, reach the
// all-ones exponent. An unsigned max vectorises with no compare per point,
// in half the time of an OR of comparisons (measured, 512-bit vectors).
__attribute__((noinline)) bool row_nonfinite(const float* __restrict__ l, const float* __restrict__ x,
                                             const float* __restrict__ y, const float* __restrict__ z) {
  constexpr uint32_t MAGNITUDE = 0x7fffffffu, EXPONENT = 0x7f800000u;
  uint32_t largest = 0;
  for (int i = 0; i < COMP_DOMAIN_SIZE_X; ++i) {
    uint32_t bits[4];
    std::memcpy(&bits[0], l + i, sizeof(float));
    std::memcpy(&bits[1], x + i, sizeof(float));
    std::memcpy(&bits[2], y + i, sizeof(float));
    std::memcpy(&bits[3], z + i, sizeof(float));
    for (uint32_t b : bits) largest = std::max(largest, b & MAGNITUDE);
  }
  return largest >= EXPONENT;
}

template <int substep, bool forced>
struct SecondHalfRows {
  static void run(const float* div, const float* lnrho, float* ux, float* uy, float* uz, float* w_ux, float* w_uy,
                  float* w_uz) {
#pragma omp parallel for collapse(2) schedule(static)
    for (int k = 0; k < COMP_DOMAIN_SIZE_Z; ++k)
      for (int j = 0; j < COMP_DOMAIN_SIZE_Y; ++j) {
        const int g = grid_point(0, j, k), w = w_point(0, j, k);
        const float* const d = div + g;
        constexpr int gz = GRID_Z_OFFSET;
        native::second_half_row<substep, forced>(d, GRID_Y_OFFSET, d - 3 * gz, d - 2 * gz, d - gz, d + gz, d + 2 * gz,
                                                 d + 3 * gz, ux + g, uy + g, uz + g, w_ux + w, w_uy + w, w_uz + w, j,
                                                 k);
        if (substep >= 1) native_note_row(lnrho + g, ux + g, uy + g, uz + g);
      }
  }
};

}  // namespace

void native_note_row(const float* lnrho, const float* uu_x, const float* uu_y, const float* uu_z) {
  if (row_nonfinite(lnrho, uu_x, uu_y, uu_z)) atomicOr(&d_written_nonfinite, 1);
}

void native_second_half(int substep, const SubstepArrays& a) {
  auto* const rows = native::second_half_instance<SecondHalfRows>(substep);
  rows(a.div_uu, a.dest.field[LNRHO], a.dest.field[UU_X], a.dest.field[UU_Y], a.dest.field[UU_Z], a.w.field[UU_X],
       a.w.field[UU_Y], a.w.field[UU_Z]);
}
