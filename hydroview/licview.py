"""The in-plane velocity of a cut as a line integral convolution picture: the
texture follows the flow lines, its contrast the in-plane speed (cells at
rest are flat), and the colour shows a quantity of the cut."""
import functools
import importlib.machinery
import importlib.util
import os
import warnings
from pathlib import Path

import numpy as np
from matplotlib import colors

from .errors import DataWarning, UserError
from .grid import BOX_ORIGIN, SLICE_PLANE, read_grid_info
from .figures import DPI, figure_title, new_figure
from .plots import CutView, colour_bar, cut_title, label_axes, non_finite_note, outline_domain, show_cells
from .cuttimes import cut_times
from .quantities import BAD_COLOUR, QUANTITIES, scale_group
from .readers import SLICE_FIELDS, list_cuts, read_slice
from .run_label import parameters, run_name
from .scales import colour_scale

SOURCE_TREE = Path(__file__).resolve().parents[1]
# The build tree of a source checkout, used when hydroview runs from the
# checkout and lineconv is not installed.
DEFAULT_BUILD = SOURCE_TREE / "build" / "host"
# lineconv cannot step along an exactly zero component; directions are given
# with components no smaller than this (a normal float32).
TINY = np.float32(1e-30)
# How far the texture darkens the colour where the flow is fastest.
DEPTH = 0.85
# A largest speed this many times the 99th percentile is an outlier.
OUTLIER = 100


def _extension(found):
    """`found` (a module's import description) when it names a compiled
    extension, else None: the source folder lineconv/, importable as an empty
    namespace from the repository root, is not one."""
    return found if found is not None and isinstance(found.loader, importlib.machinery.ExtensionFileLoader) else None


def _extension_in(folder):
    finder = importlib.machinery.FileFinder(
        str(folder), (importlib.machinery.ExtensionFileLoader, importlib.machinery.EXTENSION_SUFFIXES))
    return _extension(finder.find_spec("lineconv"))


def _installed():
    return _extension(importlib.util.find_spec("lineconv"))


def in_source_tree():
    """True when this hydroview is the one of a gpuhydro checkout (beside
    lineconv's sources), not an installed copy."""
    return (SOURCE_TREE / "lineconv" / "CMakeLists.txt").is_file()


def missing_lineconv(folders):
    """What to do when lineconv is nowhere: the folders looked in, and how to
    get it for the way this hydroview came (installed, or in a checkout)."""
    if not in_source_tree():
        looked = f" (nor built in {' or '.join(map(str, folders))})" if folders else ""
        return UserError(
            f"the lineconv module is not installed{looked}: this hydroview was installed without it; install "
            "hydroview again from the gpuhydro source tree with python3 -m pip install . (which builds "
            "lineconv), or build the CMake target lineconv and set GPUHYDRO_BUILD_DIR to its build directory")
    return UserError(
        f"the lineconv module is neither installed nor built in {' or '.join(map(str, folders))}: build the "
        "target lineconv (cmake --build BUILD_DIR --target lineconv) and set GPUHYDRO_BUILD_DIR to BUILD_DIR, "
        "or install hydroview and lineconv together (python3 -m pip install . in the source tree)")


@functools.cache
def load_lineconv():
    """The lineconv module: from $GPUHYDRO_BUILD_DIR/lineconv when that is
    set, else the installed one (pip installs it with hydroview), else, in a
    source checkout, the one built in build/host/lineconv. Neither sys.path
    nor sys.modules is edited."""
    build = os.environ.get("GPUHYDRO_BUILD_DIR")
    folders = [Path(build) / "lineconv"] if build else []
    found = None if build else _installed()
    if found is None:
        if not build and in_source_tree():
            folders.append(DEFAULT_BUILD / "lineconv")
        found = next((f for f in map(_extension_in, folders) if f is not None), None)
    if found is None:
        raise missing_lineconv(folders)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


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


