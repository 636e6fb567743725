// The compile-time configuration of gpuhydro: grid geometry, run and physical
// parameters, Runge-Kutta and finite-difference coefficients. Host code uses
// these directly; device code reads the copies that load_dconsts uploads.
//
// Parameters inside #ifndef may be overridden: the run constants
// (config/run_constants_list.h) by the build's GPUHYDRO_CONFIG, which CMake
// writes into config/build_config.h, and any of them with -D for a test or
// benchmark build variant, which wins over both. The delivered build uses the
// values below.
#pragma once

#include "config/build_config.h"

// Grid geometry of one block: its computational cells per axis are the build
// setting GPUHYDRO_BLOCK_SIZE (config/block_size.h, from the CMake cache
// variable of that name) unless a test build sets an axis of its own.
#include "config/block_size.h"
#ifndef COMP_DOMAIN_SIZE_X
#define COMP_DOMAIN_SIZE_X GPUHYDRO_BLOCK_SIZE
#endif
#ifndef COMP_DOMAIN_SIZE_Y
#define COMP_DOMAIN_SIZE_Y GPUHYDRO_BLOCK_SIZE
#endif
#ifndef COMP_DOMAIN_SIZE_Z
#define COMP_DOMAIN_SIZE_Z GPUHYDRO_BLOCK_SIZE
#endif
#define BOUND_SIZE 3
#define PAD_SIZE 32
// Extents of a padded grid array around a computational range of `cells`.
#define PADDED_X(cells) ((cells) + 2 * PAD_SIZE)
#define PADDED_YZ(cells) ((cells) + 2 * BOUND_SIZE)
#define NX PADDED_X(COMP_DOMAIN_SIZE_X)
#define NY PADDED_YZ(COMP_DOMAIN_SIZE_Y)
#define NZ PADDED_YZ(COMP_DOMAIN_SIZE_Z)
#define CX_BOT PAD_SIZE
#define CX_TOP (CX_BOT + COMP_DOMAIN_SIZE_X)
#define CY_BOT BOUND_SIZE
#define CY_TOP (CY_BOT + COMP_DOMAIN_SIZE_Y)
#define CZ_BOT BOUND_SIZE
#define CZ_TOP (CZ_BOT + COMP_DOMAIN_SIZE_Z)
#define GRID_Y_OFFSET NX
#define GRID_Z_OFFSET (NX * NY)
#define W_GRID_Y_OFFSET COMP_DOMAIN_SIZE_X
#define W_GRID_Z_OFFSET (COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y)
#define NELEMENTS_FLOAT ((float)(COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z))

#ifndef DOMAIN_SIZE_X
#define DOMAIN_SIZE_X 6.28318530718
#endif
#ifndef DOMAIN_SIZE_Y
#define DOMAIN_SIZE_Y 6.28318530718
#endif
#ifndef DOMAIN_SIZE_Z
#define DOMAIN_SIZE_Z 6.28318530718
#endif

// The whole periodic box: its computational cells per axis, and where the
// block starts in it (the box index of the block's first computational cell).
// DOMAIN_SIZE_* are the box's sides. A single-process build's block is the
// whole box; the MPI program's units are compiled with GPUHYDRO_BOX_AT_RUN_TIME
// and read the box its command line chose (defined in mpi/decomposition.cpp).
#ifdef GPUHYDRO_BOX_AT_RUN_TIME
extern int box_cells[3], box_origin[3];
#define GLOBAL_CELLS_X box_cells[0]
#define GLOBAL_CELLS_Y box_cells[1]
#define GLOBAL_CELLS_Z box_cells[2]
#define BLOCK_ORIGIN_X box_origin[0]
#define BLOCK_ORIGIN_Y box_origin[1]
#define BLOCK_ORIGIN_Z box_origin[2]
#else
#define GLOBAL_CELLS_X COMP_DOMAIN_SIZE_X
#define GLOBAL_CELLS_Y COMP_DOMAIN_SIZE_Y
#define GLOBAL_CELLS_Z COMP_DOMAIN_SIZE_Z
#define BLOCK_ORIGIN_X 0
#define BLOCK_ORIGIN_Y 0
#define BLOCK_ORIGIN_Z 0
#endif
// The box's padded extents: those of its snapshot files.
#define GLOBAL_NX PADDED_X(GLOBAL_CELLS_X)
#define GLOBAL_NY PADDED_YZ(GLOBAL_CELLS_Y)
#define GLOBAL_NZ PADDED_YZ(GLOBAL_CELLS_Z)

// Grid spacing, from the box's cells.
#define DX (DOMAIN_SIZE_X / GLOBAL_CELLS_X)
#define DY (DOMAIN_SIZE_Y / GLOBAL_CELLS_Y)
#define DZ (DOMAIN_SIZE_Z / GLOBAL_CELLS_Z)
// Origin offset: box index i sits at DX * i - XORIG.
#define XORIG 3.14
#define YORIG 3.14
#define ZORIG 3.14

