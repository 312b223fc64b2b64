#!/usr/bin/env python3
"""End-to-end tests of the real ruler on a real X server.

One X session (Xvfb, openbox) is started for the whole run; every scenario
gets its own folder with a copy of the program and, where it needs one, a
prepared settings file. Input is real X input (XTest through xdotool), and
what the ruler draws is read back from the screen and compared pixel for
pixel with the face the renderer draws for the same state.

The same scenarios run against the Linux program and, under Wine, against
the Windows one:

    e2e.py --target linux   --build build            [scenario ...]
    e2e.py --target windows --build build-windows --render build/tests/face_render
"""
import argparse
import contextlib
import os
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

import face_oracle

TITLE = "Экранная линейка"
SCREEN_W, SCREEN_H = 1280, 1024
ROOT_RGB = (0x12, 0x34, 0x56)  # the desktop colour under the pointer
BG = 3983595
BG_RGB = (235, 200, 60)
# Pictures of the loupe and the note reviewed by eye once and kept: they share no code with the program, so a
# fault in the loupe's drawing that the renderer shares (loupe_render calls the program's own drawing) still
# shows. What each shows is written in reference/README.
REFERENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference")


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def wait_until(fn, timeout=5.0, what="condition", interval=0.02):
    """Polls fn until it returns a true value; fails with `what` after `timeout` s."""
    end = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = fn()
            if last:
                return last
        except Failure:
            pass
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what} (last: {last!r})")
        time.sleep(interval)


def parse_ini(text):
    """The RULER section as a dict, keys in lower case."""
    values, section = {}, None
    for line in re.split(r"\r\n|\r|\n", text):  # as the ruler reads them
        s = line.strip()
        if s.startswith("["):
            section = s.strip("[]").strip().upper()
        elif "=" in s and section == "RULER":
            k, v = s.split("=", 1)
            values.setdefault(k.strip().lower(), v.strip())
    return values


def read_ppm(data):
    """(width, height, bytes) of a binary PPM."""
    parts, pos = [], 0
    while len(parts) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        parts.append(data[pos:end])
        pos = end
    check(parts[0] == b"P6" and parts[3] == b"255", "not an 8-bit PPM image")
    w, h = int(parts[1]), int(parts[2])
    return w, h, data[pos + 1:pos + 1 + w * h * 3]


class Image:
    def __init__(self, w, h, rgb):
        self.w, self.h, self.rgb = w, h, rgb

    def at(self, x, y):
        i = (y * self.w + x) * 3
        return tuple(self.rgb[i:i + 3])

    def crop(self, x, y, w, h):
        out = bytearray()
        for row in range(y, y + h):
            for col in range(x, x + w):
                if 0 <= col < self.w and 0 <= row < self.h:
                    out += self.rgb[(row * self.w + col) * 3:(row * self.w + col) * 3 + 3]
                else:
                    out += b"\0\0\0"
        return Image(w, h, bytes(out))

    def diff(self, other):
        """Pixels that differ, as (x, y, mine, theirs), at most 5."""
        if (self.w, self.h) != (other.w, other.h):
            return [("size", (self.w, self.h), (other.w, other.h))]
        out = []
        for i in range(0, len(self.rgb), 3):
            if self.rgb[i:i + 3] != other.rgb[i:i + 3]:
                p = i // 3
                out.append((p % self.w, p // self.w, tuple(self.rgb[i:i + 3]), tuple(other.rgb[i:i + 3])))
                if len(out) >= 5:
                    break
        return out

    def save_png(self, path):
        ppm = f"P6\n{self.w} {self.h}\n255\n".encode() + self.rgb
        subprocess.run(["/usr/bin/convert", "ppm:-", path], input=ppm, check=False)


# ---------------------------------------------------------------------------

def start_xvfb(size, env, extra=()):
    """An Xvfb of `size` ("WxH") on a free display number, answering; returns (process, ":N"). The number is
    ours once its lock file names our server: another run of the tests starting one at the same moment
    loses the lock and tries the next number. (Xvfb's own -displayfd takes numbers whose socket a dead
    server left behind and then cannot listen there.)"""
    said = ""
    n = 91
    for _ in range(40):
        while os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
            n += 1
        err = tempfile.TemporaryFile()
        p = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{size}x24", "-noreset", "-nolisten", "tcp",
                              *extra], env=env, stdout=subprocess.DEVNULL, stderr=err)
        display = f":{n}"
        for _ in range(200):
            if p.poll() is not None:
                break
            try:
                with open(f"/tmp/.X{n}-lock") as f:
                    ours = f.read().strip() == str(p.pid)
            except OSError:
                ours = False
            if ours and subprocess.run(["xdpyinfo"], env=dict(env, DISPLAY=display),
                                       capture_output=True).returncode == 0:
                return p, display
            time.sleep(0.05)
        if p.poll() is None:
            p.kill()
        p.wait()
        err.seek(0)
        said = f"display {display}: {err.read().decode(errors='replace')[-500:]}"
        n += 1
    raise Failure(f"Xvfb did not start: {said}")


class Session:
    """One X server with a window manager, and the tools to drive it."""

    def __init__(self, workdir, render, compositor=False):
        self.workdir = workdir
        self.render = render
        self.procs = []
        self.env = dict(os.environ)
        self.env.pop("XAUTHORITY", None)
        # A ruler run as another user must be able to read the leak suppressions.
        m = re.search(r"suppressions=([^:]+)", self.env.get("LSAN_OPTIONS", ""))
        if m and os.path.exists(m.group(1)):
            copy = os.path.join(workdir, "lsan.supp")
            shutil.copy(m.group(1), copy)
            os.chmod(copy, 0o644)
            self.env["LSAN_OPTIONS"] = self.env["LSAN_OPTIONS"].replace(m.group(1), copy)
        xvfb, self.display = start_xvfb(f"{SCREEN_W}x{SCREEN_H}", self.env)
        self.procs.append(xvfb)
        self.env["DISPLAY"] = self.display
        self._spawn(["openbox", "--sm-disable"])
        wait_until(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True).stdout,
            10, "the window manager")
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=self.env, check=True)
        self.compositor = None

    def _spawn(self, argv):
        p = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def start_compositor(self):
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        time.sleep(0.3)

    def stop_compositor(self):
        if self.compositor:
            self.compositor.terminate()
            self.compositor.wait()
            self.compositor = None
            subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=self.env)

    def close(self):
        self.stop_compositor()
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()

    # --- tools
    def run(self, *argv, check=True):
        r = subprocess.run(list(argv), env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {r.stderr.strip()}")
        return r.stdout

    def xdo(self, *args):
        return self.run("xdotool", *[str(a) for a in args])

    def move(self, x, y):
        # NOTE: --sync waits for the pointer to move, up to 15 s when it is there already.
        if self.pointer() != (x, y):
            self.xdo("mousemove", "--sync", x, y)

    def pointer(self):
        out = self.xdo("getmouselocation", "--shell")
        d = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(d["X"]), int(d["Y"])

    def key(self, *keys):
        self.xdo("key", "--delay", "30", *keys)

    def screenshot(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env, capture_output=True,
                              check=True).stdout
        return Image(*read_ppm(data))

    def expected_face(self, length, horizon, orient, bg, cursor, sampled):
        path = os.path.join(self.workdir, "expected.ppm")
        subprocess.run([self.render, str(length), str(int(horizon)), str(int(orient)), str(bg),
                        str(cursor[0]), str(cursor[1]), str(sampled), path], check=True)
        with open(path, "rb") as f:
            return Image(*read_ppm(f.read()))

    def expected_loupe(self, screen, cursor, zoom, anchor=None, status=None, bg=BG, scale=1):
        """The loupe the renderer draws for `screen` (an Image from point (0, 0), or "unread:W:H"), and
        where it goes on that screen: (image, (x, y))."""
        if isinstance(screen, Image):
            path = os.path.join(self.workdir, "screen.ppm")
            with open(path, "wb") as f:
                f.write(f"P6\n{screen.w} {screen.h}\n255\n".encode() + screen.rgb)
            screen = path
        out = os.path.join(self.workdir, "expected-loupe.ppm")
        tool = os.path.join(os.path.dirname(self.render), "loupe_render")
        r = subprocess.run([tool, screen, str(cursor[0]), str(cursor[1]), str(zoom), str(scale),
                            "%d,%d" % anchor if anchor else "-", str(bg), status or "-", out],
                           check=True, capture_output=True, text=True)
        with open(out, "rb") as f:
            image = Image(*read_ppm(f.read()))
        return image, tuple(int(v) for v in r.stdout.split())

    def desktop(self, faces=()):
        """The screen as it should be: the desktop's colour, and (x, y, Image) pasted over it."""
        rgb = bytearray(bytes(ROOT_RGB) * (SCREEN_W * SCREEN_H))
        for x, y, img in faces:
            for row in range(img.h):
                if 0 <= y + row < SCREEN_H:
                    x0, x1 = max(x, 0), min(x + img.w, SCREEN_W)
                    if x0 < x1:
                        i = ((y + row) * SCREEN_W + x0) * 3
                        j = (row * img.w + x0 - x) * 3
                        rgb[i:i + (x1 - x0) * 3] = img.rgb[j:j + (x1 - x0) * 3]
        return Image(SCREEN_W, SCREEN_H, bytes(rgb))

    def loupe(self):
        """The loupe window's id, or None while none shows."""
        ids = self.windows_named("^" + re.escape(TITLE + ": loupe") + "$")
        return ids[0] if ids else None

    def wait_loupe(self, expected, name, reference=None):
        """Waits until the loupe shows exactly `expected` = (image, (x, y)) at that place. With `reference`,
        the picture must also be, pixel for pixel, that reviewed image kept with the tests (see REFERENCES)."""
        image, (x, y) = expected
        if reference:
            self.check_reference(reference, image)
        last = []

        def matches():
            wid = self.loupe()
            if not wid:
                last[:] = ["no loupe"]
                return False
            g = self.geometry(wid)
            if g != (x, y, image.w, image.h):
                last[:] = [f"the loupe at {g}, not {(x, y, image.w, image.h)}"]
                return False
            shot = self.screenshot().crop(x, y, image.w, image.h)
            last[:] = [shot]
            return not shot.diff(image)
        try:
            wait_until(matches, 5, f"the loupe: {name}")
        except Failure:
            if isinstance(last[0], str):
                raise Failure(last[0])
            out = os.path.join(self.workdir, "failures")
            os.makedirs(out, exist_ok=True)
            slug = re.sub(r"\W+", "-", name)
            last[0].save_png(os.path.join(out, f"loupe-{slug}-actual.png"))
            image.save_png(os.path.join(out, f"loupe-{slug}-expected.png"))
            raise Failure(f"the loupe does not show {name}: {last[0].diff(image)}; images in {out}")

    def check_reference(self, name, image, quiet=False):
        """Fails unless `image` is the reviewed picture `name`; with `quiet`, says whether it is instead."""
        path = os.path.join(REFERENCES, name + ".png")
        if os.environ.get("RULER_WRITE_REFERENCES") and not os.path.exists(path):
            image.save_png(path)
        check(os.path.exists(path), f"no reference image {path}")
        ref = Image(*read_ppm(subprocess.run(["/usr/bin/convert", path, "-depth", "8", "ppm:-"], capture_output=True,
                                             check=True).stdout))
        same = (ref.w, ref.h) == (image.w, image.h) and not ref.diff(image)
        if quiet:
            return same
        if not same:
            out = os.path.join(self.workdir, "failures")
            os.makedirs(out, exist_ok=True)
            image.save_png(os.path.join(out, f"reference-{name}-actual.png"))
            raise Failure(f"the picture differs from the reviewed one, {name}: "
                          f"{(ref.w, ref.h)} vs {(image.w, image.h)}, {ref.diff(image)[:5] if ref.w == image.w else ''}")

    def windows_named(self, pattern):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                           capture_output=True, text=True)
        return [w for w in r.stdout.split()]

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        d = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])

    def stacking(self):
        """Top-level windows from top to bottom."""
        out = self.run("xwininfo", "-root", "-children")
        return re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)


