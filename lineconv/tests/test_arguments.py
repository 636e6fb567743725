"""Argument binding, checks in their order, the exceptions and their
messages, the module's attributes and the release of every reference."""
import os
import subprocess
import sys
import traceback
import types

import numpy as np
import pytest

import lineconv
from support import F32, lic, uniform

H, W = 3, 4


def good():
    return {"vectors": uniform(H, W, 1.0, 0.5), "texture": np.ones((W, H), F32), "kernel": np.ones(3, F32)}


def test_keyword_and_mixed_calls_equal_the_positional_one():
    a = good()
    expected = lic(a["vectors"], a["texture"], a["kernel"])
    np.testing.assert_array_equal(lic(**a), expected)
    np.testing.assert_array_equal(lic(kernel=a["kernel"], texture=a["texture"], vectors=a["vectors"]), expected)
    np.testing.assert_array_equal(lic(a["vectors"], kernel=a["kernel"], texture=a["texture"]), expected)


@pytest.mark.parametrize(
    "call",
    [
        lambda a: lic(a["vectors"], a["texture"]),
        lambda a: lic(a["vectors"], a["texture"], a["kernel"], a["kernel"]),
        lambda a: lic(),
        lambda a: lic(a["vectors"], a["texture"], kernels=a["kernel"]),
        lambda a: lic(a["vectors"], a["texture"], a["kernel"], vectors=a["vectors"]),
        lambda a: lic(a["vectors"], a["texture"], **{"kernel": a["kernel"], "extra": 1}),
    ],
    ids=["two", "four", "none", "unknown keyword", "twice", "extra keyword"],
)
def test_binding_errors(call):
    with pytest.raises(TypeError, match="line_integral_convolution"):
        call(good())


NOT_ARRAYS = [None, [[1.0]], 1.5, memoryview(np.ones(3, F32))]


@pytest.mark.parametrize("name", ["vectors", "texture", "kernel"])
@pytest.mark.parametrize("value", NOT_ARRAYS, ids=lambda v: type(v).__name__)
def test_non_arrays_are_type_errors_naming_the_argument(name, value):
    a = good()
    a[name] = value
    with pytest.raises(TypeError) as e:
        lic(**a)
    message = str(e.value)
    assert f"'{name}'" in message and "numpy.ndarray" in message and type(value).__name__ in message


def test_type_tests_come_before_buffer_checks_in_argument_order():
    a = good()
    a["vectors"] = np.ones((H, W, 2))  # float64: a buffer error, but checked later
    a["texture"] = None
    a["kernel"] = "k"
    with pytest.raises(TypeError, match="'texture'"):
        lic(**a)


# (argument, bad value, message fragment) for the buffer checks.
BUFFER_ERRORS = [
    ("vectors", np.ones((H, W), F32), r"expected 3, got 2"),
    ("texture", np.ones((W, H, 1), F32), r"expected 2, got 3"),
    ("kernel", np.ones((3, 1), F32), r"expected 1, got 2"),
    ("kernel", np.ones((), F32), r"expected 1, got 0"),
    ("vectors", np.ones((H, W, 2), np.float64), r"single-precision float.*double"),
    ("texture", np.ones((W, H), np.float16), r"single-precision float.*half"),
    ("kernel", np.ones(3, np.int32), r"single-precision float.*int"),
    ("kernel", np.ones(3, np.complex64), r"single-precision float.*complex float"),
    ("texture", np.ones((W, H), [("a", F32)]), r"single-precision float"),
    ("vectors", np.ones((H, W, 2), ">f4"), r"non-native byte order"),
    ("kernel", np.ones(3, ">f4"), r"non-native byte order"),
    ("vectors", np.ones((H, W), ">f8"), r"non-native byte order"),  # byte order before dimensions
    ("kernel", np.ones((3, 1), np.float64), r"expected 1, got 2"),  # dimensions before element type
    ("kernel", np.ones(3, "datetime64[s]"), r""),  # numpy exports no buffer for it
]


@pytest.mark.parametrize("name, value, message", BUFFER_ERRORS, ids=lambda x: getattr(x, "dtype", x))
def test_buffer_checks(name, value, message):
    a = good()
    a[name] = value
    with pytest.raises(ValueError, match=message):
        lic(**a)


def test_component_count_is_checked_after_all_three_buffers():
    a = good()
    a["vectors"] = np.ones((H, W, 3), F32)
    a["kernel"] = np.ones(3, np.float64)
    with pytest.raises(ValueError, match="single-precision"):
        lic(**a)
    a["kernel"] = np.ones(3, F32)
    with pytest.raises(ValueError, match=r"^Vectors must have two components \(not 3\)$"):
        lic(**a)


