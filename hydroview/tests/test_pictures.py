"""What a scientist sees in the picture of a cut: values where their box
coordinates are, 0 at the centre of a diverging map, a uniform field as one
colour and said so, ghost cells only on request, NaN and Inf marked, one
colour range over the cuts drawn together, the time and run in the title."""
import math
import warnings

import numpy as np
import pytest
from matplotlib import colormaps, colors

import hydroview as hv
from hydroview.cuttimes import CutTime
from hydroview.plots import (CutView, cut_figure, cut_view, plot_run, read_cuts, shared_scales, slice_extent,
                             view_window)
from hydroview.quantities import BAD_COLOUR, DIVERGING_MAP, SEQUENTIAL_MAP
from hydroview.scales import colour_scale

from .pictures import centre_pixel, colour_at, inside_axes, png_pixels, title_of
from .support import make_small_run, ts_row

AT_START = CutTime(0.0, "start-up", "initial state")


def small_view(tmp_path, ghosts=False, origin=hv.BOX_ORIGIN):
    run = make_small_run(tmp_path, {})
    return CutView(grid=hv.read_grid_info(run), axis="z", run_name="demo", origin=origin, ghosts=ghosts)


def figure_of(view, data, field, cut_time=AT_START, scale=None):
    scale = scale or colour_scale(field, [data])
    fig = cut_figure(view, data, field=field, cut=0, cut_time=cut_time, scale=scale)
    return fig, fig.axes[0]


def box_centres(view):
    """Box coordinates of the cell centres of the drawn region, along i and along j."""
    _, i_cells, j_cells = hv.slice_cells(view.grid, view.axis)
    b = 0 if view.ghosts else view.grid.bound
    i_cells, j_cells = i_cells[b:len(i_cells) - b], j_cells[b:len(j_cells) - b]
    return (hv.coordinates(view.grid, "x", i_cells, view.origin), hv.coordinates(view.grid, "y", j_cells, view.origin))


@pytest.mark.parametrize("ghosts", [False, True])
def test_cut_is_drawn_in_box_coordinates(tmp_path, ghosts):
    """Four quadrants of values 0 to 3 show their colours where their box
    coordinates are: catches flipped, shifted or transposed pictures."""
    view = small_view(tmp_path, ghosts=ghosts, origin=(-1.0, -3.0, 0.0))
    x, y = box_centres(view)
    quadrants = (x > 1)[None, :] + 2.0 * (y > -1)[:, None]
    fig, ax = figure_of(view, quadrants, "lnrho")
    viridis = colormaps[SEQUENTIAL_MAP](np.arange(4) / 3)[:, :3]
    for px, py, value in ((-0.5, -2.5, 0), (3.0, -2.5, 1), (-0.5, 0.5, 2), (3.0, 0.5, 3)):
        assert colour_at(fig, ax, px, py) == pytest.approx(viridis[value], abs=0.02)
    assert list(ax.get_xlim()) + list(ax.get_ylim()) == pytest.approx(view_window(view))
    assert ax.get_xlabel() == "$x$ [code length]" and ax.get_ylabel() == "$y$ [code length]"


