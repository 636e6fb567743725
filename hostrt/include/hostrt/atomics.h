// Device atomics: each returns the old value. Blocks run on several worker
// threads at once, so these are real atomic operations (relaxed, as a
// device's are); the threads of one block share a worker.
#pragma once

#include <type_traits>

namespace hostrt::detail {

// Gates atomicMax and atomicMin at the end of this header: for an address of a type outside these
// four, such as float, the template drops out of overload resolution and the call does not
// compile.
template <typename T>
constexpr bool ordered_atomic = std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                                std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>;
// T where it must not take part in deduction.
template <typename T>
struct same {
  using type = T;
};

// Used here for integer types only; the float and double overloads of atomicAdd go through
// atomic_update instead.
template <typename T>
inline T atomic_add(T* address, T value) {
  return __atomic_fetch_add(address, value, __ATOMIC_RELAXED);
}

// Read-modify-write through compare-and-swap, for what has no instruction.
template <typename T, typename Op>
inline T atomic_update(T* address, Op op) {
  T old;
  __atomic_load(address, &old, __ATOMIC_RELAXED);
  // A failed exchange writes the cell's current value into old, so next has to be computed again
  // from it. With 5.0 in the cell and two workers adding 1 and 2, the loser finds 6.0, stores 8.0
  // and returns 6.0. op may therefore run several times and must have no side effects. The
  // exchange compares bytes, not with ==, so a NaN in the cell does not keep the loop going.
  T next = op(old);
  while (!__atomic_compare_exchange(address, &old, &next, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) next = op(old);
  return old;
}

// The cell is written even when value does not win: with 7 in the cell and value 5, 7 is stored
// back and returned.
template <typename T>
inline T atomic_max(T* address, T value) {
  return atomic_update(address, [value](T old) { return old < value ? value : old; });
}

template <typename T>
inline T atomic_min(T* address, T value) {
  return atomic_update(address, [value](T old) { return value < old ? value : old; });
}

template <typename T>
inline T atomic_cas(T* address, T compare, T value) {
  // compare is a by-value copy that the builtin overwrites with the cell's value on failure; on
  // success it already equals the old value. With compare 4 and value 9, a cell of 4 becomes 9 and
  // 4 is returned, while a cell of 6 stays and 6 is returned. The false asks for the strong form:
  // a spurious failure would return compare and look like success.
  __atomic_compare_exchange(address, &compare, &value, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  return compare;  // the old value, whether or not it was replaced
}

template <typename T>
inline T atomic_exchange(T* address, T value) {
  T old;
  // The pointer form of the exchange also takes a float, which the _n form does not.
  __atomic_exchange(address, &value, &old, __ATOMIC_RELAXED);
  return old;
}

}  // namespace hostrt::detail

inline int atomicAdd(int* address, int value) { return hostrt::detail::atomic_add(address, value); }
inline unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return hostrt::detail::atomic_add(address, value);
}
inline unsigned long long atomicAdd(unsigned long long* address, unsigned long long value) {
  return hostrt::detail::atomic_add(address, value);
}
// Rounding makes a float sum depend on the order in which the workers add, so its last bits can
// differ between runs.
inline float atomicAdd(float* address, float value) {
  return hostrt::detail::atomic_update(address, [value](float old) { return old + value; });
}
inline double atomicAdd(double* address, double value) {
  return hostrt::detail::atomic_update(address, [value](double old) { return old + value; });
}

inline int atomicSub(int* address, int value) { return __atomic_fetch_sub(address, value, __ATOMIC_RELAXED); }
// Wraps below zero: subtracting 1 from 0 leaves 4294967295 and returns 0.
inline unsigned int atomicSub(unsigned int* address, unsigned int value) {
  return __atomic_fetch_sub(address, value, __ATOMIC_RELAXED);
}

inline int atomicExch(int* address, int value) { return hostrt::detail::atomic_exchange(address, value); }
inline unsigned int atomicExch(unsigned int* address, unsigned int value) {
  return hostrt::detail::atomic_exchange(address, value);
}
inline unsigned long long atomicExch(unsigned long long* address, unsigned long long value) {
  return hostrt::detail::atomic_exchange(address, value);
}
inline float atomicExch(float* address, float value) { return hostrt::detail::atomic_exchange(address, value); }

// atomicMax and atomicMin for the integer types a device has them for; the
// value converts to the address's type, as with an overload per type.
template <typename T, typename = std::enable_if_t<hostrt::detail::ordered_atomic<T>>>
inline T atomicMax(T* address, typename hostrt::detail::same<T>::type value) {
  // value has already been converted to T: for an unsigned int address, -1 arrives as 4294967295
  // and beats every smaller value.
  return hostrt::detail::atomic_max(address, value);
}
template <typename T, typename = std::enable_if_t<hostrt::detail::ordered_atomic<T>>>
inline T atomicMin(T* address, typename hostrt::detail::same<T>::type value) {
  return hostrt::detail::atomic_min(address, value);
}

// The swap took place exactly when the result equals compare.
inline int atomicCAS(int* address, int compare, int value) {
  return hostrt::detail::atomic_cas(address, compare, value);
}
inline unsigned int atomicCAS(unsigned int* address, unsigned int compare, unsigned int value) {
  return hostrt::detail::atomic_cas(address, compare, value);
}
inline unsigned long long atomicCAS(unsigned long long* address, unsigned long long compare, unsigned long long value) {
  return hostrt::detail::atomic_cas(address, compare, value);
}

// Returns the bits from before the operation: 12 and 10 leave 8 in the cell and return 12.
inline int atomicAnd(int* address, int value) { return __atomic_fetch_and(address, value, __ATOMIC_RELAXED); }
inline unsigned int atomicAnd(unsigned int* address, unsigned int value) {
  return __atomic_fetch_and(address, value, __ATOMIC_RELAXED);
}
inline int atomicOr(int* address, int value) { return __atomic_fetch_or(address, value, __ATOMIC_RELAXED); }
inline unsigned int atomicOr(unsigned int* address, unsigned int value) {
  return __atomic_fetch_or(address, value, __ATOMIC_RELAXED);
}
inline int atomicXor(int* address, int value) { return __atomic_fetch_xor(address, value, __ATOMIC_RELAXED); }
inline unsigned int atomicXor(unsigned int* address, unsigned int value) {
  return __atomic_fetch_xor(address, value, __ATOMIC_RELAXED);
}
