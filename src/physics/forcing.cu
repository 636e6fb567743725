// Random non-helical plane-wave forcing: the shell of lattice wave vectors,
// the per-step draws of wave vector, polarisation and phase, the amplitude
// vector, and the device routines applying the force at a point.
#include "physics/forcing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/config.h"
#include "physics/forcing.cuh"

// A lattice vector with a component beyond KMAX is at least KMAX + DK long:
// the search below misses no vector of the shell while KK2 stays within that.
static_assert(KK2 <= KMAX + DKX && KK2 <= KMAX + DKY && KK2 <= KMAX + DKZ,
              "KK2 reaches beyond the lattice search (-KMAX .. KMAX): the forcing shell would be cut");

// The forced plane waves have whole wave numbers: they are periodic on the
// box only when each side is a whole number of 2 pi.
static constexpr bool whole_turns(double side) {
  const double turns = side / (2.0 * 3.141592653589793);
  // std::lround is not constexpr; the 1e-9 tolerance below dwarfs the half-way cases that + 0.5 rounds wrong.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  const double nearest = (double)(long)(turns + 0.5);
  return nearest >= 1.0 && turns - nearest < 1e-9 * turns && nearest - turns < 1e-9 * turns;
}
static_assert(!LFORCING || (whole_turns(DOMAIN_SIZE_X) && whole_turns(DOMAIN_SIZE_Y) && whole_turns(DOMAIN_SIZE_Z)),
              "LFORCING = 1 needs box sides DOMAIN_SIZE_X, _Y, _Z that are whole multiples of 2 pi");

// rand() / 2^31 in single precision: in [0, 1], where values from 2^31 - 64
// upwards round to 1.
static float random_unit() { return (float)rand() / 2147483648.0f; }

// Walks the lattice -KMAX .. KMAX (float counters, x outermost) and returns
// the number of vectors with KK1 < |k| < KK2. With kk_x non-null it also
// stores them in loop order and sums their lengths into *k_sum.
static int search_shell(float* kk_x, float* kk_y, float* kk_z, float* k_sum) {
  const float kmax_x = KMAX, kmax_y = KMAX, kmax_z = KMAX;
  const float dkstep_x = DKX, dkstep_y = DKY, dkstep_z = DKZ;
  const float kk1 = KK1, kk2 = KK2;
  int count = 0;
  for (float kx = -kmax_x; kx <= kmax_x; kx += dkstep_x) {
    for (float ky = -kmax_y; ky <= kmax_y; ky += dkstep_y) {
      for (float kz = -kmax_z; kz <= kmax_z; kz += dkstep_z) {
        const float k = sqrtf((kx * kx + ky * ky) + kz * kz);
        if (!(k > kk1 && k < kk2)) continue;
        if (kk_x) {
          kk_x[count] = kx;
          kk_y[count] = ky;
          kk_z[count] = kz;
          *k_sum += k;
        }
        ++count;
      }
    }
  }
  return count;
}

// An empty shell leaves nothing to average or to choose from.
static void require_nonempty_shell(int nk) {
  if (nk >= 1) return;
  fprintf(stderr,
          "Forcing: no lattice wave vector lies in the shell %f < |k| < %f (nk = %d); "
          "choose other KK1, KK2, KMAX or DKX, DKY, DKZ \n",
          KK1, KK2, nk);
  exit(1);
}

int calc_k_vector_size() { return search_shell(nullptr, nullptr, nullptr, nullptr); }

void initialize_k_vectors(float* kk_x, float* kk_y, float* kk_z, float* kaver, int nk) {
  require_nonempty_shell(nk);
  float k_sum = 0.0f;
  search_shell(kk_x, kk_y, kk_z, &k_sum);
  *kaver = k_sum / (float)nk;
  printf("Number of k-vectors nk = %i \n The average wavenumber kaver = %f with KK1 = %f KK2 = %f \n", nk, *kaver, KK1,
         KK2);
  puts("Listing all possible k-vectors:");
  puts("kk_x kk_y kk_z");
  for (int i = 0; i < nk; ++i) printf("%.2f %.2f %.2f \n", kk_x[i], kk_y[i], kk_z[i]);
}

void choose_random_k(float* kk_vec_x, float* kk_vec_y, float* kk_vec_z, float* kk_x, float* kk_y, float* kk_z, int nk) {
  require_nonempty_shell(nk);
  int ind = (int)(random_unit() * (float)nk);
  // The largest draws round up to nk itself: they take the last entry.
  if (ind > nk - 1) ind = nk - 1;
  *kk_vec_x = kk_x[ind];
  *kk_vec_y = kk_y[ind];
  *kk_vec_z = kk_z[ind];
}

float choose_random_phi() {
  const float u = random_unit();
  float phi = (float)((u - 0.5) * 2);
  phi = (float)(phi * 3.141592653589793);
  return phi;
}

void cross(float* rvecx, float* rvecy, float* rvecz, float avecx, float avecy, float avecz, float bvecx, float bvecy,
           float bvecz) {
  *rvecx = avecy * bvecz - avecz * bvecy;
  *rvecy = avecz * bvecx - avecx * bvecz;
  *rvecz = avecx * bvecy - avecy * bvecx;
}

void dot(float* rscal, float avecx, float avecy, float avecz, float bvecx, float bvecy, float bvecz) {
  *rscal = (avecx * bvecx + avecy * bvecy) + avecz * bvecz;
}

