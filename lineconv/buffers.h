// Float32 views of Python buffers: validation of what callers pass in, and
// bounds-checked element access with any strides.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstring>

namespace lineconv {

// TypeError naming the argument unless obj is an instance of `type` or of a
// subclass of it.
int require_instance(PyObject* obj, PyObject* type, const char* name);

// Takes obj's buffer into *buf with `flags` and checks native byte order, then
// ndim, then float32 items, raising ValueError at the first mismatch. The
// buffer may be held on failure too: the caller releases *buf on every path.
int get_float_buffer(PyObject* obj, int ndim, int flags, Py_buffer* buf);

template <int N>
struct FloatView {
  char* data;
  Py_ssize_t shape[N];
  Py_ssize_t strides[N];
};

template <int N>
FloatView<N> view_of(const Py_buffer& buf) {
  FloatView<N> v;
  v.data = static_cast<char*>(buf.buf);
  for (int a = 0; a < N; ++a) {
    v.shape[a] = buf.shape[a];
    v.strides[a] = buf.strides[a];
  }
  return v;
}

void raise_out_of_bounds(int axis);

// The first axis on which the index lies outside the view, testing the last
// axis first, or -1 when it lies inside.
template <int N>
inline int axis_out_of_range(const FloatView<N>& v, const Py_ssize_t (&index)[N]) {
  for (int a = N - 1; a >= 0; --a)
    if (static_cast<size_t>(index[a]) >= static_cast<size_t>(v.shape[a])) return a;
  return -1;
}

template <int N>
inline char* address(const FloatView<N>& v, const Py_ssize_t (&index)[N]) {
  char* p = v.data;
  for (int a = 0; a < N; ++a) p += index[a] * v.strides[a];
  return p;
}

// Buffers need not be aligned, so elements are copied rather than dereferenced.
inline float load(const char* p) {
  float f;
  std::memcpy(&f, p, sizeof f);
  return f;
}

inline void store(char* p, float f) { std::memcpy(p, &f, sizeof f); }

}  // namespace lineconv
