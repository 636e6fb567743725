// Owner of the device constant table: it is defined here and uploaded by
// load_dconsts; every other unit declares it through dconstsextern.cuh.
#include "config/load_dconsts.h"

#include "config/config.h"
#include "config/dconsts.cuh"
#include "gpu/check_err.h"

void load_dconsts() {
  printf("compute INTERP_ORDER = %i \n", INTERP_ORDER);
  printf("compute interp_order = %i \n", (int)INTERP_ORDER);
#define DCONST(type, name, value) upload(name, (type)(value));
#define DCONST_SET_LATER(type, name)
#include "config/dconsts_list.h"
#undef DCONST
#undef DCONST_SET_LATER
}

void load_dt(float dt) { upload(d_DT, dt); }
