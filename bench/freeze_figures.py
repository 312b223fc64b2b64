#!/usr/bin/env python3
"""Whole-process figures of the measure mode (F) on X11: for each screen size, on an Xvfb screen of that size
with openbox, the time from the key (pressed by XTest) to the frozen picture shown (its window mapped, seen
from outside: bench/freeze_time), and the resident memory of the ruler and of the X server before F, while
frozen and once F has ended it. Each figure is the median of REPEATS presses.

    bench/freeze_figures.py [--build DIR] [--sizes 1920x1080,3840x2160] [--repeats 5]

With FREEZE_RAW=1 in the environment each press's figures are printed too.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import tempfile
import time

from figures import rss_mib, start_xvfb, wait


def frozen_shown(env):
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ": frozen$"], env=env, capture_output=True,
                       text=True)
    return bool(r.stdout.split())


def measure(build, size, repeats):
    w, h = (int(v) for v in size.split("x"))
    xvfb, env = start_xvfb(f"{w}x{h}")
    work = tempfile.mkdtemp(prefix="ruler-freeze-")
    procs = []
    try:
        wait(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0, "Xvfb", 10)
        procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL))
        time.sleep(1)
        subprocess.run(["xsetroot", "-solid", "#123456"], env=env, check=True)
        window = subprocess.Popen([os.path.join(build, "tests", "colour_window"), f"{w // 2}x{h // 2}+{w // 4}+{h // 4}",
                                   "#ff0000"], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        procs.append(window)
        window.stdout.readline()  # "ready"
        shutil.copy2(os.path.join(build, "ruler"), os.path.join(work, "ruler"))
        with open(os.path.join(work, "ruler.ini"), "w") as f:
            f.write("[RULER]\nLeft=100\nTop=100\nwidth=640\n")
        ruler = subprocess.Popen([os.path.join(work, "ruler")], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        procs.append(ruler)
        wait(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", r"\(640 pixels\)"], env=env,
                                    capture_output=True, text=True).stdout.split(), "the ruler", 10)
        subprocess.run(["xdotool", "mousemove", "150", "130", "click", "1"], env=env, check=True)  # the keyboard
        subprocess.run(["xdotool", "mousemove", str(w // 2), str(h // 2)], env=env, check=True)
        time.sleep(1)
        rows = []
        for _ in range(repeats):
            before = rss_mib(ruler.pid), rss_mib(xvfb.pid)
            ms = float(subprocess.run([os.path.join(build, "bench", "freeze_time"), "f"], env=env, capture_output=True,
                                      text=True, check=True, timeout=20).stdout)
            time.sleep(1)
            during = rss_mib(ruler.pid), rss_mib(xvfb.pid)
            subprocess.run(["xdotool", "key", "f"], env=env, check=True)
            wait(lambda: not frozen_shown(env), "the frozen picture to go", 10)
            time.sleep(1)
            after = rss_mib(ruler.pid), rss_mib(xvfb.pid)
            rows.append((ms, *before, *during, *after))
            if os.environ.get("FREEZE_RAW"):
                print("  ", rows[-1], flush=True)
        return [statistics.median(col) for col in zip(*rows)]
    finally:
        for p in reversed(procs):
            p.kill()
            p.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default="build")
    ap.add_argument("--sizes", default="1920x1080,3840x2160")
    ap.add_argument("--repeats", type=int, default=5)
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    print(f"F on Xvfb with openbox, median of {a.repeats} presses; memory resident (MiB): ruler / X server")
    print(f"{'screen':<11} {'F to picture':>13} {'before F':>15} {'frozen':>15} {'after F':>15}")
    for size in a.sizes.split(","):
        ms, rb, xb, rd, xd, ra, xa = measure(build, size, a.repeats)
        print(f"{size:<11} {ms:>10.1f} ms {rb:>6.1f} / {xb:>6.1f} {rd:>6.1f} / {xd:>6.1f} {ra:>6.1f} / {xa:>6.1f}")


if __name__ == "__main__":
    main()
