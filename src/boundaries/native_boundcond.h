// The host backend's native form of the plain periodic face kernels: the same
// cells copied. Host backend only.
#pragma once

// The y and z face pairs of `count` fields, and with x_faces_too the x face
// pair as well; returns when done.
void native_periodic_faces(float* const fields[], int count, bool x_faces_too = true);

// The same fill shared out among the workers of the calling parallel region:
// every worker calls it, and it ends without a barrier.
void native_periodic_faces_shared(float* const fields[], int count, bool x_faces_too = true);
