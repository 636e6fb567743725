"""The kinetic-energy spectrum E(k) of a snapshot.

With u = sum over wave vectors n of u_n exp(i n . x), the discrete Fourier
series of the velocity on the periodic computational domain, E(k) is the sum
of |u_n|^2 / 2 (all three components) over the shell of wave vectors with
k - 1/2 <= |n| < k + 1/2: the shell average of |u_n|^2 / 2 times the number of
modes in the shell. Wave numbers are in units of 2 pi / L (L the side of the
box along x), so on the delivered cubic box they are the whole numbers of the
lattice, and the sum of E(k) over all k is the kinetic energy per unit mass,
<|u|^2> / 2 over the domain (Parseval).
"""
from pathlib import Path

import numpy as np

from .grid import domain, read_grid_info
from .plots import new_figure
from .readers import read_snapshots
from .run_config import forcing_shell, read_config

VELOCITY = ("uu_x", "uu_y", "uu_z")


def domain_velocity(run_dir, initial=False):
    """The velocity of the final (or the initial) snapshot on the computational
    domain only, as a (3, NZ, NY, NX) float64 array."""
    grid = read_grid_info(run_dir)
    fields = read_snapshots(run_dir, VELOCITY, initial, grid)
    return np.stack([domain(f, grid) for f in fields]).astype(float)


def box_sides(run_dir, shape):
    """(Lz, Ly, Lx): from the run's record when it has one, else from the grid
    spacing of data/grid_info.ac."""
    config = read_config(run_dir)
    if config and all(f"DOMAIN_SIZE_{a}" in config for a in "XYZ"):
        return tuple(float(config[f"DOMAIN_SIZE_{a}"]) for a in "ZYX")
    grid = read_grid_info(run_dir)
    return tuple(n * d for n, d in zip(shape, (grid.dz, grid.dy, grid.dx)))


def shell_spectrum(u, sides=None):
    """(k, E) of a periodic velocity field u of shape (3, NZ, NY, NX): k the
    shell numbers 0, 1, ... (units of 2 pi / Lx), E the energy in each shell.
    `sides` (Lz, Ly, Lx) matter only for a box that is not a cube."""
    u = np.asarray(u, dtype=float)
    shape = u.shape[1:]
    sides = sides or (1.0,) * 3
    coefficients = np.fft.fftn(u, axes=(1, 2, 3)) / np.prod(shape)
    power = 0.5 * np.sum(np.abs(coefficients) ** 2, axis=0)
    # Lattice wave numbers along each axis (fftfreq puts the Nyquist one at
    # -N/2), rescaled to units of 2 pi / Lx.
    waves = [np.fft.fftfreq(n, 1.0 / n) * (sides[2] / side) for n, side in zip(shape, sides)]
    kz, ky, kx = np.meshgrid(*waves, indexing="ij")
    shells = np.floor(np.sqrt(kx ** 2 + ky ** 2 + kz ** 2) + 0.5).astype(int)
    energy = np.bincount(shells.ravel(), weights=power.ravel())
    return np.arange(len(energy)), energy


def kinetic_energy_spectrum(run_dir, initial=False):
    """(k, E) of the final (or the initial) snapshot of a run."""
    u = domain_velocity(run_dir, initial)
    return shell_spectrum(u, box_sides(run_dir, u.shape[1:]))


def average_spectrum(run_dirs):
    """(k, mean E, spread of E) over the final snapshots of several run
    directories (the kept states of a run): per shell the mean and the
    standard deviation of the single spectra (0 for one state)."""
    spectra = [kinetic_energy_spectrum(r)[1] for r in run_dirs]
    if not spectra:
        raise ValueError("no state to average over")
    shells = max(len(e) for e in spectra)
    table = np.array([np.pad(e, (0, shells - len(e))) for e in spectra])
    return np.arange(shells), table.mean(axis=0), table.std(axis=0)


def guide_anchor(k, energy, shell):
    """The shell a k^(-5/3) guide line passes through: the first one past the
    forcing shell of a forced run, else the most energetic one (k >= 1)."""
    if shell is not None:
        past = k[(k > shell[1]) & (energy > 0)]
        if len(past):
            return int(past[0])
    return int(k[1:][np.argmax(energy[1:])])


def spectrum_figure(run_dir, initial=False, states=None):
    """E(k) on log axes up to the Nyquist wave number, with the forcing shell
    of a forced run and a k^(-5/3) guide; returns (figure, (k, E)). With
    `states` (kept states of the run, KeptState), the mean over their
    spectra with a band of one standard deviation around it."""
    if states:
        k, energy, spread = average_spectrum([s.run_dir for s in states])
    else:
        (k, energy), spread = kinetic_energy_spectrum(run_dir, initial), None
    grid = read_grid_info(run_dir)
    nyquist = min(grid.comp_x, grid.comp_y, grid.comp_z) // 2
    shown = (k >= 1) & (k <= nyquist) & (energy > 0)
    if not shown.any():
        raise RuntimeError(f"{run_dir}: the velocity has no energy at k >= 1: nothing to draw")
    shell = forcing_shell(read_config(run_dir))

    fig = new_figure()
    ax = fig.add_subplot()
    ax.loglog(k[shown], energy[shown], "o-", ms=3, label="mean E(k)" if states else "E(k)")
    if states:
        low = np.maximum(energy - spread, energy * 1e-3)
        ax.fill_between(k[shown], low[shown], (energy + spread)[shown], color="tab:blue", alpha=0.2,
                        label="± one standard deviation")
    if shell is not None:
        ax.axvspan(*shell, color="tab:orange", alpha=0.25, label=f"forcing shell {shell[0]:g} < k < {shell[1]:g}")
    anchor = guide_anchor(k, energy, shell)
    guide_k = np.arange(anchor, nyquist + 1)
    ax.loglog(guide_k, energy[anchor] * (guide_k / anchor) ** (-5.0 / 3.0), "--", color="gray",
              label="$k^{-5/3}$")
    ax.set_xlabel("k (units of 2π/L)")
    ax.set_ylabel("E(k)")
    ax.set_ylim(bottom=max(energy[shown].min(), energy[shown].max() * 1e-12))
    if states:
        ax.set_title(f"kinetic energy spectrum, mean of {len(states)} kept states\n"
                     f"t = {states[0].time:.4g} to {states[-1].time:.4g} (steps {states[0].step} to "
                     f"{states[-1].step}), Σ E(k) = {energy.sum():.4g}")
    else:
        which, time = ("initial", 0.0) if initial else ("final", grid.time)
        ax.set_title(f"kinetic energy spectrum, {which} snapshot (t = {time:g})\n"
                     f"Σ E(k) = {energy.sum():.4g}")
    # Below the axes: inside, it covers the curve wherever the spectrum runs.
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=3, fontsize="small")
    return fig, (k, energy)


def plot_spectrum(run_dir, out, initial=False, dpi=100, states=None):
    """The spectrum_figure of a run saved to `out`; returns (k, E)."""
    fig, spectrum = spectrum_figure(run_dir, initial, states)
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=dpi)
    return spectrum
