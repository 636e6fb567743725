"""The shearing box against the solutions of its equations: gpuhydro_continue
built with the shearing box on a box of 64 x 64 x 8 cells (sides 2 pi,
c_s = 1, nu = 0.015), continued from states written here.

In the frame co-moving with the background flow U_y = -q Omega x, for the
velocity u relative to it:
    d lnrho/dt + U_y d lnrho/dy + u.grad lnrho = -div u
    du/dt + U_y du/dy + (u.grad)u = -c_s^2 grad lnrho + 2 Omega u_y x - (2 - q) Omega u_x y + viscous terms
with the x faces sheared-periodic, f(x + L_x, y, t) = f(x, y + q Omega L_x t, t).
"""
import math
import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

from hydroview.grid import GridInfo, coordinates, domain, read_grid_info
from hydroview.readers import read_snapshot, read_ts
from hydroview.writers import write_grid_info, write_snapshot

PROGRAMS = {name: os.environ[f"SHEAR_BOX_{name.upper()}"]
            for name in ("kepler", "rotating", "slow", "still", "periodic")}
# The variants' constants (tests/shear/CMakeLists.txt).
Q = {"kepler": 1.5, "rotating": 0.0, "slow": 1.5, "still": 1.5}
OMEGA = {"kepler": 1.0, "rotating": 1.0, "slow": 0.05, "still": 0.0}
NU, CS, CDT, CDTV = 0.015, 1.0, 0.4, 0.08

N = (64, 64, 8)
L = 2 * math.pi
GRID = GridInfo(nx=N[0] + 64, ny=N[1] + 6, nz=N[2] + 6, size=(N[0] + 64) * (N[1] + 6) * (N[2] + 6), comp_x=N[0],
                comp_y=N[1], comp_z=N[2], pad=32, bound=3, dx=L / N[0], dy=L / N[1], dz=L / N[2], time=0.0)
FIELDS = ("lnrho", "uu_x", "uu_y", "uu_z")


def kappa(variant):
    return math.sqrt(2 * (2 - Q[variant])) * OMEGA[variant]


def mesh():
    """x, y of the computational cells as the program places them, shaped (1, NY, NX)."""
    x = coordinates(GRID, "x", GRID.pad + np.arange(N[0])).astype(np.float32).astype(float)
    y = coordinates(GRID, "y", GRID.bound + np.arange(N[1])).astype(np.float32).astype(float)
    return x[None, None, :], y[None, :, None]


def time_step(umax, variant):
    """The program's time step for a largest speed umax (the background flow's
    edge speed |q Omega| L_x / 2 adds to the advective limit)."""
    edge = abs(Q.get(variant, 0) * OMEGA.get(variant, 0)) * L / 2
    ds = L / max(N)
    return min(CDT * ds / (umax + CS + edge), CDTV * ds * ds / NU)


def run(tmp_path, variant, state, steps, name="run"):
    """Writes `state` (field -> array broadcasting to the domain (NZ, NY, NX))
    at t = 0 and continues it `steps` steps with the variant's program."""
    run_dir = tmp_path / f"{name}_{variant}"
    write_grid_info(run_dir, 0.0, GRID)
    for field in FIELDS:
        write_snapshot(run_dir, field, state.get(field, 0.0), grid=GRID)
    done = subprocess.run([PROGRAMS[variant], str(steps)], cwd=run_dir, capture_output=True, text=True, timeout=1500)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return run_dir


def field(run_dir, name):
    return domain(read_snapshot(run_dir, name, grid=GRID), GRID).astype(float)


def first_root(t, f, after=0.0):
    """The first t > after at which f changes sign, linearly interpolated."""
    for n in range(1, len(t)):
        if t[n - 1] > after and f[n - 1] * f[n] <= 0 and f[n - 1] != f[n]:
            return t[n - 1] + (t[n] - t[n - 1]) * f[n - 1] / (f[n - 1] - f[n])
    raise AssertionError("no sign change")


