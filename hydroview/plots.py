"""PNG pictures of the cuts of a run: one quantity of one cut per picture, in
box coordinates, with the simulated time of the cut and a colour bar in code
units."""
import math
import warnings
from pathlib import Path
from typing import NamedTuple

import numpy as np
from matplotlib.cm import ScalarMappable
from matplotlib.patches import Rectangle
from matplotlib.ticker import FuncFormatter, MultipleLocator

from .cuttimes import cut_times
from .errors import DataWarning, UserError
from .figures import DPI, PlainFormatter, figure_title, new_figure
from .grid import BOX_ORIGIN, SLICE_PLANE, coordinates, cut_domain, data_path, read_grid_info, slice_cells
from .output import checked_folder, staging_folder
from .quantities import ABOUT_MEAN, BAD_COLOUR, QUANTITIES, VELOCITY, coordinate_label, scale_group
from .readers import SLICE_FIELDS, list_cuts, read_slice, read_ts
from .run_config import forcing_shell, read_config
from .run_label import parameters, run_name
from .scales import colour_scale, format_value, uniform_value
from .timeseries import density_of, save_timeseries

# Digits of the cut number in a picture's name, at least: zero-padded, the
# names sort as the cuts do.
CUT_DIGITS = 4
# A velocity component whose largest magnitude is below this fraction of the
# shared colour range is said to be so in the title: it shows as 0.
UNRESOLVED = 1e-2


class CutView(NamedTuple):
    """How the cuts of a run are drawn: which run (its name and parameters),
    which axis, where the box lies, whether the ghost cells are shown, and
    for a forced run the mean density ln rho is drawn about."""
    grid: object
    axis: str
    run_name: str
    origin: tuple = BOX_ORIGIN
    ghosts: bool = False
    parameters: str = ""
    mean_density: object = None  # a timeseries.Density, or None: ln rho as it is

    def region(self, cut):
        """The drawn part of an (H, W) cut: the domain, or all of it with --ghosts."""
        return cut if self.ghosts else cut[cut_domain(self.grid, self.axis)]

    def drawn(self, field):
        """The quantity a field of the cuts is drawn as: ln(rho/<rho>) for
        the ln rho of a forced run, else the field itself."""
        return ABOUT_MEAN if field == "lnrho" and self.mean_density is not None else field


def cut_view(run_dir, grid, *, axis, origin=BOX_ORIGIN, ghosts=False):
    """The CutView of a run's cuts. A forced run stirs the density both ways
    about its mean, which ln(rho/<rho>) shows on a map diverging from it; the
    mean is the snapshots' (the run conserves the mass)."""
    forced = forcing_shell(read_config(run_dir)) is not None
    return CutView(grid=grid, axis=axis, run_name=run_name(run_dir), origin=origin, ghosts=ghosts,
                   parameters=parameters(run_dir, grid), mean_density=density_of(run_dir) if forced else None)


def _edges(grid, axis, *, first, count, origin):
    """Box coordinates of the outer faces of `count` cells from padded cell `first`."""
    half = grid.spacing[axis] / 2
    return [float(coordinates(grid, axis, first, origin)) - half,
            float(coordinates(grid, axis, first + count - 1, origin)) + half]


def slice_extent(view, ghosts=None):
    """imshow extent of the drawn region of a cut, cell centres on the data points."""
    ghosts = view.ghosts if ghosts is None else ghosts
    grid, extent = view.grid, []
    for a in SLICE_PLANE[view.axis]:
        first, count = grid.first_cell[a], grid.comp[a]
        if ghosts:
            first, count = first - grid.bound, count + 2 * grid.bound
        extent += _edges(grid, a, first=first, count=count, origin=view.origin)
    return extent


def _snapped(value, reach):
    """The multiple of π/2 nearest to `value` when it lies within `reach`, else `value`."""
    nearest = round(value / (math.pi / 2)) * (math.pi / 2)
    return nearest if abs(nearest - value) <= reach else value


