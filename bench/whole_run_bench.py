#!/usr/bin/env python3
"""One whole synchronisation run against the stand-ins, timed from `start_auto_sync` to the
stage `completed`, for 30 items (two list pages of 15, one batch) and for 450 items (seven
pages of 60 and one of 30, batches of 200, 200 and 50).

The program is the test build, started through the integration harness (its own
dbus-run-session with an unlocked throwaway keyring, its own Xvfb display) with --no-waits: the
first login check, the pause after navigating and the random page delay are exactly 0, so the
run's wall time is made of the program, WebKit, the X server and the stand-ins alone. The
platform login is made once by QR in a warm-up run and then found in the login window's
stored cookies; the device token is paired into the real keyring once. The stand-in site runs
with scroll_check: with no delay, the program's scroll nudge can come before the hidden page
has shown the previous page, and a list that listens to its IntersectionObserver alone would
never see its end again (the run would wait in `syncing_list` for ever).

Measured for each run (the medians are printed as JSON):
  wall_ms             start_auto_sync sent -> the `capture-updated` event with `completed`
                      received (followed with the test build's `wait_events`, no polling)
  program_cpu_ms      utime+stime of the vesperly-desktop-test process, all its threads, over
                      the run (10 ms clock ticks). It includes the WebKit and GTK code that
                      runs inside the program's process (the UI side of both windows, their
                      IPC) and the test build's control interface (the event log keeps each
                      event's text; the benchmark's requests).
  web_main_cpu_ms     WebKit web process(es) alive at the start (the main window's page)
  web_login_cpu_ms    WebKit web process(es) started during the run (the login window's page)
  network_cpu_ms      WebKit network process(es)
  xvfb_cpu_ms         the X server
  platform_cpu_ms, cloud_cpu_ms
                      CPU of the two Node stand-ins over the run
  platform_request_ms the stand-in site's own handling time of every request of the run
                      (arrival to end of reply), summed
  deliberate_waits_ms the run's own sleeps: 0 by construction (--no-waits)
  stages_ms           when each stage was first seen, relative to the start

Memory, in the same runs: resident (RSS) and proportional (PSS) sizes in MB of the program
process and every process under it, summed and by kind: main (the program), web_main and
network_main (the web and network processes there at rest after start-up: the main window's),
web_login and network_login (any later one: the login window's page, and the network process
of the login window's profile of its own).
  memory_at_rest      once, 1 s after start-up (the interface up, the scheduler off), before
                      any run; beside the floor, build/bench/bench_webkit_floor held open
                      after its round trips and read 1 s later as shell_bench reads it (the
                      median of max(3, runs) starts). Each floor start has a session of its
                      own (a bus and an Xvfb display, as the harness gives the program) and
                      runs before the program starts: PSS splits a shared page among every
                      process that maps it, so neither side is measured beside the other.
                      rss_ratio, pss_ratio: program / floor.
  memory.peak_during_run
                      read every 100 ms from start_auto_sync to `completed`: the highest
                      value of each figure (each kind's own), median over the runs
  memory.at_end       once `completed` was seen, the login window destroyed (the `windows`
                      operation no longer lists it) and 1 s after that: the medians, and per
                      run whether a web or network process of the login window was still
                      there (login_web_alive_at_end_all_runs,
                      login_network_alive_at_end_all_runs), how long after the window both
                      were gone (login_processes_gone_after_window_ms_all_runs; None: still
                      there after 5 s), and the program process's own RSS and PSS
                      (main_*_at_end_all_runs: growth from run to run would be a leak;
                      main_rss_growth_over_rest_mb: the median against at rest)
  peak_ratios, peak_without_login_web_ratios, at_end_ratios
                      program / floor; without the login window's web process, which a run
                      adds by design
memory_target_met: at rest within 1.3x the floor (RSS and PSS), the 450-item peak without the
login window's web process within 1.3x, and no login web process left after any run. PSS
also shares pages with any other process of the machine that maps the same libraries
(another WebKit program running meanwhile lowers it): RSS is the steadier figure.

    BUILD_DIR=/work/main/build-bench python3 bench/whole_run_bench.py [runs per size] [--perf FILE]

--perf FILE: after the measured runs of a size, the same runs are made again with perf
recording the program process (its threads only, DWARF call graphs; FILE-30 and FILE-450),
and the program's CPU time is split (see `attribute`) into its own code (a frame of the
program with only the C/C++ runtime and the kernel above it), its calls into libraries
(WebKit, GTK, GLib, libcurl, OpenSSL: a library frame between the sample and the program's
frame), the test build's control interface (the benchmark's requests and event log) and the
toolkits' own work with no program frame on the stack. program_code_cpu_ms is the first
share of the unprofiled median: THE PROGRAM'S OWN SHARE that the target is about. Read a
profile with
    perf report -i FILE-450 --children --sort sym

Needs the test build (vesperly-desktop-test) and bench/bench_webkit_floor (VESPERLY_WITH_BENCH),
node, openssl, dbus-run-session, xvfb-run and gnome-keyring-daemon, as the integration tests
do. Not part of scripts/test.sh.
"""

