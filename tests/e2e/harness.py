#!/usr/bin/env python3
"""The harness of the end-to-end tests (e2e.py runs them on X11 and under Wine, wayland_e2e.py in GNOME and
KDE, sway_e2e.py in sway): an X display and its tools, the X session (Xvfb and openbox), the targets (the
Linux program, the Windows one under Wine, the Linux one in a desktop session as its user), the ruler run in
a folder of its own (one Ruler for them all), pictures read back from the screen, waits on what can be seen,
the one geometry parser, and the helpers more than one area of scenarios uses. Scenarios
register themselves with @scenario, in the order they are imported; Results runs them and prints the lines
scripts read."""
import contextlib
import ctypes
import os
import re
import select
import shutil
import signal
import stat
import subprocess
import tempfile
import time
import traceback


TITLE = "Экранная линейка"
SCREEN_W, SCREEN_H = 1280, 1024
ROOT_RGB = (0x12, 0x34, 0x56)  # the desktop colour under the pointer
BG = 3983595
BG_RGB = (235, 200, 60)
COMPOSITOR_ROOT_RGB = (0x80, 0x80, 0x80)  # xcompmgr paints the root grey, whatever xsetroot said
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


def wait_line(stream, timeout):
    """The next line a tool writes to `stream` (a text pipe), stripped, or None if none comes in `timeout` s."""
    if not select.select([stream], [], [], timeout)[0]:
        return None
    return stream.readline().strip()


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


def rgb_value(rgb):
    """A 0x00BBGGRR colour value from an (r, g, b) triple."""
    return rgb[0] | rgb[1] << 8 | rgb[2] << 16


def wait_picture(take, expected, what, out, slug, timeout=5):
    """Waits until `take()` gives `expected` pixel for pixel: an Image, or a face drawn by face_oracle (told
    apart by its `differences`). Else both pictures go to folder `out` as SLUG-actual.png and
    SLUG-expected.png, and it fails saying `what` and the first pixels that differ. Returns the last picture."""
    if isinstance(expected, Image):
        differences, picture = (lambda img: img.diff(expected)), expected
    else:
        differences = expected.differences
        picture = Image(expected.w, expected.h, bytes(v for row in expected.px for p in row for v in p))
    last = []

    def shows():
        last[:] = [take()]
        return not differences(last[0])
    try:
        wait_until(shows, timeout, what)
    except Failure:
        os.makedirs(out, exist_ok=True)
        if last:
            last[0].save_png(os.path.join(out, f"{slug}-actual.png"))
        picture.save_png(os.path.join(out, f"{slug}-expected.png"))
        raise Failure(f"{what}: not shown: {differences(last[0]) if last else 'nothing'}; images in {out}")
    return last[0]


def closed_to(uid, path):
    """The first folder on the way to `path` that user `uid` (in no group) may not enter, or None."""
    parts = os.path.abspath(path).split(os.sep)
    for n in range(1, len(parts) + 1):
        d = os.sep.join(parts[:n]) or os.sep
        st = os.stat(d)
        if not st.st_mode & (stat.S_IXUSR if st.st_uid == uid else stat.S_IXOTH):
            return d
    return None


def end_process_groups(procs):
    """Ends each of a session's process groups, the last started first: SIGTERM,
    then SIGKILL for a group still there after 5 s."""
    for p in reversed(procs):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
    for p in reversed(procs):
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()