class Ruler:
    """One run of the program in its own folder."""

    def __init__(self, session, target, folder, ini=None, user=None, test_build=False, env=None, installed=None):
        """`installed`: (program, settings file) of a copy installed elsewhere, run as it is."""
        self.s, self.t, self.folder = session, target, folder
        os.makedirs(folder, exist_ok=True)
        if installed:
            program, self.ini_path = installed
        else:
            program = None
            self.ini_path = target.install(folder, test_build) if test_build else target.install(folder)
        if ini is not None:
            with open(self.ini_path, "w" if isinstance(ini, str) else "wb",
                      **({"newline": ""} if isinstance(ini, str) else {})) as f:
                f.write(ini)
        self.started = time.monotonic()
        self.proc = target.start(session, folder, user, env, program)
        self.wid = None
        self.err = None  # what it wrote to stderr, once read

    def window(self, timeout=15):
        if self.wid is None:
            ids = wait_until(lambda: self.s.windows_named(re.escape(TITLE) + r" \("), timeout, "the ruler window")
            self.wid = ids[0]
        return self.wid

    def geometry(self):
        return self.s.geometry(self.window())

    def wait_geometry(self, expected, what="the window's geometry"):
        wait_until(lambda: self.geometry() == tuple(expected), 5, f"{what} to become {expected}")

    def wait_focus(self):
        wait_until(lambda: self.s.run("xdotool", "getwindowfocus", check=False).strip() == self.window(), 5,
                   "the ruler to hold the keyboard")

    def face(self):
        x, y, w, h = self.geometry()
        return self.s.screenshot().crop(x, y, w, h)

    def wait_face(self, length, horizon, orient, cursor, sampled, bg=BG, name="face"):
        """Waits until the window shows exactly the face for this state."""
        expected = self.s.expected_face(length, horizon, orient, bg, cursor, sampled)
        last = []

        def matches():
            last[:] = [self.face()]
            return not last[0].diff(expected)
        try:
            wait_until(matches, 5, f"the {name}")
        except Failure:
            out = os.path.join(self.s.workdir, "failures")
            os.makedirs(out, exist_ok=True)
            last[0].save_png(os.path.join(out, f"{self.t.name}-{name}-actual.png"))
            expected.save_png(os.path.join(out, f"{self.t.name}-{name}-expected.png"))
            raise Failure(f"the window does not show the {name}: {last[0].diff(expected)}; images in {out}")

    def wait_exit(self, timeout=10, expect=0):
        """Waits for the end; unless `expect` is None, the exit status must be `expect`."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the ruler did not end")
        if expect is not None and code != expect:
            raise Failure(f"the ruler ended with status {code}, not {expect}: {self.stderr()[:2000]}")
        return code

    def stderr(self):
        """All it wrote to stderr; only once it has ended."""
        if self.err is None and self.proc.stderr and self.proc.poll() is not None:
            self.err = self.proc.stderr.read().decode(errors="replace")
        return self.err or ""

    def ini(self):
        with open(self.ini_path, newline="") as f:
            return parse_ini(f.read())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.t.after_run()
        check_no_sanitizer_report(self.stderr())


def voluntary_switches(pid):
    """The times the program waited (the preemptions of a busy machine left out)."""
    with open(f"/proc/{pid}/status") as f:
        return sum(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches"))


def context_switches(pid):
    """How often the process has given up the processor so far (voluntary and not)."""
    with open(f"/proc/{pid}/status") as f:
        return sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)


def check_no_sanitizer_report(err):
    if "Sanitizer" in err or "runtime error:" in err:
        raise Failure("sanitizer report:\n" + err[:4000])


class LinuxTarget:
    name = "linux"

    def __init__(self, build):
        self.build = build
        self.binary = os.path.join(build, "ruler")
        # Saves pause in their middle; frames are counted.
        self.test_binary = os.path.join(build, "tests", "ruler_test_build")
        self.wm_delete = os.path.join(build, "tests", "wm_delete")
        self.key_repeat = os.path.join(build, "tests", "key_repeat")
        self.hostile = os.path.join(build, "tests", "hostile")
        self.put_count = os.path.join(build, "tests", "put_count")
        self.request_count = os.path.join(build, "tests", "request_count")

    def install(self, folder, test_build=False):
        # Copied beside and renamed into place: the old copy may still be running.
        dest = os.path.join(folder, "ruler")
        shutil.copy2(self.test_binary if test_build else self.binary, dest + ".new")
        os.replace(dest + ".new", dest)
        return os.path.join(folder, "ruler.ini")

    def start(self, session, folder, user, env=None, program=None):
        argv = [program or os.path.join(folder, "ruler")]
        if user:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + argv
        return subprocess.Popen(argv, cwd=folder, env=env or session.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def after_run(self):
        pass


class WineTarget:
    name = "windows"

    def __init__(self, build, workdir, wine):
        self.build = build
        self.binary = os.path.join(build, "ruler.exe")
        self.wine = wine
        self.wineserver = os.path.join(os.path.dirname(wine), "wineserver")
        if not os.path.exists(self.wineserver):
            self.wineserver = shutil.which("wineserver") or "wineserver"
        self.prefix = os.path.join(workdir, "wineprefix")
        self.env = {"WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"}

    def prepare(self, session):
        env = dict(session.env, **self.env)
        subprocess.run([self.wine, "wineboot", "-i"], env=env, capture_output=True, check=True)
        subprocess.run([self.wineserver, "-w"], env=env, check=True)

    def install(self, folder):
        shutil.copy2(self.binary, os.path.join(folder, "ruler.exe"))
        return os.path.join(folder, "ruler.ini")

    def start(self, session, folder, user, env=None, program=None):
        if user:
            raise Failure("running as another user is not supported under Wine")
        env = dict(env or session.env, **self.env)
        self._env = env
        return subprocess.Popen([self.wine, program or os.path.join(folder, "ruler.exe")], cwd=folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def after_run(self):
        subprocess.run([self.wineserver, "-w"], env=self._env)

    def foreground(self, session):
        """The class of the window that has the keyboard, as Windows says it."""
        out = subprocess.run([self.wine, os.path.join(self.build, "tests", "foreground.exe")],
                             env=dict(session.env, **self.env), capture_output=True, text=True, timeout=30)
        return out.stdout.strip()


# ---------------------------------------------------------------------------
# Scenarios. Each gets the session, the target and a fresh folder.

SCENARIOS = []
PARTS_SKIPPED = []  # what the running scenario left unchecked, said as a skip beside its result


def skip_part(note):
    PARTS_SKIPPED.append(note)


def scenario(fn):
    SCENARIOS.append(fn)
    return fn


def run_scenario(fn, *args):
    """Runs one scenario and prints its outcome: "PASS", "FAIL", or "SKIP" when it returns why it did not run.
    What it left unchecked on the way (skip_part) is printed as a skip beside it."""
    t0 = time.monotonic()
    PARTS_SKIPPED.clear()
    try:
        note = fn(*args)
        if note:
            print(f"SKIP {fn.__name__}: {note}", flush=True)
        else:
            print(f"PASS {fn.__name__} ({time.monotonic() - t0:.1f} s)", flush=True)
        for part in PARTS_SKIPPED:
            print(f"SKIP {fn.__name__} (in part): {part}", flush=True)
        return "SKIP" if note else "PASS"
    except Exception as e:
        print(f"FAIL {fn.__name__}: {e}", flush=True)
        if not isinstance(e, Failure):
            traceback.print_exc()
        return "FAIL"


def start(s, t, folder, ini=None, user=None, test_build=False, env=None):
    r = Ruler(s, t, folder, ini, user, test_build, env)
    try:
        r.window()
    except Exception:
        r.stop()
        raise
    return r


@contextlib.contextmanager
def running(s, t, folder, ini, geometry, env=None):
    """A ruler started in `folder`, placed at `geometry`, and stopped afterwards."""
    r = start(s, t, folder, ini, env=env)
    try:
        r.wait_geometry(geometry)
        yield r
    finally:
        r.stop()


def rgb_value(rgb):
    """A 0x00BBGGRR colour value from an (r, g, b) triple."""
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


@scenario
def first_start_is_centred_and_saved_on_esc(s, t, folder):
    with running(s, t, folder, None, (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)) as r:
        s.move(100, 900)
        r.wait_face(320, True, True, (100, 900), rgb_value(ROOT_RGB))
        s.key("Escape")
        check(r.wait_exit() == 0, "the ruler ended with an error")
        check(r.ini() == {"left": "480", "top": "472", "width": "320", "orient": "1", "horizon": "1",
                          "blend": "0", "bgcolor": "3983595"}, f"saved {r.ini()}")


@scenario
def prepared_settings_place_and_shape_it(s, t, folder):
    s.move(1000, 20)
    ini = "[RULER]\nLeft=-20\nTop=100\nwidth=250\norient=0\nhorizon=0\nbgcolor=$00FF00\n"
    with running(s, t, folder, ini, (-20, 100, 80, 250)) as r:
        s.move(1000, 21)
        # The part left of the screen is cut off; compare what shows.
        expected = s.expected_face(250, False, False, 0x00FF00, (1000, 21), rgb_value(ROOT_RGB))
        wait_until(lambda: not s.screenshot().crop(0, 100, 60, 250).diff(expected.crop(20, 0, 60, 250)), 5,
                   "the vertical face, scale on the left, in green")


@scenario
def a_face_colour_written_as_rrggbb_paints_the_face(s, t, folder):
    """bgcolor=#FF8800 in a hand-edited file is red 0xFF, green 0x88, blue 0x00; the file keeps the number."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\nbgcolor=#FF8800\n", (100, 100, 320, 80)) as r:
        s.move(100, 900)
        r.wait_face(320, True, True, (100, 900), rgb_value(ROOT_RGB), bg=rgb_value((0xFF, 0x88, 0x00)),
                    name="face in #FF8800")
        s.move(150, 150)
        s.key("Escape")
        r.wait_exit()
        check(r.ini()["bgcolor"] == str(rgb_value((0xFF, 0x88, 0x00))), f"saved {r.ini()}")


@scenario
def keys_move_lengthen_turn_and_nudge_the_cursor(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=200\nTop=300\n", (200, 300, 320, 80)) as r:
        s.move(900, 900)
        s.key("Left", "Left", "Up")
        r.wait_geometry((198, 299, 320, 80), "two steps left and one up")
        s.key("Right", "Down", "Down")
        r.wait_geometry((199, 301, 320, 80), "one right and two down")
        s.key("shift+Right", "shift+Down", "shift+Right")
        r.wait_geometry((199, 301, 323, 80), "three pixels longer")
        s.key("shift+Left", "shift+Up")
        r.wait_geometry((199, 301, 321, 80), "two pixels shorter")
        s.key("ctrl+Left")
        wait_until(lambda: s.pointer() == (899, 900), 3, "the pointer one pixel left")
        s.key("ctrl+Up", "ctrl+Up", "ctrl+Right")
        wait_until(lambda: s.pointer() == (900, 898), 3, "the pointer back right and two up")
        # Keys are taken in order: once the Right after them has shown, the two before it have been handled.
        s.key("ctrl+shift+Left", "alt+Left", "Right")
        r.wait_geometry((200, 301, 321, 80), "one right, after Ctrl+Shift+Left and Alt+Left that do nothing")
        check(s.pointer() == (900, 898), "Ctrl+Shift or Alt with an arrow moved the pointer")
        s.key("Left")
        r.wait_geometry((199, 301, 321, 80), "one left again")
        r.wait_face(321, True, True, (900, 898), rgb_value(ROOT_RGB), name="face after the keys")
        s.key("space")
        r.wait_face(321, True, False, (900, 898), rgb_value(ROOT_RGB), name="face with the scale on top")
        s.key("Return")
        r.wait_geometry((199, 301, 80, 321), "turned about its top-left corner")
        r.wait_face(321, False, False, (900, 898), rgb_value(ROOT_RGB), name="vertical face")
        s.key("Escape")
        r.wait_exit()
        check(r.ini() == {"left": "199", "top": "301", "width": "321", "orient": "0", "horizon": "0",
                          "blend": "0", "bgcolor": "3983595"}, f"saved {r.ini()}")


@scenario
def a_key_held_before_the_start_does_nothing_when_released(s, t, folder):
    """Started from a terminal with Enter (or with Space or Esc held), the ruler takes the keyboard while
    the key is down and sees only its release."""
    keys = ["Return", "space", "Escape"]
    s.xdo("keydown", *keys)
    try:
        r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n")
        wait_until(lambda: s.xdo("getwindowfocus").strip() == r.window(), 10, "the ruler to have the keyboard")
        time.sleep(1)  # long enough for the held keys to repeat
    finally:
        s.xdo("keyup", *keys)
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.key("Right")  # handled after the releases: neither turned, flipped nor closed it
        r.wait_geometry((101, 100, 320, 80), "the ruler, still open, horizontal and one pixel right")
        s.key("Escape")
        r.wait_exit()
        check(r.ini()["horizon"] == "1" and r.ini()["orient"] == "1", f"saved {r.ini()}")
    finally:
        r.stop()


@scenario
def a_key_held_when_the_ruler_loses_the_keyboard_is_not_its_own_afterwards(s, t, folder):
    """Esc goes down on the ruler; another window takes the keyboard and Esc comes up there; Esc goes down
    again there and the ruler is clicked while it is held: its release on the ruler is not the ruler's (its
    press went elsewhere), so the ruler stays open."""
    other = xlogo(s.env, "other")
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(150, 150)
            s.xdo("click", "1")
            r.wait_focus()
            s.xdo("keydown", "Escape")
            s.move(50, 50)  # the other window, 300 x 200 from (0, 0), where the ruler does not cover it
            s.xdo("click", "1")
            wait_until(lambda: s.xdo("getwindowfocus").strip() != r.window(), 5, "the other window's keyboard")
            s.xdo("keyup", "Escape")
            s.xdo("keydown", "Escape")
            s.move(250, 130)  # not where the first click was: no double-click
            s.xdo("click", "1")
            r.wait_focus()
            s.xdo("keyup", "Escape")
            s.key("Right")  # handled after the release
            r.wait_geometry((101, 100, 320, 80), "the ruler, still open, one pixel right")
            s.key("Escape")
            r.wait_exit()
    finally:
        other.terminate()
        other.wait()


@scenario
def held_keys_repeat_without_detectable_auto_repeat(s, t, folder):
    """Held keys as a server reports them when it cannot mark repeats: release and press pairs. (Xvfb can
    mark them, so the test build is told that it cannot.) Where the server can, a release is a release."""
    if t.name == "windows":
        return "skipped: Wine reads the keyboard itself"
    # The program as shipped, on a server that marks repeats: each release of Space flips the scale, no
    # press being looked for behind it (press, release, press, release: two flips).
    with running(s, t, os.path.join(folder, "detectable"), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.run(t.key_repeat, r.window(), "space", "1")
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80), "the ruler one pixel right")
        s.key("Escape")
        r.wait_exit()
        check(r.ini()["orient"] == "1", f"a release of Space was taken for a repeat: saved {r.ini()}")
    r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True,
              env=dict(s.env, RULER_TEST_REPEAT_LOOK_AHEAD="1"))
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.run(t.key_repeat, r.window(), "Escape", "3", "held")
        s.run(t.key_repeat, r.window(), "space", "3")
        # The same with each press a few milliseconds after its release, as a busy server may send them.
        s.run(t.key_repeat, r.window(), "space", "3", "released", "4")
        s.key("Right")  # still open: the Esc held down has not come up
        r.wait_geometry((101, 100, 320, 80), "the ruler, still open, one pixel right")
        s.key("Escape")
        r.wait_exit()
        check(r.ini()["orient"] == "1", f"a held Space flipped the scale more than once: saved {r.ini()}")
    finally:
        r.stop()


