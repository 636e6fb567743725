"""What a picture says about the run it shows: its directory and the
physical parameters of its record (grid, viscosity, forcing, rotation and
shear), so that a picture of one run is not taken for another's."""
from pathlib import Path

from .grid import read_grid_info
from .run_config import forcing_shell, read_config


def run_name(run_dir):
    """The run's directory as titles give it: its own name, marked as a folder."""
    return f"{Path(run_dir).resolve().name}/"


def grid_text(grid):
    sizes = (grid.comp_x, grid.comp_y, grid.comp_z)
    return f"{sizes[0]}³" if len(set(sizes)) == 1 else "×".join(map(str, sizes))


def parameters(run_dir, grid=None):
    """The grid and, where data/config.ac records them, ν, the forcing, Ω
    and q, as one line: "128³, ν = 0.002, forcing 0.0006 at 4.5 < k < 5.5"."""
    grid = grid or read_grid_info(run_dir)
    words = [grid_text(grid)]
    config = read_config(run_dir)
    if config is None:
        return words[0]
    if "NU_VISC" in config:
        words.append(f"ν = {config['NU_VISC']:g}")
    shell = forcing_shell(config)
    if shell is not None:
        words.append(f"forcing {config.get('FORCING', float('nan')):g} at {shell[0]:g} < k < {shell[1]:g}")
    elif "LFORCING" in config:
        words.append("unforced")
    if config.get("LCORIOLIS") or config.get("LSHEAR"):
        words.append(f"Ω = {config.get('OMEGA', float('nan')):g}")
    if config.get("LSHEAR"):
        words.append(f"q = {config.get('Q_SHEAR', float('nan')):g}")
    return ", ".join(words)
