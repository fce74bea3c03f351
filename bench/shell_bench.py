#!/usr/bin/env python3
"""Start-up and command round trip of the desktop shell against a bare WebKitGTK window.

Runs itself inside one session (dbus-run-session + xvfb-run) and, alternating, starts
  - the floor: build/bench/bench_webkit_floor (one static page from a custom scheme, one
    script message handler with reply), and
  - the program: build/vesperly-desktop-test on a warm data folder, once signed out and once
    signed in,
measuring from the spawn to the page's first contentful paint, and the median of page -> C++ ->
page round trips (`get_capture_snapshot` through the bridge against a bare script-message echo
of the same size). Prints the medians, the ratios and their targets as JSON.

Beside them, for every side in the same runs:
  - the start-up timeline, in ms from the spawn (medians): window mapped (the X server's map
    notification of the first top-level window), web process up (its start time in /proc),
    load committed (the document's first response byte), first script (the document parsed,
    when its module scripts start), first paint (WebKitGTK reports only the first contentful
    paint), and, for the program,
    interface started (the entry module runs: the page's own mark),
    account asked (the page sends the sign-in check through the desktop's request proxy),
    cloud connected, cloud TLS done, account request at the cloud (the stand-in cloud's own
    clock for the connection that carried it: the proxy's command, the token store, loading
    libcurl and the TLS handshake lie before them),
    account answered (the page has the proxy's answer),
    sign-in state known (the boot splash gave way to a page; watched from when the measuring
    script gets in, so a late start only makes it later),
    first page painted (that page's first frame drawn).
    Signed out, the stand-in cloud answers the account request with 401 at once: the first
    useful page is the welcome page. Signed in, it serves an account and a library of 2,000
    cloud-shaped items (structured summaries, tags, dates, about half without a column), and
    the first useful page is the daily issue: library at the cloud (its first request),
    issue lead in the document, issue lead painted;
  - the round trip's page side: the floor's echo carried through the program's own page bridge
    (bench_webkit_floor's relay mode), beside the bare echo;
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
LIBRARY_ITEMS = 2000

# Watched from the start: the gate shows the boot splash until the sign-in state is known and
# the page it leads to is in the document (seen right after the change, before the page is
# drawn). A page is painted when the frame after it has been drawn: a timer set from the next
# animation frame runs once the frame's style, layout and paint are done. Signed in, the first
# useful content is the daily issue's lead, which comes once the library is read.
MEASURE_PROGRAM = """
const now = () => performance.timeOrigin + performance.now();
const painted = (found) => new Promise((resolve) => {
  const check = () => {
    if (!found()) return false;
    const seen = now();
    requestAnimationFrame(() => setTimeout(() => resolve([seen, now()])));
    return true;
  };
  if (check()) return;
  const watch = new MutationObserver(() => {
    if (check()) watch.disconnect();
  });
  watch.observe(document, { subtree: true, childList: true });
});
const signInKnown = painted(() => {
  const root = document.getElementById('root');
  return root && root.childElementCount > 0 && !document.querySelector('.boot[role=status]');
});
const lead = signedIn ? painted(() => document.getElementById('iss-lead-title')) : Promise.resolve([null, null]);
let lastChange = performance.now();
new MutationObserver(() => { lastChange = performance.now(); })
  .observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
