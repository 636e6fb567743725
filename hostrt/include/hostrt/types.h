// Vocabulary types and function qualifiers of the runtime.
#pragma once

#include <cstddef>

#include "vector_types.h"

#define __global__
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __managed__
// A GNU attribute, which may stand among the specifiers, where CUDA code
// puts it (extern __shared__ __align__(16) T a[];).
#define __align__(n) __attribute__((aligned(n)))
// A CUDA source compiled through gpuhydro-cxx keeps these two words for the
// driver, which rewrites them (hostrt/cuda_syntax.h); gpuhydro's own sources
// see them as macros.
#ifndef HOSTRT_CUDA_SYNTAX
#define __launch_bounds__(...)
// Block-shared arrays: the threads of a block run on one worker thread, one
// block after another, so a per-worker static is exactly one copy per block.
#define __shared__ static thread_local
#endif

struct dim3 {
  unsigned int x, y, z;
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
  constexpr operator uint3() const { return uint3{x, y, z}; }
};

// The runtime interface version this runtime follows (major * 1000 + minor
// * 10), reported as the runtime's and the driver's version.
#define CUDART_VERSION 12000

// The codes a device's runtime gives these failures.
enum cudaError_t {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidHostPointer = 16,
  cudaErrorInvalidDevicePointer = 17,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorHostMemoryAlreadyRegistered = 712,
  cudaErrorHostMemoryNotRegistered = 713,
};
typedef cudaError_t cudaError;

// For 0 to 3, bit 0 is set when the destination is on the device and bit 1 when the source is: 1
// is host to device, 2 device to host, 3 both. 4 lies outside this pattern and names no direction.
enum cudaMemcpyKind {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  cudaMemcpyDefault = 4,
};

// The fixed underlying type makes an OR of these flags an unsigned int, which passes to a flags
// parameter without a cast: Portable | Mapped is 3. The other flag enums below rely on the same.
enum : unsigned int {
  cudaHostAllocDefault = 0,
  cudaHostAllocPortable = 1,
  cudaHostAllocMapped = 2,
  cudaHostAllocWriteCombined = 4,
};

enum : unsigned int {
  cudaHostRegisterDefault = 0,
  cudaHostRegisterPortable = 1,
  cudaHostRegisterMapped = 2,
  cudaHostRegisterIoMemory = 4,
  cudaHostRegisterReadOnly = 8,
};

enum : unsigned int {
  cudaDeviceScheduleAuto = 0,
  cudaDeviceScheduleSpin = 1,
  cudaDeviceScheduleYield = 2,
  cudaDeviceScheduleBlockingSync = 4,
  // A second name for the value above, so a switch cannot list both as cases.
  cudaDeviceBlockingSync = 4,
  // Covers the three scheduling bits, 1 | 2 | 4. Flags of 12 masked with it give 4, blocking sync,
  // with cudaDeviceMapHost (8) dropped.
  cudaDeviceScheduleMask = 7,
  cudaDeviceMapHost = 8,
  cudaDeviceLmemResizeToMax = 16,
};

enum : unsigned int {
  cudaMemAttachGlobal = 1,
  cudaMemAttachHost = 2,
  cudaMemAttachSingle = 4,
};

enum cudaMemoryAdvise {
  cudaMemAdviseSetReadMostly = 1,
  cudaMemAdviseUnsetReadMostly = 2,
  cudaMemAdviseSetPreferredLocation = 3,
  cudaMemAdviseUnsetPreferredLocation = 4,
  cudaMemAdviseSetAccessedBy = 5,
  cudaMemAdviseUnsetAccessedBy = 6,
};

// The host, where a device number is asked for.
constexpr int cudaCpuDeviceId = -1;

enum : unsigned int {
  cudaStreamDefault = 0,
  cudaStreamNonBlocking = 1,
};

enum : unsigned int {
  cudaEventDefault = 0,
  cudaEventBlockingSync = 1,
  cudaEventDisableTiming = 2,
  cudaEventInterprocess = 4,
};

// The numbers are selectors, not bits, and have gaps, so a new entry needs its explicit value.
enum cudaDeviceAttr {
  cudaDevAttrMaxThreadsPerBlock = 1,
  cudaDevAttrMaxSharedMemoryPerBlock = 8,
  cudaDevAttrWarpSize = 10,
  cudaDevAttrMultiProcessorCount = 16,
  cudaDevAttrComputeCapabilityMajor = 75,
  cudaDevAttrComputeCapabilityMinor = 76,
  cudaDevAttrMaxSharedMemoryPerBlockOptin = 97,
};

enum cudaFuncAttribute {
  cudaFuncAttributeMaxDynamicSharedMemorySize = 8,
  cudaFuncAttributePreferredSharedMemoryCarveout = 9,
};

// What cudaGetDeviceProperties reports (the fields a host code is likely to
// read; the layout is this runtime's own).
struct cudaDeviceProp {
  char name[256];
  size_t totalGlobalMem;
  // The limit for a kernel that has not opted in. cudaFuncSetAttribute can raise it towards
  // sharedMemPerBlockOptin, which static and dynamic shared memory split: with 64 KiB there, 4 KiB
  // of static arrays leave 60 KiB dynamic.
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  size_t memPitch;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  int clockRate;
  size_t totalConstMem;
  int major;
  int minor;
  size_t textureAlignment;
  int deviceOverlap;
  int multiProcessorCount;
  int kernelExecTimeoutEnabled;
  int integrated;
  int canMapHostMemory;
  int computeMode;
  int concurrentKernels;
  int ECCEnabled;
  int asyncEngineCount;
  int unifiedAddressing;
  int memoryClockRate;
  int memoryBusWidth;
  int l2CacheSize;
  int maxThreadsPerMultiProcessor;
  size_t sharedMemPerMultiprocessor;
  int regsPerMultiprocessor;
  int managedMemory;
  int concurrentManagedAccess;
  size_t sharedMemPerBlockOptin;
};

// Declared but not defined here, so code that includes this header can only hold and pass pointers
// to them. Being separate types, a stream handle given where an event is expected fails to
// compile.
struct hostrt_stream;
struct hostrt_event;
// A null handle is valid and is what the stream parameters default to.
typedef hostrt_stream* cudaStream_t;
typedef hostrt_event* cudaEvent_t;
