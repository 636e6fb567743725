// Random non-helical plane-wave forcing, host side: the shell of lattice wave
// vectors, the per-step random draws and the amplitude vector F. Draws
// continue the process-wide rand() sequence (generator maximum 2^31 - 1);
// nothing here seeds it.
#pragma once

// Number nk of lattice vectors k, components -KMAX .. KMAX in steps DKX, DKY,
// DKZ, with KK1 < |k| < KK2 (single precision, strict).
int calc_k_vector_size();
// Fills kk_x, kk_y, kk_z (at least calc_k_vector_size() entries) with the
// shell in loop order (x outermost), sets *kaver to the mean |k| over nk
// entries and prints the table. An empty shell (nk < 1) ends the program with
// a message and status 1.
void initialize_k_vectors(float* kk_x, float* kk_y, float* kk_z, float* kaver, int nk);
// Copies one random entry 0 .. nk-1 of the table (nk < 1: message, status 1).
void choose_random_k(float* kk_vec_x, float* kk_vec_y, float* kk_vec_z, float* kk_x, float* kk_y, float* kk_z, int nk);
// A random phase in [-pi, pi] (both rounded to single precision).
float choose_random_phi();

// r = a x b.
void cross(float* rvecx, float* rvecy, float* rvecz, float avecx, float avecy, float avecz, float bvecx, float bvecy,
           float bvecz);
// r = a . b, summed x, y, z.
void dot(float* rscal, float avecx, float avecy, float avecz, float bvecx, float bvecy, float bvecz);

// A random unit vector perpendicular to k (one choose_random_phi draw).
void get_forcing_unit_vector(float* ex, float* ey, float* ez, float kk_vec_x, float kk_vec_y, float kk_vec_z);
// The fixed polarisation (0.5, 1/sqrt(2), 0.5).
void get_forcing_unit_vector_old(float* ex, float* ey, float* ez);

// The length of the step's kick for |k| = kk: FORCING sqrt(kk dt), the white
// noise force FORCING sqrt(kk / dt) acting for dt, whose power does not depend
// on dt; with per_step (FORCING_PER_STEP = 1, runs made before) the force
// itself, FORCING sqrt(kk / dt), as the kick, whose power goes as 1 / dt^2.
float kick_size(float kk, float dt, bool per_step);
// Amplitude vector F = kick_size(|k|, dt) (k x e) / |k x e| for wave vector
// k and a random polarisation e: the kick the last substep adds. Prints e and k. A degenerate k x e gives
// F = 0 with a message; a NaN x component (e.g. dt < 0) ends the program with
// a message and status 1.
void fkt_forcing_coefficient(float* forcing_kk_part_x, float* forcing_kk_part_y, float* forcing_kk_part_z,
                             float kk_vec_x, float kk_vec_y, float kk_vec_z, float dt);
