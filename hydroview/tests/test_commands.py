"""The commands on a real run and on its continuation: every picture, the
times of the cuts, the LIC, the movie and the XDMF descriptors."""
import json
import os
import shutil
import subprocess
import xml.etree.ElementTree as ET

import numpy as np
import pytest

import hydroview as hv
from hydroview.licview import lic_texture, upsample

from .pictures import png_pixels
from .support import assert_refused, cli

DPI = 50  # a 6 x 5 inch cut is 300 x 250 pixels


def assert_not_blank(image):
    colours = np.unique(image.reshape(-1, 3), axis=0)
    assert len(colours) > 50, "hardly any colours: an empty picture"


def test_plot_writes_every_cut_and_the_time_series(run_dir, tmp_path):
    done = cli("plot", run_dir, "-o", tmp_path, "--dpi", DPI)
    assert done.returncode == 0, done.stderr
    expected = {f"{f}_z_{c:04d}.png" for c in (0, 1) for f in hv.SLICE_FIELDS} | {"ts.png"}
    assert {p.name for p in tmp_path.iterdir()} == expected
    for name in expected:
        image = png_pixels(tmp_path / name)
        assert image.shape[:2] == ((500, 400) if name == "ts.png" else (250, 300)), name
        assert_not_blank(image)


def test_times_of_the_cuts_of_a_continued_run(run_dir, continued_run):
    """Before: two start-up cuts at t = 0. After the run passed t = 0.15, cut 0
    is the first in-loop cut, taken by the step that crossed 0.15: the
    continuation's eleventh pass, whose row (step 11, numbered on from the
    delivered run's step 0) is the table's last."""
    done = cli("info", run_dir)
    assert "cut 0: t = 0 (start-up cut, initial state, ghost cells not yet filled)" in done.stdout
    assert "cut 1: t = 0 (start-up cut, initial state)" in done.stdout
    ts = hv.read_ts(continued_run)
    assert ts["step"].tolist() == [0, 10, 11]
    crossing = ts["t"][-1]
    assert crossing - ts["dt"][-1] < 0.15 <= crossing
    done = cli("info", continued_run)
    assert done.returncode == 0, done.stderr
    assert f"cut 0: t = {crossing:.6g} (ts.ac)" in done.stdout
    assert "cut 1: t = 0 (start-up cut, initial state)" in done.stdout


def test_lic_streaks_follow_the_flow(run_dir, lineconv_module):
    """In the band of the x flow the texture is smeared along x: neighbours in
    x agree far better than neighbours in y."""
    grid = hv.read_grid_info(run_dir)
    vx, vy = (upsample(hv.read_slice(run_dir, f, "z", 1, grid), 4) for f in ("uu_x", "uu_y"))
    texture = lic_texture(vx, vy, kernel_length=31, seed=3)
    assert texture.shape == vx.shape == (536, 536)
    x = hv.coordinates(grid, "x", hv.slice_cells(grid, "z")[1])
    band = texture[:, np.repeat(np.abs(x) < 0.3, 4)]
    along_x = np.abs(np.diff(band, axis=1)).mean()
    along_y = np.abs(np.diff(band, axis=0)).mean()
    assert along_x < 0.3 * along_y


def test_lic_picture_is_reproducible_with_its_seed(run_dir, tmp_path, lineconv_module):
    runs = {}
    for name, seed in (("a", 7), ("b", 7), ("c", 8)):
        done = cli("lic", run_dir, "-o", tmp_path / f"{name}.png", "--seed", seed, "--dpi", DPI, "--kernel", 21)
        assert done.returncode == 0, done.stderr
        assert done.stdout == f"wrote {tmp_path / name}.png\n"
        runs[name] = png_pixels(tmp_path / f"{name}.png")
    assert runs["a"].shape[:2] == (250, 300)
    assert_not_blank(runs["a"])
    assert np.array_equal(runs["a"], runs["b"])
    assert not np.array_equal(runs["a"], runs["c"])


def test_lic_without_lineconv_says_what_to_build(run_dir, tmp_path):
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["GPUHYDRO_BUILD_DIR"] = str(tmp_path / "nothing")
    done = cli("lic", run_dir, "-o", tmp_path / "x.png", env=env)
    assert_refused(done, 1, f"{tmp_path}/nothing/lineconv", "--target lineconv", "GPUHYDRO_BUILD_DIR")
    assert list(tmp_path.iterdir()) == []


@pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="ffmpeg is not installed")
def test_movie_has_a_frame_per_cut(run_dir, tmp_path):
    out = tmp_path / "uu.mp4"
    done = cli("movie", run_dir, "-o", out, "--field", "uu_x", "--dpi", DPI)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"wrote {out} (2 frames)\n"
    probe = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                            "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0", str(out)],
                           capture_output=True, text=True, check=True)
    assert probe.stdout.split() == ["300,250,2"]
    assert [p.name for p in tmp_path.iterdir()] == ["uu.mp4"]


def test_movie_without_ffmpeg_says_so(run_dir, tmp_path):
    env = dict(os.environ, PATH=str(tmp_path))
    done = cli("movie", run_dir, "-o", tmp_path / "m.mp4", env=env)
    assert_refused(done, 1, "ffmpeg is not on PATH")
    assert list(tmp_path.iterdir()) == []