@pytest.mark.parametrize("variant", ["kepler", "rotating"])
def test_a_uniform_velocity_makes_epicycles_at_kappa(tmp_path, variant):
    """du_x/dt = 2 Omega u_y, du_y/dt = -(2 - q) Omega u_x: u_x = A cos(kappa t),
    u_y = -A kappa / (2 Omega) sin(kappa t), kappa^2 = 2 (2 - q) Omega^2."""
    a = 1e-3
    k = kappa(variant)
    steps = int(0.6 * 2 * math.pi / k / time_step(a, variant)) + 1
    ts = read_ts(run(tmp_path, variant, {"uu_x": a}, steps))
    t, ux, uy = ts["t"], ts["uxmax"], ts["uymax"]
    # Uniform fields stay uniform (up to the rounding of the sheared faces):
    # the extrema are the velocity itself.
    assert np.allclose(ts["uxmin"], ux, rtol=0, atol=1e-5 * a) and np.allclose(ts["uymin"], uy, rtol=0, atol=1e-5 * a)
    # kappa from the zeros of u_x (at pi / (2 kappa)) and u_y (at pi / kappa).
    zeros = [first_root(t, ux), first_root(t, uy, after=0.5 * math.pi / k)]
    for zero, phase in zip(zeros, (0.5 * math.pi, math.pi)):
        assert abs(phase / zero / k - 1) < 2e-4, (variant, zeros)
    # The whole history, with the amplitude ratio kappa / (2 Omega) and the
    # quarter-period lag of u_y.
    assert np.max(np.abs(ux - a * np.cos(k * t))) < 2e-3 * a
    assert np.max(np.abs(uy + a * k / (2 * OMEGA[variant]) * np.sin(k * t))) < 2e-3 * a


@pytest.mark.parametrize("variant", ["kepler", "rotating"])
def test_an_axisymmetric_wave_oscillates_at_the_inertial_acoustic_frequency(tmp_path, variant):
    """k = k_x x: omega^2 = kappa^2 + c_s^2 k^2. The standing wave lnrho = S
    cos(kx) cos(wt), u_x = (S w / k) sin(kx) sin(wt), u_y = (2 - q) Omega
    (S / k) sin(kx) cos(wt): u_x vanishes at the multiples of pi / omega."""
    s, wavenumber = 1e-3, 1.0
    omega = math.sqrt(kappa(variant) ** 2 + (CS * wavenumber) ** 2)
    x, _ = mesh()
    state = {"lnrho": s * np.cos(wavenumber * x),
             "uu_y": (2 - Q[variant]) * OMEGA[variant] * s / wavenumber * np.sin(wavenumber * x)}
    steps = int(0.6 * 2 * math.pi / omega / time_step(s, variant)) + 1
    ts = read_ts(run(tmp_path, variant, state, steps))
    t, power = ts["t"], ts["uxrms"] ** 2
    # The minimum of uxrms^2 ~ sin^2(omega t) near pi / omega, by a parabola.
    near = np.flatnonzero(np.abs(t - math.pi / omega) < 0.15 / omega)
    c2, c1, _ = np.polyfit(t[near], power[near], 2)
    assert abs(-c1 / (2 * c2) * omega / math.pi - 1) < 5e-4, variant
    # Without rotation the wave would have omega = c_s k: kappa is there.
    assert omega > 1.4 * CS * wavenumber


def test_a_vertical_velocity_pattern_is_carried_by_the_shear_across_the_x_faces(tmp_path):
    """u_z = A sin(k_x(t) x + k_y y) with k_x(t) = k_x0 + q Omega k_y t solves
    the equations exactly (no pressure, no Coriolis force, no nonlinear
    term): the background flow carries it, through the sheared x faces, from
    leading (k_x0 < 0) to trailing, and viscosity damps it by exp(-nu int |k|^2 dt)."""
    a, kx0, ky = 1e-3, -3.0, 1.0
    qo = Q["kepler"] * OMEGA["kepler"]
    x, y = mesh()
    steps = int(2.5 / time_step(a, "kepler")) + 1
    run_dir = run(tmp_path, "kepler", {"uu_z": a * np.sin(kx0 * x + ky * y)}, steps)
    t = read_grid_info(run_dir).time
    kx = kx0 + qo * ky * t
    assert kx > 0.5  # swung from leading to trailing
    damping = math.exp(-NU * ((kx ** 3 - kx0 ** 3) / (3 * qo * ky) + ky ** 2 * t))
    exact = a * damping * np.sin(kx * x + ky * y)
    uz = field(run_dir, "uu_z")
    assert np.max(np.abs(uz - exact)) < 2e-4 * a, np.max(np.abs(uz - exact)) / a
    # u_x and u_y stay at the rounding of the z differences of u_z.
    for name in ("uu_x", "uu_y"):
        assert np.max(np.abs(field(run_dir, name))) < 1e-6 * a
    # With the pattern left where it was (a shift of the opposite sign, or
    # none), the faces would not match: the interior would be off by far more.
    assert np.max(np.abs(a * damping * np.sin((kx0 - qo * ky * t) * x + ky * y) - uz)) > 0.5 * a


