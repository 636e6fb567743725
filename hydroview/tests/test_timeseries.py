"""The time-series picture: a legend that names the appended runs, y labels
with units, tick labels without an offset, log scales where a panel spans
decades."""
import numpy as np
import pytest

import hydroview as hv
from hydroview.timeseries import TS_PANELS, timeseries_figure

from .support import make_small_run, ts_row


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
    fig = timeseries_figure(hv.read_ts(run), run="demo")
    fig.canvas.draw()
    return fig


def test_panels_have_units_plain_ticks_and_log_scales_for_decades(tmp_path):
    fig = figure_for(tmp_path, decaying_run(range(0, 60, 10), 0.0))
    panels = fig.axes[:len(TS_PANELS)]
    assert [ax.get_title() for ax in panels] == [title for title, _, _ in TS_PANELS]
    for ax in panels:
        assert "[" in ax.get_ylabel() and ax.get_ylabel().endswith("]"), ax.get_ylabel()
        assert ax.yaxis.get_offset_text().get_text() == "", ax.get_title()
    scales = {ax.get_title(): ax.get_yscale() for ax in panels}
    assert scales == {"speed": "log", "velocity components, rms": "log", "velocity components, extremes": "linear",
                      "density": "linear", "time step": "linear"}
    density = panels[3]
    assert all("2.71828" in t.get_text() for t in density.get_yticklabels() if t.get_text())
    assert panels[-1].get_xlabel() == "$t$ [code time]"
    assert fig._suptitle.get_text() == "time series of run demo: 6 rows in 1 run"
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
