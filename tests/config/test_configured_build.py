"""A build tree configured with GPUHYDRO_CONFIG, end to end: its configure and
build, the printout and data/config.ac of its run, and the run itself, a
forced start from rest whose energy is checked against the forcing.

The configuration forces from rest (INITVEL=0) with a changed viscosity for
30 steps, one time-series row per step. The force stays small (FORCING at its
delivered 1e-5), so the flow stays linear: every forced plane wave is
transverse and decays on its own as exp(-NU_VISC |k|^2 t). That gives two
independent truths about the final state:
- from the log of the forced waves (data/kk_used.ac) and the times of the
  steps (data/ts.ac), the final velocity field itself;
- from the forcing's definition alone (|F| = FORCING sqrt(|k| dt), random
  wave vector of the shell, polarisation and phase), the distribution of the
  final kinetic energy, which the run's energy must fall within.
"""
import os
import re
import shutil
import subprocess
from pathlib import Path

import numpy as np
import pytest

from hydroview.grid import domain, read_grid_info
from hydroview.readers import read_kk_used, read_snapshot, read_ts
from hydroview.run_config import read_config
from hydroview.kinetic_power import kinetic_energy_spectrum

SOURCE = Path(os.environ["GPUHYDRO_SOURCE_DIR"])
SCRATCH = Path(os.environ["GPUHYDRO_SCRATCH_DIR"])
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CXX = os.environ.get("GPUHYDRO_CXX")
JOBS = os.environ.get("GPUHYDRO_JOBS", "2")
# gpuhydro_continue of the delivered configuration (the enclosing build tree),
# and the block size of that tree, which the configured tree takes too: the
# two differ in their run constants only.
DELIVERED_CONTINUE = os.environ["GPUHYDRO_CONTINUE_EXE"]
BLOCK_SIZE = os.environ["GPUHYDRO_BLOCK_SIZE"]

STEPS = 30
NU = 0.02
CONFIG = {"LFORCING": 1, "INITVEL": 0, "NU_VISC": NU, "LOOP_DT_FACTOR": 1e30, "MAX_STEPS": STEPS, "TS_INTERVAL": 1}
GPUHYDRO_CONFIG = "LFORCING=1;INITVEL=0;NU_VISC=0.02;LOOP_DT_FACTOR=1e30;MAX_STEPS=30;TS_INTERVAL=1"
DELIVERED = {"NU_VISC": 0.015, "CS_SOUND": 1, "CDT": 0.4, "CDTV": 0.08, "LFORCING": 0, "FORCING": 1e-5,
             "FORCING_PER_STEP": 0, "KK1": 4.5, "KK2": 5.5, "FTRIGGER_TIME": 1e99, "LSHEAR": 0, "Q_SHEAR": 1.5,
             "OMEGA": 1, "LCORIOLIS": 0, "MAX_STEPS": 300, "LOOP_DT_FACTOR": 0, "TS_INTERVAL": 10, "DT_COLLAPSE": 1e-4,
             "ANIM_INTERVAL": 0.15, "INITRHO": 3, "LNRHO0": 1, "INITVEL": 123, "UVAL": 1e-4, "UWIDTH": 0.2,
             "EXPLOSION_RADIUS": 0.8, "EXPLOSION_WIDTH": 0.2,
             "DOMAIN_SIZE_X": 6.28318530718, "DOMAIN_SIZE_Y": 6.28318530718, "DOMAIN_SIZE_Z": 6.28318530718}
# Where the program puts the grid points: x = DX * i - XORIG.
XORIG = 3.14


@pytest.fixture(scope="module")
def build():
    args = [CMAKE, "-S", str(SOURCE), "-B", str(SCRATCH), "-DCMAKE_BUILD_TYPE=Release", "-DGPUHYDRO_BACKEND=host",
            f"-DGPUHYDRO_CONFIG={GPUHYDRO_CONFIG}", f"-DGPUHYDRO_BLOCK_SIZE={BLOCK_SIZE}"]
    if CXX:
        args.append(f"-DCMAKE_CXX_COMPILER={CXX}")
    configured = subprocess.run(args, capture_output=True, text=True, timeout=600)
    assert configured.returncode == 0, configured.stdout + configured.stderr
    built = subprocess.run([CMAKE, "--build", str(SCRATCH), "-j", JOBS, "--target", "gpuhydro", "gpuhydro_continue"],
                           capture_output=True, text=True, timeout=3000)
    assert built.returncode == 0, built.stdout[-4000:] + built.stderr[-4000:]
    return {"configure": configured.stdout, "programs": SCRATCH / "src"}


