// The shift of the sheared x faces in time. A pattern the background flow
// U_y = -q Omega x carries obeys f(x + L_x, y, t) = f(x, y + q Omega L_x t, t):
// the upper x ghost cells take their source column at y - d_DELTA_Y
// (boundaries/shear_interpolation.cuh), so d_DELTA_Y is -q Omega L_x t,
// taken into [0, L_y).
#pragma once

// The shift d_DELTA_Y of the sheared x faces at time t, in [0, L_y): one
// that rounds to L_y in single precision is 0 (as is one at a time that is
// not a number).
float shear_shift(double t);

// Uploads d_DELTA_Y: the shift at t with shear built in (LSHEAR), else 0.
void set_shear_shift(double t);
