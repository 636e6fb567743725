"""hydroview: look at the files a gpuhydro run writes.

Each subcommand is a module of this package with NAME, HELP, add_arguments
(parser) and run(args); COMMANDS lists them in the order of the help text.
"""
import argparse
import os
import sys
import warnings
from pathlib import Path

from .. import __version__
from ..errors import UserError
from . import energy, info, kinetic_power, lic, movie, plot, xdmf

COMMANDS = (info, plot, lic, movie, xdmf, kinetic_power, energy)
# Warnings about the data printed at the end of a command, at most this many.
SHOWN_WARNINGS = 5
# The status of a command whose reader went away (hydroview info RUN | head),
# as for a program that SIGPIPE ends: 128 + 13.
CLOSED_PIPE = 141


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


def quiet_stdout():
    """Standard output to /dev/null, so that nothing more, not even the
    interpreter's last flush, writes to a pipe whose reader has gone."""
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def main(argv=None):
    """Runs one command; 0 on success, 1 after a refused request or file, 2
    after a bad command line (from argparse), 130 after Ctrl-C, 141 (quietly)
    when standard output is a pipe that was closed."""
    args = parser().parse_args(argv)
    for run_dir in getattr(args, "run_dirs", None) or [getattr(args, "run_dir", None)]:
        if run_dir is not None and not Path(run_dir).is_dir():
            report(args.command, f"{run_dir}: {'not a directory' if Path(run_dir).exists() else 'no such directory'}")
            return 1
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            args.run(args)
            sys.stdout.flush()
            status = 0
        except BrokenPipeError:
            quiet_stdout()
            status = CLOSED_PIPE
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