@scenario
def mouse_buttons_wheel_and_double_click(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(250, 140)
        s.xdo("click", "3")
        r.wait_face(320, True, False, (250, 140), rgb_value((235, 200, 60)), name="face flipped by a right click")
        s.xdo("click", "--repeat", "2", "--delay", "80", "3")  # a right double-click: two clicks
        s.xdo("click", "3")
        r.wait_face(320, True, True, (250, 140), rgb_value((235, 200, 60)), name="face flipped back")
        s.xdo("click", "--repeat", "10", "--delay", "20", "5")  # ten notches toward the user
        r.wait_geometry((100, 100, 420, 80), "100 pixels longer")
        s.xdo("click", "--repeat", "3", "--delay", "20", "4")
        r.wait_geometry((100, 100, 390, 80), "30 pixels shorter")
        s.xdo("click", "--repeat", "2", "--delay", "80", "1")  # a left double-click turns once
        r.wait_geometry((100, 100, 80, 390), "turned by the double-click")
        # Handled after the clicks: had the double-click turned it twice, it would stand horizontal.
        s.key("Down")
        r.wait_geometry((100, 101, 80, 390), "one down, still vertical (the double-click turned it once)")
        s.key("Escape")
        r.wait_exit()
        check(r.ini()["horizon"] == "0" and r.ini()["width"] == "390" and r.ini()["orient"] == "1",
              f"saved {r.ini()}")


@scenario
def positions_and_lengths_at_the_ends_of_the_integers(s, t, folder):
    """A hand-edited file with the largest and smallest integers: the arrows wrap round as 32-bit integers
    do and that is what is saved; the window stands as near as the display can place it (X coordinates
    are 16 bits); a length past the screen is the screen's and the wheel goes on from there. Run in the
    sanitizer build too, where an overflow on the way ends the program with a report."""
    big, small = 2147483647, -2147483648
    cases = [  # ini, keys, saved left and top, the X window's place
        (f"Left={big}\nTop={small}\n", ["Right", "Up"], (small, big), (-32768, 32767)),
        (f"Left={small}\nTop={big}\n", ["Left", "Down"], (big, small), (32767, -32768)),
    ]
    # Wine maps no window that lies wholly off the screen: there it could take no keys.
    for n, (ini, keys, saved, place) in enumerate(cases if t.name == "linux" else []):
        r = start(s, t, os.path.join(folder, str(n)), "[RULER]\n" + ini)
        try:
            r.wait_focus()
            for k in keys:
                s.key(k)
            r.wait_geometry(place + (320, 80), "the window as near as X can place it")
            s.key("Escape")
            r.wait_exit()
            got = (int(r.ini()["left"]), int(r.ini()["top"]))
            check(got == saved, f"{ini!r} then {keys}: saved {got}, not {saved}")
        finally:
            r.stop()
    for n, (width, shown, after) in enumerate([(big, SCREEN_W, SCREEN_W - 30), (small, 20, 70)]):
        with running(s, t, os.path.join(folder, f"w{n}"), f"[RULER]\nLeft=0\nTop=100\nwidth={width}\n",
                     (0, 100, shown, 80)) as r:
            s.move(10, 140)
            if width == big:
                s.xdo("click", "--repeat", "3", "--delay", "20", "4")  # three notches away: shorter
            else:
                s.xdo("click", "--repeat", "5", "--delay", "20", "5")  # five toward the user: longer
            r.wait_geometry((0, 100, after, 80), f"width={width} then the wheel")
            s.key("Escape")
            r.wait_exit()
            check(r.ini()["width"] == str(after), f"width={width}: saved {r.ini()}")


@scenario
def dragging_moves_it_with_the_pointer(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(150, 150)
        s.xdo("mousedown", "1")
        for x, y in [(170, 160), (260, 240), (400, 380), (30, 20)]:
            s.xdo("mousemove", x, y)
            r.wait_geometry((100 + x - 150, 100 + y - 150, 320, 80), f"the window following to {x},{y}")
        s.xdo("mouseup", "1")
        # Over the face, where a drag still in force would carry the window along.
        s.move(200, 30)
        s.key("Right")  # handled after the move: once it shows, the move has been seen
        r.wait_geometry((-19, -30, 320, 80), "the window one pixel right, and not moved by the pointer")


@contextlib.contextmanager
def frozen(r):
    """The ruler stopped while the input in the block queues up, then let go all at once."""
    r.proc.send_signal(signal.SIGSTOP)
    try:
        yield
    finally:
        r.proc.send_signal(signal.SIGCONT)


@scenario
def a_drag_ends_at_its_release_whatever_the_queue_holds(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(150, 150)
        with frozen(r):
            s.xdo("mousedown", "1")
            s.xdo("mousemove", 200, 170)
            s.xdo("mousemove", 260, 190)
            s.xdo("mouseup", "1")
            s.xdo("mousemove", 300, 150)  # over the face where it still is, after the release
        s.key("Right")  # handled after all of it
        r.wait_geometry((211, 140, 320, 80), "the window where the release left it, then one pixel right")


@scenario
def the_close_mark_closes_and_the_next_start_opens_there(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=300\nTop=200\nwidth=400\n", (300, 200, 400, 80)) as r:
        s.move(300 + 400 - 10 + 6, 200 + 10)  # just right of the close mark's square
        s.xdo("click", "1")
        s.key("Right")  # still open: the key that follows the click moves it
        r.wait_geometry((301, 200, 400, 80), "the ruler, still open after the click beside the mark, one pixel right")
        s.move(301 + 400 - 10 + 5, 200 + 10 + 5)  # the mark's bottom-right corner
        s.xdo("click", "1")
        r.wait_exit()
    check(r.ini()["left"] == "301" and r.ini()["width"] == "400", f"saved {r.ini()}")
    again = start(s, t, folder)
    try:
        again.wait_geometry((301, 200, 400, 80), "the second start where the first closed")
    finally:
        again.stop()


@scenario
def translucency_shows_through_a_compositor(s, t, folder):
    s.start_compositor()
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\nblend=1\n", (100, 100, 320, 80)) as r:
            s.move(600, 600)

            def blended(a, b):
                return tuple((x * 192 + y * 63) // 255 for x, y in zip(a, b))

            def close(p, q):
                return all(abs(x - y) <= 3 for x, y in zip(p, q))

            # The compositor paints its own backdrop where no window is; read it beside the ruler.
            def translucent():
                shot = s.screenshot()
                want = blended((235, 200, 60), shot.at(250, 300))
                return close(shot.at(250, 150), want) and shot.at(250, 150) != (235, 200, 60)
            wait_until(translucent, 5, "a translucent face")
            s.move(250, 150)
            s.xdo("click", "2")
            s.move(600, 600)
            wait_until(lambda: s.screenshot().at(250, 150) == (235, 200, 60), 5, "an opaque face")
            s.key("Escape")
            r.wait_exit()
            check(r.ini()["blend"] == "0", f"saved {r.ini()}")
    finally:
        s.stop_compositor()


@scenario
def it_stays_above_a_newly_mapped_window(s, t, folder):
    r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n")
    other = subprocess.Popen(["xlogo", "-geometry", "400x300+50+50"], env=s.env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        r.wait_geometry((100, 100, 320, 80))
        logo = wait_until(lambda: s.windows_named("^xlogo$"), 10, "the other window")[0]
        s.xdo("windowactivate", logo)
        s.move(900, 900)
        r.wait_face(320, True, True, (900, 900), rgb_value(ROOT_RGB), name="face above the other window")
    finally:
        other.terminate()
        other.wait()
        r.stop()


def toplevel(env, wid):
    """The root's child that holds window `wid` (its window manager's frame, if it has one)."""
    wid = int(wid)
    for _ in range(10):
        out = subprocess.run(["xwininfo", "-id", str(wid), "-tree"], env=env, capture_output=True, text=True).stdout
        root = re.search(r"Root window id: (0x[0-9a-f]+)", out)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", out)
        if not root or not parent or parent.group(1) == root.group(1):
            return wid
        wid = int(parent.group(1), 16)
    return wid


def stacked_above(env, upper, lower):
    """Whether window `upper` is above window `lower` among the root's children (frames stand for the
    windows they hold)."""
    out = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True, text=True).stdout
    order = [int(w, 16) for w in re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)]  # top first
    upper, lower = toplevel(env, upper), toplevel(env, lower)
    return upper in order and lower in order and order.index(upper) < order.index(lower)


@contextlib.contextmanager
def bare_display(s, size="800x600", extra=()):
    """A second X server with no window manager (only the ruler can keep itself on top there), started with
    `extra` arguments. Yields its environment, a function that finds a visible window by name, and the
    server's process."""
    xvfb, display = start_xvfb(size, s.env, extra)
    env = dict(s.env, DISPLAY=display)

    def find(name):
        return wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], env=env,
                                                 capture_output=True, text=True).stdout.split(), 10, name)[0]
    try:
        yield env, find, xvfb
    finally:
        if xvfb.poll() is None:
            xvfb.terminate()
            xvfb.wait()
        # A server that was killed leaves its lock and socket behind: they would use up the numbers.
        n = display.lstrip(":")
        for stale in (f"/tmp/.X{n}-lock", f"/tmp/.X11-unix/X{n}"):
            with contextlib.suppress(FileNotFoundError):
                os.remove(stale)


def xlogo(env, name):
    return subprocess.Popen(["xlogo", "-name", name, "-geometry", "300x200+0+0"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


@scenario
def it_keeps_itself_above_with_no_window_manager(s, t, folder):
    """Over a window mapped after it, and over one raised over it."""
    if t.name == "windows":
        return "skipped: Wine's windows are stacked by the window manager (see the scenario above)"
    with bare_display(s) as (env, find, _):
        r, logos = None, []
        try:
            r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
            ruler = find(re.escape(TITLE) + r" \(")
            for name in ("first", "second"):
                logos.append(xlogo(env, name))
                logo = find(f"^{name}$")
                wait_until(lambda: stacked_above(env, ruler, logo), 5, f"the ruler above the {name} window mapped")
            first, second = find("^first$"), find("^second$")
            subprocess.run(["xdotool", "windowraise", first], env=env, check=True)
            wait_until(lambda: stacked_above(env, first, second), 5, "the first window raised over the second")
            wait_until(lambda: stacked_above(env, ruler, first), 5, "the ruler above the raised window")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            for p in logos:
                p.terminate()
                p.wait()
            if r:
                r.stop()


@scenario
def it_gets_back_above_the_one_window_raised_over_it_with_no_window_manager(s, t, folder):
    """One window, there before the ruler and so below it, raised over it: nothing is left below the ruler,
    and it must still see the window above it and get back over it."""
    if t.name == "windows":
        return "skipped: Wine's windows are stacked by the window manager"
    with bare_display(s) as (env, find, _):
        r, logo = None, xlogo(env, "only")
        try:
            only = find("^only$")
            r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
            ruler = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: stacked_above(env, ruler, only), 5, "the ruler above the window there before it")
            for n in range(3):
                subprocess.run(["xdotool", "windowraise", only], env=env, check=True)
                wait_until(lambda: stacked_above(env, ruler, only), 5, f"the ruler back above the window ({n + 1})")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            logo.terminate()
            logo.wait()
            if r:
                r.stop()


@scenario
def moving_another_window_costs_the_ruler_no_round_trip(s, t, folder):
    """Another window dragged along (a move a step, each told to the ruler) stays below the ruler without the
    ruler asking the server for the stacking at each step; raised over the ruler afterwards, it is seen."""
    if t.name == "windows":
        return "skipped: X requests of the Linux program"
    with bare_display(s) as (env, find, _):
        r, logo = None, None
        try:
            r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
            ruler = find(re.escape(TITLE) + r" \(")
            logo = xlogo(env, "dragged")
            dragged = find("^dragged$")
            wait_until(lambda: stacked_above(env, ruler, dragged), 5, "the ruler above the window mapped")
            counter = subprocess.Popen([t.request_count, ruler, "2500"], env=env, stdout=subprocess.PIPE, text=True)
            check(counter.stdout.readline().strip() == "ready", "request_count did not start")
            for step in range(40):
                subprocess.run(["xdotool", "windowmove", dragged, str(5 * step), str(3 * step)], env=env, check=True)
            out = counter.communicate(timeout=15)[0]
            trees = sum(int(line.split()[1]) for line in out.splitlines() if line.startswith("QueryTree "))
            check(trees <= 1, f"the ruler read the stacking {trees} times for 40 moves:\n{out}")
            check(stacked_above(env, ruler, dragged), "the dragged window came above the ruler")
            subprocess.run(["xdotool", "windowraise", dragged], env=env, check=True)
            wait_until(lambda: stacked_above(env, ruler, dragged), 5, "the ruler back above the raised window")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            if logo:
                logo.terminate()
                logo.wait()
            if r:
                r.stop()


@scenario
def it_stays_above_a_window_raised_past_another_ruler(s, t, folder):
    """Two rulers (windows that bypass the window manager, as menus and tooltips do) over a window; that
    window is raised over both: each ruler must get back above it, and the two must not fight."""
    if t.name == "windows":
        return "skipped: Wine's windows are stacked by the window manager"
    with bare_display(s) as (env, find, _):
        rulers, logos = [], []
        try:
            for name in ("a", "b"):
                rulers.append(Ruler(s, t, os.path.join(folder, name), "[RULER]\nLeft=10\nTop=10\n", env=env))
                wait_until(lambda: len(subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE],
                                                      env=env, capture_output=True, text=True).stdout.split())
                           == len(rulers), 10, f"ruler {name}")
            ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TITLE], env=env,
                                 capture_output=True, text=True).stdout.split()
            logos.append(xlogo(env, "other"))
            other = find("^other$")
            logos.append(xlogo(env, "marker"))  # mapped after `other`, so above it until `other` is raised
            marker = find("^marker$")
            for w in ids:
                wait_until(lambda: stacked_above(env, w, marker), 5, "both rulers above the windows mapped")
            subprocess.run(["xdotool", "windowraise", other], env=env, check=True)
            wait_until(lambda: stacked_above(env, other, marker), 5, "the window raised")
            for w in ids:
                wait_until(lambda: stacked_above(env, w, other), 5, f"ruler {w} back above the raised window")
            for r in rulers:
                r.proc.send_signal(signal.SIGTERM)
                r.wait_exit()
        finally:
            for p in logos:
                p.terminate()
                p.wait()
            for r in rulers:
                r.stop()


@scenario
def two_monitors_with_the_primary_on_the_right(s, t, folder):
    """Screen points start at the primary monitor's top-left corner: negative on a monitor left of it."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "3840x1080") as (env, find, _):
        two_monitors(s, t, folder, env, find)


def two_monitors(s, t, folder, env, find):
    r = None

    def x(*argv):
        return subprocess.run(list(argv), env=env, capture_output=True, text=True, check=True).stdout

    def monitors(primary):
        for name in ("LEFT", "RIGHT"):
            subprocess.run(["xrandr", "--delmonitor", name], env=env, capture_output=True)
        for name, at in (("LEFT", 0), ("RIGHT", 1920)):
            x("xrandr", "--setmonitor", ("*" if name == primary else "") + name, f"1920/508x1080/286+{at}+0", "none")

    def ruler_window():
        return find(TITLE)

    def geometry():
        d = dict(line.split("=", 1) for line in x("xdotool", "getwindowgeometry", "--shell", ruler_window()).split())
        return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])

    def shows(cursor, sampled=rgb_value(ROOT_RGB)):
        """The face on the screen is the one for the pointer at this screen point."""
        gx, gy, w, h = geometry()
        expected = s.expected_face(320, True, True, BG, cursor, sampled)
        data = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{gx}+{gy}", "-depth", "8", "ppm:-"],
                              env=env, capture_output=True, check=True).stdout
        return not Image(*read_ppm(data)).diff(expected)

    try:
        x("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        monitors("RIGHT")
        # The first start is centred on the primary monitor.
        r = Ruler(s, t, folder, None, env=env)
        wait_until(lambda: geometry() == (1920 + 800, 500, 320, 80), 5, "the ruler centred on the right monitor")
        x("xdotool", "mousemove", "3000", "900")
        wait_until(lambda: shows((1080, 900)), 5, "the pointer's point on the primary monitor")
        x("xdotool", "mousemove", "100", "700")
        wait_until(lambda: shows((-1820, 700)), 5, "a negative point on the left monitor")
        # Dragged onto the left monitor and closed: the file holds screen points.
        x("xdotool", "mousemove", "2800", "540", "mousedown", "1")
        x("xdotool", "mousemove", "1800", "540")
        x("xdotool", "mousemove", "800", "540", "mouseup", "1")
        wait_until(lambda: geometry() == (720, 500, 320, 80), 5, "the ruler dragged to the left monitor")
        x("xdotool", "key", "Escape")
        r.wait_exit()
        check((r.ini()["left"], r.ini()["top"]) == ("-1200", "500"), f"saved {r.ini()}")
        r.stop()
        # The next start opens where this one closed.
        r = Ruler(s, t, folder, env=env)
        wait_until(lambda: geometry() == (720, 500, 320, 80), 5, "the second start on the left monitor")
        # The primary monitor changes while it runs: the ruler stays where it is, and the resting
        # pointer's point (where the drag left it, over the ruler's plain face) is now counted from
        # the left monitor.
        monitors("LEFT")
        wait_until(lambda: shows((800, 540), BG), 10, "the pointer's point from the new primary monitor")
        check(geometry() == (720, 500, 320, 80), "the ruler moved when the primary monitor changed")
        x("xdotool", "key", "Escape")
        r.wait_exit()
        check((r.ini()["left"], r.ini()["top"]) == ("720", "500"), f"saved after the change {r.ini()}")
        r.stop()
        # A primary monitor lower than the other (its top at 200): Ctrl + arrows still move the pointer by
        # exactly one pixel on the other monitor.
        for name in ("LEFT", "RIGHT"):
            subprocess.run(["xrandr", "--delmonitor", name], env=env, capture_output=True)
        x("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
        x("xrandr", "--setmonitor", "*RIGHT", "1920/508x880/286+1920+200", "none")
        r = Ruler(s, t, folder, env=env)
        wait_until(lambda: geometry() == (1920 + 720, 200 + 500, 320, 80), 5, "the third start, below the top")
        x("xdotool", "mousemove", "2700", "740", "click", "1")  # the keyboard
        x("xdotool", "mousemove", "100", "700")
        wait_until(lambda: shows((100 - 1920, 700 - 200)), 5, "the pointer's point on the left monitor")
        x("xdotool", "key", "ctrl+Right", "ctrl+Down", "ctrl+Down")
        wait_until(lambda: pointer_at(env) == (101, 702), 5, "the pointer one pixel right and two down")
        x("xdotool", "key", "Escape")
        r.wait_exit()
    finally:
        if r:
            r.stop()


@scenario
def the_loupe_on_two_monitors_of_different_sizes(s, t, folder):
    """The loupe keeps to the pointer's monitor (flipped at its edge even where another monitor follows),
    is drawn at the scale of the monitor it shows (double on the 192-dpi primary monitor the desktop's
    Xft.dpi of 192 is for, single on the 96-dpi one beside it), and measures from an anchor on the other
    monitor, at negative points."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "5760x1080") as (env, find, _):
        def x(*argv):
            return subprocess.run(list(argv), env=env, capture_output=True, text=True, check=True).stdout
        x("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        x("xrandr", "--setmonitor", "LEFT", "1920/508x1080/286+0+0", "none")
        x("xrandr", "--setmonitor", "*RIGHT", "3840/508x1080/143+1920+0", "none")
        subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=env, text=True, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=400\nTop=100\n", env=env)
        try:
            find(re.escape(TITLE) + r" \(")

            def loupe_geometry():
                d = dict(line.split("=", 1) for line in x("xdotool", "getwindowgeometry", "--shell",
                                                          find(re.escape(TITLE + ": loupe"))).split())
                return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])
            x("xdotool", "mousemove", "1900", "500")  # point (-20, 500), by the left monitor's right edge
            x("xdotool", "key", "m")
            wait_until(lambda: loupe_geometry() == (1900 - 35 - 170, 500 + 35, 170, 236), 5,
                       "the loupe left of the pointer, on the left monitor, at single size")
            x("xdotool", "mousemove", "2000", "520")  # point (80, 520) on the wide primary monitor
            image, (lx, ly) = s.expected_loupe(Image(3840, 1080, bytes(ROOT_RGB) * (3840 * 1080)), (80, 520), 8,
                                               anchor=(-20, 500), scale=2)
            lx += 1920

            def shows():
                if loupe_geometry() != (lx, ly, image.w, image.h):
                    return False
                data = subprocess.run(["import", "-window", "root", "-crop", f"{image.w}x{image.h}+{lx}+{ly}",
                                       "-depth", "8", "ppm:-"], env=env, capture_output=True, check=True).stdout
                return not Image(*read_ppm(data)).diff(image)
            wait_until(shows, 5, "the double-size loupe measuring from the left monitor")
            x("xdotool", "key", "Escape")
            r.wait_exit()
        finally:
            r.stop()


@contextlib.contextmanager
def wayland_session(s):
    """Weston's headless back end with XWayland: yields the environment of its X display."""
    runtime = tempfile.mkdtemp(dir=s.workdir, prefix="xdg-runtime-")
    os.chmod(runtime, 0o700)
    log = os.path.join(runtime, "weston.log")
    env = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["XDG_RUNTIME_DIR"] = runtime
    weston = subprocess.Popen(["weston", "--backend=headless-backend.so", "--width=1024", "--height=768",
                               "--xwayland", "--socket=ruler-e2e", "--idle-time=0", "--no-config", f"--log={log}"],
                              env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def display():
            m = re.search(r"xserver listening on display (:\d+)", open(log).read()) if os.path.exists(log) else None
            return m and m.group(1)
        env["DISPLAY"] = wait_until(display, 10, "XWayland")
        yield env
    finally:
        weston.terminate()
        try:
            weston.wait(10)
        except subprocess.TimeoutExpired:
            weston.kill()
            weston.wait()


def window_image(env, wid):
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "ppm:-"], env=env, capture_output=True,
                          check=True).stdout
    return Image(*read_ppm(data))


def window_on(env, pattern, what):
    """The first visible window whose name matches, on the display of `env`, waited for."""
    return wait_until(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern], env=env,
                                             capture_output=True, text=True).stdout.split(), 15, what)[0]


def pointer_at(env):
    where = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, capture_output=True,
                           text=True, check=True).stdout
    d = dict(line.split("=", 1) for line in where.split() if "=" in line)
    return int(d["X"]), int(d["Y"])


