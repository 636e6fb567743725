// The synthetic debug grids of the self-test.
#include "setup/debug_grids.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "setup/grid_loops.h"

namespace {

// The index pattern of the debug grids on the cells where keep(i, j, k) holds.
template <typename Keep>
void index_pattern(float* lnrho, float* uu_x, float* uu_y, float* uu_z, Keep keep) {
  for_grid([&](int idx, int i, int j, int k) {
    if (!keep(i, j, k)) return;
    lnrho[idx] = (float)(j + i - k);
    uu_x[idx] = (float)i;
    uu_y[idx] = (float)j;
    uu_z[idx] = (float)k;
  });
}

}  // namespace

void debug_clear_grid(float* lnrho, float* uu_x, float* uu_y, float* uu_z) {
  for (float* a : {lnrho, uu_x, uu_y, uu_z}) fill_whole_grid(a, 0.0f);
}

void debug_grid_init(float* lnrho, float* uu_x, float* uu_y, float* uu_z, int type) {
  srand(RANDOM_SEED);
  debug_clear_grid(lnrho, uu_x, uu_y, uu_z);
  auto everywhere = [](int, int, int) { return true; };
  switch (type) {
    case 0:
      index_pattern(lnrho, uu_x, uu_y, uu_z, everywhere);
      break;
    case 1:
      for_grid([&](int idx, int, int, int) {
        for (float* a : {lnrho, uu_x, uu_y, uu_z}) a[idx] = (float)(rand() % RANDOM_SEED);
      });
      break;
    case 2:
      for_domain([&](int idx, float, float, float) {
        lnrho[idx] = 5.0f;
        uu_x[idx] = 6.0f;
        uu_y[idx] = 7.0f;
        uu_z[idx] = 8.0f;
      });
      break;
    case 3:
      // The type 0 pattern with the domain cut out.
      debug_grid_init(lnrho, uu_x, uu_y, uu_z, 0);
      for_domain([&](int idx, float, float, float) { lnrho[idx] = uu_x[idx] = uu_y[idx] = uu_z[idx] = 0.0f; });
      break;
    case 4:
      for_grid([&](int idx, int, int, int) {
        lnrho[idx] = 8.0f;
        uu_x[idx] = 8.0f;
        uu_z[idx] = 6.0f;
      });
      break;
    case 5:
      for_grid([&](int idx, int i, int j, int k) {
        if (in_domain(i, j, k) && i >= 62 && i <= 66) lnrho[idx] = (float)(25.0 * 1e-4 / 10.0);
      });
      break;
    case 6:
      index_pattern(lnrho, uu_x, uu_y, uu_z, in_domain);
      break;
    case 7: {
      // Four strips in the top three planes of the domain; later strips win
      // where they cross.
      struct Strip {
        bool along_i;  // the strip runs along i over the whole domain
        int lo, hi;    // its extent in the other in-plane index
        float value;
      };
      const Strip strips[] = {{true, CY_BOT, CY_BOT + 2, 10.0f},
                              {true, CY_TOP - 3, CY_TOP - 1, 20.0f},
                              {false, CX_TOP - 3, CX_TOP - 1, 40.0f},
                              {false, CX_BOT, CX_BOT + 2, 50.0f}};
      for (const Strip& s : strips) {
        for_grid([&](int idx, int i, int j, int k) {
          int across = s.along_i ? j : i;
          if (!in_domain(i, j, k) || k < CZ_TOP - 3 || across < s.lo || across > s.hi) return;
          lnrho[idx] = s.value;
          uu_x[idx] = (float)i;
          uu_y[idx] = (float)j;
          uu_z[idx] = (float)k;
        });
      }
      break;
    }
    case 8:
      break;
    default:
      puts("Invalid type in init_grid!");
      exit(-1);
  }
}