const measureStarted = now();
const fcp = await new Promise((resolve) => {
  const poll = () => {
    const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
    if (e) resolve(performance.timeOrigin + e.startTime); else setTimeout(poll, 5);
  };
  poll();
});
const [known, pagePainted] = await signInKnown;
const [leadSeen, leadPainted] = await lead;
const nav = performance.getEntriesByType('navigation')[0];
const at = (ms) => (ms === undefined ? null : performance.timeOrigin + ms);
const mark = (name) => {
  const m = performance.getEntriesByName(name, 'mark')[0];
  return m ? performance.timeOrigin + m.startTime : null;
};
let mean = null, size = null;
if (rounds > 0) {
  // The first page comes in with short animations, and draws its costly parts in the frames after
  // its first; both keep the two sides of the channel busy meanwhile, while the floor's page is
  // still. The round trips are timed once the page is still too: no animation running, nothing
  // changed in its document for 100 ms and three frames in a row drawn at once (waiting at most 3 s).
  const still = performance.now();
  let quick = 0;
  let frameAt = performance.now();
  while (performance.now() - still < 3000 &&
         (quick < 3 || performance.now() - lastChange < 100 || document.getAnimations().some((a) => a.playState === 'running'))) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const t = performance.now();
    quick = t - frameAt < 40 ? quick + 1 : 0;
    frameAt = t;
  }
  const invoke = window.__VESPERLY_INTERNALS__.invoke;
  size = JSON.stringify(await invoke('get_capture_snapshot')).length;
  // The page's clock is coarse (1 ms): time the whole series and divide.
  const t0 = performance.now();
  for (let i = 0; i < rounds; i++) await invoke('get_capture_snapshot');
  mean = (performance.now() - t0) / rounds;
}
return { fcp_epoch_ms: fcp, round_trip_mean_ms: mean, snapshot_bytes: size,
         time_origin_epoch_ms: performance.timeOrigin,
         response_start_epoch_ms: at(nav && nav.responseStart),
         dom_interactive_epoch_ms: at(nav && nav.domInteractive),
         interface_started_epoch_ms: mark('vesperly:start'),
         account_asked_epoch_ms: mark('vesperly:account-asked'),
         account_answered_epoch_ms: mark('vesperly:account-answered'),
         sign_in_known_epoch_ms: known, first_page_painted_epoch_ms: pagePainted,
         issue_lead_seen_epoch_ms: leadSeen, issue_lead_painted_epoch_ms: leadPainted,
         measure_started_epoch_ms: measureStarted };
