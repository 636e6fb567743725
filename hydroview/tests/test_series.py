"""data/series.xdmf: the initial, kept and final states of a run as one
temporal collection, read back with numpy and with ParaView."""
import json
import shutil
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import hydroview as hv
from hydroview.kept_states import kept_states

from .support import cli
from .test_commands import hyperslab


def members(path):
    collection = ET.parse(path).getroot().find("Domain/Grid")
    assert collection.get("GridType") == "Collection" and collection.get("CollectionType") == "Temporal"
    return collection.findall("Grid")


def state_dirs(run):
    """(name, run directory, initial) of the states the series should hold,
    in time order: t = 0, the kept state of step 4 and the final state (the
    kept state of step 8 is the same state)."""
    return [("initial", run, True), ("step 4", run / "data" / "states" / "4", False), ("final", run, False)]


def test_series_holds_each_state_once_in_time_order(kept_run):
    assert [s.step for s in kept_states(kept_run)] == [4, 8]
    done = cli("xdmf", kept_run)
    assert done.returncode == 0, done.stderr
    assert f"wrote {kept_run / 'data' / 'series.xdmf'}" in done.stdout
    path = kept_run / "data" / "series.xdmf"
    grids = members(path)
    expected = state_dirs(kept_run)
    assert [g.get("Name") for g in grids] == [name for name, _, _ in expected]
    times = [float(g.find("Time").get("Value")) for g in grids]
    assert times == pytest.approx([0.0, hv.read_grid_info(expected[1][1]).time, hv.read_grid_info(kept_run).time])
    assert times == sorted(times) and len(set(times)) == 3
    for mesh, (name, folder, initial) in zip(grids, expected):
        grid = hv.read_grid_info(folder)
        for attribute in mesh.findall("Attribute[@AttributeType='Scalar']"):
            field = attribute.get("Name")
            numpy_domain = hv.domain(hv.read_snapshot(folder, field, initial, grid), grid)
            assert np.array_equal(hyperslab(attribute.find("DataItem"), path.parent), numpy_domain), (name, field)


def test_series_by_default_only_with_kept_states(run_dir, tmp_path):
    """A run without kept states gets the two state files; --series adds the
    collection of its initial and final states."""
    run = tmp_path / "run"
    shutil.copytree(run_dir / "data", run / "data", ignore=shutil.ignore_patterns("animation", "*.xdmf"))
    assert cli("xdmf", run).returncode == 0
    assert sorted(p.name for p in (run / "data").glob("*.xdmf")) == ["final.xdmf", "initial.xdmf"]
    assert cli("xdmf", run, "--series").returncode == 0
    assert [g.get("Name") for g in members(run / "data" / "series.xdmf")] == ["initial", "final"]


PARAVIEW_SERIES = """
import json, sys
import numpy as np
from paraview import servermanager
from paraview.simple import XDMFReader
from vtk.util.numpy_support import vtk_to_numpy
reader = XDMFReader(FileNames=[sys.argv[1]])
reader.UpdatePipelineInformation()
times = list(reader.TimestepValues)
seen = {}
for k, t in enumerate(times):
    reader.UpdatePipeline(t)
    seen[f"lnrho_{k}"] = vtk_to_numpy(servermanager.Fetch(reader).GetPointData().GetArray("lnrho"))
np.savez(sys.argv[2], **seen)
print(json.dumps(times))
"""


@pytest.mark.skipif(shutil.which("pvbatch") is None,
                    reason="ParaView's pvbatch is not installed (Debian packages paraview, python3-paraview)")
def test_paraview_steps_through_the_series(kept_run, tmp_path):
    """ParaView's XDMF reader takes the file as a time series: its times, and
    at each the density of that state, equal to numpy's read of it."""
    assert cli("xdmf", kept_run).returncode == 0
    probe = tmp_path / "probe.py"
    probe.write_text(PARAVIEW_SERIES)
    done = subprocess.run(["pvbatch", "--force-offscreen-rendering", str(probe),
                           str(kept_run / "data" / "series.xdmf"), str(tmp_path / "seen.npz")],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    expected = state_dirs(kept_run)
    times = json.loads(done.stdout.strip().splitlines()[-1])
    assert times == pytest.approx([0.0, hv.read_grid_info(expected[1][1]).time, hv.read_grid_info(kept_run).time])
    seen = np.load(tmp_path / "seen.npz")
    for k, (name, folder, initial) in enumerate(expected):
        grid = hv.read_grid_info(folder)
        density = hv.domain(hv.read_snapshot(folder, "lnrho", initial, grid), grid)
        assert np.array_equal(seen[f"lnrho_{k}"], density.ravel()), name
