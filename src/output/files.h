// The run's data files under data/: raw snapshots of the four fields, the
// grid description, the time-series table and the log of forcing wave
// vectors. Every routine opens, uses and closes its file within one call.
#pragma once

#include <cstdio>

// Opens path; a file that cannot be opened is reported ("Error opening <path>")
// and gives NULL.
FILE* open_or_report(const char* path, const char* mode);

// 1 if fname can be opened for reading, else 0.
int exists(const char* fname);

// Rewrites data/grid_info.ac with the geometry of the box's grid and the
// simulated time.
void save_grid_information(float time);
// Prints that line to f; fprintf's result.
int print_grid_information(FILE* f, float time);

// Reads the simulated time back from data/grid_info.ac; 1 on success, 0 (with
// a message) when the file is missing, unreadable or describes another grid.
int load_grid_information(float* time);

// Writes one padded grid array as raw floats; 1 on success, 0 (with a
// message naming the path) when the file cannot be opened or fully written.
int save_grid_data(float* grid, const char* path);
// Reads one padded grid array; 1 on success, 0 (with a message) when the file
// cannot be opened or holds less than a whole grid. Elements past the data
// keep their previous values.
int load_grid_data(float* grid, const char* path);

// Starts data/ts.ac with its header unless the file already exists.
void init_ts_file();
// Appends one time-series record (step first, then the columns of the header).
void save_ts(float t, float dt, int step, float urms, float uxrms, float uyrms, float uzrms, float uxmax,
             float uymax, float uzmax, float rhorms, float umax, float rhomax, float uxmin, float uymin,
             float uzmin, float rhomin, float umin);

// Starts data/kk_used.ac with the mean wave number and the header unless the
// file already exists.
void init_used_k_file(float kaver);
// Appends the wave vector, phase and amplitude vector of one forced step.
void save_used_k(float kk_vec_x, float kk_vec_y, float kk_vec_z, float phi, float forcing_kk_part_x,
                 float forcing_kk_part_y, float forcing_kk_part_z);
