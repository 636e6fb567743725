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


def box_grid(n):
    """The padded grid of a box of n = (NX, NY, NZ) cells of side 2 pi."""
    return GridInfo(nx=n[0] + 64, ny=n[1] + 6, nz=n[2] + 6, size=(n[0] + 64) * (n[1] + 6) * (n[2] + 6), comp_x=n[0],
                    comp_y=n[1], comp_z=n[2], pad=32, bound=3, dx=L / n[0], dy=L / n[1], dz=L / n[2], time=0.0)


GRID = box_grid(N)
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


def run(tmp_path, variant, state, steps, name="run", grid=GRID, command=None):
    """Writes `state` (field -> array broadcasting to the domain (NZ, NY, NX))
    at t = 0 and continues it `steps` steps with the variant's program, or
    with `command` (its arguments before the step count)."""
    run_dir = tmp_path / f"{name}_{variant}"
    write_grid_info(run_dir, 0.0, grid)
    (run_dir / "data" / "animation").mkdir(parents=True, exist_ok=True)
    for field in FIELDS:
        write_snapshot(run_dir, field, state.get(field, 0.0), grid=grid)
    done = subprocess.run((command or [PROGRAMS[variant]]) + [str(steps)], cwd=run_dir, capture_output=True, text=True,
                          timeout=1500)
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    return run_dir


def field(run_dir, name, grid=GRID):
    return domain(read_snapshot(run_dir, name, grid=grid), grid).astype(float)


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


@pytest.mark.parametrize("scale", [1.0, 0.1])
def test_the_momentum_turns_as_the_epicyclic_and_coriolis_terms_say(tmp_path, scale):
    """P = <rho u> over the box: the advection by u and U_y, the pressure and
    the viscous force (the background shear's stress too) are divergences
    that the (sheared-)periodic faces cancel, leaving dP_x/dt = 2 Omega P_y,
    dP_y/dt = -(2 - q) Omega P_x for any state. Integrated with the
    program's own steps (its three-stage third-order scheme advances a
    linear system by 1 + z + z^2/2 + z^3/6, z = dt M), what is left is the
    logarithmic form's non-conservation, which the periodic boxes show on
    the same state: of second order in the amplitude, so that a tenth of it
    leaves in view what the sheared faces add, which is of first order."""
    x, y = mesh()
    rng = np.random.default_rng(11)

    def modes(amplitude):
        return sum(amplitude * rng.standard_normal() * np.sin(kx * x + ky * y + rng.uniform(0, 2 * math.pi))
                   for kx, ky in ((1, 0), (0, 1), (1, 1), (1, -2), (2, 1)))

    state = {"lnrho": modes(0.05 * scale), "uu_x": scale * (0.02 + modes(0.02)), "uu_y": scale * (-0.01 + modes(0.02))}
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
    # Measured (periodic, rotating, Keplerian): 1.1e-6, 1.1e-6, 6.3e-7 at
    # scale 1; 1.7e-7, 2.5e-7, 1.4e-7 at 0.1. With the divergence's x faces
    # periodic copies the Keplerian box was off by 4.7e-6 and 2.5e-6. A wrong
    # sign or factor of either term is off by order 1.
    assert errors["periodic"] < 5e-6 * scale, errors
    assert max(errors.values()) < 2 * max(errors["periodic"], errors["rotating"]), errors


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


