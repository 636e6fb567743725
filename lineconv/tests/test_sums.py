"""Whole-image sums: a constant texture, a texture linear in position along a
uniform field, memory layouts, and rough fields against the numpy
formulation."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import reference
from support import F32, lic, position_texture, unaligned, uniform


def rough_field(rng, h, w):
    """Random directions and speeds with no zero component."""
    v = rng.standard_normal((h, w, 2)).astype(F32)
    v[v == 0] = 1
    return v


@pytest.mark.parametrize("h, w", [(7, 7), (5, 11), (12, 3)])
def test_constant_texture_gives_its_value_times_the_kernel_sum(h, w):
    rng = np.random.default_rng(h * w)
    kernel = np.array([1, 2, 3, 4, 3, 2, 1, 5, 6], F32)  # all sums exact in float32
    result = lic(rough_field(rng, h, w), np.full((w, h), 0.25, F32), kernel)
    np.testing.assert_array_equal(result, np.full((h, w), 0.25 * kernel.sum(), F32))


def test_linear_texture_along_a_uniform_field():
    # Along (1, 0.5) the five samples of pixel (i, j) are the cells (j, i),
    # (j+1, i), (j+1, i+1) forwards and (j-1, i), (j-1, i-1) backwards, so with
    # texture x + 100 y the sum is 5 j + 500 i away from the border.
    h, w = 6, 9
    result = lic(uniform(h, w, 1.0, 0.5), position_texture(h, w), np.ones(5, F32))
    i, j = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    inner = (slice(1, h - 1), slice(1, w - 1))
    np.testing.assert_array_equal(result[inner], (5 * j + 500 * i)[inner])
    # Corner (0, 0): forwards (1, 0), (1, 1); backwards held at (0, 0) twice.
    assert result[0, 0] == (0 + 1 + 1 + 0 + 0) + 100 * (0 + 0 + 1 + 0 + 0)
    # Corner (h-1, w-1): forwards held at (w-1, h-1) twice; backwards (w-2, h-1),
    # (w-2, h-2).
    assert result[h - 1, w - 1] == 5 * (w - 1) - 2 + 100 * (5 * (h - 1) - 1)


def test_rough_fields_match_the_numpy_formulation_bit_for_bit():
    rng = np.random.default_rng(7)
    for h, w, kernellen in [(1, 1, 3), (9, 17, 7), (40, 67, 15), (33, 24, 30)]:
        vectors = rough_field(rng, h, w)
        texture = rng.random((w, h), dtype=F32)
        kernel = rng.random(kernellen, dtype=F32)
        expected = reference.convolve(vectors, texture, kernel)
        assert expected.notices == 0
        assert reference.same_floats(lic(vectors, texture, kernel), expected.result), f"{h}x{w}"


SLOPES = [1, 2, 3, 7, 9, 0.1, 0.3, 0.7, 1.5, 0.75, 1 / 3]


@pytest.mark.parametrize("vx", SLOPES)
def test_long_walks_along_uniform_fields_match_the_numpy_formulation(vx):
    # Straight walks over many cells pass through exact ties of the two edge
    # times, where a single rounding differing from single-precision division,
    # product and sum changes the cells visited.
    h, w = 24, 24
    rng = np.random.default_rng(5)
    texture = rng.random((w, h), dtype=F32)
    kernel = rng.random(41, dtype=F32)
    for vy in SLOPES:
        for sx, sy in [(1, 1), (-1, 1), (1, -1)]:
            vectors = uniform(h, w, sx * vx, sy * vy)
            expected = reference.convolve(vectors, texture, kernel).result
            assert reference.same_floats(lic(vectors, texture, kernel), expected), (sx * vx, sy * vy)


class Subclass(np.ndarray):
    pass


def layouts():
    """Non-contiguous, reversed, unaligned, read-only and subclass versions of
    (vectors, texture, kernel)."""
    rng = np.random.default_rng(3)
    h, w = 10, 13
    big_v = rng.standard_normal((2 * h, 3 * w + 1, 4)).astype(F32)
    big_t = rng.random((h, w + 2), dtype=F32)
    big_k = rng.random(23, dtype=F32)
    readonly = big_t.T[:w].copy()
    readonly.flags.writeable = False
    return {
        "sliced": (big_v[::2, 1::3, 1:3], big_t.T[:w], big_k[::3]),
        "reversed": (big_v[::-2, 38::-3, 3:1:-1], big_t[:, ::-1].T[:w], big_k[::-3]),
        "transposed": (np.ascontiguousarray(big_v[::2, :w, :2].transpose(1, 0, 2)).transpose(1, 0, 2),
                       big_t[:, :w].T, big_k[:8]),
        "unaligned": (unaligned(big_v[::2, :w, :2]), unaligned(big_t[:, :w].T), unaligned(big_k[:9])),
        "readonly subclass": (big_v[::2, :w, :2].view(Subclass), readonly, big_k[:5].view(Subclass)),
    }


@pytest.mark.parametrize("name", list(layouts()))
def test_views_give_the_result_of_their_contiguous_copies(name):
    vectors, texture, kernel = layouts()[name]
    expected = lic(*(np.ascontiguousarray(a).view(np.ndarray) for a in (vectors, texture, kernel)))
    result = lic(vectors, texture, kernel)
    assert type(result) is np.ndarray
    assert result.tobytes() == expected.tobytes()


def test_calls_from_several_threads_give_the_single_threaded_results():
    rng = np.random.default_rng(9)
    calls = [
        (rough_field(rng, 30, 41), rng.random((41, 30), dtype=F32), rng.random(k, dtype=F32)) for k in (1, 8, 17, 30)
    ]
    expected = [lic(*c).tobytes() for c in calls]
    with ThreadPoolExecutor(4) as pool:
        results = list(pool.map(lambda c: lic(*c).tobytes(), calls * 8))
    assert results == expected * 8
