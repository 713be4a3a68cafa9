#!/usr/bin/env python3
"""A one-machine Slurm cluster in a folder of its own, for tests and for trying the farm script by hand.

It starts a MUNGE daemon with a fresh key, then slurmctld and slurmd, all listening on 127.0.0.1 only, on
ports that were free a moment before, with a slurm.conf of their own that `SLURM_CONF` names for the
commands. Stopping cancels what is left in the queue, then ends every daemon it started by its process id.

By hand:
    tests/slurm/local_cluster.py [--cpus N] [--keep DIR] -- COMMAND...
runs COMMAND (a shell, say) with SLURM_CONF set, then shuts the cluster down. Slurm's job launcher switches
to the job's user and sets its groups, so slurmd runs as root: the fixture needs root (or sudo around it).
"""

import argparse
import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

NODE = "morixnode"
DAEMONS = ("munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scontrol", "scancel", "sinfo")


class ClusterError(RuntimeError):
    """The cluster did not come up; the message carries the daemons' logs."""


def missing_programs():
    """The programs the cluster needs that are not installed (scripts/setup installs them)."""
    extra = ["/usr/sbin"]
    path = os.pathsep.join([os.environ.get("PATH", "")] + extra)
    return [p for p in DAEMONS if shutil.which(p, path=path) is None]


def _program(name):
    return shutil.which(name, path=os.pathsep.join([os.environ.get("PATH", ""), "/usr/sbin"]))


def _free_ports(count):
    """Ports on 127.0.0.1 that nothing listens on now. Held open together, so that they differ."""
    holders = []
    try:
        for _ in range(count):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.bind(("127.0.0.1", 0))
            holders.append(s)
        return [s.getsockname()[1] for s in holders]
    finally:
        for s in holders:
            s.close()


def _short_temp_dir():
    # A Unix socket's path is at most 107 bytes; MUNGE's and slurmstepd's live in this folder.
    base = tempfile.gettempdir()
    if len(base) > 40:
        base = "/tmp"
    return Path(tempfile.mkdtemp(prefix="morix-slurm-", dir=base))


