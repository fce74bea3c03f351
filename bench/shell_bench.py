#!/usr/bin/env python3
"""Start-up and command round trip of the desktop shell against a bare WebKitGTK window.

Runs itself inside one session (dbus-run-session + xvfb-run) and, alternating, starts
  - the floor: build/bench/bench_webkit_floor (one static page from a custom scheme, one
    script message handler with reply), and
  - the program: build/vesperly-desktop-test on a warm data folder,
measuring from the spawn to the page's first contentful paint, and the median of page -> C++ ->
page round trips (`get_capture_snapshot` through the bridge against a bare script-message echo
of the same size). Prints the medians and the ratios as JSON.

Beside them, for both sides in the same runs:
  - the start-up timeline, in ms from the spawn (medians): window mapped (the X server's map
    notification of the first top-level window), web process up (its start time in /proc),
    load committed (the document's first response byte), first script (the document parsed,
    when its module scripts start), first paint (WebKitGTK reports only the first contentful
    paint), and, for the program,
    sign-in state known (the boot splash gave way to a page; watched from when the measuring
    script gets in, so a late start only makes it later). The cloud is the stand-in
    of the integration tests on 127.0.0.1, answering the account request with 401 at once: the
    reader is signed out and the welcome page is the first useful content;
    first page painted (that page's first frame drawn);
  - the memory at rest after start-up: resident (RSS) and proportional (PSS) sizes of the
    process and every process under it (web, network and any sandbox process), one second after
    the measurements, as medians and as the program's ratio to the floor (read as
    bench/process_memory.py reads it, as whole_run_bench.py does for its runs).

    BUILD_DIR=build python3 bench/shell_bench.py [runs]
"""

import ctypes
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

from process_memory import at_rest, held_floor, median_memory, median_of

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
sys.path.insert(0, str(ROOT / "tests" / "integration"))

from harness import CloudStandIn, make_certs  # noqa: E402
ROUNDS = 300

MEASURE_PROGRAM = """
// Watched from the start: the gate shows the boot splash until the sign-in state is known and
// the page it leads to is in the document (seen right after the change, before the page is
// drawn). That page is painted when the frame after it has been drawn: a timer set from the
// next animation frame runs once the frame's style, layout and paint are done.
const signInKnown = new Promise((resolve) => {
  const check = () => {
    const root = document.getElementById('root');
    if (!root || root.childElementCount === 0 || document.querySelector('.boot[role=status]')) return false;
    const known = performance.timeOrigin + performance.now();
    requestAnimationFrame(() => setTimeout(() => resolve([known, performance.timeOrigin + performance.now()])));
    return true;
  };
  if (check()) return;
  const watch = new MutationObserver(() => {
    if (check()) watch.disconnect();
  });
  watch.observe(document, { subtree: true, childList: true });
});
const measureStarted = performance.timeOrigin + performance.now();
const fcp = await new Promise((resolve) => {
  const poll = () => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    if (e) resolve(performance.timeOrigin + e.startTime); else setTimeout(poll, 5);
  };
  poll();
});
const [known, pagePainted] = await signInKnown;
const nav = performance.getEntriesByType('navigation')[0];
const at = (ms) => (ms === undefined ? null : performance.timeOrigin + ms);
const invoke = window.__VESPERLY_INTERNALS__.invoke;
const size = JSON.stringify(await invoke('get_capture_snapshot')).length;
// The page's clock is coarse (1 ms): time the whole series and divide.
const t0 = performance.now();
for (let i = 0; i < %d; i++) await invoke('get_capture_snapshot');
const mean = (performance.now() - t0) / %d;
return { fcp_epoch_ms: fcp, round_trip_mean_ms: mean, snapshot_bytes: size,
         time_origin_epoch_ms: performance.timeOrigin,
         response_start_epoch_ms: at(nav && nav.responseStart),
         dom_interactive_epoch_ms: at(nav && nav.domInteractive),
         sign_in_known_epoch_ms: known, first_page_painted_epoch_ms: pagePainted,
         measure_started_epoch_ms: measureStarted };
""" % (ROUNDS, ROUNDS)

