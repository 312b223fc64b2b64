"""A headless KDE Plasma session for the end-to-end tests: KWin with XWayland on a virtual screen, its own
session bus, PipeWire and WirePlumber, and the desktop portal with its KDE back end. As GnomeSession (gnome.py),
everything runs as an unprivileged user and is ended by process id; pointer and keys come through KWin's fake
input protocol (tests/tools/kwin_input), pictures of the screen through KWin's screenshots
(tests/tools/kwin_shot). KWin's permission checks for both are off in this session.

    with KdeSession(workdir, tools) as k:
        k.spawn(["program"])
        k.input("move 10 20")
"""
import os
import re
import shutil
import subprocess

from gnome import MONITOR_H, MONITOR_W, USER, GnomeSession, SessionError
from harness import Failure, wait_until

KWIN = "/usr/bin/kwin_wayland"
PORTAL_KDE = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"
X11_SOCKETS = "/tmp/.X11-unix"


def missing_programs():
    """The programs the session needs that this machine lacks."""
    needed = [KWIN, "Xwayland", "dbus-daemon", "dbus-send", "dbus-update-activation-environment", "pipewire",
              "wireplumber", "/usr/libexec/xdg-desktop-portal", PORTAL_KDE, "pgrep", "setpriv", "xdpyinfo",
              "xdotool", "xclip", "import"]
    missing = [p for p in needed if not (shutil.which(p) or os.access(p, os.X_OK))]
    # The portal's screen chooser is QML from Plasma's workspace.
    for module in ("org/kde/taskmanager", "org/kde/plasma/workspace/dialogs", "org/kde/kirigami.2"):
        if not os.path.isdir(os.path.join("/usr/lib/x86_64-linux-gnu/qt5/qml", module)):
            missing.append("QML module " + module.replace("/", "."))
    return missing


class KdeSession(GnomeSession):
    input_tool = "kwin_input"
    shot_tool = "kwin_shot"
    missing_programs = staticmethod(missing_programs)

    def __init__(self, workdir, tools, name="kde"):
        super().__init__(workdir, tools, name)
        self.env.update({"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5",
                         "QT_QPA_PLATFORM": "wayland", "KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1",
                         "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS": "1", "QT_LOGGING_RULES": "kwin_screencast.debug=true",
                         # NOTE: the portal's dialog drawn with OpenGL crashed in Mesa's software EGL, in Qt Quick's
                         # render thread, in about one run of four; drawn without OpenGL it does not.
                         "QT_QUICK_BACKEND": "software"})
        for k in ("GSETTINGS_BACKEND", "GTK_A11Y"):
            self.env.pop(k, None)

    def _start(self):
        # NOTE: KWin starts XWayland only where the X11 sockets' folder exists; it never makes it (an X server
        # run as root does). A machine where no X server has run yet has none: it is made as the system makes
        # it at boot where it does, root's, open to all with the sticky bit.
        if not os.path.isdir(X11_SOCKETS):
            os.makedirs(X11_SOCKETS, exist_ok=True)
            os.chmod(X11_SOCKETS, 0o1777)
        self._start_bus("bus.log")  # where the portal's KDE back end, which the bus starts, writes
        # NOTE: kwin_wayland carries a file capability, which an unprivileged user cannot be given here: a
        # copy without it runs.
        kwin = os.path.join(self.dir, "kwin_wayland")
        shutil.copy(KWIN, kwin)
        os.chmod(kwin, 0o755)
        self.spawn([kwin, "--virtual", "--xwayland", "--width", str(MONITOR_W), "--height", str(MONITOR_H),
                    "--no-lockscreen", "--socket", "wayland-0"], "kwin")
        wait_until(lambda: os.path.exists(os.path.join(self.runtime, "wayland-0")), 20, "KWin's Wayland socket")
        self.env["WAYLAND_DISPLAY"] = "wayland-0"
        try:
            self.env["DISPLAY"] = wait_until(self._x_display, 20, "KWin's XWayland")
        except Failure as e:
            said = [line for line in self.log("kwin").splitlines() if line.startswith("kwin_xwl")]
            raise SessionError(f"{e}; KWin said {said[-3:]}") from None
        self._start_sharing(["WAYLAND_DISPLAY", "DISPLAY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE",
                             "XDG_RUNTIME_DIR", "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "QT_QPA_PLATFORM",
                             "QT_QUICK_BACKEND", "NO_AT_BRIDGE"])
        self.input("move 10 10")

    def _x_display(self):
        """KWin's XWayland's display name, read off its command line."""
        out = subprocess.run(["pgrep", "-u", str(USER), "-a", "Xwayland"], capture_output=True, text=True).stdout
        for line in out.splitlines():
            pid, *argv = line.split()
            if self.owns(int(pid)):
                m = re.search(r" (:\d+) ", " " + " ".join(argv) + " ")
                if m:
                    return m.group(1)
        return None

    def scale_monitor(self, scale, logical):
        raise SessionError("not in this session")
