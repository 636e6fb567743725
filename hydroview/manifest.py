"""data/state.manifest: what the program says of the run's saved state, a
first line "gpuhydro-state 1" and then one "KEY VALUE..." per line (the
time at full precision, the steps made, where the run's loop stood, each
file's size and checksum). Keys a reader does not know are left alone."""
from .errors import FormatError
from .grid import data_path

FORMAT = "gpuhydro-state 1"


def read_manifest(run_dir):
    """The manifest's keys as a dict KEY -> list of the words after it (a key
    given more than once, as "file" is, keeps the last), or None for a run
    directory without one (a run from before manifests)."""
    path = data_path(run_dir, "state.manifest")
    try:
        lines = path.read_text(encoding="ascii").splitlines()
    except FileNotFoundError:
        return None
    except (OSError, UnicodeDecodeError) as err:
        raise FormatError(f"{path}: {getattr(err, 'strerror', None) or err}") from None
    if not lines or lines[0] != FORMAT:
        raise FormatError(f"{path}: its first line is not '{FORMAT}'")
    return {words[0]: words[1:] for words in (line.split() for line in lines[1:]) if words}


def next_cut(run_dir):
    """(time, number) of the next animation cut the run would take, as its
    manifest records them, or None when it does not."""
    keys = read_manifest(run_dir) or {}
    try:
        return float(keys["next_cut_time"][0]), int(keys["next_cut_number"][0])
    except (KeyError, IndexError, ValueError):
        return None
