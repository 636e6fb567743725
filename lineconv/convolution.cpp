#include "convolution.h"

#include "lanes.h"

namespace lineconv {

// _advance has no way to pass an error up, so the division by a zero
// component goes to the interpreter's unraisable-exception hook.
static void report_zero_component() {
#if PY_MAJOR_VERSION >= 3
  PyObject* where = PyUnicode_FromString("lineconv._advance");
#else
  PyObject* where = PyString_FromString("lineconv._advance");
#endif
  PyErr_SetString(PyExc_ZeroDivisionError, "float division");
  PyErr_WriteUnraisable(where);
  Py_XDECREF(where);
}

// Moves each lane's (x, y, fx, fy) one cell along (vx, vy) and keeps the cell
// in the w x h grid. Lanes with a zero component stay as they are; their mask
// is returned for the caller to report. Every choice is a select rather than a
// branch: on a rough field the crossed edge and the signs are unpredictable.
template <class F, class I>
static inline auto _advance(F vx, F vy, I* x, I* y, F* fx, F* fy, I w, I h) {
  const auto zero = (vx == 0.0f) | (vy == 0.0f);
  const auto up_x = vx >= 0.0f, up_y = vy >= 0.0f;  // NaN takes the negative side
  const F tx = (up_x ? 1.0f - *fx : -*fx) / vx;     // time to the next x edge
  const F ty = (up_y ? 1.0f - *fy : -*fy) / vy;     // time to the next y edge
  const auto cross_x = tx < ty;                     // ties and NaN times cross the y edge
  const F slid_x = *fx + vx * ty, slid_y = *fy + vy * tx;
  I nx = *x + (cross_x ? (up_x ? 1 : -1) : 0);
  I ny = *y + (cross_x ? 0 : (up_y ? 1 : -1));
  const F nfx = cross_x ? (up_x ? 0.0f : 1.0f) : slid_x;
  const F nfy = cross_x ? slid_y : (up_y ? 0.0f : 1.0f);
  nx = nx >= w ? w - 1 : nx;
  nx = nx < 0 ? I{} : nx;
  ny = ny < 0 ? I{} : ny;
  ny = ny >= h ? h - 1 : ny;
  *x = zero ? *x : nx;
  *y = zero ? *y : ny;
  *fx = zero ? *fx : nfx;
  *fy = zero ? *fy : nfy;
  return zero;
}

// A single streamline reports a zero component at once; a group counts them
// and reports when it has completed.
template <int N, class M>
static inline void note_zeros(M zero, long* pending) {
  if (N == 1) {
    if (count(zero)) report_zero_component();
  } else {
    *pending += count(zero);
  }
}

// One half of the streamlines from the pixels (i, j) ... (i, j + N - 1):
// `steps` cells forwards (dk = +1) or backwards against the field (dk = -1),
// with weights from k + dk on.
template <int N>
static inline bool add_half(const Fields& f, Py_ssize_t i, Py_ssize_t j, Py_ssize_t k, Py_ssize_t steps, int dk,
                            typename Lanes<N>::F* sum, long* pending) {
  typedef Lanes<N> L;
  typedef typename L::F F;
  const typename L::I w = L::splat(f.vectors.shape[1]), h = L::splat(f.vectors.shape[0]);
  const float sign = dk > 0 ? 1.0f : -1.0f;
  typename L::I x = L::iota(j), y = L::splat(i);
  F fx = F{} + 0.5f, fy = F{} + 0.5f;
  for (; steps > 0; --steps) {
    F vx, vy, value;
    float weight;
    if (!gather<N>(f.vectors, y, x, 0, &vx) || !gather<N>(f.vectors, y, x, 1, &vy)) return false;
    note_zeros<N>(_advance(sign * vx, sign * vy, &x, &y, &fx, &fy, w, h), pending);
    k += dk;
    if (!fetch<N>(f.kernel, {k}, &weight) || !gather<N>(f.texture, x, y, 0, &value)) return false;
    *sum = *sum + weight * value;
  }
  return true;
}

// The sums of the pixels (i, j) ... (i, j + N - 1), each added to the result
// in the order centre, forward half, backward half.
template <int N>
static inline bool convolve_pixels(const Fields& f, Py_ssize_t i, Py_ssize_t j, long* pending) {
  typedef Lanes<N> L;
  const Py_ssize_t len = f.kernel.shape[0], centre = len / 2;
  typename L::F value, sum;
  float weight, lanes[N];
  if (!fetch<N>(f.kernel, {centre}, &weight) || !gather<N>(f.texture, L::iota(j), L::splat(i), 0, &value)) return false;
  for (int l = 0; l < N; ++l)
    if (!fetch<N>(f.result, {i, j + l}, &lanes[l])) return false;
  std::memcpy(&sum, lanes, sizeof sum);
  sum = sum + weight * value;
  if (!add_half<N>(f, i, j, centre, len - 1 - centre, +1, &sum, pending) ||
      !add_half<N>(f, i, j, centre, centre, -1, &sum, pending))
    return false;
  std::memcpy(lanes, &sum, sizeof lanes);
  for (int l = 0; l < N; ++l) store(address(f.result, {i, j + l}), lanes[l]);
  return true;
}

int convolve_streamlines(const Fields& fields) {
  constexpr int group = 8;  // one AVX register of floats
  const Fields f = fields;  // a private copy, which the hook cannot reach
  const Py_ssize_t h = f.vectors.shape[0], w = f.vectors.shape[1];
  const bool grouped = h <= INT32_MAX && w <= INT32_MAX && offsets_fit_int32(f.vectors) && offsets_fit_int32(f.texture);
  for (Py_ssize_t i = 0; i < h; ++i) {
    // A long call stays interruptible: the handlers of pending signals
    // run between rows, and an exception they raise (KeyboardInterrupt
    // for Ctrl-C) ends the call.
    if (PyErr_CheckSignals() < 0) return -1;
    Py_ssize_t j = 0;
    // Pixels side by side while every access lands inside the arrays. At
    // the first group that would leave them, the rest of the row goes one
    // pixel at a time, so that the first access out of range in pixel
    // order is the one reported.
    for (long pending = 0; grouped && j + group <= w; j += group, pending = 0) {
      if (!convolve_pixels<group>(f, i, j, &pending)) break;
      for (; pending > 0; --pending) report_zero_component();
    }
    for (; j < w; ++j)
      if (!convolve_pixels<1>(f, i, j, nullptr)) return -1;
  }
  return 0;
}

}  // namespace lineconv
