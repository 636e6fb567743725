// The synthetic debug grids of the self-test.
#pragma once

// Sets every cell of the four arrays to 0, silently.
void debug_clear_grid(float* lnrho, float* uu_x, float* uu_y, float* uu_z);

// Synthetic grids 0..8 for the self-test; any other type prints a message and
// ends the program with status 255.
void debug_grid_init(float* lnrho, float* uu_x, float* uu_y, float* uu_z, int type);
