// The run constants: the compile-time constants a build may set with the CMake
// cache variable GPUHYDRO_CONFIG ("NAME=VALUE;..."). One entry per constant,
//   RUN_CONSTANT(name, type, range, role)
// type   SWITCH (int, 0 or 1), INT (int), DOUBLE or FLOAT: the C type of the
//        constant as config.h defines it;
// range  ANY, NONNEG (>= 0), POSITIVE (> 0), or DENSITY_PROFILE /
//        VELOCITY_PROFILE: one of the codes of setup/initial_profiles_list.h;
// role   STEPS: shapes every step, so gpuhydro_continue requires a run made
//        with the same value; NEW_RUN: used only to start a new run (initial
//        state, loop test), which gpuhydro_continue does not use.
// cmake/Config.cmake reads this list to check GPUHYDRO_CONFIG; the
// configuration record (data/config.ac) lists these constants in this order.
// Keep one entry per line.

// Physics.
RUN_CONSTANT(NU_VISC, DOUBLE, NONNEG, STEPS)
RUN_CONSTANT(CS_SOUND, DOUBLE, POSITIVE, STEPS)
RUN_CONSTANT(CDT, DOUBLE, POSITIVE, STEPS)
RUN_CONSTANT(CDTV, DOUBLE, POSITIVE, STEPS)
// Forcing.
RUN_CONSTANT(LFORCING, SWITCH, ANY, STEPS)
RUN_CONSTANT(FORCING, DOUBLE, NONNEG, STEPS)
RUN_CONSTANT(KK1, DOUBLE, NONNEG, STEPS)
RUN_CONSTANT(KK2, DOUBLE, POSITIVE, STEPS)
RUN_CONSTANT(FTRIGGER_TIME, DOUBLE, ANY, STEPS)
// Shear and rotation.
RUN_CONSTANT(LSHEAR, SWITCH, ANY, STEPS)
RUN_CONSTANT(Q_SHEAR, DOUBLE, ANY, STEPS)
RUN_CONSTANT(OMEGA, DOUBLE, ANY, STEPS)
RUN_CONSTANT(LCORIOLIS, SWITCH, ANY, STEPS)
// Run control and output cadences.
RUN_CONSTANT(MAX_STEPS, INT, NONNEG, NEW_RUN)
RUN_CONSTANT(LOOP_DT_FACTOR, FLOAT, NONNEG, NEW_RUN)
RUN_CONSTANT(TS_INTERVAL, INT, POSITIVE, STEPS)
RUN_CONSTANT(ANIM_INTERVAL, DOUBLE, POSITIVE, STEPS)
// Initial state.
RUN_CONSTANT(INITRHO, INT, DENSITY_PROFILE, NEW_RUN)
RUN_CONSTANT(INITVEL, INT, VELOCITY_PROFILE, NEW_RUN)
RUN_CONSTANT(UVAL, DOUBLE, ANY, NEW_RUN)
RUN_CONSTANT(UWIDTH, DOUBLE, POSITIVE, NEW_RUN)
RUN_CONSTANT(EXPLOSION_RADIUS, DOUBLE, NONNEG, NEW_RUN)
RUN_CONSTANT(EXPLOSION_WIDTH, DOUBLE, POSITIVE, NEW_RUN)
// Box.
RUN_CONSTANT(DOMAIN_SIZE_X, DOUBLE, POSITIVE, STEPS)
RUN_CONSTANT(DOMAIN_SIZE_Y, DOUBLE, POSITIVE, STEPS)
RUN_CONSTANT(DOMAIN_SIZE_Z, DOUBLE, POSITIVE, STEPS)
