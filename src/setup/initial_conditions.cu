#include "setup/initial_conditions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "config/config.h"
#include "setup/debug_grids.h"
#include "setup/grid_loops.h"

namespace {

// Gaussian of width UWIDTH centred at 0, of the float coordinate c.
float gaussian(float c) {
  double sq = (double)c * (double)c;
  return (float)(UVAL * exp(-sq / (2.0 * UWIDTH * UWIDTH)));
}
float sin_wave(float c) { return (float)(UVAL * sin(4.0 * (double)c)); }
float periodic_step(float c) { return (float)(UVAL * tanh(cos((double)c) / UWIDTH)); }

// Fills the domain with a profile of the coordinate along axis 0 (x), 1 (y)
// or 2 (z).
void along_axis(float* uu, int axis, float (*profile)(float)) {
  for_domain([&](int idx, float x, float y, float z) {
    const float c[3] = {x, y, z};
    uu[idx] = profile(c[axis]);
  });
}

// Squared distance from the origin, summed in double and stored as float.
float radius2(float x, float y, float z) { return (float)(((double)x * x + (double)y * y) + (double)z * z); }

// Azimuth of (x, y) in [0, 2 pi), by quadrant, with the range checks.
float azimuth(float xx, float yy) {
  float phi;
  if (xx < 0 && yy >= 0) {
    float xx_abs = -xx;
    phi = (float)(M_PI - atan((double)(yy / xx_abs)));
    if (phi < M_PI / 2.0 || phi > M_PI)
      printf("Explosion PHI WRONG -+: xx = %.3f, yy = %.3f, phi = %.3e/PI, M_PI = %.3e\n", xx, yy, phi / M_PI, M_PI);
  } else if (xx > 0 && yy < 0) {
    float yy_abs = -yy;
    phi = (float)(2.0 * M_PI - atan((double)(yy_abs / xx)));
    if (phi < (3.0 * M_PI) / 2.0 || phi > 2.0 * M_PI + 1e-6)
      printf("Explosion PHI WRONG +-: xx = %.3f, yy = %.3f, phi = %.3e/PI, M_PI = %.3e\n", xx, yy, phi / M_PI, M_PI);
  } else if (xx < 0 && yy < 0) {
    float xx_abs = -xx, yy_abs = -yy;
    phi = (float)(atan((double)(yy_abs / xx_abs)) + M_PI);
    if (phi < M_PI || phi > (3.0 * M_PI) / 2.0 + 1e-6)
      printf(
          "Explosion PHI WRONG --: xx = %.3f, yy = %.3f, xx_abs = %.3f, yy_abs = %.3f, phi = %.3e, "
          "(3.0*M_PI)/2.0 = %.3e\n",
          xx, yy, xx_abs, yy_abs, phi, (3.0 * M_PI) / 2.0);
  } else if (xx > 0) {
    phi = (float)atan((double)(yy / xx));
    if (phi < 0 || phi > M_PI / 2.0)
      printf("Explosion PHI WRONG --: xx = %.3f, yy = %.3f, phi = %.3e, (3.0*M_PI)/2.0 = %.3e\n", xx, yy, phi,
             (3.0 * M_PI) / 2.0);
  } else {
    phi = yy > 0 ? (float)(M_PI / 2.0) : yy < 0 ? (float)((3.0 * M_PI) / 2.0) : 0.0f;
  }
  return phi;
}

// Polar angle of a point at height zz and radius rr > 0, with the range checks.
float polar_angle(float zz, float rr) {
  float theta;
  bool wrong;
  if (zz >= 0) {
    theta = (float)acos((double)(zz / rr));
    wrong = theta > M_PI / 2.0 || theta < 0;
  } else {
    float zz_abs = -zz;
    theta = (float)(M_PI - acos((double)(zz_abs / rr)));
    wrong = theta < M_PI / 2.0 || theta > M_PI;
  }
  if (wrong)
    printf("Explosion THETA WRONG: zz = %.3f, rr = %.3f, theta = %.3e/PI, M_PI = %.3e\n", zz, rr, theta / M_PI, M_PI);
  return theta;
}

// The codes INITRHO and INITVEL choose from.
#define DENSITY_PROFILE(code, call, what) || initrho == code
#define VELOCITY_PROFILE(code, call, what)
constexpr bool is_density_profile(int initrho) {
  return false
#include "setup/initial_profiles_list.h"
      ;
}
#undef DENSITY_PROFILE
#undef VELOCITY_PROFILE
#define DENSITY_PROFILE(code, call, what)
#define VELOCITY_PROFILE(code, call, what) || initvel == code
constexpr bool is_velocity_profile(int initvel) {
  return false
#include "setup/initial_profiles_list.h"
      ;
}
#undef DENSITY_PROFILE
#undef VELOCITY_PROFILE

}  // namespace