"""

# The timeline's events, in order, and where each one comes from: a field of the measurement,
# the stand-in cloud's log ("cloud:" the request's path and the entry's field), or None for the
# two that the bench reads itself.
TIMELINE = [
    ("window_mapped", None),
    ("web_process_up", None),
    ("load_committed", "response_start_epoch_ms"),
    ("first_script", "dom_interactive_epoch_ms"),
    ("first_contentful_paint", "fcp_epoch_ms"),
    ("interface_started", "interface_started_epoch_ms"),
    ("account_asked", "account_asked_epoch_ms"),
    ("cloud_connected", "cloud:/api/v3/auth/me:connectedAt"),
    ("cloud_tls_done", "cloud:/api/v3/auth/me:secureAt"),
    ("account_request_at_cloud", "cloud:/api/v3/auth/me:receivedAt"),
    ("account_answered", "account_answered_epoch_ms"),
    ("sign_in_state_known", "sign_in_known_epoch_ms"),
    ("first_page_painted", "first_page_painted_epoch_ms"),
    ("library_request_at_cloud", "cloud:/api/v3/library:receivedAt"),
    ("issue_lead_in_document", "issue_lead_seen_epoch_ms"),
    ("issue_lead_painted", "issue_lead_painted_epoch_ms"),
]

SIDES = ("floor", "signed_out", "signed_in")

TARGETS = {
    "welcome_painted_vs_floor_first_paint": 2.0,
    "issue_lead_painted_vs_floor_first_paint": 3.0,
    "round_trip_vs_echo": 1.0,
}


def cloud_items(count, seed=20260319):
    """A deterministic library of cloud-shaped items: structured summaries with points, quotes,
    evidence and actions, tags, hashtags in titles, dates over a year, about half without any
    column; every item read, so that no processing poll reloads the library meanwhile."""
    import random
    g = random.Random(seed)
    topics = {
        "ai": ["大模型", "ChatGPT", "提示词", "prompt", "AIGC", "智能体", "工作流", "知识库", "多模态", "数字人"],
        "code": ["Claude Code", "Cursor", "编程", "前端", "后端", "MCP", "Python", "TypeScript", "React", "Git"],
        "kids": ["孩子", "育儿", "亲子", "宝宝", "幼儿园", "绘本", "专注力", "内驱力", "写作业", "哄睡"],
        "mind": ["思维模型", "第一性原理", "底层逻辑", "认知", "复盘", "沟通", "表达", "决策", "长期主义"],
        "biz": ["创业", "商业模式", "副业", "变现", "私域", "流量", "获客", "品牌", "营销", "现金流"],
        "money": ["基金", "定投", "复利", "资产配置", "ETF", "宏观", "周期", "降息"],
        "trip": ["签证", "自驾", "露营", "攻略", "徒步", "民宿", "海岛", "雪山"],
        "food": ["家常菜", "烘焙", "火锅", "空气炸锅", "探店", "减脂餐", "咖啡"],
        "sport": ["减脂", "增肌", "深蹲", "体态", "拉伸", "跑步", "普拉提", "核心"],
        "home": ["装修", "避坑", "水电", "收纳", "清洁", "全屋定制", "小户型"],
    }
    filler = ["一个", "方法", "经验", "真实", "分享", "步骤", "细节", "清单", "建议", "记录", "周末", "早上", "效果",
              "变化", "问题", "答案", "关键", "注意", "简单", "顺序", "时间", "tips", "review", "setup", "plan"]
    tags = ["手账", "露营", "咖啡", "育儿", "AI", "编程", "干货", "效率", "复盘", "收纳", "读书", "英语", "跑步", "基金"]
    categories = ["AI/大模型", "AI编程", "育儿", "创业", "商业/营销", "健身", "装修", "金融", "出行", "美食", "其他"]
    columns = ["ai", "kids", "biz", "career", "money", "mind", "food", "trip", "sport", "home", "culture", "code"]
    ids = list(topics)

    def text(ts, lo, hi):
        out = ""
        for _ in range(g.randint(lo, hi)):
            r = g.random()
            out += g.choice(topics[g.choice(ts)]) if r < 0.35 else g.choice(filler)
            if g.random() < 0.35:
                out += g.choice("，。；：、！？ ")
        return out + g.choice(["。", "！", "？", ""])

    base = 1773878400  # 2026-03-19 00:00 UTC
    items = []
    for i in range(count):
        ts = [g.choice(ids)] + ([g.choice(ids)] if g.random() < 0.45 else [])
        title = text(ts, 3, 8) + "".join(f" #{g.choice(topics[ts[0]])}" for _ in range(g.randint(0, 2)))
        points = [text(ts, 4, 14) for _ in range(g.randint(1, 5))]
        summary = {
            "goldenQuote": text(ts, 6, 16) if g.random() < 0.7 else None,
            "oneSentence": text(ts, 8, 24),
            "coreArguments": [{"point": p, "quote": text(ts, 3, 10)} if g.random() < 0.6 else {"point": p} for p in points],
            "evidence": [text(ts, 3, 10) for _ in range(g.randint(0, 3))],
            "actions": [text(ts, 3, 8) for _ in range(g.randint(0, 3))],
            "tags": [g.choice(tags) if g.random() < 0.5 else g.choice(topics[g.choice(ts)]) for _ in range(g.randint(0, 5))],
        }
        columnless = g.random() < 0.5
        if not columnless and g.random() < 0.6:
            summary["category"] = g.choice(categories)
        item = {
            "collection_id": f"c-{seed}-{i}",
            "aweme_id": str(7300000000000000000 + i),
            "title": title,
            "structured_summary": json.dumps({k: v for k, v in summary.items() if v is not None}, ensure_ascii=False),
            "collected_at": base - (i * 365 * 86400) // count - g.randint(0, 3600),
            "media_type": "image_post" if g.random() < 0.12 else "video",
            "status": "complete",
            "source_type": "favorite",
            "fetch_state": "fetched",
            "has_user_col": False,
            "custom_col": None,
            "auto_col": None,
            "author_name": g.choice(["@周末写代码", "林间笔记", "老王讲育儿", "Daily Dev", "小鹿爱露营", ""]),
            "cover_url": f"https://p3.example.test/cover/{i}.jpeg" if g.random() < 0.7 else None,
            "reading_status": "read" if g.random() < 0.2 else None,
        }
        if not columnless and "category" not in summary:
            if g.random() < 0.6:
                item["auto_col"] = g.choice(columns)
            else:
                item["has_user_col"], item["custom_col"] = True, g.choice(columns)
        items.append(item)
    return items


def script_cloud(cloud, side, library):
    """The stand-in cloud's answers for one start: signed out (the account request answered 401)
    or signed in (an account, its library and no issue of the day from the cloud)."""
    cloud.reset()
    if side == "signed_out":
        cloud.script("GET", "/api/v3/auth/me", {"status": 401, "json": {"error": "AUTH_REQUIRED"}}, sticky=True)
        return
    cloud.answer({
        "/api/v3/auth/me": {"user": {"id": "bench-reader"}, "mode": "invite", "quota": {"credits": 100}},
        "/api/v3/library": library,
        "/api/v3/issues/today": {"ok": True, "issue": None},
        "/api/v3/sync/backlog": {"readyCount": 0, "activeJobs": 0},
        "/api/v3/douyin-qr/status": {"status": "idle"},
    })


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


def timeline(t0, r, maps, procs, cloud_log=()):
    """Each event's time from the spawn in ms (None when the side has no such event)."""
    web = [p.start for p in procs.values() if p.comm.startswith("WebKitWebProces")]
    mapped = maps.first_map_after(t0)
    points = {"window_mapped": mapped, "web_process_up": min(web) if web else None}
    for name, field in TIMELINE:
        if field is None:
            continue
        if field.startswith("cloud:"):
            _, path, key = field.split(":")
            entry = next((e for e in cloud_log if e["path"].split("?")[0] == path), None)
            v = entry.get(key) if entry else None
        else:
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


