"""PNG pictures of the cuts and of the time series of a run."""
from pathlib import Path

from matplotlib.backends.backend_agg import FigureCanvasAgg
from matplotlib.figure import Figure

from .grid import BOX_ORIGIN, SLICE_PLANE, coordinates, read_grid_info, slice_cells
from .readers import SLICE_FIELDS, list_cuts, read_slice, read_ts, split_runs

LABELS = {
    "lnrho": "log density ln ρ",
    "uu": "squared speed |u|²",
    "uu_x": "velocity u_x",
    "uu_y": "velocity u_y",
    "uu_z": "velocity u_z",
}
FIGSIZE = (6.0, 5.0)  # inches; pixels are these times the dpi
DPI = 100
CMAP = "viridis"


def new_figure(figsize=FIGSIZE):
    """A figure drawn by Agg, so no display and no global pyplot state are involved."""
    figure = Figure(figsize=figsize, layout="constrained")
    FigureCanvasAgg(figure)
    return figure


def slice_extent(grid, axis, origin=BOX_ORIGIN):
    """imshow extent of a cut in box coordinates, cell centres on the data points."""
    _, i_cells, j_cells = slice_cells(grid, axis)
    along_i, along_j = SLICE_PLANE[axis]
    extent = []
    for a, cells in ((along_i, i_cells), (along_j, j_cells)):
        half = grid.spacing[a] / 2
        extent += [coordinates(grid, a, cells[0], origin) - half, coordinates(grid, a, cells[-1], origin) + half]
    return extent


def cut_title(grid, axis, cut, what, origin=BOX_ORIGIN):
    index, _, _ = slice_cells(grid, axis)
    return f"{what}\ncut {cut} at {axis} = {coordinates(grid, axis, index, origin):.4f}"


def label_axes(ax, axis):
    along_i, along_j = SLICE_PLANE[axis]
    ax.set_xlabel(along_i)
    ax.set_ylabel(along_j)


def draw_cut(fig, data, grid, axis, cut, field, origin=BOX_ORIGIN, limits=(None, None)):
    """One quantity of a cut with a colour bar, axes in box coordinates."""
    ax = fig.add_subplot()
    image = ax.imshow(data, origin="lower", extent=slice_extent(grid, axis, origin),
                      cmap=CMAP, vmin=limits[0], vmax=limits[1], interpolation="nearest")
    fig.colorbar(image, ax=ax, label=field)
    label_axes(ax, axis)
    ax.set_title(cut_title(grid, axis, cut, LABELS[field], origin))
    return fig


def save_cut(run_dir, path, axis, cut, field, grid, origin=BOX_ORIGIN, limits=(None, None), dpi=DPI):
    data = read_slice(run_dir, field, axis, cut, grid)
    draw_cut(new_figure(), data, grid, axis, cut, field, origin, limits).savefig(path, dpi=dpi)
    return Path(path)


TS_PANELS = (
    ("speed", ("urms", "umax", "umin")),
    ("velocity components, rms", ("uxrms", "uyrms", "uzrms")),
    ("velocity components, extremes", ("uxmax", "uymax", "uzmax", "uxmin", "uymin", "uzmin")),
    ("density", ("rhorms", "rhomax", "rhomin")),
    ("time step", ("dt",)),
)
RUN_STYLES = ("o-", "s--", "^:", "d-.")


def save_timeseries(ts, path, dpi=DPI):
    """The time series against simulated time, one panel per group of columns.
    A colour per column; the rows of each appended run are a line of their
    own, in the run's line style."""
    fig = new_figure((8.0, 10.0))
    runs = split_runs(ts)
    axes = fig.subplots(len(TS_PANELS), 1, sharex=True)
    for ax, (title, names) in zip(axes, TS_PANELS):
        for colour, name in enumerate(n for n in names if n in ts):
            for k, run in enumerate(runs):
                ax.plot(run["t"], run[name], RUN_STYLES[k % len(RUN_STYLES)], color=f"C{colour}",
                        markersize=3, label=name if k == 0 else None)
        ax.set_title(title)
        ax.legend(fontsize="x-small", ncol=3)
    axes[-1].set_xlabel("t")
    styles = ", ".join(f"run {k + 1} {RUN_STYLES[k % len(RUN_STYLES)][1:]}" for k in range(len(runs)))
    fig.suptitle(f"time series: {len(ts['step'])} row(s) in {len(runs)} run(s) ({styles})")
    fig.savefig(path, dpi=dpi)
    return Path(path)


def plot_run(run_dir, out_dir, axis="z", origin=BOX_ORIGIN, dpi=DPI):
    """Every quantity of every cut along `axis`, and the time series, as PNGs in out_dir."""
    grid = read_grid_info(run_dir)
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    written = [save_cut(run_dir, out_dir / f"{field}_{axis}_{cut}.png", axis, cut, field, grid, origin, dpi=dpi)
               for cut in list_cuts(run_dir, axis) for field in SLICE_FIELDS]
    written.append(save_timeseries(read_ts(run_dir), out_dir / "ts.png", dpi))
    return written
