"""The LIC picture: texture contrast follows the in-plane speed (flat where
the flow rests), directions lineconv can always step along, and extreme
fields that finish with a warning rather than a flood."""
import subprocess
import sys

import numpy as np
import pytest
from matplotlib import colors

from hydroview.licview import TINY, direction_field, lic_image
from hydroview.quantities import BAD_COLOUR

from .pictures import png_pixels
from .support import REPO, cli, make_small_run

ALONG = ("x", "y")


def cells_of(**fields):
    shape = (12, 16)
    return {f: np.broadcast_to(np.asarray(fields.get(f, 0.0), dtype=np.float32), shape).copy()
            for f in ("uu", "uu_x", "uu_y", "uu_z", "lnrho")}


def test_cells_at_rest_are_flat_and_moving_cells_textured(lineconv_module):
    """Left half at rest, right half flowing: one colour on the left, streaks on the right."""
    ux = np.zeros((12, 16))
    ux[:, 8:] = 0.3
    cells = cells_of(uu_x=ux, uu_y=0.1 * (ux > 0), lnrho=1.0)
    rgb, scale, peak = lic_image(cells, ALONG, "lnrho", kernel_length=15, upsampling=4)
    assert rgb.shape == (48, 64, 3) and peak == pytest.approx(np.hypot(0.3, 0.1), rel=1e-6)
    resting, moving = rgb[:, :28], rgb[:, 36:]  # two fine pixels clear of the interpolated edge
    assert (resting == resting[0, 0]).all()
    assert moving.std(axis=(0, 1)).max() > 0.05


def test_contrast_grows_with_the_speed(lineconv_module):
    """Rows flowing at 0.1, 0.5 and 1: the texture's spread in each band grows with its speed."""
    ux = np.repeat([0.1, 0.5, 1.0], 4)[:, None] * np.ones((1, 16))
    rgb, _, _ = lic_image(cells_of(uu_x=ux, uu_y=0.05, lnrho=1.0), ALONG, "lnrho", kernel_length=9, upsampling=2)
    spreads = [rgb[r * 8 + 2:r * 8 + 6].mean(axis=-1).std() for r in range(3)]
    assert spreads[0] < spreads[1] < spreads[2]
    assert spreads[2] / spreads[0] > 5


def test_directions_never_hold_a_zero_or_a_denormal():
    vx = np.array([[0.0, 1.0, 1e-40, 1e30, np.nan, np.inf, -0.0, 3.0]])
    vy = np.array([[0.0, 0.0, 1.0, 1e-30, 1.0, 1.0, -2.0, -4.0]])
    vectors = direction_field(vx, vy)
    assert vectors.dtype == np.float32 and vectors.shape == (1, 8, 2)
    assert (np.abs(vectors) >= TINY).all() and np.isfinite(vectors).all()
    assert vectors[0, 7] == pytest.approx([0.6, -0.8])
    assert vectors[0, 1, 0] == 1 and vectors[0, 6, 1] == -1 and vectors[0, 3, 0] == 1


def test_an_extreme_cut_finishes_with_a_few_warnings(tmp_path, lineconv_module):
    """What a blown-up run leaves: one cell of 1e30, one NaN, one Inf in a
    slow rough flow. The picture is drawn, the bad cells marked, and stderr
    holds a handful of lines, none from lineconv's stepping (scaled by the
    largest speed, the other components underflow float32)."""
    rng = np.random.default_rng(4)
    # speeds from 1e-20 to 1e-5, like the tail of a profile: 1e-50 to 1e-35 of the largest
    ux, uy = (rng.normal(size=(2, 18, 22)) * 10.0 ** rng.uniform(-20, -5, size=(2, 18, 22))).astype(np.float32)
    ux[9, 9], ux[4, 14], uy[12, 5] = 1e30, np.nan, np.inf
    with np.errstate(over="ignore", invalid="ignore"):
        uu = ux * ux + uy * uy  # as the program squares in float32: inf at the 1e30 cell
    run = make_small_run(tmp_path / "run", {0: {"uu_x": ux, "uu_y": uy, "uu": uu}})
    done = cli("lic", run, "-o", tmp_path / "lic.png", "--dpi", 50, "--upsample", 16, "--kernel", 201)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert 1 <= len(lines) <= 5 and all("warning" in line for line in lines), lines
    assert "lineconv._advance" not in done.stderr
    image = png_pixels(tmp_path / "lic.png")
    assert (np.abs(image - colors.to_rgb(BAD_COLOUR)).max(axis=-1) < 0.02).any()
    done = cli("plot", run, "-o", tmp_path / "plots", "--dpi", 50)
    assert done.returncode == 0, done.stderr
    assert 1 <= len(done.stderr.splitlines()) <= 5


def test_lineconv_is_found_without_editing_the_import_path(lineconv_module):
    """From the source tree: sys.path is as it was, and a later import finds the same module."""
    probe = ("import sys; before = list(sys.path)\n"
             "from hydroview.licview import load_lineconv\n"
             "module = load_lineconv()\n"
             "assert sys.path == before, 'sys.path changed'\n"
             "import lineconv\n"
             "assert lineconv is module and hasattr(module, 'line_integral_convolution')\n")
    done = subprocess.run([sys.executable, "-c", probe], cwd=REPO, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
