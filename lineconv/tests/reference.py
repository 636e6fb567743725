"""Streamline sums in plain numpy, one step for all pixels at once.

An independent formulation of the convolution for checking the module bit for
bit: every pixel's forward and backward walk is advanced in float32 arrays,
and the sums are added in the same order (centre, forward, backward).
"""
from dataclasses import dataclass

import numpy as np

F32 = np.float32


def advance(vx, vy, x, y, fx, fy, w, h):
    """One cell along (vx, vy) for every walk; cells with a zero component stay."""
    with np.errstate(all="ignore"):
        zero = (vx == 0) | (vy == 0)
        tx = np.where(vx >= 0, (F32(1) - fx) / vx, -fx / vx)
        ty = np.where(vy >= 0, (F32(1) - fy) / vy, -fy / vy)
        cross_x = tx < ty
        new_x = np.where(cross_x, np.where(vx >= 0, x + 1, x - 1), x)
        new_y = np.where(cross_x, y, np.where(vy >= 0, y + 1, y - 1))
        new_fx = np.where(cross_x, np.where(vx >= 0, F32(0), F32(1)), fx + vx * ty)
        new_fy = np.where(cross_x, fy + vy * tx, np.where(vy >= 0, F32(0), F32(1)))
    new_x = np.where(new_x >= w, w - 1, new_x)
    new_x = np.where(new_x < 0, 0, new_x)
    new_y = np.where(new_y < 0, 0, new_y)
    new_y = np.where(new_y >= h, h - 1, new_y)

    def keep(old, new):
        return np.where(zero, old, new).astype(old.dtype)

    return keep(x, new_x), keep(y, new_y), keep(fx, new_fx), keep(fy, new_fy), zero


def walk(vectors, kernellen):
    """Cells of every sample, shape (h, w, kernellen), in summation order, with
    the kernel index of each sample and a mask of the steps that met a zero
    component (the step leading to each sample; False for the centre)."""
    h, w = vectors.shape[:2]
    centre = kernellen // 2
    x0, y0 = np.meshgrid(np.arange(w), np.arange(h))
    xs, ys, zeros, kidx = [x0], [y0], [np.zeros((h, w), bool)], [centre]
    for sign, steps in ((1, kernellen - 1 - centre), (-1, centre)):
        x, y = x0, y0
        fx = np.full((h, w), 0.5, F32)
        fy = np.full((h, w), 0.5, F32)
        for s in range(1, steps + 1):
            vx, vy = vectors[y, x, 0], vectors[y, x, 1]
            if sign < 0:
                vx, vy = -vx, -vy
            x, y, fx, fy, zero = advance(vx, vy, x, y, fx, fy, w, h)
            xs.append(x)
            ys.append(y)
            zeros.append(zero)
            kidx.append(centre + sign * s)
    return np.stack(xs, -1), np.stack(ys, -1), np.stack(zeros, -1), kidx


@dataclass
class Outcome:
    result: np.ndarray  # None when the call raises
    notices: int  # zero-component notices written before returning or raising
    error_axis: int = None  # axis of the IndexError, if one is raised


def convolve(vectors, texture, kernel):
    """What line_integral_convolution returns or raises for valid float32 arrays."""
    h, w = vectors.shape[:2]
    kernellen = kernel.shape[0]
    if h == 0 or w == 0:
        return Outcome(np.zeros((h, w), F32), 0)
    if kernellen == 0:
        return Outcome(None, 0, 0)
    xs, ys, zeros, kidx = walk(vectors, kernellen)
    outside_y = ys >= texture.shape[1]
    outside = (xs >= texture.shape[0]) | outside_y
    if outside.any():
        first = np.flatnonzero(outside.ravel())[0]
        notices = int(zeros.ravel()[: first + 1].sum())
        return Outcome(None, notices, 1 if outside_y.ravel()[first] else 0)
    result = np.zeros((h, w), F32)
    with np.errstate(all="ignore"):
        for s, k in enumerate(kidx):
            result = result + kernel[k] * texture[xs[..., s], ys[..., s]]
    return Outcome(result, int(zeros.sum()))


def same_floats(a, b):
    """Equal bit for bit, signed zeros included, except that any NaN equals any
    NaN: which NaN an operation returns depends on the operand order the
    compiler picks."""
    nan = np.isnan(a)
    return (
        a.shape == b.shape
        and np.array_equal(nan, np.isnan(b))
        and np.array_equal(a[~nan].view(np.uint32), b[~nan].view(np.uint32))
    )
