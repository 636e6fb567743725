// The host backend's native form of the plain periodic face kernels: the same
// cells copied. Host backend only.
#pragma once

// The face pairs of `count` fields along the axes in `axes` (boundcond.h);
// returns when done.
void native_periodic_faces(float* const fields[], int count, unsigned axes);

// What the fill copies out of computational row (j, k) of `count` fields:
// its ends into the x ghost cells and, near the y and z faces, the row into
// the ghost row it fills. A pass that calls it for every row as it finishes
// the row leaves the fields filled.
void native_periodic_images_of_row(float* const fields[], int count, int j, int k);