def test_the_box_of_side_two_pi_runs_from_minus_pi_to_pi(tmp_path):
    """The delivered grid, whose first cell the program puts at -3.14: the
    axes run from -pi to pi with ticks at -pi, -pi/2, 0, pi/2 and pi; the
    sliver past the last cell shows the first cell's values (the domain is
    periodic), and every cell is where its coordinate says."""
    grid = hv.DELIVERED_GRID
    view = CutView(grid=grid, axis="z", run_name="demo")
    x = hv.coordinates(grid, "x", np.arange(grid.pad, grid.pad + grid.comp_x))
    assert x[0] == pytest.approx(-3.14) and x[-1] + grid.dx / 2 < math.pi
    data = np.broadcast_to(np.linspace(-1.0, 1.0, grid.comp_x)[None, :], (grid.comp_y, grid.comp_x))
    fig, ax = figure_of(view, data, "uu_x")
    fig.canvas.draw()
    assert ax.get_xlim() == pytest.approx((-math.pi, math.pi)) and ax.get_ylim() == pytest.approx((-math.pi, math.pi))
    for ticks, labels in ((ax.get_xticks(), ax.get_xticklabels()), (ax.get_yticks(), ax.get_yticklabels())):
        shown = [(t, label.get_text()) for t, label in zip(ticks, labels) if abs(t) <= math.pi + 1e-9]
        assert [t for t, _ in shown] == pytest.approx(np.arange(-2, 3) * math.pi / 2)
        assert [text for _, text in shown] == ["−π", "−π/2", "0", "π/2", "π"]
    image = ax.images[0]
    left, right, _, _ = image.get_extent()
    assert left < -math.pi and right > math.pi  # no blank sliver at either end
    assert right == pytest.approx(x[-1] + 1.5 * grid.dx) and np.array_equal(image.get_array()[1:-1, -1], data[:, 0])
    rdbu = colormaps[DIVERGING_MAP]
    for i in (2, 64, grid.comp_x - 3):  # clear of the frame
        assert colour_at(fig, ax, x[i], 0.0) == pytest.approx(rdbu(0.5 + 0.5 * data[0, i])[:3], abs=0.02)


def test_colour_maps_follow_the_sign_of_the_quantity():
    maps = {f: colour_scale(f, [np.array([0.5, 2.0])]).colour_map for f in hv.SLICE_FIELDS}
    assert maps == {"lnrho": SEQUENTIAL_MAP, "uu": SEQUENTIAL_MAP, "uu_x": DIVERGING_MAP, "uu_y": DIVERGING_MAP,
                    "uu_z": DIVERGING_MAP}


@pytest.mark.parametrize("values, colour_map, low, high", [
    # a perturbation of ln rho about a density of 1, larger below 0 than above
    ([np.array([-0.33, 0.0, 0.17]), np.array([-0.1, 0.1])], DIVERGING_MAP, -0.33, 0.33),
    ([np.array([0.99996, 1.00004])], SEQUENTIAL_MAP, 0.99996, 1.00004),  # about a density of e
    ([np.array([-2.0, -0.5])], SEQUENTIAL_MAP, -2.0, -0.5),
    ([np.array([0.0, 0.3])], SEQUENTIAL_MAP, 0.0, 0.3),
])
def test_log_density_of_both_signs_is_drawn_about_zero(values, colour_map, low, high):
    scale = colour_scale("lnrho", values)
    assert (scale.colour_map, scale.low, scale.high) == (colour_map, pytest.approx(low), pytest.approx(high))


def test_diverging_map_puts_zero_at_its_centre_colour(tmp_path):
    """-0.2 on the left, 0 in the middle, 1 on the right: 0 is the map's
    centre, -0.2 as blue as +0.2 would be red."""
    view = small_view(tmp_path)
    x, y = box_centres(view)
    data = np.broadcast_to(np.select([x < -1, x > 1], [-0.2, 1.0], 0.0)[None, :], (len(y), len(x)))
    fig, ax = figure_of(view, data, "uu_x")
    rdbu = colormaps[DIVERGING_MAP]
    assert colour_at(fig, ax, 0.0, 0.0) == pytest.approx(rdbu(0.5)[:3], abs=0.02)
    assert colour_at(fig, ax, -2.5, 0.0) == pytest.approx(rdbu(0.4)[:3], abs=0.02)
    assert colour_at(fig, ax, 2.5, 0.0) == pytest.approx(rdbu(1.0)[:3], abs=0.02)
    assert fig.axes[1].get_ylabel() == "$u_x$ [$c_s$]"


ONE = np.float32(1)


@pytest.mark.parametrize("field, values, shown", [
    ("lnrho", np.full((12, 16), ONE), "1"),
    # rounding noise: neighbours of 1 a float32 ulp or two apart
    ("lnrho", ONE + np.spacing(ONE) * np.random.default_rng(0).integers(-1, 2, (12, 16)), "1"),
    ("uu", np.zeros((12, 16), np.float32), "0"),
    ("uu_x", np.zeros((12, 16), np.float32), "0"),
    ("uu_y", np.full((12, 16), np.float32(-2.5e-8)), "-2.5e-08"),
])
def test_uniform_field_gives_a_uniform_image_and_says_so(tmp_path, field, values, shown):
    fig, ax = figure_of(small_view(tmp_path), values, field)
    inside = inside_axes(fig, ax)
    assert (inside == inside[0, 0]).all(), "a uniform field drawn with more than one colour"
    assert f"uniform ({shown})" in title_of(fig)
    assert [t.get_text() for t in fig.axes[1].get_yticklabels()] == [f"uniform ({shown})"]


