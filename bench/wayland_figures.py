#!/usr/bin/env python3
"""Whole-process figures of the ruler in a Wayland session (a headless GNOME, as the tests start it, with a
native Wayland window filling the monitor), beside the same figures the ruler gives on X11
(bench/desktop_figures.py). The screen sharing is allowed at the first start, as a user would; the figures
are taken at a second start, which uses the permission kept.

    bench/wayland_figures.py [--build DIR] [--seconds 5] [--monitor 1920x1080]  (as root: the session runs as
    another user)

On a machine without a GPU mutter draws with llvmpipe and, at 1920x1080, cannot send even the 30 frames a
second the ruler asks for: a smaller monitor (--monitor 640x360) shows what the ruler makes it do.

With --desktop kde the same in a headless KDE Plasma (KWin), whose stream brings no frames there.

Rows: the compositor alone while the pointer moves (no ruler: the floor); the ruler at rest with the pointer
still; the pointer moving over the native window at 60 Hz
(RemoteDesktop motion); the same with the loupe open. Columns: the ruler's CPU seconds, its wake-ups a second
(context switches, /proc/PID/status), its resident memory (with the frames it maps, which it shares with
the compositor) and the anonymous part of it, and the compositor's CPU seconds (it sends the frames).
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import gnome  # noqa: E402
import kde  # noqa: E402
import wayland_e2e as G  # noqa: E402
from harness import start  # noqa: E402

COMPOSITOR = ["mutter"]  # the process whose CPU is counted: mutter, or KWin with --desktop kde


def cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


def switches(pid):
    return status(pid, "voluntary_ctxt_switches") + status(pid, "nonvoluntary_ctxt_switches")


def pid_of(g, name):
    for p in g.procs:
        try:
            if open(f"/proc/{p.pid}/comm").read().strip() == name:
                return p.pid
        except OSError:
            pass
    return None


def measure(g, ruler_pid, seconds, moving):
    """(ruler CPU, ruler wake-ups a second, ruler RSS and its anonymous part, compositor CPU) over one phase."""
    compositor = pid_of(g, COMPOSITOR[0])
    ruler_pid = ruler_pid or os.getpid()  # no ruler: the figures of this script, shown as none
    c0, s0, m0 = cpu(ruler_pid), switches(ruler_pid), cpu(compositor)
    end = time.monotonic() + seconds
    i = 0
    while time.monotonic() < end:
        if moving:
            i += 1
            w, h = gnome.MONITOR_W, gnome.MONITOR_H
            g.input(f"move {w // 3 + (i * 7) % (w // 3)} {h // 3 + (i * 3) % (h // 3)}")
        time.sleep(1 / 60)
    return (cpu(ruler_pid) - c0, (switches(ruler_pid) - s0) / seconds, status(ruler_pid, "VmRSS") / 1024,
            status(ruler_pid, "RssAnon") / 1024, cpu(compositor) - m0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--seconds", type=float, default=5)
    ap.add_argument("--monitor", default=f"{gnome.MONITOR_W}x{gnome.MONITOR_H}")
    ap.add_argument("--desktop", choices=("gnome", "kde"), default="gnome")
    a = ap.parse_args()
    gnome.MONITOR_W, gnome.MONITOR_H = G.MONITOR_W, G.MONITOR_H = tuple(int(v) for v in a.monitor.split("x"))
    build = os.path.abspath(a.build)
    workdir = tempfile.mkdtemp(prefix="ruler-wayland-figures-")
    os.chmod(workdir, 0o755)
    rows = []
    tools = os.path.join(build, "tests")
    if a.desktop == "kde":
        COMPOSITOR[0] = "kwin_wayland"
        session, world = kde.KdeSession(workdir, tools), G.KdeWorld
    else:
        session, world = gnome.GnomeSession(workdir, tools), G.World
    with session as g:
        g.spawn([os.path.join(build, "tests", "wayland_colours"), "colours", "C81E3C", "1EA050"])
        time.sleep(1)
        w = world(g, build, workdir)
        g.input(f"move {gnome.MONITOR_W // 3} {gnome.MONITOR_H // 2}")
        time.sleep(1)
        base = measure(g, None, a.seconds, True)
        rows.append((f"no ruler, pointer moving ({COMPOSITOR[0]} alone)", None, None, None, None, base[4]))
        folder = os.path.join(workdir, "ruler")
        first = start(w, w.t, folder, "[RULER]\nLeft=100\nTop=100\n")
        w.answer_dialog(share=True)
        first.end()
        r = start(w, w.t, folder)
        g.input(f"move {gnome.MONITOR_W // 3} {gnome.MONITOR_H // 2}")
        time.sleep(1.5)
        rows.append(("at rest",) + measure(g, r.proc.pid, a.seconds, False))
        rows.append(("pointer moving over a Wayland window",) + measure(g, r.proc.pid, a.seconds, True))
        g.run(["xdotool", "key", "l"])
        time.sleep(1)
        rows.append(("loupe open, at rest",) + measure(g, r.proc.pid, a.seconds, False))
        rows.append(("loupe open, pointer moving",) + measure(g, r.proc.pid, a.seconds, True))
        r.end()
    shutil.rmtree(workdir, ignore_errors=True)
    how = "KWin's fake input" if a.desktop == "kde" else "RemoteDesktop"
    print(f"Headless {a.desktop.upper()} {a.monitor}, {a.seconds:g} s a phase, pointer moved at 60 Hz by {how}.\n")
    print(f"| phase | ruler CPU | ruler wake-ups | ruler RSS (anonymous) | {COMPOSITOR[0]} CPU |")
    print("|---|---|---|---|---|")
    for name, c, wk, rss, anon, m in rows:
        if c is None:
            print(f"| {name} | - | - | - | {m:.2f} s |")
        else:
            print(f"| {name} | {c:.2f} s | {wk:.1f} per s | {rss:.1f} MiB ({anon:.1f} MiB) | {m:.2f} s |")


if __name__ == "__main__":
    main()