@scenario
def it_runs_in_a_wayland_session_through_xwayland(s, t, folder):
    """Weston's headless back end with XWayland: the ruler starts, draws its face (the root's pixels
    cannot be read there, so the colour readout shows the failed read), and closes and saves when asked.
    The headless back end has no keyboard or pointer to drive, so the close comes as a close request."""
    if t.name == "windows":
        return "skipped: a Linux desktop session"
    r = None
    with wayland_session(s) as env:
        try:
            r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", env=env)
            wid = window_on(env, TITLE, "the ruler")
            expected = s.expected_face(320, True, True, BG, pointer_at(env), -1)
            wait_until(lambda: not window_image(env, wid).diff(expected), 5,
                       "the face, with the failed read's colour code")
            subprocess.run([t.wm_delete, wid], env=env, check=True)
            r.wait_exit()
            check(r.ini() == {"left": "100", "top": "100", "width": "320", "orient": "1", "horizon": "1",
                              "blend": "0", "bgcolor": "3983595"}, f"saved {r.ini()}")
        finally:
            if r:
                r.stop()


@scenario
def the_loupe_shows_a_screen_it_cannot_read_as_such(s, t, folder):
    """Under Wayland the screen cannot be read: the loupe (left open last time) shows the failure pattern
    and says so, never stale or black pixels."""
    if t.name == "windows":
        return "skipped: a Linux desktop session"
    r = None
    with wayland_session(s) as env:
        try:
            r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nloupe=1\nloupezoom=6\n", env=env)
            wid = window_on(env, "^" + re.escape(TITLE + ": loupe") + "$", "the loupe")
            expected, _ = s.expected_loupe("unread:1024:768", pointer_at(env), 6)
            last = []
            try:
                wait_until(lambda: not last.append(window_image(env, wid)) and not last[-1].diff(expected), 5,
                           "the loupe's failure pattern")
            except Failure:
                raise Failure(f"the loupe differs: {last[-1].diff(expected)}")
        finally:
            if r:
                r.stop()


@scenario
def it_draws_nothing_while_the_pointer_rests(s, t, folder):
    """The test build notes the time of every frame it puts on the window."""
    if t.name == "windows":
        return "skipped: frames are counted by the Linux test build"
    r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True)
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.move(900, 900)
        r.wait_face(320, True, True, (900, 900), rgb_value(ROOT_RGB))
        time.sleep(0.3)  # a few still ticks, then it sleeps
        switches = voluntary_switches(r.proc.pid)
        rest_from = time.monotonic()
        time.sleep(6)
        rest_to = time.monotonic()
        # Asleep it waits for its safety poll alone, every 2 s, each a few waits (three polls: about 9); a
        # poll every half second would make about 36, and ticking 560.
        woke = voluntary_switches(r.proc.pid) - switches
        check(woke < 20, f"{woke} waits while the pointer rested for 6 s: it does not sleep as it should")
        s.move(901, 900)
        r.wait_face(320, True, True, (901, 900), rgb_value(ROOT_RGB), name="face after the pointer moved")
        s.key("Escape")
        r.wait_exit()
        frames = [int(m) / 1000 for m in re.findall(r"^ruler: frame at (\d+) ms$", r.stderr(), re.M)]
        resting = [f for f in frames if rest_from < f < rest_to]
        check(not resting, f"{len(resting)} frames while the pointer rested for 6 s")
        check(any(f >= rest_to for f in frames), f"no frame counted after the pointer moved: {frames}")
    finally:
        r.stop()


def thread_switches(pid, tid):
    """How often one thread of a process has given up the processor so far."""
    with open(f"/proc/{pid}/task/{tid}/status") as f:
        return sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)


@scenario
def under_windows_it_sleeps_while_the_pointer_rests(s, t, folder):
    """The Windows program's own thread (Wine's threads aside) wakes only for its half-second safety poll
    while the pointer rests, and real motion shows at once. Under Wine every call into the Wine server gives
    up the processor, about 14 a wake: asleep it gave it up 56 times in 2 s (4 wakes), ticking 890 (62)."""
    if t.name != "windows":
        return "skipped: the X11 program's rest is the scenario above"
    with running(s, t, folder, "[RULER]\r\nLeft=100\r\nTop=100\r\n", (100, 100, 320, 80)) as r:
        s.move(900, 900)
        r.wait_face(320, True, True, (900, 900), rgb_value(ROOT_RGB))
        # The program's thread is the process's first (the Wine loader becomes the program).
        pid = r.proc.pid
        woke = []
        for _ in range(3):  # once a few still ticks have passed it sleeps; the first try may catch the end of them
            time.sleep(0.3)
            before = thread_switches(pid, pid)
            time.sleep(2)
            woke.append(thread_switches(pid, pid) - before)
            if woke[-1] < 150:
                break
        check(woke[-1] < 150, f"the program's thread gave up the processor {woke} times in 2 s of rest")
        s.xdo("mousemove_relative", "--", 7, 3)  # XTest: motion as a mouse makes it
        seen = time.monotonic()
        r.wait_face(320, True, True, (907, 903), rgb_value(ROOT_RGB), name="face after real motion")
        check(time.monotonic() - seen < 0.8, f"real motion showed {time.monotonic() - seen:.2f} s after it was made")
        print(f"  woke {woke} times in 2 s of rest; motion showed in {time.monotonic() - seen:.2f} s", flush=True)
        s.key("Escape")
        r.wait_exit()


@scenario
def a_warp_by_another_program_shows_at_once_after_a_rest(s, t, folder):
    """A warp (xdotool mousemove moves the pointer without motion from a device) after the ruler has gone to
    sleep shows on the face at once, well before its safety poll (every 2 s) would show it; then real motion
    does too. (Half a second asleep, a poll would show it 1.5 s later.)"""
    # Under Wine a warp is seen by the half-second look of the sleeping program (raw input comes from devices
    # only): up to 0.5 s, and a loaded machine adds to it. Either way well before a 2 s poll would show it.
    bound = 0.8 if t.name == "linux" else 1.5
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        for i, (x, y) in enumerate([(700, 500), (710, 520), (300, 800)]):
            time.sleep(0.5)  # asleep (after four still ticks): its safety poll is due 1.5 s later
            s.move(x, y)
            seen = time.monotonic()
            r.wait_face(320, True, True, (x, y), rgb_value(ROOT_RGB), name=f"face after warp {i + 1}")
            check(time.monotonic() - seen < bound,
                  f"warp {i + 1} showed {time.monotonic() - seen:.2f} s after it was made")
        time.sleep(0.5)
        s.xdo("mousemove_relative", "--", 7, 3)  # XTest: motion as a mouse makes it
        seen = time.monotonic()
        r.wait_face(320, True, True, (307, 803), rgb_value(ROOT_RGB), name="face after real motion")
        check(time.monotonic() - seen < bound, f"real motion showed {time.monotonic() - seen:.2f} s after it was made")


@scenario
def without_record_real_motion_wakes_the_resting_ruler(s, t, folder):
    """As on a server without RECORD (Xvfb's -extension RECORD takes XTEST away too, so the test build is told
    not to use it): the resting ruler is woken by XInput's raw motion. Its polls while asleep come once a
    minute here, so only that wake-up can show a move within seconds."""
    if t.name == "windows":
        return "skipped: the X11 program's wake-up"
    r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True,
              env=dict(s.env, RULER_TEST_RESTING_POLL_MS="60000", RULER_TEST_NO_RECORD="1"))
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.move(600, 400)
        r.wait_face(320, True, True, (600, 400), rgb_value(ROOT_RGB))
        x, y = 600, 400
        for step, (dx, dy) in enumerate([(7, 3), (-20, 15)]):
            time.sleep(0.5)  # four still ticks, then asleep until the next poll, a minute away
            s.xdo("mousemove_relative", "--", dx, dy)  # XTest: motion as a mouse makes it
            x, y = x + dx, y + dy
            r.wait_face(320, True, True, (x, y), rgb_value(ROOT_RGB), name=f"face after real motion {step + 1}")
        s.key("Escape")
        r.wait_exit()
    finally:
        r.stop()


@scenario
def a_resting_pointer_with_the_loupe_open_draws_only_what_changed(s, t, folder):
    """The loupe looks at the screen a few times a second while the pointer rests, but the X server receives a
    picture for the loupe or the face only when what lies under the pointer changed (counted at the server)."""
    if t.name == "windows":
        return "skipped: the pictures are counted as the Linux program sends them"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        open_loupe_over_the_desktop(s, (150, 140), (700, 600))
        time.sleep(0.3)

        def puts_meanwhile(wid, action=None, ms=1500):
            counter = subprocess.Popen([t.put_count, wid, str(ms)], env=s.env, stdout=subprocess.PIPE, text=True)
            check(counter.stdout.readline().strip() == "ready", "put_count did not start")
            if action:
                action()
            out, _ = counter.communicate(timeout=10)
            return int(out)
        loupe = s.loupe()
        for name, wid in (("loupe", loupe), ("face", r.window())):
            n = puts_meanwhile(wid)
            check(n == 0, f"{n} pictures for the {name} while nothing changed")
        # The desktop turns another colour under the resting pointer: both show it.
        try:
            n = puts_meanwhile(loupe, lambda: s.run("xsetroot", "-solid", "#204080"))
            check(n >= 1, "the loupe did not show the new colour under the resting pointer")
            r.wait_face(320, True, True, (700, 600), rgb_value((0x20, 0x40, 0x80)), name="face with the new colour")
        finally:
            s.run("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)


@scenario
def the_wheel_leaves_the_keyboard_with_the_program_in_use(s, t, folder):
    r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n")
    other = subprocess.Popen(["xlogo", "-name", "typing", "-geometry", "300x200+600+500"], env=s.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        r.wait_geometry((100, 100, 320, 80))
        typing = wait_until(lambda: s.windows_named("^typing$"), 10, "the other program's window")[0]
        s.xdo("windowactivate", "--sync", typing)
        focused = wait_until(lambda: s.xdo("getwindowfocus").strip(), 5, "a focused window")
        check(focused != r.window(), "the ruler has the keyboard before the wheel")
        s.move(250, 140)
        s.xdo("click", "--repeat", "3", "--delay", "30", "5")
        r.wait_geometry((100, 100, 350, 80), "30 pixels longer")
        check(s.xdo("getwindowfocus").strip() == focused, "the wheel took the keyboard from the other program")
        s.xdo("click", "1")  # a click still takes it
        wait_until(lambda: s.xdo("getwindowfocus").strip() == r.window(), 5, "the ruler to have the keyboard")
    finally:
        other.terminate()
        other.wait()
        r.stop()


@scenario
def ctrl_c_copies_the_colour_and_f1_lists_the_keys(s, t, folder):
    """Additions on keys the ruler itself leaves free: the clipboard gets #RRGGBB, read back by another
    program; F1 shows the list of inputs in the message box, and Enter closes it."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        # NOTE: under Wine and openbox a window started just after another program had the keyboard may
        # not get it: a click gives it, as a user would.
        s.move(150, 150)
        s.xdo("click", "1")
        s.move(700, 700)  # over the desktop
        s.key("ctrl+c")
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == "#%02X%02X%02X"
                   % ROOT_RGB, 5, "the colour on the clipboard")
        targets = s.run("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS", check=False).split()
        check("UTF8_STRING" in targets, f"the clipboard offers {targets}")
        if t.name == "linux":  # every target the ruler offers gives the text
            for target in ("STRING", "TEXT"):
                got = s.run("xclip", "-o", "-selection", "clipboard", "-t", target, check=False).strip()
                check(target in targets and got == "#%02X%02X%02X" % ROOT_RGB, f"as {target}: {got!r} ({targets})")
        s.key("F1")
        box = error_box(s)
        x, y, w, h = s.geometry(box)
        # The list, not some other box: one line of text for each of the 17 inputs and more (an error box
        # holds a line or two beside its button).
        shot = []
        try:
            wait_until(lambda: text_lines(shot.append(s.screenshot().crop(x, y, w, h)) or shot[-1]) >= 17, 5,
                       "the F1 box to show the list of inputs")
        finally:
            shot[-1].save_png(os.path.join(s.workdir, f"{t.name}-help-box.png"))
        shot[-1].save_png(os.path.join(s.workdir, f"{t.name}-help-box.png"))
        # The box stays above the ruler, which stays above everything else.
        wait_until(lambda: stacked_above(s.env, box, r.window()), 5, "the box above the ruler")
        check(r.proc.poll() is None, "the ruler ended at F1")
        # The ruler takes no input while the box is open: a drag does not move it.
        s.move(150, 130)
        s.xdo("mousedown", "1")
        s.move(250, 230)
        s.xdo("mouseup", "1")
        s.key("Return")
        wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
        if t.name == "windows":
            # The box gave the keyboard back to its owner, not to another program's window.
            wait_until(lambda: t.foreground(s) == "RulerWindow", 5, "the ruler to be the foreground window")
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80), "the ruler taking keys again")
        s.key("Escape")
        r.wait_exit()


def drag(env, start, to):
    """A left-button drag from `start` to `to` in a few steps, on the display of `env`."""
    xdo = lambda *a: subprocess.run(["xdotool", *[str(v) for v in a]], env=env, check=True)
    xdo("mousemove", *start)
    xdo("mousedown", "1")
    for k in (1, 2, 3, 4):
        xdo("mousemove", start[0] + (to[0] - start[0]) * k // 4, start[1] + (to[1] - start[1]) * k // 4)
        time.sleep(0.05)  # a user's pace: the window manager sees the steps
    xdo("mouseup", "1")


def box_geometry(env, box):
    """The box's outer rectangle (its 1-pixel border included), as xwininfo gives it."""
    out = subprocess.run(["xwininfo", "-id", box], env=env, capture_output=True, text=True).stdout
    v = {k: int(re.search(rf"{k}:\s+(-?\d+)", out).group(1)) for k in
         ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Border width")}
    b = v["Border width"]
    return (v["Absolute upper-left X"] - b, v["Absolute upper-left Y"] - b, v["Width"] + 2 * b, v["Height"] + 2 * b)


@scenario
def the_help_box_stands_beside_the_ruler_and_moves_by_its_title_bar(s, t, folder):
    """F1's box opens 8 pixels right of the ruler, level with its top, or left of it where the screen has no
    room on the right, so that the ruler stays in view; a drag on its title bar moves it, with a window
    manager (which moves it) and without one (the box follows the pointer itself); the window manager's
    close closes it."""
    if t.name == "windows":
        return "skipped: Windows places and moves its own message boxes"
    for left, top in ((100, 100), (SCREEN_W - 330, 300)):
        with running(s, t, os.path.join(folder, str(left)), f"[RULER]\nLeft={left}\nTop={top}\n",
                     (left, top, 320, 80)) as r:
            r.wait_focus()
            s.key("F1")
            box = error_box(s)
            x, y, w, h = box_geometry(s.env, box)
            # Level with the ruler's top, or pulled up to stay on the screen (the list is tall).
            want = (left + 320 + 8 if left == 100 else left - 8 - w, min(top, SCREEN_H - h))
            check((x, y) == want, f"the box at {(x, y, w, h)}, not at {want}")
            wait_until(lambda: stacked_above(s.env, box, r.window()), 5, "the box above the ruler")
            if left == 100:
                drag(s.env, (x + w // 2, y + 6), (x + w // 2 + 60, y + 6 + 40))
                wait_until(lambda: box_geometry(s.env, box)[:2] == (x + 60, y + 40), 5,
                           "the box moved by its title bar with the window manager")
                check(r.geometry() == (left, top, 320, 80), "the drag moved the ruler")
                s.key("Return")
            else:
                s.key("alt+F4")  # the window manager's close
            wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
            s.key("Right")
            r.wait_geometry((left + 1, top, 320, 80), "the ruler taking keys after the box")
    with bare_display(s, f"{SCREEN_W}x{SCREEN_H}") as (env, find, _):
        r = Ruler(s, t, os.path.join(folder, "bare"), "[RULER]\nLeft=10\nTop=10\n", env=env)
        try:
            ruler = find(re.escape(TITLE) + r" \(")
            subprocess.run(["xdotool", "mousemove", "50", "50", "click", "1", "key", "F1"], env=env, check=True)
            box = find("^" + re.escape(TITLE) + "$")
            x, y, w, h = box_geometry(env, box)
            check((x, y) == (10 + 320 + 8, 10), f"the box at {(x, y, w, h)} with no window manager")
            drag(env, (x + 40, y + 6), (x + 40 - 200, y + 6 + 150))
            wait_until(lambda: box_geometry(env, box)[:2] == (x - 200, y + 150), 5,
                       "the box following its title bar with no window manager")
            check(stacked_above(env, box, ruler), "the box went below the ruler")
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            wait_until(lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name",
                                                   "^" + re.escape(TITLE) + "$"], env=env,
                                                  capture_output=True, text=True).stdout.split(), 5, "the box to close")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            r.stop()


# --- The loupe and the anchor (additions)

def open_loupe_over_the_desktop(s, on_ruler, at):
    """A click on the ruler at `on_ruler` (the keyboard, under Wine too), L, and the pointer to `at` over the
    plain desktop, where the loupe must show it at 8x."""
    s.move(*on_ruler)
    s.xdo("click", "1")
    s.key("l")
    s.move(*at)
    s.wait_loupe(s.expected_loupe(s.desktop(), at, 8), f"the loupe at {at} over the desktop")


def face_under_itself(s, length, cursor, bg=BG):
    """The horizontal face of a ruler at (0, 0) with the pointer over it: the colour it reads is its own."""
    sampled = rgb_value(ROOT_RGB)
    for _ in range(3):
        face = s.expected_face(length, True, True, bg, cursor, sampled)
        r, g, b = face.at(*cursor)
        if rgb_value((r, g, b)) == sampled:
            return face
        sampled = rgb_value((r, g, b))
    raise Failure("the face under the pointer does not settle")


@scenario
def the_loupe_magnifies_what_lies_round_the_pointer(s, t, folder):
    """L opens the loupe; it shows the pixels round the pointer magnified, the ruler's own included and the
    points off the screen as their pattern, sits beside the pointer, and follows + and -. Both its keys are
    saved after the seven."""
    with running(s, t, folder, "[RULER]\nLeft=0\nTop=0\n", (0, 0, 320, 80)) as r:
        s.move(200, 40)
        s.xdo("click", "1")  # the keyboard, under Wine too
        s.key("l")
        s.move(3, 3)  # the ruler's top-left corner: half the view is off the screen
        screen = s.desktop([(0, 0, face_under_itself(s, 320, (3, 3)))])
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 8), "8x over the ruler's corner", "corner-8x")
        s.key("minus", "minus")
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 4), "4x, no grid", "corner-4x")
        s.key("plus", "plus", "plus")
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 12), "12x")
        s.move(310, 75)  # near the close mark and the scale, by the bottom-right corner of the ruler
        screen = s.desktop([(0, 0, face_under_itself(s, 320, (310, 75)))])
        s.wait_loupe(s.expected_loupe(screen, (310, 75), 12), "12x over the scale")
        s.key("Escape")
        r.wait_exit()
        check(r.ini() == {"left": "0", "top": "0", "width": "320", "orient": "1", "horizon": "1", "blend": "0",
                          "bgcolor": "3983595", "loupe": "1", "loupezoom": "12"}, f"saved {r.ini()}")
        with open(r.ini_path, newline="") as f:
            text = f.read()
        check(re.sub(r"\r\n", "\n", text).startswith("[RULER]\nLeft=0\nTop=0\nwidth=320\norient=1\nhorizon=1\n"
                                                     "blend=0\nbgcolor=3983595\nloupe=1\nloupezoom=12\n"),
              f"the keys in their order: {text!r}")


