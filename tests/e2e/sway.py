"""A headless sway session for the end-to-end tests: sway on the wlroots headless back end with software
rendering and no input devices of its own, XWayland on demand, run as an unprivileged user (sway refuses root)
with its own runtime folder, and ended by process id. Pointer and keys come through a virtual pointer and a
virtual keyboard that live as long as the session (tests/tools/wlr_input), pictures of the outputs through
screencopy (grim), the clipboard through wl-paste.

    with SwaySession(workdir, tools) as s:
        s.spawn(["program"])             # runs in the session, as its user
        s.input("move 10 20")            # absolute, in the layout's logical pixels
        s.shot().at(10, 20)              # the layout's physical pixels at scale 1
        s.outputs([(1920, 1080, 2)])     # its one output at scale 2
"""
import json
import os
import select
import shutil
import subprocess

from harness import Failure, Image, end_process_groups, pass_sanitizer_options, read_ppm, wait_until

USER = 65534
OUTPUT_W, OUTPUT_H = 1920, 1080


class SessionError(Failure):
    pass


def missing_programs():
    """The programs the session needs that this machine lacks."""
    needed = ["sway", "swaymsg", "Xwayland", "grim", "wl-paste", "setpriv", "xdotool", "xprop"]
    return [p for p in needed if not shutil.which(p)]


