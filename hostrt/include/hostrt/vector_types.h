// The vector types of device code, with a device's sizes and alignments: the
// two- and four-element types are aligned to their size (at most 16 bytes),
// the one- and three-element types to their element. make_<type>(...) builds
// each.
#pragma once

// Stamps out, for one element type, four plain aggregates and a constexpr builder for each, so
// host code sees the layout device code expects. Only the two- and four-element structs carry
// alignas: float3 stays at 12 bytes with alignment 4, while float4 takes 16 bytes with alignment
// 16. Arrays and structs shared with kernels depend on these sizes and offsets.
#define HOSTRT_VECTOR_TYPES(name, T, align2, align4)                            \
  struct name##1 {                                                              \
    T x;                                                                        \
  };                                                                            \
  struct alignas(align2) name##2 {                                              \
    T x, y;                                                                     \
  };                                                                            \
  struct name##3 {                                                              \
    T x, y, z;                                                                  \
  };                                                                            \
  struct alignas(align4) name##4 {                                              \
    T x, y, z, w;                                                               \
  };                                                                            \
  constexpr name##1 make_##name##1(T x) { return name##1 {x}; }                 \
  constexpr name##2 make_##name##2(T x, T y) { return name##2 {x, y}; }         \
  constexpr name##3 make_##name##3(T x, T y, T z) { return name##3 {x, y, z}; } \
  constexpr name##4 make_##name##4(T x, T y, T z, T w) { return name##4 {x, y, z, w}; }

// Each pair is 2 and 4 times the element size, capped at 16: short gives 4 and 8, double gives 16
// and 32, cut to 16. An alignment above the struct's size would pad it and change array strides.
// The long rows fit an 8-byte long.
HOSTRT_VECTOR_TYPES(char, signed char, 2, 4)
HOSTRT_VECTOR_TYPES(uchar, unsigned char, 2, 4)
HOSTRT_VECTOR_TYPES(short, short, 4, 8)
HOSTRT_VECTOR_TYPES(ushort, unsigned short, 4, 8)
HOSTRT_VECTOR_TYPES(int, int, 8, 16)
HOSTRT_VECTOR_TYPES(uint, unsigned int, 8, 16)
HOSTRT_VECTOR_TYPES(long, long, 16, 16)
HOSTRT_VECTOR_TYPES(ulong, unsigned long, 16, 16)
HOSTRT_VECTOR_TYPES(longlong, long long, 16, 16)
HOSTRT_VECTOR_TYPES(ulonglong, unsigned long long, 16, 16)
HOSTRT_VECTOR_TYPES(float, float, 8, 16)
HOSTRT_VECTOR_TYPES(double, double, 16, 16)

#undef HOSTRT_VECTOR_TYPES
