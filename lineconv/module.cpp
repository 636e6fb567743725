// The Python module lineconv: line_integral_convolution on numpy arrays.
#include "convolution.h"

namespace lineconv {

// The module object the function was called through, which holds `np`.
static PyObject* module_of(PyObject* self) {
#if PY_MAJOR_VERSION >= 3
  return self;
#else
  (void)self;  // the 2.x module table passes no self to its functions
  // Borrowed reference, like self in the other branch, so the caller never releases what this
  // function returns.
  return PyImport_AddModule("lineconv");
#endif
}

// np.zeros((h, w), dtype=np.float32), looked up afresh on every call.
static PyObject* new_result(PyObject* np, Py_ssize_t h, Py_ssize_t w) {
  // Each step runs only if the one before it succeeded, so the first failure falls through to a
  // null result with its exception still set, and Py_XDECREF skips whatever was never created.
  PyObject* zeros = PyObject_GetAttrString(np, "zeros");
  PyObject* float32 = zeros ? PyObject_GetAttrString(np, "float32") : nullptr;
  // The doubled parentheses build the argument tuple around the shape: h = 2, w = 3 gives ((2,
  // 3),), one positional argument.
  PyObject* shape = float32 ? Py_BuildValue("((nn))", h, w) : nullptr;
  PyObject* kwargs = shape ? Py_BuildValue("{sO}", "dtype", float32) : nullptr;
  PyObject* result = kwargs ? PyObject_Call(zeros, shape, kwargs) : nullptr;
  Py_XDECREF(kwargs);
  Py_XDECREF(shape);
  Py_XDECREF(float32);
  Py_XDECREF(zeros);
  return result;
}

static PyObject* line_integral_convolution(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* const keywords[] = {"vectors", "texture", "kernel", nullptr};
  PyObject *vectors, *texture, *kernel;
  PyObject *np = nullptr, *ndarray = nullptr, *result = nullptr, *done = nullptr;
  // Zeroed so that the releases at exit do nothing for a buffer that was never acquired.
  Py_buffer vbuf{}, tbuf{}, kbuf{}, rbuf{};
  Fields f;

  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:line_integral_convolution", const_cast<char**>(keywords),
                                   &vectors, &texture, &kernel))
    goto exit;
  np = PyObject_GetAttrString(module_of(self), "np");
  ndarray = np ? PyObject_GetAttrString(np, "ndarray") : nullptr;
  if (!ndarray || require_instance(vectors, ndarray, "vectors") < 0 ||
      require_instance(texture, ndarray, "texture") < 0 || require_instance(kernel, ndarray, "kernel") < 0)
    goto exit;
  if (get_float_buffer(vectors, 3, PyBUF_RECORDS_RO, &vbuf) < 0 ||
      get_float_buffer(texture, 2, PyBUF_RECORDS_RO, &tbuf) < 0 ||
      get_float_buffer(kernel, 1, PyBUF_RECORDS_RO, &kbuf) < 0)
    goto exit;
  // Tested before the result is allocated; a (4, 5, 3) array ends here with ValueError.
  if (vbuf.shape[2] != 2) {
    PyErr_Format(PyExc_ValueError, "Vectors must have two components (not %zd)", vbuf.shape[2]);
    goto exit;
  }
  result = new_result(np, vbuf.shape[0], vbuf.shape[1]);
  // The result is requested writable, unlike the three read-only inputs.
  if (!result || get_float_buffer(result, 2, PyBUF_RECORDS, &rbuf) < 0) goto exit;
  f.vectors = view_of<3>(vbuf);
  f.texture = view_of<2>(tbuf);
  f.kernel = view_of<1>(kbuf);
  f.result = view_of<2>(rbuf);
  if (convolve_streamlines(f) < 0) goto exit;
  // The reference moves from result to done, so the Py_XDECREF of result at exit frees the array
  // only on failure.
  done = result;  // a failed call discards its partial result
  result = nullptr;

exit:
  PyBuffer_Release(&rbuf);
  PyBuffer_Release(&kbuf);
  PyBuffer_Release(&tbuf);
  PyBuffer_Release(&vbuf);
  Py_XDECREF(ndarray);
  Py_XDECREF(np);
  Py_XDECREF(result);
#if PY_VERSION_HEX >= 0x03040000
  if (!done) _PyTraceback_Add("lineconv.line_integral_convolution", "lineconv/module.cpp", __LINE__);
#endif
  return done;
}

// METH_KEYWORDS makes the interpreter pass the third argument, kwargs, which the PyCFunction type
// doesn't show; hence the cast.
static PyMethodDef methods[] = {
    {"line_integral_convolution",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(line_integral_convolution)),
     METH_VARARGS | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// numpy is imported once at load and kept as the attribute `np`; a failed
// import fails the load.
static int add_numpy(PyObject* module) {
  PyObject* np = PyImport_ImportModule("numpy");
  if (!np) return -1;
  // PyModule_AddObject takes over the reference only on success, so the failure path has to drop
  // it here.
  if (PyModule_AddObject(module, "np", np) < 0) {
    Py_DECREF(np);
    return -1;
  }
  return 0;
}

}  // namespace lineconv

#if PY_MAJOR_VERSION >= 3

static struct PyModuleDef lineconv_module = {
    PyModuleDef_HEAD_INIT, "lineconv", nullptr, -1, lineconv::methods, nullptr, nullptr, nullptr, nullptr,
};

PyMODINIT_FUNC PyInit_lineconv(void) {
  PyObject* module = PyModule_Create(&lineconv_module);
  // Py_CLEAR also nulls module, so the import sees a null return with the exception set.
  if (module && lineconv::add_numpy(module) < 0) Py_CLEAR(module);
  return module;
}

#else

PyMODINIT_FUNC initlineconv(void) {
  PyObject* module = Py_InitModule("lineconv", lineconv::methods);
  // A 2.x init function returns nothing; the interpreter detects a failed numpy import by the
  // exception left pending.
  if (module) lineconv::add_numpy(module);
}

#endif
