"""Readers take one state: the fields of a read come from one save, never
from two, while a run saves its state every step beside them."""
import shutil
import subprocess
import zlib

import pytest

from hydroview.errors import FormatError
from hydroview.readers import FIELDS, read_snapshots
from hydroview.run_files import parse_manifest

from .support import CONTINUE

# Steps of the racing run, each saved and kept (the kept copies' manifests
# are the record of every state the run saved).
STEPS = 30


def _file_crcs(manifest_path):
    files = parse_manifest(manifest_path, manifest_path.read_text())["files"]
    return tuple(files[f"{f}.dat"][1] for f in FIELDS)


def test_reads_racing_a_run_that_saves_every_step_never_mix_two_states(run_dir, tmp_path):
    if not CONTINUE.is_file():
        pytest.skip(f"gpuhydro_continue is not built: no {CONTINUE}")
    run = tmp_path / "run"
    shutil.copytree(run_dir, run)
    first = _file_crcs(run / "data" / "state.manifest")
    logs = open(tmp_path / "run.log", "w")
    job = subprocess.Popen([str(CONTINUE), "--quiet", "--to-step", str(STEPS + 1), "--checkpoint-every", "1",
                            "--keep-every", "1"], cwd=run, stdout=logs, stderr=subprocess.STDOUT)
    reads, in_progress = [], 0
    try:
        while job.poll() is None:
            try:
                fields = read_snapshots(run, FIELDS)
            except FormatError as err:
                assert "a save is in progress" in str(err), err
                in_progress += 1
                continue
            reads.append(tuple(zlib.crc32(f.tobytes()) for f in fields))
    finally:
        if job.poll() is None:
            job.kill()
        job.wait()
        logs.close()
    assert job.returncode == 0, (tmp_path / "run.log").read_text()[-2000:]
    # Every state the run saved, as its manifest listed it.
    saved = {first} | {_file_crcs(d / "data" / "state.manifest") for d in (run / "data" / "states").iterdir()}
    assert len(saved) == STEPS + 1
    mixed = [r for r in reads if r not in saved]
    assert len(reads) >= 50, f"{len(reads)} reads, {in_progress} found a save in progress"
    assert len({r for r in reads}) > 3, "the reads did not race the saves"
    assert mixed == [], f"{len(mixed)} of {len(reads)} reads mixed two states"