def pass_sanitizer_options(env, folder):
    """Gives a session's own environment `env` the sanitizers' options of this run, with a copy in `folder` of
    the leak suppressions they name, which a ruler run as another user could not read where they are."""
    for k in ("LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if k in os.environ:
            env[k] = os.environ[k]
    m = re.search(r"suppressions=([^:]+)", env.get("LSAN_OPTIONS", ""))
    if m and os.path.exists(m.group(1)):
        copy = os.path.join(folder, "lsan.supp")
        shutil.copy(m.group(1), copy)
        os.chmod(copy, 0o644)
        env["LSAN_OPTIONS"] = env["LSAN_OPTIONS"].replace(m.group(1), copy)


def session_workdir(prefix, uid):
    """A new work folder that user `uid` (a session's) may enter, or None once it has said why there is none."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    os.chmod(workdir, 0o755)
    closed = closed_to(uid, workdir)
    if closed:
        shutil.rmtree(workdir, ignore_errors=True)
        print(f"FAIL the session's user ({uid}) cannot enter {closed}, where the work folder {workdir} lies: "
              f"set TMPDIR to a folder every user may enter")
        return None
    return workdir


def colours_shown(session, args, size):
    """Starts the native test window (tests/wayland_colours ARGS) in `session`: None once it says it shows
    itself at `size` (w, h), else what it said instead."""
    p = session.spawn([session.tool("wayland_colours")] + list(args), stdout=subprocess.PIPE, text=True)
    shown = wait_line(p.stdout, 20) or "nothing"
    return None if shown == f"shown {size[0]}x{size[1]}" else shown


def run_in(world, program, scenarios, results):
    """Runs `scenarios` in `world`, with the ruler `program` instead of the build's when one is given."""
    if program:
        world.t.binary = os.path.abspath(program)
    for fn in scenarios:
        results.run(fn, world)


def finish_run(results, workdir, keep):
    """The runner's end: the work folder kept when a scenario failed (or when asked), the summary's code."""
    if results.failed or keep:
        print(f"work folder kept: {workdir}")
    else:
        shutil.rmtree(workdir, ignore_errors=True)
    return results.close()


def parse_geometry(out):
    """(x, y, width, height) from what `xdotool getwindowgeometry --shell` says of a window."""
    d = dict(line.split("=", 1) for line in out.split() if "=" in line)
    try:
        return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])
    except (KeyError, ValueError):
        raise Failure(f"no window geometry in {out!r}")


def window_geometry(env, wid):
    """Window `wid`'s geometry on the display of `env`."""
    return Display(env).geometry(wid)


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


