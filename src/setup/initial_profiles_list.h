// The initial states a build may choose with INITRHO and INITVEL (config.h,
// GPUHYDRO_CONFIG): one entry per line,
//   DENSITY_PROFILE(code, call, "what")    the call fills lnrho;
//   VELOCITY_PROFILE(code, call, "what")   the call fills uu_x, uu_y, uu_z.
// Fields start at 0 everywhere; a profile writes only what it names. No square
// brackets or semicolons in the texts (they are read as a CMake list).
// cmake/Config.cmake reads the codes and texts to check GPUHYDRO_CONFIG.
DENSITY_PROFILE(3, lnrho_const(lnrho), "constant log density LNRHO0")
VELOCITY_PROFILE(123, xgaussian_wave(uu_x), "uu_x a Gaussian of x of width UWIDTH")
VELOCITY_PROFILE(0, (void)0, "at rest")
VELOCITY_PROFILE(1, uniform_random_velocity(uu_x, uu_y, uu_z), "uu_x, uu_y, uu_z uniform random between -UVAL and UVAL")
VELOCITY_PROFILE(2, gaussian_radial_explosion(uu_x, uu_y, uu_z), "radial Gaussian shell at EXPLOSION_RADIUS")
VELOCITY_PROFILE(3, gaussian_3d_ball(uu_x), "uu_x a Gaussian ball of width UWIDTH")
VELOCITY_PROFILE(4, sin_ky_wave(uu_x), "uu_x = UVAL sin(4 y), a shear wave")
VELOCITY_PROFILE(5, sin_kx_wave(uu_x), "uu_x = UVAL sin(4 x), a sound wave")
VELOCITY_PROFILE(6, periodic_step_function_y(uu_x), "uu_x = UVAL tanh(cos(y) / UWIDTH), two shear layers")
