// Warp shuffles and votes. The lanes named in a mask meet as at
// __syncwarp(mask) (lanes that have finished are not waited for) and then
// trade values; the source lane of a shuffle follows a device's rules for
// the segment of `width` lanes (a power of two up to 32).
#pragma once

#include <cstring>
#include <type_traits>

namespace hostrt::detail {

// Each lane of `mask` offers `value` and gets back the value that lane
// `source` of its warp offered in the same exchange.
unsigned long long warp_exchange(unsigned int mask, unsigned long long value, unsigned int source);
// Each lane of `mask` offers a predicate and gets back the bits of the lanes
// of `mask` whose predicate was non-zero.
unsigned int warp_ballot(unsigned int mask, int predicate);
// The calling thread's lane in its warp.
unsigned int lane_id();

template <typename T>
inline T shuffle(unsigned int mask, T var, unsigned int source) {
  static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8, "shuffles move values of up to 8 bytes");
  unsigned long long bits = 0;
  std::memcpy(&bits, &var, sizeof(T));
  bits = warp_exchange(mask, bits, source);
  T result;
  std::memcpy(&result, &bits, sizeof(T));
  return result;
}

// First lane of the caller's segment of `width` lanes.
inline unsigned int segment_base(unsigned int lane, int width) { return lane & ~static_cast<unsigned int>(width - 1); }

}  // namespace hostrt::detail

template <typename T>
inline T __shfl_sync(unsigned int mask, T var, int srcLane, int width = warpSize) {
  const unsigned int lane = hostrt::detail::lane_id();
  const unsigned int source =
      hostrt::detail::segment_base(lane, width) | (static_cast<unsigned int>(srcLane) & (width - 1));
  return hostrt::detail::shuffle(mask, var, source);
}

// From the lane delta below; lanes without one keep their own value.
template <typename T>
inline T __shfl_up_sync(unsigned int mask, T var, unsigned int delta, int width = warpSize) {
  const unsigned int lane = hostrt::detail::lane_id();
  const unsigned int base = hostrt::detail::segment_base(lane, width);
  const unsigned int source = lane >= base + delta ? lane - delta : lane;
  return hostrt::detail::shuffle(mask, var, source);
}

// From the lane delta above; lanes without one keep their own value.
template <typename T>
inline T __shfl_down_sync(unsigned int mask, T var, unsigned int delta, int width = warpSize) {
  const unsigned int lane = hostrt::detail::lane_id();
  const unsigned int last = hostrt::detail::segment_base(lane, width) + width - 1;
  const unsigned int source = lane + delta <= last ? lane + delta : lane;
  return hostrt::detail::shuffle(mask, var, source);
}

// From lane ^ laneMask; a lane beyond the caller's segment gives the
// caller's own value.
template <typename T>
inline T __shfl_xor_sync(unsigned int mask, T var, int laneMask, int width = warpSize) {
  const unsigned int lane = hostrt::detail::lane_id();
  const unsigned int last = hostrt::detail::segment_base(lane, width) + width - 1;
  const unsigned int partner = lane ^ static_cast<unsigned int>(laneMask);
  return hostrt::detail::shuffle(mask, var, partner <= last ? partner : lane);
}

inline unsigned int __ballot_sync(unsigned int mask, int predicate) {
  return hostrt::detail::warp_ballot(mask, predicate);
}
inline int __all_sync(unsigned int mask, int predicate) {
  return hostrt::detail::warp_ballot(mask, predicate) == (mask & hostrt::detail::warp_ballot(mask, 1));
}
inline int __any_sync(unsigned int mask, int predicate) { return hostrt::detail::warp_ballot(mask, predicate) != 0; }

// The lanes converged with the caller. Threads of a warp run one at a time
// here, so that is the caller alone: a device may diverge a warp that far
// too, and code that works from the mask it is given stays correct.
inline unsigned int __activemask() { return 1u << hostrt::detail::lane_id(); }