def test_colour_bar_has_no_offset_and_lnrho_no_unit(tmp_path):
    """ln rho of 2.718282 +- 1e-5 gets its digits on the ticks, not '+2.718'."""
    data = 2.718282 + 1e-5 * np.linspace(-1, 1, 16)[None, :] * np.ones((12, 1))
    fig, ax = figure_of(small_view(tmp_path), data, "lnrho")
    inside_axes(fig, ax)  # draws
    bar = fig.axes[1]
    assert bar.yaxis.get_offset_text().get_text() == ""
    assert bar.get_ylabel() == r"$\ln\rho$"
    assert all("2.71827" in t.get_text() or "2.71828" in t.get_text() or "2.71829" in t.get_text()
               for t in bar.get_yticklabels())


def test_nan_and_inf_cells_are_marked_and_warned_once(tmp_path):
    view = small_view(tmp_path)
    x, y = box_centres(view)
    data = np.linspace(0, 1, x.size)[None, :] * np.ones((y.size, 1))
    data[2, 3], data[8, 12] = np.nan, np.inf
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        fig, ax = figure_of(view, data, "uu")
    assert [str(w.message) for w in caught] == [f"uu cut 0: 2 of {data.size} cells NaN or Inf, drawn in magenta"]
    assert issubclass(caught[0].category, hv.DataWarning)
    for j, i in ((2, 3), (8, 12)):
        assert colour_at(fig, ax, x[i], y[j]) == pytest.approx(colors.to_rgb(BAD_COLOUR), abs=0.02)
    assert colour_at(fig, ax, x[-1], y[5]) == pytest.approx(colormaps[SEQUENTIAL_MAP](1.0)[:3], abs=0.02)
    assert "2 NaN/Inf cells in magenta" in title_of(fig)


def test_ghost_cells_are_drawn_only_on_request(tmp_path):
    """Unfilled ghost cells of 100 around a domain of values up to 1 neither
    show nor stretch the colour range, unless asked for, and then the domain
    is outlined."""
    cut = np.full((18, 22), 100.0)
    cut[3:15, 3:19] = np.linspace(0, 1, 16)
    run = make_small_run(tmp_path, {0: {"lnrho": cut}})
    grid = hv.read_grid_info(run)
    for ghosts, shape, high in ((False, (12, 16), 1.0), (True, (18, 22), 100.0)):
        view = CutView(grid=grid, axis="z", run_name="demo", ghosts=ghosts)
        data = read_cuts(run, view, ["lnrho"], [0])
        assert data[("lnrho", 0)].shape == shape
        scale = shared_scales(data, ["lnrho"], [0])["lnrho"]
        assert scale.high == high
        fig, ax = figure_of(view, data[("lnrho", 0)], "lnrho", scale=scale)
        outlines = [p.get_bbox().bounds for p in ax.patches]
        x0, x1, y0, y1 = slice_extent(view, ghosts=False)
        assert outlines == ([pytest.approx((x0, y0, x1 - x0, y1 - y0))] if ghosts else [])
        assert ax.get_xlim() == pytest.approx((slice_extent(view) if ghosts else view_window(view))[:2])


def test_velocity_components_share_one_range_unless_asked(tmp_path):
    """u_y at rounding level next to u_x of 0.5 is drawn as the near-zero it
    is, and the title says why; with own_scale it has its own range."""
    uy = 1e-9 * np.random.default_rng(2).normal(size=(12, 16))
    data = {("uu_x", 0): np.full((12, 16), 0.5), ("uu_y", 0): uy, ("uu_z", 0): np.zeros((12, 16))}
    shared = shared_scales(data, ["uu_x", "uu_y", "uu_z"], [0])
    assert shared["uu_x"] == shared["uu_y"] == shared["uu_z"] and shared["uu_y"].high == 0.5
    fig, ax = figure_of(small_view(tmp_path), uy, "uu_y", scale=shared["uu_y"])
    assert np.abs(inside_axes(fig, ax) - colormaps[DIVERGING_MAP](0.5)[:3]).max() < 0.01
    assert "below the colour resolution" in title_of(fig)
    own = shared_scales(data, ["uu_y"], [0], own_scale=True)["uu_y"]
    assert own.high == pytest.approx(np.abs(uy).max())