def hyperslab(item, directory):
    """What an XDMF hyperslab of a raw float32 file selects, read with numpy."""
    corner, raw = item.findall("DataItem")
    start, stride, count = np.array(corner.text.split(), dtype=int).reshape(3, 3)
    shape = tuple(int(n) for n in raw.get("Dimensions").split())
    assert raw.get("Format") == "Binary" and raw.get("Endian") == "Little" and raw.get("Precision") == "4"
    data = np.fromfile(directory / raw.text.strip(), dtype="<f4").reshape(shape)
    selected = data[tuple(slice(b, b + s * n, s) for b, s, n in zip(start, stride, count))]
    assert selected.shape == tuple(int(n) for n in item.get("Dimensions").split())
    return selected


def test_xdmf_describes_the_domain_of_the_snapshots(run_dir):
    """Each field is the computational domain of its raw file, on a mesh
    whose origin is the box coordinate of the domain's first cell."""
    done = cli("xdmf", run_dir)
    assert done.returncode == 0, done.stderr
    grid = hv.read_grid_info(run_dir)
    for name, initial, time in (("initial", True, 0.0), ("final", False, grid.time)):
        path = run_dir / "data" / f"{name}.xdmf"
        mesh = ET.parse(path).getroot().find("Domain/Grid")
        assert float(mesh.find("Time").get("Value")) == pytest.approx(time)
        dims = tuple(int(n) for n in mesh.find("Topology").get("Dimensions").split())
        assert dims == (grid.comp_z, grid.comp_y, grid.comp_x) == (128, 128, 128)
        origin, spacing = ([float(v) for v in item.text.split()] for item in mesh.findall("Geometry/DataItem"))
        assert origin == pytest.approx([-3.14] * 3)  # the program's coordinate of domain cell 0
        assert spacing == pytest.approx([grid.dz, grid.dy, grid.dx])
        slabs = [item for item in mesh.iter("DataItem") if item.get("ItemType") == "HyperSlab"]
        assert len(slabs) == 7  # four scalars, three components of the velocity
        for attribute in mesh.findall("Attribute[@AttributeType='Scalar']"):
            field = attribute.get("Name")
            expected = hv.domain(hv.read_snapshot(run_dir, field, initial, grid), grid)
            assert np.array_equal(hyperslab(attribute.find("DataItem"), path.parent), expected), field


PARAVIEW_PROBE = """
import json, sys
import numpy as np
from paraview import servermanager
from paraview.simple import XDMFReader
from vtk.util.numpy_support import vtk_to_numpy
reader = XDMFReader(FileNames=[sys.argv[1]])
reader.UpdatePipeline()
image = servermanager.Fetch(reader)
point_data = image.GetPointData()
arrays = {point_data.GetArray(k).GetName(): vtk_to_numpy(point_data.GetArray(k))
          for k in range(point_data.GetNumberOfArrays())}
np.savez(sys.argv[2], **arrays)
print(json.dumps({"class": image.GetClassName(), "dimensions": image.GetDimensions(), "bounds": image.GetBounds(),
                  "times": list(reader.TimestepValues)}))
"""


@pytest.mark.skipif(shutil.which("pvbatch") is None,
                    reason="ParaView's pvbatch is not installed (Debian packages paraview, python3-paraview)")
@pytest.mark.parametrize("name, initial", [("initial", True), ("final", False)])
def test_paraview_reads_the_domain_as_numpy_does(run_dir, tmp_path, name, initial):
    """ParaView's XDMF reader, headless: a 128^3 image over the domain's box
    coordinates at the state's time, every value of every field, and the
    velocity vector, equal to the snapshot's domain read with numpy."""
    assert cli("xdmf", run_dir).returncode == 0
    probe = tmp_path / "probe.py"
    probe.write_text(PARAVIEW_PROBE)
    done = subprocess.run(["pvbatch", "--force-offscreen-rendering", str(probe),
                           str(run_dir / "data" / f"{name}.xdmf"), str(tmp_path / "seen.npz")],
                          capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    seen = json.loads(done.stdout.strip().splitlines()[-1])
    grid = hv.read_grid_info(run_dir)
    assert seen["class"] == "vtkImageData" and seen["dimensions"] == [grid.comp_x, grid.comp_y, grid.comp_z]
    ends = [hv.coordinates(grid, a, [grid.first_cell[a], grid.first_cell[a] + grid.comp[a] - 1]) for a in "xyz"]
    assert seen["bounds"] == pytest.approx(np.concatenate(ends), abs=1e-5)
    assert seen["times"] == pytest.approx([0.0 if initial else grid.time])
    arrays = np.load(tmp_path / "seen.npz")
    domain = {f: hv.domain(hv.read_snapshot(run_dir, f, initial, grid), grid) for f in hv.FIELDS}
    assert sorted(arrays.files) == sorted([*hv.FIELDS, "uu"])
    for field in hv.FIELDS:
        assert arrays[field].dtype == np.float32
        assert np.array_equal(arrays[field], domain[field].ravel()), field  # x fastest, as in the file
    velocity = np.stack([domain[f].ravel() for f in ("uu_x", "uu_y", "uu_z")], axis=-1)
    assert np.array_equal(arrays["uu"], velocity)
