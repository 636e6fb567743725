"""The kinetic-energy spectrum against exact answers: single Fourier modes
built in real space, a random field of a known power law, Parseval, and a run
directory whose ghost and pad cells must not count."""
import numpy as np
import pytest
from matplotlib.colors import to_rgb
from matplotlib.image import imread

from hydroview.run_config import forcing_shell, read_config
from hydroview.kept_states import kept_states
from hydroview.kinetic_power import (average_spectrum, kinetic_energy_spectrum, run_spectrum, shell_spectrum,
                                     spectrum_figure)

from .support import cli, make_run_dir, write_raw

N = 32


def mode(shape, n, amplitude, phase=0.0, component=0):
    """A velocity with one component amplitude * cos(2 pi n . x / N + phase)
    on a periodic grid of `shape` (NZ, NY, NX); n = (nx, ny, nz)."""
    z, y, x = np.indices(shape)
    arg = 2 * np.pi * (n[0] * x / shape[2] + n[1] * y / shape[1] + n[2] * z / shape[0]) + phase
    u = np.zeros((3,) + shape)
    u[component] = amplitude * np.cos(arg)
    return u


# (wave vector, component, phase, shell, energy of the shell): <cos^2> = 1/2,
# so a mode holds amplitude^2 / 4; the Nyquist mode cos(pi i) is +-1 at every
# point and holds amplitude^2 / 2.
MODES = [
    ((1, 0, 0), 1, 0.3, 1, 0.25),
    ((0, 3, 4), 0, 1.0, 5, 0.25),
    ((2, 2, 1), 2, -2.0, 3, 0.25),
    ((3, 3, 0), 1, 0.7, 4, 0.25),   # |k| = 4.24: rounds down
    ((2, 3, 3), 0, 0.0, 5, 0.25),   # |k| = 4.69: rounds up
    ((5, 5, 5), 2, 0.1, 9, 0.25),   # |k| = 8.66
    ((-4, 7, 0), 0, 2.5, 8, 0.25),  # |k| = 8.06
    ((N // 2, 0, 0), 1, 0.0, N // 2, 0.5),
]


@pytest.mark.parametrize("n,component,phase,shell,energy", MODES, ids=[str(m[0]) for m in MODES])
def test_a_single_mode_sits_in_its_shell_with_its_energy(n, component, phase, shell, energy):
    amplitude = 0.37
    k, e = shell_spectrum(mode((N, N, N), n, amplitude, phase, component))
    assert k[shell] == shell
    assert e[shell] == pytest.approx(energy * amplitude ** 2, rel=1e-12)
    assert np.delete(e, shell).max() < 1e-28


def test_modes_in_several_shells_and_a_mean_flow_add_up():
    u = mode((N, N, N), (1, 0, 0), 1.0) + mode((N, N, N), (0, 0, 6), 0.5, component=2)
    u[1] += 0.2  # uniform flow: all of it at k = 0
    _, e = shell_spectrum(u)
    assert e[0] == pytest.approx(0.5 * 0.2 ** 2, rel=1e-12)
    assert e[1] == pytest.approx(0.25, rel=1e-12)
    assert e[6] == pytest.approx(0.25 * 0.25, rel=1e-12)
    assert e.sum() == pytest.approx(e[0] + e[1] + e[6], rel=1e-12)


def test_wave_numbers_count_in_units_of_the_x_side_on_a_long_box():
    # A 32 x 16 x 8 box of equal spacing: sides Lx = 4 Lz, Ly = 2 Lz. One
    # wave along y is k = 2 pi / Ly = 2 (2 pi / Lx); one along z is 4; three
    # along x and one along y make sqrt(13), shell 4.
    shape, sides = (8, 16, 32), (1.0, 2.0, 4.0)
    for n, shell in (((1, 0, 0), 1), ((0, 1, 0), 2), ((0, 0, 1), 4), ((3, 1, 0), 4)):
        _, e = shell_spectrum(mode(shape, n, 1.0), sides)
        assert e[shell] == pytest.approx(0.25, rel=1e-12), n


def test_a_random_field_of_a_known_power_law():
    # White noise filtered by |k|^(-alpha/2) in every component: each mode's
    # expected |u_k|^2 is |k|^-alpha / N^3, so the expected shell energy is
    # (3/2) / N^3 times the sum of |k|^-alpha over the shell, and with
    # alpha = 11/3 the spectrum falls as k^(-5/3).
    n, alpha = 64, 11.0 / 3.0
    rng = np.random.default_rng(5)
    waves = np.fft.fftfreq(n, 1.0 / n)
    kz, ky, kx = np.meshgrid(waves, waves, waves, indexing="ij")
    length = np.sqrt(kx ** 2 + ky ** 2 + kz ** 2)
    gain = np.where(length > 0, length, 1.0) ** (-alpha / 2) * (length > 0)
    u = np.real(np.fft.ifftn(np.fft.fftn(rng.standard_normal((3, n, n, n)), axes=(1, 2, 3)) * gain, axes=(1, 2, 3)))
    k, e = shell_spectrum(u)

    # The expectation, summed over the lattice shell by shell in plain Python.
    expected, modes = np.zeros(len(k)), np.zeros(len(k))
    values = [m if m < n // 2 else m - n for m in range(n)]
    for a in values:
        for b in values:
            for c in values:
                r2 = a * a + b * b + c * c
                if r2:
                    shell = int(np.floor(np.sqrt(r2) + 0.5))
                    expected[shell] += 1.5 * r2 ** (-alpha / 2) / n ** 3
                    modes[shell] += 1
    assert e[0] < 1e-30
    # Each shell is a sum of 3 N_k / 2 independent squared Gaussians pairs.
    for shell in range(2, n // 2):
        spread = 1 / np.sqrt(1.5 * modes[shell])
        assert abs(e[shell] / expected[shell] - 1) < 5 * spread, shell
    slope = np.polyfit(np.log(k[4:n // 2]), np.log(e[4:n // 2]), 1)[0]
    assert slope == pytest.approx(-5.0 / 3.0, abs=0.05)
    # Parseval: the shells hold the whole kinetic energy.
    assert e.sum() == pytest.approx(0.5 * np.mean(np.sum(u ** 2, axis=0)), rel=1e-12)


# A run directory: an 8 x 6 x 4 domain (distinct sizes show a mixed-up axis)
# with a pad of 3 in x and 2 ghost cells.
COMP, PAD, BOUND = (8, 6, 4), 3, 2
NX, NY, NZ = COMP[0] + 2 * PAD, COMP[1] + 2 * BOUND, COMP[2] + 2 * BOUND
RECORD = "NU_VISC 0.015\nLFORCING 1\nFORCING 1e-05\nKK1 4.5\nKK2 5.5\nMAX_STEPS 300\n"


def padded(domain_field, junk):
    """A padded grid array with `domain_field` (NZ, NY, NX of the domain) in
    its computational cells and `junk` everywhere else."""
    grid = np.full((NZ, NY, NX), junk, dtype=float)
    grid[BOUND:BOUND + COMP[2], BOUND:BOUND + COMP[1], PAD:PAD + COMP[0]] = domain_field
    return grid


@pytest.fixture
def run(tmp_path):
    # Equal spacing of 0.5: sides 4, 3, 2. u_z = cos(2 pi y / Ly) is one wave
    # along y, k = 4/3 in units of 2 pi / Lx: shell 1.
    run = make_run_dir(tmp_path, NX, NY, NZ, COMP, PAD, BOUND)
    shape = COMP[::-1]
    final = mode(shape, (0, 1, 0), 2.0, component=2)
    initial = mode(shape, (2, 0, 0), 1.0, component=0)  # k = 2: shell 2
    for c, name in enumerate(("uu_x", "uu_y", "uu_z")):
        write_raw(run / "data" / f"{name}.dat", padded(final[c], 1e6))
        write_raw(run / "data" / f"{name}0.dat", padded(initial[c], -1e6))
    return run


def test_a_run_spectrum_uses_the_computational_domain_only(run):
    k, e = kinetic_energy_spectrum(run)
    assert e[1] == pytest.approx(1.0, rel=1e-6) and e.sum() == pytest.approx(1.0, rel=1e-6)
    k, e = kinetic_energy_spectrum(run, initial=True)
    assert e[2] == pytest.approx(0.25, rel=1e-6) and e.sum() == pytest.approx(0.25, rel=1e-6)


def test_the_run_record_gives_the_box_sides(run):
    # A record of sides 8, 3, 2 (x, y, z) instead of the grid's 4, 3, 2: the
    # wave along y is now k = 8/3 in units of 2 pi / Lx, shell 3.
    (run / "data" / "config.ac").write_text("DOMAIN_SIZE_X 8\nDOMAIN_SIZE_Y 3\nDOMAIN_SIZE_Z 2\n")
    k, e = kinetic_energy_spectrum(run)
    assert e[3] == pytest.approx(1.0, rel=1e-6)


def test_the_record_reader(run, tmp_path):
    assert read_config(run) is None and forcing_shell(read_config(run)) is None
    (run / "data" / "config.ac").write_text(RECORD)
    config = read_config(run)
    assert config == {"NU_VISC": 0.015, "LFORCING": 1, "FORCING": 1e-5, "KK1": 4.5, "KK2": 5.5, "MAX_STEPS": 300}
    assert isinstance(config["MAX_STEPS"], int) and isinstance(config["FORCING"], float)
    assert forcing_shell(config) == (4.5, 5.5)
    assert forcing_shell(dict(config, LFORCING=0)) is None
    (run / "data" / "config.ac").write_text("NU_VISC 0.015\nLFORCING\n")
    with pytest.raises(ValueError, match=r"config.ac:2: not a 'NAME VALUE' line"):
        read_config(run)


def shaded_pixels(path):
    """Pixels of the forcing shell's band: tab:orange at alpha 0.25 on white."""
    image = imread(path)[..., :3]
    band = np.array([1.0, 0.8745, 0.764])
    return int(np.sum(np.all(np.abs(image - band) < 0.02, axis=-1)))


def cubic_run(path, record, scale=1.0, time=0.25):
    """A 16^3 run with waves in shells 2, 5 and 7 (amplitudes times `scale`),
    and the given record."""
    n, pad, bound = 16, 2, 1
    run = make_run_dir(path, n + 2 * pad, n + 2 * bound, n + 2 * bound, (n, n, n), pad, bound, time=time)
    u = mode((n,) * 3, (2, 0, 0), 1.0, component=1) + mode((n,) * 3, (0, 3, 4), 0.3 * scale, component=0)
    u += mode((n,) * 3, (7, 0, 0), 0.1 * scale ** 2, component=2)
    for c, name in enumerate(("uu_x", "uu_y", "uu_z")):
        grid = np.zeros((n + 2 * bound, n + 2 * bound, n + 2 * pad))
        grid[bound:-bound, bound:-bound, pad:-pad] = u[c]
        write_raw(run / "data" / f"{name}.dat", grid)
    (run / "data" / "config.ac").write_text(record)
    return run


def test_the_command_draws_the_spectrum_and_marks_a_forcing_shell(tmp_path):
    forced = cubic_run(tmp_path / "forced", RECORD)
    done = cli("spectrum", forced, "--dpi", 50)
    assert done.returncode == 0, done.stderr
    picture = forced / "spectrum.png"
    assert done.stdout == f"wrote {picture}: sum of E(k) = 0.275, most energetic shell k = 2\n"
    assert imread(picture).shape[:2] == (250, 300)
    unforced = cubic_run(tmp_path / "unforced", RECORD.replace("LFORCING 1", "LFORCING 0"))
    assert cli("spectrum", unforced, "--dpi", 50).returncode == 0
    assert shaded_pixels(picture) > 300 and shaded_pixels(unforced / "spectrum.png") == 0


def test_the_legend_leaves_the_curve_free(tmp_path):
    """The legend sits below the axes, clear of the curve, the shell and the
    guide whatever course the spectrum takes."""
    fig = spectrum_figure([run_spectrum(cubic_run(tmp_path / "forced", RECORD))])
    fig.canvas.draw()
    ax = fig.axes[0]
    legend = ax.get_legend()
    assert [t.get_text() for t in legend.get_texts()] == ["E(k)", "forcing shell 4.5 < k < 5.5", "$k^{-5/3}$"]
    renderer = fig.canvas.get_renderer()
    box = legend.get_window_extent(renderer)
    assert box.y1 < ax.get_window_extent(renderer).y0 and box.y0 >= fig.bbox.y0


def test_the_command_refuses_a_field_at_rest(run):
    for name in ("uu_x", "uu_y", "uu_z"):
        write_raw(run / "data" / f"{name}.dat", np.zeros((NZ, NY, NX)))
    done = cli("spectrum", run)
    assert done.returncode == 1
    assert "no energy at k >= 1" in done.stderr


def run_with_kept_states(tmp_path):
    """A run with three kept states at steps 20, 40, 60 (t = 1, 2, 3) whose
    spectra differ in shells 5 and 7, and a folder being kept (not one)."""
    run = cubic_run(tmp_path / "run", RECORD, time=3.0)
    for step, scale in ((20, 1.0), (40, 2.0), (60, 0.5)):
        cubic_run(run / "data" / "states" / str(step), RECORD, scale, time=step / 20)
    (run / "data" / "states" / "80.saving" / "data").mkdir(parents=True)
    return run


def test_the_averaged_spectrum_is_the_mean_of_the_single_ones(tmp_path):
    run = run_with_kept_states(tmp_path)
    states = kept_states(run)
    assert [(s.step, s.time) for s in states] == [(20, 1.0), (40, 2.0), (60, 3.0)]
    singles = np.array([kinetic_energy_spectrum(s.run_dir)[1] for s in states])
    k, mean, spread = average_spectrum([s.run_dir for s in states])
    assert np.array_equal(k, np.arange(len(mean)))
    np.testing.assert_allclose(mean, (singles[0] + singles[1] + singles[2]) / 3, rtol=1e-12, atol=1e-30)
    np.testing.assert_allclose(spread, np.sqrt(((singles - mean) ** 2).mean(axis=0)), rtol=1e-12, atol=1e-30)
    # Shell 2 is the same in every state, shell 5 is not.
    assert spread[2] < 1e-12 * mean[2] and spread[5] > 0.1 * mean[5]
    assert [s.step for s in kept_states(run, since=2.0)] == [40, 60]


def test_the_command_averages_over_the_kept_states(tmp_path):
    run = run_with_kept_states(tmp_path)
    done = cli("spectrum", run, "--average", "--dpi", 50)
    assert done.returncode == 0, done.stderr
    mean = average_spectrum([s.run_dir for s in kept_states(run)])[1]
    assert done.stdout.splitlines()[0] == (f"wrote {run / 'spectrum_average.png'} (mean of 3 kept states, steps 20 "
                                           f"to 60, t = 1 to 3): sum of E(k) = {mean.sum():.6g}, most energetic "
                                           "shell k = 2")
    assert "--since T averages those at t >= T only" in done.stdout.splitlines()[1]  # what a transient needs
    assert imread(run / "spectrum_average.png").shape[:2] == (250, 300)
    since = cli("spectrum", run, "--average", "--since", "2.5", "-o", tmp_path / "late.png")
    assert since.returncode == 0, since.stderr
    assert since.stdout.startswith(f"wrote {tmp_path / 'late.png'} (mean of 1 kept states, steps 60 to 60, t = 3 to 3)")
    assert "--since" not in since.stdout
    for args, words in ((["--average", "--since", "9"], "no kept states at t >= 9"),
                        (["--since", "1"], "--since goes with --average")):
        refused = cli("spectrum", run, *args)
        assert refused.returncode == 1 and words in refused.stderr, refused.stderr
    assert cli("spectrum", run, "--average", "--initial").returncode == 2
    info = cli("info", run)
    assert "kept states in data/states/: 3\n  step 20: t = 1\n  step 40: t = 2\n  step 60: t = 3\n" in info.stdout


def test_the_band_of_an_average_stays_on_the_log_axis(tmp_path):
    """Where the spread exceeds the mean (few, unlike states) the band runs
    down to the axis's bottom: the pixels just above it at that shell are the
    band's colour; every band edge above 0 (down to twelve decades below the
    peak, past the float32 noise of empty shells) is on the axis."""
    run = run_with_kept_states(tmp_path)
    spectrum = run_spectrum(run, states=kept_states(run))
    low = spectrum.energy - spectrum.spread
    reaching_zero = [k for k in spectrum.k[spectrum.shown] if low[k] <= 0 < spectrum.energy[k] - 1e-12]
    assert reaching_zero  # the case of the fault: E - σ < 0 in a shell
    fig = spectrum_figure([spectrum])
    ax = fig.axes[0]
    bottom = ax.get_ylim()[0]
    assert bottom <= low[spectrum.shown & (low > 1e-12 * spectrum.energy.max())].min()
    fig.canvas.draw()
    pixels = np.asarray(fig.canvas.buffer_rgba())[::-1, :, :3] / 255  # rows from the bottom, as display y
    band = 0.8 + 0.2 * np.array(to_rgb("C0"))  # alpha 0.2 on white
    for k in reaching_zero:
        x, y = ax.transData.transform((k, bottom * 1.05))
        assert np.abs(pixels[int(y) + 1, int(x) + 1] - band).max() < 0.03, k


def test_several_runs_in_one_spectrum(tmp_path):
    """One curve per run in a colour of its own, a legend entry each with its
    grid, parameters and what was drawn; the forcing shell they share once."""
    a = cubic_run(tmp_path / "a", RECORD)
    b = cubic_run(tmp_path / "b", RECORD, scale=2.0)
    out = tmp_path / "both.png"
    done = cli("spectrum", a, b, "-o", out, "--dpi", 50)
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [f"wrote {out}: 2 runs",
                                        f"  {a}: sum of E(k) = 0.275, most energetic shell k = 2",
                                        f"  {b}: sum of E(k) = {kinetic_energy_spectrum(b)[1].sum():.6g}, most "
                                        "energetic shell k = 2"]
    fig = spectrum_figure([run_spectrum(a), run_spectrum(b)])
    ax = fig.axes[0]
    curves = [line for line in ax.get_lines() if line.get_linestyle() == "-"]
    assert len(curves) == 2 and curves[0].get_color() != curves[1].get_color()
    for curve, run in zip(curves, (a, b)):
        k, energy = kinetic_energy_spectrum(run)
        assert np.allclose(curve.get_ydata(), energy[np.isin(k, curve.get_xdata())])
    texts = [t.get_text() for t in ax.get_legend().get_texts()]
    assert texts[0].startswith(f"{a}: 16³, ν = ") and texts[0].endswith("final snapshot (t = 0.25)")
    assert sum(text.startswith(f"{b}: 16³") for text in texts) == 1
    assert sum(text.startswith("forcing shell") for text in texts) == 1