import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from capture_site import PlatformSite, generated  # noqa: E402
from harness import BUILD_DIR, Program, StandIn, STAND_INS, descendants, make_certs, read_stat  # noqa: E402
from process_memory import at_rest, held_floor, kind_of, median_memory, memory_of, rounded  # noqa: E402
from shell_bench import ROUNDS as FLOOR_ROUNDS  # noqa: E402

BATCH = "/api/v3/sync/batch"
PAIR = "/api/v3/auth/pair-redeem"
LOGIN = "douyin-login"
ENDED = ("completed", "awaiting_confirm", "error")
# The members of the snapshot events that the benchmark reads (the rest is not sent back).
EVENT_KEYS = ["stage", "stage_title", "total_unique", "last_error"]
RUNNING = ("checking_session", "syncing_list", "registering_cloud")

# size -> list pages served by the stand-in site
SCENARIOS = {
    30: [generated(0, 15, True), generated(15, 15, True)],
    450: [generated(60 * i, 60, True) for i in range(7)] + [generated(420, 30, True)],
}


# --- process CPU ----------------------------------------------------------------------------

def cpu_kind(comm):
    kind = kind_of(comm)
    return "program" if kind == "main" else kind if kind in ("web", "network", "xvfb") else "other"


class ProcessTree:
    """Follows every descendant of one process (the harness's dbus-run-session), sampling
    their CPU times every few milliseconds, so that a process that ends during a run (the
    login window's web process) is still counted up to its last sample."""

    def __init__(self, root_pid, period=0.005):
        self.root = root_pid
        self.period = period
        self.known = {root_pid}
        self.info = {}   # pid -> {"kind", "first", "last", "alive"}
        self.lock = threading.Lock()
        self._stop = threading.Event()
        self._scan_all()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _scan_all(self):
        # A child is seen after its parent: repeat until nothing new turns up.
        while self._scan_new():
            pass

    def _scan_new(self):
        found = False
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            pid = int(entry)
            if pid in self.known or pid in self.info:
                continue
            st = read_stat(pid)
            if st and st.ppid in self.known:
                self.known.add(pid)
                with self.lock:
                    self.info[pid] = {"kind": cpu_kind(st.comm), "first": st.cpu_s, "last": st.cpu_s, "alive": True}
                found = True
        return found

    def _sample(self):
        with self.lock:
            pids = [p for p, i in self.info.items() if i["alive"]]
        for pid in pids:
            st = read_stat(pid)
            with self.lock:
                if st is None:
                    self.info[pid]["alive"] = False
                else:
                    self.info[pid]["last"] = st.cpu_s

    def _run(self):
        n = 0
        while not self._stop.wait(self.period):
            self._sample()
            n += 1
            if n % 4 == 0:  # new processes are rarer than samples
                self._scan_all()

    def mark(self):
        """CPU seconds per pid now (after a fresh sample)."""
        self._scan_all()
        self._sample()
        with self.lock:
            return {pid: dict(i) for pid, i in self.info.items()}

    def stop(self):
        self._stop.set()
        self.thread.join(timeout=2)


