// The files of a box split among processes, the same files gpuhydro writes
// for its grid: one raw snapshot per field in the single-process layout
// generalised to the box (x fastest, ghost layers and pads included), written
// and read collectively with MPI-IO, each block writing the cells it owns
// (owned_range); and the planes that rank 0 writes alone, gathered from the
// blocks that hold them.
#pragma once

#include "mpi/decomposition.h"
#include "output/manifest.h"

// Saves a state of the box as save_state saves a state of the grid: the four
// fields to their snapshots and, with_grid_info, the grid information at
// state.time (rank 0), and the manifest with what `state` says of the state
// (rank 0's). Every rank writes its part of each snapshot's replacement;
// only when every process has written every part does rank 0 put the files in
// place (install_state), otherwise it removes the replacements and the old
// files stay as they were. Failures are reported on standard error. The same
// verdict on every process.
bool save_box_state(const Decomposition& d, float* const fields[4], const char* const paths[4], bool with_grid_info,
                    const Manifest& state);

// Reads the four fields (every block its whole padded array, ghost layers
// included) from snapshots of this box. The same verdict on every process.
bool load_box_snapshots(const Decomposition& d, const char* const paths[4], float* const fields[4]);

// The block's index along z of the box's padded plane z, or -1 when the plane
// is not among the cells the block owns.
int owned_plane(const Decomposition& d, int z);

// Gathers on rank 0 the part [x0, x1) x [y0, y1) of the box's padded plane z
// from the blocks that own it: planes[b] is this block's plane of buffer b
// (NX x NY floats, x fastest; read only on blocks that own the plane), and
// rank 0 receives buffer b in out[b], (x1 - x0) x (y1 - y0) floats.
void gather_box_plane(const Decomposition& d, int z, int x0, int x1, int y0, int y1, int buffers,
                      const float* const planes[], float* const out[]);
