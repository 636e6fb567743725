"""Random shapes, layouts, element types and values: every call returns the
numpy formulation's result or raises one of the documented exceptions, and
valid arrays raise exactly what the formulation predicts."""
import numpy as np
from hypothesis import given, settings, strategies as st
from hypothesis.extra import numpy as hnp

import reference
from support import F32, captured_notices, lic, unaligned

VALUES = st.one_of(
    st.floats(width=32),  # NaN, +-inf, zeros and subnormals included
    st.sampled_from([0.0, -0.0, 1.0, -1.0, 0.5, np.inf, -np.inf, np.nan]),
)
LAYOUTS = ["c", "fortran", "reversed", "strided", "unaligned"]
DOCUMENTED = (TypeError, ValueError, IndexError)


def lay_out(a, layout):
    """The same values in another memory layout."""
    if layout == "fortran":
        return np.asfortranarray(a)
    if layout == "reversed" and a.ndim:
        return np.ascontiguousarray(a[::-1])[::-1]
    if layout == "strided" and a.ndim:
        big = np.zeros((2 * a.shape[0],) + a.shape[1:], a.dtype)
        big[::2] = a
        return big[::2]
    if layout == "unaligned":
        return unaligned(a)
    return a


# Most draws are valid; the rest are each a documented misuse.
KINDS = ["valid"] * 30 + ["float64", "swapped", "int32", "ndim", "none", "list"]


@st.composite
def argument(draw, shape):
    kind = draw(st.sampled_from(KINDS))
    if kind == "ndim":
        shape = shape + (1,) if len(shape) < 3 else shape[:2]
    a = lay_out(draw(hnp.arrays(F32, shape, elements=VALUES)), draw(st.sampled_from(LAYOUTS)))
    if kind in ("float64", "swapped", "int32"):
        with np.errstate(invalid="ignore"):
            a = a.astype({"float64": np.float64, "swapped": ">f4", "int32": np.int32}[kind])
    return {"none": None, "list": a.tolist()}.get(kind, a), kind == "valid"


@st.composite
def calls(draw):
    h, w = draw(st.integers(0, 4)), draw(st.integers(0, 19))  # w >= 8 makes groups
    components = draw(st.sampled_from([2] * 14 + [1, 3]))
    margin = st.sampled_from([-1, 0, 0, 1])  # a texture one short raises IndexError
    tw = max(0, w + draw(margin))
    th = max(0, h + draw(margin))
    vectors = draw(argument((h, w, components)))
    texture = draw(argument((tw, th)))
    kernel = draw(argument((draw(st.integers(0, 6)),)))
    return vectors, texture, kernel


@settings(max_examples=400, deadline=None)
@given(calls())
def test_any_call_returns_the_expected_result_or_a_documented_error(call):
    (vectors, vok), (texture, tok), (kernel, kok) = call
    with captured_notices() as notices:
        try:
            result = lic(vectors, texture, kernel)
        except DOCUMENTED as e:
            result, error = None, e
        else:
            error = None
    valid = vok and tok and kok and vectors.shape[2] == 2
    if not valid:
        assert isinstance(error, (TypeError, ValueError)), error
        return
    expected = reference.convolve(vectors, texture, kernel)
    assert len(notices) == expected.notices
    if expected.error_axis is None:
        assert error is None, error
        assert type(result) is np.ndarray and result.dtype == F32 and result.shape == vectors.shape[:2]
        assert reference.same_floats(result, expected.result)
    else:
        assert isinstance(error, IndexError) and f"(axis {expected.error_axis})" in str(error)
