// The forcing of a run, host side: the table of wave vectors, and each step's
// plane wave drawn, handed to every process of a box, logged and uploaded to
// the device constants that add_force (physics/forcing.cuh) reads.
#pragma once

#include <cstdio>

// One step's plane wave: wave vector, phase and amplitude vector F, as
// data/kk_used.ac logs them (seven floats in this order).
struct ForcingWave {
  float kk_vec_x, kk_vec_y, kk_vec_z, phi;
  float forcing_kk_part_x, forcing_kk_part_y, forcing_kk_part_z;
};

// The table of wave vectors and the wave of the current step (used only when
// the build has LFORCING = 1).
struct ForcingState {
  int nk;
  float *kk_x, *kk_y, *kk_z;
  float kaver;
  ForcingWave wave;
};

// The table of the shell (printed as initialize_k_vectors prints it).
void start_forcing(ForcingState* f);
// This step's wave for the time step dt: drawn by every process (each keeps
// the same place in the random sequence); `share`, when given, replaces it by
// the wave every process of a box uses and returns whether this process logs
// it; `log` appends it to the log; then it goes to the device constants.
void force_step(ForcingState* f, float dt, bool (*share)(ForcingWave*), void (*log)(const ForcingWave&));
// Frees the table.
void end_forcing(ForcingState* f);

// The log's two header lines and one step's row, as data/kk_used.ac holds them.
void print_forcing_log_header(FILE* to, float kaver);
void print_forcing_log_row(FILE* to, const ForcingWave& w);