@pytest.fixture(scope="module")
def run(build, tmp_path_factory):
    run_dir = tmp_path_factory.mktemp("forced")
    (run_dir / "data" / "animation").mkdir(parents=True)
    done = subprocess.run([str(build["programs"] / "gpuhydro")], cwd=run_dir, capture_output=True, text=True,
                          timeout=3000)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return run_dir, done.stdout


def test_the_tree_builds_the_programs_with_the_configuration(build):
    assert f"GPUHYDRO_CONFIG: {GPUHYDRO_CONFIG}" in build["configure"]
    header = (SCRATCH / "generated" / "config" / "build_config.h").read_text()
    for name, literal in [("LFORCING", "1"), ("INITVEL", "0"), ("NU_VISC", "0.02"), ("LOOP_DT_FACTOR", "1e30f"),
                          ("MAX_STEPS", "30"), ("TS_INTERVAL", "1")]:
        assert f"#ifndef {name}\n#define {name} {literal}\n#endif\n" in header


def test_the_printout_and_the_record_show_the_constants_in_force(run):
    run_dir, out = run
    expected = dict(DELIVERED, **CONFIG)
    assert read_config(run_dir) == expected
    record = (run_dir / "data" / "config.ac").read_text()
    assert "NU_VISC 0.02\n" in record and "LOOP_DT_FACTOR 1e+30\n" in record and "MAX_STEPS 30\n" in record
    line = next(l for l in out.splitlines() if l.startswith("Run constants in force (data/config.ac): "))
    pairs = dict(p.split("=") for p in line.split(": ", 1)[1].split())
    assert {k: float(v) for k, v in pairs.items()} == {k: float(v) for k, v in expected.items()}
    # The specified lines of the printout carry the configured values too.
    for text in ("MAX_STEPS 30\n", "NU_VISC 0.020000\n", "LFORCING 1\n", "initvel = 0 \n"):
        assert text in out


def test_the_run_makes_max_steps_forced_steps(run):
    run_dir, out = run
    assert out.count("DT: ") == STEPS
    ts = read_ts(run_dir)
    assert list(ts["step"]) == list(range(STEPS))
    _, log = read_kk_used(run_dir)
    assert len(log["phi"]) == STEPS


