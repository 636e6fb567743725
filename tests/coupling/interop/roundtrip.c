/* The C side of the comparison: roundtrip.cpp's sequence through the C
 * interface (gpuhydro_coupling_c.h), writing the same file. Exits 1 when a
 * refused call touched an array or a result code is not what the C header
 * states. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gpuhydro/config.h"
#include "gpuhydro/gpuhydro_coupling_c.h"

/* Runs a fixed sequence of halo exchanges, refused calls and Runge-Kutta substeps through the C
   interface and writes the raw results to the file named on the command line. Result codes and
   array contents go into that file in call order, so adding, dropping or reordering a record
   changes the output. Setup and copy calls go through a check that ends the process on an error.
   Effects that are not written to the file are counted as failures, which decide the exit code at
   the end. */
static FILE* out;
static int failures;

static void record(const void* data, size_t bytes) { fwrite(data, 1, bytes, out); }
static void record_code(int code) { record(&code, sizeof code); }

/* For calls that must succeed before the sequence can go on. Calls whose code belongs to the
   output go to record_code instead, which carries on after an error. */
static void check(int code) {
  if (code != GPUHYDRO_SUCCESS) {
    fprintf(stderr, "roundtrip (C): %s\n", gpuhydro_error_string(code));
    exit(1);
  }
}

static float* host_array(size_t count) {
  float* a = malloc(count * sizeof(float));
  if (a == NULL) exit(1);
  return a;
}
/* The caller owns the returned device memory and releases it with gpuhydro_free. */
static void* device_array(const float* host, size_t count) {
  void* d = NULL;
  check(gpuhydro_malloc(&d, count * sizeof(float)));
  check(gpuhydro_copy(d, host, count * sizeof(float), GPUHYDRO_COPY_HOST_TO_DEVICE));
  return d;
}
static void from_device(float* host, const void* d, size_t count) {
  check(gpuhydro_copy(host, d, count * sizeof(float), GPUHYDRO_COPY_DEVICE_TO_HOST));
}
/* Overwrites scratch, which must hold at least count floats. */
static void record_device(const void* d, float* scratch, size_t count) {
  from_device(scratch, d, count);
  record(scratch, count * sizeof(float));
}

/* The product is taken in long long before the remainder. With a = 37, b = 11, m = 1009 and scale
   = 0.125, element 0 is 11 * 0.125 - 50 = -48.625, and values repeat after 1009 elements. The
   scales used here are multiples of 1/8, so the floats are exact. */
static void pattern(float* v, size_t count, int a, int b, int m, float scale) {
  size_t c;
  for (c = 0; c < count; ++c) v[c] = (float)(((long long)c * a + b) % m) * scale - 50.0f;
}
static void fill(float* v, size_t count, float value) {
  size_t c;
  for (c = 0; c < count; ++c) v[c] = value;
}

/* C's remainder keeps the sign of the dividend, hence the second step: x = 0, bot = 3, cells = 8
   gives -3, then 5, the last cell but two of the domain. */
static int wrap(int x, int bot, int cells) { return ((x - bot) % cells + cells) % cells; }

/* Since p lies in 0..250, the value stays within 0.125 of its base, 1 for field 0 and 0 for the
   others. Wrapped coordinates make the ghost cells periodic from the start. */
static float rich(int f, int x, int y, int z) {
  const int i = wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X), j = wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y),
            k = wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z);
  const int p = (i * (11 + 2 * f) + j * j * (3 + f) + k * (7 + 5 * f) + i * k) % 251;
  return (f == 0 ? 1.0f : 0.0f) + (float)(p - 125) / 1000.0f;
}

static size_t padded(int x, int y, int z) { return x + (size_t)NX * (y + (size_t)NY * z); }

/* Works in place because a cell inside the domain maps to itself, so the sources of the ghost
   cells never change during the loop. */
static void fill_periodic(float* a) {
  int x, y, z;
  for (z = 0; z < NZ; ++z)
    for (y = 0; y < NY; ++y)
      for (x = 0; x < NX; ++x)
        a[padded(x, y, z)] =
            a[padded(CX_BOT + wrap(x, CX_BOT, COMP_DOMAIN_SIZE_X), CY_BOT + wrap(y, CY_BOT, COMP_DOMAIN_SIZE_Y),
                     CZ_BOT + wrap(z, CZ_BOT, COMP_DOMAIN_SIZE_Z))];
}

