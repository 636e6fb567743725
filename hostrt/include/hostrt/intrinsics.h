// Device intrinsics: memory fences, the read-only load, fast arithmetic, bit
// reinterpretation and counting, and the cycle counter.
#pragma once

#include <cmath>
#include <cstring>

// The threads of a block share one worker thread: a block fence only keeps
// the compiler from moving memory accesses across it.
inline void __threadfence_block() { __atomic_signal_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }
inline void __threadfence_system() { __atomic_thread_fence(__ATOMIC_SEQ_CST); }

template <typename T>
inline T __ldg(const T* address) {
  return *address;
}

// Correctly rounded here, which is within the device's error bounds.
inline float rsqrtf(float x) { return 1.0f / std::sqrt(x); }
inline float __fdividef(float x, float y) { return x / y; }

namespace hostrt::detail {
template <typename To, typename From>
inline To bit_cast(From from) {
  static_assert(sizeof(To) == sizeof(From), "bit_cast between types of one size");
  To to;
  std::memcpy(&to, &from, sizeof(To));
  return to;
}
}  // namespace hostrt::detail

inline int __float_as_int(float x) { return hostrt::detail::bit_cast<int>(x); }
inline float __int_as_float(int x) { return hostrt::detail::bit_cast<float>(x); }
inline unsigned int __float_as_uint(float x) { return hostrt::detail::bit_cast<unsigned int>(x); }
inline float __uint_as_float(unsigned int x) { return hostrt::detail::bit_cast<float>(x); }
inline long long __double_as_longlong(double x) { return hostrt::detail::bit_cast<long long>(x); }
inline double __longlong_as_double(long long x) { return hostrt::detail::bit_cast<double>(x); }

inline int __popc(unsigned int x) { return __builtin_popcount(x); }
inline int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
// Position (from 1) of the least significant set bit, 0 for none.
inline int __ffs(int x) { return __builtin_ffs(x); }
inline int __ffsll(long long x) { return __builtin_ffsll(x); }
// Leading zero bits, 32 (64) for zero.
inline int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
inline int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
inline unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0f0f0f0fu) | ((x & 0x0f0f0f0fu) << 4);
  x = ((x >> 8) & 0x00ff00ffu) | ((x & 0x00ff00ffu) << 8);
  return (x >> 16) | (x << 16);
}

// A counter that only grows: nanoseconds of the host's monotonic clock.
long long clock64();
