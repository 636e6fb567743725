// The time step from the Courant and viscous limits, and the time-series
// diagnostics of one state.
#pragma once

// Largest velocity magnitude -> min(CDT * dsmin / (umax + CS_SOUND), the
// viscous limit); with shear built in (LSHEAR) the background
// flow's speed at the box's x edges, |q Omega| DOMAIN_SIZE_X / 2, adds to
// umax + CS_SOUND. Prints "UMAX: ..." (umax); returns with the device idle.
float timestep_cuda(float* d_umax, float* d_partial_result, float* d_uu_x, float* d_uu_y, float* d_uu_z);

// The viscous force's limit at the grid's smallest spacing
// (physics/viscosity.h): no time step is larger.
float viscous_time_step();
