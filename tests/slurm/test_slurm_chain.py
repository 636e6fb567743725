"""The documentation's job script under a real one-node Slurm.

The test starts munged, slurmctld and slurmd in a temporary folder of its
own, on ports of its own on the loopback interface (a node that declares two
CPUs), submits docs/examples/turbulence_chain.sbatch as the docs say, with
only the documented variables set, and lets it requeue itself to the end: a
chain of jobs in which one is stopped by the program's --walltime and one by
Slurm's signal (scancel --signal=TERM reaches the tasks of job steps, that
is, a program under srun, and not the batch shell), ending with every file
of the run made in one go, for one process and for two ranks; and a job
whose program fails ends the chain, pointing to the log that holds the
program's messages. Every daemon it started is stopped by its PID, whatever
happens.

    GPUHYDRO_BUILD_DIR=build/host64 /usr/bin/python3 -m pytest -q tests/slurm

GPUHYDRO_BUILD_DIR is a build tree with blocks of 64^3 cells (the default
build/host64), holding gpuhydro, gpuhydro_continue and gpuhydro_mpi.
"""
import filecmp
import os
import re
import shutil
import signal
import socket
import subprocess
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "docs/examples/turbulence_chain.sbatch"
BUILD = Path(os.environ.get("GPUHYDRO_BUILD_DIR", ROOT / "build/host64")).resolve()
BIN = BUILD / "src"
DAEMONS = ("munged", "slurmctld", "slurmd")
NODE = "gh-node"
CPUS = 2
# A requeued job waits cred_expire + 1 s before it may start again (120 s
# by default; slurmctld refused 2 as invalid): a short wait keeps the chains
# short.
CRED_EXPIRE = 5
# The chains: a checkpoint every few steps, each job stopped by its wall
# time of 2 s well before the target, which is set for about three jobs
# from the steps that a trial run makes in that time.
CHECKPOINT_EVERY, LIMIT, LIMIT_S, JOBS = 5, "00:02", 2.0, 3
CHAIN_TIMEOUT = 300  # seconds
HEADER = re.compile(r"^== \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ job \d+ run (\d+) on ", re.M)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, ready, timeout, processes=()):
    deadline = time.monotonic() + timeout
    while not ready():
        for name, p in processes:
            if p.poll() is not None:
                raise AssertionError(f"{name} ended with status {p.returncode} while waiting for {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} after {timeout} s")
        time.sleep(0.2)


