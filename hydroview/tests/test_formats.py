"""The readers on small files written in the program's layouts: a 4 x 3 x 2
domain with a pad of 2 in x and one ghost cell, so every axis has its own
size and a mixed-up index shows."""
import os
import warnings
import zlib

import numpy as np
import pytest

import hydroview as hv
from hydroview.readers import TEXT_DUMP

from .support import KK_HEADER, make_run_dir, write_dump, write_raw, write_ts

COMP, PAD, BOUND = (4, 3, 2), 2, 1
NX, NY, NZ = COMP[0] + 2 * PAD, COMP[1] + 2 * BOUND, COMP[2] + 2 * BOUND  # 8, 5, 4


def code(x, y, z):
    """A value that names its grid point."""
    return x + 100 * y + 10000 * z


@pytest.fixture
def run(tmp_path):
    run = make_run_dir(tmp_path, NX, NY, NZ, COMP, PAD, BOUND)
    z, y, x = np.indices((NZ, NY, NX))
    write_raw(run / "data" / "uu_y.dat", code(x, y, z))
    write_raw(run / "data" / "uu_y0.dat", -code(x, y, z))
    return run


def test_grid_information_and_dimension_file(run):
    grid = hv.read_grid_info(run)
    assert grid.shape == (NZ, NY, NX) and grid.size == NX * NY * NZ
    assert (grid.comp_x, grid.comp_y, grid.comp_z, grid.pad, grid.bound) == (*COMP, PAD, BOUND)
    assert (grid.dx, grid.time) == (0.5, 0.25)
    assert hv.read_nn(run) == (NX, NY, NZ)
    # Cell coordinates count from computational cell 0 at the origin.
    assert hv.coordinates(grid, "x", PAD, (-1.0, 0, 0)) == -1.0
    assert hv.coordinates(grid, "y", 0, (0, -1.0, 0)) == -1.5


def test_snapshot_is_x_fastest_and_domain_drops_ghost_and_pad_cells(run):
    grid = hv.read_grid_info(run)
    final = hv.read_snapshot(run, "uu_y", grid=grid)
    assert final.shape == (NZ, NY, NX) and final.dtype == np.float32
    assert final[3, 2, 7] == code(7, 2, 3)
    assert (hv.read_snapshot(run, "uu_y", initial=True) == -final).all()
    z, y, x = np.meshgrid(np.arange(BOUND, BOUND + COMP[2]), np.arange(BOUND, BOUND + COMP[1]),
                          np.arange(PAD, PAD + COMP[0]), indexing="ij")
    assert (hv.domain(final, grid) == code(x, y, z)).all()


