"""Zero and NaN components: notices instead of exceptions, the paths NaN
takes, and no access outside the grid."""
import sys

import numpy as np
import pytest

import reference
from support import F32, captured_notices, lic, position_texture, sample_cells, uniform

ZERO_NOTICE = (ZeroDivisionError, "float division", "lineconv._advance")


@pytest.mark.parametrize("v", [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (-0.0, -2.0), (np.nan, 0.0)], ids=str)
def test_zero_component_keeps_every_streamline_at_its_pixel(v):
    h, w, kernellen = 3, 10, 5  # ten columns: one group of eight and two single pixels
    kernel = np.array([1, 2, 4, 8, 16], F32)
    texture = position_texture(h, w)
    with captured_notices() as notices:
        result = lic(uniform(h, w, *v), texture, kernel)
    # One notice per step: four steps per pixel, all staying put.
    assert notices == [ZERO_NOTICE] * (h * w * (kernellen - 1))
    np.testing.assert_array_equal(result, texture.T * kernel.sum())


def test_notices_reach_stderr_through_the_default_hook(capfd):
    saved = sys.unraisablehook
    sys.unraisablehook = sys.__unraisablehook__  # pytest's own hook would keep them
    try:
        result = lic(np.zeros((2, 3, 2), F32), np.ones((3, 2), F32), np.ones(3, F32))
    finally:
        sys.unraisablehook = saved
    err = capfd.readouterr().err
    assert err.count("lineconv._advance") == 2 * 3 * 2
    assert err.count("ZeroDivisionError: float division") == 2 * 3 * 2
    np.testing.assert_array_equal(result, np.full((2, 3), 3, F32))


def test_zero_in_one_cell_holds_only_the_streamlines_reaching_it():
    h, w = 4, 12
    vectors = uniform(h, w, 1.0, 1e-3)  # along +x
    vectors[2, 5] = 0
    with captured_notices() as notices:
        x, _ = sample_cells(vectors, 7, 6)  # third forward sample
    # Rows other than 2 walk freely; in row 2 the forward walks from columns
    # 3, 4, 5 stop at column 5 with 1, 2, 3 notices, and so do the backward
    # walks from columns 7, 6, 5.
    column = np.arange(w)
    expected = np.tile(np.minimum(column + 3, w - 1), (h, 1))
    expected[2, 3:6] = 5
    np.testing.assert_array_equal(x, expected)
    assert len(notices) == 2 * (1 + 2 + 3)


# NaN is negative in the sign tests, and a NaN time crosses the y edge.
NAN_PATHS = {
    (np.nan, 1.0): (+1, -1),  # up; backwards (-NaN, -1) goes down
    (1.0, np.nan): (-1, -1),  # down either way
    (np.nan, -1.0): (-1, +1),  # down; backwards (-NaN, 1) goes up
}


@pytest.mark.parametrize("v", list(NAN_PATHS), ids=str)
def test_nan_components_walk_along_y(v):
    h, w, steps = 9, 11, 3
    vectors = uniform(h, w, *v)
    forward, backward = NAN_PATHS[v]
    row, column = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    for s in range(1, steps + 1):
        x, y = sample_cells(vectors, 2 * steps + 1, steps + s)
        np.testing.assert_array_equal(x, column)
        np.testing.assert_array_equal(y, np.clip(row + forward * s, 0, h - 1))
        x, y = sample_cells(vectors, 2 * steps + 1, steps - s)
        np.testing.assert_array_equal(y, np.clip(row + backward * s, 0, h - 1))


def test_nan_inf_and_zero_fields_stay_in_the_grid_and_repeat_exactly():
    rng = np.random.default_rng(11)
    h, w, kernellen = 23, 37, 21
    vectors = rng.standard_normal((h, w, 2)).astype(F32)
    extreme = rng.choice([np.nan, np.inf, -np.inf, 0.0, -0.0, 1e-30, 1e30], size=vectors.shape)
    mask = rng.random(vectors.shape) < 0.3
    vectors[mask] = extreme[mask]
    # A texture of exactly (w, h): any access outside the grid raises IndexError.
    texture = rng.random((w, h), dtype=F32)
    kernel = rng.random(kernellen, dtype=F32)
    expected = reference.convolve(vectors, texture, kernel)
    with captured_notices() as notices:
        first = lic(vectors, texture, kernel)
        second = lic(vectors, texture, kernel)
    assert first.tobytes() == second.tobytes()
    assert reference.same_floats(first, expected.result)
    assert len(notices) == 2 * expected.notices > 0
    assert set(notices) == {ZERO_NOTICE}
