#!/usr/bin/env python3
"""Whole-process figures, side by side in one run: this ruler (one or more
builds of it), xeyes (a trivial Xlib client, the floor) and KRuler when it is
installed, on one Xvfb screen of 1920x1080 with openbox. The pointer is moved
by XTest at 60 Hz, as a hand on a mouse moves it. Each phase lasts SECONDS;
each figure is the median of REPEATS runs.

    bench/desktop_figures.py [--build DIR] [--ruler LABEL=PROGRAM ...] [--loupe] [--scale2] [--seconds 10]
                             [--repeats 3] [--wine LOADER]

A PROGRAM ending in .exe runs under Wine (LOADER, /usr/lib/wine/wine64 by
default) in a prefix of its own; its CPU is the program's process (Wine's
threads in it included), and the Wine server's CPU is given apart.

--loupe adds, for each ruler, a row for it with its loupe open; --spacing a
row for the last ruler with its spacing mode on (E pressed once it shows);
--marks a row for the last ruler with 16 pins and 8 guides on the screen (laid by
its keys once it shows), some of them where the pointer moves;
--scale2 a row for the last ruler with its face at scale 2 (as on a desktop at 200 %; a build
from before the scale came would not draw it). --video keeps a window elsewhere on the screen
repainted 60 times a second throughout (a video playing; tests/tools/colour_window), away from
the resting pointer, the ruler and the paths the pointer takes.

Columns: time from exec to the first painted frame; resident memory; CPU
seconds used at rest, with the pointer moving elsewhere and with it moving
over the program's window; the X server's CPU seconds in those phases; and
wake-ups a second at rest, with the pointer moving elsewhere and over it
(context switches of the program's first thread,
from /proc/PID/task/PID/status; under Wine each call into the Wine server
is one more, about 14 a wake; below the table, how many of them were the
program going to sleep, the rest being the X server, woken by a write,
running first on its processor). Below the table, for this ruler: the X
requests a second it makes in each phase, and the bytes they carry,
counted at the server (tests/tools/request_count), with the most frequent kinds,
in phases of their own run after the measured ones (the counting itself costs
the X server CPU).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from figures import rss_mib, start_xvfb

W, H = 1920, 1080


def cpu(pid):
    """CPU seconds a process has run, all its threads, to the nanosecond (the scheduler's own count:
    /proc/PID/stat's user and system times come in clock ticks of 10 ms, as coarse as a phase's figures)."""
    total = 0
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except FileNotFoundError:
        return 0.0
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that just ended
    return total / 1e9


def switches(pid):
    """Context switches of a program's first thread: (all, voluntary ones, i.e. it went to sleep)."""
    n = sleeps = 0
    with open(f"/proc/{pid}/task/{pid}/status") as f:
        for line in f:
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                n += int(line.split()[1])
            if line.startswith("voluntary_ctxt_switches"):
                sleeps += int(line.split()[1])
    return n, sleeps


