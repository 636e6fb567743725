// Owner of the device constant table: it is defined here and uploaded by
// load_dconsts; every other unit declares it through dconstsextern.cuh.
#include "config/load_dconsts.h"

#include "config/config.h"
#include "config/dconsts.cuh"
#include "gpu/check_err.h"

void load_dconsts() {
  upload(d_NX, NX);
  upload(d_NY, NY);
  upload(d_NZ, NZ);
  upload(d_PAD_SIZE, PAD_SIZE);
  upload(d_BOUND_SIZE, BOUND_SIZE);
  upload(d_COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_X);
  upload(d_COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Y);
  upload(d_COMP_DOMAIN_SIZE_Z, COMP_DOMAIN_SIZE_Z);
  upload(d_NELEMENTS_FLOAT, NELEMENTS_FLOAT);
  upload(d_DOMAIN_SIZE_X, (float)DOMAIN_SIZE_X);
  upload(d_DOMAIN_SIZE_Y, (float)DOMAIN_SIZE_Y);
  upload(d_DOMAIN_SIZE_Z, (float)DOMAIN_SIZE_Z);
  upload(d_W_GRID_Y_OFFSET, W_GRID_Y_OFFSET);
  upload(d_W_GRID_Z_OFFSET, W_GRID_Z_OFFSET);
  upload(d_GRID_Y_OFFSET, GRID_Y_OFFSET);
  upload(d_GRID_Z_OFFSET, GRID_Z_OFFSET);
  upload(d_CX_TOP, CX_TOP);
  upload(d_CY_TOP, CY_TOP);
  upload(d_CZ_TOP, CZ_TOP);
  upload(d_CX_BOT, CX_BOT);
  upload(d_CY_BOT, CY_BOT);
  upload(d_CZ_BOT, CZ_BOT);
  upload(d_DX, (float)DX);
  upload(d_DY, (float)DY);
  upload(d_DZ, (float)DZ);
  upload(d_XORIG, (float)XORIG);
  upload(d_YORIG, (float)YORIG);
  upload(d_ZORIG, (float)ZORIG);

  const int interp_order = INTERP_ORDER;
  printf("compute INTERP_ORDER = %i \n", INTERP_ORDER);
  printf("compute interp_order = %i \n", interp_order);

  upload(d_INTERP_ORDER, interp_order);
  upload(d_Q_SHEAR, (float)Q_SHEAR);
  upload(d_OMEGA, (float)OMEGA);
  upload(d_LFORCING, LFORCING);
  upload(d_LSHEAR, LSHEAR);
  upload(d_LCORIOLIS, LCORIOLIS);
  upload(d_ALPHA1, (float)ALPHA1);
  upload(d_ALPHA2, (float)ALPHA2);
  upload(d_ALPHA3, (float)ALPHA3);
  upload(d_BETA1, (float)BETA1);
  upload(d_BETA2, (float)BETA2);
  upload(d_BETA3, (float)BETA3);
  upload(d_NU_VISC, (float)NU_VISC);
  upload(d_CS2_SOUND, (float)CS2_SOUND);
  upload(d_FLT_9, FLT_9);
  upload(d_FLT_45, FLT_45);
  upload(d_FLT_60, FLT_60);
  upload(d_FLT_2, FLT_2);
  upload(d_FLT_27, FLT_27);
  upload(d_FLT_270, FLT_270);
  upload(d_FLT_490, FLT_490);
  upload(d_FLT_180, FLT_180);
  upload(d_DIFF1_DX_DIV, (float)DIFF1_DX_DIV);
  upload(d_DIFF1_DY_DIV, (float)DIFF1_DY_DIV);
  upload(d_DIFF1_DZ_DIV, (float)DIFF1_DZ_DIV);
  upload(d_DIFF2_DX_DIV, (float)DIFF2_DX_DIV);
  upload(d_DIFF2_DY_DIV, (float)DIFF2_DY_DIV);
  upload(d_DIFF2_DZ_DIV, (float)DIFF2_DZ_DIV);
  upload(d_DIFFMN_DXDY_DIV, (float)DIFFMN_DXDY_DIV);
  upload(d_DIFFMN_DYDZ_DIV, (float)DIFFMN_DYDZ_DIV);
  upload(d_DIFFMN_DXDZ_DIV, (float)DIFFMN_DXDZ_DIV);
}