def upsample_finite(a, factor):
    """upsample of `a` in double with its NaN and Inf cells as 0, and the mask
    of the fine pixels that lie in such a cell."""
    a = np.asarray(a, dtype=np.float64)
    bad = ~np.isfinite(a)
    fine_bad = np.repeat(np.repeat(bad, factor, axis=0), factor, axis=1)
    return upsample(np.where(bad, 0.0, a), factor), fine_bad


def direction_field(vx, vy):
    """(H, W, 2) float32 unit vectors along (vx, vy) for lineconv, which only
    follows the direction. Components below TINY in magnitude (a component
    that is zero, cells at rest, NaN or Inf cells) become TINY with their
    sign, so that no step meets a zero and no denormal slows the tracing."""
    speed = np.hypot(vx, vy)
    moving = np.isfinite(speed) & (speed > 0)
    with np.errstate(invalid="ignore", divide="ignore"):
        vectors = np.where(moving[..., None], np.stack([vx, vy], axis=-1) / speed[..., None], 0.0)
    vectors = vectors.astype(np.float32)
    small = ~(np.abs(vectors) >= TINY)
    vectors[small] = np.copysign(TINY, np.where(np.isnan(vectors[small]), 1.0, vectors[small]))
    return vectors


def sine_kernel(length):
    """Smooth positive weights summing to 1, so the result stays in the noise's range."""
    weights = np.sin(np.pi * (np.arange(length) + 0.5) / length)
    return (weights / weights.sum()).astype(np.float32)


def lic_texture(vx, vy, kernel_length=31, seed=0):
    """Line integral convolution of white noise (fixed seed) along (vx, vy), an (H, W) image."""
    lineconv = load_lineconv()
    h, w = vx.shape
    noise = np.random.default_rng(seed).random((w, h), dtype=np.float32)  # indexed [x, y]
    return lineconv.line_integral_convolution(vectors=direction_field(vx, vy), texture=noise,
                                              kernel=sine_kernel(kernel_length))


def contrast(texture, clip=(2.0, 98.0)):
    """The texture stretched to [0, 1] between its `clip` percentiles."""
    lo, hi = np.percentile(texture, clip)
    return np.clip((texture - lo) / (hi - lo), 0, 1) if hi > lo else np.full(texture.shape, 0.5)


def contrast_speed(speed):
    """The speed that gets the full texture contrast, from the finite speeds
    of the cells: the largest, unless a
    few cells outrun the 99th percentile by OUTLIER times (a blown-up cell),
    which would leave the rest without texture; then the percentile, with a
    warning."""
    peak = float(speed.max()) if speed.size else 0.0
    typical = float(np.percentile(speed, 99)) if speed.size else 0.0
    if typical > 0 and peak > OUTLIER * typical:
        warnings.warn(f"the in-plane speed reaches {peak:.3g}, {peak / typical:.3g} times its 99th percentile "
                      f"{typical:.3g}: the texture has full contrast from the percentile on", DataWarning,
                      stacklevel=2)
        return typical
    return peak


def shade(rgb, *, texture_contrast, speed, reference):
    """The colours darkened by the texture in proportion to speed / reference
    (at most 1): full contrast in the fastest flow, none where it is at rest."""
    weight = np.minimum(speed / reference, 1.0) if reference > 0 else np.zeros(speed.shape)
    return rgb * (1 - DEPTH * weight * (1 - texture_contrast))[..., None]