def test_a_shearing_wave_swings_from_leading_to_trailing_with_its_vorticity_kept(tmp_path):
    """A small incompressible wave u = B (k_y, -k_x, 0) sin(k.x) (stream
    function B cos(k.x)) in a slowly rotating box (Omega = 0.05 << c_s |k|):
    k_x(t) = k_x0 + q Omega k_y t, and its vertical vorticity B |k|^2 stays,
    apart from viscosity: u_x grows while k_x passes through 0 and decays
    after, uxrms(t) / uxrms(0) = |k0|^2 / |k(t)|^2 exp(-nu int |k|^2 dt)."""
    b, kx0, ky = 1e-4, -2.0, 1.0
    qo = Q["slow"] * OMEGA["slow"]
    x, y = mesh()
    phase = np.sin(kx0 * x + ky * y)
    steps = int(-2 * kx0 / (qo * ky) / time_step(b, "slow")) + 1  # to k_x = -k_x0
    # The pressure that keeps it divergence-free against the Coriolis force
    # and the shear: c_s^2 lap lnrho = 2 Omega w_z + 2 q Omega du_x/dy.
    k02 = kx0 ** 2 + ky ** 2
    lnrho = 2 * OMEGA["slow"] * b * (k02 - Q["slow"] * ky ** 2) / (CS ** 2 * k02) * np.cos(kx0 * x + ky * y)
    state = {"lnrho": lnrho, "uu_x": b * ky * phase, "uu_y": -b * kx0 * phase}
    ts = read_ts(run(tmp_path, "slow", state, steps))
    t = ts["t"]
    kx = kx0 + qo * ky * t
    k2 = kx ** 2 + ky ** 2
    viscous = np.exp(-NU * ((kx ** 3 - kx0 ** 3) / (3 * qo * ky) + ky ** 2 * t))
    expected = (kx0 ** 2 + ky ** 2) / k2 * viscous
    measured = ts["uxrms"] / (b * ky / math.sqrt(2))
    assert t[-1] > -2 * kx0 / (qo * ky) * 0.99
    # The swing's growth: |k0|^2 / k_y^2 = 5 without viscosity, 5 exp(-0.93) here.
    assert np.max(measured) > 1.8
    # Compressibility corrects the incompressible wave by less than
    # Omega / (c_s |k|) <= 0.05 (measured: 0.0064 at most over the run; 0.10
    # without the initial pressure balance, whose sound waves then ride on it).
    assert np.max(np.abs(measured / expected - 1)) < 0.02, np.max(np.abs(measured / expected - 1))


def test_mass_is_conserved_as_in_the_periodic_box(tmp_path):
    """The total mass of a compressive, sheared flow changes only by the
    truncation error of the logarithmic form and rounding, no more than in
    the periodic box."""
    x, y = mesh()
    state = {"lnrho": 0.05 * np.sin(x) * np.cos(2 * y), "uu_x": 0.02 * np.sin(2 * x + y),
             "uu_y": 0.02 * np.cos(x - 2 * y), "uu_z": 0.01 * np.sin(x + y)}
    steps = 100
    changes = {}
    for variant in ("kepler", "periodic"):
        run_dir = run(tmp_path, variant, state, steps)
        lnrho = field(run_dir, "lnrho")
        initial = np.exp(0.05 * np.sin(x) * np.cos(2 * y)).astype(np.float32).astype(float)
        changes[variant] = abs(np.sum(np.exp(lnrho)) / np.sum(np.broadcast_to(initial, lnrho.shape)) - 1)
        assert np.max(np.abs(lnrho - np.log(np.broadcast_to(initial, lnrho.shape)))) > 1e-3  # the density moves
    # Measured over these 100 steps: 7.8e-9 sheared, 9.1e-8 periodic (whose
    # steps are longer).
    assert changes["kepler"] < 5e-8 and changes["periodic"] < 5e-7, changes


