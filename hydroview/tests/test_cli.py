"""The command line refuses what it cannot do, in few words and without a
traceback: bad numbers end in argparse's usage and exit 2; bad files, paths
and failed writes in one line and exit 1, with nothing half written."""
import errno
import os
import shutil
import stat
import subprocess
import sys

import numpy as np
import pytest
from matplotlib.figure import Figure

import hydroview.cli

from .support import REPO, assert_refused, cli, make_small_run, ts_row, write_raw


@pytest.fixture
def run(tmp_path):
    cuts = {c: {"uu_x": np.sin(np.arange(22) / 3.0)[None, :] * np.ones((18, 1)), "uu_y": 0.2, "lnrho": 1.0}
            for c in (0, 1)}
    return make_small_run(tmp_path / "run", cuts, ts_rows=[ts_row(0, 0.1, 0.1)], time=0.1)


@pytest.mark.parametrize("args, words", [
    (["lic", "--kernel", "0"], ["--kernel", "must be >= 1"]),
    (["lic", "--kernel", "x"], ["--kernel", "expected a whole number"]),
    (["lic", "--upsample", "0"], ["--upsample", "must be >= 1"]),
    (["lic", "--dpi", "0"], ["--dpi", "must be >= 10"]),
    (["lic", "--cut", "-1"], ["--cut", "must be >= 0"]),
    (["lic", "--seed", "-3"], ["--seed", "must be >= 0"]),
    (["lic", "--clip", "98", "2"], ["--clip", "LO must be below HI"]),
    (["lic", "--clip", "200", "300"], ["--clip", "must be >= 0 and <= 100"]),
    (["lic", "--origin", "nan", "nan", "nan"], ["--origin", "expected a finite number"]),
    (["movie", "--fps", "0"], ["--fps", "must be > 0"]),
    (["movie", "--fps", "inf"], ["--fps", "expected a finite number"]),
    (["plot", "--dpi", "5000"], ["--dpi", "<= 1200"]),
    (["plot", "--axis", "w"], ["--axis", "invalid choice"]),
])
def test_bad_numbers_are_usage_errors(run, args, words):
    done = cli(args[0], run, *args[1:])
    assert_refused(done, 2, "usage: hydroview", *words)


@pytest.mark.parametrize("make, args, words", [
    (lambda run, tmp: tmp / "file", ["info", "{x}"], ["{x}: not a directory"]),
    (lambda run, tmp: tmp / "none", ["plot", "{x}"], ["{x}: no such directory"]),
    (lambda run, tmp: ((run / "data" / "grid_info.ac").write_bytes(b"\x00\xff"), run)[-1], ["info", "{x}"],
     ["grid_info.ac: not a text file"]),
    (lambda run, tmp: ((run / "data" / "grid_info.ac").unlink(), (run / "data" / "grid_info.ac").mkdir(), run)[-1],
     ["plot", "{x}"], ["grid_info.ac: it is a directory"]),
    # A FIFO or a link in a file's place is refused at once: no hang, nothing read through the link.
    (lambda run, tmp: ((run / "data" / "grid_info.ac").unlink(), os.mkfifo(run / "data" / "grid_info.ac"), run)[-1],
     ["info", "{x}"], ["grid_info.ac: it is a FIFO"]),
    (lambda run, tmp: ((run / "data" / "ts.ac").unlink(), os.mkfifo(run / "data" / "ts.ac"), run)[-1],
     ["energy", "{x}", "-o", "{tmp}/e.png"], ["ts.ac: it is a FIFO"]),

    (lambda run, tmp: run, ["plot", "{x}", "-o", "{run}/data/ts.ac"], ["ts.ac: exists and is not a directory"]),
    (lambda run, tmp: run, ["lic", "{x}", "-o", "{tmp}/picture"], ["must end in .png, .pdf, .svg"]),
    (lambda run, tmp: run, ["lic", "{x}", "-o", "{tmp}"], ["is a directory"]),
    (lambda run, tmp: run, ["lic", "{x}", "-o", "{tmp}/no/such.png"], ["{tmp}/no: no such directory"]),
    (lambda run, tmp: run, ["movie", "{x}", "-o", "{tmp}/m.txt"], ["must end in .mp4, .mkv"]),
    (lambda run, tmp: run, ["lic", "{x}", "--cut", "7"], ["_z_7.ani: missing"]),
    (lambda run, tmp: run, ["lic", "{x}", "--axis", "x"], ["no cuts along x"]),
    (lambda run, tmp: run, ["plot", "{x}", "--axis", "x", "-o", "{tmp}/out"],
     ["no cuts along x in data/animation; the run has cuts along z (--axis z)"]),
])
def test_user_errors_are_one_line_and_exit_1(run, tmp_path, make, args, words):
    (tmp_path / "file").write_text("not a run")
    target = make(run, tmp_path)
    names = {"x": target, "run": run, "tmp": tmp_path}
    done = cli(*(a.format(**names) for a in args))
    assert_refused(done, 1, f"hydroview {args[0]}: ", *(w.format(**names) for w in words))
    assert len(done.stderr.splitlines()) == 1