def view_window(view):
    """The axis limits of a picture of a cut: the edges of the drawn region,
    except that without ghost cells each edge within half a cell of a multiple
    of π/2 moves there. The box of side 2π then shows as [−π, π] with a tick
    on both edges, though the program puts its first cell at −3.14."""
    extent = slice_extent(view)
    if view.ghosts:
        return extent
    along = SLICE_PLANE[view.axis]
    return [_snapped(edge, view.grid.spacing[along[k // 2]] / 2) for k, edge in enumerate(extent)]


def show_cells(ax, image, view, per_cell=1, **style):
    """imshow of the drawn region of a cut, an (H, W) array or (H, W, 3)
    colours with `per_cell` pixels to a cell, in box coordinates within
    view_window. Without ghost cells the region is the periodic domain, drawn
    with one periodic copy of its edge cells around it: they fill the sliver
    between the domain's edge and the window's (in a sheared box the x
    sliver is the image without the shift). Returns the window."""
    extent = slice_extent(view)
    if not view.ghosts:
        image = np.pad(image, [(per_cell, per_cell)] * 2 + [(0, 0)] * (image.ndim - 2), mode="wrap")
        di, dj = (view.grid.spacing[a] for a in SLICE_PLANE[view.axis])
        extent = [extent[0] - di, extent[1] + di, extent[2] - dj, extent[3] + dj]
    if image.ndim == 2:
        image = np.ma.masked_invalid(image)
    ax.imshow(image, origin="lower", extent=extent, interpolation="nearest", **style)
    window = view_window(view)
    ax.set_xlim(window[:2])
    ax.set_ylim(window[2:])
    return window


def _pi_label(value, _position):
    halves = round(value / (math.pi / 2))
    if halves == 0:
        return "0"
    sign = "−" if halves < 0 else ""
    halves = abs(halves)
    if halves % 2 == 0:
        return f"{sign}{'' if halves == 2 else halves // 2}π"
    return f"{sign}{'' if halves == 1 else halves}π/2"


def label_axes(ax, axis, window):
    """Axis labels in code units; ticks at multiples of π/2 when the window spans them."""
    along_i, along_j = SLICE_PLANE[axis]
    ax.set_xlabel(coordinate_label(along_i))
    ax.set_ylabel(coordinate_label(along_j))
    for ticks, (low, high) in ((ax.xaxis, window[:2]), (ax.yaxis, window[2:])):
        if high - low >= math.pi:
            ticks.set_major_locator(MultipleLocator(math.pi / 2))
            ticks.set_major_formatter(FuncFormatter(_pi_label))


def colour_bar(fig, ax, *, scale, field):
    """The colour bar of `scale`, labelled with the quantity's symbol and
    units; a uniform quantity gets one patch and its value."""
    bar = fig.colorbar(ScalarMappable(norm=scale.norm(), cmap=scale.cmap()), ax=ax,
                       label=QUANTITIES[field].label)
    if scale.uniform is None:
        bar.formatter = PlainFormatter()
        bar.update_ticks()
    elif math.isfinite(scale.uniform):
        bar.set_ticks([scale.uniform], labels=[f"uniform ({format_value(scale.uniform)})"])
    else:
        bar.set_ticks([], labels=[])
    return bar


def non_finite_note(bad, what):
    """Title note on the NaN and Inf cells marked in the boolean array `bad`,
    and a warning naming `what` (once per picture)."""
    count = np.count_nonzero(bad)
    if not count:
        return None
    warnings.warn(f"{what}: {count} of {bad.size} cells NaN or Inf, drawn in {BAD_COLOUR}", DataWarning,
                  stacklevel=3)
    return f"{count} NaN/Inf cell{'s' * (count != 1)} in {BAD_COLOUR}"


def cut_notes(data, *, field, scale, what, view=None):
    """What the picture of a cut must say beyond its colours."""
    notes = [non_finite_note(~np.isfinite(data), what)]
    if field == ABOUT_MEAN:
        notes.append(f"⟨ρ⟩ = {view.mean_density.mean:.7g} ({view.mean_density.source})")
    value = uniform_value(data)
    if value is not None:
        notes.append(f"uniform ({format_value(value)})")
    elif field in VELOCITY and scale.uniform is None and np.isfinite(data).any():
        peak = float(np.nanmax(np.abs(np.where(np.isfinite(data), data, np.nan))))
        if peak < UNRESOLVED * scale.high:
            notes.append(f"max |{QUANTITIES[field].symbol}| = {peak:.2g}: below the colour resolution")
    if scale.uniform is not None and not math.isfinite(scale.uniform):
        notes.append("no finite values")
    return [n for n in notes if n]


def cut_title(view, *, field, cut, cut_time, notes=(), what=None):
    """Title lines: the quantity and run; the cut, its place and time; the
    notes, on one line that figure_title wraps."""
    index, _, _ = slice_cells(view.grid, view.axis)
    position = coordinates(view.grid, view.axis, index, view.origin)
    quantity = QUANTITIES[field]
    lines = [f"{what or quantity.words} {quantity.symbol} of {view.run_name}"
             + (f" ({view.parameters})" if view.parameters else ""),
             f"cut {cut} at {view.axis} = {position:.4g}, {cut_time.text()}"]
    return lines + (["; ".join(notes)] if notes else [])


def outline_domain(ax, view):
    """The computational domain's edges over a picture that shows the ghost cells."""
    x0, x1, y0, y1 = slice_extent(view, ghosts=False)
    ax.add_patch(Rectangle((x0, y0), x1 - x0, y1 - y0, fill=False, edgecolor="black", linestyle="--",
                           linewidth=0.8))


def draw_cut(fig, data, view, *, field, scale, title):
    """One quantity of a cut (its drawn region, see CutView.region) with its
    colour bar and title."""
    ax = fig.add_subplot()
    window = show_cells(ax, data, view, cmap=scale.cmap(), norm=scale.norm())
    if view.ghosts:
        outline_domain(ax, view)
    colour_bar(fig, ax, scale=scale, field=field)
    label_axes(ax, view.axis, window)
    figure_title(fig, title)
    return fig


def cut_figure(view, data, *, field, cut, cut_time, scale):
    """The figure of one field of one cut (as the quantity view.drawn gives),
    titled with its time and notes."""
    quantity = view.drawn(field)
    notes = cut_notes(data, field=quantity, scale=scale, what=f"{field} cut {cut}", view=view)
    title = cut_title(view, field=quantity, cut=cut, cut_time=cut_time, notes=notes)
    return draw_cut(new_figure(), data, view, field=quantity, scale=scale, title=title)


def cut_picture(view, data, *, field, cut, cut_time, scale, dpi, path):
    """Draws one cut and saves it to `path`."""
    cut_figure(view, data, field=field, cut=cut, cut_time=cut_time, scale=scale).savefig(path, dpi=dpi)
    return Path(path)


def read_cuts(run_dir, view, fields, cuts):
    """{(field, cut): drawn region} for every field and cut, all read before
    anything is drawn, so that a bad file stops the command before it writes;
    ln rho as the quantity view.drawn says."""
    data = {(f, c): view.region(read_slice(run_dir, f, view.axis, c, grid=view.grid)) for f in fields for c in cuts}
    if view.mean_density is not None:
        for key in [k for k in data if view.drawn(k[0]) == ABOUT_MEAN]:
            data[key] = data[key] - np.float32(math.log(view.mean_density.mean))
    return data


def shared_scales(data, fields, cuts, own_scale=False, view=None):
    """One colour scale per quantity over every cut."""
    drawn = view.drawn if view is not None else (lambda f: f)
    return {f: colour_scale(drawn(f), [data[(g, c)] for g in scale_group(f, own_scale) for c in cuts])
            for f in fields}


def picture_name(field, axis, cut, cuts):
    """The file name plot_run gives the picture of a field of `cut`, one of
    `cuts`: its number zero-padded to CUT_DIGITS, or the digits of the
    highest, so that the names sort as the cuts do."""
    return f"{field}_{axis}_{cut:0{max(CUT_DIGITS, len(str(max(cuts))))}d}.png"


def plot_run(run_dir, out_dir, *, axis="z", origin=BOX_ORIGIN, dpi=DPI, ghosts=False, own_scale=False):
    """Every quantity of every cut along `axis` and the time series as PNGs in
    out_dir, each quantity on one colour range over all cuts. Either all the
    pictures are written or none is. Returns their paths."""
    grid = read_grid_info(run_dir)
    view = cut_view(run_dir, grid, axis=axis, origin=origin, ghosts=ghosts)
    cuts = list_cuts(run_dir, axis)
    if not cuts:
        elsewhere = [a for a in "xyz" if a != axis and list_cuts(run_dir, a)]
        if elsewhere:
            raise UserError(f"{run_dir}: no cuts along {axis} in data/animation; the run has cuts along "
                            f"{' and '.join(elsewhere)} (--axis {elsewhere[0]})")
    data = read_cuts(run_dir, view, SLICE_FIELDS, cuts)
    ts = read_ts(run_dir) if data_path(run_dir, "ts.ac").exists() else None
    if not cuts and ts is None:
        raise UserError(f"{run_dir}: no cuts along {axis} and no time series to draw")
    density = density_of(run_dir) if ts is not None else None
    times = cut_times(run_dir, cuts, grid)
    scales = shared_scales(data, SLICE_FIELDS, cuts, own_scale=own_scale, view=view)
    out_dir = checked_folder(out_dir)
    names = []
    with staging_folder(out_dir) as staging:
        for cut in cuts:
            for field in SLICE_FIELDS:
                name = picture_name(field, axis, cut, cuts)
                cut_picture(view, data[(field, cut)], field=field, cut=cut, cut_time=times[cut],
                            scale=scales[field], dpi=dpi, path=staging / name)
                names.append(name)
        if ts is not None:
            save_timeseries(ts, staging / "ts.png", run=view.run_name, density=density, dpi=dpi,
                            parameters=view.parameters)
            names.append("ts.png")
    return [out_dir / n for n in names]