// v / |v| in place.
static void normalise(float* vx, float* vy, float* vz) {
  float square;
  dot(&square, *vx, *vy, *vz, *vx, *vy, *vz);
  const float norm = sqrtf(square);
  *vx /= norm;
  *vy /= norm;
  *vz /= norm;
}

void get_forcing_unit_vector(float* ex, float* ey, float* ez, float kk_vec_x, float kk_vec_y, float kk_vec_z) {
  // Any vector not parallel to k spans the plane perpendicular to it with k.
  const bool along_x = kk_vec_y == 0.0f && kk_vec_z == 0.0f;
  const float ax = along_x ? 0.0f : 1.0f;
  const float ay = along_x ? 1.0f : 0.0f;
  const float az = 0.0f;
  float e1x, e1y, e1z, e2x, e2y, e2z;
  cross(&e1x, &e1y, &e1z, kk_vec_x, kk_vec_y, kk_vec_z, ax, ay, az);
  normalise(&e1x, &e1y, &e1z);
  cross(&e2x, &e2y, &e2z, kk_vec_x, kk_vec_y, kk_vec_z, e1x, e1y, e1z);
  normalise(&e2x, &e2y, &e2z);
  const float phi_e = choose_random_phi();
  const float c = cosf(phi_e), s = sinf(phi_e);
  *ex = c * e1x + s * e2x;
  *ey = c * e1y + s * e2y;
  *ez = c * e1z + s * e2z;
}

void get_forcing_unit_vector_old(float* ex, float* ey, float* ez) {
  *ex = 0.5f;
  *ey = 0.70710677f;
  *ez = 0.5f;
}

float kick_size(float kk, float dt, bool per_step) {
  if (per_step) return (float)(pow((double)kk / (double)dt, 0.5) * FORCING);
  return (float)(std::sqrt((double)kk * (double)dt) * FORCING);
}

void fkt_forcing_coefficient(float* forcing_kk_part_x, float* forcing_kk_part_y, float* forcing_kk_part_z,
                             float kk_vec_x, float kk_vec_y, float kk_vec_z, float dt) {
  const float kk = sqrtf((kk_vec_x * kk_vec_x + kk_vec_y * kk_vec_y) + kk_vec_z * kk_vec_z);
  float ex, ey, ez;
  get_forcing_unit_vector(&ex, &ey, &ez, kk_vec_x, kk_vec_y, kk_vec_z);
  printf("ex = %e, ey = %e, ez = %e \n", ex, ey, ez);
  printf("kk_vec_x = %e, kk_vec_y = %e, kk_vec_z = %e \n", kk_vec_x, kk_vec_y, kk_vec_z);

  float k_dot_e, k_cross_ex, k_cross_ey, k_cross_ez;
  dot(&k_dot_e, kk_vec_x, kk_vec_y, kk_vec_z, ex, ey, ez);
  cross(&k_cross_ex, &k_cross_ey, &k_cross_ez, kk_vec_x, kk_vec_y, kk_vec_z, ex, ey, ez);

  const float n_coeff = kick_size(kk, dt, FORCING_PER_STEP == 1);
  // |k x e| for a unit e.
  const float fk_under = sqrtf(kk * kk - k_dot_e * k_dot_e);
  if (fk_under > 0.0f) {
    *forcing_kk_part_x = (k_cross_ex / fk_under) * n_coeff;
    *forcing_kk_part_y = (k_cross_ey / fk_under) * n_coeff;
    *forcing_kk_part_z = (k_cross_ez / fk_under) * n_coeff;
  } else {
    printf("Forcing skipped this step because of div by zero!");
    *forcing_kk_part_x = 0.0f;
    *forcing_kk_part_y = 0.0f;
    *forcing_kk_part_z = 0.0f;
  }
  if (std::isnan(*forcing_kk_part_x)) {
    printf("GOT NAN IN FORCING FUNCTION!!! \n forcing_kk_part_x = %e, k_cross_ex %e, fk_under %e, kk %e, k_dot_e %e \n",
           *forcing_kk_part_x, k_cross_ex, fk_under, kk, k_dot_e);
    exit(1);
  }
}

// Both routines are the force of add_force, the one formula the kernels use,
// in the two shapes other device code may ask for it.
__device__ void forcing_simple(float* fx, float* fy, float* fz, float grid_idx_x, float grid_idx_y, float grid_idx_z) {
  const Vec3 f = add_force({0.0f, 0.0f, 0.0f}, grid_idx_x, grid_idx_y, grid_idx_z);
  *fx = f.x;
  *fy = f.y;
  *fz = f.z;
}

__device__ void forcing_nonhelical(float s_uu_x[][TILE_COLUMNS][1], float s_uu_y[][TILE_COLUMNS][1],
                                   float s_uu_z[][TILE_COLUMNS][1], int sid_row, int sid_column, int sid_depth,
                                   float grid_idx_x, float grid_idx_y, float grid_idx_z) {
  float& ux = s_uu_x[sid_row][sid_column][sid_depth];
  float& uy = s_uu_y[sid_row][sid_column][sid_depth];
  float& uz = s_uu_z[sid_row][sid_column][sid_depth];
  const Vec3 u = add_force({ux, uy, uz}, grid_idx_x, grid_idx_y, grid_idx_z);
  ux = u.x;
  uy = u.y;
  uz = u.z;
}
