"""The energy history of a run from its time series."""
import numpy as np
import pytest
from matplotlib.image import imread

from hydroview.energy import energy_figure, energy_history, runs_in_time
from hydroview.readers import continued_rows

from .support import cli, make_run_dir, write_ts


def rows(steps, times, urms):
    """Time-series records with the given step, t and urms (other columns made up)."""
    return [(s, t, 0.01, u, *np.linspace(1, 14, 14)) for s, t, u in zip(steps, times, urms)]


@pytest.fixture
def run(tmp_path):
    # A run, its continuation (steps count again from 0, time goes on) and a
    # new run in the same directory (time starts again at 0).
    run = make_run_dir(tmp_path, 8, 5, 4, (4, 3, 2), 2, 1)
    table = rows([0, 10, 20], [0.1, 1.1, 2.1], [1e-3, 2e-3, 3e-3])
    table += rows([0, 10], [2.2, 3.2], [3.5e-3, 4e-3])
    table += rows([0, 10], [0.1, 1.1], [1e-3, 2e-3])
    write_ts(run / "data" / "ts.ac", table)
    return run


def test_energy_is_half_the_squared_urms_row_by_row(run):
    t, energy, urms = energy_history(run)
    assert list(t) == pytest.approx([0.1, 1.1, 2.1, 2.2, 3.2, 0.1, 1.1])
    assert list(urms) == pytest.approx([1e-3, 2e-3, 3e-3, 3.5e-3, 4e-3, 1e-3, 2e-3], rel=1e-6)
    assert energy == pytest.approx(urms ** 2 / 2, rel=1e-12)


def test_a_continued_run_is_one_run_in_time_and_a_new_run_another(run):
    t, _, _ = energy_history(run)
    assert runs_in_time(t) == [(0, 5), (5, 7)]
    assert runs_in_time(np.array([0.5])) == [(0, 1)]
    # A time that stands still or is not a number (a run blowing up) starts no run.
    assert runs_in_time(np.array([0.1, 0.2, 0.2, 0.2, np.nan, 0.1])) == [(0, 5), (5, 6)]


TIMES = [0.1, 0.2, 0.3, 0.35, 0.36, 0.36, 0.36, 0.36]


@pytest.mark.parametrize("urms, times, note", [
    # Thirty decades of growth while the time step shrinks until t stands
    # still in the printed digits, then Inf, as with too long a time step.
    ([1e-2, 1e-2, 1.1e-2, 1e2, 1e10, 1e20, 1e30, np.inf], TIMES, "the run blew up at t = 0.36"),
    ([1e-2, 1e-2, np.nan, np.nan, np.nan, np.nan, np.nan, np.nan], TIMES, "the run blew up at t = 0.3"),
    ([1e-2] * 7 + [np.nan], TIMES[:7] + [np.nan], "the run blew up at t = 0.36"),  # its own time lost too
    ([1e-2, 2e-2, 5e-2, 1.0, 10.0, 50.0, 1e2, 5e2], TIMES, None),  # fast, even supersonic, but a flow
])
def test_a_blown_up_run_says_so_on_log_axes_as_one_run(tmp_path, urms, times, note):
    run = make_run_dir(tmp_path, 8, 5, 4, (4, 3, 2), 2, 1)
    write_ts(run / "data" / "ts.ac", rows(range(8), times, urms))
    (run / "data" / "config.ac").write_text("TS_INTERVAL 1\n")
    fig, _ = energy_figure(run)
    top, bottom = fig.axes
    title = fig._suptitle.get_text().splitlines()
    assert (title[-1] == note) if note else not any("blew up" in line for line in title)
    assert top.get_yscale() == bottom.get_yscale() == ("log" if note else "linear")
    assert top.get_legend() is None  # one run: none made up where t stood still
    runs = [line for line in top.get_lines() if len(line.get_xdata()) > 2]
    assert len(runs) == 1 and len(runs[0].get_xdata()) == 8


@pytest.mark.parametrize("steps, times, rows", [
    ([0, 10, 11, 20, 30, 31], [1, 2, 3, 4, 5, 6], [3]),  # the run of steps 0-11 continued by one of 12-31
    ([0, 10, 20, 0, 10], [1, 2, 3, 4, 5], [3]),  # an older continued run counted its steps from 0
    ([0, 10, 0, 10], [1, 2, 1, 2], []),  # a new run in the same directory: a line of its own
    ([0, 10, 20, 30], [1, 2, 3, 4], []),  # a continuation after a step on the cadence leaves no trace
    ([5], [1], []),
])
def test_where_continued_runs_start(steps, times, rows):
    assert continued_rows({"step": np.array(steps), "t": np.array(times, dtype=float)}) == rows