int main(int argc, char** argv) {
  /* Enumerators are constant expressions in C, as the static array sizes below require. Of 1080
     cells, 6 * 8 * 5 = 240 are interior, which leaves 840 staged. */
  enum { nx = 10, ny = 12, nz = 9, h = 2, cells = nx * ny * nz, staged = cells - 6 * 8 * 5 };
  static float grid[cells], halo[staged], scratch[cells], before[4][cells];
  const size_t n = (size_t)NX * NY * NZ, w_n = (size_t)COMP_DOMAIN_SIZE_X * COMP_DOMAIN_SIZE_Y * COMP_DOMAIN_SIZE_Z;
  /* host also carries the w arrays, so w_n must not exceed n. */
  float *fields[4], *host = host_array(n), *dest_before = host_array(n), result;
  void *d_grid, *d_halo, *src[4], *w[4], *dest[4];
  int f, x, y, z, isubstep;

  if (argc != 2 || (out = fopen(argv[1], "wb")) == NULL) return 2;

  /* Halo round trip and the device halves on a small grid. */
  pattern(grid, cells, 37, 11, 1009, 0.125f);
  fill(halo, staged, 0.0f);
  pattern(scratch, cells, 53, 7, 997, 0.25f);
  d_grid = device_array(scratch, cells);
  d_halo = device_array(halo, staged);
  record_code(gpuhydro_haloinject(grid, d_grid, halo, d_halo, nx, ny, nz, h));
  record(halo, sizeof halo);
  record_device(d_grid, scratch, cells);
  record_code(gpuhydro_haloextract(grid, d_grid, halo, d_halo, nx, ny, nz, h));
  record(grid, sizeof grid);
  record(halo, sizeof halo);
  /* A fresh pattern on the device keeps the gathered halo from matching what the exchange above
     left there. */
  pattern(scratch, cells, 29, 3, 983, 0.5f);
  check(gpuhydro_copy(d_grid, scratch, sizeof scratch, GPUHYDRO_COPY_HOST_TO_DEVICE));
  record_code(gpuhydro_fillhalosinhost(d_halo, d_grid, nx, ny, nz, h));
  record_device(d_halo, scratch, staged);
  pattern(scratch, staged, 31, 5, 991, 0.375f);
  check(gpuhydro_copy(d_halo, scratch, staged * sizeof(float), GPUHYDRO_COPY_HOST_TO_DEVICE));
  record_code(gpuhydro_fillhalosindevice(d_halo, d_grid, nx, ny, nz, h));
  record_device(d_grid, scratch, cells);

  /* Refused calls: their codes, and nothing touched (a null host array
   * too, which only C can pass). */
  memcpy(before[0], grid, sizeof grid);
  memcpy(before[1], halo, sizeof halo);
  from_device(before[2], d_grid, cells);
  from_device(before[3], d_halo, staged);
  record_code(gpuhydro_haloinject(grid, d_grid, halo, d_halo, nx, ny, 0, h));
  /* Depth 5 would take all 10 cells in x, leaving no interior. */
  record_code(gpuhydro_haloextract(grid, d_grid, halo, d_halo, nx, ny, nz, 5));
  record_code(gpuhydro_fillhalosindevice(NULL, d_grid, nx, ny, nz, h));
  record_code(gpuhydro_fillhalosinhost(d_halo, d_grid, nx, -1, nz, h));
  record(gpuhydro_error_string(GPUHYDRO_ERROR_INVALID_VALUE),
         strlen(gpuhydro_error_string(GPUHYDRO_ERROR_INVALID_VALUE)));
  /* Recorded rather than checked, since check would end the run on the expected error. */
  record_code(gpuhydro_copy(d_grid, grid, sizeof grid, 7)); /* no such direction */
  /* Each comparison adds 0 or 1. These two codes stay out of the file because only this side makes
     the calls. */
  failures += gpuhydro_haloinject(NULL, d_grid, halo, d_halo, nx, ny, nz, h) != GPUHYDRO_ERROR_INVALID_VALUE;
  failures += gpuhydro_model_scal_rms(NULL, &result) != GPUHYDRO_ERROR_INVALID_VALUE;
  failures += memcmp(before[0], grid, sizeof grid) != 0 || memcmp(before[1], halo, sizeof halo) != 0;
  from_device(scratch, d_grid, cells);
  failures += memcmp(before[2], scratch, sizeof grid) != 0;
  from_device(scratch, d_halo, staged);
  /* Only the first 840 floats of before[3] and scratch hold the halo, hence sizeof halo. */
  failures += memcmp(before[3], scratch, sizeof halo) != 0;
  check(gpuhydro_free(d_grid));
  check(gpuhydro_free(d_halo));

  /* Three substeps of the rich state, the ghost cells refilled on the host
   * between them. */
  check(gpuhydro_load_dconsts());
  check(gpuhydro_load_dt(1e-3f));
  for (f = 0; f < 4; ++f) {
    fields[f] = host_array(n);
    for (z = 0; z < NZ; ++z)
      for (y = 0; y < NY; ++y)
        for (x = 0; x < NX; ++x) fields[f][padded(x, y, z)] = rich(f, x, y, z);
    src[f] = device_array(fields[f], n);
    fill(host, w_n, 0.0f);
    w[f] = device_array(host, w_n);
    /* The 9s mark dest cells that no substep has written. */
    fill(host, n, 9.0f);
    dest[f] = device_array(host, n);
  }
  from_device(dest_before, dest[0], n);
  /* Substeps run from 0 to 2, so 3 is out of range; the next call has a null source field. Both
     must leave dest[0] as it was. */
  record_code(gpuhydro_rungekutta2N(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2],
                                    dest[3], 3));
  record_code(gpuhydro_rungekutta2N(src[0], src[1], src[2], NULL, w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2],
                                    dest[3], 0));
  from_device(host, dest[0], n);
  failures += memcmp(host, dest_before, n * sizeof(float)) != 0;
  for (isubstep = 0; isubstep < 3; ++isubstep) {
    record_code(gpuhydro_rungekutta2N(src[0], src[1], src[2], src[3], w[0], w[1], w[2], w[3], dest[0], dest[1], dest[2],
                                      dest[3], isubstep));
    /* Each result becomes the next source once its ghost cells are refilled. The w arrays stay on
       the device untouched, carrying their contents from one substep to the next. */
    for (f = 0; f < 4; ++f) {
      from_device(fields[f], dest[f], n);
      fill_periodic(fields[f]);
      check(gpuhydro_copy(src[f], fields[f], n * sizeof(float), GPUHYDRO_COPY_HOST_TO_DEVICE));
    }
  }
  /* These are the device's own arrays: fill_periodic changed only the host copies, so dest is
     recorded without refilled ghost cells. */
  for (f = 0; f < 4; ++f) {
    record_device(dest[f], host, n);
    record_device(w[f], host, w_n);
  }
  {
    float r[7];
    /* The reductions read the host fields, which hold the last substep's result with periodic
       ghost cells. Fields 1 to 3 form the vector, field 0 is the scalar. */
    check(gpuhydro_model_max_vec(fields[1], fields[2], fields[3], &r[0]));
    check(gpuhydro_model_min_vec(fields[1], fields[2], fields[3], &r[1]));
    check(gpuhydro_model_vec_rms(fields[1], fields[2], fields[3], &r[2]));
    check(gpuhydro_model_max_scal(fields[0], &r[3]));
    check(gpuhydro_model_min_scal(fields[0], &r[4]));
    check(gpuhydro_model_scal_rms(fields[0], &r[5]));
    check(gpuhydro_model_scal_exp_rms(fields[0], &r[6]));
    record(r, sizeof r);
  }
  for (f = 0; f < 4; ++f) {
    check(gpuhydro_free(src[f]));
    check(gpuhydro_free(w[f]));
    check(gpuhydro_free(dest[f]));
    free(fields[f]);
  }
  free(host);
  free(dest_before);
  fclose(out);
  if (failures) fprintf(stderr, "roundtrip (C): a refused call touched an array or gave another code\n");
  return failures ? 1 : 0;
}
