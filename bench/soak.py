#!/usr/bin/env python3
"""A soak of the real ruler: the pointer moved by XTest at 60 Hz for a long time (30 minutes by default) with
the ruler's tools on, on a virtual 1280x1024 screen with openbox, and what the ruler holds sampled every
minute: resident memory (all of it, and the part no file backs, by where it lies: malloc's heap, the stack,
other anonymous mappings, written pages of files), open descriptors, threads, the X server's
resources of all its connections (by kind, and the bytes of its pixmaps, as xrestop counts them), and for the
Windows program under Wine its GDI objects and windows (tests/tools/gui_objects); and the machine's load. What
it holds should stay flat after the first minute.

    bench/soak.py --target linux   --build build         [--program PATH] [--minutes 30] [--keys "l e"]
                                                         [--wrap "heaptrack -o FILE"]
    bench/soak.py --target windows --build build-windows [--driver build/bench/pointer_driver] ...

--keys are the keys pressed on the ruler before the motion starts, as xdotool names them (by default L, the
loupe, and E, the spacing): a tool added later is soaked by naming its key here. Each minute is 57 s of motion
over the desktop (two white boxes, for the spacing to find edges), the ruler and the loupe, then 3 s of rest,
in which the ruler falls asleep, the sample is taken, and the next minute's first move wakes it again. With
the sanitizers' build (--program build-asan/tests/ruler_test_build) it also counts the frames drawn and fails
on any sanitizer report at exit. --wrap runs the Linux program under a tool (heaptrack: what is allocated and
when; the figures are then the tool's too). It prints one line a minute and a summary; --csv FILE keeps the
lines.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from harness import (TITLE, LinuxTarget, Session, WineTarget, XResources, check_no_sanitizer_report,  # noqa: E402
                     wait_until)
from scenarios_spacing import show_boxes  # noqa: E402

MOTION, REST = 57, 3  # seconds of each minute


def proc_figures(pid):
    with open(f"/proc/{pid}/status") as f:
        status = dict(line.split(":", 1) for line in f if ":" in line)
    row = {"rss kB": int(status["VmRSS"].split()[0]), "anon kB": int(status["RssAnon"].split()[0])}
    row.update(anon_by_place(pid))
    row.update({"fds": len(os.listdir(f"/proc/{pid}/fd")), "threads": int(status["Threads"])})
    return row


def anon_by_place(pid):
    """Where the memory no file backs lies: malloc's heap (brk), the main thread's stack, other anonymous
    mappings (malloc's large blocks and its threads' arenas, other threads' stacks, libraries' own), and the
    pages of files mapped privately that the process wrote to (a library's data)."""
    out = {"heap kB": 0, "stack kB": 0, "mmap kB": 0, "file kB": 0}
    place = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            head = re.match(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \d+\s*(.*)$", line)
            if head:
                name = head.group(1).strip()
                place = ("heap kB" if name == "[heap]" else "stack kB" if name == "[stack]" else
                         "mmap kB" if not name or name.startswith("[anon") else
                         None if name.startswith("[") else "file kB")
            elif line.startswith("Anonymous:") and place:
                out[place] += int(line.split()[1])
    return out


def process_running(program, timeout=30):
    """The process whose program is `program` (started through a wrapper such as heaptrack)."""
    def find():
        for p in os.listdir("/proc"):
            try:
                if p.isdigit() and os.readlink(f"/proc/{p}/exe") == program:
                    return int(p)
            except OSError:
                pass
        return None
    return wait_until(find, timeout, f"the process of {program}")


def wine_process(folder, timeout=30):
    """The Linux process that runs ruler.exe from `folder`."""
    def find():
        for p in os.listdir("/proc"):
            if not p.isdigit():
                continue
            try:
                with open(f"/proc/{p}/cmdline", "rb") as f:
                    cmd = f.read().decode(errors="replace")
                with open(f"/proc/{p}/environ", "rb") as f:
                    env = f.read().decode(errors="replace")
            except OSError:
                continue
            if "ruler.exe" in cmd and f"WINEPREFIX={os.path.dirname(folder)}" in env:
                return int(p)
        return None
    return wait_until(find, timeout, "the process of ruler.exe")


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--target", choices=["linux", "windows"], default="linux")
    ap.add_argument("--build", required=True, help="the build folder of the target")
    ap.add_argument("--program", help="the Linux program (default: BUILD/ruler)")
    ap.add_argument("--driver", default=os.path.join(ROOT, "build", "bench", "pointer_driver"),
                    help="the pointer driver (a Linux build's bench/pointer_driver)")
    ap.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--keys", default="l e", help='keys pressed on the ruler first (default "l e")')
    ap.add_argument("--csv", help="write the samples here too")
    ap.add_argument("--wrap", default="", help='a command the Linux program runs under, e.g. "heaptrack -o FILE"')
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    if not os.access(a.driver, os.X_OK):
        sys.exit(f"no pointer driver at {a.driver}: build the Linux tree's bench first")

    # Stopped from outside, it still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    workdir = tempfile.mkdtemp(prefix=f"ruler-soak-{a.target}-")
    os.chmod(workdir, 0o755)
    session = Session(workdir, None)
    proc = None
    try:
        show_boxes(session.env)
        folder = os.path.join(workdir, "ruler")
        os.makedirs(folder)
        if a.target == "linux":
            target = LinuxTarget(build)
            if a.program:
                target.binary = os.path.abspath(a.program)
        else:
            target = WineTarget(build, workdir, a.wine)
            target.prepare(session)
        ini = target.install(folder)
        with open(ini, "w", newline="") as f:
            f.write("[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=1000\r\n")
        err = open(os.path.join(workdir, "stderr"), "w+b")
        env = dict(session.env, **(target.env if a.target == "windows" else {}))
        argv = [os.path.join(folder, "ruler")] if a.target == "linux" else [a.wine, os.path.join(folder, "ruler.exe")]
        if a.wrap and a.target == "linux":
            argv = a.wrap.split() + argv
        proc = subprocess.Popen(argv, cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=err)
        wid = wait_until(lambda: session.windows_named(re.escape(TITLE) + r" \("), 60, "the ruler window")[0]
        pid = (wine_process(folder) if a.target == "windows" else
               process_running(os.path.join(folder, "ruler")) if a.wrap else proc.pid)

        # The keyboard to the ruler, then the keys.
        session.move(150, 130)
        session.xdo("click", "1")
        try:
            wait_until(lambda: session.run("xdotool", "getwindowfocus", check=False).strip() == wid, 5,
                       "the ruler to hold the keyboard")
        except Exception as e:  # under Wine the focus may rest on another of its windows
            print(f"note: {e}")
        keys = a.keys.split()
        if keys:
            session.key(*keys)
        xres = XResources(session.display)
        gui = os.path.join(build, "tests", "gui_objects.exe")

        def sample(minute):
            row = {"minute": minute}
            row.update(proc_figures(pid))
            r = xres.of(pid)
            row.update({"X conns": r.pop("connections"), "X windows": r.pop("WINDOW", 0),
                        "X pixmaps": r.pop("PIXMAP", 0), "X GCs": r.pop("GC", 0),
                        "X pictures": r.pop("PICTURE", 0), "X pixmap kB": r.pop("pixmap bytes") // 1024})
            row["X other"] = sum(r.values())
            if a.target == "windows":
                out = subprocess.run([a.wine, gui, "ruler.exe"], env=env, capture_output=True, text=True,
                                     timeout=60).stdout.split()
                figures = dict(zip(out[::2], map(int, out[1::2])))
                row.update({"GDI": figures.get("gdi", -1), "GDI dc": figures.get("dc", -1),
                            "GDI bitmaps": figures.get("bitmap", -1), "windows": figures.get("windows", -1)})
            row["load"] = f"{os.getloadavg()[0]:.1f}"  # the machine's, over the last minute: not the ruler's
            return row

        rows = [sample(0)]
        header = list(rows[0])
        print("  ".join(f"{h:>11}" for h in header), flush=True)
        print("  ".join(f"{rows[0][h]:>11}" for h in header), flush=True)
        csv = open(a.csv, "w") if a.csv else None
        if csv:
            csv.write(",".join(header) + "\n" + ",".join(str(rows[0][h]) for h in header) + "\n")
        moves = 0
        minutes = int(round(a.minutes)) if a.minutes >= 1 else 1
        motion = MOTION if a.minutes >= 1 else a.minutes * 60
        t0 = time.monotonic()
        for minute in range(1, minutes + 1):
            out = subprocess.run([a.driver, str(motion), "16", "20", "60", "1240", "940"], env=session.env,
                                 capture_output=True, text=True, check=True).stdout
            moves += int(out.strip() or 0)
            time.sleep(REST)
            if proc.poll() is not None:
                raise RuntimeError(f"the ruler ended in minute {minute} with status {proc.returncode}")
            rows.append(sample(minute))
            if minute == 1:
                shown = sorted(set(session.run("xdotool", "search", "--onlyvisible", "--name",
                                               "^" + re.escape(TITLE) + ": ", "getwindowname", "%@",
                                               check=False).split("\n")) - {""})
                print(f"keys {keys}; the ruler's other windows shown at the first minute's rest: "
                      f"{[s[len(TITLE) + 2:] for s in shown] or 'none'}", flush=True)
            print("  ".join(f"{rows[-1][h]:>11}" for h in header), flush=True)
            if csv:
                csv.write(",".join(str(rows[-1][h]) for h in header) + "\n")
                csv.flush()
        elapsed = time.monotonic() - t0

        # Esc ends each tool that takes it, then closes the ruler (saving its settings).
        for _ in range(6):
            if proc.poll() is not None:
                break
            session.key("Escape")
            try:
                proc.wait(2)
            except subprocess.TimeoutExpired:
                pass
        if proc.poll() is None:
            print("the ruler did not close on Esc; ended")
            proc.kill()
        code = proc.wait()
        err.seek(0)
        stderr = err.read().decode(errors="replace")
        frames = len(re.findall(r"^ruler: frame at ", stderr, re.M))

        print(f"\n{moves} moves in {elapsed:.0f} s ({minutes} minutes of {motion:.0f} s of motion and {REST} s of rest)"
              + (f"; {frames} frames drawn" if frames else "") + f"; the ruler ended with status {code}")
        later = rows[1:]
        grew, fell = [], []
        loads = [float(r["load"]) for r in rows]
        print(f"{'load':>12}: {min(loads)} to {max(loads)} (the machine's, a minute's average at each sample)")
        for h in header[1:-1]:
            values = [r[h] for r in later]
            print(f"{h:>12}: start {rows[0][h]}, minute 1 {values[0]}, end {values[-1]} "
                  f"(after minute 1: {min(values)} to {max(values)}, {values[-1] - values[0]:+d})")
            (grew if max(values) > values[0] else fell if min(values) < values[0] else []).append(h)
        print("flat after the first minute" if not grew and not fell else
              f"after the first minute: grew {', '.join(grew) or 'nothing'}; only fell {', '.join(fell) or 'nothing'}")
        check_no_sanitizer_report(stderr)
        if code != 0:
            print(stderr[-3000:])
            return 1
        return 0
    finally:
        if proc and proc.poll() is None:
            proc.kill()
        if a.target == "windows":
            subprocess.run([shutil.which("wineserver") or os.path.join(os.path.dirname(a.wine), "wineserver"), "-k"],
                           env=dict(session.env, WINEPREFIX=os.path.join(workdir, "wineprefix")))
        session.close()
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