def run_program(data_dir, env, maps, cloud, signed_in=False, rounds=ROUNDS):
    sock = Path(data_dir) / "control.sock"
    if sock.exists():
        sock.unlink()
    t0 = time.time()
    proc = subprocess.Popen([str(BUILD / "vesperly-desktop-test"), "--data-dir", str(data_dir), "--control", str(sock),
                             "--cloud-base-url", cloud.base, "--ca-file", str(cloud.certs["ca"])],
                            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    script = f"const signedIn = {json.dumps(signed_in)};\nconst rounds = {int(rounds)};\n" + MEASURE_PROGRAM
    try:
        deadline = time.monotonic() + 90
        wait_for_app_document(sock, deadline)
        while True:
            try:
                r = control_call(sock, "eval", deadline, window="main", script=script)
                break
            except RuntimeError:
                # The first document was replaced while the script ran: ask the loaded page.
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.02)
        procs, memory = at_rest(proc.pid)
        log = cloud.log()
        try:
            control_call(sock, "quit", time.monotonic() + 5)
        except Exception:
            pass
        proc.wait(timeout=10)
        return {"startup": r["fcp_epoch_ms"] / 1000.0 - t0, "round_trip": r["round_trip_mean_ms"],
                "snapshot_bytes": r["snapshot_bytes"], "timeline": timeline(t0, r, maps, procs, log), "memory": memory}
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


def run_floor_through_relay(env, reply_bytes):
    """The floor's echo carried through the program's own page bridge (its relay in an isolated
    world and its internal bridge object): the page side's share of a command's round trip."""
    done = subprocess.run([str(BUILD / "bench" / "bench_webkit_floor"), str(ROUNDS), str(reply_bytes), "relay"],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120, text=True)
    line = next(l for l in done.stdout.splitlines() if l.startswith("{"))
    return json.loads(line)["round_trip_mean_ms"]