def test_plot_along_an_axis_without_cuts_writes_nothing(run, tmp_path):
    done = cli("plot", run, "--axis", "y", "-o", tmp_path / "out")
    assert_refused(done, 1, "no cuts along y")
    assert done.stdout == "" and not (tmp_path / "out").exists()


@pytest.mark.parametrize("command", ["info", "xdmf"])
def test_a_closed_pipe_ends_the_command_quietly(run, command):
    """hydroview info RUN | head: the reader is gone before the command
    writes; it ends with the status of a program that SIGPIPE ends (141),
    and no message."""
    for field in ("lnrho", "uu_x", "uu_y", "uu_z"):
        write_raw(run / "data" / f"{field}.dat", np.zeros(24 * 18 * 14))
    reader, writer = os.pipe()
    os.close(reader)
    try:
        done = subprocess.run([sys.executable, "-m", "hydroview", command, str(run)], cwd=REPO, stdout=writer,
                              stderr=subprocess.PIPE, text=True, timeout=120)
    finally:
        os.close(writer)
    assert (done.returncode, done.stderr) == (141, "")


def test_plot_writes_all_pictures_or_none(run, tmp_path):
    """A bad file among the cuts stops the command before the first picture."""
    out = tmp_path / "out"
    out.mkdir()
    (out / "mine.txt").write_text("kept")
    write_raw(run / "data" / "animation" / "uu_z_z_1.ani", np.zeros(10))
    done = cli("plot", run, "-o", out)
    assert_refused(done, 1, "uu_z_z_1.ani: 40 bytes, expected")
    assert [p.name for p in out.iterdir()] == ["mine.txt"]


@pytest.mark.parametrize("failure", [errno.ENOSPC, errno.EACCES, errno.EROFS])
@pytest.mark.parametrize("command", ["plot", "lic"])
def test_a_failed_write_leaves_nothing_behind(run, tmp_path, monkeypatch, capsys, failure, command,
                                              lineconv_module):
    """A full disk, a folder one may not write in, a read-only file system: an
    error naming the output, exit 1, and no picture or temporary file left."""
    calls = []

    def failing_savefig(self, path, **kwargs):
        calls.append(path)
        if len(calls) == 3 or command == "lic":  # plot fails at its third picture
            raise OSError(failure, os.strerror(failure), str(path))
        return Figure.savefig.__wrapped__(self, path, **kwargs)

    failing_savefig.__wrapped__ = Figure.savefig
    monkeypatch.setattr(Figure, "savefig", failing_savefig)
    out = tmp_path / "out"
    out.mkdir()
    target = out / "lic.png" if command == "lic" else out
    status = hydroview.cli.main([command, str(run), "-o", str(target), "--dpi", "20"])
    captured = capsys.readouterr()
    assert status == 1
    assert os.strerror(failure) in captured.err and str(out) in captured.err
    assert "Traceback" not in captured.err and captured.out == ""
    assert list(out.iterdir()) == []


@pytest.mark.skipif(shutil.which("ffmpeg") is None or shutil.which("ffprobe") is None,
                    reason="ffmpeg is not installed")
@pytest.mark.parametrize("args, name", [([], "squared_speed_z.mp4"), (["--field", "uu_z"], "uu_z_z.mp4")])
def test_the_default_movie_is_named_after_its_quantity(run, args, name):
    """|u|^2, the default, is not called uu_z.mp4, which reads as u_z."""
    done = cli("movie", run, "--dpi", 20, *args)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"wrote {run / name} (2 frames)\n"
    assert sorted(p.name for p in run.glob("*.mp4")) == [name]


