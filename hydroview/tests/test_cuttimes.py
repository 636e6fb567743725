"""The simulated time of a cut from the run's records: start-up cuts at 0, an
in-loop cut at the time-series row of the step that crossed its cadence time,
or at the cadence time when the table has no such row."""
import zlib

import pytest

import hydroview as hv
from hydroview.cuttimes import CutTime, cut_times

from .support import make_small_run, ts_row

START0 = CutTime(0.0, "start-up", "initial state, ghost cells not yet filled")
START1 = CutTime(0.0, "start-up", "initial state")


def rows(*times, step=10, dt=0.02):
    """Time-series rows at the given times, steps 0, step, 2 step, ..."""
    return [ts_row(k * step, t, dt) for k, t in enumerate(times)]


@pytest.mark.parametrize("grid_time, ts_rows, cuts, expected", [
    # The delivered run: one step, two start-up cuts.
    (0.0128, rows(0.0128, dt=0.0128), [0, 1], {0: START0, 1: START1}),
    # Past 0.15 with a row for the crossing step (0.14 < 0.15 <= 0.16), none for 0.3.
    (0.35, rows(0.02, 0.16, 0.26, 0.34), [0, 1], {0: CutTime(0.16, "ts.ac"), 1: CutTime(0.3, "cadence")}),
    # Still running: grid_info.ac says 0, the table has reached 0.2.
    (0.0, rows(0.02, 0.2), [0, 1], {0: CutTime(0.15, "cadence"), 1: START1}),
    # A cut number the run never reached.
    (0.35, rows(0.02, 0.34), [4], {4: CutTime(0.75, "cadence", "after the run's last time 0.35: from another run?")}),
    # A run restarted in the same folder rewrote cut 0: its row counts, not the first run's.
    (0.2, rows(0.1, 0.16, 0.3) + rows(0.05, 0.155, dt=0.01), [0], {0: CutTime(0.155, "ts.ac")}),
    # A continuation from t = 0.5 took no cut at 0.15; the run before it has the row.
    (0.6, rows(0.02, 0.16) + rows(0.52, 0.6), [0], {0: CutTime(0.16, "ts.ac")}),
    # No time series at all.
    (0.35, None, [0, 1], {0: CutTime(0.15, "cadence"), 1: CutTime(0.3, "cadence")}),
], ids=["delivered", "crossing row", "running", "beyond", "restarted", "continued", "no table"])
def test_cut_times(tmp_path, grid_time, ts_rows, cuts, expected):
    run = make_small_run(tmp_path, {c: {} for c in cuts}, ts_rows=ts_rows, time=grid_time)
    record_cadence(run, 0.15)
    found = cut_times(run, cuts, hv.read_grid_info(run))
    assert found.keys() == expected.keys()
    for cut, want in expected.items():
        assert (found[cut].source, found[cut].note) == (want.source, want.note)
        assert found[cut].time == pytest.approx(want.time, abs=1e-6)


def record_cadence(run, interval):
    """A data/config.ac as the program writes it, with this ANIM_INTERVAL."""
    (run / "data" / "config.ac").write_text(f"NU_VISC 0.015\nLFORCING 0\nANIM_INTERVAL {interval:g}\nINITVEL 123\n")


@pytest.mark.parametrize("interval, expected", [
    # Cut n waits for 0.15 + n * 0.05 (in float32, the interval added in double).
    (0.05, {0: CutTime(0.16, "ts.ac"), 1: CutTime(0.2, "cadence"), 2: CutTime(0.26, "ts.ac"),
            3: CutTime(0.3, "cadence"), 4: CutTime(0.35, "cadence", "after the run's last time 0.34: from another run?")}),
    (0.15, {0: CutTime(0.16, "ts.ac"), 1: CutTime(0.3, "cadence"),
            2: CutTime(0.45, "cadence", "after the run's last time 0.34: from another run?")}),
], ids=["0.05", "default 0.15"])
def test_cut_times_follow_the_recorded_cadence(tmp_path, interval, expected):
    run = make_small_run(tmp_path, {c: {} for c in expected}, ts_rows=rows(0.02, 0.16, 0.26, 0.34), time=0.34)
    record_cadence(run, interval)
    found = cut_times(run, list(expected), hv.read_grid_info(run))
    for cut, want in expected.items():
        assert (found[cut].source, found[cut].note) == (want.source, want.note), cut
        assert found[cut].time == pytest.approx(want.time, abs=1e-6), cut


def test_a_run_without_a_record_says_whose_cadence_it_took(tmp_path):
    run = make_small_run(tmp_path, {1: {}}, ts_rows=None, time=0.35)
    when = cut_times(run, [1], hv.read_grid_info(run))[1]
    assert when == CutTime(pytest.approx(0.3), "cadence", "no ANIM_INTERVAL in data/config.ac: the delivered one")
    assert when.text() == "t ≈ 0.3 (animation cadence; no ANIM_INTERVAL in data/config.ac: the delivered one)"


def test_a_damaged_table_leaves_the_cadence(tmp_path):
    run = make_small_run(tmp_path, {0: {}}, ts_rows=rows(0.02, 0.16), time=0.35)
    (run / "data" / "ts.ac").write_text("step t dt\n1 2\n")
    assert cut_times(run, [0], hv.read_grid_info(run))[0].source == "cadence"


@pytest.mark.parametrize("when, text", [
    (START0, "t = 0 (start-up cut, initial state, ghost cells not yet filled)"),
    (CutTime(0.154213, "ts.ac"), "t = 0.154213 (ts.ac)"),
    (CutTime(0.3, "cadence"), "t ≈ 0.3 (animation cadence)"),
])
def test_time_text_names_its_source(when, text):
    assert when.text() == text


def record_schedule(run, next_time, next_number):
    """A data/state.manifest as the program writes it, with the cut schedule
    (listing the grid information, which every reader checks against it)."""
    grid_info = (run / "data" / "grid_info.ac").read_bytes()
    (run / "data" / "state.manifest").write_text(
        f"gpuhydro-state 1\ntime 0.34\nstep 31\nts_bytes 500\nnext_cut_time {next_time!r}\n"
        f"next_cut_number {next_number}\nfile grid_info.ac {len(grid_info)} {zlib.crc32(grid_info):08x}\n")


@pytest.mark.parametrize("next_number, expected", [
    # The manifest says cuts 0 and 1 were taken in the loop, 2 not (yet).
    (2, {0: CutTime(0.16, "ts.ac"), 1: CutTime(0.3, "cadence"),
         2: CutTime(0.45, "cadence", "after the run's last time 0.34: from another run?")}),
    # A state saved before its first in-loop cut: cuts 0 and 1 are the start-up ones,
    # though the table (of a later run, say) reaches past 0.15.
    (0, {0: START0, 1: START1}),
], ids=["two taken", "none taken"])
def test_the_recorded_schedule_tells_which_cuts_were_taken(tmp_path, next_number, expected):
    run = make_small_run(tmp_path, {c: {} for c in expected}, ts_rows=rows(0.02, 0.16, 0.26, 0.34), time=0.34)
    record_cadence(run, 0.15)
    record_schedule(run, 0.45 if next_number == 2 else 0.15, next_number)
    found = cut_times(run, list(expected), hv.read_grid_info(run))
    for cut, want in expected.items():
        assert (found[cut].source, found[cut].note) == (want.source, want.note), cut
        assert found[cut].time == pytest.approx(want.time, abs=1e-6), cut