def lic_image(cells, along, color, *, kernel_length=31, seed=0, clip=(2.0, 98.0), upsampling=4):
    """The RGB image of the LIC picture and its colour scale, from the drawn
    regions `cells` of a cut by quantity: the in-plane components
    uu_{along[0]}, uu_{along[1]} and the colour quantity with those it shares
    its range with. Returns (rgb, scale, the speed of full contrast)."""
    (vx, bad_x), (vy, bad_y), (scalar, bad_colour) = (
        upsample_finite(cells[f], upsampling) for f in (f"uu_{along[0]}", f"uu_{along[1]}", color))
    speed = np.where(bad_x | bad_y, 0.0, np.hypot(vx, vy))
    with np.errstate(invalid="ignore", over="ignore"):
        cell_speed = np.hypot(cells[f"uu_{along[0]}"].astype(np.float64), cells[f"uu_{along[1]}"])
    reference = contrast_speed(cell_speed[np.isfinite(cell_speed)])
    scale = colour_scale(color, [cells[f] for f in scale_group(color)])
    rgb = scale.cmap()(scale.norm()(np.ma.masked_array(scalar, bad_colour)))[..., :3]
    texture = contrast(lic_texture(vx, vy, kernel_length=kernel_length, seed=seed), clip)
    rgb = shade(rgb, texture_contrast=texture, speed=speed, reference=reference)
    rgb[bad_x | bad_y | bad_colour] = colors.to_rgb(BAD_COLOUR)
    return rgb, scale, reference


# Colours the LIC picture offers beyond the quantities of a cut.
DERIVED_COLOURS = {"speed": ("uu", np.sqrt)}
COLOURS = ("speed", *SLICE_FIELDS)


def read_cut_quantity(run_dir, quantity, *, axis, cut, grid):
    """A quantity of a cut, or one derived from it (the speed from |u|^2)."""
    source, derive = DERIVED_COLOURS.get(quantity, (quantity, None))
    values = read_slice(run_dir, source, axis, cut, grid=grid)
    if derive is None:
        return values
    with np.errstate(invalid="ignore"):
        return derive(values)


def render_lic(run_dir, path, *, axis="z", cut=None, color="speed", kernel_length=31, seed=0, clip=(2.0, 98.0),
               upsampling=4, origin=BOX_ORIGIN, dpi=DPI, ghosts=False):
    """A picture of the in-plane velocity of a cut (default: the highest cut
    number), coloured by the cut's quantity `color`. Returns its path."""
    grid = read_grid_info(run_dir)
    if cut is None:
        cuts = list_cuts(run_dir, axis)
        if not cuts:
            raise UserError(f"{run_dir}: no cuts along {axis} in data/animation")
        cut = cuts[-1]
    view = CutView(grid=grid, axis=axis, run_name=run_name(run_dir), origin=origin, ghosts=ghosts,
                   parameters=parameters(run_dir, grid))
    along = SLICE_PLANE[axis]
    fields = sorted({f"uu_{along[0]}", f"uu_{along[1]}", color, *scale_group(color)})
    cells = {f: view.region(read_cut_quantity(run_dir, f, axis=axis, cut=cut, grid=grid)) for f in fields}
    bad = {f: ~np.isfinite(cells[f]) for f in fields}
    notes = [non_finite_note(np.logical_or.reduce(list(bad.values())),
                             f"cut {cut} ({', '.join(f for f in fields if bad[f].any())})")]
    rgb, scale, peak = lic_image(cells, along, color, kernel_length=kernel_length, seed=seed, clip=clip,
                                 upsampling=upsampling)
    fig = new_figure()
    ax = fig.add_subplot()
    window = show_cells(ax, rgb, view, per_cell=upsampling)
    if view.ghosts:
        outline_domain(ax, view)
    colour_bar(fig, ax, scale=scale, field=color)
    label_axes(ax, axis, window)
    notes.append(f"contrast ∝ in-plane speed up to {peak:.3g} $c_s$" if peak > 0 else "at rest: no flow lines")
    what = f"flow lines of ($u_{along[0]}$, $u_{along[1]}$), colour {QUANTITIES[color].words}"
    title = cut_title(view, field=color, cut=cut, cut_time=cut_times(run_dir, [cut], grid)[cut],
                      notes=[n for n in notes if n], what=what)
    figure_title(fig, title)
    fig.savefig(path, dpi=dpi)
    return Path(path)
