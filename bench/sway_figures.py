#!/usr/bin/env python3
"""Whole-process figures of the native Wayland ruler in a headless sway (as tests/e2e/sway.py starts it, with
a native window of two colours fullscreen under it), beside the X11 ruler's where there is one to compare:

- the first frame: from exec to the ruler's first picture committed to sway, and to grim first seeing its
  close mark; the same build on Xvfb with openbox, from exec to the close mark on the screen
  (bench/first_frame, as bench/desktop_figures.py measures it);
- F at each output size: from the key sent by the test input client (wlr_input) to the frozen picture
  committed (sway shows it at its next frame), and the resident memory of the ruler and of sway before F,
  while frozen and after F;
- wake-ups at rest (context switches a second, /proc/PID/status) with the pointer still over the ruler and
  over the native window, beside X11's at rest with the pointer over the ruler.

The times on sway come from the ruler's own WAYLAND_DEBUG log, whose stamps are the real-time clock's
microseconds modulo 2^32, read beside this script's clock. Each figure is the median of REPEATS.

    bench/sway_figures.py [--build DIR] [--program RULER] [--only all|freeze] [--sizes 1920x1080,3840x2160]
                          [--repeats 5] [--seconds 5]
    (as root: the session runs as another user)
"""
import argparse
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import face_oracle  # noqa: E402
import figures  # noqa: E402
from figures import rss_mib, start_xvfb  # noqa: E402
from sway import USER, SwaySession  # noqa: E402

WRAP_MS = 2 ** 32 / 1000
LINE = re.compile(r"^\[\s*(\d+)\.(\d+)\]\s+(?:\{[^}]*\}\s+)?(->\s+)?(\w+)@(\d+)\.(\w+)\((.*)\)\s*$")
F_KEY = 33  # evdev code of F
PROBE = (100 + 640 - 11, 109)  # the close mark's middle on a ruler 640 long at (100, 100)
RED = (0xFF, 0x00, 0x00)


