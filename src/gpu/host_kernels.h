// How the host backend runs the hot work of a pass: the substep kernels, the
// periodic fills, the reductions, the NaN check and the coupling module's
// substep. "native" (the default) runs plain vectorised loops over x rows
// that compute the same bits as the kernels; "emulated" runs the kernels
// themselves, thread by thread, through the host runtime, which is what
// shows that the kernels are right. The environment variable
// GPUHYDRO_HOST_KERNELS chooses; it is read once, on first use. An unknown
// value ends the program with a message naming the legal values and status 2.
//
// Header-only: the coupling module's objects and the program's units share
// the one choice (the function-local static is one object per program).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

enum class HostKernels { native, emulated };

// The choice, read from GPUHYDRO_HOST_KERNELS on first use and kept.
inline HostKernels& host_kernels_choice() {
  static HostKernels choice = [] {
    const char* value = getenv("GPUHYDRO_HOST_KERNELS");
    if (value == nullptr || strcmp(value, "native") == 0) return HostKernels::native;
    if (strcmp(value, "emulated") == 0) return HostKernels::emulated;
    fprintf(stderr, "GPUHYDRO_HOST_KERNELS=\"%s\" is not a valid value: use native (the default) or emulated\n", value);
    exit(2);
  }();
  return choice;
}

inline bool native_host_kernels() { return host_kernels_choice() == HostKernels::native; }

// For tests and benchmarks that compare both ways in one process.
inline void use_host_kernels(HostKernels kernels) { host_kernels_choice() = kernels; }