def cpu_between(before, after):
    """CPU milliseconds spent between two marks, by kind; web processes split into those
    alive at the first mark (main window) and those started after it (login window)."""
    out = {}
    for pid, a in after.items():
        b = before.get(pid)
        kind = a["kind"]
        if kind == "web":
            kind = "web_main" if b is not None else "web_login"
        start = b["last"] if b is not None else 0.0
        out[kind] = out.get(kind, 0.0) + (a["last"] - start) * 1000.0
    return out


# --- memory ---------------------------------------------------------------------------------

# Left to the memory after start-up and after each run before it is read, as shell_bench does.
SETTLE_S = 1.0
# How often the memory is read during a run.
MEMORY_PERIOD_S = 0.1
# How long the login window's web and network processes are given to end after the window
# was destroyed.
LOGIN_GRACE_S = 5.0


class ProgramMemory:
    """The memory of the program process and every process under it, each counted as one of
    main (the program), web_main and network_main (the web and network processes found at rest
    after start-up: the main window's), web_login and network_login (any later one: the login
    window's, whose profile of its own has a network process of its own), or its own name.
    During a run, a thread reads it every MEMORY_PERIOD_S and keeps the highest value of each
    figure (each kind's own highest, so the kinds need not add up to the total's)."""

    def __init__(self, pid):
        self.pid = pid
        self.at_start = set()
        self._lock = threading.Lock()
        self._stop = None
        self._thread = None
        self._peak = None

    def kind(self, pid, comm):
        k = "main" if pid == self.pid else kind_of(comm)
        if k in ("web", "network"):
            return k + ("_main" if pid in self.at_start else "_login")
        return k

    def read(self):
        procs = descendants(self.pid)
        return procs, memory_of(procs, self.pid, self.kind)

    def at_rest(self):
        """After start-up, before any run: its web and network processes are the main window's
        from now on."""
        time.sleep(SETTLE_S)
        procs = descendants(self.pid)
        self.at_start = {pid for pid, p in procs.items() if kind_of(p.comm) in ("web", "network")}
        return memory_of(procs, self.pid, self.kind)

    def login_processes(self):
        """The pids of the login window's web and network processes alive now."""
        return sorted(pid for pid, p in descendants(self.pid).items()
                      if self.kind(pid, p.comm) in ("web_login", "network_login"))

    def start_peak(self):
        self._peak = None
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._sample_loop, daemon=True)
        self._thread.start()

    def end_peak(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self._add(self.read()[1])
        return self._peak

    def _sample_loop(self):
        while not self._stop.wait(MEMORY_PERIOD_S):
            self._add(self.read()[1])

    def _add(self, sample):
        with self._lock:
            if self._peak is None:
                self._peak = {"rss_mb": 0.0, "pss_mb": 0.0, "by_process": {}}
            for key in ("rss_mb", "pss_mb"):
                self._peak[key] = max(self._peak[key], sample[key])
            for kind, figures in sample["by_process"].items():
                peak = self._peak["by_process"].setdefault(kind, {"rss_mb": 0.0, "pss_mb": 0.0, "count": 0})
                for key, value in figures.items():
                    peak[key] = max(peak[key], value)


# The bare window's session, as the harness makes the program's (a bus, an X display), less
# the keyring, which the bare window does not use.
FLOOR_SESSION = ["dbus-run-session", "--", "xvfb-run", "-a", "-s", "-screen 0 1600x1200x24 -nolisten tcp"]
# The bare window's reply to its round trips (its default, about the size of the program's
# snapshot).
FLOOR_REPLY_BYTES = 1500


def floor_at_rest(tmp, runs):
    """The bare window's memory, measured as shell_bench measures it (held after its round
    trips, read SETTLE_S later), `runs` times, each in its own session as the program has one,
    with nothing of the program running: proportional sizes count the pages shared with
    whatever else maps them, so both sides are measured alone."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY")}
    folders = {"HOME": "home", "XDG_DATA_HOME": "xdg-data", "XDG_CONFIG_HOME": "xdg-config",
               "XDG_CACHE_HOME": "xdg-cache", "XDG_RUNTIME_DIR": "runtime"}
    for key, name in folders.items():
        env[key] = str(tmp / "floor" / name)
        Path(env[key]).mkdir(mode=0o700, parents=True, exist_ok=True)
    env.update({"NO_AT_BRIDGE": "1", "GDK_BACKEND": "x11"})
    samples = []
    for _ in range(runs):
        with held_floor(BUILD_DIR / "bench" / "bench_webkit_floor", env, FLOOR_ROUNDS, FLOOR_REPLY_BYTES,
                        session=FLOOR_SESSION) as (pid, _):
            samples.append(at_rest(pid, SETTLE_S)[1])
    return median_memory(samples)


def ratios(program, floor):
    return {"rss_ratio": round(program["rss_mb"] / floor["rss_mb"], 3),
            "pss_ratio": round(program["pss_mb"] / floor["pss_mb"], 3)}


def without(memory, kind):
    """The totals of a memory figure less one kind's share."""
    share = memory["by_process"].get(kind, {})
    return {key: memory[key] - share.get(key, 0.0) for key in ("rss_mb", "pss_mb")}


class Profiler:
    """perf record attached to the program, switched on only while a measured run goes."""

    def __init__(self, pid, out, folder):
        self.ctl = folder / f"perf-ctl-{out.name}"
        self.ack = folder / f"perf-ack-{out.name}"
        for f in (self.ctl, self.ack):
            os.mkfifo(f)
        self.proc = subprocess.Popen(
            ["perf", "record", "-F", "1999", "--call-graph", "dwarf,32768", "--no-inherit", "-D", "-1",
             "--control", f"fifo:{self.ctl},{self.ack}", "-p", str(pid), "-o", str(out)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._ctl = open(self.ctl, "w")
        self._ack = open(self.ack, "r")

    def _send(self, command):
        self._ctl.write(command + "\n")
        self._ctl.flush()
        self._ack.readline()

    def enable(self):
        self._send("enable")

    def disable(self):
        self._send("disable")

    def stop(self):
        self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=120)
        self._ctl.close()
        self._ack.close()
        self.ctl.unlink()
        self.ack.unlink()


# Frames of the test build's control interface (the benchmark's own requests and the event
# log it reads): not part of the shipped program.
TEST_BUILD_FRAMES = ("vesperly::ControlOps::", "add_builtin_control_ops", "end_wait_after", "EventLog",
                     "payload_value", "Connection::on_line", "Connection::read_next", "stall_probe", "add_stall_probe_op")


# The main thread's loop starts in the program's start-up function: below it, only the frames
# above count.
BASE_FRAMES = ("vesperly::run", "main", "_start")

# What the program's own code runs on directly: the C and C++ runtime and the kernel (its
# allocations, copies and system calls are the program's cost). Any other library between a
# sample and the program's innermost frame (WebKit, JavaScriptCore, GTK, GDK, GLib, GObject,
# GIO, libcurl, OpenSSL, libsecret) makes it a call of the program into that library.
RUNTIME_OBJECTS = ("libc.so", "libstdc++.so", "libm.so", "libgcc_s.so", "ld-linux", "[kernel.kallsyms]", "[vdso]")


def read_samples(perf_file):
    """The samples of a profile, each a list of (symbol, object) pairs, innermost first. Real
    frames only (--no-inline): an inlined function counts as the function it was inlined
    into, whose object is known."""
    out = subprocess.run(["perf", "script", "--no-inline", "-i", str(perf_file), "-F", "ip,sym,dso"],
                         capture_output=True, text=True, errors="replace", timeout=1200).stdout
    samples = []
    for block in out.split("\n\n"):
        frames = []
        for line in block.strip().splitlines():
            text = line.split(None, 1)[-1]  # drop the address
            sym, _, obj = text.rpartition(" (")
            frames.append((sym, obj.rstrip(")")))
        if frames:
            samples.append(frames)
    return samples


def attribute(perf_file, program):
    """Shares of the program process's samples:
      program_code               innermost program frame, and between it and the sample only
                                 the C/C++ runtime and the kernel
      program_calling_libraries  innermost program frame, with WebKit, GTK, GLib, libcurl or
                                 another library between it and the sample
      test_build_control         the test build's control interface (the benchmark's requests)
      webkit_gtk_glib_kernel     no program frame at all (the toolkits' own work, their loops)
    The program's frames are found by the object they come from (the program binary, where
    the C++ library's and nlohmann's inlined code counts as the program's)."""
    counts = {"program_code": 0, "program_calling_libraries": 0, "test_build_control": 0,
              "webkit_gtk_glib_kernel": 0}
    for frames in read_samples(perf_file):
        own = [i for i, (sym, obj) in enumerate(frames) if obj == program and sym not in BASE_FRAMES]
        if any(t in sym for sym, _ in frames for t in TEST_BUILD_FRAMES):
            counts["test_build_control"] += 1
        elif not own:
            counts["webkit_gtk_glib_kernel"] += 1
        elif any(not any(r in obj for r in RUNTIME_OBJECTS) for _, obj in frames[:own[0]]):
            counts["program_calling_libraries"] += 1
        else:
            counts["program_code"] += 1
    total = sum(counts.values()) or 1
    return {k: round(v / total, 3) for k, v in counts.items()}


# --- the stand-ins ---------------------------------------------------------------------------

class Cloud:
    def __init__(self, certs):
        self.server = StandIn(STAND_INS / "cloud" / "server.mjs", "--cert", certs["cert"], "--key", certs["key"])
        self.base = f"https://127.0.0.1:{self.server.port}"
        import ssl
        self._ssl = ssl.create_default_context(cafile=str(certs["ca"]))

    def request(self, method, path, body=None):
        import urllib.request
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        with urllib.request.urlopen(req, context=self._ssl, timeout=10) as r:
            return json.loads(r.read())

    def script(self, method, path, *replies):
        self.request("POST", "/__control/script", {"method": method, "path": path, "replies": list(replies)})

    def batches(self):
        return [e for e in self.request("GET", "/__control/log") if e["path"] == BATCH]


def batch_reply(count):
    return {"status": 200, "json": {"ok": True, "accepted": count, "newlyRegisteredCount": count, "poolHits": 0,
                                    "queued": 0, "quote": None}}


# --- one run ---------------------------------------------------------------------------------

class Bench:
    def __init__(self, tmp):
        self.certs = make_certs(tmp / "certs")
        self.site = PlatformSite(self.certs)
        try:
            self.cloud = Cloud(self.certs)
        except BaseException:
            self.site.stop()
            raise
        try:
            self.app = Program(platform_origin=self.site.origin, trust_cert=self.certs["cert"],
                               cloud_base_url=self.cloud.base, ca_file=self.certs["ca"],
                               extra_args=["--no-waits"]).start()
        except BaseException:
            self.cloud.server.stop()
            self.site.stop()
            raise
        self.tree = None
        self.profiler = None
        self.floor = None
        try:
            self._set_up()
        except BaseException:
            self.close()
            raise

    def _set_up(self):
        self.control = self.app.control
        self.control.wait_for(lambda: self.control.eval("main", "return !!window.__VESPERLY_INTERNALS__"),
                              timeout=60, what="the page interface in main")
        # The scheduler may start a run of its own when the program starts near a slot; it is
        # switched off and any such run is let end before the measured runs.
        schedule = dict(self.control.call("snapshot")["schedule"], enabled=False)
        self.control.invoke("main", "update_schedule_config", {"config": schedule})
        self.control.wait_for(lambda: self.control.call("snapshot")["stage"] not in RUNNING,
                              timeout=60, what="the end of a scheduled run")
        self.tree = ProcessTree(self.app.proc.pid)
        self.memory = ProgramMemory(self.program_pid())
        self.memory_at_rest = self.memory.at_rest()
        self.seq = self._last_seq()

    def program_pid(self):
        return next(p for p, i in self.tree.info.items() if i["kind"] == "program")

    def profile(self, out, folder):
        """Records the program during the measured runs from now on, into `out`."""
        self.profiler = Profiler(self.program_pid(), out, folder)

    def end_profile(self):
        if self.profiler is not None:
            self.profiler.stop()
            self.profiler = None

    def close(self):
        if self.profiler is not None:
            self.profiler.stop()
        if self.tree is not None:
            self.tree.stop()
        self.app.stop()
        self.cloud.server.stop()
        self.site.stop()

    def _last_seq(self):
        """The sequence number of main's newest event; reads only the events not seen yet."""
        seq = getattr(self, "seq", 0)
        events = self.control.call("wait_events", window="main", since=seq, timeout_ms=0, keys=EVENT_KEYS)
        return events[-1]["seq"] if events else seq

    def pair(self):
        self.cloud.script("POST", PAIR, {"status": 200, "json": {"ok": True, "sessionId": "sess-bench",
                                                                 "clientType": "desktop", "expiresAt": 1,
                                                                 "token": "bench-token"}})
        self.control.invoke("main", "pair_device_with_code", {"code": "BEN123"})

    def prepare(self, size):
        self.control.call("target_count", value=size)
        self.site.reset()
        self.site.scenario(SCENARIOS[size], scroll_check=True)
        self.cloud.request("POST", "/__control/reset", {})
        self.cloud.script("POST", BATCH, *[batch_reply(min(200, size - i)) for i in range(0, size, 200)])
        self.seq = self._last_seq()

    def run_once(self, size, allow_login=False, timeout=120.0):
        self.prepare(size)
        before = self.tree.mark()
        stand_ins_before = self.stand_in_cpu()
        stages = {}
        if self.profiler is not None and not allow_login:
            self.profiler.enable()
        self.memory.start_peak()
        t0 = time.perf_counter()
        self.control.invoke("main", "start_auto_sync", {"trigger": "manual"})
        end_stage = None
        logged_in = False
        deadline = time.monotonic() + timeout
        while end_stage is None:
            if time.monotonic() > deadline:
                raise TimeoutError(f"no end of the {size}-item run; snapshot: {self.control.call('snapshot')}\n"
                                   f"--- program log ---\n{self.app.log()}")
            events = self.control.call("wait_events", window="main", since=self.seq, timeout_ms=500, keys=EVENT_KEYS)
            now = (time.perf_counter() - t0) * 1000.0
            for e in events:
                self.seq = max(self.seq, e["seq"])
                if e["event"] != "capture-updated" or not isinstance(e["payload"], dict):
                    continue
                stage = e["payload"].get("stage")
                key = stage if stage != "syncing_list" else f"syncing_list {e['payload'].get('total_unique', 0)}"
                stages.setdefault(key, now)
                # The stage is sent again with every change while it lasts: the QR login is
                # made once, at its first.
                if stage == "waiting_login" and allow_login and not logged_in:
                    logged_in = True
                    try:
                        self.control.wait_for(lambda: next((w for w in self.control.call("windows")
                                                            if w["label"] == LOGIN and w["visible"]), None),
                                              timeout=30, what="the QR window")
                    except AssertionError as error:
                        raise AssertionError(f"{error}; windows: {self.control.call('windows')}; snapshot: "
                                             f"{self.control.call('snapshot')}\n--- program log ---\n"
                                             f"{self.app.log()}") from None
                    self.site.complete_login()
                if stage in ENDED and e["payload"].get("total_unique", 0) >= min(size, 1):
                    end_stage = e["payload"]
                    break
        wall = (time.perf_counter() - t0) * 1000.0
        if self.profiler is not None and not allow_login:
            self.profiler.disable()
        after = self.tree.mark()
        stand_ins_after = self.stand_in_cpu()
        peak = self.memory.end_peak()
        at_end = self.memory_at_end()
        if end_stage["stage"] != "completed":
            raise RuntimeError(f"the run ended in {end_stage['stage']}: {end_stage['stage_title']} "
                               f"{end_stage.get('last_error')}")
        if end_stage["total_unique"] != size:
            raise RuntimeError(f"the run held {end_stage['total_unique']} items, not {size}")
        batches = self.cloud.batches()
        sizes = [len(json.loads(b["body"])["items"]) for b in batches]
        expected = [min(200, size - i) for i in range(0, size, 200)]
        if sizes != expected:
            raise RuntimeError(f"batches of {sizes}, expected {expected}")
        site_log = self.site.log()
        cpu = cpu_between(before, after)
        return {
            "wall_ms": wall,
            "program_cpu_ms": cpu.get("program", 0.0),
            "web_main_cpu_ms": cpu.get("web_main", 0.0),
            "web_login_cpu_ms": cpu.get("web_login", 0.0),
            "network_cpu_ms": cpu.get("network", 0.0),
            "xvfb_cpu_ms": cpu.get("xvfb", 0.0),
            "platform_request_ms": sum(e.get("ms", 0.0) for e in site_log),
            "platform_requests": len(site_log),
            "list_pages": sum(1 for e in site_log if "listcollection" in e["path"]),
            "batches": sizes,
            "deliberate_waits_ms": 0.0,
            "platform_cpu_ms": stand_ins_after["platform"] - stand_ins_before["platform"],
            "cloud_cpu_ms": stand_ins_after["cloud"] - stand_ins_before["cloud"],
            "stages_ms": stages,
            "memory": dict(at_end, peak=peak),
        }

    def memory_at_end(self):
        """Once the login window is destroyed: how long its web and network processes took to
        end (None when one outlived LOGIN_GRACE_S), and the memory SETTLE_S after the window
        went, with which of them were still there."""
        self.control.wait_for(lambda: not any(w["label"] == LOGIN for w in self.control.call("windows")),
                              timeout=30, interval=0.02, what="the destroyed login window")
        closed = time.perf_counter()
        gone_ms = None
        while time.perf_counter() - closed < LOGIN_GRACE_S:
            if not self.memory.login_processes():
                gone_ms = (time.perf_counter() - closed) * 1000.0
                break
            time.sleep(0.02)
        time.sleep(max(0.0, SETTLE_S - (time.perf_counter() - closed)))
        procs, memory = self.memory.read()
        alive = {self.memory.kind(pid, p.comm) for pid, p in procs.items()}
        return {"at_end": memory, "login_web_alive_at_end": "web_login" in alive,
                "login_network_alive_at_end": "network_login" in alive, "login_gone_ms": gone_ms}

    def stand_in_cpu(self):
        out = {}
        for name, proc in (("platform", self.site.server.proc), ("cloud", self.cloud.server.proc)):
            st = read_stat(proc.pid)
            out[name] = st.cpu_s * 1000.0 if st else 0.0
        return out


def measure(bench, size, runs, perf_out=None, folder=None):
    if perf_out is not None:
        perf_file = perf_out.with_name(f"{perf_out.name}-{size}")
        bench.profile(perf_file, folder)
    results = []
    for i in range(runs + 1):  # the first run of each size warms caches and is not counted
        r = bench.run_once(size)
        if i > 0:
            results.append(r)
    med = statistics.median
    keys = [k for k, v in results[0].items() if isinstance(v, float)]
    summary = {k: round(med([r[k] for r in results]), 1) for k in keys}
    summary["runs"] = runs
    summary["list_pages"] = results[0]["list_pages"]
    summary["batches"] = results[0]["batches"]
    stage_keys = list(results[0]["stages_ms"].keys())
    summary["stages_ms"] = {k: round(med([r["stages_ms"].get(k, float("nan")) for r in results]), 1)
                            for k in stage_keys}
    summary["program_cpu_ms_all_runs"] = [round(r["program_cpu_ms"], 1) for r in results]
    summary["wall_ms_all_runs"] = [round(r["wall_ms"], 1) for r in results]
    summary["memory"] = memory_summary([r["memory"] for r in results], bench.memory_at_rest, bench.floor)
    if perf_out is not None:
        bench.end_profile()
        summary["perf_file"] = str(perf_file)
        summary["program_cpu_split"] = attribute(perf_file, str(Path(bench.app.binary).resolve()))
    return summary


def memory_summary(runs, rest, floor):
    """The memory of a size's runs beside the program at rest and the floor: medians of the
    peak during each run and of the end of each run, their ratios to the floor, and per run
    whether the login window's web process outlived it and what the program process held."""
    peak, end = median_memory([r["peak"] for r in runs]), median_memory([r["at_end"] for r in runs])
    return {
        "peak_during_run": rounded(peak),
        "peak_ratios": ratios(peak, floor),
        # Beside the program at rest, the run adds the login window's web process.
        "peak_without_login_web_ratios": ratios(without(peak, "web_login"), floor),
        "at_end": rounded(end),
        "at_end_ratios": ratios(end, floor),
        "main_rss_growth_over_rest_mb": round(end["by_process"]["main"]["rss_mb"]
                                              - rest["by_process"]["main"]["rss_mb"], 1),
        "login_web_alive_at_end_all_runs": [r["login_web_alive_at_end"] for r in runs],
        "login_network_alive_at_end_all_runs": [r["login_network_alive_at_end"] for r in runs],
        "login_processes_gone_after_window_ms_all_runs": [None if r["login_gone_ms"] is None
                                                          else round(r["login_gone_ms"]) for r in runs],
        "main_rss_mb_at_end_all_runs": [round(r["at_end"]["by_process"]["main"]["rss_mb"], 1) for r in runs],
        "main_pss_mb_at_end_all_runs": [round(r["at_end"]["by_process"]["main"]["pss_mb"], 1) for r in runs],
    }


def measure_with_split(bench, size, runs, perf_out, folder):
    """The figures come from runs without perf (it slows the process it samples); with
    --perf, the same runs are made again under perf and the split of the program's CPU time
    is applied to the unprofiled median."""
    summary = measure(bench, size, runs)
    if perf_out is not None:
        profiled = measure(bench, size, runs, perf_out, folder)
        split = profiled["program_cpu_split"]
        summary["perf_file"] = profiled["perf_file"]
        summary["program_cpu_split"] = split
        summary["program_code_cpu_ms"] = round(summary["program_cpu_ms"] * split["program_code"], 1)
        summary["program_calling_libraries_cpu_ms"] = round(
            summary["program_cpu_ms"] * split["program_calling_libraries"], 1)
    return summary


def main():
    args = sys.argv[1:]
    perf_out = None
    if "--perf" in args:
        i = args.index("--perf")
        perf_out = Path(args[i + 1]).resolve()
        del args[i:i + 2]
    runs = int(args[0]) if args else 5
    for binary in (BUILD_DIR / "vesperly-desktop-test", BUILD_DIR / "bench" / "bench_webkit_floor"):
        if not binary.exists():
            sys.exit(f"{binary} is not built")
    tmp = Path(tempfile.mkdtemp(prefix="vesperly-whole-run-bench-"))
    bench = None
    try:
        floor = floor_at_rest(tmp, max(3, runs))
        bench = Bench(tmp)
        bench.floor = floor
        bench.pair()
        # The first run logs in through the QR window; later runs find the stored login.
        bench.run_once(30, allow_login=True)
        result = {
            "build": str(BUILD_DIR),
            "own_share": "program_code_cpu_ms (with --perf): the part of program_cpu_ms, the CPU "
                         "time of the vesperly-desktop-test process from start_auto_sync to "
                         "`completed`, spent in the program's own code and the C/C++ runtime and "
                         "kernel calls it makes (calls into WebKit, GTK, GLib, libcurl and OpenSSL, "
                         "the toolkits' own work and the test build's control interface excluded)",
            "target": "program_code_cpu_ms under 50 for 450 items",
            "memory_target": "the program at rest within 1.3x the bare window (all processes on both sides); "
                             "during a run, one web process more (the login window's); after it, that "
                             "process gone",
            "memory_at_rest": dict(program=rounded(bench.memory_at_rest), floor=rounded(bench.floor),
                                   **ratios(bench.memory_at_rest, bench.floor)),
            "items_30": measure_with_split(bench, 30, runs, perf_out, tmp),
            "items_450": measure_with_split(bench, 450, runs, perf_out, tmp),
        }
        own = result["items_450"].get("program_code_cpu_ms")
        result["target_met"] = None if own is None else own < 50.0  # needs --perf
        rest = result["memory_at_rest"]
        result["memory_target_met"] = {
            "at_rest": rest["rss_ratio"] <= 1.3 and rest["pss_ratio"] <= 1.3,
            "login_web_gone_after_runs": not any(any(result[k]["memory"]["login_web_alive_at_end_all_runs"])
                                                 for k in ("items_30", "items_450")),
            "during_run_without_login_web": all(
                v <= 1.3 for v in result["items_450"]["memory"]["peak_without_login_web_ratios"].values()),
        }
        print(json.dumps(result, indent=2, ensure_ascii=False))
    finally:
        if bench is not None:
            bench.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
