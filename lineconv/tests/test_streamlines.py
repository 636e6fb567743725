"""Streamline stepping on small uniform fields, checked against paths worked
out by hand from the edge-crossing rule."""
import numpy as np
import pytest

from support import F32, lic, position_texture, sample_cells, uniform, captured_notices

# Offsets (dx, dy) of the cells after 1, 2, ... steps from a cell centre.
PATHS = {
    # tx = 0.5 < ty = 1: x first, then fy = 0.75, so y next, and so on.
    (1.0, 0.5): [(1, 0), (1, 1), (2, 1), (3, 1), (3, 2), (4, 2)],
    # tx = ty = 0.5: the tie moves in y, leaving fx = 1, so x next at once.
    (1.0, 1.0): [(0, 1), (1, 1), (1, 2), (2, 2), (2, 3), (3, 3)],
    (-1.0, 0.5): [(-1, 0), (-1, 1), (-2, 1), (-3, 1), (-3, 2), (-4, 2)],
    (0.5, -1.0): [(0, -1), (1, -1), (1, -2), (1, -3), (2, -3), (2, -4)],
}


@pytest.mark.parametrize("v", list(PATHS), ids=str)
def test_forward_and_backward_cells_of_uniform_fields(v):
    h, w, steps = 13, 19, 6
    kernellen = 2 * steps + 1
    vectors = uniform(h, w, *v)
    i, j = 6, 9  # far enough from every border for six steps
    for s, (dx, dy) in enumerate(PATHS[v], start=1):
        x, y = sample_cells(vectors, kernellen, steps + s)
        assert (x[i, j], y[i, j]) == (j + dx, i + dy), f"forward step {s}"
        # Backwards the field is negated, which mirrors the path.
        x, y = sample_cells(vectors, kernellen, steps - s)
        assert (x[i, j], y[i, j]) == (j - dx, i - dy), f"backward step {s}"


@pytest.mark.parametrize("axis", ["x", "y"])
def test_streamlines_stop_at_the_border_and_repeat_its_cell(axis):
    # Nearly along one axis: the other edge is hundreds of steps away.
    h, w, steps = 5, 4, 6
    kernellen = 2 * steps + 1
    vectors = uniform(h, w, 1.0, 1e-3) if axis == "x" else uniform(h, w, 1e-3, 1.0)
    n = w if axis == "x" else h
    column, row = np.meshgrid(np.arange(w), np.arange(h))
    along, across = (column, row) if axis == "x" else (row, column)
    for s in range(-steps, steps + 1):
        x, y = sample_cells(vectors, kernellen, steps + s)
        moved, fixed = (x, y) if axis == "x" else (y, x)
        np.testing.assert_array_equal(moved, np.clip(along + s, 0, n - 1), err_msg=f"sample {s}")
        np.testing.assert_array_equal(fixed, across, err_msg=f"sample {s}")


def test_kernel_of_one_tap_weighs_the_pixel_alone():
    h, w = 4, 6
    texture = position_texture(h, w)
    # A zero field would report every step: a single tap takes none.
    with captured_notices() as notices:
        result = lic(np.zeros((h, w, 2), F32), texture, np.array([3], F32))
    assert notices == []
    np.testing.assert_array_equal(result, 3 * texture.T)


def test_kernel_of_two_taps_takes_one_backward_step():
    h, w = 3, 5
    texture = position_texture(h, w)
    result = lic(uniform(h, w, 1.0, 0.5), texture, np.array([1, 10], F32))
    # Centre weight 10; the backward step leaves through the x edge below
    # (clamped at column 0), with weight 1.
    left = np.maximum(np.arange(w) - 1, 0)
    np.testing.assert_array_equal(result, 10 * texture.T + texture[left, :].T)


@pytest.mark.parametrize("h, w", [(0, 4), (3, 0), (0, 0)])
def test_empty_grid_reads_neither_kernel_nor_texture(h, w):
    # Both are empty: a single read of either would raise IndexError.
    result = lic(np.ones((h, w, 2), F32), np.zeros((0, 0), F32), np.zeros(0, F32))
    assert result.shape == (h, w) and result.dtype == F32
