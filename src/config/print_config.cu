// The start-up printout of the compiled-in configuration.
#include "config/print_config.h"

#include <cstdio>

#include "config/config.h"

void print_init_config() {
  printf("Comp domain sizes: %d, %d, %d\n", COMP_DOMAIN_SIZE_X, COMP_DOMAIN_SIZE_Y, COMP_DOMAIN_SIZE_Z);
  printf("Actual grid sizes (with pads+bounds): %d, %d, %d\n", NX, NY, NZ);
  printf("Lbox_z = %f, Lbox_y = %f, Lbox_z = %f \n", DOMAIN_SIZE_X, DOMAIN_SIZE_Y, DOMAIN_SIZE_Z);
  printf("iboundx = %d, iboundy = %d, iboundz = %d \n", IBOUNDX, IBOUNDY, IBOUNDZ);
  printf("unit_lenght = %f \n", UNIT_LENGHT);
  printf("val = %f, wavel = %f, phase = %f \n", LNRHO0, INIT_WAVEL, INIT_PHASE);
  printf("initrho = %d \n ", INITRHO);
  printf("initvel = %d \n ", INITVEL);
  printf("uval = %f, uwidth = %f, kval= %f, ulocation_x = %f, ulocation_y = %f, ulocation_z = %f \n \n", UVAL, UWIDTH,
         KVAL, ULOCATION_X, ULOCATION_Y, ULOCATION_Z);
}

void print_run_config() {
  printf("MAX_STEPS %d\n", MAX_STEPS);
  printf("SAVE_STEPS %d\n", SAVE_STEPS);
  printf("CDT %f\n", CDT);
  printf("CDTV %f\n", CDTV);
  printf("NU_VISC %f\n", NU_VISC);
  printf("CS_SOUND %f\n", CS_SOUND);
  printf("MAX_TIME %f\n", MAX_TIME);
  printf("LFORCING %d\n", LFORCING);
  printf("FORCING %f\n", FORCING);
  printf("KK1 %f\n", KK1);
  printf("KK2 %f\n", KK2);
  printf("KMAX %f\n", KMAX);
  printf("DKX %f\n", DKX);
  printf("DKY %f\n", DKY);
  printf("DKZ %f\n", DKZ);
  printf("Q_SHEAR %f\n", Q_SHEAR);
  printf("OMEGA %f\n", OMEGA);
}

void print_additional_defines() {
  printf("bound size %d\n", BOUND_SIZE);
  printf("pad size %d\n", PAD_SIZE);
  printf("Comp domain top indices xyz:\n%d\n", CX_TOP);
  printf("%d\n", CY_TOP);
  printf("%d\n", CZ_TOP);
  printf("Comp domain bot indices xyz:\n%d\n", CX_BOT);
  printf("%d\n", CY_BOT);
  printf("%d\n", CZ_BOT);
  printf("Distances between gridpoints:\n%f\n", DX);
  printf("%f\n", DY);
  printf("%f\n", DZ);
}
