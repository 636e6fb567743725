// The host backend's native form of the plain periodic face kernels: the same
// cells copied, one face pair of `count` fields per call. Return when done.
#pragma once

void native_x_faces(float* const fields[], int count);
void native_y_faces(float* const fields[], int count);
void native_z_faces(float* const fields[], int count);
// The three face pairs in order.
void native_periodic_faces(float* const fields[], int count);
