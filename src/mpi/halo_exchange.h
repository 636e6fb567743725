// The fill of the ghost faces from the neighbouring blocks: the four fields
// after each substep (and at start-up) and d_div_uu between the kernels of a
// substep. Each fills exactly the cells the periodic fill fills: the face
// layers are packed on the device, travel with non-blocking point-to-point
// calls on the Cartesian communicator and are unpacked on the device. The
// receives of the next exchange of a kind are posted as soon as the last one
// is unpacked, so they wait while the kernels run. A block that is its own
// neighbour along an axis (one block along it) fills that axis's faces with
// the periodic copies of boundcond.h while the other layers travel; a run of
// one block keeps the integrator's periodic fills (sheared ones too).
// With shear built in, the blocks at the box's x ends of a larger run shear
// their x ghost cells across the box's boundary (mpi/sheared_x_faces.h).
#pragma once

#include "fields/field_set.h"
#include "mpi/decomposition.h"

// Sets the substep fills of the integrator to the exchanges, when there is
// more than one block. The first exchange allocates the face buffers (cuda
// backend: device buffers, staged through pinned host buffers unless the MPI
// library takes device memory) and posts the first receives.
void start_halo_exchanges(const Decomposition& d);
// Cancels the outstanding receives and frees the buffers.
void stop_halo_exchanges();

void exchange_fields(const FieldSet& fields);
void exchange_scalar(float* d_scal);

// Milliseconds spent in the exchanges since the last reset.
double halo_exchange_ms();
void reset_halo_exchange_ms();
