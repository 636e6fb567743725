#include "physics/viscosity.h"

#include "config/config.h"

float viscous_step_limit(float dsmin) { return (float)(CDTV * dsmin * dsmin / NU_VISC); }