def test_urms_grows_from_rest(run):
    urms = read_ts(run[0])["urms"]
    assert urms[0] > 0
    # Energy is pumped in every step; the average growth of E = urms^2 / 2
    # per step is positive over the run and over each half of it.
    energy = urms ** 2 / 2
    assert energy[STEPS // 2] > energy[0] and energy[-1] > energy[STEPS // 2]
    assert np.polyfit(np.arange(STEPS), energy, 1)[0] > 0


def velocity(run_dir):
    grid = read_grid_info(run_dir)
    return np.stack([domain(read_snapshot(run_dir, f, grid=grid), grid).astype(float) for f in ("uu_x", "uu_y", "uu_z")])


def linear_prediction(run_dir, shape):
    """The final field as the sum of the logged plane waves, each decayed
    viscously from the end of its step to the end of the run."""
    ts = read_ts(run_dir)
    _, log = read_kk_used(run_dir)
    n = shape[-1]
    dx = DELIVERED["DOMAIN_SIZE_X"] / n
    coord = dx * np.arange(n) - XORIG
    z, y, x = np.meshgrid(coord, coord, coord, indexing="ij")
    u = np.zeros((3,) + shape)
    for step in range(STEPS):
        k = np.array([log["kk_vec_x"][step], log["kk_vec_y"][step], log["kk_vec_z"][step]])
        f = np.array([log["forcing_kk_part_x"][step], log["forcing_kk_part_y"][step], log["forcing_kk_part_z"][step]])
        decay = np.exp(-NU * (k @ k) * (ts["t"][-1] - ts["t"][step]))
        wave = np.cos(k[0] * x + k[1] * y + k[2] * z + log["phi"][step]) * decay
        u += f[:, None, None, None] * wave
    return u


def test_the_final_field_is_the_sum_of_the_logged_waves(run):
    u = velocity(run[0])
    predicted = linear_prediction(run[0], u.shape[1:])
    error = np.sqrt(np.mean((u - predicted) ** 2) / np.mean(predicted ** 2))
    assert error < 2e-3, error  # nonlinear terms and the log's 7 digits
    energy, energy_predicted = 0.5 * np.mean(np.sum(u ** 2, axis=0)), 0.5 * np.mean(np.sum(predicted ** 2, axis=0))
    assert abs(energy / energy_predicted - 1) < 1e-4
    # The velocity the time series reports is that of the final field.
    assert read_ts(run[0])["urms"][-1] == pytest.approx(np.sqrt(2 * energy), rel=1e-5)


def shell():
    """The integer wave vectors with KK1 < |k| < KK2."""
    r = np.arange(-10, 11)
    k = np.stack(np.meshgrid(r, r, r, indexing="ij"), -1).reshape(-1, 3).astype(float)
    length = np.linalg.norm(k, axis=1)
    return k[(length > DELIVERED["KK1"]) & (length < DELIVERED["KK2"])]


def simulated_energies(dts, trials, rng):
    """Final kinetic energies of `trials` forced runs drawn from the forcing's
    definition, with the run's time steps. A plane wave F cos(k.x + phi) is
    the real part of F e^(i phi) e^(i k.x); waves of k and -k add into one
    complex amplitude, and distinct modes are orthogonal on the grid, so
    E = 1/4 sum over modes of |amplitude|^2."""
    vectors = shell()
    t = np.cumsum(dts)
    energies = np.empty(trials)
    for trial in range(trials):
        modes = {}
        for step, dt in enumerate(dts):
            k = vectors[rng.integers(len(vectors))]
            phi = rng.uniform(-np.pi, np.pi)
            # A random unit vector perpendicular to k, then F along k x e.
            a = np.array([0.0, 1.0, 0.0]) if k[1] == 0 and k[2] == 0 else np.array([1.0, 0.0, 0.0])
            e1 = np.cross(k, a)
            e1 /= np.linalg.norm(e1)
            e2 = np.cross(k, e1)
            e2 /= np.linalg.norm(e2)
            angle = rng.uniform(-np.pi, np.pi)
            e = np.cos(angle) * e1 + np.sin(angle) * e2
            f = np.cross(k, e)
            f *= DELIVERED["FORCING"] * np.sqrt(np.linalg.norm(k) * dt) / np.linalg.norm(f)
            amplitude = f * np.exp(1j * phi) * np.exp(-NU * (k @ k) * (t[-1] - t[step]))
            key = tuple(k)
            if key not in modes and tuple(-k) in modes:
                key, amplitude = tuple(-k), np.conj(amplitude)
            modes[key] = modes.get(key, 0) + amplitude
        energies[trial] = 0.25 * sum(np.sum(np.abs(c) ** 2) for c in modes.values())
    return energies


def test_the_injected_energy_matches_the_forcing_amplitude(run):
    run_dir = run[0]
    ts = read_ts(run_dir)
    u = velocity(run_dir)
    energy = 0.5 * np.mean(np.sum(u ** 2, axis=0))
    energies = simulated_energies(ts["dt"], 3000, np.random.default_rng(16))
    low, high = np.quantile(energies, [0.0005, 0.9995])
    assert low < energy < high, (energy, low, high, energies.mean())
    # The mean follows from |F|^2 / 4 per step, decayed: a check of the
    # simulation above against the formula.
    t = np.cumsum(ts["dt"])
    k = np.linalg.norm(shell(), axis=1)
    mean = sum(np.mean(DELIVERED["FORCING"] ** 2 * k * dt / 4 * np.exp(-2 * NU * k ** 2 * (t[-1] - tn)))
               for dt, tn in zip(ts["dt"], t))
    assert energies.mean() == pytest.approx(mean, rel=0.05)


def test_the_spectrum_holds_the_energy_in_the_forcing_shell(run):
    k, spectrum = kinetic_energy_spectrum(run[0])
    u = velocity(run[0])
    assert spectrum.sum() == pytest.approx(0.5 * np.mean(np.sum(u ** 2, axis=0)), rel=1e-9)
    assert spectrum[k == 5].sum() > 0.99 * spectrum.sum()


def test_continue_takes_its_own_run_and_refuses_it_from_the_delivered_build(build, run, tmp_path):
    copy = tmp_path / "run"
    shutil.copytree(run[0], copy)
    refused = subprocess.run([DELIVERED_CONTINUE, "1"], cwd=copy, capture_output=True, text=True, timeout=600)
    assert refused.returncode == 1, refused.stdout + refused.stderr
    for text in ("made by another configuration", "NU_VISC: the run has 0.02, this build 0.015",
                 "LFORCING: the run has 1, this build 0", "TS_INTERVAL: the run has 1, this build 10"):
        assert text in refused.stderr
    assert "MAX_STEPS" not in refused.stderr and "INITVEL" not in refused.stderr

    own = subprocess.run([str(build["programs"] / "gpuhydro_continue"), "1"], cwd=copy, capture_output=True,
                         text=True, timeout=3000)
    assert own.returncode == 0, own.stdout[-3000:] + own.stderr[-3000:]
    assert "configuration" not in own.stdout
    assert own.stdout.count("DT: ") == 1
    _, log = read_kk_used(copy)
    assert len(log["phi"]) == STEPS + 1  # the forcing goes on
    assert re.search(r"^NU_VISC 0\.02$", (copy / "data" / "config.ac").read_text(), re.M)