def wine_server(pid):
    """The Wine server serving a Wine program (the one started for its prefix), or None for a Linux one."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            prefix = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e).get(b"WINEPREFIX")
    except OSError:
        return None
    if not prefix:
        return None
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            with open(f"/proc/{p}/comm") as f:
                if not f.read().startswith("wineserver"):
                    continue
            with open(f"/proc/{p}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix in f.read():
                    return int(p)
        except OSError:
            continue
    return None


def window_band(pid, env):
    """A band inside the largest visible window of a program (the pointer moves over it), or the middle of
    the screen when it shows none."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True).stdout.split()
    best = None
    for wid in found:
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True,
                             text=True).stdout
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        if not all(k in g for k in ("X", "Y", "WIDTH", "HEIGHT")):
            continue
        x, y, w, h = (int(g[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
        if w > 40 and h > 20 and (best is None or w * h > best[2] * best[3]):
            best = (x, y, w, h)
    if best is None:
        return (W // 2 - 200, H // 2 - 20, 400, 40)
    x, y, w, h = best
    return (x + 20, y + 10, w - 40, h - 20)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--ruler", action="append", default=[], help="LABEL=PROGRAM (default: this ruler=BUILD/ruler)")
    ap.add_argument("--loupe", action="store_true", help="also measure each ruler with its loupe open")
    ap.add_argument("--scale2", action="store_true", help="also measure the last ruler with its face at scale 2")
    ap.add_argument("--spacing", action="store_true", help="also measure the last ruler with its spacing mode on")
    ap.add_argument("--marks", action="store_true", help="also measure the last ruler with 16 pins and 8 guides")
    ap.add_argument("--video", action="store_true", help="a window elsewhere repainted at 60 Hz throughout")
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--wine", default="/usr/lib/wine/wine64", help="the Wine loader for .exe programs")
    a = ap.parse_args()
    tools = os.path.abspath(os.path.join(a.build, "bench"))
    rulers = [r.split("=", 1) for r in a.ruler] or [["this ruler", os.path.join(a.build, "ruler")]]
    rulers = [(label, os.path.abspath(program)) for label, program in rulers]

    xvfb, env = start_xvfb(f"{W}x{H}")
    wm = video = None
    work = tempfile.mkdtemp(prefix="ruler-figures-")
    try:
        for _ in range(200):
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        time.sleep(1)
        subprocess.run(["xsetroot", "-solid", "#123456"], env=env, check=True)
        if a.video:
            video = subprocess.Popen([os.path.join(a.build, "tests", "colour_window"), "320x240+1500+100", "--every",
                                      "16", "#ff0000", "#00ff00", "#0000ff"], env=env, stdout=subprocess.PIPE,
                                     text=True)
            video.stdout.readline()  # "ready"

        # (label, argv, first-frame probe (x, y, colour or "change"), rectangle over the window, settings of a
        # ruler or None)
        programs = []
        for label, program in rulers:
            programs.append((label, [program], (100 + 1280 - 11, 109, "FF0000"), (150, 110, 1200, 60), ""))
            if a.loupe:
                programs.append((label + ", loupe open", [program], (100 + 1280 - 11, 109, "FF0000"),
                                 (150, 110, 1200, 60), "loupe=1\n"))
            if a.spacing and (label, program) == rulers[-1]:
                programs.append((label + ", spacing on", [program], (100 + 1280 - 11, 109, "FF0000"),
                                 (150, 110, 1200, 60), "\n; spacing\n"))
            if a.marks and (label, program) == rulers[-1]:
                programs.append((label + ", 16 pins and 8 guides", [program], (100 + 1280 - 11, 109, "FF0000"),
                                 (150, 110, 1200, 60), "\n; marks\n"))
            if a.scale2 and (label, program) == rulers[-1]:  # the close mark's middle at scale 2
                programs.append((label + ", scale 2", [program], (100 + 1280 - 21, 119, "FF0000"),
                                 (150, 120, 1200, 120), "scale=2\n"))
        # A point inside xeyes' shaped window: its left eye.
        programs.append(("xeyes", ["xeyes", "-geometry", "200x200+50+50"], (100, 160, "change"),
                         (60, 80, 180, 180), None))
        if shutil.which("kruler"):
            programs.append(("KRuler", ["kruler"], None, None, None))

        rows = []
        for label, argv, probe, over, settings in programs:
            runs = []
            for rep in range(a.repeats):
                folder = os.path.join(work, f"{len(rows)}-{rep}")
                os.makedirs(folder)
                run_env = env
                if settings is not None:
                    exe = argv[0].endswith(".exe")
                    name = "ruler.exe" if exe else "ruler"
                    shutil.copy2(argv[0], os.path.join(folder, name))
                    with open(os.path.join(folder, "ruler.ini"), "w") as f:
                        f.write("[RULER]\nLeft=100\nTop=100\nwidth=1280\n" + settings)
                    cmd = [os.path.join(folder, name)]
                    if exe:
                        cmd = [a.wine] + cmd
                        run_env = dict(env, WINEPREFIX=os.path.join(work, "wineprefix"), WINEDEBUG="-all",
                                       WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
                        if not os.path.exists(os.path.join(work, "wineprefix")):
                            subprocess.run([a.wine, "wineboot", "-i"], env=run_env, capture_output=True)
                else:
                    cmd = argv
                subprocess.run(["xdotool", "mousemove", str(W - 100), str(H - 100)], env=env)
                time.sleep(0.3)
                first = None
                if probe:
                    # One line, "PID MS"; the program started keeps the pipe open, so no more is read.
                    probe_proc = subprocess.Popen([os.path.join(tools, "first_frame"), str(probe[0]), str(probe[1]),
                                                   probe[2]] + cmd, env=run_env, cwd=folder, stdout=subprocess.PIPE,
                                                  text=True)
                    out = probe_proc.stdout.readline().split()
                    probe_proc.wait()
                    pid, first = int(out[0]), float(out[1])
                else:
                    pid = subprocess.Popen(cmd, env=env, cwd=folder, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL).pid
                    time.sleep(5)
                time.sleep(1)
                if settings and "; marks" in settings:
                    # The keyboard to the ruler, then the guides (four across, four down: two of each where
                    # the pointer moves "elsewhere") and the pins (crosses, half of them there too).
                    subprocess.run(["xdotool", "mousemove", "150", "130", "click", "1"], env=env)
                    time.sleep(0.3)
                    keys = [(300, 300, "g"), (300, 500, "g"), (300, 750, "g"), (300, 900, "g"),
                            (300, 300, "shift+g"), (900, 300, "shift+g"), (1500, 300, "shift+g"),
                            (1700, 300, "shift+g")]
                    keys += [(200 + 120 * i, 400, "p") for i in range(8)]
                    keys += [(1420 + 45 * i, 720 + 35 * i, "p") for i in range(8)]
                    for x, y, key in keys:
                        subprocess.run(["xdotool", "mousemove", str(x), str(y)], env=env)
                        time.sleep(0.05)
                        subprocess.run(["xdotool", "key", key], env=env)
                    time.sleep(0.5)
                if settings and "; spacing" in settings:
                    subprocess.run(["xdotool", "key", "e"], env=env)
                    time.sleep(0.5)
                server = wine_server(pid)
                r = {"first": first, "rss": rss_mib(pid)}
                if over is None:  # the program's window, wherever it put itself
                    over = window_band(pid, env)
                wid = None
                if settings is not None:  # this ruler: its requests are counted at the server
                    found = subprocess.run(["xdotool", "search", "--name", "^Экранная линейка \\("],
                                           env=env, capture_output=True, text=True).stdout.split()
                    wid = found[0] if found else None
                # The phases run twice for this ruler: first measured, then again with its requests counted.
                # Counting goes through RECORD, which costs the X server CPU of its own and wakes it up, so
                # the figures must not be taken while it runs (other programs are never counted).
                phases = (("rest", None), ("elsewhere", (1400, 700, 400, 300)), ("over", over))
                for counting, (phase, rect) in [(False, p) for p in phases] + [(True, p) for p in phases if wid]:
                    counter = None
                    if counting:
                        counter = subprocess.Popen([os.path.join(a.build, "tests", "request_count"), wid,
                                                    str(int(a.seconds * 1000))], env=env, stdout=subprocess.PIPE,
                                                   text=True)
                        counter.stdout.readline()  # "ready"
                    c0, x0, s0, t0 = cpu(pid), cpu(xvfb.pid), switches(pid), time.monotonic()
                    w0 = cpu(server) if server else 0
                    if rect is None:
                        time.sleep(a.seconds)
                    else:
                        subprocess.run([os.path.join(tools, "pointer_driver"), str(a.seconds), "16", *map(str, rect)],
                                       env=env, capture_output=True)
                    dt = time.monotonic() - t0
                    if not counting:
                        r["requests " + phase] = r["kib " + phase] = None
                    if counter:
                        out = counter.communicate(timeout=a.seconds + 10)[0].split("\n")
                        n, b = (int(v) for v in out[0].split()[1::2])
                        r["requests " + phase] = n / a.seconds
                        r["kib " + phase] = b / 1024 / a.seconds
                        if rep == 0:
                            r["kinds " + phase] = ", ".join(out[1:6])
                        subprocess.run(["xdotool", "mousemove", str(W - 100), str(H - 100)], env=env)
                        time.sleep(0.5)
                        continue
                    r[phase] = cpu(pid) - c0
                    r["x " + phase] = cpu(xvfb.pid) - x0
                    r["wine " + phase] = cpu(server) - w0 if server else 0
                    s1 = switches(pid)
                    r["wakeups " + phase] = (s1[0] - s0[0]) / dt
                    r["sleeps " + phase] = (s1[1] - s0[1]) / dt
                    subprocess.run(["xdotool", "mousemove", str(W - 100), str(H - 100)], env=env)
                    time.sleep(0.5)
                os.kill(pid, 15)
                try:
                    os.waitpid(pid, 0)
                except ChildProcessError:
                    time.sleep(0.5)
                runs.append(r)
            med = {k: statistics.median([r[k] for r in runs]) if runs[0][k] is not None else None
                   for k in runs[0] if not k.startswith("kinds")}
            rows.append((label, med, runs))

        print(f"Xvfb {W}x{H} with openbox, pointer moved by XTest at 60 Hz, {a.seconds:g} s phases, "
              f"medians of {a.repeats}" + (", a window elsewhere repainted at 60 Hz throughout" if a.video else "")
              + ".\n")
        print("| program | exec to first frame | RSS | CPU at rest | CPU, pointer moving elsewhere | "
              "CPU, pointer moving over it | X server CPU at rest / elsewhere / over it | "
              "wake-ups a second at rest / elsewhere / over it |")
        print("|---|---|---|---|---|---|---|---|")
        for label, m, runs in rows:
            ff = f"{m['first']:.1f} ms" if m["first"] is not None else "-"
            print(f"| {label} | {ff} | {m['rss']:.1f} MiB | {m['rest']:.3f} s | {m['elsewhere']:.3f} s | "
                  f"{m['over']:.3f} s | {m['x rest']:.3f} / {m['x elsewhere']:.3f} / {m['x over']:.3f} s | "
                  f"{m['wakeups rest']:.1f} / {m['wakeups elsewhere']:.0f} / {m['wakeups over']:.0f} |")
        print()
        kruler = next((m for label, m, runs in rows if label == "KRuler"), None)
        for label, m, runs in rows:
            both = m["over"] + m["x over"]
            against = f", {both / (kruler['over'] + kruler['x over']):.3f} of KRuler's" if kruler else ""
            print(f"{label}: CPU with the pointer moving over it, the program's and the X server's: {both:.3f} s"
                  + against)
            print("  first frames " + ", ".join(f"{r['first']:.1f}" for r in runs if r["first"] is not None)
                  + " ms")
            print("  of the wake-ups, the program went to sleep (the rest: the X server ran first) at rest / "
                  "elsewhere / over it: " + " / ".join(f"{m['sleeps ' + p]:.1f}" for p in ("rest", "elsewhere", "over")))
            if m["requests rest"] is not None:
                print("  X requests a second at rest / elsewhere / over it: " + " / ".join(
                    f"{m['requests ' + p]:.0f} ({m['kib ' + p]:.1f} KiB)" for p in ("rest", "elsewhere", "over")))
                for p in ("elsewhere", "over"):
                    print(f"  requests {p} (first run): {runs[0]['kinds ' + p]}")
            if m["wine rest"] or m["wine elsewhere"] or m["wine over"]:
                print(f"  Wine server CPU at rest / elsewhere / over it: {m['wine rest']:.2f} / "
                      f"{m['wine elsewhere']:.2f} / {m['wine over']:.2f} s")
    finally:
        if video:
            video.kill()
        if wm:
            wm.terminate()
        xvfb.terminate()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