class Cluster:
    """munged, slurmctld and slurmd of a one-node cluster in `where`."""

    def __init__(self, where):
        self.where = where
        self.processes = []  # (name, Popen), in the order started
        # The jobs take their workers from --cpus-per-task, as the script says.
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("SLURM_") and k != "OMP_NUM_THREADS"}
        self.env["SLURM_CONF"] = str(where / "slurm.conf")

    def start(self):
        w = self.where
        for d in ("state", "spool", "log"):
            (w / d).mkdir()
        key = w / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o400)
        socket_path = w / "munge.socket"
        self.spawn("munged", ["munged", "--foreground", "--force", f"--socket={socket_path}", f"--key-file={key}",
                              f"--pid-file={w}/munged.pid", f"--log-file={w}/log/munged.log",
                              f"--seed-file={w}/munged.seed"])
        wait_for("munge socket", socket_path.exists, 20, self.processes)
        (w / "slurm.conf").write_text(f"""\
ClusterName=gpuhydro-test
SlurmctldHost={socket.gethostname()}(127.0.0.1)
SlurmctldPort={free_port()}
SlurmdPort={free_port()}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket={socket_path},cred_expire={CRED_EXPIRE}
StateSaveLocation={w}/state
SlurmdSpoolDir={w}/spool
SlurmctldPidFile={w}/slurmctld.pid
SlurmdPidFile={w}/slurmd.pid
SlurmctldLogFile={w}/log/slurmctld.log
SlurmdLogFile={w}/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SwitchType=switch/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
SchedulerParameters=sched_interval=1
SlurmdParameters=config_overrides
ReturnToService=2
KillWait=5
MinJobAge=600
NodeName={NODE} NodeHostname=localhost NodeAddr=127.0.0.1 CPUs={CPUS} State=UNKNOWN
PartitionName=test Nodes={NODE} Default=YES MaxTime=INFINITE State=UP
""")
        self.spawn("slurmctld", ["slurmctld", "-D", "-i"])
        self.spawn("slurmd", ["slurmd", "-D", "-N", NODE])
        wait_for("idle node", lambda: self.run(["sinfo", "-h", "-n", NODE, "-o", "%t"], check=False)
                 .stdout.strip() == "idle", 60, self.processes)

    def spawn(self, name, argv):
        log = open(self.where / "log" / f"{name}.out", "w")
        self.processes.append((name, subprocess.Popen(argv, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                                      cwd=self.where)))
        log.close()

    def stop(self):
        """Cancels every job, stops the daemons, and kills what is left of
        the jobs: the processes that slurmd started carry this cluster's
        SLURM_CONF (slurmstepd outlives a slurmd that is stopped)."""
        if any(name == "slurmctld" and p.poll() is None for name, p in self.processes):
            self.run(["scancel", "--user=root", "--full"], check=False)
            deadline = time.monotonic() + 20
            while self.run(["squeue", "-h"], check=False).stdout.strip() and time.monotonic() < deadline:
                time.sleep(0.2)
        for name, p in reversed(self.processes):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for name, p in reversed(self.processes):
            try:
                p.wait(timeout=20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        left = self.job_processes()
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 10
        while self.job_processes() and time.monotonic() < deadline:
            time.sleep(0.1)

    def job_processes(self):
        mark = f"SLURM_CONF={self.env['SLURM_CONF']}".encode()
        pids = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit() or int(entry.name) == os.getpid():
                continue
            try:
                if mark in (entry / "environ").read_bytes().split(b"\0"):
                    pids.append(int(entry.name))
            except OSError:
                pass
        return pids

    def run(self, argv, check=True, cwd=None):
        r = subprocess.run(argv, env=self.env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if check:
            assert r.returncode == 0, f"{' '.join(argv)}: status {r.returncode}\n{r.stdout}\n{self.logs()}"
        return r

    def job_state(self, job):
        return self.run(["squeue", "-h", "-t", "all", "-j", job, "-o", "%T"], check=False).stdout.strip()

    def logs(self):
        text = ""
        for f in sorted((self.where / "log").iterdir()):
            text += f"--- {f.name} (last lines)\n" + "\n".join(f.read_text(errors="replace").splitlines()[-15:]) + "\n"
        return text


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    missing = [d for d in DAEMONS + ("sbatch", "srun") if shutil.which(d) is None]
    if missing:
        pytest.skip(f"Slurm or munge is not installed ({', '.join(missing)} missing): "
                    "tools/setup.sh installs slurm-wlm and munge")
    for program in ("gpuhydro", "gpuhydro_continue", "gpuhydro_mpi"):
        assert (BIN / program).exists(), f"{BIN / program} is missing: build {BUILD} first"
    c = Cluster(tmp_path_factory.mktemp("slurm"))
    try:
        c.start()
        yield c
    finally:
        c.stop()


def tree(run):
    """The run directory's files, but the chain log and the lock (which
    names the process that held it last)."""
    files = {}
    for p in sorted(run.rglob("*")):
        rel = str(p.relative_to(run))
        if p.name.startswith("chain-") or p.name == "gpuhydro.lock":
            continue
        files[rel] = "directory" if p.is_dir() else p
    return files


def expect_same_files(one_go, chain):
    a, b = tree(one_go), tree(chain)
    assert sorted(a) == sorted(b), "the two runs hold other files"
    differ = [rel for rel in a if a[rel] != "directory" and not filecmp.cmp(a[rel], b[rel], shallow=False)]
    assert not differ, f"files that differ from the run made in one go: {differ}"


def run_dir(where):
    (where / "data/animation").mkdir(parents=True)
    return where


def make_one_go(run, commands, env):
    for argv in commands:
        r = subprocess.run(argv, cwd=run, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        assert r.returncode == 0, f"{' '.join(map(str, argv))}: status {r.returncode}\n{r.stderr}"


def grid_info(run):
    """data/grid_info.ac, which every save writes last."""
    path = run / "data/grid_info.ac"
    return path.read_bytes() if path.exists() else b""


def run_chain(cluster, run, ntasks, variables):
    """Submits the docs' script in `run` and follows its chain to the end;
    sends the program Slurm's SIGTERM after a checkpoint of each job but the
    first until one ends by it. The chain log and the job's last state."""
    exports = ",".join(["ALL", f"GPUHYDRO_BIN={BIN}", f"LIMIT={LIMIT}", f"CHECKPOINT_EVERY={CHECKPOINT_EVERY}"] +
                       [f"{name}={value}" for name, value in variables.items()])
    submitted = cluster.run(["sbatch", "--parsable", f"--ntasks={ntasks}", f"--export={exports}", str(SCRIPT)],
                            cwd=run)
    job = submitted.stdout.strip().split(";")[0]
    log = run / "chain-turb-chain.log"
    text = lambda: log.read_text() if log.exists() else ""
    signalled = 0
    deadline = time.monotonic() + CHAIN_TIMEOUT
    while True:
        state = cluster.job_state(job)
        if state in ("", "COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY"):
            break
        assert time.monotonic() < deadline, f"the chain did not end in {CHAIN_TIMEOUT} s\n{text()}\n{cluster.logs()}"
        jobs_begun = len(HEADER.findall(text()))
        if state == "RUNNING" and jobs_begun >= 2 and "with status 143" not in text() and signalled < jobs_begun:
            # The second job or a later one, once it has saved a checkpoint
            # (should it end first, the next job's turn).
            before = grid_info(run)
            while cluster.job_state(job) == "RUNNING" and grid_info(run) == before:
                time.sleep(0.05)
            if grid_info(run) != before:
                cluster.run(["scancel", "--signal=TERM", job], check=False)
            signalled = jobs_begun
        time.sleep(0.2)
    return text(), state


def expect_chain(log, target):
    requeues = [line for line in log.splitlines() if line.endswith(": requeued")]
    assert any(" with status 0: " in line for line in requeues), "a job stopped by its --walltime\n" + log
    assert any(" with status 143: " in line for line in requeues), "a job stopped by Slurm's signal\n" + log
    assert f"== the run has made its {target} steps" in log, log
    assert "turbulence_chain: " not in log, log  # the script's own failure messages
    # --quiet: each job's lines are the script's, the program's start line,
    # its progress line and its last line, and Slurm's own about the signal.
    said = re.compile(r"== |Box of |Continuing from t = |step \d+/\d+, t = |Run complete: |Run stopped at "
                      r"|srun: |slurmstepd")
    assert all(said.match(line) for line in log.splitlines()), log
    runs = [int(n) for n in HEADER.findall(log)]
    assert runs == list(range(1, len(requeues) + 2)) and len(runs) >= 3, log


def long_run(target):
    return ["--to-step", str(target), "--checkpoint-every", str(CHECKPOINT_EVERY), "--keep-every", str(target // 2)]


def chain_target(where, start, go_on, env):
    """A target of about JOBS jobs of LIMIT: `go_on` (a command that takes
    the options of a long run) timed for 40 steps after `start`, its
    start-up included as a job's is."""
    trial = run_dir(where)
    make_one_go(trial, start, env)
    began = time.monotonic()
    make_one_go(trial, [go_on + long_run(40)], env)
    per_step = (time.monotonic() - began) / 40
    return max(60, 10 * round(JOBS * LIMIT_S / per_step / 10))


def chain_of_one_go(cluster, tmp_path, ntasks, start, go_on, variables, env):
    """The docs' script's chain against the same commands in one go."""
    target = chain_target(tmp_path / "trial", start, go_on, env)
    one_go = run_dir(tmp_path / "one_go")
    make_one_go(one_go, start + [go_on + long_run(target)], env)
    chain = run_dir(tmp_path / "chain")
    log, state = run_chain(cluster, chain, ntasks, dict(variables, TARGET=target, KEEP_EVERY=target // 2))
    assert state == "COMPLETED", log
    expect_chain(log, target)
    expect_same_files(one_go, chain)
    return log


def test_one_process_chain_ends_with_the_files_of_one_go(cluster, tmp_path):
    env = dict(os.environ, OMP_NUM_THREADS="1")
    log = chain_of_one_go(cluster, tmp_path, 1, [[BIN / "gpuhydro"]], [BIN / "gpuhydro_continue"], {}, env)
    assert "gpuhydro starts the run" in log


def test_two_rank_chain_ends_with_the_files_of_one_go(cluster, tmp_path):
    env = dict(os.environ, OMP_NUM_THREADS="1", OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1")
    mpi = ["mpirun", "--oversubscribe", "-np", "2", BIN / "gpuhydro_mpi", "--blocks", "2x1x1"]
    # The box starts as the chain's first job starts it: a new run of --to-step.
    chain_of_one_go(cluster, tmp_path, 2, [], mpi, {"BLOCKS": "2x1x1"}, env)


def test_a_failed_job_ends_the_chain_and_says_where_its_messages_are(cluster, tmp_path):
    # A state that cannot be continued: one short snapshot and nothing else.
    run = run_dir(tmp_path / "broken")
    (run / "data/lnrho.dat").write_bytes(b"\0" * 16)
    log, state = run_chain(cluster, run, 1, {"TARGET": 50, "KEEP_EVERY": 25})
    assert state == "FAILED", log
    assert len(HEADER.findall(log)) == 1 and "requeued" not in log, log
    program = log.index("Cannot continue: the run directory does not hold a complete state.")
    verdict = log.index("turbulence_chain: gpuhydro_continue failed with status 1 (job ")
    assert program < verdict, log
    assert f"its messages are above, in {run / 'chain-turb-chain.log'}." in log, log