def sixth_differences_along_x(f, shift):
    """|sixth difference along x| of f (NY, NX) at every point, beyond the x
    faces too: the cells past x = L_x are the first ones, at y + shift
    (f(x + L_x, y) = f(x, y + shift)), taken there by their Fourier series in
    y. Returns those of the 7-point stencils that straddle the faces and
    those of the stencils a quarter box and more from them."""
    ky = 2 * np.pi * np.fft.fftfreq(f.shape[0], d=L / f.shape[0])
    beyond = np.real(np.fft.ifft(np.fft.fft(f[:, :6], axis=0) * np.exp(1j * ky * shift)[:, None], axis=0))
    c = (1, -6, 15, -20, 15, -6, 1)

    def d6(a):
        return np.abs(sum(c[n] * a[:, n:a.shape[1] - 6 + n] for n in range(7)))

    inside = d6(f)
    return d6(np.concatenate([f[:, -6:], beyond], axis=1))[:, :6], inside[:, N[0] // 4:N[0] // 2 + 3]


# The Keplerian box split among 2 x 2 x 2 processes (64^3 cells), when MPI is built.
MPI_KEPLER = os.environ.get("SHEAR_BOX_MPI_KEPLER")
SPLITS = ["one process"] + (["2x2x2"] if MPI_KEPLER else [])


@pytest.mark.parametrize("split", SPLITS)
def test_a_viscous_shearing_wave_crosses_the_sheared_x_faces_as_smoothly_as_the_interior(tmp_path, split):
    """A small non-axisymmetric wave u = A (k_y, -k_x0, 0) / |k0| sin(k0.x),
    k0 = (-3, 1), in the Keplerian box with viscosity: every term of the
    viscous force, the grad-div part too (the gradient of the divergence,
    whose x ghost cells must be its sheared continuation at the time of the
    state it is taken from), sees across the x faces what it sees inside, on
    one process and where the blocks at the box's x ends take their ghost
    cells from other processes. The sixth difference along x, which is
    (k_x dx)^6 of the wave inside, shows any jump at the faces twenty-fold."""
    a, kx0, ky = 1e-4, -3.0, 1.0
    x, y = mesh()
    phase = np.sin(kx0 * x + ky * y)
    state = {"uu_x": a * ky / math.hypot(kx0, ky) * phase, "uu_y": -a * kx0 / math.hypot(kx0, ky) * phase}
    grid, command, steps = GRID, None, 33
    if split != "one process":
        # Fewer steps: eight processes of one worker take 0.4 s a step here.
        grid, steps = box_grid((64, 64, 64)), 12
        command = [os.environ["SHEAR_MPIEXEC"], "--oversubscribe", "--allow-run-as-root", "-x", "OMP_NUM_THREADS=1",
                   "-np", "8", MPI_KEPLER, "--blocks", split, "--continue", "--steps"]
    run_dir = run(tmp_path, "kepler", state, steps, grid=grid, command=command)
    shift = Q["kepler"] * OMEGA["kepler"] * L * read_grid_info(run_dir).time
    for name in ("uu_x", "uu_y"):
        f = field(run_dir, name, grid)
        # The wave does not depend on z: the last plane too, which the 2 x 2
        # x 2 split keeps on other processes than the first.
        for plane in (0, -1):
            across, inside = sixth_differences_along_x(f[plane], shift)
            # Measured (one process, 64 x 64 x 8): u_x 2.28e-4 A across,
            # 2.19e-4 A inside (with the divergence's x faces periodic
            # copies: 7.8e-2 A across; with them sheared at the
            # destinations' time: 3.8e-4 A); 2 x 2 x 2, 12 steps: 2.36e-4 A
            # across, 2.35e-4 A inside (3.7e-3 A with the divergence's x
            # faces left periodic copies between processes).
            assert np.max(across) < 1.2 * np.max(inside), (name, np.max(across) / a, np.max(inside) / a)
            assert np.max(inside) > 1e-4 * a  # the wave is there to difference


def inertial_acoustic_operator(k):
    """The semi-discrete linear operator of an axisymmetric wave exp(i k x) on
    v = (lnrho, u_x, u_y) in the Keplerian box, with the sixth-order
    stencils' modified wavenumbers: k1 of the first difference (the pressure,
    the continuity, the background shear's stress and, twice, the grad-div
    term) and k2^2 of the second (the Laplacian)."""
    q, omega, dx = Q["kepler"], OMEGA["kepler"], L / N[0]
    th = k * dx
    k1 = (45 * math.sin(th) - 9 * math.sin(2 * th) + math.sin(3 * th)) / (30 * dx)
    k2 = (245 - 270 * math.cos(th) + 27 * math.cos(2 * th) - 2 * math.cos(3 * th)) / (90 * dx * dx)
    return np.array([[0, -1j * k1, 0],
                     [-1j * k1 * CS ** 2, -NU * (k2 + k1 ** 2 / 3), 2 * omega],
                     [-1j * NU * q * omega * k1, -(2 - q) * omega, -NU * k2]])


@pytest.mark.parametrize("k", [1, 2])
def test_the_viscous_inertial_acoustic_wave_damps_as_its_discrete_eigenproblem_says(tmp_path, k):
    """d/dt (s, u_x, u_y) = M (s, u_x, u_y) for s = lnrho ~ exp(i k x):
        ds/dt   = -i k u_x
        du_x/dt = -i k c_s^2 s - (4/3) nu k^2 u_x + 2 Omega u_y
        du_y/dt = -i nu q Omega k s - (2 - q) Omega u_x - nu k^2 u_y
    (-i nu q Omega k s: the background shear's viscous stress), with the
    stencils' modified wavenumbers, and each step of the run multiplies it by
    1 + z + z^2/2 + z^3/6, z = dt M. Started as the real part of the eigenvector
    of the wave that travels towards +x, the wave keeps its shape and its
    complex amplitude turns and decays as the eigenvalue says."""
    amplitude = 1e-4
    m = inertial_acoustic_operator(k)
    eigenvalues, vectors = np.linalg.eig(m)
    wave = int(np.argmax(eigenvalues.imag))  # -i omega with omega < 0: exp(i(kx + |omega| t))
    v0 = amplitude * vectors[:, wave] / np.max(np.abs(vectors[:, wave]))
    x, _ = mesh()
    xs = x[0, 0]
    state = {f: np.real(v0[n] * np.exp(1j * k * x)) for n, f in enumerate(("lnrho", "uu_x", "uu_y"))}
    run_dir = run(tmp_path, "kepler", state, 700)
    dts = read_ts(run_dir)["dt"]
    # The complex amplitudes at the end, in the eigenvectors' basis.
    end = np.array([2 * np.mean(field(run_dir, f) * np.exp(-1j * k * xs)) for f in ("lnrho", "uu_x", "uu_y")])
    measured = np.linalg.solve(vectors, end)[wave] / np.linalg.solve(vectors, v0)[wave]
    z = dts[:, None] * eigenvalues[None, :]
    expected = np.prod(1 + z + z ** 2 / 2 + z ** 3 / 6, axis=0)[wave]
    t = float(np.sum(dts))
    damping, expected_damping = -math.log(abs(measured)) / t, -math.log(abs(expected)) / t
    turn = np.angle(measured / expected)
    # Measured over t = 4.8: k = 1 0.0025012 against 0.0025012, k = 2
    # 0.0280012 against 0.0280011; phases within 4e-7. Without the stress
    # term the damping would be 0.01375 and 0.0460.
    assert abs(damping / expected_damping - 1) < 1e-3, (damping, expected_damping)
    assert abs(turn) < 1e-5, turn
    # The other two modes stay unexcited (measured: 2e-7 of the amplitude).
    others = np.delete(np.linalg.solve(vectors, end), wave)
    assert np.max(np.abs(others)) < 1e-5 * amplitude, others
