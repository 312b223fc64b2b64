"""A headless GNOME session for the end-to-end tests: mutter with XWayland on a virtual monitor, its own
session bus, PipeWire and WirePlumber, and the desktop portal with its GNOME back end. Everything runs as an
unprivileged user (mutter will not run as root) and is ended by process id.

    with GnomeSession(workdir) as g:
        g.spawn(["program"])          # runs in the session, as its user
        g.input("move 10 20")         # org.gnome.Mutter.RemoteDesktop, through tests/tools/mutter_input
"""
import os
import re
import shutil
import subprocess
import time

from harness import Failure, end_process_groups, pass_sanitizer_options, wait_line, wait_until

USER = 65534
MONITOR_W, MONITOR_H = 1920, 1080


class SessionError(Failure):
    pass


def missing_programs():
    """The programs the session needs that this machine lacks."""
    needed = ["mutter", "Xwayland", "dbus-daemon", "dbus-send", "dbus-update-activation-environment", "gdbus", "pipewire",
              "wireplumber", "/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gnome", "pgrep",
              "setpriv", "xdpyinfo", "xdotool", "xclip", "import"]
    return [p for p in needed if not (shutil.which(p) or os.access(p, os.X_OK))]


class GnomeSession:
    input_tool = "mutter_input"  # in tests/tools: the pointer and keys, one command a line
    shot_tool = "mutter_shot"    # a picture of the monitor, as a PPM file
    missing_programs = staticmethod(missing_programs)

    def __init__(self, workdir, tools, name="gnome", fractional=False):
        """`fractional`: mutter with its experimental fractional scaling (scale-monitor-framebuffer), whose
        logical layout draws X11 windows at their logical size and enlarges them."""
        self.dir = os.path.join(workdir, name)
        self.tools = tools
        self.fractional = fractional
        self.procs = []
        self.input_proc = None
        os.makedirs(self.dir, exist_ok=True)
        self.home = os.path.join(self.dir, "home")
        self.runtime = os.path.join(self.dir, "run")
        os.makedirs(self.home, exist_ok=True)
        os.makedirs(self.runtime, mode=0o700, exist_ok=True)
        for d in (self.dir, self.home, self.runtime):
            os.chown(d, USER, USER)
        os.chmod(self.runtime, 0o700)
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                    "LANG": "C.UTF-8", "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland",
                    "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none"}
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

    def log(self, name):
        path = os.path.join(self.dir, name + ".log")
        return open(path).read() if os.path.exists(path) else ""

    def spawn(self, argv, name=None, env=None, **kw):
        """Starts a program in the session as its user; its output goes to NAME.log unless redirected."""
        full = dict(self.env, **(env or {}))
        if name and "stdout" not in kw:
            out = open(os.path.join(self.dir, name + ".log"), "w")
            kw.setdefault("stdout", out)
            kw.setdefault("stderr", subprocess.STDOUT)
        p = subprocess.Popen(["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups"] + list(argv),
                             env=full, start_new_session=True, **kw)
        self.procs.append(p)
        return p

    # A command run as the session's user: its X display may let no other user in.
    as_user = ["setpriv", f"--reuid={USER}", f"--regid={USER}", "--clear-groups"]

    def run(self, argv, timeout=10):
        return subprocess.run(self.as_user + list(argv),
                              env=self.env, capture_output=True, text=True, timeout=timeout)

    def _start_bus(self, log=None):
        """The session's own bus; what it starts writes to `log` (a file name in the session's folder)."""
        bus = self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                         stdout=subprocess.PIPE, text=True,
                         stderr=open(os.path.join(self.dir, log), "w") if log else subprocess.DEVNULL)
        address = wait_line(bus.stdout, 10)
        if not address:
            raise SessionError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def _start_sharing(self, activation_env):
        """PipeWire, WirePlumber and the portal, once the desktop runs; `activation_env`: the variables the
        services the bus starts on demand (the portal's back ends) need to find the session."""
        self.run(["dbus-update-activation-environment"] + list(activation_env))
        self.spawn(["pipewire"], "pipewire")
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, "pipewire-0")), 10, "PipeWire's socket")
        self.spawn(["wireplumber"], "wireplumber")
        self.spawn(["/usr/libexec/xdg-desktop-portal"], "portal")
        wait_until(lambda: "org.freedesktop.portal.ScreenCast" in self.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
             "/org/freedesktop/portal/desktop", "org.freedesktop.DBus.Introspectable.Introspect"]).stdout, 20,
                   "the ScreenCast portal")
        # XWayland starts with the first X client.
        wait_until(lambda: self.run(["xdpyinfo"]).returncode == 0, 20, "XWayland")

    def _start(self):
        self._start_bus()
        mutter_env = None
        if self.fractional:
            # mutter reads its experimental features from GSettings: a keyfile of the session's user.
            folder = os.path.join(self.home, ".config", "glib-2.0", "settings")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "keyfile"), "w") as f:
                f.write("[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n")
            for d, _, files in os.walk(os.path.join(self.home, ".config")):
                for p in [d] + [os.path.join(d, n) for n in files]:
                    os.chown(p, USER, USER)
            mutter_env = {"GSETTINGS_BACKEND": "keyfile"}
        self.spawn(["mutter", "--headless", "--virtual-monitor", f"{MONITOR_W}x{MONITOR_H}", "--wayland"], "mutter",
                   env=mutter_env)
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, "wayland-0")), 20, "mutter's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = "wayland-0"
        m = wait_until(lambda: re.search(r"Using public X11 display (:\d+)", self.log("mutter")), 20,
                       "mutter's X display")
        self.env["DISPLAY"] = m.group(1)
        auth = wait_until(lambda: [f for f in os.listdir(self.runtime) if f.startswith(".mutter-Xwaylandauth")], 10,
                          "XWayland's authority file")
        self.env["XAUTHORITY"] = os.path.join(self.runtime, auth[0])
        self._start_sharing(["WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                             "XDG_RUNTIME_DIR", "GSETTINGS_BACKEND", "NO_AT_BRIDGE", "GTK_A11Y"])
        # NOTE: the first key of a new virtual keyboard is lost, and so can one sent right after it: the
        # driver starts now and spends a key, well before any test's keys.
        self.input("tap 0xffe1")
        time.sleep(0.3)

    def scale_monitor(self, scale, logical):
        """The monitor at `scale`, the layout logical (X11 windows drawn at their logical size and enlarged;
        needs `fractional`) or physical (X11 windows pixel for pixel), as the desktop's settings apply it."""
        state = self.run(["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                          "/org/gnome/Mutter/DisplayConfig", "--method",
                          "org.gnome.Mutter.DisplayConfig.GetCurrentState"])
        # (serial, [((connector, vendor, product, serial), [(mode id, ...), ...], ...), ...], ...)
        m = re.match(r"\(uint32 (\d+),.*?\('Meta-0', [^)]*\), \[\('([^']+)'", state.stdout)
        if not m:
            raise SessionError(f"no monitor state: {state.stdout} {state.stderr}")
        serial, mode = m.groups()
        r = self.run(["gdbus", "call", "--session", "--dest", "org.gnome.Mutter.DisplayConfig", "--object-path",
                      "/org/gnome/Mutter/DisplayConfig", "--method", "org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig",
                      serial, "1", f"[(0, 0, {float(scale)}, 0, true, [('Meta-0', '{mode}', @a{{sv}} {{}})])]",
                      "{'layout-mode': <uint32 %d>}" % (1 if logical else 2)])
        if r.returncode != 0:
            raise SessionError(f"the monitor's scale was not set: {r.stderr}")
        # The input driver's stream is of the monitor as it was: a new one for the new layout.
        if self.input_proc is not None:
            self.input_proc.kill()
            self.input_proc.wait()
            self.input_proc = None

    def tool(self, name):
        """A test tool (in tests/tools) as the session's user runs it: a copy in the session's own folder. The
        build may lie where that user cannot reach (a checkout under a folder only its owner enters), and KWin
        lets a program use its fake input only once it has read the program's file by the path it runs from."""
        copy = os.path.join(self.dir, "tools", name)
        if not os.path.exists(copy):
            os.makedirs(os.path.dirname(copy), exist_ok=True)
            shutil.copy(os.path.join(self.tools, name), copy)
            os.chmod(copy, 0o755)
        return copy

    def owns(self, pid):
        """Whether process `pid` belongs to this session (its runtime folder is ours: programs the bus
        starts inherit the bus's environment)."""
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(e.split(b"=", 1) for e in f.read().split(b"\0") if b"=" in e)
        except OSError:
            return False
        return env.get(b"XDG_RUNTIME_DIR", b"").decode() == self.runtime

    def input(self, *commands):
        """Sends lines to the RemoteDesktop driver; each must answer ok."""
        if self.input_proc is None:
            self.input_proc = self.spawn([self.tool(self.input_tool)], stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            line = self._answer()
            if line != "ready":
                raise SessionError(f"the input driver said {line!r}")
        for c in commands:
            self.input_proc.stdin.write(c + "\n")
            self.input_proc.stdin.flush()
            line = self._answer()
            if line != "ok":
                raise SessionError(f"{c}: {line}")

    def _answer(self):
        line = wait_line(self.input_proc.stdout, 10)
        return "(no answer)" if line is None else line

    def close(self):
        end_process_groups(self.procs)
        self.procs = []