def test_the_momentum_turns_as_the_epicyclic_and_coriolis_terms_say(tmp_path):
    """P = <rho u> over the box: the advection by u and U_y, the pressure and
    the viscous force are divergences that the (sheared-)periodic faces cancel,
    leaving dP_x/dt = 2 Omega P_y, dP_y/dt = -(2 - q) Omega P_x for any state.
    Integrated with the program's own steps (its three-stage third-order
    scheme advances a linear system by 1 + z + z^2/2 + z^3/6, z = dt M), what
    is left is the logarithmic form's non-conservation, which the periodic
    box shows on the same state."""
    x, y = mesh()
    rng = np.random.default_rng(11)

    def modes(amplitude):
        return sum(amplitude * rng.standard_normal() * np.sin(kx * x + ky * y + rng.uniform(0, 2 * math.pi))
                   for kx, ky in ((1, 0), (0, 1), (1, 1), (1, -2), (2, 1)))

    state = {"lnrho": modes(0.05), "uu_x": 0.02 + modes(0.02), "uu_y": -0.01 + modes(0.02)}
    written = {f: np.broadcast_to(np.float32(state[f]).astype(float), (N[2], N[1], N[0])) for f in state}
    p0 = np.array([np.mean(np.exp(written["lnrho"]) * written[f]) for f in ("uu_x", "uu_y")])
    errors = {}
    for variant in ("periodic", "kepler", "rotating"):
        run_dir = run(tmp_path, variant, state, int(1.5 / time_step(0.1, variant)) + 1)
        rho = np.exp(field(run_dir, "lnrho"))
        p = np.array([np.mean(rho * field(run_dir, f)) for f in ("uu_x", "uu_y")])
        omega = OMEGA.get(variant, 0.0)
        m = np.array([[0.0, 2 * omega], [-(2 - Q.get(variant, 0.0)) * omega, 0.0]])
        expected = p0
        for dt in read_ts(run_dir)["dt"]:
            z = dt * m
            expected = expected + z @ (expected + z @ (expected + z @ expected / 3) / 2)
        errors[variant] = np.max(np.abs(p - expected)) / np.linalg.norm(p0)
        if omega:
            assert np.linalg.norm(p - p0) > 0.5 * np.linalg.norm(p0)  # it turned (kappa t = 1.5 and 3)
    # Measured: 1.1e-6 periodic, 1.1e-6 rotating, 5.4e-6 Keplerian, whose
    # background flow (up to 4.7 c_s at the faces) adds its advection's share
    # of the logarithmic form's error and the sheared faces' interpolation.
    # A wrong sign or factor of either term is off by order 1.
    assert errors["periodic"] < 5e-6 and max(errors.values()) < 10 * errors["periodic"], errors


def test_shear_and_rotation_at_rest_give_the_periodic_box_bit_for_bit(tmp_path):
    """With Omega = 0 the shift stays 0 and every term of the shearing box
    vanishes: the run is the periodic box's, byte for byte."""
    rng = np.random.default_rng(7)
    state = {f: 0.05 * rng.standard_normal((N[2], N[1], N[0])) for f in FIELDS}
    dirs = [run(tmp_path, variant, state, 12) for variant in ("still", "periodic")]
    names = sorted(str(p.relative_to(dirs[1])) for p in dirs[1].rglob("*") if p.is_file())
    assert "data/lnrho.dat" in names and "data/ts.ac" in names
    for name in names:
        if name in ("data/config.ac", "data/gpuhydro.lock"):
            continue  # the constants, which differ; the writer's PID
        assert (dirs[0] / name).read_bytes() == (dirs[1] / name).read_bytes(), name
