"""Integration harness: runs the test build of the program for real and drives it.

The program runs under `dbus-run-session` (its own session bus, with an unlocked throwaway
gnome-keyring) and `xvfb-run -a` (its own X display), with a temporary HOME and XDG folders, so
nothing of the machine's own session is touched. Tests talk to it through the control socket
(JSON lines, see the test-control protocol).

    from harness import Program
    with Program() as app:                  # starts, waits for "pong"
        snap = app.control.call("snapshot")
        value = app.control.eval("main", "return document.title")

Operations beyond the fixed protocol that the test build adds (src/app/control_builtin.cpp):
  open_window {window, url, visible?, website_data_dir?, init_script?, title?} -> null
  show_window / hide_window {window} -> null
  cookies {window, uri} -> [{name, value, domain, path, http_only, secure}]
  publish -> null (capture-updated with the current snapshot, as every state change ends)
  channel_send {window, channel: "__CHANNEL__:N", count} -> null ({"n": i} from a runtime task)
  quit {code?} -> null, then the program ends as the tray's quit item ends it

Program.processes() lists the program process and the processes under it (WebKit's web and
network processes) from /proc.

Python 3 standard library only. Everything here has a deadline: a test never hangs on the
program, and stop() always leaves no process of the run behind.
"""

import json
import os
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request
import uuid
from collections import namedtuple
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD_DIR = Path(os.environ.get("BUILD_DIR", ROOT / "build"))
STAND_INS = ROOT / "tests" / "stand-ins"

# The session: a keyring unlocked with the password from the environment (read from stdin
# by the daemon), then the program under its own X display.
_SESSION_SCRIPT = r"""
printf %s "$VESPERLY_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" "$@"
"""


class ControlError(Exception):
    """The program answered ok:false; str(e) is its error text."""


class Control:
    """A client of the control socket. One request at a time; answers come in order."""

    def __init__(self, path, timeout=30.0):
        self.path = str(path)
        self.timeout = timeout
        self._sock = None
        self._buf = b""
        self._next_id = 0
        self._lock = threading.Lock()

    def connect(self, deadline):
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.path)
                self._sock = s
                return
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.1)

    def close(self):
        if self._sock:
            try:
                self._sock.close()
            finally:
                self._sock = None

    def request(self, op, timeout=None, **fields):
        """Sends one request and returns the whole response object."""
        with self._lock:
            self._next_id += 1
            req = dict(fields, id=self._next_id, op=op)
            self._sock.settimeout(timeout or self.timeout)
            self._sock.sendall(json.dumps(req, ensure_ascii=False).encode() + b"\n")
            while b"\n" not in self._buf:
                chunk = self._sock.recv(1 << 16)
                if not chunk:
                    raise ConnectionError("the program closed the control socket")
                self._buf += chunk
            line, self._buf = self._buf.split(b"\n", 1)
            resp = json.loads(line)
            if resp.get("id") != req["id"]:
                raise AssertionError(f"answer out of order: {resp!r} for {req!r}")
            return resp

    def call(self, op, timeout=None, **fields):
        """The result of a request, or ControlError with the program's error text."""
        resp = self.request(op, timeout=timeout, **fields)
        if not resp["ok"]:
            raise ControlError(resp["error"])
        return resp.get("result")

    def eval(self, window, script, timeout=None):
        """Runs `script` as the body of an async function in the window's top frame."""
        return self.call("eval", timeout=timeout, window=window, script=script)

    def invoke(self, window, command, args=None, timeout=None):
        return self.call("invoke", timeout=timeout, window=window, command=command, args=args or {})

    def events(self, window, since=0):
        return self.call("events", window=window, since=since)

    def wait_for(self, probe, timeout=20.0, interval=0.1, what="condition"):
        """Calls probe() until it returns a truthy value (returned) or the time is up."""
        deadline = time.monotonic() + timeout
        last = None
        while True:
            try:
                last = probe()
                if last:
                    return last
            except ControlError as e:
                last = e
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; last: {last!r}")
            time.sleep(interval)


# --- processes ------------------------------------------------------------------------------

_TICKS = os.sysconf("SC_CLK_TCK")

# One process: its command name, parent, CPU seconds of all its threads and start time (epoch
# seconds).
Proc = namedtuple("Proc", "comm ppid cpu_s start")