@scenario
def after_a_fast_move_the_face_and_the_loupe_show_the_screen_not_the_loupe(s, t, folder):
    """A quick move down and right lands the pointer where the loupe stood a moment before (its panel): what
    the face, the loupe and Ctrl+C read there must be the screen, never the loupe itself."""
    with running(s, t, folder, "[RULER]\nLeft=0\nTop=0\n", (0, 0, 320, 80)) as r:
        open_loupe_over_the_desktop(s, (200, 40), (300, 260))
        check(s.geometry(s.loupe())[:2] == (335, 295), f"the loupe stands at {s.geometry(s.loupe())}")
        s.xdo("mousemove_relative", "--", 120, 250)  # real motion, into the loupe's panel below its view
        check(s.pointer() == (420, 510), f"the pointer ended at {s.pointer()}")
        r.wait_face(320, True, True, (420, 510), rgb_value(ROOT_RGB), name="face after the move")
        s.wait_loupe(s.expected_loupe(s.desktop(), (420, 510), 8), "after the move")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                   "the colour on the clipboard")


def ink_rows(img):
    """Each row of an image as a string: '#' for black pixels, '.' for the rest."""
    return ["".join("#" if img.at(x, y) == (0, 0, 0) else "." for x in range(img.w)) for y in range(img.h)]


@scenario
def the_first_start_says_f1_help_under_the_ruler(s, t, folder):
    """With no settings saved yet the ruler says "F1 HELP" in a note under it for a few seconds; Ctrl+C
    meanwhile says what it copied in the same place, in a note of its own size; started again after it
    saved, it says nothing."""
    note_name = "^" + re.escape(TITLE + ": note") + "$"
    s.move(700, 900)
    r = start(s, t, folder)
    try:
        x0, y0 = SCREEN_W // 2 - 160, SCREEN_H // 2 - 40
        r.wait_geometry((x0, y0, 320, 80), "the ruler in its first place")
        wid = wait_until(lambda: s.windows_named(note_name), 3, "the note")[0]
        x, y, w, h = s.geometry(wid)
        check((x, y) == (x0, y0 + 80 + 4), f"the note at {(x, y, w, h)}")
        s.check_reference("note-f1-help", s.screenshot().crop(x, y, w, h))  # reviewed by eye
        # A longer note at the same place: the window takes its size, the picture is the whole new one.
        r.wait_focus()
        s.key("ctrl+c")
        wait_until(lambda: s.geometry(wid) == (x, y, 93, 17), 3, "the note at the size of COPIED #123456")
        # (Compared until it matches: the picture may follow the new size a moment later.)
        try:
            wait_until(lambda: s.check_reference("note-copied", s.screenshot().crop(x, y, 93, 17), quiet=True), 3,
                       "the note saying what it copied")
        except Failure:
            s.check_reference("note-copied", s.screenshot().crop(x, y, 93, 17))
        wait_until(lambda: not s.windows_named(note_name), 8, "the note to go")
        s.key("Escape")
        r.wait_exit()
    finally:
        r.stop()
    with running(s, t, folder, None, (x0, y0, 320, 80)) as r:
        r.wait_focus()
        s.key("Right")  # handled after the first frame
        r.wait_geometry((x0 + 1, y0, 320, 80), "the ruler moved by Right")
        check(not s.windows_named(note_name), "a note at a later start")
        s.key("Escape")
        r.wait_exit()


@scenario
def ctrl_c_with_the_loupe_closed_says_what_it_copied_in_a_note(s, t, folder):
    """Ctrl+C with the loupe closed: a note under the ruler for about a second and a half, framed, on the face's
    colour, saying in the loupe's font what the loupe would say; it takes neither the keyboard nor the face."""
    note_name = "^" + re.escape(TITLE + ": note") + "$"
    with running(s, t, folder, "[RULER]\nLeft=300\nTop=300\n", (300, 300, 320, 80)) as r:
        s.move(400, 340)
        s.xdo("click", "1")
        s.move(700, 700)
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB))
        check(not s.windows_named(note_name), "a note before Ctrl+C")
        s.key("ctrl+c")
        made = time.monotonic()
        wid = wait_until(lambda: s.windows_named(note_name), 2, "the note")[0]
        x, y, w, h = s.geometry(wid)
        check(x == 300 and 380 < y <= 390 and 8 < h < 40 and 40 < w < 320, f"the note at {(x, y, w, h)}")
        note = s.screenshot().crop(x, y, w, h)
        s.check_reference("note-copied", note)  # "COPIED #123456", reviewed by eye
        panel = tuple(BG >> k & 0xFF for k in (0, 8, 16))
        frame = [note.at(i, 0) for i in range(w)] + [note.at(i, h - 1) for i in range(w)] + \
            [note.at(0, j) for j in range(h)] + [note.at(w - 1, j) for j in range(h)]
        check(set(frame) == {(0, 0, 0)}, f"the note's frame is {set(frame)}")
        inside = {note.at(i, j) for i in range(1, w - 1) for j in range(1, h - 1)}
        check(inside == {panel, (0, 0, 0)}, f"the note's inside holds {inside}, not the panel's colour and ink")
        rows = [row[1:-1] for row in ink_rows(note)[1:-1]]
        text = [row for row in rows if "#" in row]
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB), name="face with the note")
        s.key("Right")  # the keyboard stayed with the ruler
        r.wait_geometry((301, 300, 320, 80), "the ruler moved by Right")
        # The loupe, opened at once, says the same in its panel: the note's ink is found there as it is.
        s.key("l")
        loupe = wait_until(s.loupe, 2, "the loupe")
        lx, ly, lw, lh = s.geometry(loupe)
        loupe_rows = ink_rows(s.screenshot().crop(lx, ly, lw, lh))
        left = min(row.index("#") for row in text)
        right = max(row.rindex("#") for row in text) + 1
        pattern = [row[left:right] for row in text]

        def at(j, i):
            return j + len(pattern) <= lh and all(loupe_rows[j + k][i:i + len(p)] == p for k, p in enumerate(pattern))
        check(any(at(j, i) for j in range(lh) for i in range(lw) if loupe_rows[j].startswith(pattern[0], i)),
              "the note's text is not found in the loupe's panel")
        check(not s.windows_named(note_name), "the note stayed with the loupe open")
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe to close")
        # Gone after about a second and a half, with the pointer resting.
        s.key("ctrl+c")
        made = time.monotonic()
        wait_until(lambda: s.windows_named(note_name), 2, "the second note")
        wait_until(lambda: not s.windows_named(note_name), 4, "the note to go")
        gone = time.monotonic() - made
        check(1.2 < gone < 2.5, f"the note went after {gone:.2f} s")


@scenario
def an_anchor_gives_the_distance_and_ctrl_c_shows_in_the_loupe(s, t, folder):
    """M sets an anchor and opens the loupe; a move shows the distance and angle from it; Ctrl+C says in the
    loupe what it copied; Shift+M removes the anchor; L closes and opens the loupe; an open loupe opens again
    at the next start."""
    with running(s, t, folder, "[RULER]\nLeft=600\nTop=700\n", (600, 700, 320, 80)) as r:
        s.move(650, 720)
        s.xdo("click", "1")
        s.move(200, 150)
        s.key("m")
        s.move(260, 230)
        screen = s.desktop()
        s.wait_loupe(s.expected_loupe(screen, (260, 230), 8, anchor=(200, 150)), "the distance from the anchor",
                     "anchor-distance")
        s.move(196, 148)  # the anchor in view: 4 right of the pointer and 2 below it
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, anchor=(200, 150)), "the anchor in view", "anchor-in-view")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, anchor=(200, 150), status="COPIED " + colour),
                     "what was copied")
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                   "the colour on the clipboard")
        odd = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], env=s.env,
                             capture_output=True)
        check(odd.returncode != 0 and not odd.stdout, f"a target it does not offer was answered: {odd}")
        s.key("shift+m")
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8), "no anchor")  # once "copied" has gone
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe to close")
        s.key("l")
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8), "open again")
        s.key("Escape")
        r.wait_exit()
        check(r.ini() == {"left": "600", "top": "700", "width": "320", "orient": "1", "horizon": "1", "blend": "0",
                          "bgcolor": "3983595", "loupe": "1", "loupezoom": "8"}, f"saved {r.ini()}")
    s.move(900, 100)
    r = start(s, t, folder)
    try:
        s.wait_loupe(s.expected_loupe(s.desktop(), (900, 100), 8), "the loupe left open last time")
    finally:
        r.stop()


@scenario
def a_clipboard_manager_keeps_the_colour_after_the_ruler_ends(s, t, folder):
    """Ctrl+C, then Esc: the ruler hands its clipboard text to the clipboard manager before it ends, so the
    colour can still be pasted."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"
    manager = subprocess.Popen([os.path.join(os.path.dirname(s.render), "clipboard_manager")], env=s.env,
                               stdout=subprocess.PIPE, text=True)

    def said(timeout=5):
        if not select.select([manager.stdout], [], [], timeout)[0]:
            return "(nothing)"
        return manager.stdout.readline().strip()
    try:
        check(said() == "ready", "the clipboard manager did not start")
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            colour = "#%02X%02X%02X" % ROOT_RGB
            wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                       "the colour on the clipboard")
            s.key("Escape")
            r.wait_exit()
        check(said() == "saved: " + colour, "the manager was not given the colour")
        check(s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour,
              "the colour is gone with the ruler")
    finally:
        manager.kill()
        manager.wait()


def clipboard_manager(s, *mode):
    """A clipboard manager started and ready; returns it and a function that reads its next line."""
    manager = subprocess.Popen([os.path.join(os.path.dirname(s.render), "clipboard_manager"), *mode], env=s.env,
                               stdout=subprocess.PIPE, text=True)

    def said(timeout=5):
        if not select.select([manager.stdout], [], [], timeout)[0]:
            return "(nothing)"
        return manager.stdout.readline().strip()
    check(said() == "ready", "the clipboard manager did not start")
    return manager, said


@scenario
def a_forged_selection_clear_during_the_hand_over_keeps_the_colour(s, t, folder):
    """The manager takes its time; meanwhile another client sends the ruler a forged SelectionClear: the
    ruler is not fooled into thinking another program copied, and the manager still gets the colour."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"
    manager, said = clipboard_manager(s, "wait", "700")
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            colour = "#%02X%02X%02X" % ROOT_RGB
            wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                       "the colour on the clipboard")
            s.key("Escape")
            check(said() == "waiting", "the manager was not asked to save")
            hostile(s, t, "clear", "owner")
            r.wait_exit()
        check(said() == "saved: " + colour, "the manager was not given the colour")
    finally:
        manager.kill()
        manager.wait()


@scenario
def a_flood_of_clipboard_requests_neither_swells_the_ruler_nor_holds_its_exit(s, t, folder):
    """A million requests for the clipboard's text while the ruler runs: it answers them and then holds no
    more memory than a few megabytes over what it had; and a manager that, asked to save, floods the ruler
    with requests instead, holds the exit no longer than a manager that never answers (about 2 s)."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"

    def kib(pid, key):
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(key + ":"))
    # A sanitizer build keeps freed memory in quarantine on purpose (256 MiB by default): that memory is
    # the checker's, not the program's, so its quarantine is kept small here.
    env = dict(s.env, ASAN_OPTIONS=(s.env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1").lstrip(":"))
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80), env=env) as r:
        s.move(700, 700)
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                   "the colour on the clipboard")
        before = kib(r.proc.pid, "VmRSS")
        flood = subprocess.run([t.hostile, "flood", r.window(), "1000000"], env=s.env, capture_output=True,
                               text=True, timeout=300)
        check(flood.returncode == 0, f"the flood ended with {flood.returncode}: {flood.stderr[-2000:]}")
        # Every request was sent; the last ones answered once the ruler takes keys again.
        s.key("Right")
        wait_until(lambda: r.geometry() == (101, 100, 320, 80), 120, "the ruler taking keys after the flood")
        grown = (kib(r.proc.pid, "VmHWM") - before) / 1024
        check(grown < 32, f"the ruler grew by {grown:.0f} MiB answering the flood")
    manager, said = clipboard_manager(s, "flood")
    try:
        with running(s, t, os.path.join(folder, "exit"), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                       "the colour on the clipboard")
            s.key("Escape")
            check(said() == "flooding", "the manager was not asked to save")
            began = time.monotonic()
            r.wait_exit(timeout=20)
            took = time.monotonic() - began
            check(took < 8, f"the flood held the exit for {took:.1f} s")
    finally:
        manager.kill()
        manager.wait()


@scenario
def an_unwritable_folder_shows_the_error_and_keeps_the_file(s, t, folder):
    old = "[RULER]\nLeft=100\nTop=100\nwidth=500\n"
    user = None
    if os.geteuid() == 0:
        user = "65534"  # root writes anywhere; the ruler runs as nobody, who cannot
    if t.name == "windows":
        r = start(s, t, folder, old)
        os.chmod(r.ini_path, 0o444)  # a read-only file refuses a save under Wine as on Windows
    else:
        # A folder the user cannot write: the settings start from the file there and go to the user's own
        # folder, which cannot be written either.
        home = os.path.join(folder, "home")
        os.makedirs(home, mode=0o755)
        os.chmod(folder, 0o555)
        r = Ruler(s, t, folder, old, user, env=dict(s.env, HOME=home))
        r.window()
    try:
        r.wait_geometry((100, 100, 500, 80))
        s.key("Escape")
        box = error_box(s)
        wait_until(lambda: stacked_above(s.env, box, r.window()), 5, "the error box above the ruler")
        x, y, w, h = s.geometry(box)
        if t.name == "linux":  # our own box: its title bar is drawn in the caption colour
            wait_until(lambda: s.screenshot().crop(x, y, w, h).at(w // 2, 5) == (0x0A, 0x24, 0x6A), 5,
                       "the error box to be drawn")
        else:
            skip_part("the box's drawing and the reason on standard error: Windows draws its own box, and a "
                      "program without a console writes nowhere")
        s.screenshot().crop(x, y, w, h).save_png(os.path.join(s.workdir, f"{t.name}-error-box.png"))
        check(r.proc.poll() is None, "the ruler ended before the error was acknowledged")
        s.key("Return")
        r.wait_exit()
        check(open(r.ini_path, newline="").read() == old, "the old settings file changed")
        if t.name == "linux":  # the box names the file; the system's reason goes to standard error
            mine = os.path.join(home, ".config", "ruler", "ruler.ini")
            check(f"ruler: cannot save {mine}: cannot make {home}/.config: Permission denied" in r.stderr(),
                  f"said: {r.stderr()!r}")
        leftovers = sorted(os.listdir(folder))
        check(leftovers in (["home", "ruler", "ruler.ini"], ["ruler.exe", "ruler.ini"]), f"left behind: {leftovers}")
    finally:
        os.chmod(folder, 0o755)
        if os.path.exists(r.ini_path):
            os.chmod(r.ini_path, 0o644)
        r.stop()




@scenario
def no_display_is_one_clear_line_and_the_command_line_needs_none(s, t, folder):
    if t.name == "windows":
        return "skipped: Wine needs a display of its own"
    t.install(folder)
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    p = subprocess.run([os.path.join(folder, "ruler")], env=env, capture_output=True, text=True, timeout=10)
    check(p.returncode == 1, f"without a display it ended with status {p.returncode}")
    check_no_sanitizer_report(p.stderr)
    lines = p.stderr.splitlines()
    check(len(lines) == 1 and lines[0].startswith("ruler: cannot open display"), f"said: {p.stderr!r}")
    check(not os.path.exists(os.path.join(folder, "ruler.ini")), "it wrote settings")
    # The command line needs no display.
    version = re.search(r"project\(ruler[^)]*VERSION ([0-9.]+)",
                        open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")).read()).group(1)
    usage = "Usage: ruler [-h | --help | -v | --version]\n"
    for argv, code, out, err in [(["--help"], 0, usage, ""), (["-h"], 0, usage, ""),
                                 (["--version"], 0, f"ruler {version}\n", ""), (["-v"], 0, f"ruler {version}\n", ""),
                                 (["--bogus"], 2, "", "ruler: unknown option '--bogus'\nUsage: ruler"),
                                 (["--help", "x"], 2, "", "ruler: too many arguments after '--help'\nUsage: ruler")]:
        p = subprocess.run([os.path.join(folder, "ruler")] + argv, env=env, capture_output=True, text=True, timeout=10)
        check(p.returncode == code and p.stdout.startswith(out) and (p.stderr.startswith(err) if err else not p.stderr),
              f"ruler {' '.join(argv)}: status {p.returncode}, said {p.stdout!r} {p.stderr!r}")
        check_no_sanitizer_report(p.stderr)


def error_box(s):
    """The open error box's window id (under Wine the hidden application window bears the title too, at 1x1)."""
    return wait_until(lambda: [w for w in s.windows_named("^" + re.escape(TITLE) + "$")
                               if s.geometry(w)[2] > 50], 10, "the error box")[0]


