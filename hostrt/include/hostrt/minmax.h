// The global min and max of device code: an overload per arithmetic type,
// and for two different types the usual arithmetic conversions (an int and
// an unsigned int compare as unsigned, as on a device). Floating-point
// operands follow fminf and fmaxf: a NaN loses to a number.
#pragma once

#include <cmath>
#include <type_traits>

#define HOSTRT_MINMAX(T)                           \
  inline T min(T a, T b) { return b < a ? b : a; } \
  inline T max(T a, T b) { return a < b ? b : a; }
HOSTRT_MINMAX(int)
HOSTRT_MINMAX(unsigned int)
HOSTRT_MINMAX(long)
HOSTRT_MINMAX(unsigned long)
HOSTRT_MINMAX(long long)
HOSTRT_MINMAX(unsigned long long)
#undef HOSTRT_MINMAX
inline float min(float a, float b) { return std::fmin(a, b); }
inline float max(float a, float b) { return std::fmax(a, b); }
inline double min(double a, double b) { return std::fmin(a, b); }
inline double max(double a, double b) { return std::fmax(a, b); }

namespace hostrt::detail {
template <typename A, typename B>
using mixed_arithmetic = std::enable_if_t<std::is_arithmetic_v<A> && std::is_arithmetic_v<B> && !std::is_same_v<A, B>,
                                          std::common_type_t<A, B>>;
}  // namespace hostrt::detail

template <typename A, typename B>
inline hostrt::detail::mixed_arithmetic<A, B> min(A a, B b) {
  using C = std::common_type_t<A, B>;
  return min(static_cast<C>(a), static_cast<C>(b));
}
template <typename A, typename B>
inline hostrt::detail::mixed_arithmetic<A, B> max(A a, B b) {
  using C = std::common_type_t<A, B>;
  return max(static_cast<C>(a), static_cast<C>(b));
}