def read_stat(pid):
    """The Proc of a process, or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            raw = f.read().decode(errors="replace")
    except OSError:
        return None
    comm = raw[raw.index("(") + 1:raw.rindex(")")]
    fields = raw[raw.rindex(")") + 2:].split()
    # fields[0] is the state (field 3): utime and stime are fields 14 and 15, the start time
    # (in ticks from boot, CLOCK_BOOTTIME) field 22.
    boot_epoch = time.time() - time.clock_gettime(time.CLOCK_BOOTTIME)
    return Proc(comm, int(fields[1]), (int(fields[11]) + int(fields[12])) / _TICKS,
                boot_epoch + int(fields[19]) / _TICKS)


def descendants(pid):
    """The process and every process under it, as {pid: Proc}."""
    table = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            st = read_stat(int(entry))
            if st is not None:
                table[int(entry)] = st
    found, todo = {}, [pid]
    while todo:
        p = todo.pop()
        if p in table and p not in found:
            found[p] = table[p]
            todo.extend(c for c, st in table.items() if st.ppid == p)
    return found


# The default schedule's slots (Beijing time, as the default timezone mode reads them) and how
# long the scheduler acts on each.
_SLOTS_MINUTES = (23 * 60, 6 * 60 + 30)
_SLOT_WINDOW_MINUTES = 15
_BEIJING = 8 * 3600


def quiet_clock_offset(now=None, test_minutes=40):
    """An offset (seconds) for the program's clock that keeps the next `test_minutes` clear of
    every default schedule slot, so that a test started at 23:05 Beijing does not meet a
    scheduled run. 0 whenever the real time is already clear. Tests that move the clock
    themselves (the `clock` operation) replace it."""
    now = time.time() if now is None else now
    for shift_hours in (0, -2, 2, -4, 4):
        start = int((now + shift_hours * 3600 + _BEIJING) // 60)
        clear = all(not 0 <= (start + m) % (24 * 60) - slot <= _SLOT_WINDOW_MINUTES
                    for m in range(test_minutes + 1) for slot in _SLOTS_MINUTES)
        if clear:
            return shift_hours * 3600
    return 0


class Program:
    """One run of build/vesperly-desktop-test in a private session.

    root: a folder holding HOME, the XDG folders and the data folder. Give the `root` of an
    earlier Program to start again on the same files (its owner keeps it: keep_root=True).
    """

    def __init__(self, root=None, keep_root=False, data_dir=None, platform_origin=None,
                 cloud_base_url=None, ca_file=None, trust_cert=None, fast=False, extra_args=(),
                 env=None, start_timeout=60.0, binary=None):
        self.binary = Path(binary or BUILD_DIR / "vesperly-desktop-test")
        self.owns_root = root is None and not keep_root
        self.root = Path(root or tempfile.mkdtemp(prefix="vesperly-it-"))
        self.home = self.root / "home"
        self.data_dir = Path(data_dir) if data_dir else self.root / "data"
        self.runtime_dir = self.root / "runtime"
        self.control_path = self.root / "control.sock"
        self.log_path = self.root / "program.log"
        self.options = []
        for flag, value in (("--platform-origin", platform_origin), ("--cloud-base-url", cloud_base_url),
                            ("--ca-file", ca_file), ("--trust-cert", trust_cert)):
            if value:
                self.options += [flag, str(value)]
        if fast:
            self.options.append("--fast")
        self.options += ["--clock-offset", str(quiet_clock_offset())]
        self.options += list(extra_args)
        self.extra_env = dict(env or {})
        self.start_timeout = start_timeout
        self.marker = uuid.uuid4().hex
        self.proc = None
        self.control = None

    # --- lifecycle -------------------------------------------------------------------------

    def start(self):
        if not self.binary.exists():
            raise FileNotFoundError(f"{self.binary} is not built")
        for d in (self.home, self.root / "xdg-data", self.root / "xdg-config", self.root / "xdg-cache",
                  self.root / "xdg-state", self.data_dir):
            d.mkdir(parents=True, exist_ok=True)
        self.runtime_dir.mkdir(mode=0o700, exist_ok=True)
        os.chmod(self.runtime_dir, 0o700)
        if self.control_path.exists():
            self.control_path.unlink()
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XAUTHORITY",
                            "SSH_AUTH_SOCK", "GNOME_KEYRING_CONTROL")}
        env.update({
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.root / "xdg-data"),
            "XDG_CONFIG_HOME": str(self.root / "xdg-config"),
            "XDG_CACHE_HOME": str(self.root / "xdg-cache"),
            "XDG_STATE_HOME": str(self.root / "xdg-state"),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "VESPERLY_KEYRING_PASSWORD": "it-" + self.marker,
            "VESPERLY_HARNESS_RUN": self.marker,
            "NO_AT_BRIDGE": "1",
            "GDK_BACKEND": "x11",
            "LANG": os.environ.get("LANG", "C.UTF-8"),
        })
        env.update(self.extra_env)
        cmd = ["dbus-run-session", "--", "sh", "-c", _SESSION_SCRIPT, "sh", str(self.binary),
               "--data-dir", str(self.data_dir), "--control", str(self.control_path)] + self.options
        self._log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT, start_new_session=True)
        deadline = time.monotonic() + self.start_timeout
        try:
            while not self.control_path.exists():
                if self.proc.poll() is not None:
                    raise RuntimeError(f"the program ended at start (code {self.proc.returncode}):\n{self.log()}")
                if time.monotonic() > deadline:
                    raise TimeoutError(f"no control socket after {self.start_timeout} s:\n{self.log()}")
                time.sleep(0.05)
            self.control = Control(self.control_path)
            self.control.connect(deadline)
            if self.control.call("ping") != "pong":
                raise RuntimeError("ping did not answer pong")
        except BaseException:
            self.stop()
            raise
        return self

    def stop(self, timeout=15.0):
        """Ends the run: asks the program to quit, then signals, then kills. Never hangs."""
        if self.proc is None:
            return None
        if self.control is not None:
            try:
                self.control.call("quit", timeout=3)
            except Exception:
                pass
            self.control.close()
            self.control = None
        code = self._wait(timeout)
        for sig in (signal.SIGTERM, signal.SIGKILL):
            if code is not None:
                break
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            code = self._wait(5.0)
        self._kill_strays()
        self._log.close()
        self.proc = None
        if self.owns_root:
            shutil.rmtree(self.root, ignore_errors=True)
        return code

    def _wait(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def _kill_strays(self):
        """Processes of this run that left its process group (the keyring daemon forks away):
        found by the marker in their environment, ended by their id."""
        me = os.getpid()
        needle = f"VESPERLY_HARNESS_RUN={self.marker}".encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == me:
                continue
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        os.kill(int(entry), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                continue

    def restart(self):
        """Stops and starts again on the same HOME, XDG and data folders."""
        owns = self.owns_root
        self.owns_root = False
        self.stop()
        self.owns_root = owns
        self.marker = uuid.uuid4().hex
        return self.start()

    def log(self):
        try:
            return self.log_path.read_text(errors="replace")[-20000:]
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False

    # --- conveniences ---------------------------------------------------------------------

    def wait_for_main_page(self, timeout=30.0):
        """Waits until the main window shows the interface (document complete, root mounted)."""
        return self.control.wait_for(
            lambda: self.control.eval(
                "main", "return document.readyState === 'complete' && "
                        "!!document.getElementById('root') && document.getElementById('root').childElementCount > 0"),
            timeout=timeout, what="the interface in the main window")

    def _program_process(self):
        """The id and environment of this run's program process (the session's own processes
        stand between it and self.proc)."""
        me = os.getpid()
        needle = f"VESPERLY_HARNESS_RUN={self.marker}".encode()
        binary = self.binary.resolve()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == me:
                continue
            try:
                if Path(os.readlink(f"/proc/{entry}/exe")) != binary:
                    continue
                with open(f"/proc/{entry}/environ", "rb") as f:
                    variables = f.read().split(b"\0")
            except OSError:
                continue
            if needle not in variables:
                continue
            return int(entry), dict(v.decode(errors="replace").split("=", 1) for v in variables if b"=" in v)
        raise RuntimeError("the program's process was not found")

    def processes(self):
        """The program process and every process under it (WebKit's web and network
        processes), as {pid: Proc}."""
        return descendants(self._program_process()[0])

    def display_env(self):
        """DISPLAY and XAUTHORITY of the run's X server (xvfb-run picks them), read from the
        program's own environment, for X clients such as xdotool to reach its windows."""
        found = self._program_process()[1]
        return {k: found[k] for k in ("DISPLAY", "XAUTHORITY") if k in found}

    def xdotool(self, *args, timeout=15.0):
        """Runs xdotool against the run's X display; returns its output."""
        env = dict(os.environ, **self.display_env())
        done = subprocess.run(["xdotool", *map(str, args)], env=env, capture_output=True, text=True,
                              timeout=timeout)
        if done.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {done.stderr.strip()}")
        return done.stdout