class Display:
    """An X display (that of `env`) and the tools that drive it: XTest input through xdotool, its windows, its
    pictures, its monitors."""

    as_user = ()  # the command that runs a tool as the display's user, where only that user may use it
    user = None  # that user, who runs the ruler there too; None: whoever runs the tests

    def __init__(self, env, as_user=(), user=None):
        self.env, self.as_user, self.user = env, tuple(as_user), user

    def run(self, *argv, check=True):
        r = subprocess.run([*self.as_user, *argv], env=self.env, capture_output=True, text=True)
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

    def drag(self, start, *through):
        """Button 1 down at `start`, the pointer through the points of `through`, up at the last."""
        self.xdo("mousemove", *start, "mousedown", "1")
        for p in through[:-1]:
            self.xdo("mousemove", *p)
        self.xdo("mousemove", *through[-1], "mouseup", "1")

    def key(self, *keys):
        self.xdo("key", "--delay", "30", *keys)

    def monitors(self, *layout):
        """RandR monitors on this display: (name, "W/mmxH/mm+X+Y"), the primary's name starting with "*"."""
        for name, geometry in layout:
            self.run("xrandr", "--setmonitor", name, geometry, "none")

    def unplug(self, *names, check=True):
        """The RandR monitors of these names gone; with `check` off, whether they were there or not."""
        for name in names:
            self.run("xrandr", "--delmonitor", name, check=check)

    def two_monitors(self, left_mm=(508, 286), right_mm=(508, 286)):
        """Two monitors of 1920 x 1080 side by side on a display 3840 wide, the left one the primary; their
        sizes in millimetres set their densities (508 x 286 is 96 dpi)."""
        self.monitors(("*LEFT", "1920/%dx1080/%d+0+0" % left_mm), ("RIGHT", "1920/%dx1080/%d+1920+0" % right_mm))

    def screenshot(self):
        return self.window_image("root")

    def window_image(self, wid):
        data = subprocess.run([*self.as_user, "import", "-window", str(wid), "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True, check=True, timeout=20).stdout
        return Image(*read_ppm(data))

    def windows_named(self, pattern):
        r = subprocess.run([*self.as_user, "xdotool", "search", "--onlyvisible", "--name", pattern], env=self.env,
                           capture_output=True, text=True)
        return [w for w in r.stdout.split()]

    def geometry(self, wid):
        return parse_geometry(self.xdo("getwindowgeometry", "--shell", wid))

    def stacking(self):
        """Top-level windows from top to bottom."""
        out = self.run("xwininfo", "-root", "-children")
        return re.findall(r"^\s+(0x[0-9a-f]+)", out, re.M)

    def clipboard(self):
        """What the clipboard (CLIPBOARD) holds as text, stripped."""
        return self.run("xclip", "-o", "-selection", "clipboard", check=False).strip()

    def wait_clipboard(self, text, what="the colour on the clipboard", timeout=5):
        """Waits until the clipboard (CLIPBOARD, as text) holds `text`."""
        wait_until(lambda: self.clipboard() == text, timeout, what)


class Desktop(Display):
    """A display the scenarios run on, with their work folder and what they compare its pictures with: the
    renderer's faces and loupes (`render`: tests/face_render, loupe_render beside it)."""

    workdir = render = None
    face_on_the_root = True  # a ruler's face is read from the root's picture, as the screen shows it

    def ruler_starts(self):
        """Called as a ruler is about to start here (by the targets that need to know)."""

    def expected_face(self, length, horizon, orient, bg, cursor, sampled):
        path = os.path.join(self.workdir, "expected.ppm")
        subprocess.run([self.render, str(length), str(int(horizon)), str(int(orient)), str(bg),
                        str(cursor[0]), str(cursor[1]), str(sampled), path], check=True)
        with open(path, "rb") as f:
            return Image(*read_ppm(f.read()))

    def expected_loupe(self, screen, cursor, zoom, anchor=None, status=None, bg=BG, scale=1, history=()):
        """The loupe the renderer draws for `screen` (an Image from point (0, 0), or "unread:W:H"), and
        where it goes on that screen: (image, (x, y)). `history`: the colours copied, (r, g, b) newest first."""
        if isinstance(screen, Image):
            path = os.path.join(self.workdir, "screen.ppm")
            with open(path, "wb") as f:
                f.write(f"P6\n{screen.w} {screen.h}\n255\n".encode() + screen.rgb)
            screen = path
        out = os.path.join(self.workdir, "expected-loupe.ppm")
        tool = os.path.join(os.path.dirname(self.render), "loupe_render")
        r = subprocess.run([tool, screen, str(cursor[0]), str(cursor[1]), str(zoom), str(scale),
                            "%d,%d" % anchor if anchor else "-", str(bg), status or "-", out] +
                           ([",".join("#%02X%02X%02X" % c for c in history)] if history else []),
                           check=True, capture_output=True, text=True)
        with open(out, "rb") as f:
            image = Image(*read_ppm(f.read()))
        return image, tuple(int(v) for v in r.stdout.split())


class Session(Desktop):
    """The tests' own X server (Xvfb) with a window manager (openbox), the screen as it should be there, and the
    reviewed pictures."""

    def __init__(self, workdir, render, compositor=False):
        self.workdir = workdir
        self.render = render
        self.procs = []
        self.env = dict(os.environ)
        self.env.pop("XAUTHORITY", None)
        pass_sanitizer_options(self.env, workdir)  # a ruler run as another user reads the suppressions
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
        """xcompmgr, started; a scenario waits for what it shows (it takes a moment to start compositing)."""
        self.compositor = subprocess.Popen(["xcompmgr"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)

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


class Ruler:
    """One run of the program in its own folder, on a Desktop (`session`), installed and started by `target`:
    as whoever runs the tests, or as `user` with `env` (its environment, the display's by default), or as the
    display's own user where it has one."""

    def __init__(self, session, target, folder, ini=None, user=None, test_build=False, env=None, installed=None,
                 args=()):
        """`installed`: (program, settings file) of a copy installed elsewhere, run as it is; `args`: its
        command line."""
        self.s, self.t, self.folder = session, target, folder
        self.env = env or session.env  # its display's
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
        # What it writes to stderr goes to a file in the work folder, to be read while it runs.
        fd, self.err_path = tempfile.mkstemp(prefix=os.path.basename(folder) + "-", suffix=".stderr",
                                             dir=session.workdir)
        self.started = time.monotonic()
        with os.fdopen(fd, "wb") as err:
            self.proc = target.start(session, folder, user if user is not None else session.user, env, program,
                                     args, err)
        self.wid = None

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

    def image(self):
        """The window's own picture."""
        return self.s.window_image(self.window())

    def face(self):
        """The face as the screen shows it (where the root cannot be read, as the window's own picture)."""
        if not self.s.face_on_the_root:
            return self.image()
        x, y, w, h = self.geometry()
        return self.s.screenshot().crop(x, y, w, h)

    def wait_face(self, length, horizon, orient, cursor, sampled, bg=BG, name="face", what=None):
        """Waits until the window shows exactly the face for this state; returns the picture shown."""
        expected = self.s.expected_face(length, horizon, orient, bg, cursor, sampled)
        return wait_picture(self.face, expected, what or f"the {name}", os.path.join(self.s.workdir, "failures"),
                            re.sub(r"[^\w-]+", "-", f"{self.t.name}-{name}"))

    def wait_exit(self, timeout=10, expect=0):
        """Waits for the end; unless `expect` is None, the exit status must be `expect`."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure("the ruler did not end")
        if expect is not None and code != expect:
            raise Failure(f"the ruler ended with status {code}, not {expect}: {self.stderr()[:2000]}")
        return code

    def end(self, timeout=10):
        """The usual ending: Esc on its display (or what its target ends it with) and the exit with status 0;
        then `ini()` is what it saved."""
        self.t.ask_to_end(self)
        self.wait_exit(timeout)

    def stderr(self):
        """All it has written to stderr so far ("" if the work folder was cleared under the run: the failure
        that follows is then a scenario's own, not this one's)."""
        try:
            with open(self.err_path, "rb") as f:
                return f.read().decode(errors="replace")
        except FileNotFoundError:
            return ""

    def ini(self):
        """The settings file's RULER section (see parse_ini)."""
        return parse_ini(self.text())

    def text(self):
        """The settings file as it is."""
        with open(self.ini_path, newline="") as f:
            return f.read()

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
        self.portal_stuck = os.path.join(build, "tests", "portal_stuck")

    def install(self, folder, test_build=False):
        # Copied beside and renamed into place: the old copy may still be running.
        dest = os.path.join(folder, "ruler")
        shutil.copy2(self.test_binary if test_build else self.binary, dest + ".new")
        os.replace(dest + ".new", dest)
        return os.path.join(folder, "ruler.ini")

    def start(self, session, folder, user, env=None, program=None, args=(), stderr=subprocess.PIPE):
        argv = [program or os.path.join(folder, "ruler"), *args]
        if user:
            argv = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups"] + argv
        return subprocess.Popen(argv, cwd=folder, env=env or session.env, stdout=subprocess.DEVNULL,
                                stderr=stderr)

    def ask_to_end(self, r):
        """What the usual ending sends ruler `r`: Esc on its display."""
        Display(r.env).key("Escape")

    def after_run(self):
        pass


class DesktopTarget(LinuxTarget):
    """The Linux program in a desktop session (gnome.py's, kde.py's), as the session's user: its folder and
    what is in it are given to that user before it starts, and SIGTERM ends it (it saves and ends, as on
    Esc: a Wayland window may hold the keyboard)."""
    name = "desktop"

    def __init__(self, build, user):
        super().__init__(build)
        self.user = user

    def start(self, session, folder, user, env=None, program=None, args=(), stderr=subprocess.PIPE):
        for p in (folder, *(os.path.join(folder, n) for n in os.listdir(folder))):
            os.chown(p, self.user, self.user)
        session.ruler_starts()
        return super().start(session, folder, user or self.user, env, program, args, stderr)

    def ask_to_end(self, r):
        r.proc.send_signal(signal.SIGTERM)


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
        # Copied beside and renamed into place, as for Linux: Wine maps the running program from its file,
        # which a copy over it would cut short under it while it runs.
        dest = os.path.join(folder, "ruler.exe")
        shutil.copy2(self.binary, dest + ".new")
        os.replace(dest + ".new", dest)
        return os.path.join(folder, "ruler.ini")

    def start(self, session, folder, user, env=None, program=None, args=(), stderr=subprocess.PIPE):
        if user:
            raise Failure("running as another user is not supported under Wine")
        env = dict(env or session.env, **self.env)
        self._env = env
        return subprocess.Popen([self.wine, program or os.path.join(folder, "ruler.exe"), *args], cwd=folder, env=env,
                                stdout=subprocess.DEVNULL, stderr=stderr)

    def ask_to_end(self, r):
        """Esc on its display, as for Linux."""
        Display(r.env).key("Escape")

    def after_run(self):
        subprocess.run([self.wineserver, "-w"], env=self._env)

    def foreground(self, session):
        """The class of the window that has the keyboard, as Windows says it."""
        out = subprocess.run([self.wine, os.path.join(self.build, "tests", "foreground.exe")],
                             env=dict(session.env, **self.env), capture_output=True, text=True, timeout=30)
        return out.stdout.strip()


# ---------------------------------------------------------------------------
# Scenarios. Each gets the session, the target and a fresh folder.

class Registry(list):
    """Scenarios in the order they were registered; the registry itself is the decorator that registers one."""

    def __call__(self, fn):
        self.append(fn)
        return fn


SCENARIOS = Registry()  # the scenarios of this run (e2e.py's or wayland_e2e.py's, whichever imported them)
scenario = SCENARIOS
PARTS_SKIPPED = []  # what the running scenario left unchecked, said as a skip beside its result


def skip_part(note):
    PARTS_SKIPPED.append(note)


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


class Results:
    """The run's count of what passed, failed and was skipped, and its closing line, which scripts read."""

    def __init__(self):
        self.passed = self.failed = self.skipped = 0

    def run(self, fn, *args):
        result = run_scenario(fn, *args)
        self.passed += result == "PASS"
        self.failed += result == "FAIL"
        self.skipped += result == "SKIP"
        return result

    def skip(self, name, why):
        """A scenario not run here, and why."""
        print(f"SKIP {name}: {why}", flush=True)
        self.skipped += 1

    def close(self):
        """Prints the closing line; the exit status: failure when anything failed or nothing passed."""
        print(f"{self.passed} passed, {self.failed} failed, {self.skipped} skipped", flush=True)
        return 1 if self.failed or not self.passed else 0


def start(s, t, folder, ini=None, user=None, test_build=False, env=None, args=()):
    r = Ruler(s, t, folder, ini, user, test_build, env, args=args)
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
        return wait_until(lambda: Display(env).windows_named(name), 10, name)[0]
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


def window_image(env, wid):
    """Window `wid`'s picture on the display of `env`."""
    return Display(env).window_image(wid)


def window_on(env, pattern, what):
    """The first visible window whose name matches, on the display of `env`, waited for."""
    return wait_until(lambda: Display(env).windows_named(pattern), 15, what)[0]


def open_loupe_over_the_desktop(s, on_ruler, at):
    """A click on the ruler at `on_ruler` (the keyboard, under Wine too), L, and the pointer to `at` over the
    plain desktop, where the loupe must show it at 8x."""
    s.move(*on_ruler)
    s.xdo("click", "1")
    s.key("l")
    s.move(*at)
    s.wait_loupe(s.expected_loupe(s.desktop(), at, 8), f"the loupe at {at} over the desktop")


def error_box(s):
    """The open error box's window id (under Wine the hidden application window bears the title too, at 1x1)."""
    return wait_until(lambda: [w for w in s.windows_named("^" + re.escape(TITLE) + "$")
                               if s.geometry(w)[2] > 50], 10, "the error box")[0]


def text_lines(img):
    """How many bands of dark pixels (lines of text, a button's label, a title bar) run across a box's
    picture, its frame left out."""
    dark = [any(sum(img.at(x, y)) < 200 for x in range(4, img.w - 4)) for y in range(4, img.h - 4)]
    return sum(1 for y in range(len(dark)) if dark[y] and (y == 0 or not dark[y - 1]))


def hostile(s, t, what, wid, env=None):
    subprocess.run([t.hostile, what, str(wid)], env=env or s.env, check=True, capture_output=True, timeout=10)


def spacing_lines(d):
    """The spacing's windows on display `d`, by the end of their names: {"left": (x, y, w, h), ...}."""
    out = {}
    for part in ("left", "right", "up", "down"):
        ids = d.windows_named(f"^{re.escape(TITLE)}: spacing {part}$")
        if ids:
            out[part] = d.geometry(ids[0])
    return out


def expected_lines(p, box):
    """Where the lines go for pointer `p` and the box round it, worked out here: one pixel thick, two off the
    pointer's row and column, leaving them free."""
    (x, y), (left, top, right, bottom) = p, box
    return {"left": (left, y + 2, x - 2 - left, 1), "right": (x + 3, y + 2, right - x - 3, 1),
            "up": (x + 2, top, 1, y - 2 - top), "down": (x + 2, y + 3, 1, bottom - y - 3)}


def show_patches(env, patches, size=(SCREEN_W, SCREEN_H)):
    """The desktop's colour with the patches on it, as the root window's picture."""
    path = os.path.join(tempfile.gettempdir(), f"ruler-patches-{os.getpid()}.ppm")
    w, h = size
    rgb = bytearray(bytes(ROOT_RGB) * (w * h))
    for (left, top, right, bottom), colour in patches:
        for y in range(top, bottom):
            rgb[(y * w + left) * 3:(y * w + right) * 3] = bytes(colour) * (right - left)
    with open(path, "wb") as f:
        f.write(f"P6\n{w} {h}\n255\n".encode() + bytes(rgb))
    subprocess.run(["display", "-window", "root", path], env=env, capture_output=True)
    os.remove(path)
    shot = Image(*read_ppm(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                                          capture_output=True, check=True).stdout))
    for (left, top, _, _), colour in patches:
        check(shot.at(left, top) == colour, f"the patch at {(left, top)} is not on the desktop")
    return shot


class XResources:
    """The X server's resources of every connection a process holds, through the X-Resource extension
    (what xrestop shows, summed over the process's connections, which xrestop lists apart)."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.r = ctypes.CDLL("libXRes.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XGetAtomName.restype = ctypes.c_void_p
        self.x.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.x.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display}")
        self.names = {}

    def close(self):
        if self.dpy:
            self.x.XCloseDisplay(ctypes.c_void_p(self.dpy))
            self.dpy = None

    def of(self, pid):
        """{kind: count, ..., "pixmap bytes": n, "connections": n} over the process's connections."""
        wanted = ClientId(0, 2)  # every client, its PID
        n = ctypes.c_long()
        ids = ctypes.POINTER(IdValue)()
        self.r.XResQueryClientIds(ctypes.c_void_p(self.dpy), 1, ctypes.byref(wanted), ctypes.byref(n),
                                  ctypes.byref(ids))
        bases = []
        for i in range(n.value):
            v = ids[i]
            if v.client.mask == 2 and v.length == 4 and ctypes.cast(v.value, ctypes.POINTER(ctypes.c_uint32))[0] == pid:
                bases.append(v.client.client)
        self.r.XResClientIdsDestroy(n, ids)
        out = {"connections": len(bases), "pixmap bytes": 0}
        for base in bases:
            nt = ctypes.c_int()
            types = ctypes.POINTER(ResType)()
            self.r.XResQueryClientResources(ctypes.c_void_p(self.dpy), ctypes.c_ulong(base), ctypes.byref(nt),
                                            ctypes.byref(types))
            for i in range(nt.value):
                name = self.name(types[i].resource_type)
                out[name] = out.get(name, 0) + types[i].count
            if types:
                self.x.XFree(types)
            b = ctypes.c_ulong()
            self.r.XResQueryClientPixmapBytes(ctypes.c_void_p(self.dpy), ctypes.c_ulong(base), ctypes.byref(b))
            out["pixmap bytes"] += b.value
        return out

    def name(self, atom):
        if atom not in self.names:
            p = self.x.XGetAtomName(ctypes.c_void_p(self.dpy), atom)
            self.names[atom] = ctypes.string_at(p).decode() if p else str(atom)
            if p:
                self.x.XFree(p)
        return self.names[atom]


class ClientId(ctypes.Structure):
    _fields_ = [("client", ctypes.c_ulong), ("mask", ctypes.c_uint)]


class IdValue(ctypes.Structure):
    _fields_ = [("client", ClientId), ("length", ctypes.c_long), ("value", ctypes.c_void_p)]


class ResType(ctypes.Structure):
    _fields_ = [("resource_type", ctypes.c_ulong), ("count", ctypes.c_uint)]
