"""data/config.ac: the run constants a run was made with, NAME VALUE per line."""
import os

from .grid import FormatError, data_path, read_text


def read_config(run_dir):
    """The record as a dict NAME -> value (int for whole numbers, else float),
    or None for a run directory without one (a run from before the records)."""
    path = data_path(run_dir, "config.ac")
    try:
        lines = read_text(path).splitlines()
    except FormatError:
        if not os.path.lexists(path):
            return None
        raise
    config = {}
    for n, line in enumerate(lines, 1):
        words = line.split()
        if len(words) != 2:
            raise FormatError(f"{path}:{n}: not a 'NAME VALUE' line: {line!r}")
        name, text = words
        try:
            value = float(text)
        except ValueError:
            raise FormatError(f"{path}:{n}: {text!r} is not a number") from None
        config[name] = int(value) if value.is_integer() and "." not in text and "e" not in text.lower() else value
    return config


def forcing_shell(config):
    """(KK1, KK2) of a forced run's record, else None."""
    if not config or not config.get("LFORCING"):
        return None
    return config["KK1"], config["KK2"]