class SwaySession:
    def __init__(self, workdir, tools, name="sway", outputs=1):
        """`outputs`: how many outputs of OUTPUT_W x OUTPUT_H, side by side from the left, at scale 1."""
        self.dir = os.path.join(workdir, name)
        self.count = outputs
        self.tools = tools
        self.procs = []
        self.input_proc = None
        self.layout = (OUTPUT_W * outputs, OUTPUT_H)
        self.scale = 1  # the largest of the outputs' scales: grim's pictures are at it
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "run")
        for d in (self.dir, self.home, self.runtime):
            os.makedirs(d, exist_ok=True)
            os.chown(d, USER, USER)
        os.chmod(self.runtime, 0o700)
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                    "LANG": "C.UTF-8", "XDG_SESSION_TYPE": "wayland", "XDG_CURRENT_DESKTOP": "sway",
                    "WLR_BACKENDS": "headless", "WLR_RENDERER": "pixman", "WLR_LIBINPUT_NO_DEVICES": "1",
                    "WLR_HEADLESS_OUTPUTS": str(outputs)}
        pass_sanitizer_options(self.env, self.dir)

    def __enter__(self):
        try:
            self._start()
        except Exception:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    as_user = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups"]

    def spawn(self, argv, name=None, env=None, **kw):
        """Starts a program in the session as its user; its output goes to NAME.log unless redirected."""
        if name and "stdout" not in kw:
            kw["stdout"] = open(os.path.join(self.dir, name + ".log"), "w")
            kw.setdefault("stderr", subprocess.STDOUT)
        p = subprocess.Popen(self.as_user + list(argv), env=dict(self.env, **(env or {})), start_new_session=True,
                             **kw)
        self.procs.append(p)
        return p

    def run(self, argv, timeout=10, **kw):
        return subprocess.run(self.as_user + list(argv), env=self.env, capture_output=True, timeout=timeout, **kw)

    def log(self, name):
        path = os.path.join(self.dir, name + ".log")
        return open(path, errors="replace").read() if os.path.exists(path) else ""

    def tool(self, name):
        """A test tool as the session's user runs it: a copy in the session's folder (the build may lie where
        that user cannot reach)."""
        copy = os.path.join(self.dir, "tools", name)
        if not os.path.exists(copy):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            os.chmod(os.path.dirname(copy), 0o755)
            shutil.copy(os.path.join(self.tools, name), copy)
            os.chmod(copy, 0o755)
        return copy

    def _start(self):
        config = os.path.join(self.dir, "sway.conf")
        with open(config, "w") as f:
            # No bar, no borders, no gaps: a window the desktop manages fills its output exactly. XWayland
            # starts with the first X client.
            for n in range(self.count):
                f.write(f"output HEADLESS-{n + 1} mode {OUTPUT_W}x{OUTPUT_H} position {n * OUTPUT_W} 0 scale 1\n")
            f.write("default_border none\ndefault_floating_border none\nxwayland enable\n"
                    f"exec echo $DISPLAY > {self.home}/display\n")
        os.chmod(config, 0o644)
        self.sway = self.spawn(["sway", "-c", config], "sway")

        def socket():
            if self.sway.poll() is not None:
                raise SessionError(f"sway ended: {self.log('sway')[-800:]}")
            names = [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in os.listdir(self.runtime) if n.startswith("sway-ipc.")]
            return names and ipc and (names[0], ipc[0])
        wayland, ipc = wait_until(socket, 20, "sway's sockets")
        self.env["WAYLAND_DISPLAY"] = wayland
        self.env["SWAYSOCK"] = os.path.join(self.runtime, ipc)
        display = os.path.join(self.home, "display")
        wait_until(lambda: os.path.exists(display) and open(display).read().strip(), 10, "XWayland's display name")
        self.env["DISPLAY"] = open(display).read().strip()
        # The devices exist before any client takes its wl_pointer (one taken before gets no events).
        self.input("move 10 10")

    def swaymsg(self, *args):
        r = self.run(["swaymsg", *args])
        if r.returncode != 0:
            raise SessionError(f"swaymsg {' '.join(args)}: {r.stdout.decode()} {r.stderr.decode()}")
        return json.loads(r.stdout or b"null")

    def tree(self):
        return self.swaymsg("-t", "get_tree")

    def views(self):
        """The windows sway manages: (name, shell, rect, fullscreen) for each, floating ones too."""
        out = []

        def walk(n):
            if n.get("type") in ("con", "floating_con") and n.get("shell"):
                out.append((n.get("name"), n["shell"], n["rect"], n.get("fullscreen_mode", 0)))
            for c in n.get("nodes", []) + n.get("floating_nodes", []):
                walk(c)
        walk(self.tree())
        return out

    def outputs(self, layout):
        """The session's outputs as [(width, height, scale), ...], side by side from the left, and the input
        client told of the layout. (sway 1.7 can neither disable nor remove a headless output: a session has the
        number of outputs it started with.)"""
        names = [f"HEADLESS-{n}" for n in range(1, self.count + 1)]
        if len(layout) != self.count:
            raise SessionError(f"this session has {self.count} output(s), not {len(layout)}")
        x = 0
        for name, (w, h, scale) in zip(names, layout):
            self.swaymsg("output", name, "mode", f"{w}x{h}", "position", str(x), "0", "scale", str(scale))
            x += w // scale
        self.layout = (x, max(h // s for w, h, s in layout))
        self.scale = max(s for w, h, s in layout)

        def applied():
            now = {o["name"]: o for o in self.swaymsg("-t", "get_outputs")}
            return all(n in now and now[n]["scale"] == s and now[n]["rect"]["width"] == w // s
                       for n, (w, h, s) in zip(names, layout))
        wait_until(applied, 10, f"the outputs {layout}")
        self.input(f"layout {self.layout[0]} {self.layout[1]}")

    def shot(self, name="shot", x=0, y=0, w=None, h=None):
        """A picture of the layout's box from (x, y), w x h in its logical pixels (the whole layout by default),
        in the outputs' own pixels (grim takes the largest scale)."""
        w, h = w or self.layout[0] - x, h or self.layout[1] - y
        path = os.path.join(self.home, name + ".ppm")
        r = self.run(["grim", "-t", "ppm", "-g", f"{x},{y} {w}x{h}", path], timeout=20)
        if r.returncode != 0:
            raise SessionError(f"no picture of the outputs: {r.stderr.decode()}")
        with open(path, "rb") as f:
            return Image(*read_ppm(f.read()))

    def clipboard(self):
        r = self.run(["wl-paste", "--no-newline"], timeout=5)
        return r.stdout.decode(errors="replace") if r.returncode == 0 else None

    def input(self, *commands):
        """Sends lines to the input client; each must answer ok."""
        if self.input_proc is None:
            self.input_proc = self.spawn([self.tool("wlr_input"), str(self.layout[0]), str(self.layout[1])],
                                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         text=True)
            line = self._answer()
            if line != "ready":
                raise SessionError(f"the input client said {line!r}")
        for c in commands:
            self.input_proc.stdin.write(c + "\n")
            self.input_proc.stdin.flush()
            line = self._answer()
            if line != "ok":
                raise SessionError(f"{c}: {line}")

    def _answer(self):
        if not select.select([self.input_proc.stdout], [], [], 10)[0]:
            return "(no answer)"
        return self.input_proc.stdout.readline().strip()

    def owns(self, pid):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
        except OSError:
            return False
        return env.get(b"XDG_RUNTIME_DIR", b"").decode() == self.runtime

    def close(self):
        end_process_groups(self.procs)
        self.procs = []