@pytest.mark.parametrize("axis, shape, point", [
    # (H, W) and the grid point of slice element (i, j) as the program lays it out
    ("x", (COMP[1] + 2, COMP[2] + 2), lambda i, j: (NX // 2, j, i)),
    ("y", (COMP[2] + 2, COMP[0] + 2), lambda i, j: (PAD - BOUND + i, NY // 2, j)),
    ("z", (COMP[1] + 2, COMP[0] + 2), lambda i, j: (PAD - BOUND + i, j, NZ // 2)),
])
def test_slice_layout_per_axis(run, axis, shape, point):
    h, w = shape
    j, i = np.indices(shape)
    write_raw(run / "data" / "animation" / f"uu_z_{axis}_5.ani", code(*point(i, j)))
    cut = hv.read_slice(run, "uu_z", axis, 5)
    assert cut.shape == (h, w)
    assert (cut == code(*point(i, j))).all()
    # slice_cells names the same grid points.
    index, i_cells, j_cells = hv.slice_cells(hv.read_grid_info(run), axis)
    along_i, along_j = hv.grid.SLICE_PLANE[axis]
    cells = {axis: index, along_i: i_cells[i], along_j: j_cells[j]}
    assert (code(cells["x"], cells["y"], cells["z"]) == cut).all()


def test_cut_numbers_are_found_per_quantity(run):
    # "uu" along z and "uu_z" share the prefix uu_z_.
    for name in ("uu_z_10.ani", "uu_z_2.ani", "uu_z_z_3.ani", "uu_z_x_7.ani", "lnrho_z_0.ani"):
        (run / "data" / "animation" / name).touch()
    assert hv.list_cuts(run, "z", "uu") == [2, 10]
    assert hv.list_cuts(run, "z", "uu_z") == [3]
    assert hv.list_cuts(run, "x", "uu_z") == [7]
    assert hv.list_cuts(run, "y") == []


@pytest.mark.parametrize("steps, runs", [
    ((0, 10, 20, 0, 10), [[0, 10, 20], [0, 10]]),
    ((0, 0, 0), [[0], [0], [0]]),  # runs of one step each
])
def test_time_series_of_appended_runs(run, steps, runs):
    write_ts(run / "data" / "ts.ac", [(s, *(s + k / 100 for k in range(17))) for s in steps])
    ts = hv.read_ts(run)
    assert list(ts)[:3] == ["step", "t", "dt"] and list(ts)[-1] == "umin" and len(ts) == 18
    assert ts["step"].tolist() == list(steps)
    assert np.allclose(ts["umin"], [s + 0.16 for s in steps], rtol=1e-6)
    split = hv.split_runs(ts)
    assert [r["step"].tolist() for r in split] == runs
    assert [r["t"].tolist() for r in split] == runs


def test_time_series_with_only_the_header(run):
    write_ts(run / "data" / "ts.ac", [])
    ts = hv.read_ts(run)
    assert len(ts) == 18 and len(ts["step"]) == 0 and hv.split_runs(ts)[0]["t"].size == 0


def test_wave_vector_log(run):
    with open(run / "data" / "kk_used.ac", "w") as f:
        f.write("kaver = %f \n" % 4.98)
        f.write(KK_HEADER)
        for row in ([1, -5, 0, 0.5, 1e-3, 2e-4, 0], [0, 3, 4, 2.5, 0, -1e-3, 7e-4]):
            f.write("%e %e %e %e %e %e %e \n" % tuple(row))
    kaver, kk = hv.read_kk_used(run)
    assert kaver == 4.98
    assert kk["kk_vec_y"].tolist() == [-5, 3] and kk["forcing_kk_part_z"].tolist() == [0, 7e-4]


@pytest.mark.parametrize("outer", ["y", "x"])
def test_text_dump_in_either_loop_order(run, outer):
    plane = np.round(np.random.default_rng(1).normal(size=(NY, NX)), 6)
    write_dump(run / TEXT_DUMP, plane, outer)
    assert np.array_equal(hv.read_text_dump(run), plane)


def test_text_dump_of_a_square_plane_needs_the_loop_order(tmp_path):
    run = make_run_dir(tmp_path, 5, 5, 4, (1, 3, 2), 2, 1)
    plane = np.arange(25.0).reshape(5, 5)
    write_dump(run / TEXT_DUMP, plane, "x")
    with pytest.raises(hv.FormatError, match="square plane"):
        hv.read_text_dump(run)
    assert np.array_equal(hv.read_text_dump(run, outer="x"), plane)


def _cut_bytes(path, n=4):
    path.write_bytes(path.read_bytes()[:-n])


def _cut_last_line(path):
    path.write_text("".join(path.read_text().splitlines(keepends=True)[:-1]))


def _damage_ts_row(path):
    path.write_text(path.read_text().rsplit(" ", 3)[0] + "\n")


@pytest.mark.parametrize("damage, read, message", [
    (lambda run: _cut_bytes(run / "data" / "uu_y.dat"),
     lambda run: hv.read_snapshot(run, "uu_y"),
     rf"uu_y.dat: {NX * NY * NZ * 4 - 4} bytes, expected {NX * NY * NZ * 4}"),
    (lambda run: _cut_bytes(run / "data" / "animation" / "lnrho_z_0.ani"),
     lambda run: hv.read_slice(run, "lnrho", "z", 0), r"lnrho_z_0.ani: 116 bytes, expected 120 \(6 x 5 float32"),
    (lambda run: _cut_last_line(run / TEXT_DUMP),
     lambda run: hv.read_text_dump(run), "does not end with a dash line"),
    (lambda run: _damage_ts_row(run / "data" / "ts.ac"),
     lambda run: hv.read_ts(run), r"ts.ac:3: 16 values, expected 18"),
    (lambda run: (run / "data" / "grid_info.ac").write_text("8 5 4 160 4 3 2 2 1 0.5 0.5 0.5 \n"),
     lambda run: hv.read_grid_info(run), "12 fields, expected 13"),
    (lambda run: (run / "data" / "grid_info.ac").write_text("8 5 4 150 4 3 2 2 1 0.5 0.5 0.5 0.0 \n"),
     lambda run: hv.read_grid_info(run), "not the element count 150"),
    (lambda run: (run / "data" / "ts.ac").unlink(),
     lambda run: hv.read_ts(run), "ts.ac: missing"),
])
def test_damaged_files_are_refused(run, damage, read, message):
    write_raw(run / "data" / "animation" / "lnrho_z_0.ani", np.zeros((NY, COMP[0] + 2)))
    write_dump(run / TEXT_DUMP, np.zeros((NY, NX)), "y")
    write_ts(run / "data" / "ts.ac", [(0, *range(17)), (10, *range(17))])
    read(run)  # whole files read
    damage(run)
    with pytest.raises(hv.FormatError, match=message):
        read(run)


def test_text_dump_with_nan_and_inf_values_is_complete(run):
    plane = np.arange(NY * NX, dtype=float).reshape(NY, NX)
    plane[1, 2], plane[3, 4], plane[0, 0] = np.nan, np.inf, -np.inf
    write_dump(run / TEXT_DUMP, plane, "y")
    assert np.array_equal(hv.read_text_dump(run), plane, equal_nan=True)


@pytest.mark.parametrize("edit, message", [
    (lambda lines: [line for line in lines if not line.startswith("(2, 3) ")],
     r"1 of the 5 x 8 points missing, the first \(2, 3\)"),
    (lambda lines: [line.replace("(2, 3) ", "(2, 4) ") for line in lines], r"point \(2, 4\) listed twice"),
    (lambda lines: [line.replace("(2, 3) ", "(2, 3) one") for line in lines], r":22: not an '\(a, b\) value' line"),
])
def test_text_dump_with_a_point_missing_or_twice_is_refused(run, edit, message):
    write_dump(run / TEXT_DUMP, np.zeros((NY, NX)), "y")
    path = run / TEXT_DUMP
    lines = path.read_text().splitlines(keepends=True)
    path.write_text("".join(edit(lines)))
    with pytest.raises(hv.FormatError, match=message):
        hv.read_text_dump(run)


@pytest.mark.parametrize("damage, message", [
    (lambda p: p.write_bytes(b"\x00\xff\xfe binary"), "grid_info.ac: not a text file"),
    (lambda p: (p.unlink(), p.mkdir()), "grid_info.ac: it is a directory"),
    (lambda p: (p.unlink(), os.mkfifo(p)), "grid_info.ac: it is a FIFO"),
    (lambda p: (p.rename(p.with_name("elsewhere")), p.symlink_to("elsewhere")), "grid_info.ac: it is a symbolic link"),
    (lambda p: p.write_text("8 5 4 160 4 3 2 9 1 0.5 0.5 0.5 0.0 \n"), "does not fit 8 cells along x"),
])
def test_unreadable_grid_information_is_refused(run, damage, message):
    damage(run / "data" / "grid_info.ac")
    with pytest.raises(hv.FormatError, match=message):
        hv.read_grid_info(run)


def test_writers_are_the_readers_counterparts(tmp_path):
    grid = hv.write_grid_info(tmp_path / "new", time=0.125, grid=hv.read_grid_info(make_run_dir(
        tmp_path / "old", NX, NY, NZ, COMP, PAD, BOUND)))
    run = tmp_path / "new"
    assert (run / "data" / "animation").is_dir()
    assert (run / "data" / "grid_info.ac").read_text() == "8 5 4 160 4 3 2 2 1 0.500000 0.500000 0.500000 0.125000 \n"
    assert hv.read_grid_info(run) == grid
    z, y, x = np.indices((NZ, NY, NX))
    padded = (code(x, y, z) + 0.25).astype(np.float32)
    hv.write_snapshot(run, "uu_y", padded)
    assert np.array_equal(hv.read_snapshot(run, "uu_y"), padded)
    inside = np.random.default_rng(3).normal(size=(COMP[2], COMP[1], COMP[0]))
    hv.write_snapshot(run, "uu_x", inside, initial=True)
    written = hv.read_snapshot(run, "uu_x", initial=True)
    assert np.array_equal(hv.domain(written, grid), inside.astype(np.float32))
    hv.domain(written, grid)[...] = 0
    assert not written.any(), "ghost and pad cells must be 0"
    hv.write_snapshot(run, "lnrho", 2.0)
    assert (hv.domain(hv.read_snapshot(run, "lnrho"), grid) == 2).all()
    with pytest.raises(ValueError, match=r"neither the padded grid \(4, 5, 8\) nor broadcastable to the domain"):
        hv.write_snapshot(run, "uu_z", np.zeros((3, 3)))
    assert sorted(p.name for p in (run / "data").iterdir()) == ["animation", "grid_info.ac", "lnrho.dat",
                                                                "uu_x0.dat", "uu_y.dat"]
    assert hv.DELIVERED_GRID.shape == (134, 134, 192) and hv.DELIVERED_GRID.dx == pytest.approx(2 * np.pi / 128)


def write_manifest(run, names, time="0.25", step=3):
    """The manifest of the state files `names` as the program writes it."""
    lines = ["gpuhydro-state 1", f"time {time}", f"step {step}"]
    for name in names:
        data = (run / "data" / name).read_bytes()
        lines.append(f"file {name} {len(data)} {zlib.crc32(data):08x}")
    manifest = "state0.manifest" if name.endswith("0.dat") else "state.manifest"
    (run / "data" / manifest).write_text("\n".join(lines) + "\n")


def test_a_snapshot_is_read_only_when_its_manifest_lists_it(run):
    grid = hv.read_grid_info(run)
    # No manifest: read, with a warning that it could not be verified.
    with pytest.warns(hv.DataWarning, match="state.manifest is missing .* could not be verified"):
        hv.read_snapshot(run, "uu_y", grid=grid)
    write_manifest(run, ["uu_y.dat", "grid_info.ac"])
    write_manifest(run, ["uu_y0.dat"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert hv.read_snapshot(run, "uu_y", grid=grid)[3, 2, 7] == code(7, 2, 3)
        assert hv.read_snapshot(run, "uu_y", initial=True, grid=grid)[3, 2, 7] == -code(7, 2, 3)
        assert hv.read_grid_info(run) == grid
    # A snapshot from another state (one cell changed), and grid information
    # of another time.
    z, y, x = np.indices((NZ, NY, NX))
    other = code(x, y, z)
    other[1, 1, 1] = 0.5
    write_raw(run / "data" / "uu_y.dat", other)
    with pytest.raises(hv.FormatError, match=r"uu_y.dat: it does not belong to the state of .*state.manifest"):
        hv.read_snapshot(run, "uu_y", grid=grid)
    path = run / "data" / "grid_info.ac"
    path.write_text(path.read_text().replace("0.250000", "0.500000"))
    with pytest.raises(hv.FormatError, match=r"grid_info.ac: it does not belong to the state"):
        hv.read_grid_info(run)
    # A file the manifest does not list, and a manifest that is not one.
    write_manifest(run, ["grid_info.ac"])
    with pytest.raises(hv.FormatError, match=r"uu_y.dat: not listed in .*state.manifest"):
        hv.read_snapshot(run, "uu_y", grid=grid)
    (run / "data" / "state.manifest").write_text("uu_y.dat\n")
    with pytest.raises(hv.FormatError, match="state.manifest: not a state manifest"):
        hv.read_grid_info(run)


@pytest.mark.parametrize("make, message", [
    (lambda p: (p.unlink(), os.mkfifo(p)), "it is a FIFO"),
    (lambda p: (p.rename(p.with_name("elsewhere")), p.symlink_to("elsewhere")), "it is a symbolic link"),
    (lambda p: (p.unlink(), p.mkdir()), "it is a directory"),
])
def test_a_snapshot_that_is_no_regular_file_is_refused_at_once(run, make, message):
    make(run / "data" / "uu_y.dat")
    with pytest.raises(hv.FormatError, match=f"uu_y.dat: {message}"):
        hv.read_snapshot(run, "uu_y")


def test_a_configuration_record_that_is_a_link_or_a_fifo_is_refused(run):
    from hydroview.run_config import read_config
    path = run / "data" / "config.ac"
    assert read_config(run) is None
    (run / "elsewhere").write_text("NU_VISC 0.01\n")
    path.symlink_to(run / "elsewhere")
    with pytest.raises(hv.FormatError, match="config.ac: it is a symbolic link"):
        read_config(run)
    path.unlink()
    os.mkfifo(path)
    with pytest.raises(hv.FormatError, match="config.ac: it is a FIFO"):
        read_config(run)