FORCED_SHEAR = "NU_VISC 0.002\nLFORCING 1\nFORCING 0.0006\nKK1 4.5\nKK2 5.5\nLSHEAR 1\nQ_SHEAR 1.5\nOMEGA 1\n" \
               "LCORIOLIS 1\n"


@pytest.mark.parametrize("record, parameters", [
    (None, "16×12×8"),  # a run from before the records: its grid
    ("NU_VISC 0.015\nLFORCING 0\nLSHEAR 0\nOMEGA 1\nLCORIOLIS 0\n", "16×12×8, ν = 0.015, unforced"),
    (FORCED_SHEAR, "16×12×8, ν = 0.002, forcing 0.0006 at 4.5 < k < 5.5, Ω = 1, q = 1.5"),
])
def test_title_gives_quantity_run_parameters_place_and_time(tmp_path, record, parameters):
    """The run directory once, as a folder (a run in run/ is "of run/", not
    "run run"), with the grid and the physical parameters of its record."""
    run = make_small_run(tmp_path / "run", {})
    if record:
        (run / "data" / "config.ac").write_text(record)
    view = cut_view(run, hv.read_grid_info(run), axis="z")
    fig, ax = figure_of(view, np.ones((12, 16)), "uu_x", cut_time=CutTime(0.4512, "ts.ac"))
    position = hv.coordinates(view.grid, "z", 7)
    assert title_of(fig).startswith(f"velocity $u_x$ of run/ ({parameters}) cut 0 at z = {position:.4g}, "
                                    "t = 0.4512 (ts.ac)")


def test_the_log_density_of_a_forced_run_is_drawn_about_its_mean(tmp_path):
    """ln(rho/<rho>) with <rho> the snapshot's mean, on the diverging map
    centred on it: cells above the mean red, below it blue, in plot's
    pictures too; an unforced run's ln rho of one sign stays on the
    sequential map."""
    rho = np.full((12, 16), 2.0)
    rho[:, :8] = 3.0
    pictures = {}
    for name, record in (("forced", FORCED_SHEAR), ("unforced", "LFORCING 0\n")):
        run = make_small_run(tmp_path / name, {0: {"lnrho": np.pad(np.log(rho), 3, mode="wrap")}})
        (run / "data" / "config.ac").write_text(record)
        grid = hv.read_grid_info(run)
        hv.write_snapshot(run, "lnrho", np.log(2.5), grid=grid)  # <rho> = 2.5, between the two halves
        for field in ("uu_x", "uu_y", "uu_z"):
            hv.write_snapshot(run, field, 0.0, grid=grid)
        written = plot_run(run, tmp_path / f"{name}_out", dpi=50)
        pictures[name] = png_pixels(next(p for p in written if p.name.startswith("lnrho_")))
        view = cut_view(run, grid, axis="z")
        data = read_cuts(run, view, ["lnrho"], [0])
        scale = shared_scales(data, ["lnrho"], [0], view=view)["lnrho"]
        fig, _ = figure_of(view, data[("lnrho", 0)], view.drawn("lnrho"), scale=scale)
        if name == "forced":
            np.testing.assert_allclose(data[("lnrho", 0)], np.log(rho / 2.5), atol=1e-6)
            assert scale.colour_map == DIVERGING_MAP and scale.low == -scale.high
            assert "ln(\\rho/\\langle\\rho\\rangle)" in fig.axes[-1].get_ylabel()
            assert "⟨ρ⟩ = 2.5 (final snapshot)" in title_of(fig)
        else:
            assert scale.colour_map == SEQUENTIAL_MAP and view.drawn("lnrho") == "lnrho"
    reach = abs(np.log(2 / 2.5))
    for ratio in (3 / 2.5, 2 / 2.5):  # the two halves: red above the mean, blue below
        colour = np.array(colormaps[DIVERGING_MAP](colors.Normalize(-reach, reach)(np.log(ratio)))[:3])
        found = {name: np.count_nonzero(np.abs(image - colour).max(axis=-1) < 0.02) for name, image in pictures.items()}
        assert found["forced"] > 2000 and found["unforced"] == 0, (ratio, found)