@pytest.mark.parametrize(
    "h, w, texture_shape, axis",
    [
        (3, 5, (3, 5), 0),  # (h, w) instead of (w, h): x reaches 3 first
        (5, 3, (5, 3), 1),  # ... and here y reaches 3 first
        (4, 9, (8, 4), 0),  # the streamline from column 7 steps to x = 8 first
        (4, 9, (9, 3), 1),
        (2, 2, (0, 0), 1),  # outside on both axes: axis 1 is named
        (2, 2, (0, 2), 0),
        (2, 2, (2, 0), 1),
    ],
)
def test_too_small_texture_raises_index_error_naming_the_axis(h, w, texture_shape, axis):
    with pytest.raises(IndexError, match=rf"\(axis {axis}\)"):
        lic(uniform(h, w, 1.0, 0.5), np.ones(texture_shape, F32), np.ones(3, F32))


def test_square_texture_of_the_field_shape_is_read_transposed():
    texture = np.arange(16, dtype=F32).reshape(4, 4)
    result = lic(uniform(4, 4, 1.0, 0.5), texture, np.ones(1, F32))
    np.testing.assert_array_equal(result, texture.T)


def test_empty_kernel_raises_index_error_on_axis_0():
    with pytest.raises(IndexError, match=r"\(axis 0\)"):
        lic(uniform(H, W, 1.0, 0.5), np.ones((W, H), F32), np.zeros(0, F32))


@pytest.mark.parametrize("error", [IndexError, TypeError, ValueError])
def test_traceback_names_the_function(error):
    a = good()
    if error is IndexError:
        a["kernel"] = np.zeros(0, F32)
    elif error is TypeError:
        a["kernel"] = None
    else:
        a["vectors"] = np.ones((H, W, 3), F32)
    with pytest.raises(error) as e:
        lic(**a)
    names = [frame.name for frame in traceback.extract_tb(e.value.__traceback__)]
    assert names[-1] == "lineconv.line_integral_convolution"


def test_module_attributes():
    assert lineconv.np is np
    assert lic.__doc__ is None
    assert lic.__module__ == "lineconv"
    assert [n for n in vars(lineconv) if not n.startswith("__")] == ["line_integral_convolution", "np"]


def test_result_comes_from_np_zeros_looked_up_at_every_call(monkeypatch):
    calls = []

    def zeros(shape, dtype):
        calls.append((shape, dtype))
        return np.zeros(shape, dtype)

    fake = types.SimpleNamespace(zeros=zeros, float32=np.float32, ndarray=np.ndarray)
    a = good()
    expected = lic(**a)
    monkeypatch.setattr(lineconv, "np", fake)
    np.testing.assert_array_equal(lic(**a), expected)
    lic(uniform(2, 5, 1.0, 1.0), np.ones((5, 2), F32), np.ones(1, F32))
    assert calls == [((H, W), np.float32), ((2, 5), np.float32)]


def test_arguments_are_not_modified():
    a = good()
    a["texture"] = np.random.default_rng(0).random((W, H), dtype=F32)
    before = {k: v.copy() for k, v in a.items()}
    lic(**a)
    for k in a:
        np.testing.assert_array_equal(a[k], before[k])


def test_no_references_are_kept_on_any_path():
    a = good()
    bad_calls = [
        dict(a, kernel=np.zeros(0, F32)),  # IndexError in the computation
        dict(a, vectors=np.ones((H, W, 3), F32)),  # after all three buffers
        dict(a, kernel=np.ones(3, np.float64)),  # after two buffers
        dict(a, texture=None),
    ]
    args = [v for call in [a] + bad_calls for v in call.values() if v is not None]
    counts = [sys.getrefcount(v) for v in args]
    for _ in range(200):
        result = lic(**a)
        assert sys.getrefcount(result) == 2  # the name and the call's argument
        for call in bad_calls:
            with pytest.raises((IndexError, ValueError, TypeError)):
                lic(**call)
    del result
    assert [sys.getrefcount(v) for v in args] == counts


def test_failed_numpy_import_fails_the_module_import():
    code = (
        "import sys; sys.modules['numpy'] = None\n"
        "try:\n    import lineconv\nexcept ImportError as e:\n    print(e, 'lineconv' in sys.modules)\n"
    )
    env = dict(os.environ, PYTHONPATH=os.path.dirname(lineconv.__file__))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.stdout.strip() == "import of numpy halted; None in sys.modules False", out.stderr
