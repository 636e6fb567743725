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
from typing import NamedTuple

import numpy as np

from .figures import figure_title, new_figure
from .grid import domain, read_grid_info
from .quantities import C_S2
from .readers import read_snapshots
from .run_config import forcing_shell, read_config
from .run_label import parameters, run_name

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


class RunSpectrum(NamedTuple):
    """E(k) of one run as a picture shows it: of a snapshot, or the mean over
    kept states with its spread (None for a snapshot)."""
    run_dir: Path
    k: np.ndarray
    energy: np.ndarray
    spread: object
    states: tuple  # the KeptStates averaged over, () for a snapshot
    initial: bool
    grid: object

    @property
    def nyquist(self):
        return min(self.grid.comp_x, self.grid.comp_y, self.grid.comp_z) // 2

    @property
    def shown(self):
        """The shells drawn: 1 to the Nyquist wave number, with energy."""
        return (self.k >= 1) & (self.k <= self.nyquist) & (self.energy > 0)

    def what(self):
        """What the spectrum is of, in words."""
        if self.states:
            first, last = self.states[0], self.states[-1]
            return (f"mean of {len(self.states)} kept states, steps {first.step} to {last.step}, "
                    f"t = {first.time:.4g} to {last.time:.4g}")
        return f"{'initial' if self.initial else 'final'} snapshot (t = {0.0 if self.initial else self.grid.time:g})"


def run_spectrum(run_dir, initial=False, states=None):
    """The RunSpectrum of a run: of its final (or initial) snapshot, or with
    `states` (KeptStates of the run) their mean."""
    if states:
        k, energy, spread = average_spectrum([s.run_dir for s in states])
    else:
        (k, energy), spread = kinetic_energy_spectrum(run_dir, initial), None
    spectrum = RunSpectrum(Path(run_dir), k, energy, spread, tuple(states or ()), initial, read_grid_info(run_dir))
    if not spectrum.shown.any():
        raise RuntimeError(f"{run_dir}: the velocity has no energy at k >= 1: nothing to draw")
    return spectrum


def axis_bottom(spectra):
    """The lower end of the E axis: the least energy drawn, or of the lower
    edges of the bands that stay above 0, at most twelve decades below the
    greatest."""
    lows = []
    for s in spectra:
        lows.append(s.energy[s.shown])
        if s.spread is not None:
            edge = (s.energy - s.spread)[s.shown]
            lows.append(edge[edge > 0])
    low = min(a.min() for a in lows if a.size)
    return max(low, max(s.energy[s.shown].max() for s in spectra) * 1e-12) / 1.5


def spectrum_figure(spectra):
    """E(k) of one run or several (RunSpectrum each, a colour each) on log
    axes up to the Nyquist wave number, with the forcing shell of a forced run
    and a k^(-5/3) guide through the first. A mean over kept states has a band
    of one standard deviation around it, down to the axis's bottom where it
    reaches 0. Returns the figure."""
    several = len(spectra) > 1
    fig = new_figure((6.0, 5.0 + 0.3 * len(spectra))) if several else new_figure()
    ax = fig.add_subplot()
    bottom = axis_bottom(spectra)
    shells = []
    for n, s in enumerate(spectra):
        colour, shown = f"C{n}", s.shown
        name = "mean E(k)" if s.states else "E(k)"
        label = f"{s.run_dir}: {parameters(s.run_dir, s.grid)}, {s.what()}" if several else name
        ax.loglog(s.k[shown], s.energy[shown], "o-", ms=3, color=colour, label=label)
        if s.spread is not None:
            low = np.maximum(s.energy - s.spread, bottom)  # where it reaches 0, to the axis's bottom
            ax.fill_between(s.k[shown], low[shown], (s.energy + s.spread)[shown], color=colour, alpha=0.2,
                            label=None if several else "± one standard deviation")
        shell = forcing_shell(read_config(s.run_dir))
        if shell is not None and shell not in shells:
            shells.append(shell)
            ax.axvspan(*shell, color="tab:orange", alpha=0.25, label=f"forcing shell {shell[0]:g} < k < {shell[1]:g}")
    first = spectra[0]
    anchor = guide_anchor(first.k, first.energy, shells[0] if shells else None)
    guide_k = np.arange(anchor, first.nyquist + 1)
    ax.loglog(guide_k, first.energy[anchor] * (guide_k / anchor) ** (-5.0 / 3.0), "--", color="gray",
              label="$k^{-5/3}$")
    ax.set_xlabel("k (units of 2π/L)")
    ax.set_ylabel(f"E(k) [{C_S2} per unit k]")
    ax.set_ylim(bottom=bottom)
    if several:
        lines = [f"kinetic energy spectra of {len(spectra)} runs"]
    else:
        lines = [f"kinetic energy spectrum of {run_name(first.run_dir)}, {first.what()}",
                 f"{parameters(first.run_dir, first.grid)}; Σ E(k) = {first.energy.sum():.4g}"]
    figure_title(fig, lines)
    # Below the axes: inside, it covers the curve wherever the spectrum runs.
    ax.legend(loc="upper center", bbox_to_anchor=(0.5, -0.14), ncol=1 if several else 3, fontsize="small")
    return fig


def plot_spectrum(spectra, out, dpi=100):
    """The spectrum_figure of RunSpectrums saved to `out`."""
    fig = spectrum_figure(spectra)
    Path(out).parent.mkdir(parents=True, exist_ok=True)
    fig.savefig(out, dpi=dpi)
