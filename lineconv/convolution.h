// Line integral convolution: the texture summed along the streamlines of a
// two-dimensional vector field, weighted by a one-dimensional kernel.
#pragma once

#include "buffers.h"

namespace lineconv {

struct Fields {
  FloatView<3> vectors;  // (h, w, 2): [y, x, 0] along x, [y, x, 1] along y
  FloatView<2> texture;  // [x, y], at least (w, h)
  FloatView<1> kernel;   // kernel[len / 2] weighs the pixel itself
  FloatView<2> result;   // (h, w), zero on entry
};

// Adds the streamline sums into f.result. -1 with IndexError set when an
// access falls outside an array, or with the exception of a signal handler
// (KeyboardInterrupt after Ctrl-C) when a signal arrived during the call.
int convolve_streamlines(const Fields& f);

}  // namespace lineconv