class LocalCluster:
    """Start with start(), end with stop(); or use it in a `with` block. `env` holds SLURM_CONF."""

    def __init__(self, root=None, cpus=8, max_array_size=1001, keep=False):
        self.own_root = root is None
        self.root = Path(root) if root else _short_temp_dir()
        self.cpus = cpus
        self.max_array_size = max_array_size
        self.keep = keep
        self.processes = {}  # name -> Popen, in start order
        self.conf = self.root / "etc" / "slurm.conf"
        self.env = dict(os.environ, SLURM_CONF=str(self.conf))

    # -- starting ---------------------------------------------------------------------------------------

    def start(self, timeout=45.0):
        try:
            self._start_munge()
            # Ports are free when picked; if something takes one before the daemon binds, try new ones.
            for attempt in range(3):
                self._write_conf(*_free_ports(2))
                try:
                    self._start_slurm(timeout)
                    return self
                except ClusterError:
                    if attempt == 2:
                        raise
                    self._stop_slurm()
        except BaseException as e:
            logs = self.logs()
            self.stop()
            raise ClusterError(f"the local Slurm cluster did not start: {e}\n{logs}") from None

    def _start_munge(self):
        (self.root / "log").mkdir(exist_ok=True)
        munge = self.root / "munge"
        munge.mkdir(parents=True, mode=0o755, exist_ok=True)  # MUNGE wants its socket's folder open to all
        os.chmod(self.root, 0o755)
        key = munge / "munge.key"
        subprocess.run([_program("mungekey"), "--create", f"--keyfile={key}"], check=True,
                       capture_output=True)
        os.chmod(key, 0o600)
        self.socket = munge / "munge.socket"
        self._spawn("munged", [_program("munged"), "--foreground", f"--socket={self.socket}",
                               f"--key-file={key}", f"--pid-file={munge / 'munged.pid'}",
                               f"--seed-file={munge / 'munged.seed'}"])
        self._wait_for(lambda: self.socket.is_socket(), 10.0, "munged to open its socket")

    def _write_conf(self, ctld_port, slurmd_port):
        user = pwd.getpwuid(os.getuid()).pw_name
        for d in ("etc", "state", "spool"):
            (self.root / d).mkdir(exist_ok=True)
        r = self.root
        # cred_expire is also how long a requeued job waits before it may start again (120 s by default).
        lines = f"""
            ClusterName=morixtest
            SlurmctldHost=localhost(127.0.0.1)
            SlurmctldPort={ctld_port}
            SlurmdPort={slurmd_port}
            CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
            SlurmUser={user}
            SlurmdUser={user}
            AuthType=auth/munge
            CredType=cred/munge
            AuthInfo=socket={self.socket},cred_expire=10
            StateSaveLocation={r}/state
            SlurmdSpoolDir={r}/spool
            SlurmctldPidFile={r}/state/slurmctld.pid
            SlurmdPidFile={r}/spool/slurmd.pid
            SlurmctldLogFile={r}/log/slurmctld.log
            SlurmdLogFile={r}/log/slurmd.log
            SlurmctldDebug=info
            SlurmdDebug=info
            ProctrackType=proctrack/linuxproc
            TaskPlugin=task/none
            JobAcctGatherType=jobacct_gather/none
            AccountingStorageType=accounting_storage/none
            JobCompType=jobcomp/none
            MpiDefault=none
            SelectType=select/cons_tres
            SelectTypeParameters=CR_CPU
            SchedulerType=sched/builtin
            SchedulerParameters=sched_interval=1
            ReturnToService=2
            SlurmdParameters=config_overrides
            MaxArraySize={self.max_array_size}
            KillWait=5
            MinJobAge=600
            NodeName={NODE} NodeAddr=127.0.0.1 NodeHostname=localhost CPUs={self.cpus} RealMemory=1000 State=UNKNOWN
            PartitionName=local Nodes=ALL Default=YES MaxTime=INFINITE State=UP
        """
        self.conf.write_text("\n".join(line.strip() for line in lines.strip().splitlines()) + "\n")

    def _start_slurm(self, timeout):
        self._spawn("slurmctld", [_program("slurmctld"), "-D", "-i", "-f", str(self.conf)])
        self._spawn("slurmd", [_program("slurmd"), "-D", "-N", NODE, "-f", str(self.conf)])

        def idle():
            out = self.run("sinfo", "-h", "-n", NODE, "-o", "%T", check=False).stdout.strip()
            return out == "idle"

        self._wait_for(idle, timeout, "the node to report idle")

    def _spawn(self, name, argv):
        with open(self.root / "log" / f"{name}.out", "wb") as log:
            # A session of its own: a Ctrl-C at the terminal reaches the test, which then stops the daemons.
            self.processes[name] = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT,
                                                    stdin=subprocess.DEVNULL, env=self.env,
                                                    start_new_session=True)

    def _wait_for(self, ready, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for name, p in self.processes.items():
                if p.poll() is not None:
                    raise ClusterError(f"{name} ended with exit code {p.returncode} while waiting for {what}")
            if ready():
                return
            time.sleep(0.2)
        raise ClusterError(f"timed out after {timeout:.0f} s waiting for {what}")

    # -- using ------------------------------------------------------------------------------------------

    def run(self, *argv, check=True, timeout=30):
        """Runs a Slurm command against this cluster; returns the CompletedProcess (text)."""
        return subprocess.run([_program(argv[0]) or argv[0], *argv[1:]], env=self.env, capture_output=True,
                              text=True, check=check, timeout=timeout)

    def queue(self):
        """The job ids (with array task ids) still in the queue."""
        out = self.run("squeue", "-h", "-o", "%i", check=False).stdout
        return [line.strip() for line in out.splitlines() if line.strip()]

    def logs(self):
        """Every daemon log, for a failure's message."""
        parts = []
        for path in sorted((self.root / "log").glob("*")):
            try:
                text = path.read_text(errors="replace")
            except OSError:
                continue
            parts.append(f"----- {path} -----\n{text[-6000:]}")
        return "\n".join(parts)

    # -- stopping ---------------------------------------------------------------------------------------

    def stop(self):
        try:
            self._stop_slurm()
        finally:
            self._end("munged")
            if self.own_root and not self.keep:
                shutil.rmtree(self.root, ignore_errors=True)

    def _stop_slurm(self):
        if "slurmctld" in self.processes and self.processes["slurmctld"].poll() is None:
            if self.queue():
                self.run("scancel", "--full", "--signal=KILL", *self.queue(), check=False)
                self.run("scancel", *self.queue(), check=False)
            # The job steps' processes belong to slurmd's step daemons; they end once the queue is empty.
            deadline = time.monotonic() + 20
            while self.queue() and time.monotonic() < deadline:
                time.sleep(0.3)
        self._end("slurmd")
        self._end_step_daemons()
        self._end("slurmctld")

    def _end(self, name):
        p = self.processes.pop(name, None)
        if p is None or p.poll() is not None:
            return
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait(timeout=10)

    def _end_step_daemons(self):
        """A step daemon left by a job that would not end: found by its socket in this cluster's spool."""
        spool = str(self.root / "spool")
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                if Path(f"/proc/{pid}/comm").read_text().strip() != "slurmstepd":
                    continue
                if not any(os.readlink(f"/proc/{pid}/fd/{fd}").startswith(spool)
                           for fd in os.listdir(f"/proc/{pid}/fd")):
                    continue
                os.kill(int(pid), signal.SIGKILL)
            except (OSError, ValueError):
                continue

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def main():
    parser = argparse.ArgumentParser(description="Run COMMAND against a one-machine Slurm cluster.")
    parser.add_argument("--cpus", type=int, default=8, help="CPUs the node offers (default 8)")
    parser.add_argument("--max-array-size", type=int, default=1001, help="the cluster's MaxArraySize")
    parser.add_argument("--keep", metavar="DIR", help="build the cluster in DIR and leave it there")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- COMMAND... (default: $SHELL)")
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    command = command or [os.environ.get("SHELL", "/bin/sh")]
    missing = missing_programs()
    if missing:
        sys.exit(f"local_cluster: not installed: {' '.join(missing)} (scripts/setup installs them)")
    root = None
    if args.keep:
        root = Path(args.keep).resolve()
        root.mkdir(parents=True, exist_ok=True)
    cluster = LocalCluster(root, cpus=args.cpus, max_array_size=args.max_array_size, keep=bool(args.keep))
    try:
        cluster.start()
    except ClusterError as e:
        sys.exit(str(e))
    try:
        print(f"local_cluster: SLURM_CONF={cluster.conf}", file=sys.stderr)
        sys.exit(subprocess.run(command, env=cluster.env).returncode)
    finally:
        cluster.stop()


if __name__ == "__main__":
    main()
