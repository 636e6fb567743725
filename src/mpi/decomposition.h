// The split of the periodic box among the processes of MPI_COMM_WORLD: a grid
// of PX x PY x PZ blocks, each of the compiled block geometry, one per
// process, on a periodic Cartesian communicator. The box's cells per axis
// are the blocks' times the blocks per axis.
#pragma once

#include <mpi.h>

#include <string>

#include "config/config.h"

// The compiled block, per axis: computational cells, first computational
// index and padded extent of its arrays.
constexpr int BLOCK_CELLS[3] = {COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z};
constexpr int BLOCK_BOT[3] = {CX_BOT, CY_BOT, CZ_BOT};
constexpr int BLOCK_PADDED[3] = {NX, NY, NZ};

struct Decomposition {
  MPI_Comm cart;           // the blocks' periodic Cartesian communicator
  int rank, size;          // this process in it, and the number of blocks
  int blocks[3];           // blocks per axis
  int coords[3];           // this block's place in the grid of blocks
  int lower[3], upper[3];  // ranks of the neighbouring blocks along each axis
};

// The grid of blocks for `processes` processes: `requested` when it is not
// all zeros (it must then hold exactly that many blocks), otherwise the one
// MPI_Dims_create chooses. False, with the reason in *error, when there is
// none or the box it makes is too large for the snapshot layout.
bool choose_blocks(const int requested[3], int processes, int blocks[3], std::string* error);

// The Cartesian communicator of a grid of blocks over MPI_COMM_WORLD, and the
// geometry of the box (box_cells, box_origin of config.h) for this block.
Decomposition decompose(const int blocks[3]);
void release(Decomposition* d);

// The cells [*lo, *hi) of the box's padded grid along `axis` that the block
// at grid coordinate `coord` writes to the box's files: its computational
// cells, and for the blocks at the box's faces the ghost layers and pads
// beyond them as well. Every cell of the box belongs to exactly one block.
void owned_range(const Decomposition& d, int axis, int coord, int* lo, int* hi);

// Box index of the first padded cell of a block's arrays along `axis`.
inline int block_offset(int axis, int coord) { return coord * BLOCK_CELLS[axis]; }
