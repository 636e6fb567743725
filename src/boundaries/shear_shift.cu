#include "boundaries/shear_shift.h"

#include <cmath>

#include "config/config.h"
#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"

float shear_shift(double t) {
  const double ly = DOMAIN_SIZE_Y;
  double shift = std::fmod(-(Q_SHEAR * OMEGA * DOMAIN_SIZE_X) * t, ly);
  if (shift < 0.0) shift += ly;
  const float rounded = (float)shift;
  return rounded > 0.0f && rounded < (float)ly ? rounded : 0.0f;
}

void set_shear_shift(double t) { upload(d_DELTA_Y, LSHEAR ? shear_shift(t) : 0.0f); }
