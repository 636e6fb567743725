// A flow whose four fields are each one plane wave A sin(k.x + phase) with an
// integer wave vector, and its exact rates of change, evaluated in double.
#pragma once

#include <array>
#include <cmath>

#include "config/config.h"

struct PlaneWave {
  double amplitude;
  std::array<int, 3> k;
  double phase;

  double angle(const double x[3]) const { return k[0] * x[0] + k[1] * x[1] + k[2] * x[2] + phase; }
  double value(const double x[3]) const { return amplitude * sin(angle(x)); }
  // d/dx_a and d2/dx_a dx_b
  double d1(const double x[3], int a) const { return amplitude * k[a] * cos(angle(x)); }
  double d2(const double x[3], int a, int b) const { return -amplitude * k[a] * k[b] * sin(angle(x)); }
  double laplacian(const double x[3]) const { return d2(x, 0, 0) + d2(x, 1, 1) + d2(x, 2, 2); }
};

// lnrho, u_x, u_y, u_z; every derivative of every field is non-zero somewhere.
struct PlaneWaveFlow {
  PlaneWave field[4] = {
      {0.3, {1, 2, -1}, 0.4}, {0.25, {2, -1, 1}, 1.1}, {0.2, {-1, 1, 2}, 2.3}, {0.35, {1, 1, -2}, -0.7}};
  double nu = NU_VISC, cs2 = CS2_SOUND;

  double divergence(const double x[3]) const { return field[1].d1(x, 0) + field[2].d1(x, 1) + field[3].d1(x, 2); }
  // Rate of lnrho: -u.grad lnrho - div u.
  double lnrho_rate(const double x[3]) const {
    double advection = 0.0;
    for (int a = 0; a < 3; ++a) advection += field[1 + a].value(x) * field[0].d1(x, a);
    return -advection - divergence(x);
  }
  // Traceless rate of strain S_ab = (d_a u_b + d_b u_a) / 2 - delta_ab div / 3.
  double strain(const double x[3], int a, int b) const {
    return 0.5 * (field[1 + b].d1(x, a) + field[1 + a].d1(x, b)) - (a == b ? divergence(x) / 3.0 : 0.0);
  }
  // Rate of u_m without the grad-div term:
  // -(u.grad)u_m - cs2 d_m lnrho + nu (lap u_m + 2 (S.grad lnrho)_m).
  double velocity_rate_first_half(const double x[3], int m) const {
    double advection = 0.0, s_grad_lnrho = 0.0;
    for (int a = 0; a < 3; ++a) {
      advection += field[1 + a].value(x) * field[1 + m].d1(x, a);
      s_grad_lnrho += strain(x, m, a) * field[0].d1(x, a);
    }
    return -advection - cs2 * field[0].d1(x, m) + nu * (field[1 + m].laplacian(x) + 2.0 * s_grad_lnrho);
  }
  // The grad-div part of the viscous force, nu/3 d_m (div u).
  double grad_div_term(const double x[3], int m) const {
    return nu / 3.0 * (field[1].d2(x, m, 0) + field[2].d2(x, m, 1) + field[3].d2(x, m, 2));
  }
};
