#include "mpi/decomposition.h"

#include <climits>

// The box's geometry that config.h names for the units of gpuhydro_mpi.
int box_cells[3] = {COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z};
int box_origin[3] = {0, 0, 0};

namespace {

// Padded extent along `axis` of a box of `blocks` blocks: the block's padding
// around the box's cells.
long long box_padded(int axis, int blocks) {
  return (long long)blocks * BLOCK_CELLS[axis] + (BLOCK_PADDED[axis] - BLOCK_CELLS[axis]);
}

}  // namespace

bool choose_blocks(const int requested[3], int processes, int blocks[3], std::string* error) {
  const bool chosen = requested[0] != 0 || requested[1] != 0 || requested[2] != 0;
  long long count = 1;
  for (int a = 0; a < 3; a++) {
    blocks[a] = chosen ? requested[a] : 0;
    count *= chosen ? requested[a] : 1;
  }
  if (chosen && count != processes) {
    *error = "--blocks " + std::to_string(requested[0]) + "x" + std::to_string(requested[1]) + "x" +
             std::to_string(requested[2]) + " makes " + std::to_string(count) + " blocks, but there are " +
             std::to_string(processes) + " processes (one block each)";
    return false;
  }
  if (!chosen) MPI_Dims_create(processes, 3, blocks);

  // The grid information file and the file views count the box's padded
  // cells in ints.
  long long cells = 1;
  for (int a = 0; a < 3; a++) cells *= box_padded(a, blocks[a]);
  if (cells > INT_MAX) {
    *error = "a box of " + std::to_string(blocks[0] * BLOCK_CELLS[0]) + "x" +
             std::to_string(blocks[1] * BLOCK_CELLS[1]) + "x" + std::to_string(blocks[2] * BLOCK_CELLS[2]) +
             " cells is too large for the snapshot layout";
    return false;
  }
  return true;
}

Decomposition decompose(const int blocks[3]) {
  Decomposition d;
  const int periodic[3] = {1, 1, 1};
  for (int a = 0; a < 3; a++) d.blocks[a] = blocks[a];
  // Ranks keep their order: the block of rank 0 is the one at the box's origin.
  MPI_Cart_create(MPI_COMM_WORLD, 3, d.blocks, periodic, 0, &d.cart);
  MPI_Comm_rank(d.cart, &d.rank);
  MPI_Comm_size(d.cart, &d.size);
  MPI_Cart_coords(d.cart, d.rank, 3, d.coords);
  for (int a = 0; a < 3; a++) {
    MPI_Cart_shift(d.cart, a, 1, &d.lower[a], &d.upper[a]);
    box_cells[a] = d.blocks[a] * BLOCK_CELLS[a];
    box_origin[a] = block_offset(a, d.coords[a]);
  }
  return d;
}

void release(Decomposition* d) { MPI_Comm_free(&d->cart); }

void owned_range(const Decomposition& d, int axis, int coord, int* lo, int* hi) {
  const int start = block_offset(axis, coord) + BLOCK_BOT[axis];
  *lo = coord == 0 ? 0 : start;
  *hi = coord == d.blocks[axis] - 1 ? (int)box_padded(axis, d.blocks[axis]) : start + BLOCK_CELLS[axis];
}
