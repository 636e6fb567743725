#include "physics/forcing_run.h"

#include <cstdlib>

#include "config/dconstsextern.cuh"
#include "config/load_dconsts.h"
#include "physics/forcing.h"

namespace {

void upload_wave(const ForcingWave& w) {
  upload(d_KK_VEC_X, w.kk_vec_x);
  upload(d_KK_VEC_Y, w.kk_vec_y);
  upload(d_KK_VEC_Z, w.kk_vec_z);
  upload(d_PHI, w.phi);
  upload(d_FORCING_KK_PART_X, w.forcing_kk_part_x);
  upload(d_FORCING_KK_PART_Y, w.forcing_kk_part_y);
  upload(d_FORCING_KK_PART_Z, w.forcing_kk_part_z);
}

}  // namespace

void start_forcing(ForcingState* f) {
  f->nk = calc_k_vector_size();
  f->kk_x = (float*)malloc(sizeof(float) * f->nk);
  f->kk_y = (float*)malloc(sizeof(float) * f->nk);
  f->kk_z = (float*)malloc(sizeof(float) * f->nk);
  initialize_k_vectors(f->kk_x, f->kk_y, f->kk_z, &f->kaver, f->nk);
}

void force_step(ForcingState* f, float dt, bool (*share)(ForcingWave*), void (*log)(const ForcingWave&)) {
  ForcingWave& w = f->wave;
  choose_random_k(&w.kk_vec_x, &w.kk_vec_y, &w.kk_vec_z, f->kk_x, f->kk_y, f->kk_z, f->nk);
  w.phi = choose_random_phi();
  fkt_forcing_coefficient(&w.forcing_kk_part_x, &w.forcing_kk_part_y, &w.forcing_kk_part_z, w.kk_vec_x, w.kk_vec_y,
                          w.kk_vec_z, dt);
  const bool logs = share ? share(&w) : true;
  if (logs) log(w);
  upload_wave(w);
}

void end_forcing(ForcingState* f) {
  free(f->kk_x);
  free(f->kk_y);
  free(f->kk_z);
  f->kk_x = f->kk_y = f->kk_z = nullptr;
}

void print_forcing_log_header(FILE* to, float kaver) {
  fprintf(to, "kaver = %f \n", kaver);
  fprintf(to, "kk_vec_x kk_vec_y kk_vec_z phi forcing_kk_part_x forcing_kk_part_y forcing_kk_part_z \n");
}

void print_forcing_log_row(FILE* to, const ForcingWave& w) {
  fprintf(to, "%e %e %e %e %e %e %e \n", w.kk_vec_x, w.kk_vec_y, w.kk_vec_z, w.phi, w.forcing_kk_part_x,
          w.forcing_kk_part_y, w.forcing_kk_part_z);
}
