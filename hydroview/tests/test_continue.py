"""A state built in numpy with the writers, continued by gpuhydro_continue:
the program takes the files as its own, and a shear wave decays as the
viscous solution says."""
import subprocess

import numpy as np
import pytest

import hydroview as hv

from .support import CONTINUE

AMPLITUDE = 0.1
NU = 0.015  # the kinematic viscosity of the delivered configuration


def test_a_shear_wave_written_in_numpy_decays_viscously(tmp_path):
    """u_x = A sin(y) at uniform density is an exact solution with no pressure
    force and no advection: it decays as exp(-nu t). A wrong layout (y and x
    swapped, a shifted domain, unfilled pad) would break the profile."""
    if not CONTINUE.is_file():
        pytest.skip(f"gpuhydro_continue is not built: no {CONTINUE}")
    grid = hv.write_grid_info(tmp_path, time=0.0)
    y = hv.coordinates(grid, "y", grid.first_cell["y"] + np.arange(grid.comp_y))
    wave = AMPLITUDE * np.sin(y)[None, :, None]
    hv.write_snapshot(tmp_path, "lnrho", 0.0)
    hv.write_snapshot(tmp_path, "uu_x", wave)
    for field in ("uu_y", "uu_z"):
        hv.write_snapshot(tmp_path, field, 0.0)
    done = subprocess.run([str(CONTINUE), "1"], cwd=tmp_path, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout[-2000:]
    assert "Continuing from t = 0.000000" in done.stdout
    t = hv.read_ts(tmp_path)["t"][-1]
    assert t > 0 and hv.read_grid_info(tmp_path).time == pytest.approx(t, abs=1e-6)
    ux = hv.domain(hv.read_snapshot(tmp_path, "uu_x"), grid).astype(np.float64)
    expected = np.broadcast_to(wave * np.exp(-NU * t), ux.shape)
    assert np.abs(ux - expected).max() < 3e-8  # float32 rounding of values up to 0.1
    for field in ("uu_y", "uu_z"):
        assert np.abs(hv.domain(hv.read_snapshot(tmp_path, field), grid)).max() < 1e-8
