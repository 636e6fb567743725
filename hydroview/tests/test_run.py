"""The readers on the files of a real run, checked against what the initial
state must be and against each other (the time series measures the same
final state that the snapshots hold)."""
import shutil

import numpy as np
import pytest

import hydroview as hv

from .support import cli

N_PADDED = {"x": 192, "y": 134, "z": 134}


@pytest.fixture(scope="module")
def grid(run_dir):
    return hv.read_grid_info(run_dir)


@pytest.fixture(scope="module")
def initial(run_dir, grid):
    return {f: hv.read_snapshot(run_dir, f, initial=True, grid=grid) for f in hv.FIELDS}


@pytest.fixture(scope="module")
def final(run_dir, grid):
    return {f: hv.read_snapshot(run_dir, f, grid=grid) for f in hv.FIELDS}


def test_grid_description(run_dir, grid):
    assert (grid.nx, grid.ny, grid.nz) == hv.read_nn(run_dir) == tuple(N_PADDED.values())
    assert (grid.comp_x, grid.comp_y, grid.comp_z, grid.pad, grid.bound) == (128, 128, 128, 32, 3)
    assert grid.dx == pytest.approx(2 * np.pi / 128, abs=1e-6)
    assert (run_dir / "data" / "lnrho.dat").stat().st_size == grid.size * 4


def test_initial_state(grid, initial):
    assert initial["lnrho"].shape == grid.shape
    assert (initial["lnrho"] == 1).all()
    assert (initial["uu_y"] == 0).all() and (initial["uu_z"] == 0).all()
    ux = initial["uu_x"]
    inside = hv.domain(ux, grid)
    outside = ux.copy()
    hv.domain(outside, grid)[...] = 0
    assert (outside == 0).all()
    assert (inside == inside[:1, :1, :]).all()  # a profile along x alone
    profile = ux[grid.bound, grid.bound]
    assert profile.argmax() == 96
    assert profile[95:98] == pytest.approx([9.721969e-5, 9.999683e-5, 9.684041e-5], rel=1e-6)
    # The peak sits at the cell nearest to x = 0.
    assert hv.coordinates(grid, "x", 96) == pytest.approx(0.0015926536, abs=1e-4)


def test_time_series_has_the_step_zero_row_of_the_final_state(run_dir, grid, final):
    ts = hv.read_ts(run_dir)
    assert ts["step"].tolist() == [0]
    assert ts["t"][0] == ts["dt"][0] > 0
    assert grid.time == pytest.approx(ts["t"][0], abs=1e-6)
    u = {f: hv.domain(final[f], grid).astype(np.float64) for f in ("uu_x", "uu_y", "uu_z")}
    assert ts["uxmax"][0] == pytest.approx(u["uu_x"].max(), rel=1e-6)
    assert ts["urms"][0] == pytest.approx(np.sqrt(np.mean(u["uu_x"] ** 2 + u["uu_y"] ** 2 + u["uu_z"] ** 2)), rel=1e-5)
    assert ts["rhomax"][0] == pytest.approx(np.exp(hv.domain(final["lnrho"], grid).max()), rel=1e-6)
    assert (hv.domain(final["lnrho"], grid) != 1).any()  # the step moved the density


def test_cuts_show_the_initial_state(run_dir, grid, initial):
    assert hv.list_cuts(run_dir, "z") == [0, 1]
    index, i_cells, j_cells = hv.slice_cells(grid, "z")
    for field in ("lnrho", "uu_x", "uu_y", "uu_z"):
        before_fill = hv.read_slice(run_dir, field, "z", 0, grid)
        assert before_fill.shape == (134, 134)
        assert (before_fill == initial[field][index][np.ix_(j_cells, i_cells)]).all()
    after_fill = hv.read_slice(run_dir, "uu_x", "z", 1, grid)
    b = grid.bound
    assert (after_fill[b:-b, b:-b] == initial["uu_x"][index][np.ix_(j_cells[b:-b], i_cells[b:-b])]).all()
    squared = hv.read_slice(run_dir, "uu", "z", 1, grid)
    assert squared == pytest.approx(after_fill.astype(np.float64) ** 2, rel=1e-6, abs=1e-30)


def test_text_dump_is_the_final_z0_plane(run_dir, final):
    dump = hv.read_text_dump(run_dir)
    assert dump.shape == (134, 192)
    assert np.abs(dump - final["uu_x"][0]).max() <= 5e-7 + 1e-12  # printed with six decimals
    assert np.abs(dump).max() > 5e-5


def test_truncated_snapshot_is_refused(run_dir, tmp_path):
    (tmp_path / "data").mkdir()
    shutil.copy(run_dir / "data" / "grid_info.ac", tmp_path / "data")
    (tmp_path / "data" / "uu_x.dat").write_bytes((run_dir / "data" / "uu_x.dat").read_bytes()[:-4])
    with pytest.raises(hv.FormatError, match=r"uu_x.dat: 13790204 bytes, expected 13790208 \(192 x 134 x 134"):
        hv.read_snapshot(tmp_path, "uu_x")


def test_info_command_and_a_directory_without_a_run(run_dir, tmp_path):
    done = cli("info", run_dir)
    assert done.returncode == 0, done.stderr
    assert "padded grid 192 x 134 x 134" in done.stdout and "cuts along z: 0 1" in done.stdout
    assert "time series: 1 row(s) in 1 run(s)" in done.stdout
    for command in ("info", "plot", "xdmf"):
        done = cli(command, tmp_path)
        assert done.returncode == 1
        assert f"hydroview {command}: {tmp_path}/data/grid_info.ac: missing" in done.stderr
