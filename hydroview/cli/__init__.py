"""hydroview: look at the files a gpuhydro run writes.

Each subcommand is a module of this package with NAME, HELP, add_arguments
(parser) and run(args); COMMANDS lists them in the order of the help text.
"""
import argparse
import sys
import warnings
from pathlib import Path

from .. import __version__
from ..errors import UserError
from . import energy, info, kinetic_power, lic, movie, plot, xdmf

COMMANDS = (info, plot, lic, movie, xdmf, kinetic_power, energy)
# Warnings about the data printed at the end of a command, at most this many.
SHOWN_WARNINGS = 5


def parser():
    top = argparse.ArgumentParser(prog="hydroview", description=__doc__.splitlines()[0])
    top.add_argument("--version", action="version", version=f"%(prog)s {__version__}")
    commands = top.add_subparsers(dest="command", required=True, metavar="COMMAND")
    for command in COMMANDS:
        sub = commands.add_parser(command.NAME, help=command.HELP, description=command.HELP)
        command.add_arguments(sub)
        sub.set_defaults(run=command.run)
    return top


def report(command, text):
    print(f"hydroview {command}: {text}", file=sys.stderr)


def show_warnings(command, caught):
    messages = list(dict.fromkeys(str(w.message) for w in caught))
    for text in messages[:SHOWN_WARNINGS]:
        report(command, f"warning: {text}")
    if len(messages) > SHOWN_WARNINGS:
        report(command, f"warning: ... and {len(messages) - SHOWN_WARNINGS} more like these")


def main(argv=None):
    """Runs one command; 0 on success, 1 after a refused request or file, 2
    after a bad command line (from argparse), 130 after Ctrl-C."""
    args = parser().parse_args(argv)
    run_dir = getattr(args, "run_dir", None)
    if run_dir is not None and not Path(run_dir).is_dir():
        report(args.command, f"{run_dir}: {'not a directory' if Path(run_dir).exists() else 'no such directory'}")
        return 1
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            args.run(args)
            status = 0
        except UserError as err:
            report(args.command, err)
            status = 1
        except OSError as err:
            report(args.command, f"{err.filename}: {err.strerror}" if err.filename else err)
            status = 1
        except KeyboardInterrupt:
            report(args.command, "interrupted")
            status = 130
    show_warnings(args.command, caught)
    return status