def test_the_energy_picture_has_units_and_marks_the_continued_run(run):
    fig, [(t, _, _)] = energy_figure(run)
    top, bottom = fig.axes
    assert top.get_ylabel().endswith("[$c_s^2$]") and bottom.get_ylabel().endswith("[$c_s$]")
    assert bottom.get_xlabel() == "$t$ [code time]"
    fig.canvas.draw()
    assert [ax.yaxis.get_offset_text().get_text() for ax in (top, bottom)] == ["", ""]  # no "1e-6" over the axes
    for ax in (top, bottom):
        marks = [line.get_xdata()[0] for line in ax.get_lines() if line.get_linestyle() == ":"]
        assert marks == [pytest.approx(2.1)]  # where the first run left the state
    assert [text.get_text() for text in top.get_legend().get_texts()] == ["run 1", "run 2", "continued run starts"]


def test_the_cadence_of_the_run_record_is_the_one_that_counts(tmp_path):
    """Rows every 5 steps, as data/config.ac records: step 25 is on the
    cadence, step 27 the last of a run."""
    run = make_run_dir(tmp_path, 8, 5, 4, (4, 3, 2), 2, 1)
    write_ts(run / "data" / "ts.ac", rows([0, 5, 10, 15, 20, 25, 27, 30], np.arange(8) / 4 + 0.1, [1e-3] * 8))
    (run / "data" / "config.ac").write_text("TS_INTERVAL 5\n")
    fig, [(t, _, _)] = energy_figure(run)
    marks = [line.get_xdata()[0] for line in fig.axes[0].get_lines() if line.get_linestyle() == ":"]
    assert marks == [pytest.approx(t[6])]


def test_the_command_draws_both_panels(run):
    done = cli("energy", run, "--dpi", 50)
    assert done.returncode == 0, done.stderr
    picture = run / "energy.png"
    assert done.stdout == f"wrote {picture}: 7 rows, last t = 1.1, E = 2e-06, urms = 0.002\n"
    assert imread(picture).shape[:2] == (300, 300)


def test_the_command_refuses_an_empty_time_series(run):
    write_ts(run / "data" / "ts.ac", [])
    done = cli("energy", run)
    assert done.returncode == 1
    assert "no rows yet" in done.stderr


def test_several_runs_in_one_figure_one_legend_entry_each(run, tmp_path):
    """Each directory a colour of its own and a legend entry naming it with
    its grid and parameters, its own runs and continued-run mark in that
    colour; the command says what it drew of each."""
    other = make_run_dir(tmp_path / "other", 8, 5, 4, (4, 3, 2), 2, 1)
    write_ts(other / "data" / "ts.ac", rows([0, 10], [0.5, 1.5], [5e-3, 6e-3]))
    (other / "data" / "config.ac").write_text("NU_VISC 0.002\nLFORCING 1\nFORCING 0.0006\nKK1 4.5\nKK2 5.5\n")
    fig, histories = energy_figure([run, other])
    assert [len(t) for t, _, _ in histories] == [7, 2]
    texts = [t.get_text() for t in fig.axes[1].get_legend().get_texts()]
    assert texts == [f"{run}: 4×3×2", "continued run starts",
                     f"{other}: 4×3×2, ν = 0.002, forcing 0.0006 at 4.5 < k < 5.5"]
    top = fig.axes[0]
    colours = {tuple(line.get_xdata()): line.get_color() for line in top.get_lines() if line.get_linestyle() != ":"}
    assert colours[(0.1, 1.1, 2.1, 2.2, 3.2)] == colours[(0.1, 1.1)] != colours[(0.5, 1.5)]
    out = tmp_path / "both.png"
    done = cli("energy", run, other, "-o", out, "--dpi", 50)
    assert done.returncode == 0, done.stderr
    assert done.stdout == (f"wrote {out}: 2 runs\n  {run}: 7 rows, last t = 1.1, E = 2e-06, urms = 0.002\n"
                           f"  {other}: 2 rows, last t = 1.5, E = 1.8e-05, urms = 0.006\n")
    refused = cli("energy", run, tmp_path / "none", "-o", out)
    assert refused.returncode == 1 and f"{tmp_path / 'none'}: no such directory" in refused.stderr
