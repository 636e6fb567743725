"""The energy history of a run from its time series."""
import numpy as np
import pytest
from matplotlib.image import imread

from hydroview.energy import energy_history, runs_in_time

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