static_assert(is_density_profile(INITRHO), "INITRHO is not a code of setup/initial_profiles_list.h");
static_assert(is_velocity_profile(INITVEL), "INITVEL is not a code of setup/initial_profiles_list.h");

void set_grids_zero(float* lnrho, float* uu_x, float* uu_y, float* uu_z) {
  puts("Formating all grid values to 0.0 ...");
  debug_clear_grid(lnrho, uu_x, uu_y, uu_z);
}

void lnrho_init(float* lnrho) {
  switch (INITRHO) {
#define DENSITY_PROFILE(code, call, what) \
  case code:                              \
    call;                                 \
    break;
#define VELOCITY_PROFILE(code, call, what)
#include "setup/initial_profiles_list.h"
#undef DENSITY_PROFILE
#undef VELOCITY_PROFILE
  }
}

void hydro_init(float* uu_x, float* uu_y, float* uu_z) {
  switch (INITVEL) {
#define DENSITY_PROFILE(code, call, what)
#define VELOCITY_PROFILE(code, call, what) \
  case code:                               \
    call;                                  \
    break;
#include "setup/initial_profiles_list.h"
#undef DENSITY_PROFILE
#undef VELOCITY_PROFILE
  }
}

void lnrho_const(float* lnrho) { fill_whole_grid(lnrho, (float)LNRHO0); }

void uu_const(float* uu) { fill_whole_grid(uu, (float)UVAL); }

void xgaussian_wave(float* uu) { along_axis(uu, 0, gaussian); }
void ygaussian_wave(float* uu) { along_axis(uu, 1, gaussian); }
void zgaussian_wave(float* uu) { along_axis(uu, 2, gaussian); }

void sin_kx_wave(float* uu) { along_axis(uu, 0, sin_wave); }
void sin_ky_wave(float* uu) { along_axis(uu, 1, sin_wave); }
void sin_kz_wave(float* uu) { along_axis(uu, 2, sin_wave); }

void periodic_step_function_x(float* uu) { along_axis(uu, 0, periodic_step); }
void periodic_step_function_y(float* uu) { along_axis(uu, 1, periodic_step); }
void periodic_step_function_z(float* uu) { along_axis(uu, 2, periodic_step); }

void gaussian_3d_ball(float* uu) {
  for_domain([&](int idx, float x, float y, float z) {
    float r2 = radius2(x, y, z);
    uu[idx] = (float)(UVAL * exp(-(double)r2 / (2.0 * UWIDTH * UWIDTH)));
  });
}

void uniform_random_velocity(float* uu_x, float* uu_y, float* uu_z) {
  srand(RANDOM_SEED);
  for_box_domain([&](int idx) {
    for (float* uu : {uu_x, uu_y, uu_z}) {
      float r = (float)rand() / 2147483648.0f;
      float rnd = (float)(2.0 * r - 1.0);
      if (idx >= 0) uu[idx] = (float)(rnd * UVAL);
    }
  });
}

void gaussian_radial_explosion(float* uu_x, float* uu_y, float* uu_z) {
  for_domain([&](int idx, float x, float y, float z) {
    float r2 = radius2(x, y, z);
    float rr = (float)sqrt((double)r2);
    if (rr > 0) {
      float theta = polar_angle(z, rr);
      float phi = azimuth(x, y);
      double d = (double)rr - EXPLOSION_RADIUS;
      float uu_radial = (float)(UVAL * exp(-(d * d) / (2.0 * EXPLOSION_WIDTH * EXPLOSION_WIDTH)));
      uu_x[idx] = (float)(((double)uu_radial * sin((double)theta)) * cos((double)phi));
      uu_y[idx] = (float)(((double)uu_radial * sin((double)theta)) * sin((double)phi));
      uu_z[idx] = (float)((double)uu_radial * cos((double)theta));
    } else {
      uu_x[idx] = uu_y[idx] = uu_z[idx] = 0.0f;
    }
  });
}