def text_lines(img):
    """How many bands of dark pixels (lines of text, a button's label, a title bar) run across a box's
    picture, its frame left out."""
    dark = [any(sum(img.at(x, y)) < 200 for x in range(4, img.w - 4)) for y in range(4, img.h - 4)]
    return sum(1 for y in range(len(dark)) if dark[y] and (y == 0 or not dark[y - 1]))


@scenario
def hostile_settings_files_give_what_is_readable(s, t, folder):
    """A 100 MB file, random bytes with NULs, a million-digit value: each starts, nothing crashes."""
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    filler = ("; " + "x" * 97 + "\n").encode() * (100 * 1024 * 1024 // 100)
    rng = random.Random(7)
    cases = [
        ("100 MB", b"[RULER]\nLeft=100\nTop=100\nwidth=500\n" + filler, (100, 100, 500, 80)),
        ("random bytes", bytes(rng.randrange(256) for _ in range(65536)), centred),
        ("a million digits", b"[RULER]\nwidth=" + b"9" * 1000000 + b"\nLeft=100\nTop=100\n", (100, 100, 320, 80)),
    ]
    for name, content, geometry in cases:
        sub = os.path.join(folder, name.replace(" ", "-"))
        r = start(s, t, sub, content)
        try:
            r.wait_geometry(geometry, f"the ruler from {name}")
            print(f"  {name}: placed {time.monotonic() - r.started:.2f} s after start", flush=True)
            s.key("Escape")
            check(r.wait_exit(30) == 0, f"{name}: the ruler ended with an error")
        finally:
            r.stop()
        saved = open(r.ini_path, "rb").read()
        check(parse_ini(saved.decode("latin-1"))["width"] == str(geometry[2]), f"{name}: not saved")
        if name == "100 MB":
            check(filler in saved, "the 100 MB file lost its other lines")


@scenario
def settings_files_from_windows_editors_keep_their_encoding(s, t, folder):
    """Notepad's "Unicode" (UTF-16 with a byte-order mark) and older Notepad's UTF-8 with a mark."""
    text = "; Линейка\r\n[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=500\r\n[Другое]\r\nkey=значение\r\n"
    cases = [("utf-16le", "\ufeff" + text, "utf-16-le", b"\xff\xfe"),
             ("utf-8 with a mark", "\ufeff" + text, "utf-8", b"\xef\xbb\xbf")]
    for name, content, codec, bom in cases:
        sub = os.path.join(folder, name.replace(" ", "-"))
        with running(s, t, sub, content.encode(codec), (100, 100, 500, 80)) as r:
            r.wait_focus()  # a key sent before it holds the keyboard goes elsewhere
            s.key("Right")
            r.wait_geometry((101, 100, 500, 80), f"{name}: one pixel right")
            s.key("Escape")
            r.wait_exit()
        saved = open(r.ini_path, "rb").read()
        check(saved.startswith(bom), f"{name}: the byte-order mark is gone: {saved[:8]!r}")
        decoded = saved[len(bom):].decode(codec)
        check(parse_ini(decoded).get("left") == "101", f"{name}: saved {decoded!r}")
        check("; Линейка\r\n" in decoded and "[Другое]\r\nkey=значение\r\n" in decoded,
              f"{name}: lost what else the file held: {decoded!r}")


def refused_close(s, r, geometry):
    """With the ruler placed at `geometry`, Esc must bring the error box; Enter dismisses it and the ruler ends."""
    r.wait_geometry(geometry, "the default ruler")
    s.key("Escape")
    error_box(s)
    s.key("Return")
    r.wait_exit()


@scenario
def a_folder_in_the_settings_files_place_is_left_alone(s, t, folder):
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    os.makedirs(os.path.join(folder, "ruler.ini"))
    r = start(s, t, folder)
    try:
        refused_close(s, r, centred)
    finally:
        r.stop()
    check(os.path.isdir(r.ini_path) and not os.listdir(r.ini_path), "the folder was touched")


@scenario
def an_unreadable_settings_file_is_left_alone(s, t, folder):
    """A file the user may not read: defaults, and a save refused rather than the file replaced."""
    if t.name == "windows":
        return "skipped: needs a second user, and the tests under Wine run as root"
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    sub = os.path.join(folder, "unreadable")
    os.makedirs(sub)
    os.chmod(sub, 0o777)
    user = "65534" if os.geteuid() == 0 else None
    r = Ruler(s, t, sub, "[RULER]\nLeft=100\nTop=100\n", user)
    os.chmod(r.ini_path, 0o000)
    try:
        refused_close(s, r, centred)
    finally:
        r.stop()
        os.chmod(r.ini_path, 0o644)
    check(open(r.ini_path).read() == "[RULER]\nLeft=100\nTop=100\n", "the unreadable file changed")


@scenario
def the_x_server_dying_ends_it_without_a_save(s, t, folder):
    if t.name == "windows":
        return "skipped: Wine keeps its own server connection"
    with bare_display(s) as (env, find, xvfb):
        r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
        try:
            find(TITLE)
            xvfb.kill()
            xvfb.wait()
            code = r.wait_exit(5, expect=None)
            check(code != 0, "a lost display was taken for a normal end")
            err = r.stderr()
            check("lost the connection" in err, f"said: {err!r}")
            check(open(r.ini_path).read() == "[RULER]\nLeft=10\nTop=10\n", "settings were written")
            check(sorted(os.listdir(folder)) == ["ruler", "ruler.ini"], "something was left behind")
        finally:
            r.stop()


@scenario
def sigint_and_sigterm_save_like_esc(s, t, folder):
    if t.name == "windows":
        return "skipped: POSIX signals"
    for n, sig in enumerate([signal.SIGINT, signal.SIGTERM]):
        r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n")
        try:
            r.wait_geometry((100, 100, 320, 80))
            s.key(*["Right"] * (n + 1))
            r.wait_geometry((101 + n, 100, 320, 80))
            r.proc.send_signal(sig)
            check(r.wait_exit() == 0, f"{sig.name}: the ruler ended with an error")
            check(r.ini()["left"] == str(101 + n), f"{sig.name}: saved {r.ini()}")
        finally:
            r.stop()


@scenario
def replacing_the_program_while_it_runs_keeps_its_settings_file(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        t.install(folder)  # an update lands while the ruler is open
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        s.key("Escape")
        r.wait_exit()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")
    check(sorted(os.listdir(folder)) in (["ruler", "ruler.ini"], ["ruler.exe", "ruler.ini"]),
          f"left behind: {os.listdir(folder)}")


@scenario
def an_installed_copy_keeps_its_settings_in_the_users_folder(s, t, folder):
    """Installed into a prefix that only root may write, and run by an ordinary user with a home of its own:
    the settings go to ~/.config/ruler/ruler.ini, made at the first save, and the next start finds them."""
    if t.name == "windows":
        return "skipped: on Windows the installer scenario installs and runs the program"
    prefix = os.path.join(folder, "prefix")
    subprocess.run(["cmake", "--install", t.build, "--prefix", prefix], check=True, capture_output=True)
    program = os.path.join(prefix, "bin", "ruler")
    user = "65534"
    home = os.path.join(folder, "home")
    os.makedirs(home)
    os.chown(home, 65534, 65534)
    env = {k: v for k, v in s.env.items() if k != "XDG_CONFIG_HOME"}
    env["HOME"] = home
    settings = os.path.join(home, ".config", "ruler", "ruler.ini")
    for n in range(2):
        r = Ruler(s, t, folder, user=user if os.geteuid() == 0 else None, env=env, installed=(program, settings))
        try:
            r.window()
            r.wait_geometry((SCREEN_W // 2 - 160 + n, SCREEN_H // 2 - 40, 320, 80),
                            "the first start centred" if n == 0 else "the second start where the first closed")
            s.key("Right")
            r.wait_geometry((SCREEN_W // 2 - 160 + n + 1, SCREEN_H // 2 - 40, 320, 80))
            s.key("Escape")
            r.wait_exit()  # no error box: it would keep the ruler open
        finally:
            r.stop()
        check(r.ini()["left"] == str(SCREEN_W // 2 - 160 + n + 1), f"start {n + 1}: saved {r.ini()}")
    check(sorted(os.listdir(os.path.join(prefix, "bin"))) == ["ruler"], "something was written beside the program")
    check(oct(os.stat(os.path.dirname(settings)).st_mode & 0o777) == "0o700", "the settings folder is not private")


@scenario
def the_windows_installer_installs_runs_and_uninstalls(s, t, folder):
    """The per-user installer, silent: no administrator, the program under the user's programs folder, a
    Start-menu shortcut; the installed program remembers its settings; the uninstaller keeps them unless
    asked to remove them."""
    if t.name != "windows":
        return "skipped: the Windows installer"
    setup = [f for f in os.listdir(t.build) if re.fullmatch(r"ruler-[0-9.]+-setup\.exe", f)]
    check(len(setup) == 1, f"no installer in {t.build}")
    env = dict(s.env, **t.env)

    def wine(*argv):
        subprocess.run([t.wine, *argv], env=env, capture_output=True, check=True)
        subprocess.run([t.wineserver, "-w"], env=env, check=True)

    def registered():
        return subprocess.run([t.wine, "reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruler"],
                              env=env, capture_output=True, text=True).returncode == 0

    users = os.path.join(t.prefix, "drive_c", "users")
    wine(os.path.join(t.build, setup[0]), "/S")
    installed = [os.path.join(users, u, "AppData", "Local", "Programs", "Ruler") for u in os.listdir(users)
                 if os.path.exists(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler", "ruler.exe"))]
    check(len(installed) == 1, "the program is not under the user's programs folder")
    home = os.path.join(installed[0], "..", "..", "..", "..")
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Ruler.lnk")
    check(sorted(os.listdir(installed[0])) == ["LICENSE.txt", "README.txt", "ruler.exe", "uninstall.exe"],
          f"installed: {os.listdir(installed[0])}")
    check(os.path.exists(shortcut), "no Start-menu shortcut")
    check(registered(), "not listed among the installed programs")

    program, ini = os.path.join(installed[0], "ruler.exe"), os.path.join(installed[0], "ruler.ini")
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40)
    for n in range(2):
        r = Ruler(s, t, folder, installed=(program, ini))
        try:
            r.wait_geometry((centred[0] + n, centred[1], 320, 80), f"start {n + 1} of the installed program")
            s.key("Right")
            r.wait_geometry((centred[0] + n + 1, centred[1], 320, 80))
            s.key("Escape")
            r.wait_exit()
        finally:
            r.stop()
        check(r.ini()["left"] == str(centred[0] + n + 1), f"start {n + 1}: saved {r.ini()}")

    wine(os.path.join(installed[0], "uninstall.exe"), "/S")
    check(os.listdir(installed[0]) == ["ruler.ini"], f"after uninstalling: {os.listdir(installed[0])}")
    check(not os.path.exists(shortcut) and not registered(), "the shortcut or the listing is left")
    wine(os.path.join(t.build, setup[0]), "/S")
    wine(os.path.join(installed[0], "uninstall.exe"), "/S", "/REMOVESETTINGS")
    left = os.listdir(installed[0]) if os.path.exists(installed[0]) else None
    check(left is None, f"asked to remove the settings, it left {left}")


@scenario
def the_windows_installer_shows_the_rulers_icon_and_offers_to_start_it(s, t, folder):
    """The installer run by hand: its window carries the ruler's icon (not the installer toolkit's), and its
    last page, left as it is, starts the ruler."""
    if t.name != "windows":
        return "skipped: the Windows installer"
    setup = [f for f in os.listdir(t.build) if re.fullmatch(r"ruler-[0-9.]+-setup\.exe", f)][0]
    env = dict(s.env, **t.env)
    proc = subprocess.Popen([t.wine, os.path.join(t.build, setup)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started = None
    try:
        wid = wait_until(lambda: s.windows_named("^Ruler Setup"), 30, "the installer's window")[0]
        title = lambda w: s.run("xdotool", "getwindowname", w, check=False).rstrip("\n")
        check(title(wid) == "Ruler Setup", f"the installer's title is {title(wid)!r}")
        icons = wm_icons(s, wid)
        check(icons, "the installer's window has no icon")
        expected = ico_picture(os.path.join(t.build, "ruler.ico"))
        check(expected in icons.get(32, []) or expected in icons.values(),
              f"the installer's icon is not the ruler's (sizes {sorted(icons)})")
        s.xdo("windowactivate", "--sync", wid)
        s.key("Return")  # Install, into the default folder

        def finish_page():
            # The last page shows the ruler's own tall picture (in the face's colour) down its left side.
            x, y, w, h = s.geometry(wid)
            side = s.screenshot().crop(x, y, w // 3, h)
            return sum(side.at(i, j) == (235, 200, 60) for i in range(0, side.w, 4) for j in range(0, side.h, 4)) > 500
        wait_until(finish_page, 30, "the installer's last page, with the ruler's picture")
        check(title(wid) == "Ruler Setup", f"the installer's last page is titled {title(wid)!r}")
        s.xdo("windowactivate", "--sync", wid)
        s.key("Return")  # Finish, with "Run Ruler" ticked
        started = wait_until(lambda: s.windows_named(re.escape(TITLE) + r" \("), 20, "the ruler, started by the installer")
        s.xdo("windowactivate", "--sync", started[0])
        s.key("Escape")
        wait_until(lambda: not s.windows_named(re.escape(TITLE) + r" \("), 20, "the ruler to close")
        started = None
        subprocess.run([t.wineserver, "-w"], env=env, timeout=60)
        # The uninstaller by hand: its pages titled without a stray space, the settings' choice described.
        users = os.path.join(t.prefix, "drive_c", "users")
        program = next(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler") for u in os.listdir(users)
                       if os.path.exists(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler")))
        un = subprocess.Popen([t.wine, os.path.join(program, "uninstall.exe")], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            page = wait_until(lambda: s.windows_named("^Ruler Uninstall"), 30, "the uninstaller's window")[0]
            for step in ("first page", "choice of what to remove", "last page"):
                wait_until(lambda: title(page) == "Ruler Uninstall", 10,
                           f"the uninstaller's {step} titled 'Ruler Uninstall' (is {title(page)!r})")
                if step == "choice of what to remove":
                    x, y, w, h = s.geometry(page)
                    s.move(x + w // 2, y + 2 * h // 5)  # over "Remove my settings": its description shows
                    time.sleep(0.5)
                    s.screenshot().crop(x, y, w, h).save_png(os.path.join(s.workdir, "uninstall-choice.png"))
                s.xdo("windowactivate", "--sync", page)
                s.key("Return")  # Next, Uninstall, Finish
                if step == "choice of what to remove":  # the removal runs, then the last page
                    wait_until(lambda: not os.path.exists(os.path.join(program, "ruler.exe")), 30, "the removal")
            un.wait(30)
        finally:
            if un.poll() is None:
                un.kill()
    finally:
        if started:
            s.xdo("windowactivate", "--sync", started[0])
            s.key("Escape")
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
        subprocess.run([t.wineserver, "-k" if not started else "-w"], env=env, timeout=60)
        users = os.path.join(t.prefix, "drive_c", "users")
        for u in os.listdir(users):
            uninstall = os.path.join(users, u, "AppData", "Local", "Programs", "Ruler", "uninstall.exe")
            if os.path.exists(uninstall):
                subprocess.run([t.wine, uninstall, "/S", "/REMOVESETTINGS"], env=env, capture_output=True)
                subprocess.run([t.wineserver, "-w"], env=env)


def wm_icons(s, wid):
    """The window's _NET_WM_ICON pictures: {width: [ARGB words of the one with that width]}."""
    out = s.run("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON", check=False)
    words = [int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[-1])] if "=" in out else []
    pictures = {}
    while len(words) >= 2:
        w, h = words[0], words[1]
        pictures[w] = [v & 0xFFFFFFFF for v in words[2:2 + w * h]]
        words = words[2 + w * h:]
    return pictures


def ico_picture(path):
    """The 32x32 16-colour picture of a .ico file as ARGB words, top row first (read here, with no code of the
    program's): transparent where its mask says so."""
    data = open(path, "rb").read()
    offset = int.from_bytes(data[18:22], "little")
    palette = [data[offset + 40 + 4 * i:offset + 44 + 4 * i] for i in range(16)]
    xor = data[offset + 40 + 64:offset + 40 + 64 + 512]
    mask = data[offset + 40 + 64 + 512:offset + 40 + 64 + 512 + 128]
    out = []
    for y in range(31, -1, -1):  # stored bottom-up
        for x in range(32):
            index = xor[y * 16 + x // 2] >> (4 if x % 2 == 0 else 0) & 0xF
            clear = mask[y * 4 + x // 8] >> (7 - x % 8) & 1
            b, g, r, _ = palette[index]
            out.append(0 if clear else 0xFF000000 | r << 16 | g << 8 | b)
    return out


@scenario
def a_copy_in_a_writable_bin_folder_is_an_installed_one(s, t, folder):
    """cmake --install --prefix ~/.local puts the program in a bin folder the user may write: its settings go to
    the user's folder, unless a settings file already lies beside it (a portable copy kept there)."""
    if t.name == "windows":
        return "skipped: prefixes with a bin folder are the Linux layout"
    for n, (name, beside) in enumerate((("installed", None), ("portable", "[RULER]\nLeft=100\nTop=100\n"))):
        prefix = os.path.join(folder, name, ".local")
        subprocess.run(["cmake", "--install", t.build, "--prefix", prefix], check=True,
                       capture_output=True)
        program = os.path.join(prefix, "bin", "ruler")
        home = os.path.join(folder, name, "home")
        os.makedirs(home)
        env = {k: v for k, v in s.env.items() if k != "XDG_CONFIG_HOME"}
        env["HOME"] = home
        mine = os.path.join(home, ".config", "ruler", "ruler.ini")
        in_bin = os.path.join(prefix, "bin", "ruler.ini")
        if beside:
            with open(in_bin, "w") as f:
                f.write(beside)
        r = Ruler(s, t, folder, env=env, installed=(program, in_bin if beside else mine))
        try:
            start = (100, 100) if beside else (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40)
            r.wait_geometry(start + (320, 80), f"{name}: the first start")
            s.key("Right")
            r.wait_geometry((start[0] + 1, start[1], 320, 80))
            s.key("Escape")
            r.wait_exit()
        finally:
            r.stop()
        check(r.ini()["left"] == str(start[0] + 1), f"{name}: saved {r.ini()}")
        check(os.path.exists(in_bin) == bool(beside), f"{name}: beside the program: {os.listdir(os.path.dirname(in_bin))}")
        check(os.path.exists(mine) == (not beside), f"{name}: in the user's folder: {os.path.exists(mine)}")


@scenario
def a_settings_file_that_is_a_link_stays_a_link(s, t, folder):
    """ruler.ini a symbolic link into another folder (as dotfile managers make them): a save puts the new text
    in the file it names and leaves the link in place."""
    if t.name == "windows":
        return "skipped: a Unix link seen through Wine is not what a Windows user has"
    shared = os.path.join(folder, "dotfiles")
    os.makedirs(shared)
    real = os.path.join(shared, "ruler.ini")
    with open(real, "w") as f:
        f.write("; kept by hand\n[RULER]\nLeft=100\nTop=100\n")
    os.symlink(os.path.join("dotfiles", "ruler.ini"), t.install(folder))
    with running(s, t, folder, None, (100, 100, 320, 80)) as r:
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        s.key("Escape")
        r.wait_exit()
    check(os.path.islink(r.ini_path) and os.readlink(r.ini_path) == os.path.join("dotfiles", "ruler.ini"),
          "the link was replaced")
    text = open(real).read()
    check(text.startswith("; kept by hand\n[RULER]\n") and "Left=101" in text, f"the file it names holds {text!r}")
    check(sorted(os.listdir(shared)) == ["ruler.ini"], f"left beside it: {os.listdir(shared)}")


@scenario
def a_portable_copy_keeps_its_settings_beside_itself(s, t, folder):
    """Run by an ordinary user from a folder of that user's own."""
    if t.name == "windows" or os.geteuid() != 0:
        return "skipped: needs a second user (the tests under Wine run as root)" if t.name == "windows" else \
            "skipped: needs root to run as a second user"
    os.chown(folder, 65534, 65534)
    home = os.path.join(folder, "home")
    env = dict(s.env, HOME=home)
    r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", user="65534", env=env)
    os.chown(r.ini_path, 65534, 65534)
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        s.key("Escape")
        r.wait_exit()
    finally:
        r.stop()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")
    check(not os.path.exists(home), "it wrote to the user's folder")


@scenario
def a_folder_with_a_unicode_name_keeps_its_settings(s, t, folder):
    sub = os.path.join(folder, "Линейка ✓ 定规")
    r = start(s, t, sub, "[RULER]\nLeft=100\nTop=100\n")
    try:
        r.wait_geometry((100, 100, 320, 80))
        s.key("Down")
        r.wait_geometry((100, 101, 320, 80))
        s.key("Escape")
        r.wait_exit()
    finally:
        r.stop()
    check(r.ini()["top"] == "101", f"saved {r.ini()}")


@scenario
def a_close_request_from_the_window_manager_closes_and_saves(s, t, folder):
    """Alt+F4 under Wine; on X11, where no window manager frames the ruler, the WM_DELETE_WINDOW
    message a window manager would send."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        if t.name == "windows":
            s.key("alt+F4")
        else:
            s.run(t.wm_delete, r.window())
        r.wait_exit()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")


def whole_versions(left_values):
    return {"[RULER]\nLeft=%d\nTop=100\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n" % v
            for v in left_values}


@scenario
def two_rulers_closed_at_once_leave_one_whole_file(s, t, folder):
    if t.name == "windows":
        return "skipped: POSIX signals"
    for round_ in range(5):
        with open(os.path.join(folder, "ruler.ini"), "w") as f:
            f.write("[RULER]\nLeft=100\nTop=100\n")
        a = start(s, t, folder)
        known = set(s.windows_named(re.escape(TITLE) + r" \("))
        b = None
        try:
            b = Ruler(s, t, folder)
            newer = wait_until(lambda: set(s.windows_named(re.escape(TITLE) + r" \(")) - known, 10, "the second ruler")
            bw = newer.pop()
            if round_ == 0:
                # Two rulers at rest cost next to nothing: they must not fight over the top.
                def cpu(p):
                    with open(f"/proc/{p.pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
                time.sleep(0.5)
                before = cpu(a.proc) + cpu(b.proc)
                time.sleep(2)
                used = cpu(a.proc) + cpu(b.proc) - before
                check(used < 0.5, f"two idle rulers used {used:.2f} s of CPU in 2 s")
            wait_until(lambda: s.xdo("getwindowfocus").strip() == bw, 5, "the second ruler to have the keys")
            s.key("Right", "Right", "Right")
            wait_until(lambda: s.geometry(bw)[0] == 103, 5, "the second ruler moved")
            a.proc.send_signal(signal.SIGTERM)
            b.proc.send_signal(signal.SIGTERM)
            a.wait_exit()
            b.wait_exit()
        finally:
            a.stop()
            if b:
                b.stop()
        text = open(os.path.join(folder, "ruler.ini")).read()
        check(text in whole_versions([100, 103]), f"round {round_}: a mixture: {text!r}")
        check(sorted(os.listdir(folder)) == ["ruler", "ruler.ini"], f"left behind: {os.listdir(folder)}")


@scenario
def killed_in_the_middle_of_a_save_leaves_a_whole_file(s, t, folder):
    """The test build pauses 100 ms in the middle of writing and 100 ms before the replace."""
    if t.name == "windows":
        return "skipped: POSIX signals and the test build"
    rng = random.Random(11)
    outcomes = {"old": 0, "new": 0}
    for round_ in range(20):
        for leftover in os.listdir(folder):
            if leftover.startswith("ruler.ini.tmp-"):
                os.remove(os.path.join(folder, leftover))
        old = "[RULER]\nLeft=100\nTop=100\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n"
        r = start(s, t, folder, old, test_build=True)
        try:
            r.wait_geometry((100, 100, 320, 80))
            s.key("Right")
            r.wait_geometry((101, 100, 320, 80))
            r.proc.send_signal(signal.SIGTERM)  # the save begins
            wait_until(lambda: any(n.startswith("ruler.ini.tmp-") for n in os.listdir(folder)), 5,
                       "the save to begin")
            time.sleep(rng.uniform(0, 0.3))
            r.proc.kill()
            r.proc.wait()
        finally:
            r.stop()
        text = open(r.ini_path).read()
        check(text in whole_versions([100, 101]), f"round {round_}: a broken file: {text!r}")
        outcomes["old" if "Left=100" in text else "new"] += 1
    print(f"  after 20 kills: {outcomes['old']} old and {outcomes['new']} new, all whole", flush=True)
    check(outcomes["old"] > 0, "no kill landed before the replace")



# --- Unfriendly X clients: each fault is driven by tests/tools/hostile

def hostile(s, t, what, wid, env=None):
    subprocess.run([t.hostile, what, str(wid)], env=env or s.env, check=True, capture_output=True, timeout=10)


@scenario
def its_window_destroyed_from_outside_it_saves_and_ends(s, t, folder):
    """Another client destroys the ruler's window, or reparents it into a window it then destroys: the ruler
    saves the settings as they stand and ends with status 0, as on a close request."""
    if t.name == "windows":
        return "skipped: X clients"
    for n, how in enumerate(("destroy", "reparent")):
        with running(s, t, os.path.join(folder, how), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(150, 150)
            s.key(*["Right"] * (n + 1))
            r.wait_geometry((101 + n, 100, 320, 80))
            hostile(s, t, how, r.window())
            r.wait_exit()
            check(r.ini()["left"] == str(101 + n), f"{how}: saved {r.ini()}")


@scenario
def the_loupe_destroyed_from_outside_comes_back_with_l(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(150, 150)
        s.key("l")
        loupe = wait_until(s.loupe, 5, "the loupe")
        hostile(s, t, "destroy", loupe)
        wait_until(lambda: s.loupe() is None, 5, "the loupe gone")
        s.key("l")
        again = wait_until(s.loupe, 5, "the loupe back after L")
        check(again != loupe, "the same loupe window")
        check(r.proc.poll() is None, "the ruler ended")
        # The note window, hidden after its Ctrl+C, destroyed meanwhile: only the note is gone.
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe closed")
        s.key("ctrl+c")
        note_name = "^" + re.escape(TITLE + ": note") + "$"
        note = wait_until(lambda: s.windows_named(note_name), 3, "the note")[0]
        wait_until(lambda: not s.windows_named(note_name), 5, "the note hidden")
        s.key("l")
        open_again = wait_until(s.loupe, 5, "the loupe open again")
        hostile(s, t, "destroy", note)
        s.key("Right")  # handled after the destruction
        r.wait_geometry((101, 100, 320, 80), "the ruler moved by Right")
        check(s.loupe() == open_again, "the loupe closed when the hidden note window was destroyed")
        s.key("ctrl+c")  # with the loupe open it says so there; closed, a new note comes
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe closed by L")
        s.key("ctrl+c")
        wait_until(lambda: s.windows_named(note_name), 3, "a new note")
        s.key("Escape")
        r.wait_exit()
        check(r.ini().get("loupe", "0") == "0", f"saved {r.ini()}")


@scenario
def a_box_gone_from_outside_counts_as_closed(s, t, folder):
    """The F1 box destroyed or unmapped by another client: the ruler takes its keys again and Esc saves and
    ends. With the box still open, SIGTERM and SIGINT save and end all the same."""
    if t.name == "windows":
        return "skipped: X clients"
    cases = [("destroy", None), ("unmap", None), ("open", signal.SIGTERM), ("open", signal.SIGINT)]
    for n, (how, sig) in enumerate(cases):
        name = f"{how}-{sig.name if sig else 'esc'}"
        with running(s, t, os.path.join(folder, name), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(150, 150)
            s.key("Right")
            r.wait_geometry((101, 100, 320, 80))
            s.key("F1")
            box = error_box(s)
            if how == "destroy":
                hostile(s, t, "destroy", box)
            elif how == "unmap":
                s.xdo("windowunmap", box)
            if sig is None:
                wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, f"{name}: box gone")
                # NOTE: the window manager takes the keyboard when the box vanishes; a click gives it back,
                # as a user would (an open box would ignore the click).
                s.xdo("click", "1")
                s.key("Right")
                r.wait_geometry((102, 100, 320, 80), f"{name}: the ruler taking keys again")
                s.key("Escape")
            else:
                r.proc.send_signal(sig)
            r.wait_exit()
            check(r.ini()["left"] == ("101" if sig else "102"), f"{name}: saved {r.ini()}")


@scenario
def forged_structure_events_change_nothing(s, t, folder):
    """Another client sends the ruler's window, the loupe's and the F1 box's forged DestroyNotify,
    UnmapNotify, ReparentNotify and MapNotify (XSendEvent): the ruler, its loupe and its box are not told
    by them that they are gone. The ruler then still takes keys and saves only at Esc."""
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(700, 700)
        s.key("l")
        loupe = wait_until(s.loupe, 5, "the loupe")
        hostile(s, t, "structure", r.window())
        hostile(s, t, "structure", loupe)
        s.key("Right")  # handled after the forged events
        r.wait_geometry((101, 100, 320, 80), "the ruler still taking keys")
        check(r.proc.poll() is None and s.loupe() == loupe, "the ruler or its loupe went on forged events")
        s.key("F1")
        box = error_box(s)
        hostile(s, t, "structure", box)
        s.key("Return")  # closes the box that is still there
        wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
        s.key("Right")
        r.wait_geometry((102, 100, 320, 80), "the ruler taking keys after the box")
        s.key("Escape")
        r.wait_exit()


@scenario
def a_forged_selection_clear_keeps_the_clipboard(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.move(700, 700)
        s.key("ctrl+c")
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                   "the colour on the clipboard")
        hostile(s, t, "clear", "owner")
        # xclip's request reaches the owner after the forged clear: the answer comes once it was handled.
        got = s.run("xclip", "-o", "-selection", "clipboard", check=False).strip()
        check(got == colour, f"after a forged SelectionClear the clipboard gives {got!r}")
        s.key("Escape")
        r.wait_exit()


@scenario
def a_forged_screen_change_keeps_the_readouts(s, t, folder):
    """A synthetic RandR notice saying the screen is 0x0 changes nothing: the colour readout, Ctrl+C and the
    loupe still read the screen."""
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(700, 700)
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB), name="face before")
        hostile(s, t, "randr", r.window())
        s.move(701, 700)
        r.wait_face(320, True, True, (701, 700), rgb_value(ROOT_RGB), name="face after a forged screen change")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour, 5,
                   "the colour copied after a forged screen change")
        s.key("Escape")
        r.wait_exit()


@scenario
def with_no_primary_monitor_the_one_at_the_origin_counts(s, t, folder):
    """No monitor is marked primary and a small one at (1000, 500) is listed first: positions count from the
    monitor at the root's origin and the length is limited by its width, not the small one's."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "1280x1024") as (env, find, _):
        subprocess.run(["xrandr", "--setmonitor", "SMALL", "200/50x200/50+1000+500", "none"], env=env, check=True)
        out = subprocess.run(["xrandr", "--listmonitors"], env=env, capture_output=True, text=True).stdout
        check(re.search(r"^\s*0: SMALL", out, re.M) and "*" not in out, f"the layout is not the one meant: {out}")
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=517\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")

            def geometry():
                out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True,
                                     text=True).stdout
                d = dict(line.split("=", 1) for line in out.split() if "=" in line)
                return tuple(int(d[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            wait_until(lambda: geometry() == (100, 100, 517, 80), 5, "the ruler at (100, 100), 517 long")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
            check((r.ini()["left"], r.ini()["top"], r.ini()["width"]) == ("100", "100", "517"), f"saved {r.ini()}")
        finally:
            r.stop()


@scenario
def unmapped_from_outside_it_shows_itself_again(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        wid = r.window()
        s.xdo("windowunmap", wid)
        wait_until(lambda: wid in s.windows_named(re.escape(TITLE) + r" \("), 5, "the ruler shown again")
        s.move(150, 150)
        s.xdo("click", "1")  # the keyboard went elsewhere while it was hidden
        s.key("Escape")
        r.wait_exit()

# ---------------------------------------------------------------------------
# The spacing mode (E): two white boxes the test draws on the desktop, 132 x 48 at (500, 300) and 80 x 48 at
# (700, 300), 68 pixels apart.

BOX_A, BOX_B = (500, 300, 632, 348), (700, 300, 780, 348)  # left, top, right, bottom (exclusive)


def show_boxes(env, size=(SCREEN_W, SCREEN_H)):
    """The desktop's colour with the two boxes, as the root window's picture."""
    path = os.path.join(tempfile.gettempdir(), f"ruler-boxes-{os.getpid()}.ppm")
    w, h = size
    rgb = bytearray(bytes(ROOT_RGB) * (w * h))
    for left, top, right, bottom in (BOX_A, BOX_B):
        for y in range(top, bottom):
            rgb[(y * w + left) * 3:(y * w + right) * 3] = b"\xff" * ((right - left) * 3)
    with open(path, "wb") as f:
        f.write(f"P6\n{w} {h}\n255\n".encode() + bytes(rgb))
    subprocess.run(["display", "-window", "root", path], env=env, capture_output=True)
    os.remove(path)
    shot = Image(*read_ppm(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                                          capture_output=True, check=True).stdout))
    check(shot.at(BOX_A[0], BOX_A[1]) == (255, 255, 255) and shot.at(BOX_A[0] - 1, BOX_A[1]) == ROOT_RGB,
          "the boxes are not on the desktop")


def spacing_lines(s, env=None):
    """The spacing's windows on the screen, by the end of their names: {"left": (x, y, w, h), ...}. `env`: the
    display's environment, else the session's."""
    env = env or s.env
    out = {}
    for part in ("left", "right", "up", "down"):
        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(TITLE)}: spacing {part}$"],
                             env=env, capture_output=True, text=True).stdout.split()
        if ids:
            d = dict(line.split("=", 1) for line in subprocess.run(
                ["xdotool", "getwindowgeometry", "--shell", ids[0]], env=env, capture_output=True, text=True,
                check=True).stdout.split() if "=" in line)
            out[part] = (int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"]))
    return out


def expected_lines(p, box):
    """Where the lines go for pointer `p` and the box round it, worked out here: one pixel thick, two off the
    pointer's row and column, leaving them free."""
    (x, y), (left, top, right, bottom) = p, box
    return {"left": (left, y + 2, x - 2 - left, 1), "right": (x + 3, y + 2, right - x - 3, 1),
            "up": (x + 2, top, 1, y - 2 - top), "down": (x + 2, y + 3, 1, bottom - y - 3)}


@scenario
def e_measures_the_spacing_round_the_pointer(s, t, folder):
    """Inside a box of 132 x 48 the spacing is the box; between two boxes it is the gap, 68 across and the
    desktop's height down; the lines stand where the test works out, dashed black and white (the picture
    compared), Ctrl+C copies the size, and Esc takes the lines away before it would close the ruler."""
    show_boxes(s.env)
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=900\n", (100, 900, 320, 80)) as r:
            s.move(150, 930)
            s.xdo("click", "1")  # the keyboard
            r.wait_focus()
            s.move(550, 320)
            s.key("e")
            want = expected_lines((550, 320), BOX_A)
            wait_until(lambda: spacing_lines(s) == want, 5, f"the lines inside the box: {want}")
            # Dashes of 4 counted from the screen's origin: 500 / 4 is odd, so x 500-503 white, 504-507 black.
            shot = s.screenshot()
            check([shot.at(x, 322) for x in (500, 503, 504, 507, 508)] ==
                  [(255, 255, 255), (255, 255, 255), (0, 0, 0), (0, 0, 0), (255, 255, 255)],
                  f"the left line's dashes: {[shot.at(x, 322) for x in range(500, 510)]}")
            # The label below and right of the pointer, past its picture, says the size.
            label = wait_until(lambda: s.windows_named("^" + re.escape(TITLE + ": spacing") + "$"), 5, "the label")[0]
            lx, ly, lw, lh = s.geometry(label)
            check((lx, ly) == (550 + 16, 320 + 16), f"the label at {(lx, ly)}")
            s.check_reference("spacing-label", s.screenshot().crop(lx, ly, lw, lh))
            s.key("ctrl+c")
            wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == "132 x 48", 5,
                       "the size on the clipboard")
            # Between the boxes: the gap to each, the whole height down (nothing above or below there).
            s.move(660, 320)
            want = expected_lines((660, 320), (632, 0, 700, SCREEN_H))
            wait_until(lambda: spacing_lines(s) == want, 5, f"the lines between the boxes: {want}")
            s.key("ctrl+c")
            wait_until(lambda: s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() ==
                       f"68 x {SCREEN_H}", 5, "the gap on the clipboard")
            s.key("Escape")
            wait_until(lambda: not spacing_lines(s), 5, "the lines gone after Esc")
            check(r.proc.poll() is None, "Esc closed the ruler in the spacing mode")
            s.key("Escape")
            r.wait_exit()
    finally:
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=s.env, check=True)


@scenario
def the_spacing_stops_at_the_monitors_edge(s, t, folder):
    """Two monitors side by side: on an even desktop the walk ends at the edges of the pointer's monitor."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "1280x1024") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "*LEFT", "640/169x1024/271+0+0", "none"], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "RIGHT", "640/169x1024/271+640+0", "none"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=900\n", env=env)
        try:
            find(re.escape(TITLE) + r" \(")
            subprocess.run(["xdotool", "mousemove", "900", "300"], env=env, check=True)
            subprocess.run(["xdotool", "key", "e"], env=env, check=True)
            want = expected_lines((900, 300), (640, 0, 1280, 1024))
            wait_until(lambda: spacing_lines(s, env) == want, 5, f"the lines to the right monitor's edges: {want}")
            subprocess.run(["xdotool", "key", "Escape", "Escape"], env=env, check=True)
            r.wait_exit()
        finally:
            r.stop()


# ---------------------------------------------------------------------------
# High-density screens: the face at the desktop's scale, the units, calibration. Expected faces come from
# face_oracle, the classic face drawn by the test and enlarged.

def expect_face(env, wid, face, name, workdir):
    """Waits until window `wid` shows `face` (a face_oracle.Face) pixel for pixel."""
    last = []

    def matches():
        last[:] = [window_image(env, wid)]
        return not face.differences(last[0])
    try:
        wait_until(matches, 5, f"the face: {name}")
    except Failure:
        out = os.path.join(workdir, "failures")
        os.makedirs(out, exist_ok=True)
        last[0].save_png(os.path.join(out, f"{name}-actual.png"))
        Image(face.w, face.h, bytes(v for row in face.px for p in row for v in p)).save_png(
            os.path.join(out, f"{name}-expected.png"))
        raise Failure(f"the face is not {name}: {face.differences(last[0])}; images in {out}")


def window_geometry(env, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True, text=True,
                         check=True).stdout
    d = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])


@scenario
def the_face_follows_the_desktops_scale(s, t, folder):
    """With Xft.dpi at 192 the face is drawn at scale 2: in logical pixels it is the classic face for half
    the length, enlarged, "LPX" after the length; the F1 box is twice as large too. Xft.dpi set back to 96
    while it runs brings it back to scale 1 at once. U steps the unit, and the file keeps the one in use."""
    if t.name == "windows":
        return "skipped: Wine has no Xft.dpi (its own scale is checked in the next scenario)"
    with bare_display(s, "1600x1000") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=env, text=True, check=True)
        subprocess.run(["xdotool", "mousemove", "1200", "900"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=640\nunit=lpx\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, 160), 5, "a ruler 160 thick")
            doc = face_oracle.compose(320, True, True, "320", (1200, 900), ROOT_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "lpx-at-scale-2", s.workdir)
            subprocess.run(["xdotool", "key", "F1"], env=env, check=True)
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box")
            big = window_geometry(env, box)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            wait_until(lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" +
                                                   re.escape(TITLE) + "$"], env=env, capture_output=True,
                                                  text=True).stdout.split(), 5, "the box to close")
            # The desktop's scale changes while it runs.
            subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 96\n", env=env, text=True, check=True)
            wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, 80), 5, "the ruler back at scale 1")
            doc = face_oracle.compose(640, True, True, "640", (1200, 900), ROOT_RGB, face_oracle.classic_marks(640),
                                      BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "640", "LPX"), "lpx-at-scale-1", s.workdir)
            subprocess.run(["xdotool", "key", "F1"], env=env, check=True)
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box at scale 1")
            small = window_geometry(env, box)
            check(1.8 <= big[2] / small[2] <= 2.2 and 1.8 <= big[3] / small[3] <= 2.2,
                  f"the F1 box at scale 2 is {big[2:]} against {small[2:]} at scale 1")
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            # Back in pixels, the face as it always was.
            subprocess.run(["xdotool", "key", "shift+u"], env=env, check=True)
            expected = s.expected_face(640, True, True, BG, (1200, 900), rgb_value(ROOT_RGB))
            wait_until(lambda: not window_image(env, wid).diff(expected), 5, "the face in pixels")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
            check(r.ini()["unit"] == "px", f"saved {r.ini()}")
        finally:
            r.stop()


@scenario
def windows_at_192_dpi_draws_the_face_at_scale_2(s, t, folder):
    """Windows' display scale at 200 % (LogPixels 192, which Wine reads at its start and gives as every
    monitor's effective DPI): the face in logical pixels is the classic face for half the length, enlarged;
    in millimetres it counts 192 pixels to the inch (Wine's raw DPI follows the same setting)."""
    if t.name != "windows":
        return "skipped: Windows' own display scale (Xft.dpi is the scenario above)"
    env = dict(s.env, **t.env)

    def log_pixels(value):
        subprocess.run([t.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(value), "/f"], env=env, capture_output=True, check=True)
        subprocess.run([t.wineserver, "-w"], env=env)
    log_pixels(192)
    try:
        s.move(700, 600)
        with running(s, t, folder, "[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=640\r\nunit=lpx\r\n",
                     (100, 100, 640, 160)) as r:
            wid = r.window()
            doc = face_oracle.compose(320, True, True, "320", (700, 600), ROOT_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
            expect_face(s.env, wid, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "windows-lpx-x2",
                        s.workdir)
            s.move(150, 150)
            s.xdo("click", "1")  # the keyboard, as a user gives it
            s.move(700, 600)
            s.key("u")
            per_mm = 192 / 25.4
            plain = face_oracle.compose(320, True, True, "84.7", (700, 600), ROOT_RGB, None, BG_RGB)
            mm_face = face_oracle.scaled(plain, 2, True, True, "84.7", "MM", face_oracle.millimetre_marks(640, per_mm))
            expect_face(s.env, wid, mm_face, "windows-mm-x2", s.workdir)
            # Moved onto a monitor of another scale, Windows suggests the window twice as large; the ruler
            # keeps the size its own monitor gives it. (Wine 8 never sends the message: a tool does.)
            out = subprocess.run([t.wine, os.path.join(t.build, "tests", "send_dpi_changed.exe")], env=env,
                                 capture_output=True, text=True, timeout=30)
            check(out.stdout.split() == ["100", "100", "640", "160"],
                  f"after WM_DPICHANGED the window is {out.stdout.split()} {out.stderr}")
            # What the message left to do later comes before a key sent after it: once the key shows, so would
            # any resize.
            s.key("Right")
            r.wait_geometry((101, 100, 640, 160), "the ruler one pixel right and still its own size")
            expect_face(s.env, wid, mm_face, "windows-mm-x2-after-dpichanged", s.workdir)
            s.key("Escape")
            r.wait_exit()
            check(r.ini()["unit"] == "mm", f"saved {r.ini()}")
    finally:
        log_pixels(96)


@scenario
def millimetres_on_a_monitor_of_known_size_and_a_calibration_kept_for_it(s, t, folder):
    """A monitor of 1600 x 1000 pixels and 320 x 200 mm: 5 pixels to the millimetre. A ruler 500 long reads
    100.0 MM and carries a millimetre scale with its 100 mm tick in the pixel before 500. Held against a
    "real" ruler on which 100 mm span 520 pixels, Ctrl+U calibrates it: the face then reads 100.0 MM, and
    the next start measures so on this monitor."""
    if t.name == "windows":
        return "skipped: under Wine the monitor's size follows its DPI setting (the next scenario)"
    with bare_display(s, "1600x1000") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "*ONE", "1600/320x1000/200+0+0", "none"], env=env, check=True)
        subprocess.run(["xdotool", "mousemove", "1200", "900"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=500\nunit=mm\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            doc = face_oracle.compose(500, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(500, 5.0), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "100-mm", s.workdir)
            for _ in range(20):
                subprocess.run(["xdotool", "key", "shift+Right"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid)[2] == 520, 5, "the ruler 520 long")
            subprocess.run(["xdotool", "key", "ctrl+u"], env=env, check=True)
            per_mm = 5.2
            doc = face_oracle.compose(520, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(520, per_mm), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated", s.workdir)
            window_on(env, "^" + re.escape(TITLE + ": note") + "$", "the note saying it is calibrated")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
            with open(r.ini_path) as f:
                text = f.read()
            check("[CALIBRATION]\nONE=132.080\n" in text, f"the calibration saved: {text}")
            r.stop()
            r = Ruler(s, t, folder, env=env)
            wid = find(re.escape(TITLE) + r" \(")
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated-restarted",
                        s.workdir)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
        finally:
            r.stop()


@scenario
def the_scale_follows_the_monitor_under_the_rulers_corner(s, t, folder):
    """A 96-dpi primary monitor and a 192-dpi one right of it: a ruler dragged until its top-left corner is
    on the dense monitor is drawn there at scale 2 (counting screen pixels, a number every 40, "PX" after
    the length), and back at scale 1 when dragged back."""
    if t.name == "windows":
        return "skipped: Wine gives every monitor one DPI"
    with bare_display(s, "3840x1080") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "*LEFT", "1920/508x1080/286+0+0", "none"], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "RIGHT", "1920/254x1080/143+1920+0", "none"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=1500\nTop=100\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: window_geometry(env, wid) == (1500, 100, 320, 80), 5, "the ruler at scale 1")
            subprocess.run(["xdotool", "mousemove", "1510", "110", "mousedown", "1"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1900", "110"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "2010", "110", "mouseup", "1"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid) == (2000, 100, 320, 160), 5, "the ruler at scale 2")
            subprocess.run(["xdotool", "mousemove", "3000", "900"], env=env, check=True)
            doc = face_oracle.compose(160, True, True, "320", (3000, 900), ROOT_RGB,
                                      face_oracle.classic_marks(160, 2), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "PX"), "px-at-scale-2", s.workdir)
            subprocess.run(["xdotool", "mousemove", "2010", "110", "mousedown", "1"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1900", "110"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1700", "110", "mouseup", "1"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid) == (1690, 100, 320, 80), 5, "the ruler back at scale 1")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
        finally:
            r.stop()


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", choices=["linux", "windows"], default="linux")
    ap.add_argument("--build", required=True)
    ap.add_argument("--render", help="face_render tool (default: BUILD/tests/face_render)")
    ap.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64", help="wine64 loader")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--program", help="the Linux program to test (default: BUILD/ruler)")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    render = os.path.abspath(a.render or os.path.join(a.build, "tests", "face_render"))
    workdir = tempfile.mkdtemp(prefix=f"ruler-e2e-{a.target}-")
    os.chmod(workdir, 0o755)
    chosen = [f for f in SCENARIOS if not a.names or f.__name__ in a.names]
    target = LinuxTarget(os.path.abspath(a.build)) if a.target == "linux" else \
        WineTarget(os.path.abspath(a.build), workdir, a.wine)
    if a.program:
        target.binary = os.path.abspath(a.program)
    session = Session(workdir, render)
    passed = failed = skipped = 0
    try:
        if a.target == "windows":
            target.prepare(session)
        for fn in chosen:
            folder = os.path.join(workdir, fn.__name__)
            os.makedirs(folder)
            os.chmod(folder, 0o755)
            result = run_scenario(fn, session, target, folder)
            passed += result == "PASS"
            failed += result == "FAIL"
            skipped += result == "SKIP"
    finally:
        session.close()
        if not a.keep and failed == 0:
            shutil.rmtree(workdir, ignore_errors=True)
        elif failed:
            print(f"work folder kept: {workdir}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed or not passed else 0


if __name__ == "__main__":
    sys.exit(main())