def test_movie_that_ffmpeg_wrote_badly_is_not_reported_done(run, tmp_path):
    """ffmpeg on a full disk can exit 0 after writing a few KiB: the movie is
    checked, refused, and nothing is left."""
    if shutil.which("ffprobe") is None:
        pytest.skip("ffprobe is not installed")
    fake = tmp_path / "bin"
    fake.mkdir()
    (fake / "ffmpeg").write_text('#!/bin/sh\nfor last; do :; done\nhead -c 4096 /dev/zero > "$last"\nexit 0\n')
    (fake / "ffmpeg").chmod(stat.S_IRWXU)
    os.symlink(shutil.which("ffprobe"), fake / "ffprobe")
    out = tmp_path / "out"
    out.mkdir()
    done = cli("movie", run, "-o", out / "m.mp4", env=dict(os.environ, PATH=f"{fake}:/usr/bin:/bin"))
    assert_refused(done, 1, "m.mp4: ffmpeg reported success but wrote 4096 bytes with no readable video",
                   "expected 2 frames")
    assert done.stdout == ""
    assert list(out.iterdir()) == []


@pytest.mark.parametrize("damage, words", [
    (lambda run: (run / "data" / "uu_y.dat").unlink(), ["uu_y.dat missing, so the state is incomplete"]),
    (lambda run: (run / "data" / "uu_z.dat").write_bytes(b"\0" * 100), ["uu_z.dat: 100 bytes, expected"]),
    (lambda run: (run / "data" / "grid_info.ac").write_text(
        (run / "data" / "grid_info.ac").read_text().replace("0.100000", "nan")), ["the time is nan"]),
    (lambda run: [(run / "data" / f"{f}.dat").unlink() for f in ("lnrho", "uu_x", "uu_y", "uu_z")],
     ["no snapshots to describe"]),
])
def test_xdmf_looks_at_the_snapshots_first(run, damage, words):
    grid_size = 24 * 18 * 14
    for field in ("lnrho", "uu_x", "uu_y", "uu_z"):
        write_raw(run / "data" / f"{field}.dat", np.zeros(grid_size))
    assert cli("xdmf", run).stdout == f"wrote {run}/data/final.xdmf\n"  # no initial state: only the final one
    (run / "data" / "final.xdmf").unlink()
    damage(run)
    assert_refused(cli("xdmf", run), 1, *words)
    assert not list((run / "data").glob("*.xdmf"))


def test_warnings_are_few_and_at_the_end(run, tmp_path):
    """Seven cuts with NaN cells: five warning lines and a count of the rest."""
    bad = np.ones((18, 22))
    bad[5, 5] = np.nan
    for cut in range(7):
        write_raw(run / "data" / "animation" / f"lnrho_z_{cut}.ani", bad)
        for field in ("uu", "uu_x", "uu_y", "uu_z"):
            write_raw(run / "data" / "animation" / f"{field}_z_{cut}.ani", np.zeros((18, 22)))
    done = cli("plot", run, "-o", tmp_path / "out", "--dpi", 20)
    assert done.returncode == 0, done.stderr
    lines = done.stderr.splitlines()
    assert len(lines) == 6 and lines[-1] == "hydroview plot: warning: ... and 2 more like these"
    assert lines[0] == "hydroview plot: warning: lnrho cut 0: 1 of 192 cells NaN or Inf, drawn in magenta"


def test_version_and_help():
    done = cli("--version")
    assert done.returncode == 0 and done.stdout.startswith("hydroview ")
    done = cli("lic", "--help")
    assert done.returncode == 0 and "--clip LO HI" in done.stdout


def test_ctrl_c_ends_the_command_quietly_and_leaves_no_file(run, tmp_path, monkeypatch, capsys):
    def interrupted(self, path, **kwargs):
        raise KeyboardInterrupt

    monkeypatch.setattr(Figure, "savefig", interrupted)
    status = hydroview.cli.main(["plot", str(run), "-o", str(tmp_path / "out")])
    assert status == 130
    assert capsys.readouterr().err == "hydroview plot: interrupted\n"
    assert list((tmp_path / "out").iterdir()) == []
