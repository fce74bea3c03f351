#!/usr/bin/env python3
"""Start-up and command round trip of the desktop shell against a bare WebKitGTK window.

Runs itself inside one session (dbus-run-session + xvfb-run) and, alternating, starts
  - the floor: build/bench/bench_webkit_floor (one static page from a custom scheme, one
    script message handler with reply), and
  - the program: build/vesperly-desktop-test on a warm data folder,
measuring from the spawn to the page's first contentful paint, and the median of page -> C++ ->
page round trips (`get_capture_snapshot` through the bridge against a bare script-message echo
of the same size). Prints the medians and the ratios as JSON.

    BUILD_DIR=build python3 bench/shell_bench.py [runs]
"""

import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BUILD = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
ROUNDS = 300

MEASURE_PROGRAM = """
const fcp = await new Promise((resolve) => {
  const poll = () => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    if (e) resolve(performance.timeOrigin + e.startTime); else setTimeout(poll, 5);
  };
  poll();
});
const invoke = window.__VESPERLY_INTERNALS__.invoke;
const size = JSON.stringify(await invoke('get_capture_snapshot')).length;
// The page's clock is coarse (1 ms): time the whole series and divide.
const t0 = performance.now();
for (let i = 0; i < %d; i++) await invoke('get_capture_snapshot');
const mean = (performance.now() - t0) / %d;
return { fcp_epoch_ms: fcp, round_trip_mean_ms: mean, snapshot_bytes: size };
""" % (ROUNDS, ROUNDS)


def control_call(sock_path, op, deadline, **fields):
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
        s.settimeout(max(1.0, deadline - time.monotonic()))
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


def run_program(data_dir, env, snapshot_bytes_hint):
    sock = Path(data_dir) / "control.sock"
    if sock.exists():
        sock.unlink()
    t0 = time.time()
    proc = subprocess.Popen([str(BUILD / "vesperly-desktop-test"), "--data-dir", str(data_dir), "--control", str(sock)],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 60
        while True:
            try:
                r = control_call(sock, "eval", deadline, window="main", script=MEASURE_PROGRAM)
                break
            except RuntimeError:
                # The first document was replaced while the script ran: ask the loaded page.
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        try:
            control_call(sock, "quit", time.monotonic() + 5)
        except Exception:
            pass
        proc.wait(timeout=10)
        return r["fcp_epoch_ms"] / 1000.0 - t0, r["round_trip_mean_ms"], r["snapshot_bytes"]
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def run_floor(env, reply_bytes):
    t0 = time.time()
    out = subprocess.run([str(BUILD / "bench" / "bench_webkit_floor"), str(ROUNDS), str(reply_bytes)], env=env,
                         capture_output=True, timeout=60, check=True)
    r = json.loads(out.stdout.decode().strip().splitlines()[-1])
    return r["fcp_epoch_ms"] / 1000.0 - t0, r["round_trip_mean_ms"]


def inner(runs):
    tmp = Path(tempfile.mkdtemp(prefix="vesperly-bench-"))
    env = dict(os.environ, HOME=str(tmp / "home"), XDG_DATA_HOME=str(tmp / "data-home"),
               XDG_CACHE_HOME=str(tmp / "cache-home"), XDG_CONFIG_HOME=str(tmp / "config-home"))
    for k in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        Path(env[k]).mkdir(parents=True, exist_ok=True)
    data = tmp / "program-data"
    # One start each to warm caches and the data folders; not counted.
    _, _, snapshot_bytes = run_program(data, env, 1500)
    run_floor(env, snapshot_bytes)
    prog_start, prog_rt, floor_start, floor_rt = [], [], [], []
    for _ in range(runs):
        s, rt = run_floor(env, snapshot_bytes)
        floor_start.append(s)
        floor_rt.append(rt)
        s, rt, _ = run_program(data, env, snapshot_bytes)
        prog_start.append(s)
        prog_rt.append(rt)
    med = statistics.median
    result = {
        "runs": runs,
        "startup_to_first_paint_s": {"program": med(prog_start), "floor": med(floor_start),
                                     "ratio": med(prog_start) / med(floor_start)},
        "round_trip_mean_ms": {"program": med(prog_rt), "floor": med(floor_rt), "ratio": med(prog_rt) / med(floor_rt),
                          "reply_bytes": snapshot_bytes},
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
    sys.exit(subprocess.run(cmd, env=env, start_new_session=True, timeout=1200).returncode)


if __name__ == "__main__":
    main()