def inner(runs):
    tmp = Path(tempfile.mkdtemp(prefix="vesperly-bench-"))
    env = dict(os.environ, HOME=str(tmp / "home"), XDG_DATA_HOME=str(tmp / "data-home"),
               XDG_CACHE_HOME=str(tmp / "cache-home"), XDG_CONFIG_HOME=str(tmp / "config-home"))
    for k in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        Path(env[k]).mkdir(parents=True, exist_ok=True)
    items = cloud_items(LIBRARY_ITEMS)
    library = {"total": len(items), "items": items}
    maps = MapWatcher()
    results = {side: [] for side in SIDES}
    with CloudStandIn(make_certs(tmp / "certs")) as cloud:
        # Each side has a data folder of its own, warmed by one start that is not counted.
        data = {side: tmp / f"program-{side}" for side in SIDES[1:]}
        script_cloud(cloud, "signed_out", library)
        snapshot_bytes = run_program(data["signed_out"], env, maps, cloud)["snapshot_bytes"]
        script_cloud(cloud, "signed_in", library)
        run_program(data["signed_in"], env, maps, cloud, signed_in=True, rounds=0)
        run_floor(env, snapshot_bytes, maps)
        relayed = []
        for _ in range(runs):
            results["floor"].append(run_floor(env, snapshot_bytes, maps))
            relayed.append(run_floor_through_relay(env, snapshot_bytes))
            script_cloud(cloud, "signed_out", library)
            results["signed_out"].append(run_program(data["signed_out"], env, maps, cloud))
            script_cloud(cloud, "signed_in", library)
            results["signed_in"].append(run_program(data["signed_in"], env, maps, cloud, signed_in=True, rounds=0))
    med = statistics.median
    floor, prog = results["floor"], results["signed_out"]
    prog_start, floor_start = med(r["startup"] for r in prog), med(r["startup"] for r in floor)
    prog_rt, floor_rt = med(r["round_trip"] for r in prog), med(r["round_trip"] for r in floor)
    prog_mem, floor_mem = median_memory([r["memory"] for r in prog]), median_memory([r["memory"] for r in floor])
    lines = {side: {name: median_of([r["timeline"][name] for r in results[side]]) for name, _ in TIMELINE}
             for side in SIDES}
    floor_paint = lines["floor"]["first_contentful_paint"]

    def against_floor(value, target):
        ratio = None if value is None or not floor_paint else value / floor_paint
        return {"ms": value, "floor_first_paint_ms": floor_paint, "ratio": ratio, "target": target,
                "meets": ratio is not None and ratio <= target}

    result = {
        "runs": runs,
        "load_average": list(os.getloadavg()),
        "startup_to_first_paint_s": {"program": prog_start, "floor": floor_start, "ratio": prog_start / floor_start},
        "welcome_painted_vs_floor_first_paint": against_floor(
            lines["signed_out"]["first_page_painted"], TARGETS["welcome_painted_vs_floor_first_paint"]),
        "issue_lead_painted_vs_floor_first_paint": against_floor(
            lines["signed_in"]["issue_lead_painted"], TARGETS["issue_lead_painted_vs_floor_first_paint"]),
        "round_trip_mean_ms": {"program": prog_rt, "floor": floor_rt, "ratio": prog_rt / floor_rt,
                               "target": TARGETS["round_trip_vs_echo"],
                               "meets": prog_rt / floor_rt <= TARGETS["round_trip_vs_echo"],
                               # the same echo through the program's page bridge, answered at once:
                               # what the page side costs, apart from the desktop's command gate
                               "floor_through_page_bridge": med(relayed),
                               "page_bridge_ratio": med(relayed) / floor_rt,
                               "reply_bytes": snapshot_bytes},
        "startup_timeline_ms": {name: {side: lines[side][name] for side in SIDES} for name, _ in TIMELINE},
        "memory_at_rest": {
            "program": prog_mem,
            "floor": floor_mem,
            "rss_ratio": prog_mem["rss_mb"] / floor_mem["rss_mb"],
            "pss_ratio": prog_mem["pss_mb"] / floor_mem["pss_mb"],
        },
    }
    print(json.dumps(result, indent=2))
    # The timeline as a table, for reading.
    print("\n%-26s %10s %10s %10s" % ("event (ms from spawn)", *SIDES), file=sys.stderr)
    for name, _ in TIMELINE:
        cells = ["-" if lines[s][name] is None else "%.0f" % lines[s][name] for s in SIDES]
        print("%-26s %10s %10s %10s" % (name, *cells), file=sys.stderr)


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
