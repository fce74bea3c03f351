"""The memory of a process tree, read from /proc, for the shell and whole-run benchmarks; and
the bare WebKitGTK window (bench_webkit_floor) held open to be measured. The tree itself comes
from the integration harness (`descendants`), which the tests use as well.

    procs = descendants(pid)                   # {pid: Proc}
    memory = memory_of(procs, pid)             # {"rss_mb", "pss_mb", "by_process": {kind: ...}}

Python 3 standard library only.
"""

import json
import os
import signal
import statistics
import subprocess
import sys
import threading
import time
from contextlib import contextmanager
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "integration"))

from harness import descendants  # noqa: E402

def kind_of(comm):
    """The kind of a process by its command name (15 characters at most)."""
    if comm.startswith("vesperly-deskto") or comm.startswith("bench_webkit_fl"):
        return "main"
    if comm.startswith("WebKitWebProces"):
        return "web"
    if comm.startswith("WebKitNetworkPr"):
        return "network"
    if comm == "Xvfb":
        return "xvfb"
    return comm


def resident(pid):
    """(RSS, PSS) of one process in MB, from its smaps_rollup; None once it is gone."""
    try:
        text = Path(f"/proc/{pid}/smaps_rollup").read_text()
    except OSError:
        return None
    values = {}
    for line in text.splitlines():
        parts = line.split()
        if parts and parts[0] in ("Rss:", "Pss:"):
            values[parts[0]] = int(parts[1]) / 1024.0
    if "Rss:" not in values:
        return None  # a process that is ending has no memory left to count
    return values["Rss:"], values.get("Pss:", 0.0)


def memory_of(procs, root, kind=None):
    """Resident (RSS) and proportional (PSS) sizes in MB of the processes, summed, and per
    process kind (`kind(pid, comm)`, by default: the root is `main`, others by their name).
    by_process counts, for each kind, its processes under `count`."""
    total = {"rss_mb": 0.0, "pss_mb": 0.0}
    kinds = {}
    for pid, p in procs.items():
        sizes = resident(pid)
        if sizes is None:
            continue
        k = kind(pid, p.comm) if kind else "main" if pid == root else kind_of(p.comm)
        entry = kinds.setdefault(k, {"rss_mb": 0.0, "pss_mb": 0.0, "count": 0})
        entry["count"] += 1
        for key, value in zip(("rss_mb", "pss_mb"), sizes):
            total[key] += value
            entry[key] += value
    return dict(total, by_process=kinds)


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def median_memory(samples):
    """The median of each figure of memory_of results (a kind missing from a sample counts 0)."""
    kinds = sorted({k for m in samples for k in m["by_process"]})
    return {
        "rss_mb": median_of([m["rss_mb"] for m in samples]),
        "pss_mb": median_of([m["pss_mb"] for m in samples]),
        "by_process": {k: {key: median_of([m["by_process"].get(k, {}).get(key, 0) for m in samples])
                           for key in ("rss_mb", "pss_mb", "count")} for k in kinds},
    }


def rounded(memory, digits=1):
    """A memory_of (or median_memory) result with its figures rounded for printing."""
    def r(v):
        return round(v, digits) if isinstance(v, float) else v
    return {k: ({kk: {f: r(x) for f, x in vv.items()} for kk, vv in v.items()} if k == "by_process" else r(v))
            for k, v in memory.items()}


@contextmanager
def held_floor(binary, env, rounds, reply_bytes, session=(), timeout=60.0):
    """Starts the bare window in its hold mode, under the `session` command when one is given
    (a bus and an X display of its own), and yields (the window's pid, its measurement line as
    JSON) once it has measured; the window stays open until the block ends."""
    proc = subprocess.Popen([*session, str(binary), str(rounds), str(reply_bytes), "hold"], env=env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, start_new_session=True)
    try:
        timer = threading.Timer(timeout, proc.kill)
        timer.start()
        # Its line is the first one that is JSON: a session's services may write theirs first.
        line = proc.stdout.readline()
        while line and not line.startswith(b"{"):
            line = proc.stdout.readline()
        timer.cancel()
        if not line:
            raise RuntimeError(f"the floor stopped (exit {proc.wait()})")
        pid = proc.pid if not session else \
            next(p for p, st in descendants(proc.pid).items() if st.comm == Path(binary).name[:15])
        yield pid, json.loads(line.decode())
        proc.stdin.close()
        proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()


def at_rest(pid, settle=1.0):
    """The process tree and its memory once the page has settled a moment."""
    time.sleep(settle)
    procs = descendants(pid)
    return procs, memory_of(procs, pid)