# The timeline's events, in order, and the measurement's field each one comes from.
TIMELINE = [
    ("window_mapped", None),
    ("web_process_up", None),
    ("load_committed", "response_start_epoch_ms"),
    ("first_script", "dom_interactive_epoch_ms"),
    ("first_contentful_paint", "fcp_epoch_ms"),
    ("sign_in_state_known", "sign_in_known_epoch_ms"),
    ("first_page_painted", "first_page_painted_epoch_ms"),
]


class MapWatcher:
    """Times every map of a top-level window on the display, as the X server reports it.

    Both sides are timed the same way: the first map of a window that is not override-redirect
    (menus and tooltips are) after the spawn is the window mapped."""

    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
    MAP_NOTIFY = 19

    def __init__(self):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self._x = x
        self._dpy = x.XOpenDisplay(None)
        if not self._dpy:
            raise RuntimeError("cannot open the display")
        x.XSelectInput(self._dpy, x.XDefaultRootWindow(self._dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self._dpy)
        self._lock = threading.Lock()
        self._maps = []
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        # XEvent is a 192-byte union; XMapEvent: int type at 0, Window window at 40, Bool
        # override_redirect at 48 (LP64).
        event = ctypes.create_string_buffer(192)
        while True:
            self._x.XNextEvent(self._dpy, event)
            now = time.time()
            kind = int.from_bytes(event.raw[0:4], "little")
            if kind == self.MAP_NOTIFY and int.from_bytes(event.raw[48:52], "little") == 0:
                with self._lock:
                    self._maps.append(now)

    def first_map_after(self, t0):
        with self._lock:
            later = [t for t in self._maps if t >= t0]
        return min(later) if later else None


def timeline(t0, r, maps, procs):
    """Each event's time from the spawn in ms (None when the side has no such event)."""
    web = [p.start for p in procs.values() if p.comm.startswith("WebKitWebProces")]
    mapped = maps.first_map_after(t0)
    points = {"window_mapped": mapped, "web_process_up": min(web) if web else None}
    for name, field in TIMELINE:
        if field is not None:
            v = r.get(field)
            points[name] = None if v is None else v / 1000.0
    return {name: None if points[name] is None else (points[name] - t0) * 1000.0 for name, _ in TIMELINE}


def control_call(sock_path, op, deadline, reply_timeout=None, **fields):
    while True:
        try:
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.connect(str(sock_path))
            break
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                raise TimeoutError("no control socket")
            time.sleep(0.01)
    with s:
        s.settimeout(reply_timeout or max(1.0, deadline - time.monotonic()))
        s.sendall(json.dumps(dict(fields, id=1, op=op)).encode() + b"\n")
        buf = b""
        while b"\n" not in buf:
            chunk = s.recv(1 << 16)
            if not chunk:
                raise ConnectionError("control socket closed")
            buf += chunk
        resp = json.loads(buf.split(b"\n", 1)[0])
        if not resp["ok"]:
            raise RuntimeError(resp["error"])
        return resp["result"]


def wait_for_app_document(sock, deadline):
    """A script sent before the window's first page has committed runs in the blank document
    that the load replaces, and WebKit reports that call lost only a second or more later. Ask
    with a short script and a short wait until the page itself answers, so that the measuring
    script starts as soon as the page does."""
    while True:
        try:
            href = control_call(sock, "eval", deadline, reply_timeout=0.05, window="main", script="return location.href")
            if href.startswith("vesperly://app/"):
                return
        except (RuntimeError, OSError):
            pass
        if time.monotonic() > deadline:
            raise TimeoutError("the main window's page never answered")
        time.sleep(0.005)


def run_program(data_dir, env, maps, cloud):
    sock = Path(data_dir) / "control.sock"
    if sock.exists():
        sock.unlink()
    t0 = time.time()
    proc = subprocess.Popen([str(BUILD / "vesperly-desktop-test"), "--data-dir", str(data_dir), "--control", str(sock),
                             "--cloud-base-url", cloud.base, "--ca-file", str(cloud.certs["ca"])],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        wait_for_app_document(sock, deadline)
        while True:
            try:
                r = control_call(sock, "eval", deadline, window="main", script=MEASURE_PROGRAM)
                break
            except RuntimeError:
                # The first document was replaced while the script ran: ask the loaded page.
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        procs, memory = at_rest(proc.pid)
        try:
            control_call(sock, "quit", time.monotonic() + 5)
        except Exception:
            pass
        proc.wait(timeout=10)
        return {"startup": r["fcp_epoch_ms"] / 1000.0 - t0, "round_trip": r["round_trip_mean_ms"],
                "snapshot_bytes": r["snapshot_bytes"], "timeline": timeline(t0, r, maps, procs), "memory": memory}
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_floor(env, reply_bytes, maps):
    t0 = time.time()
    # Held after its line until its standard input closes, so that it can be measured.
    with held_floor(BUILD / "bench" / "bench_webkit_floor", env, ROUNDS, reply_bytes) as (pid, r):
        procs, memory = at_rest(pid)
    return {"startup": r["fcp_epoch_ms"] / 1000.0 - t0, "round_trip": r["round_trip_mean_ms"],
            "timeline": timeline(t0, r, maps, procs), "memory": memory}


def inner(runs):
    tmp = Path(tempfile.mkdtemp(prefix="vesperly-bench-"))
    env = dict(os.environ, HOME=str(tmp / "home"), XDG_DATA_HOME=str(tmp / "data-home"),
               XDG_CACHE_HOME=str(tmp / "cache-home"), XDG_CONFIG_HOME=str(tmp / "config-home"))
    for k in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        Path(env[k]).mkdir(parents=True, exist_ok=True)
    data = tmp / "program-data"
    maps = MapWatcher()
    with CloudStandIn(make_certs(tmp / "certs")) as cloud:
        cloud.script("GET", "/api/v3/auth/me", {"status": 401, "json": {"error": "AUTH_REQUIRED"}}, sticky=True)
        # One start each to warm caches and the data folders; not counted.
        snapshot_bytes = run_program(data, env, maps, cloud)["snapshot_bytes"]
        run_floor(env, snapshot_bytes, maps)
        prog, floor = [], []
        for _ in range(runs):
            floor.append(run_floor(env, snapshot_bytes, maps))
            prog.append(run_program(data, env, maps, cloud))
    med = statistics.median
    prog_start, floor_start = med(r["startup"] for r in prog), med(r["startup"] for r in floor)
    prog_rt, floor_rt = med(r["round_trip"] for r in prog), med(r["round_trip"] for r in floor)
    prog_mem, floor_mem = median_memory([r["memory"] for r in prog]), median_memory([r["memory"] for r in floor])
    result = {
        "runs": runs,
        "startup_to_first_paint_s": {"program": prog_start, "floor": floor_start, "ratio": prog_start / floor_start},
        "round_trip_mean_ms": {"program": prog_rt, "floor": floor_rt, "ratio": prog_rt / floor_rt,
                               "reply_bytes": snapshot_bytes},
        "startup_timeline_ms": {
            name: {"program": median_of([r["timeline"][name] for r in prog]),
                   "floor": median_of([r["timeline"][name] for r in floor])}
            for name, _ in TIMELINE
        },
        "memory_at_rest": {
            "program": prog_mem,
            "floor": floor_mem,
            "rss_ratio": prog_mem["rss_mb"] / floor_mem["rss_mb"],
            "pss_ratio": prog_mem["pss_mb"] / floor_mem["pss_mb"],
        },
    }
    print(json.dumps(result, indent=2))


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 and sys.argv[1] != "--inner" else 7
    if "--inner" in sys.argv:
        inner(int(sys.argv[-1]))
        return
    for exe in (BUILD / "vesperly-desktop-test", BUILD / "bench" / "bench_webkit_floor"):
        if not exe.exists():
            sys.exit(f"{exe} is not built")
    # A desktop session as the program meets it: a bus with an unlocked keyring already running.
    session = ('printf %s "$VESPERLY_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets '
               '>/dev/null 2>&1; exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$@"')
    cmd = ["dbus-run-session", "--", "sh", "-c", session, "sh", sys.executable, __file__, "--inner", str(runs)]
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
    env["VESPERLY_KEYRING_PASSWORD"] = "bench-keyring"
    done = subprocess.run(cmd, env=env, start_new_session=True, timeout=1200, stdout=subprocess.PIPE, text=True)
    # Services that the session starts on demand write to the same output: keep the result.
    out = done.stdout
    print(out[out.find("\n{") + 1:] if not out.startswith("{") and "\n{" in out else out, end="")
    sys.exit(done.returncode)


if __name__ == "__main__":
    main()