// Run and physical parameters.
#ifndef MAX_STEPS
#define MAX_STEPS 300
#endif
#define SAVE_STEPS 20
#ifndef CDT
#define CDT 0.4
#endif
#ifndef CDTV
#define CDTV 0.08
#endif
#ifndef NU_VISC
#define NU_VISC 0.015
#endif
#ifndef CS_SOUND
#define CS_SOUND 1.0
#endif
#define CS2_SOUND (CS_SOUND * CS_SOUND)
#ifndef MAX_TIME
#define MAX_TIME 3.0
#endif
#ifndef LFORCING
#define LFORCING 0
#endif
// FORCING is a rate: the kick of a step is FORCING sqrt(|k| dt), so that the
// power injected does not depend on the time step. FORCING_PER_STEP = 1 takes
// the kick FORCING sqrt(|k| / dt) of runs made before.
#ifndef FORCING
#define FORCING 1e-5
#endif
#ifndef FORCING_PER_STEP
#define FORCING_PER_STEP 0
#endif
#ifndef KK1
#define KK1 4.5
#endif
#ifndef KK2
#define KK2 5.5
#endif
#define KMAX 10.0
#define DKX 1.0
#define DKY 1.0
#define DKZ 1.0
#ifndef Q_SHEAR
#define Q_SHEAR 1.5
#endif
#ifndef OMEGA
#define OMEGA 1.0
#endif
#ifndef LSHEAR
#define LSHEAR 0
#endif
#ifndef LCORIOLIS
#define LCORIOLIS 0
#endif
#define INTERP_ORDER 6
// Degree of the y interpolation of the sheared x faces: 5, the Lagrange
// polynomial through the INTERP_ORDER rows around the source point, or 1,
// linear between the two rows that bracket it.
#ifndef SHEAR_INTERP_DEGREE
#define SHEAR_INTERP_DEGREE 5
#endif

// Driver constants.
#ifndef LOOP_DT_FACTOR
#define LOOP_DT_FACTOR 0.0f
#endif
// A run ends (status 1, nothing saved) when its time step falls below this
// fraction of its first: the state has blown up.
#ifndef DT_COLLAPSE
#define DT_COLLAPSE 1e-4
#endif
#ifndef TS_INTERVAL
#define TS_INTERVAL 10
#endif
#define ANIM_START 0.15f
#ifndef ANIM_INTERVAL
#define ANIM_INTERVAL 0.15
#endif
#define SLICE_AXIS 'z'
#ifndef FTRIGGER_TIME
#define FTRIGGER_TIME 1e99
#endif

// Three-stage, third-order low-storage (2N) Runge-Kutta coefficients.
#define ALPHA1 0.0
#define ALPHA2 (-17.0 / 32.0)
#define ALPHA3 (-32.0 / 27.0)
#define BETA1 (1.0 / 4.0)
#define BETA2 (8.0 / 9.0)
#define BETA3 (3.0 / 4.0)

// Coefficients of the sixth-order central differences and their divisors.
#define FLT_9 9.0f
#define FLT_45 45.0f
#define FLT_60 60.0f
#define FLT_2 2.0f
#define FLT_27 27.0f
#define FLT_270 270.0f
#define FLT_490 490.0f
#define FLT_180 180.0f
#define DIFF1_DX_DIV (1.0 / (60.0 * DX))
#define DIFF1_DY_DIV (1.0 / (60.0 * DY))
#define DIFF1_DZ_DIV (1.0 / (60.0 * DZ))
#define DIFF2_DX_DIV (1.0 / (180.0 * DX * DX))
#define DIFF2_DY_DIV (1.0 / (180.0 * DY * DY))
#define DIFF2_DZ_DIV (1.0 / (180.0 * DZ * DZ))
#define DIFFMN_DXDY_DIV (1.0 / (720.0 * DX * DY))
#define DIFFMN_DYDZ_DIV (1.0 / (720.0 * DY * DZ))
#define DIFFMN_DXDZ_DIV (1.0 / (720.0 * DX * DZ))

// Initial-condition parameters.
#define IBOUNDX 0
#define IBOUNDY 0
#define IBOUNDZ 0
#define UNIT_LENGHT 1.0
// The log density of the constant initial state (INITRHO 3). 1 puts the mean
// density at e; a small perturbation of ln rho then keeps about three fewer
// digits in float than about ln rho = 0.
#ifndef LNRHO0
#define LNRHO0 1.0
#endif
#define INIT_WAVEL 1.0
#define INIT_PHASE 0.5
#ifndef INITRHO
#define INITRHO 3
#endif
#ifndef INITVEL
#define INITVEL 123
#endif
#ifndef UVAL
#define UVAL 1e-4
#endif
#ifndef UWIDTH
#define UWIDTH 0.2
#endif
#define KVAL 5.0
#define ULOCATION_X 0.0
#define ULOCATION_Y 0.0
#define ULOCATION_Z 0.0
// Radius and width of the Gaussian shell of the radial explosion.
#ifndef EXPLOSION_RADIUS
#define EXPLOSION_RADIUS 0.8
#endif
#ifndef EXPLOSION_WIDTH
#define EXPLOSION_WIDTH 0.2
#endif

// Output paths.
#define DATA_LNRHO_PATH "data/lnrho.dat"
#define DATA_UU_X_PATH "data/uu_x.dat"
#define DATA_UU_Y_PATH "data/uu_y.dat"
#define DATA_UU_Z_PATH "data/uu_z.dat"
// The initial state's copies.
#define DATA_LNRHO0_PATH "data/lnrho0.dat"
#define DATA_UU_X0_PATH "data/uu_x0.dat"
#define DATA_UU_Y0_PATH "data/uu_y0.dat"
#define DATA_UU_Z0_PATH "data/uu_z0.dat"
