"""The power the forcing injects does not depend on the time step: forced runs
from rest (gpuhydro_continue of boxes of side 2 pi, FORCING = 2e-3, nu = 1e-3)
at CDT 0.4 and 0.2 on 32^3 cells and at CDT 0.4 on 64^3 cells, each to t = 4.

Each step adds a plane wave F cos(k.x + phi) with |F| = FORCING sqrt(|k| dt)
(k of the shell 4.5 < |k| < 5.5, random polarisation and phase): |F|^2 / 4 of
kinetic energy per step, FORCING^2 |k| / 4 per unit time, whatever dt. The
flow stays small (u ~ 1e-2) and transverse, so each wave then only decays, as
exp(-2 nu |k|^2 t) in energy. The energy at t = 4 is therefore known in its
distribution from the forcing's definition alone (the random draws and the
waves that meet on one mode), which the test simulates; with the per-step kick
FORCING sqrt(|k| / dt) of before, halving dt would give four times as much.
"""
import math
import os
import subprocess

import numpy as np

from hydroview.grid import GridInfo, domain
from hydroview.readers import read_snapshot, read_ts
from hydroview.writers import write_grid_info, write_snapshot

FORCING, NU, CS = 2e-3, 1e-3, 1.0
L = 2 * math.pi
T = 4.0
RUNS = {"n32_cdt04": (32, 0.4), "n32_cdt02": (32, 0.2), "n64_cdt04": (64, 0.4)}


def grid(n):
    return GridInfo(nx=n + 64, ny=n + 6, nz=n + 6, size=(n + 64) * (n + 6) ** 2, comp_x=n, comp_y=n, comp_z=n,
                    pad=32, bound=3, dx=L / n, dy=L / n, dz=L / n, time=0.0)


def forced_energy(tmp_path, name):
    """The kinetic energy <|u|^2> / 2 of the run `name` from rest to t ~ T, and its time steps."""
    n, cdt = RUNS[name]
    g = grid(n)
    run_dir = tmp_path / name
    write_grid_info(run_dir, 0.0, g)
    for field in ("lnrho", "uu_x", "uu_y", "uu_z"):
        write_snapshot(run_dir, field, 0.0, grid=g)
    steps = math.ceil(T / (cdt * (L / n) / CS))
    program = os.environ[f"FORCED_BOX_{name.upper()}"]
    done = subprocess.run([program, str(steps)], cwd=run_dir, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    u = [domain(read_snapshot(run_dir, f, grid=g), g).astype(float) for f in ("uu_x", "uu_y", "uu_z")]
    return 0.5 * np.mean(sum(c ** 2 for c in u)), read_ts(run_dir)["dt"]


def shell():
    r = np.arange(-6, 7)
    k = np.stack(np.meshgrid(r, r, r, indexing="ij"), -1).reshape(-1, 3).astype(float)
    length = np.linalg.norm(k, axis=1)
    return k[(length > 4.5) & (length < 5.5)]


def simulated_energies(dts, trials, rng):
    """Final energies of `trials` draws of the forcing with the run's steps:
    waves of k and -k are one complex mode, distinct modes orthogonal, so
    E = 1/4 sum over modes |sum of the mode's amplitudes|^2."""
    vectors = shell()
    index = {tuple(k): n for n, k in enumerate(vectors)}
    partner = np.array([index[tuple(-k)] for k in vectors])
    t = np.cumsum(dts)
    energies = np.empty(trials)
    for trial in range(trials):
        modes = np.zeros((len(vectors), 3), complex)
        for step, dt in enumerate(dts):
            n = rng.integers(len(vectors))
            k = vectors[n]
            # |F| along a random direction perpendicular to k.
            e = rng.standard_normal(3)
            e -= (e @ k) / (k @ k) * k
            f = e / np.linalg.norm(e) * FORCING * math.sqrt(np.linalg.norm(k) * dt)
            a = f * np.exp(1j * rng.uniform(-np.pi, np.pi)) * math.exp(-NU * (k @ k) * (t[-1] - t[step]))
            if partner[n] < n:
                n, a = partner[n], np.conj(a)
            modes[n] += a
        energies[trial] = 0.25 * np.sum(np.abs(modes) ** 2)
    return energies


def test_the_injected_energy_does_not_depend_on_the_time_step_or_the_resolution(tmp_path):
    rng = np.random.default_rng(3)
    energies = {}
    for name in RUNS:
        energy, dts = forced_energy(tmp_path, name)
        assert abs(np.sum(dts) - T) < 0.1
        simulated = simulated_energies(dts, 400, rng)
        low, high = np.quantile(simulated, [0.001, 0.999])
        # The mean is the power FORCING^2 <|k|> / 4, whatever dt, decayed.
        k = np.linalg.norm(shell(), axis=1)
        mean = sum(np.mean(FORCING ** 2 * k * dt / 4 * np.exp(-2 * NU * k ** 2 * (np.sum(dts) - tn)))
                   for dt, tn in zip(dts, np.cumsum(dts)))
        assert abs(simulated.mean() / mean - 1) < 0.05
        assert low < energy < high, (name, energy, low, high, mean)
        energies[name] = energy
    # The three runs agree within the spread of the draws (5 % each).
    # Measured: 1.872e-5 (32^3, CDT 0.4), 1.810e-5 (CDT 0.2), 1.809e-5
    # (64^3), against a mean of 1.825e-5; the per-step kick of before, whose
    # power goes as 1 / dt^2, gives four times the energy at half the dt.
    for name in ("n32_cdt02", "n64_cdt04"):
        assert abs(energies[name] / energies["n32_cdt04"] - 1) < 0.2, energies
