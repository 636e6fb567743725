"""Every command of the documentation, run as written.

The pages (README.md and docs/*.md) run one after another in a folder that
looks like the root of a fresh clone: a link to every tracked top-level
entry, and a build/ of its own that the pages share, so that each tree a page
builds (tools/run.sh builds build/host) is built once per session, and no
tree of the repository is touched. Before each page the folder is emptied of
everything but the links and build/, so a page relies on nothing another
page made but the trees.

    /usr/bin/python3 -m pytest -q tests/docs            # every page
    /usr/bin/python3 -m pytest -q tests/docs -k mpi     # one page
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from docblocks import PageError, parse, run_page

ROOT = Path(__file__).resolve().parents[2]
PAGES = ["README.md"] + sorted(str(p.relative_to(ROOT)) for p in (ROOT / "docs").glob("*.md"))
# Copied, not linked: hydroview finds build/host/lineconv beside its own
# resolved location, which must be the clone's.
COPIED = {"hydroview"}
PAGE_TIMEOUT = 1200  # seconds; the slowest page runs about a minute here


@pytest.fixture(scope="session")
def clone(tmp_path_factory):
    where = tmp_path_factory.mktemp("clone")
    tracked = subprocess.run(["git", "ls-files"], cwd=ROOT, stdout=subprocess.PIPE, text=True, check=True).stdout
    for name in sorted({path.split("/")[0] for path in tracked.splitlines()}):
        if name in COPIED:
            shutil.copytree(ROOT / name, where / name, ignore=shutil.ignore_patterns("__pycache__"))
        else:
            (where / name).symlink_to(ROOT / name)
    (where / "build").mkdir()
    return where


def emptied(clone):
    """The clone without what an earlier page left there, build/ aside."""
    for entry in clone.iterdir():
        if entry.name == "build" or entry.name in COPIED or entry.is_symlink():
            continue
        if entry.is_dir():
            shutil.rmtree(entry)
        else:
            entry.unlink()
    return clone


def environment():
    env = dict(os.environ)
    # A shared machine: the commands' parallelism unless the page sets it.
    env.setdefault("OMP_NUM_THREADS", "4")
    env.setdefault("JOBS", "4")
    env.pop("GPUHYDRO_BUILD_DIR", None)  # the pages say which tree they use
    env.pop("PYTHONPATH", None)
    env["MPLBACKEND"] = "Agg"
    return env


def explain(outcome):
    block = outcome.failed_block()
    head = f"{block.where()} failed (status {outcome.status}):\n{block.text}" if block else \
        f"the page's script ended with status {outcome.status}"
    return head + "\n--- the output's last lines:\n" + "\n".join(outcome.output.splitlines()[-40:])


@pytest.mark.parametrize("page", PAGES)
def test_page_commands_run_as_written(page, tmp_path, clone):
    blocks = parse((ROOT / page).read_text(), page)
    assert any(b.runs for b in blocks) or not any(b.lang in ("sh", "python") for b in blocks)
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    outcome = run_page(blocks, emptied(clone), scratch, sys.executable, environment(), PAGE_TIMEOUT)
    if outcome.status != 0 or outcome.failed_block() is not None:
        pytest.fail(explain(outcome), pytrace=False)
    assert outcome.ran == [n for n, b in enumerate(blocks) if b.runs]


# The runner itself, on a small page: it must fail where a command fails and
# run nothing after it.
SAMPLE = """\
# A page
```sh
mkdir -p sub && cd sub
export GREETING=hello
```
```python file=greet.py
import os
print(os.environ["GREETING"])
```
```sh
test "$(/usr/bin/python3 greet.py)" = hello && echo in-sub > here.txt
```
```python
from pathlib import Path
assert Path("here.txt").read_text() == "in-sub\\n"
```
```sh skip: needs a cluster
exit 3
```
```text
exit 4 (shown, not run)
```
```sh
false | cat
```
```sh
touch ../after-the-failure
```
"""


def test_the_runner_runs_blocks_in_order_and_stops_at_a_failure(tmp_path):
    blocks = parse(SAMPLE, "sample.md")
    assert [(b.lang, b.file, b.skip, b.runs) for b in blocks] == [
        ("sh", None, None, True), ("python", "greet.py", None, True), ("sh", None, None, True),
        ("python", None, None, True), ("sh", None, "needs a cluster", False), ("text", None, None, False),
        ("sh", None, None, True), ("sh", None, None, True)]
    outcome = run_page(blocks, tmp_path, tmp_path, sys.executable)
    assert outcome.ran == [0, 1, 2, 3]
    assert outcome.status != 0
    assert outcome.failed_block() is blocks[6]  # the pipe fails: pipefail
    assert (tmp_path / "sub" / "here.txt").is_file()
    assert not (tmp_path / "after-the-failure").exists()


def test_the_runner_passes_a_page_whose_commands_succeed(tmp_path):
    blocks = parse(SAMPLE.split("```sh\nfalse")[0], "sample.md")
    outcome = run_page(blocks, tmp_path, tmp_path, sys.executable)
    assert outcome.status == 0 and outcome.failed_block() is None
    assert outcome.ran == [0, 1, 2, 3]


@pytest.mark.parametrize("text, message", [
    ("```\nls\n```\n", "needs a language"),
    ("text\n\n    tools/run.sh\n", "indented code block"),
    ("```sh skip:\nls\n```\n", "skip: needs a reason"),
    ("```sh\nls\n", "never closed"),
    ("```sh no-test\nls\n```\n", "needs a language"),
    ("```bash\nls\n```\n", "write sh, not bash"),
    ("```console\nls\n```\n", "write sh, not console"),
    ("```py\nprint(1)\n```\n", "write python, not py"),
])
def test_pages_that_could_hide_a_command_are_refused(text, message):
    with pytest.raises(PageError, match=message):
        parse(text, "bad.md")


def test_every_page_parses():
    for page in PAGES:
        parse((ROOT / page).read_text(), page)