def test_a_long_title_stays_on_the_figure_clear_of_the_colour_bar(tmp_path):
    """A long run name and a long note on the cut's time: every line of the
    title is inside the figure, and above the picture and its colour bar."""
    run = make_small_run(tmp_path, {})
    view = CutView(grid=hv.read_grid_info(run), axis="z", run_name="turbulence_forced_kk2_restart_from_t1_seed7")
    when = CutTime(0.45, "cadence", "after the run's last time 0.300001: from another run?")
    data = np.random.default_rng(0).normal(size=(12, 16))
    fig, ax = figure_of(view, data, "uu_x", cut_time=when)
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    title = fig._suptitle.get_window_extent(renderer)
    assert fig.bbox.x0 <= title.x0 and title.x1 <= fig.bbox.x1 and title.y1 <= fig.bbox.y1
    for axes in fig.axes:  # the picture and the colour bar
        assert title.y0 >= axes.get_tightbbox(renderer).y1, axes
    assert "from another run?" in title_of(fig) and "turbulence_forced_kk2_restart_from_t1_seed7" in title_of(fig)


def test_plot_draws_each_quantity_on_one_range_over_the_cuts(tmp_path):
    """u_x = 0.5 in cut 0, and in cut 1 too but for one cell of 1: the middle
    of both pictures has the colour of 0.5 on the range +-1."""
    peak = np.full((18, 22), 0.5)
    peak[3, 3] = 1.0
    run = make_small_run(tmp_path / "run", {0: {"uu_x": 0.5}, 1: {"uu_x": peak}},
                         ts_rows=[ts_row(0, 0.1, 0.1)], time=0.1)
    written = plot_run(run, tmp_path / "out", dpi=50)
    assert sorted(p.name for p in written) == sorted(
        [f"{f}_z_{c:04d}.png" for c in (0, 1) for f in hv.SLICE_FIELDS] + ["ts.png"])
    half = colormaps[DIVERGING_MAP](0.75)[:3]
    for cut in (0, 1):
        assert centre_pixel(tmp_path / "out" / f"uu_x_z_{cut:04d}.png") == pytest.approx(half, abs=0.02)
    assert png_pixels(tmp_path / "out" / "uu_x_z_0000.png").shape[:2] == (250, 300)
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(p.name for p in written)


def test_a_field_without_finite_values_is_drawn_all_bad(tmp_path):
    with pytest.warns(hv.DataWarning, match="192 of 192 cells NaN or Inf"):
        fig, ax = figure_of(small_view(tmp_path), np.full((12, 16), np.nan), "lnrho")
    assert np.abs(inside_axes(fig, ax) - colors.to_rgb(BAD_COLOUR)).max() < 0.01
    assert "no finite values" in title_of(fig)
    assert math.isnan(colour_scale("lnrho", [np.full(3, np.inf)]).uniform)


def test_picture_names_sort_as_the_cuts_do(tmp_path):
    """Cut numbers zero-padded to four digits, or to the highest's, so that
    a listing in name order is in cut order."""
    cuts = [0, 1, 2, 10, 11]
    run = make_small_run(tmp_path / "run", {c: {"uu_x": 0.1 * c} for c in cuts})
    written = plot_run(run, tmp_path / "out", dpi=20)
    names = sorted(p.name for p in written if p.name.startswith("uu_x_"))
    assert names == [f"uu_x_z_{c:04d}.png" for c in cuts]
    wide = make_small_run(tmp_path / "wide", {9: {}, 12345: {}})
    assert sorted(p.name for p in plot_run(wide, tmp_path / "wide_out", dpi=20) if p.name.startswith("uu_x_")) == \
        ["uu_x_z_00009.png", "uu_x_z_12345.png"]
