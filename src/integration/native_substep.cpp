// A whole substep in one pass: what the first kernel, the periodic fill of
// the divergence, the second kernel and the periodic fill of the
// destinations leave, bit for bit, with the destinations and w-arrays of a
// row still in cache when the second kernel's part comes back to them three
// planes later, and the fills in the same parallel region.
//
// The domain goes in the chunks of native_rows.h, each marching up through
// z. At plane p the divergence of plane p enters a window of seven planes of
// the chunk's rows and three halo rows on either side (each row with
// periodic copies of its x ends): the chunk's own rows of its own planes get
// the whole first kernel (which stores the divergence), every other row of
// the window gets the divergence of the periodic image inside the domain:
// copied from the divergence array when the chunk that has the row as its
// own has stored it there, else formed, the same bits the first kernel
// stores there (the chunks beside a chunk run at the same time or earlier or
// later, so some rows are there and some not yet). Then plane p - 3 has all
// its divergence neighbours and gets the second kernel. Each row's periodic
// images go into the ghost cells as soon as the row is final, while it is
// in cache: the divergence and density after the first kernel's part, the
// velocities after the second's; so the arrays end as the periodic fills
// after the kernels leave them.
#include <atomic>
#include <vector>

#include "boundaries/native_boundcond.h"
#include "config/config.h"
#include "integration/native_rows.h"
#include "integration/native_substep.h"

namespace {

using native::CHUNK_ROWS;
using native::ROW;

constexpr int HALO = BOUND_SIZE;
constexpr int WINDOW_PLANES = 2 * HALO + 1;
constexpr int WINDOW_ROWS = CHUNK_ROWS + 2 * HALO;
constexpr int WINDOW_ROW = ROW + 2 * HALO;

constexpr int periodic(int n, int size) { return (n % size + size) % size; }

// Whether the divergence of the rows of block b (rows b * CHUNK_ROWS on) of
// plane k is in the divergence array: the chunk that has them as its own
// sets the flag once it has stored them (so its own rows of its own planes
// are always there), and a chunk that needs them beside its own copies them
// from there instead of forming them again.
constexpr int BLOCKS = COMP_DOMAIN_SIZE_Y / CHUNK_ROWS;
std::atomic<bool> stored[BLOCKS][COMP_DOMAIN_SIZE_Z];

bool is_stored(int j, int k) {
  return stored[periodic(j, COMP_DOMAIN_SIZE_Y) / CHUNK_ROWS][periodic(k, COMP_DOMAIN_SIZE_Z)].load(
      std::memory_order_acquire);
}

// Row r (0 = three rows below the chunk) of plane p in a worker's window;
// element HALO is the row's first point.
float* window_row(float* window, int p, int r) {
  return window + (periodic(p, WINDOW_PLANES) * WINDOW_ROWS + r) * WINDOW_ROW;
}

// A row of divergence into a window row, its x ends copied periodically.
void to_window(const float* div, float* row) {
  for (int n = 0; n < HALO; ++n) {
    row[n] = div[ROW - HALO + n];
    row[HALO + ROW + n] = div[n];
  }
  for (int i = 0; i < ROW; ++i) row[HALO + i] = div[i];
}

template <int substep, bool forced>
void chunk(const SubstepArrays& a, int j0, int k0, int planes, float* window) {
  float* const first_final[2] = {a.div_uu, a.dest.field[LNRHO]};
  float div[ROW];
  for (int p = k0 - HALO; p < k0 + planes + HALO; ++p) {
    const bool own_plane = p >= k0 && p < k0 + planes;
    if (own_plane) {
      native::first_half_rows<substep>(a, j0, CHUNK_ROWS, p);
      stored[j0 / CHUNK_ROWS][p].store(true, std::memory_order_release);
      for (int j = j0; j < j0 + CHUNK_ROWS; ++j) native_periodic_images_of_row(first_final, 2, j, p);
    }
    for (int r = 0; r < WINDOW_ROWS; ++r) {
      const int j = j0 - HALO + r;
      const int g = grid_point(0, periodic(j, COMP_DOMAIN_SIZE_Y), periodic(p, COMP_DOMAIN_SIZE_Z));
      if (is_stored(j, p)) {
        to_window(a.div_uu + g, window_row(window, p, r));
      } else {
        native::divergence_row(a.src.field[UU_X] + g, a.src.field[UU_Y] + g, a.src.field[UU_Z] + g, div);
        to_window(div, window_row(window, p, r));
      }
    }
    const int k = p - HALO;
    if (k < k0) continue;
    for (int j = j0; j < j0 + CHUNK_ROWS; ++j) {
      const int r = j - j0 + HALO, g = grid_point(0, j, k), w = w_point(0, j, k);
      const auto plane = [&](int dz) { return window_row(window, k + dz, r) + HALO; };
      native::second_half_row<substep, forced>(plane(0), WINDOW_ROW, plane(-3), plane(-2), plane(-1), plane(1),
                                               plane(2), plane(3), a.dest.field[UU_X] + g, a.dest.field[UU_Y] + g,
                                               a.dest.field[UU_Z] + g, a.w.field[UU_X] + w, a.w.field[UU_Y] + w,
                                               a.w.field[UU_Z] + w, j, k);
      if (substep >= 1)
        native_note_row(a.dest.field[LNRHO] + g, a.dest.field[UU_X] + g, a.dest.field[UU_Y] + g,
                        a.dest.field[UU_Z] + g);
      native_periodic_images_of_row(a.dest.field + UU_X, 3, j, k);
    }
  }
}

// A worker's window.
struct Window {
  std::vector<float> planes = std::vector<float>(WINDOW_PLANES * WINDOW_ROWS * WINDOW_ROW);
};

// The chunks, with the periodic images of the divergence and of the
// destinations.
template <int substep, bool forced>
struct Chunks {
  static void run(const SubstepArrays& a) {
    for (auto& block : stored)
      for (std::atomic<bool>& plane : block) plane.store(false, std::memory_order_relaxed);
    native::for_each_chunk<Window>(
        [&](int j0, int k0, int planes, Window& w) { chunk<substep, forced>(a, j0, k0, planes, w.planes.data()); });
  }
};

}  // namespace

void native_substep(int substep, const SubstepArrays& a) {
  auto* const pass = native::second_half_instance<Chunks>(substep);
  pass(a);
  native::report_blocks_on_multiprocessor_4();
}
