// Groups of N streamlines stepped side by side as vectors of N floats and N
// int32 indices. N = 1 is the plain scalar case with full-width indices, which
// reads one element at a time and raises IndexError itself.
#pragma once

#include "buffers.h"

#include <cstdint>

#ifdef __AVX2__
#include <immintrin.h>
#endif

namespace lineconv {

template <class T, int N>
struct Vector {
  typedef T type __attribute__((vector_size(sizeof(T) * N)));
};

template <int N>
struct Lanes {
  typedef typename Vector<float, N>::type F;
  typedef typename Vector<std::int32_t, N>::type I;
  typedef typename Vector<std::uint32_t, N>::type U;
  static I splat(Py_ssize_t s) { return I{} + static_cast<std::int32_t>(s); }
  static I iota(Py_ssize_t j) {
    I r;
    for (int l = 0; l < N; ++l) r[l] = static_cast<std::int32_t>(j + l);
    return r;
  }
};

template <>
struct Lanes<1> {
  typedef float F;
  typedef Py_ssize_t I;
  static I splat(Py_ssize_t s) { return s; }
  static I iota(Py_ssize_t j) { return j; }
};

// Lanes set in a comparison mask.
inline int count(int m) { return m != 0; }

template <class M>
inline int count(M m) {
#ifdef __AVX2__
  if constexpr (sizeof m == 32) {
    __m256 bits;
    std::memcpy(&bits, &m, sizeof bits);
    return __builtin_popcount(_mm256_movemask_ps(bits));
  }
#endif
  int n = 0;
  for (unsigned l = 0; l < sizeof m / sizeof m[0]; ++l) n += m[l] != 0;
  return n;
}

// Groups index with int32 element offsets: every shape, stride and offset of
// the view has to fit.
template <int D>
bool offsets_fit_int32(const FloatView<D>& v) {
  std::uint64_t extent = 0;
  for (int a = 0; a < D; ++a) {
    const std::uint64_t stride = v.strides[a] < 0 ? -static_cast<std::uint64_t>(v.strides[a]) : v.strides[a];
    if (v.shape[a] > INT32_MAX || stride > INT32_MAX) return false;
    if (v.shape[a] > 1) extent += stride * static_cast<std::uint64_t>(v.shape[a] - 1);
  }
  return extent <= INT32_MAX;
}

// v[index]: a single lane raises IndexError when out of range; a group only
// reports failure, and its caller redoes it one pixel at a time.
template <int N, int D>
inline bool fetch(const FloatView<D>& v, const Py_ssize_t (&index)[D], float* value) {
  const int axis = axis_out_of_range(v, index);
  if (axis >= 0) {
    if (N == 1) raise_out_of_bounds(axis);
    return false;
  }
  *value = load(address(v, index));
  return true;
}

// v[a, b] of a 2-d view or v[a, b, c] of a 3-d one, for every lane.
template <int N, int D>
inline bool gather(const FloatView<D>& v, typename Lanes<N>::I a, typename Lanes<N>::I b, Py_ssize_t c,
                   typename Lanes<N>::F* out) {
  if constexpr (N == 1) {
    if constexpr (D == 3)
      return fetch<1>(v, {a, b, c}, out);
    else
      return fetch<1>(v, {a, b}, out);
  } else {
    typedef Lanes<N> L;
    typedef typename L::U U;
    const char* base = v.data;
    if constexpr (D == 3) {
      if (static_cast<size_t>(c) >= static_cast<size_t>(v.shape[2])) return false;
      base += c * v.strides[2];
    }
    const auto outside = ((U)a >= (U)L::splat(v.shape[0])) | ((U)b >= (U)L::splat(v.shape[1]));
    if (count(outside)) return false;
    const typename L::I offset =
        a * static_cast<std::int32_t>(v.strides[0]) + b * static_cast<std::int32_t>(v.strides[1]);
#ifdef __AVX2__
    if constexpr (N % 8 == 0) {
      for (int g = 0; g < N; g += 8) {
        __m256i part;
        std::memcpy(&part, reinterpret_cast<const char*>(&offset) + 4 * g, sizeof part);
        const __m256 got = _mm256_i32gather_ps(reinterpret_cast<const float*>(base), part, 1);
        std::memcpy(reinterpret_cast<char*>(out) + 4 * g, &got, sizeof got);
      }
      return true;
    }
#endif
    for (int l = 0; l < N; ++l) (*out)[l] = load(base + offset[l]);
    return true;
  }
}

}  // namespace lineconv
