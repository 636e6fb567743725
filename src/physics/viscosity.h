// The viscous force's limit on the time step (host side; the force itself
// is physics/viscosity.cuh).
#pragma once

// CDTV dsmin^2 / NU_VISC for the smallest grid spacing dsmin, in double,
// rounded once: explicit diffusion is stable below it.
float viscous_step_limit(float dsmin);