# --- stand-ins ------------------------------------------------------------------------------

def make_certs(out_dir):
    """A throwaway CA and a server certificate for 127.0.0.1 and localhost."""
    out = Path(out_dir)
    subprocess.run(["bash", str(STAND_INS / "make-certs.sh"), str(out)], check=True, timeout=60)
    return {"ca": out / "ca.pem", "ca_key": out / "ca.key", "cert": out / "server.pem", "key": out / "server.key"}


class StandIn:
    """A stand-in server (Node script) started by the test; it prints one JSON line when it
    listens (for example {"port": N}), available as .info."""

    def __init__(self, script, *args, timeout=20.0):
        self.proc = subprocess.Popen(["node", str(script), *map(str, args)], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, start_new_session=True)
        self.info = None
        result = {}

        def read_first_line():
            result["line"] = self.proc.stdout.readline()

        reader = threading.Thread(target=read_first_line, daemon=True)
        reader.start()
        reader.join(timeout)
        line = result.get("line")
        if not line:
            self.stop()
            raise RuntimeError(f"stand-in {script} did not start")
        self.info = json.loads(line)
        # Keep draining its output so it never blocks on a full pipe.
        threading.Thread(target=self._drain, args=(self.proc.stdout,), daemon=True).start()
        threading.Thread(target=self._drain, args=(self.proc.stderr,), daemon=True).start()

    @staticmethod
    def _drain(stream):
        for _ in iter(stream.readline, b""):
            pass

    @property
    def port(self):
        return self.info["port"]

    def stop(self):
        if self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGTERM)
                self.proc.wait(timeout=5)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(self.proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                self.proc.wait(timeout=5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


class CloudStandIn:
    """The stand-in cloud (tests/stand-ins/cloud/server.mjs) on 127.0.0.1 over HTTPS with the
    certificates of make_certs, and its control requests: scripted replies, the log of the
    requests it received, a reset of both. `args` go to the server as they stand."""

    def __init__(self, certs, *args):
        self.certs = certs
        self.server = StandIn(STAND_INS / "cloud" / "server.mjs", "--cert", certs["cert"], "--key", certs["key"],
                              *args)
        self.base = f"https://127.0.0.1:{self.server.port}"
        self._ssl = ssl.create_default_context(cafile=str(certs["ca"]))

    @property
    def port(self):
        return self.server.port

    def request(self, method, path, body=None):
        """One request to the stand-in over HTTPS; its JSON answer."""
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method)
        with urllib.request.urlopen(req, context=self._ssl, timeout=10) as r:
            return json.loads(r.read())

    def answer(self, routes, method="GET"):
        """Answers every request for each path of `routes` ({path: JSON body}) with 200 and
        that body, from now on."""
        for path, body in routes.items():
            self.script(method, path, {"status": 200, "json": body}, sticky=True)

    def script(self, method, path, *replies, sticky=False):
        """Queues replies for METHOD path (query ignored); a sticky single reply answers every
        request from then on."""
        return self.request("POST", "/__control/script", {"method": method, "path": path, "replies": list(replies),
                                                          "sticky": sticky})

    def log(self):
        """Every request received since the last reset: {method, path, headers, body, ...}."""
        return self.request("GET", "/__control/log")

    def reset(self):
        return self.request("POST", "/__control/reset", {})

    @staticmethod
    def header(entry, name):
        """The first value of header `name` (any case) in a logged request, or None."""
        values = [v for k, v in entry["headers"] if k.lower() == name.lower()]
        return values[0] if values else None

    def stop(self):
        self.server.stop()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False


def signed_in(me, library=None):
    """The account calls every page makes, answered for a signed-in account `me` with
    `library` (an empty one unless given) and no daily issue: routes for CloudStandIn.answer."""
    return {"/api/v3/auth/me": me, "/api/v3/library": library or {"total": 0, "items": []},
            "/api/v3/issues/today": {"ok": True, "issue": None}}


class RealWindowTest(unittest.TestCase):
    """One run of the program per test class, its cloud the stand-in cloud over HTTPS with a
    throwaway CA, in a temporary folder that goes with the class. A class answers the cloud's
    calls in script_cloud (before the program starts, so the first page load already meets
    them), adds stand-ins or files in prepare, and hands Program more options through
    program_options."""

    tmp_prefix = "vesperly-it-"

    @classmethod
    def prepare(cls):
        pass

    @classmethod
    def script_cloud(cls):
        pass

    @classmethod
    def program_options(cls):
        return {}

    @classmethod
    def setUpClass(cls):
        # Cleanups rather than tearDownClass: they also run when the set-up fails half-way,
        # so no stand-in or program outlives a failed start.
        cls.tmp = Path(tempfile.mkdtemp(prefix=cls.tmp_prefix))
        cls.addClassCleanup(shutil.rmtree, cls.tmp, ignore_errors=True)
        cls.certs = make_certs(cls.tmp / "certs")
        cls.cloud = CloudStandIn(cls.certs)
        cls.addClassCleanup(cls.cloud.stop)
        cls.root = cls.tmp / "run"
        cls.prepare()
        cls.script_cloud()
        cls.app = Program(root=cls.root, keep_root=True, cloud_base_url=cls.cloud.base, ca_file=cls.certs["ca"],
                          **cls.program_options())
        cls.addClassCleanup(cls.app.stop)
        cls.app.start()
        cls.control = cls.app.control

    def js(self, script, **args):
        """Runs `script` in the main window with `args` bound as JSON values."""
        return self.control.eval("main", call_js(script, **args))

    def reopen(self, route):
        """Shows `route` mounted afresh: through the daily issue, so that a page already on
        `route` is left and entered again.

        The router changes pages in a transition, which keeps the old page in the document
        until the new one is rendered. The detour is therefore over only once the page that
        was left is gone: a caller waiting for the target's content could otherwise find the
        old page's, and then see it vanish under its next step when the detour lands late."""
        self.js(LEAVE_PAGE, detour="#/issue")
        self.control.wait_for(lambda: self.js(PAGE_LEFT), timeout=30, what="the page left for the daily issue")
        self.js("location.hash = route; return true;", route="#" + route)


# --- page scripts shared by the tests ---------------------------------------------------------

# Leaves the page for `detour` and remembers the page's own elements in the shell's page area
# (the shell's banner stays whatever the route), to be found detached once the detour is shown.
# The start address (no route, or "/") shows the daily issue as well, and the router keeps that
# very page when the address becomes the detour's: nothing is left there, so nothing is awaited.
LEAVE_PAGE = """
const main = document.getElementById('main');
const onDetour = location.hash === detour || (detour === '#/issue' && (location.hash === '' || location.hash === '#/'));
window.__pageLeft = onDetour || !main ? [] : [...main.children].filter((el) => !el.matches('.banner'));
location.hash = detour;
return true;
"""

PAGE_LEFT = "return window.__pageLeft.every((el) => !el.isConnected);"

# Records every policy violation from now on in window.__policy.events.
WATCH_POLICY = """
window.__policy = { events: [] };
document.addEventListener('securitypolicyviolation', (e) => window.__policy.events.push(e.violatedDirective));
return true;
"""

# Reads an answer of the bridge's relay as a page script sees it (`e.detail` of a
# 'vesperly:reply' event): the request's id as JSON, a line feed, then "1" and the result's JSON
# text or "0" and the error's text. Defines readReply(detail) -> {id, ok, value | error}.
READ_REPLY = """
const readReply = (detail) => {
  const cut = detail.indexOf('\\n');
  const r = { id: JSON.parse(detail.slice(0, cut)), ok: detail[cut + 1] === '1' };
  r[r.ok ? 'value' : 'error'] = detail.slice(cut + 2);
  return r;
};
"""

# Runs a command from a page through the page's own bridge; `cmd` and `args` are bound with
# call_js, never spliced into the text.
INVOKE_IN_PAGE = """
try { return { ok: await window.__VESPERLY_INTERNALS__.invoke(cmd, args) }; }
catch (e) { return { err: String(e) }; }
"""

# Starts the streaming command with a page channel; messages land in window.__streamMessages.
START_STREAM = """
const { Channel } = window.__VESPERLY__.core;
const ch = new Channel();
window.__streamMessages = [];
window.__streamResult = undefined;
ch.onmessage = (m) => window.__streamMessages.push(m);
window.__VESPERLY_INTERNALS__.invoke('desktop_stream_single_link', { text: 'q', onEvent: ch })
  .then((v) => { window.__streamResult = { ok: v }; }, (e) => { window.__streamResult = { err: String(e) }; });
return true;
"""


def call_js(script, **args):
    """A script with its arguments bound as JSON values (never as text spliced into code)."""
    binds = "".join(f"const {k} = {json.dumps(v)};\n" for k, v in args.items())
    return binds + script
