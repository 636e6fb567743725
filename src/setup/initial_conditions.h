// Initial conditions on the host grid arrays (padded layout, x fastest).
#pragma once

// The entry points used by the driver: the density and velocity profiles that
// INITRHO and INITVEL choose (setup/initial_profiles_list.h); the delivered
// ones are a constant log density and a Gaussian profile along x in uu_x.
void lnrho_init(float* lnrho);
void hydro_init(float* uu_x, float* uu_y, float* uu_z);

// Sets every cell of the four arrays to 0, with a message.
void set_grids_zero(float* lnrho, float* uu_x, float* uu_y, float* uu_z);

// Profiles. Whole-grid profiles fill every cell; the others fill the
// computational domain and leave the rest of the array as it was.
void lnrho_const(float* lnrho);
void uu_const(float* uu);
void xgaussian_wave(float* uu);
void ygaussian_wave(float* uu);
void zgaussian_wave(float* uu);
void sin_kx_wave(float* uu);
void sin_ky_wave(float* uu);
void sin_kz_wave(float* uu);
void periodic_step_function_x(float* uu);
void periodic_step_function_y(float* uu);
void periodic_step_function_z(float* uu);
void gaussian_3d_ball(float* uu);
void uniform_random_velocity(float* uu_x, float* uu_y, float* uu_z);
void gaussian_radial_explosion(float* uu_x, float* uu_y, float* uu_z);
