"""Small fields and helpers shared by the lineconv tests."""
import contextlib
import sys

import numpy as np

import lineconv

F32 = np.float32
lic = lineconv.line_integral_convolution


def uniform(h, w, vx, vy):
    """An (h, w) field with the same vector in every cell."""
    vectors = np.empty((h, w, 2), F32)
    vectors[..., 0] = vx
    vectors[..., 1] = vy
    return vectors


def position_texture(h, w):
    """texture[x, y] = x + 100 y, exact in float32, so a sum of samples
    tells which cells were visited."""
    x, y = np.meshgrid(np.arange(w), np.arange(h), indexing="ij")
    return (x + 100 * y).astype(F32)


def sample_cells(vectors, kernellen, index):
    """The cell of sample `index` of every pixel's streamline: the result for a
    kernel that is 1 at `index` and 0 elsewhere, decoded from the position
    texture. Returns the arrays x and y of shape (h, w)."""
    h, w = vectors.shape[:2]
    kernel = np.zeros(kernellen, F32)
    kernel[index] = 1
    code = lic(vectors, position_texture(h, w), kernel).astype(int)
    return code % 100, code // 100


def unaligned(a):
    """A copy of a whose data starts one byte past an aligned address."""
    raw = np.zeros(a.nbytes + 1, np.uint8)
    out = np.frombuffer(raw.data, a.dtype, a.size, offset=1).reshape(a.shape)
    out[...] = a
    return out


@contextlib.contextmanager
def captured_notices():
    """Collects (type, message, object) of each unraisable notice in the block.
    The hook is set inside the test body because pytest installs its own one
    around every test phase."""
    notices = []
    saved = sys.unraisablehook
    sys.unraisablehook = lambda u: notices.append((u.exc_type, str(u.exc_value), u.object))
    try:
        yield notices
    finally:
        sys.unraisablehook = saved
