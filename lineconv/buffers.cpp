/*
 * Checks Python arguments before their memory is used as float32 data: first the object's type,
 * then the buffer's byte order, dimensions and item type. A failed check leaves a Python exception
 * set and returns -1, for the caller to pass on.
 */
#include "buffers.h"

namespace lineconv {

int require_instance(PyObject* obj, PyObject* type, const char* name) {
  // `type` is cast to PyTypeObject below, which is valid only for a real type object.
  if (!PyType_Check(type)) {
    PyErr_Format(PyExc_TypeError, "numpy.ndarray is not a type (got %.200s)", Py_TYPE(type)->tp_name);
    return -1;
  }
  if (PyType_IsSubtype(Py_TYPE(obj), reinterpret_cast<PyTypeObject*>(type))) return 0;
  PyErr_Format(PyExc_TypeError, "Argument '%s' has incorrect type (expected numpy.ndarray, got %.200s)", name,
               Py_TYPE(obj)->tp_name);
  return -1;
}

static bool is_native_order(char c) {
  const bool little = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
  switch (c) {
    case '<':
      return little;
    case '>':
    // '!' means network order in struct formats, which is big-endian.
    case '!':
      return !little;
    default:
      return true;  // '@', '=' or no prefix
  }
}

// Skips one byte-order prefix: "<f" and "f" both give "f". The empty string is tested first
// because strchr also matches the terminating NUL, and the result would then point past the end.
static const char* item_code(const char* format) {
  return format[0] != '\0' && std::strchr("@=<>!", format[0]) ? format + 1 : format;
}

// Readable name of a struct-module item code, for the dtype message.
static const char* item_name(const char* code) {
  static const char* const names[][2] = {
      {"e", "half"},
      {"d", "double"},
      {"g", "long double"},
      {"Zf", "complex float"},
      {"Zd", "complex double"},
      {"Zg", "complex long double"},
      {"?", "bool"},
      {"b", "signed char"},
      {"B", "unsigned char"},
      {"h", "short"},
      {"H", "unsigned short"},
      {"i", "int"},
      {"I", "unsigned int"},
      {"l", "long"},
      {"L", "unsigned long"},
      {"q", "long long"},
      {"Q", "unsigned long long"},
      {"O", "Python object"},
  };
  for (const auto& n : names)
    if (std::strcmp(code, n[0]) == 0) return n[1];
  // Null makes the caller quote the raw format instead.
  return nullptr;
}

int get_float_buffer(PyObject* obj, int ndim, int flags, Py_buffer* buf) {
  if (PyObject_GetBuffer(obj, buf, flags) < 0) return -1;
  // In the buffer protocol a missing format means unsigned bytes, so such a buffer is refused as
  // "unsigned char".
  const char* format = buf->format ? buf->format : "B";
  if (!is_native_order(format[0])) {
    PyErr_SetString(PyExc_ValueError, "Buffer has non-native byte order, which is not supported");
    return -1;
  }
  if (buf->ndim != ndim) {
    PyErr_Format(PyExc_ValueError, "Buffer has wrong number of dimensions (expected %d, got %d)", ndim, buf->ndim);
    return -1;
  }
  const char* code = item_code(format);
  // The whole code must match, so "3f" fails although its items are floats.
  if (std::strcmp(code, "f") != 0 || buf->itemsize != 4) {
    const char* name = item_name(code);
    // "<d" is reported as double; "3f" has no name in the table and appears in quotes, prefix
    // included if there is one.
    PyErr_Format(PyExc_ValueError, "Buffer dtype mismatch, expected single-precision float but got %s%.200s%s",
                 name ? "" : "'", name ? name : format, name ? "" : "'");
    return -1;
  }
  return 0;
}

void raise_out_of_bounds(int axis) { PyErr_Format(PyExc_IndexError, "Out of bounds on buffer access (axis %d)", axis); }

}  // namespace lineconv
