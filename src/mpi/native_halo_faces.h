// The host backend's native form of the face kernels of halo_faces.h: the
// same cells moved, x rows at a time. Host backend only; return when done.
#pragma once

#include "mpi/halo_faces.h"

void native_pack_faces(const FaceBuffers& faces, const FieldSet& fields, int count);
void native_unpack_faces(const FaceBuffers& faces, const FieldSet& fields, int count);
