"""The time-series picture: a legend that names the appended runs, y labels
with units, tick labels without an offset, log scales where a panel spans
decades."""
import numpy as np
import pytest

import hydroview as hv
from hydroview.plots import plot_run
from hydroview.timeseries import TS_PANELS, density_of, timeseries_figure

from .support import SMALL, make_small_run, ts_row


def decaying_run(steps, t0, density=2.718282):
    """Rows of a decaying flow: speeds falling from 1 by e^-t per unit time
    over many decades, density at `density` +- 1e-6, signed extremes."""
    rows = []
    for k, step in enumerate(steps):
        t = t0 + 0.5 * k
        u = float(np.exp(-5 * t))
        rows.append(ts_row(step, t, 0.01, urms=u, umax=2 * u, umin=u / 10, uxrms=u, uyrms=u, uzrms=u / 100,
                           uxmax=u, uymax=u, uzmax=u, uxmin=-u, uymin=-u, uzmin=-u,
                           rhorms=density, rhomax=density + 1e-6, rhomin=density - 1e-6))
    return rows


def figure_for(tmp_path, rows):
    run = make_small_run(tmp_path, {}, ts_rows=rows)
    fig = timeseries_figure(hv.read_ts(run), run="demo/")
    fig.canvas.draw()
    return fig


def test_panels_have_units_plain_ticks_and_log_scales_for_decades(tmp_path):
    fig = figure_for(tmp_path, decaying_run(range(0, 60, 10), 0.0))
    panels = fig.axes[:len(TS_PANELS)]
    assert [ax.get_title().split(" about")[0] for ax in panels] == [title for title, _, _ in TS_PANELS]
    for ax in panels:
        assert "[" in ax.get_ylabel() and ax.get_ylabel().endswith("]"), ax.get_ylabel()
        assert ax.yaxis.get_offset_text().get_text() == "", ax.get_title()
    scales = {ax.get_title().split(" about")[0]: ax.get_yscale() for ax in panels}
    assert scales == {"speed": "log", "velocity components, rms": "log", "velocity components, extremes": "linear",
                      "density": "linear", "time step": "linear"}
    density = panels[3]  # no snapshots: about the last rms, and no sigma
    assert density.get_title() == "density about its mean $\\langle\\rho\\rangle$ = 2.718282 (the last rms of ts.ac)"
    for line, deviation in zip(density.get_lines(), (1e-6, -1e-6), strict=True):
        assert list(line.get_ydata()) == pytest.approx([deviation] * 6, abs=1e-12)
    assert panels[-1].get_xlabel() == "$t$ [code time]"
    assert fig._suptitle.get_text() == "time series of demo/: 6 rows in 1 run"
    assert len(fig.axes) == len(TS_PANELS)  # one run: no legend of runs


def test_appended_runs_are_named_in_a_legend(tmp_path):
    fig = figure_for(tmp_path, decaying_run([0, 10, 20], 0.0) + decaying_run([0, 10], 1.5))
    legend = fig.axes[-1].get_legend()
    assert [t.get_text() for t in legend.get_texts()] == ["run 1: steps 0–20, t = 0–1",
                                                         "run 2: steps 0–10, t = 1.5–2"]
    styles = [line.get_linestyle() for line in legend.get_lines()]
    assert len(set(styles)) == 2
    speed = fig.axes[0]
    # rms, max and min, each a line per run in the run's style
    assert [line.get_linestyle() for line in speed.get_lines()] == styles * 3
    assert [t.get_text() for t in speed.get_legend().get_texts()] == ["rms", "max", "min"]


def test_non_finite_values_are_left_out_with_a_warning(tmp_path):
    rows = decaying_run(range(0, 40, 10), 0.0)
    rows[2] = ts_row(20, 1.0, 0.01, urms=float("nan"), umax=float("inf"))
    with pytest.warns(hv.DataWarning, match="ts.ac: 2 NaN or Inf values"):
        fig = figure_for(tmp_path, rows)
    assert fig.axes[0].get_yscale() == "log"


def test_density_panel_gives_sigma_of_the_snapshots_about_their_mean(tmp_path):
    """The snapshots' sigma_rho at their times, as numpy computes it from
    ln rho; the extremes of the table drawn about the final snapshot's mean,
    not the rms sqrt(<rho^2>) that the table holds."""
    run = make_small_run(tmp_path, {}, ts_rows=decaying_run(range(0, 40, 10), 0.0, density=1.0), time=1.5)
    rng = np.random.default_rng(3)
    shape = SMALL["comp"][::-1]
    final, initial = 0.05 * rng.normal(size=shape), 0.2 * rng.normal(size=shape)
    hv.write_snapshot(run, "lnrho", final)
    hv.write_snapshot(run, "lnrho", initial, initial=True)
    hv.write_snapshot(run, "uu_x", 0.0)  # other fields play no part
    density = density_of(run)
    mean = np.exp(np.float32(final).astype(float)).mean()
    assert density.mean == pytest.approx(mean, rel=1e-12) and density.source == "final snapshot"
    sigma = [np.exp(np.float32(a).astype(float)).std() for a in (initial, final)]
    assert density.sigma == (pytest.approx((0.0, sigma[0]), rel=1e-12), pytest.approx((1.5, sigma[1]), rel=1e-12))
    assert sigma[1] == pytest.approx(0.05, rel=0.1)
    fig = timeseries_figure(hv.read_ts(run), run="demo", density=density)
    panel = fig.axes[3]
    lines = {line.get_label(): line for line in panel.get_lines()}
    assert list(lines["$\\sigma_\\rho$ (snapshots)"].get_ydata()) == pytest.approx(sigma, rel=1e-12)
    assert list(lines["max"].get_ydata()) == pytest.approx([1.0 + 1e-6 - mean] * 4, rel=1e-9)
    assert panel.get_ylabel() == "$\\rho - \\langle\\rho\\rangle$ [code density]"


def test_the_plot_command_draws_sigma_and_skips_a_damaged_snapshot(tmp_path):
    """A snapshot of another size and one with an Inf cell give no sigma, and
    the picture is drawn with the other."""
    run = make_small_run(tmp_path / "run", {0: {"lnrho": 0.0}}, ts_rows=decaying_run([0, 10], 0.0, density=1.0))
    hv.write_snapshot(run, "lnrho", 0.1 * np.random.default_rng(1).normal(size=SMALL["comp"][::-1]))
    (run / "data" / "lnrho0.dat").write_bytes(b"\0" * 12)
    with pytest.warns(hv.DataWarning, match="lnrho0.dat: 12 bytes.*left out of the density panel"):
        density = density_of(run)
    assert len(density.sigma) == 1 and density.sigma[0][0] == 0.0
    blown_up = np.zeros(SMALL["comp"][::-1])
    blown_up[2, 3, 4] = np.inf
    hv.write_snapshot(run, "lnrho", blown_up, initial=True)
    with pytest.warns(hv.DataWarning, match="lnrho0.dat: NaN or Inf cells: left out"):
        assert len(density_of(run).sigma) == 1
    with pytest.warns(hv.DataWarning, match="left out of the density panel"):
        assert (tmp_path / "out" / "ts.png") in plot_run(run, tmp_path / "out", dpi=20)
