"""The shift of the sheared x faces late in a long run: -q Omega L_x t mod L_y
taken from the run's clock in double. At t0 = 10^5 periods of the shift
(L_y / (q Omega L_x), here 2/3) the faces stand where they stand at t = 0, so a
wave continued from t0 must repeat the run from 0 at every cell; a shift
formed from a single-precision time is off there by q Omega L_x times the
float's rounding of t0 (~0.002 at t0 ~ 6.7e4, 0.02 in y).

The state's manifest carries t0 to full precision, as a saved state of a long
run does (the grid information holds a float)."""
import math
import subprocess
import zlib

import numpy as np

from hydroview.writers import write_grid_info, write_snapshot
from test_shearing_box import FIELDS, GRID, OMEGA, PROGRAMS, Q, field, mesh

PERIOD = GRID.dy * GRID.comp_y / (Q["kepler"] * OMEGA["kepler"] * GRID.dx * GRID.comp_x)


def write_state(run_dir, t0, state):
    """The state at time t0 with a manifest that records t0 in double (and a
    step of 1 after t = 0: only the initial state has step 0)."""
    write_grid_info(run_dir, t0, GRID)
    for name in FIELDS:
        write_snapshot(run_dir, name, state.get(name, 0.0), grid=GRID)
    lines = ["gpuhydro-state 1", f"time {t0!r}", f"step {0 if t0 == 0 else 1}", f"next_cut_time {t0 + 1e3!r}",
             "next_cut_number 0"]
    for name in [f + ".dat" for f in FIELDS] + ["grid_info.ac"]:
        data = (run_dir / "data" / name).read_bytes()
        lines.append(f"file {name} {len(data)} {zlib.crc32(data):08x}")
    (run_dir / "data" / "state.manifest").write_text("\n".join(lines) + "\n")


def test_a_wave_started_after_a_hundred_thousand_periods_repeats_the_run_from_zero(tmp_path):
    a, kx0, ky = 1e-4, -3.0, 1.0
    x, y = mesh()
    phase = np.sin(kx0 * x + ky * y)
    state = {"uu_x": a * ky * phase, "uu_y": -a * kx0 * phase, "uu_z": a * np.cos(kx0 * x + ky * y)}
    finals = []
    for t0 in (0.0, 1e5 * PERIOD):
        run_dir = tmp_path / f"t0_{t0:.0f}"
        write_state(run_dir, t0, state)
        done = subprocess.run([PROGRAMS["kepler"], "33"], cwd=run_dir, capture_output=True, text=True, timeout=600)
        assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
        finals.append({name: field(run_dir, name) for name in FIELDS})
    assert math.isclose(1e5 * PERIOD * Q["kepler"] * OMEGA["kepler"] * GRID.dx * GRID.comp_x / (GRID.dy * GRID.comp_y),
                        1e5)
    # The wave crossed the faces: it is not where it started.
    assert np.max(np.abs(finals[0]["uu_z"] - a * np.cos(kx0 * x + ky * y))) > 0.1 * a
    # Measured: 0 (every cell alike); 2.5e-2 A with the shift of a float time.
    error = max(np.max(np.abs(finals[1][name] - finals[0][name])) for name in FIELDS) / a
    assert error < 1e-6, error
