"""The in-plane velocity of a cut as a line integral convolution picture."""
import os
import sys
from pathlib import Path

import numpy as np
from matplotlib import colormaps
from matplotlib.cm import ScalarMappable
from matplotlib.colors import Normalize

from .grid import BOX_ORIGIN, SLICE_PLANE, read_grid_info
from .plots import CMAP, DPI, LABELS, cut_title, label_axes, new_figure, slice_extent
from .readers import list_cuts, read_slice

REPO = Path(__file__).resolve().parents[1]


def _import_lineconv():
    try:
        import lineconv
    except ImportError:
        return None
    if hasattr(lineconv, "line_integral_convolution"):
        return lineconv
    # Run from the repository root, the source folder lineconv/ imports as an
    # empty namespace package: forget it and look further.
    del sys.modules["lineconv"]
    return None


def load_lineconv():
    """The lineconv module: from sys.path, else from the build tree
    ($GPUHYDRO_BUILD_DIR, default build/host, its lineconv/ folder)."""
    module = _import_lineconv()
    if module:
        return module
    folder = str(Path(os.environ.get("GPUHYDRO_BUILD_DIR", REPO / "build" / "host")) / "lineconv")
    sys.path.insert(0, folder)
    module = _import_lineconv()
    if module:
        return module
    sys.path.remove(folder)
    raise RuntimeError(
        f"the lineconv module is not built in {folder}: build the target lineconv "
        "(cmake --build BUILD_DIR --target lineconv) and set GPUHYDRO_BUILD_DIR to BUILD_DIR")


def upsample(a, factor):
    """Bilinear resampling of an (H, W) array onto a grid `factor` times finer,
    cell centres kept in place."""
    def taps(n):
        pos = np.clip((np.arange(n * factor) + 0.5) / factor - 0.5, 0, n - 1)
        lo = np.floor(pos).astype(int)
        return lo, np.minimum(lo + 1, n - 1), (pos - lo)

    y0, y1, fy = taps(a.shape[0])
    x0, x1, fx = taps(a.shape[1])
    rows = a[y0] * (1 - fy)[:, None] + a[y1] * fy[:, None]
    return rows[:, x0] * (1 - fx) + rows[:, x1] * fx


def direction_field(vx, vy):
    """(H, W, 2) float32 vectors for lineconv. Only the direction matters to the
    convolution, and it cannot step along an exactly zero component, so the
    field is scaled to a unit maximum and zeros become 1e-30, so that almost
    any real component decides the direction; cells at rest show diagonal
    streaks."""
    vectors = np.stack([vx, vy], axis=-1).astype(np.float64)
    peak = np.nanmax(np.abs(vectors)) if vectors.size else 0.0
    if peak > 0:
        vectors /= peak
    vectors[vectors == 0] = 1e-30
    return vectors.astype(np.float32)


def sine_kernel(length):
    """Smooth positive weights summing to 1, so the result stays in the noise's range."""
    weights = np.sin(np.pi * (np.arange(length) + 0.5) / length)
    return (weights / weights.sum()).astype(np.float32)


def lic_texture(vx, vy, kernel_length=31, seed=0):
    """Line integral convolution of white noise (fixed seed) along (vx, vy), an (H, W) image."""
    lineconv = load_lineconv()
    h, w = vx.shape
    noise = np.random.default_rng(seed).random((w, h), dtype=np.float32)  # indexed [x, y]
    return lineconv.line_integral_convolution(direction_field(vx, vy), noise, sine_kernel(kernel_length))


def shade(texture, scalar, clip=(2.0, 98.0)):
    """RGB image: the colour of `scalar` darkened by the texture, whose values
    outside the `clip` percentiles are clipped for contrast. Returns (rgb, norm)."""
    lo, hi = np.percentile(texture, clip)
    brightness = np.clip((texture - lo) / (hi - lo), 0, 1) if hi > lo else np.full(texture.shape, 0.5)
    finite = scalar[np.isfinite(scalar)]
    norm = Normalize(*(finite.min(), finite.max()) if finite.size else (0, 1))
    rgb = colormaps[CMAP](norm(scalar))[..., :3]
    return rgb * (0.15 + 0.85 * brightness)[..., None], norm


def render_lic(run_dir, path, axis="z", cut=None, color="uu", kernel_length=31, seed=0,
               clip=(2.0, 98.0), upsampling=4, origin=BOX_ORIGIN, dpi=DPI):
    """A PNG of the in-plane velocity of a cut (default: the highest cut number),
    coloured by the cut's quantity `color`."""
    grid = read_grid_info(run_dir)
    if cut is None:
        cuts = list_cuts(run_dir, axis)
        if not cuts:
            raise FileNotFoundError(f"{run_dir}: no cuts along {axis} in data/animation")
        cut = cuts[-1]
    along_i, along_j = SLICE_PLANE[axis]
    vx, vy, scalar = (upsample(read_slice(run_dir, f, axis, cut, grid), upsampling)
                      for f in (f"uu_{along_i}", f"uu_{along_j}", color))
    rgb, norm = shade(lic_texture(vx, vy, kernel_length, seed), scalar, clip)
    fig = new_figure()
    ax = fig.add_subplot()
    ax.imshow(rgb, origin="lower", extent=slice_extent(grid, axis, origin), interpolation="nearest")
    fig.colorbar(ScalarMappable(norm, CMAP), ax=ax, label=color)
    label_axes(ax, axis)
    ax.set_title(cut_title(grid, axis, cut, f"flow lines of (u_{along_i}, u_{along_j}), colour {LABELS[color]}", origin))
    fig.savefig(path, dpi=dpi)
    return Path(path)
