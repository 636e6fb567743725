"""Opening a run's files as the program does, and checking a state against
its manifest.

Only regular files are read: a symbolic link, a FIFO, a device or a
directory in a file's place is refused with what it is, and no open waits
for the other end of a FIFO. A state's manifest (data/state.manifest for the
run's state, data/state0.manifest for the initial one) lists each file of
the state with its size and CRC-32; a file that does not match is refused,
and a run from before manifests is read with a warning that its state could
not be verified.
"""
import fcntl
import os
import stat
import time
import warnings
import zlib
from pathlib import Path

from .errors import DataWarning, FormatError

MANIFEST_FORMAT = "gpuhydro-state 1"
# A manifest of a few files is far smaller.
MANIFEST_LIMIT = 1 << 16


def _kind(mode):
    if stat.S_ISDIR(mode):
        return "it is a directory"
    if stat.S_ISLNK(mode):
        return "it is a symbolic link"
    if stat.S_ISFIFO(mode):
        return "it is a FIFO"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "it is a device"
    return "it is not a regular file"


def open_regular(path):
    """The regular file at path, opened for binary reading without following
    a link and without blocking. FileNotFoundError when there is none; a
    FormatError naming it when anything else stands in its place."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        raise
    except OSError as err:
        try:
            mode = os.lstat(path).st_mode
        except OSError:
            mode = None
        reason = _kind(mode) if mode is not None and not stat.S_ISREG(mode) else err.strerror
        raise FormatError(f"{path}: {reason}") from None
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        raise FormatError(f"{path}: {_kind(mode)}")
    # A regular file never blocks: reads go on as usual.
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    return os.fdopen(fd, "rb")


def read_bytes(path, limit=None):
    """The bytes of the regular file at path (at most `limit`, else a
    FormatError)."""
    with open_regular(path) as f:
        data = f.read() if limit is None else f.read(limit + 1)
    if limit is not None and len(data) > limit:
        raise FormatError(f"{path}: longer than {limit} bytes")
    return data


def parse_manifest(path, text):
    """The manifest's files as {name: (size, crc)}, with its time and step
    (and, where the run recorded its loop, the time and number of its next
    animation cut)."""
    lines = text.split("\n")
    if not lines or lines[0] != MANIFEST_FORMAT or not text.endswith("\n") or "\0" in text:
        raise FormatError(f"{path}: not a state manifest (its first line is not '{MANIFEST_FORMAT}')")
    manifest = {"files": {}}
    for n, line in enumerate(lines[1:-1], 2):
        words = line.split()
        try:
            if words[:1] == ["time"] and len(words) == 2:
                manifest["time"] = float(words[1])
            elif words[:1] == ["step"] and len(words) == 2:
                manifest["step"] = int(words[1])
            elif words[:1] == ["next_cut_time"] and len(words) == 2:
                manifest["next_cut_time"] = float(words[1])
            elif words[:1] == ["next_cut_number"] and len(words) == 2:
                manifest["next_cut_number"] = int(words[1])
            elif words[:1] == ["file"]:
                name, size, crc = words[1:]
                if "/" in name or name in (".", "..") or len(crc) != 8:
                    raise ValueError(name)
                manifest["files"][name] = (int(size), int(crc, 16))
        except ValueError:
            raise FormatError(f"{path}:{n}: not a line of a state manifest: {line!r}") from None
    if "time" not in manifest or "step" not in manifest:
        raise FormatError(f"{path}: no time or no step")
    return manifest


def next_cut(run_dir):
    """(time, number) of the next animation cut of the run's state, as its
    manifest records them; None when it has none or records no cut schedule."""
    path = Path(run_dir) / "data" / "state.manifest"
    try:
        text = read_bytes(path, MANIFEST_LIMIT).decode("ascii")
    except FileNotFoundError:
        return None
    except UnicodeDecodeError:
        raise FormatError(f"{path}: not a state manifest") from None
    manifest = parse_manifest(path, text)
    if "next_cut_number" not in manifest or "next_cut_time" not in manifest:
        return None
    return manifest["next_cut_time"], manifest["next_cut_number"]


def manifest_of(path):
    """The manifest of the state the file at path belongs to (None for a file
    of no state)."""
    path = Path(path)
    name = path.name
    if name in ("lnrho.dat", "uu_x.dat", "uu_y.dat", "uu_z.dat", "grid_info.ac"):
        return path.parent / "state.manifest"
    if name in ("lnrho0.dat", "uu_x0.dat", "uu_y0.dat", "uu_z0.dat"):
        return path.parent / "state0.manifest"
    return None


# A read that finds a save in progress is tried again this many times, this
# many seconds apart (a save puts its files in place within milliseconds).
READ_ATTEMPTS = 50
READ_PAUSE = 0.02


def _manifest_bytes(path):
    """The bytes of the manifest at path, None when there is none."""
    try:
        return read_bytes(path, MANIFEST_LIMIT)
    except FileNotFoundError:
        return None


def _parsed(path, data):
    try:
        return parse_manifest(path, data.decode("ascii"))
    except UnicodeDecodeError:
        raise FormatError(f"{path}: not a state manifest") from None


def _mismatch(path, data, manifest_path, manifest):
    """Why the bytes `data` of path are not the file the manifest lists, or
    None when they are."""
    entry = manifest["files"].get(Path(path).name)
    if entry is None:
        return f"{path}: not listed in {manifest_path}"
    size, crc = len(data), zlib.crc32(data)
    if (size, crc) != entry:
        return (f"{path}: it does not belong to the state of {manifest_path} ({size} bytes, CRC-32 {crc:08x}, not "
                f"the {entry[0]} bytes, {entry[1]:08x} listed)")
    return None


def read_state_files(paths, read=read_bytes):
    """The bytes of the files at `paths`, all of one state (beside one
    manifest, manifest_of), as a list in their order: read(path) for each,
    with the manifest read before and after; they are taken only when the two
    reads agree and every file is the one it lists. While a save is in
    progress (the manifest changes under the read, or files that do not match
    it stand beside an install record) the read is tried again a few times,
    then refused: "a save is in progress (or was interrupted; the next run
    completes it)". A file that does not belong to a state that is not being
    saved is a FormatError naming it; without a manifest the files are taken
    with a DataWarning (a run from before state manifests; the grid
    information alone, which every command reads, goes without one)."""
    paths = [Path(p) for p in paths]
    manifest_path = manifest_of(paths[0])
    if manifest_path is None:
        return [read(p) for p in paths]
    record = manifest_path.with_name(manifest_path.name + ".installing")
    for _ in range(READ_ATTEMPTS):
        before = _manifest_bytes(manifest_path)
        data = [read(p) for p in paths]
        if _manifest_bytes(manifest_path) != before:
            time.sleep(READ_PAUSE)
            continue
        if before is None:
            if any(p.suffix == ".dat" for p in paths):
                warnings.warn(f"{manifest_path} is missing (a run from before state manifests): the state could not "
                              "be verified", DataWarning, stacklevel=3)
            return data
        manifest = _parsed(manifest_path, before)
        why = [w for w in (_mismatch(p, d, manifest_path, manifest) for p, d in zip(paths, data)) if w]
        if not why:
            return data
        # A save whose files were put in place during the read has its record
        # beside the manifest until it is done, and a new manifest after.
        if not record.exists() and _manifest_bytes(manifest_path) == before:
            raise FormatError(why[0])
        time.sleep(READ_PAUSE)
    raise FormatError(f"{manifest_path}: a save is in progress (or was interrupted; the next run completes it)")
