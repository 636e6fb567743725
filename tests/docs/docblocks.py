"""The fenced blocks of the documentation pages, and a runner that runs a
page's commands in order, as a reader types them, in one shell.

A block's info string is `LANG [file=PATH] [skip: REASON]`:
- `sh` blocks are run by bash, `python` blocks by the test's Python, in page
  order in one bash session, so a `cd` or an `export` holds for the blocks
  after it; every command must succeed (`set -eo pipefail`);
- `skip: REASON` shows a command that is not run here (a long run, a GPU, a
  cluster); the reason is required;
- `file=PATH` writes the block's text to PATH (relative to the current
  directory of the session) instead of running it: a source file or a
  CMakeLists.txt that later commands use;
- any other language (`text`, `cmake`, `cpp`, ...) is shown, not run;
  other names of sh and python (`bash`, `console`, `py`, ...) are refused.
A fence without a language and an indented code block are refused, so that
no command escapes the run.
"""
import re
import subprocess
from dataclasses import dataclass
from pathlib import Path

RUN_LANGUAGES = ("sh", "python")
# Other names of the same languages: refused, so that a command cannot go
# unrun under another name.
ALIASES = {"bash": "sh", "shell": "sh", "console": "sh", "zsh": "sh", "py": "python", "python3": "python",
           "pycon": "python"}
FENCE = re.compile(r"^(```+)\s*(.*)$")
INFO = re.compile(r"^(?P<lang>[A-Za-z0-9_+-]+)(?:\s+file=(?P<file>\S+))?(?:\s+skip:\s*(?P<reason>.*\S))?\s*$")
# Delimiters of the here-documents that carry a block's text into the script.
TEXT_END = "__DOCS_BLOCK_END__"


class PageError(Exception):
    """A page whose blocks cannot be taken apart as the module doc says."""


@dataclass
class Block:
    page: str
    line: int  # line of the opening fence, from 1
    lang: str
    text: str
    file: str = None
    skip: str = None

    @property
    def runs(self):
        return self.skip is None and (self.file is not None or self.lang in RUN_LANGUAGES)

    def where(self):
        return f"{self.page}:{self.line}"


def parse(text, page):
    """The fenced blocks of a page's markdown text, in order."""
    blocks = []
    lines = text.splitlines()
    i = 0
    previous_blank = True
    while i < len(lines):
        line = lines[i]
        fence = FENCE.match(line)
        if fence is None:
            if line.startswith("    ") and line.strip() and previous_blank:
                raise PageError(f"{page}:{i + 1}: an indented code block; fence it with its language")
            previous_blank = not line.strip()
            i += 1
            continue
        if re.search(r"(^|\s)skip:\s*$", fence.group(2)):
            raise PageError(f"{page}:{i + 1}: skip: needs a reason")
        info = INFO.match(fence.group(2))
        if info is None:
            raise PageError(f"{page}:{i + 1}: a fence needs a language (and at most file=PATH, skip: REASON): "
                            f"{line!r}")
        if info.group("lang") in ALIASES:
            raise PageError(f"{page}:{i + 1}: write {ALIASES[info.group('lang')]}, not {info.group('lang')}, "
                            "for the commands to run")
        body = []
        j = i + 1
        while j < len(lines) and lines[j].rstrip() != fence.group(1):
            body.append(lines[j])
            j += 1
        if j == len(lines):
            raise PageError(f"{page}:{i + 1}: the block is never closed")
        if any(TEXT_END in b for b in body):
            raise PageError(f"{page}:{i + 1}: the block holds the runner's delimiter {TEXT_END}")
        blocks.append(Block(page, i + 1, info.group("lang"), "\n".join(body) + "\n", info.group("file"),
                            info.group("reason")))
        i = j + 1
        previous_blank = True
    return blocks


def script(blocks, python, marks):
    """A bash script that runs the blocks that run, each followed by a line
    that appends its number to the file `marks`."""
    out = ["set -eo pipefail"]
    for number, block in enumerate(blocks):
        if not block.runs:
            continue
        out.append(f"# {block.where()}")
        if block.file is not None:
            out.append(f'mkdir -p "$(dirname {block.file})"')
            out.append(f"cat > {block.file} <<'{TEXT_END}'\n{block.text}{TEXT_END}")
        elif block.lang == "python":
            out.append(f"{python} - <<'{TEXT_END}'\n{block.text}{TEXT_END}")
        else:
            out.append(block.text.rstrip("\n"))
        out.append(f"echo {number} >> {marks}")
    return "\n".join(out) + "\n"


@dataclass
class Outcome:
    blocks: list
    ran: list  # numbers of the blocks that ran to their end
    status: int
    output: str

    def failed_block(self):
        """The first block meant to run that did not finish, or None."""
        for number, block in enumerate(self.blocks):
            if block.runs and number not in self.ran:
                return block
        return None


def run_page(blocks, cwd, scratch, python, env=None, timeout=None):
    """Runs a page's blocks in cwd, keeping the script and its marks in the
    folder scratch; the outcome says which blocks finished."""
    marks = Path(scratch) / "marks"
    marks.write_text("")
    path = Path(scratch) / "page.sh"
    path.write_text(script(blocks, python, marks))
    done = subprocess.run(["bash", str(path)], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout)
    ran = [int(n) for n in marks.read_text().split()]
    return Outcome(blocks, ran, done.returncode, done.stdout)