def stamp():
    """Now, on the clock of WAYLAND_DEBUG's stamps (ms)."""
    return (time.time_ns() // 1000 % 2 ** 32) / 1000


def since(a, b):
    return (b - a) % WRAP_MS


def log_lines(path):
    out = []
    with open(path, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                out.append((int(m[1]) + int(m[2]) / 1000, bool(m[3]), m[4], int(m[5]), m[6], m[7]))
    return out


def first_commit(lines):
    """When the first buffer was committed (the first commit of a surface after its first attach)."""
    attached = set()
    for t, req, iface, oid, name, args in lines:
        if req and iface == "wl_surface" and name == "attach" and "nil" not in args:
            attached.add(oid)
        if req and iface == "wl_surface" and name == "commit" and oid in attached:
            return t
    return None


def frozen_commit(lines, after, w, h):
    """When the frozen picture was committed: after `after`, the first commit of an output-sized layer
    surface's wl_surface that follows the screen's copy (the screencopy frame's ready)."""
    surface_of, frozen = {}, set()
    ready = None
    for t, req, iface, oid, name, args in lines:
        if req and iface == "zwlr_layer_shell_v1" and name == "get_layer_surface":
            ids = re.findall(r"@(\d+)", args)
            if len(ids) >= 2:
                surface_of[int(ids[0])] = int(ids[1])
        if req and iface == "zwlr_layer_surface_v1" and name == "set_size" and args.replace(" ", "") == f"{w},{h}":
            frozen.add(surface_of.get(oid))
        if since(after, t) > WRAP_MS / 2:
            continue  # before the key
        if not req and iface == "zwlr_screencopy_frame_v1" and name == "ready":
            ready = ready or t
        if ready is not None and req and iface == "wl_surface" and name == "commit" and oid in frozen:
            return t
    return None


def switches(pid):
    n = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(line.split()[1])
    return n


def wakeups(pid, seconds):
    s0 = switches(pid)
    time.sleep(seconds)
    return (switches(pid) - s0) / seconds


def pixel(s, x, y):
    return s.shot(x=x, y=y, w=1, h=1).at(0, 0)


def wait(cond, what, timeout=20):
    figures.wait(cond, what, timeout)


class Ruler:
    def __init__(self, s, folder, program):
        os.makedirs(folder, exist_ok=True)
        shutil.copy2(program, os.path.join(folder, "ruler"))
        with open(os.path.join(folder, "ruler.ini"), "w") as f:
            f.write("[RULER]\nLeft=100\nTop=100\nwidth=640\n")
        for p in (folder, *(os.path.join(folder, n) for n in os.listdir(folder))):
            os.chown(p, USER, USER)
        self.log = os.path.join(folder, "wayland.log")
        self.started = stamp()
        self.proc = s.spawn([os.path.join(folder, "ruler")], cwd=folder, stdout=subprocess.DEVNULL,
                            stderr=open(self.log, "w"), env={"WAYLAND_DEBUG": "1"})

    def end(self):
        self.proc.terminate()
        self.proc.wait(10)


def sway_figures(build, program, sizes, repeats, seconds, work, freeze_only):
    first, seen, rest_on, rest_off, freezes = [], [], [], [], {}
    with SwaySession(work, os.path.join(build, "tests"), "sway", 1) as s:
        colours = s.spawn([s.tool("wayland_colours"), "colours", "C81E3C", "1EA050", "nocursor"],
                          stdout=subprocess.PIPE, text=True)
        if not select.select([colours.stdout], [], [], 20)[0]:
            sys.exit("sway_figures: the native window did not show")
        colours.stdout.readline()
        for rep in range(0 if freeze_only else repeats):
            s.input("move 1000 600")
            r = Ruler(s, os.path.join(work, f"start-{rep}"), program)
            wait(lambda: pixel(s, *PROBE) == RED, "the ruler's close mark")
            seen.append(since(r.started, stamp()))
            time.sleep(1)
            t = first_commit(log_lines(r.log))
            if t is not None:
                first.append(since(r.started, t))
            s.input("move 300 130")
            time.sleep(2)
            rest_on.append(wakeups(r.proc.pid, seconds))
            s.input("move 1000 600")
            time.sleep(2)
            rest_off.append(wakeups(r.proc.pid, seconds))
            r.end()
        for size in sizes:
            w, h = (int(v) for v in size.split("x"))
            s.outputs([(w, h, 1)])
            time.sleep(1)
            r = Ruler(s, os.path.join(work, f"freeze-{size}"), program)
            wait(lambda: pixel(s, *PROBE) == RED, "the ruler's close mark")
            s.input("move 300 130", "button 1 1", "button 1 0", f"move {w // 2} {h // 2}")  # the keys, by a click
            time.sleep(1)
            rows = []
            for _ in range(repeats):
                before = rss_mib(r.proc.pid), rss_mib(s.sway.pid)
                sent = stamp()
                s.input(f"tap code:{F_KEY}")
                wait(lambda: pixel(s, 100, 100) == face_oracle.BLUE, "the frozen screen")
                time.sleep(1)
                during = rss_mib(r.proc.pid), rss_mib(s.sway.pid)
                t = frozen_commit(log_lines(r.log), sent, w, h)
                s.input(f"tap code:{F_KEY}")
                wait(lambda: pixel(s, 100, 100) == face_oracle.GREY, "the frozen screen to end")
                time.sleep(1)
                after = rss_mib(r.proc.pid), rss_mib(s.sway.pid)
                rows.append((since(sent, t) if t is not None else float("nan"), *before, *during, *after))
                if os.environ.get("FREEZE_RAW"):
                    print("  ", size, rows[-1], flush=True)
            freezes[size] = [statistics.median(col) for col in zip(*rows)]
            r.end()
    return first, seen, rest_on, rest_off, freezes


def x11_figures(build, program, repeats, seconds, work):
    xvfb, env = start_xvfb("1920x1080", drop=("WAYLAND_DISPLAY",))
    procs = []
    first, rest = [], []
    try:
        wait(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, "Xvfb")
        procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        time.sleep(1)
        subprocess.run(["xsetroot", "-solid", "#123456"], env=env, check=True)
        for rep in range(repeats):
            folder = os.path.join(work, f"x11-{rep}")
            os.makedirs(folder)
            shutil.copy2(program, os.path.join(folder, "ruler"))
            with open(os.path.join(folder, "ruler.ini"), "w") as f:
                f.write("[RULER]\nLeft=100\nTop=100\nwidth=640\n")
            subprocess.run(["xdotool", "mousemove", "1000", "600"], env=env, check=True)
            time.sleep(0.3)
            probe = subprocess.Popen([os.path.join(build, "bench", "first_frame"), str(PROBE[0]), str(PROBE[1]),
                                      "FF0000", os.path.join(folder, "ruler")], env=env, cwd=folder,
                                     stdout=subprocess.PIPE, text=True)
            out = probe.stdout.readline().split()
            probe.wait()
            pid, ms = int(out[0]), float(out[1])
            first.append(ms)
            subprocess.run(["xdotool", "mousemove", "300", "130"], env=env, check=True)
            time.sleep(2)
            rest.append(wakeups(pid, seconds))
            subprocess.run(["kill", str(pid)])
            time.sleep(0.5)
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()
        xvfb.kill()
        xvfb.wait()
    return first, rest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--sizes", default="1920x1080,3840x2160")
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--program", help="the ruler to measure (default: BUILD/ruler)")
    ap.add_argument("--only", choices=("all", "freeze"), default="all")
    a = ap.parse_args()
    if os.geteuid() != 0:
        sys.exit("sway_figures: run as root (the session runs as another user)")
    build = os.path.abspath(a.build)
    work = tempfile.mkdtemp(prefix="ruler-sway-figures-")
    os.chmod(work, 0o755)
    try:
        program = os.path.abspath(a.program or os.path.join(build, "ruler"))
        first, seen, rest_on, rest_off, freezes = sway_figures(build, program, a.sizes.split(","), a.repeats,
                                                               a.seconds, work, a.only == "freeze")
        x_first, x_rest = ([], []) if a.only == "freeze" else x11_figures(build, program, a.repeats, a.seconds, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    med = statistics.median
    print(f"Headless sway 1.7 (pixman) and Xvfb with openbox; medians of {a.repeats}.\n")
    if a.only == "all":
        print("| first frame | sway: picture committed | sway: seen by grim | X11: on the screen |")
        print("|---|---|---|---|")
        print(f"| exec to the first frame | {med(first):.1f} ms | {med(seen):.1f} ms | {med(x_first):.1f} ms |\n")
        print("| wake-ups at rest | sway, pointer over the ruler | sway, over the window | X11, over the ruler |")
        print("|---|---|---|---|")
        print(f"| a second, {a.seconds:g} s | {med(rest_on):.1f} | {med(rest_off):.1f} | {med(x_rest):.1f} |\n")
    print("| F on sway | key to the picture committed | ruler before / frozen / after | sway before / frozen / after |")
    print("|---|---|---|---|")
    for size, (ms, rb, sb, rd, sd, ra, sa) in freezes.items():
        print(f"| {size} | {ms:.1f} ms | {rb:.1f} / {rd:.1f} / {ra:.1f} MiB | {sb:.1f} / {sd:.1f} / {sa:.1f} MiB |")


if __name__ == "__main__":
    main()
