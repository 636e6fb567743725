"""Writing output files so that a failure leaves nothing half written: each
file is written under a temporary name next to its place and renamed there
once complete."""
import os
import secrets
import shutil
import tempfile
from contextlib import contextmanager
from pathlib import Path

from .errors import UserError

PICTURE_SUFFIXES = (".png", ".pdf", ".svg")
MOVIE_SUFFIXES = (".mp4", ".mkv")


def temporary_name(path):
    """A fresh hidden name in the folder of `path`, with the same suffix (which
    tells writers the format)."""
    path = Path(path)
    return path.with_name(f".{path.stem}.{os.getpid()}-{secrets.token_hex(4)}.tmp{path.suffix}")


@contextmanager
def replacing(path):
    """Yields a temporary path to write; renames it to `path` when the block
    ends normally and removes it when the block raises."""
    path = Path(path)
    temporary = temporary_name(path)
    try:
        yield temporary
        os.replace(temporary, path)
    except OSError as err:
        temporary.unlink(missing_ok=True)
        raise UserError(f"{path}: cannot write it: {err.strerror or err}") from err
    except BaseException:
        temporary.unlink(missing_ok=True)
        raise


@contextmanager
def staging_folder(out_dir):
    """Yields a temporary folder inside `out_dir` whose files all move into
    `out_dir` when the block ends normally; a block that raises leaves
    `out_dir` as it was."""
    out_dir = Path(out_dir)
    try:
        staging = Path(tempfile.mkdtemp(prefix=".hydroview-", dir=out_dir))
    except OSError as err:
        raise UserError(f"{out_dir}: cannot write in it: {err.strerror or err}") from err
    try:
        yield staging
        for file in sorted(staging.iterdir()):
            os.replace(file, out_dir / file.name)
    except OSError as err:
        raise UserError(f"{out_dir}: cannot write the pictures: {err.strerror or err}") from err
    finally:
        shutil.rmtree(staging, ignore_errors=True)


def checked_output(path, suffixes, what):
    """`path` if its suffix is one of `suffixes` and its folder exists; a
    UserError that says what is wrong otherwise."""
    path = Path(path)
    if path.is_dir():
        raise UserError(f"{path}: is a directory; give the name of the {what} to write")
    if path.suffix.lower() not in suffixes:
        raise UserError(f"{path}: the name of the {what} must end in {', '.join(suffixes)}")
    if not path.parent.is_dir():
        raise UserError(f"{path.parent}: no such directory")
    return path


def checked_folder(path):
    """`path` as an output folder, created if missing; a UserError if a file
    is in the way."""
    path = Path(path)
    if path.exists() and not path.is_dir():
        raise UserError(f"{path}: exists and is not a directory")
    try:
        path.mkdir(parents=True, exist_ok=True)
    except OSError as err:
        raise UserError(f"{path}: cannot create the folder: {err.strerror}") from None
    return path
