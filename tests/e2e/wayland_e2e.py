#!/usr/bin/env python3
"""End-to-end tests of the ruler in a Wayland session: a headless GNOME (mutter with XWayland, PipeWire, the
desktop portal and its GNOME back end), or with --desktop kde a headless KDE Plasma (KWin with XWayland, the
portal's KDE back end), with a native Wayland window of two known colours filling the monitor
(tests/tools/wayland_colours: the left half one colour, the right half another). The pointer and keys come
through org.gnome.Mutter.RemoteDesktop (tests/tools/mutter_input) on GNOME, through KWin's fake input
(tests/tools/kwin_input) on KDE; they also answer the desktop's screen sharing dialog as a user would (the
keyboard on GNOME, the pointer on KDE). Keys for the ruler itself also come through XTest on the XWayland
display. Faces are compared pixel for pixel with the renderer's, read from the ruler's own X window.

    wayland_e2e.py --build build [--desktop gnome|kde] [scenario ...]

The scenarios run in order in one session: the first start asks, later ones use the permission kept.
"""
import argparse
import faulthandler
import os
import re
import signal
import subprocess
import sys
import time

import face_oracle
from harness import (BG, BG_RGB, SCENARIOS, TITLE, Desktop, DesktopTarget, Failure, Image, Registry, Results, check,
                     colours_shown, expected_lines, finish_run, parse_ini, read_ppm, rgb_value, run_in, scenario,
                     session_workdir, skip_part, spacing_lines, start, wait_picture, wait_until)
import kde
from gnome import MONITOR_H, MONITOR_W, USER, GnomeSession

LEFT, RIGHT = (0xC8, 0x1E, 0x3C), (0x1E, 0xA0, 0x50)  # the native window's halves
SPLIT = MONITOR_W // 2  # the first column of the right half
TAB, SPACE, RIGHT_KEY = "code:15", "code:57", "code:106"  # evdev key codes
CTRL_KEY, ALT_KEY, R_KEY, C_KEY, P_KEY, F_KEY = "code:29", "code:56", "code:19", "code:46", "code:25", "code:33"
L_KEY = "code:38"


def hexcode(rgb):
    return "#%02X%02X%02X" % rgb


class World(Desktop):
    """The session (its X display, as its user sees it), the build's tools, the ruler as the session's user
    runs it (`t`), and what the scenarios share."""

    face_on_the_root = False  # X cannot read the Wayland windows under the ruler: its face is its own picture

    def __init__(self, session, build, workdir):
        super().__init__(session.env, session.as_user, USER)
        self.g, self.build, self.workdir = session, build, workdir
        self.tools = os.path.join(build, "tests")
        self.render = os.path.join(self.tools, "face_render")
        self.t = DesktopTarget(build, USER)
        self.folder = None  # the ruler's folder whose settings hold the permission
        self.casts_before_ruler = None  # the screen cast sessions there before the last ruler started
        # Whether the portal's stream brings the screen's pixels, and the pointer's place over Wayland windows.
        self.frames = True
        self.cursor = True

    def cast_sessions(self):
        return screen_cast_sessions(self)

    def ruler_starts(self):
        self.casts_before_ruler = set(self.cast_sessions())  # mutter_input keeps one of its own

    def shot(self, name="shot"):
        path = os.path.join(self.g.dir, name + ".ppm")
        r = self.g.run([self.g.tool(self.g.shot_tool), path], timeout=20)
        check(r.returncode == 0, f"no picture of the monitor: {r.stderr}")
        with open(path, "rb") as f:
            return Image(*read_ppm(f.read()))

    def dialog_open(self):
        """The sharing dialog covers the monitor's middle, where the window shows its left colour."""
        return self.shot().at(SPLIT - 60, MONITOR_H // 2 + 100) != LEFT

    def answer_dialog(self, share):
        wait_until(self.dialog_open, 15, "the screen sharing dialog")
        last = [None]

        def dialog():
            """The middle of the monitor, where the dialog stands (the ruler and its notes stay outside)."""
            img, x, y, w, h = self.shot(), SPLIT - 320, MONITOR_H // 2 - 200, 640, 400
            return b"".join(img.rgb[((y + r) * img.w + x) * 3:((y + r) * img.w + x + w) * 3] for r in range(h))

        def settled():
            """Two pictures in a row agree: no animation runs (the dialog's opening, a focus ring's move)."""
            now = dialog()
            same, last[0] = now == last[0], now
            return same
        wait_until(settled, 10, "the dialog to settle")
        # Focus starts on "Remember this selection"; Tab reaches the monitor, Space picks it; two Tabs
        # more reach Share. Two Tabs from the start reach Cancel. Each key but the last shows in the
        # dialog (the focus ring moves, the monitor is marked): the next goes once it has.
        keys = [TAB, SPACE, TAB, TAB, SPACE] if share else [TAB, TAB, SPACE]
        for n, k in enumerate(keys, 1):
            before = last[0]
            self.g.input(f"tap {k}")
            if n < len(keys):
                wait_until(lambda: dialog() != before, 5, f"the dialog to show key {n} of {keys}")
                last[0] = None
                wait_until(settled, 10, f"the dialog to settle after key {n}")
        try:
            wait_until(lambda: not self.dialog_open(), 10, "the dialog to close")
        except Failure:
            self.shot().save_png(os.path.join(self.workdir, "dialog-left-open.png"))
            raise


class KdeWorld(World):
    """KDE Plasma 5.27: its sharing dialog answered with the pointer. KWin's headless (virtual) screen gives
    the portal's stream the pointer's place but no frames (only the cursor's buffers come, seen here), so
    the colours there are the unread ones."""

    def __init__(self, session, build, workdir):
        super().__init__(session, build, workdir)
        self.frames = False
        # Nor its cursor reliably: it came in 4 of 5 first starts (in the fifth the stream was streaming and
        # no buffer came at all) and in none of 3 second starts, after the same moves.
        self.cursor = False

    def cast_sessions(self):
        return []

    def answer_dialog(self, share):
        wait_until(self.dialog_open, 15, "the screen sharing dialog")
        last = [None]

        def settled():
            now = self.shot()
            same, last[0] = last[0] is not None and not now.diff(last[0]), now
            return same
        wait_until(settled, 10, "the dialog to settle")
        # The dialog's grey box: the monitor's card second (the first makes a new virtual output), and the
        # buttons at its bottom right, Share then Cancel.
        left, top, right, bottom = dialog_box(last[0])
        if share:
            card = (right - 175, top + 236)
            before = last[0].at(*card)
            self.g.input(f"move {card[0]} {card[1]}", "button 1 1", "button 1 0")
            wait_until(lambda: self.shot().at(*card) != before, 5, "the monitor's card marked")
            self.g.input(f"move {right - 137} {bottom - 26}", "button 1 1", "button 1 0")
        else:
            self.g.input(f"move {right - 50} {bottom - 26}", "button 1 1", "button 1 0")
        self.g.input("move 200 900")
        try:
            wait_until(lambda: not self.dialog_open(), 10, "the dialog to close")
        except Failure:
            self.shot().save_png(os.path.join(self.workdir, "dialog-left-open.png"))
            raise


def wait_face(r, cursor, sampled, name):
    """Waits until the ruler shows the classic face for `cursor` and colour `sampled` (-1: unread); then,
    independently of the renderer, the swatch's 6 x 6 inside shows the colour the test put on the screen."""
    shown = r.wait_face(320, True, True, cursor, sampled, name=name, what=name)
    if sampled >= 0:
        # Horizontal, scale at the bottom, 320 long: it starts at x 4 + 5 * 3 + 20 = 39, y 28.
        rgb = (sampled & 0xFF, sampled >> 8 & 0xFF, sampled >> 16 & 0xFF)
        inside = {shown.at(x, y) for x in range(39, 45) for y in range(28, 34)}
        check(inside == {rgb}, f"{name}: the swatch shows {inside}, not {rgb}")


def screen_cast_sessions(w):
    """mutter's screen cast sessions open, as its D-Bus objects (tests/tools/mutter_input's own among them)."""
    out = w.g.run(["gdbus", "introspect", "--session", "--dest", "org.gnome.Mutter.ScreenCast", "--object-path",
                   "/org/gnome/Mutter/ScreenCast/Session"]).stdout
    return re.findall(r"^\s*node (\S+)", out, re.M)


def section(text, name):
    m = re.search(r"^\[" + name + r"\]\n((?:[^\[].*\n?)*)", text, re.M)
    return dict(line.split("=", 1) for line in m.group(1).splitlines() if "=" in line) if m else None


# ---------------------------------------------------------------------------

def kept_without_loupe(w):
    """The settings the first scenario kept (the permission with them), without the loupe an earlier scenario
    may have left open: it would lie over what a scenario looks at."""
    return re.sub(r"^loupe(zoom)?=.*\n", "", kept(w), flags=re.M)


def kept(w):
    """The settings the first scenario kept, which must hold the permission (else a dialog would open where a
    scenario expects none, and it would fail for the first scenario's reason)."""
    check(w.folder, "needs the first scenario")
    with open(os.path.join(w.folder, "ruler.ini")) as f:
        text = f.read()
    check((section(text, "WAYLAND") or {}).get("token"), f"needs the permission the first scenario keeps: {text!r}")
    return text


def follow_the_pointer(w, r, where):
    """Over the native window's two halves, right at their border: the face shows the pointer and the
    colour under it, read from the Wayland window's own pixels."""
    if not w.cursor:
        skip_part("the pointer over the native window: the desktop's stream does not bring it reliably")
        return
    for x, colour in ((700, LEFT), (SPLIT - 1, LEFT), (SPLIT, RIGHT), (1500, RIGHT)):
        w.g.input(f"move {x} {where}")
        wait_face(r, (x, where), rgb_value(colour) if w.frames else -1,
                    f"the pointer at ({x}, {where}) over the native window")


def ruler_shown(w, r, x, y, what, name):
    """The monitor shows the ruler's window at (x, y) as it is. Looked at again until it does: its face may
    still change between the picture of the monitor and the one of the window, as a click lands or as the
    stream brings the pointer's place (KWin's picture showed the face with the pointer before a click, the
    window's own with the pointer after it, in about one first start in four on a loaded machine)."""
    last, looks = [], [0]

    def shown():
        last[:] = [w.shot(), r.image()]
        looks[0] += 1
        return last[0].crop(x, y, last[1].w, last[1].h).diff(last[1]) == []
    try:
        wait_until(shown, 5, what)
    except Failure:
        last[0].save_png(os.path.join(w.workdir, f"{name}-monitor.png"))
        last[1].save_png(os.path.join(w.workdir, f"{name}-ruler.png"))
        raise
    if looks[0] > 1:
        print(f"  {what}: shown at look {looks[0]}", flush=True)


def first_start(w, name):
    """A ruler that has never run, in a folder of its own that later scenarios use: the dialog answered with
    Share, then the pointer followed over the native window."""
    w.folder = os.path.join(w.workdir, name)
    r = start(w, w.t, w.folder, "[RULER]\nLeft=100\nTop=100\n")
    try:
        w.answer_dialog(share=True)
        follow_the_pointer(w, r, 600)
    except BaseException:
        r.stop()
        raise
    return r


@scenario
def the_first_start_asks_once_and_reads_wayland_windows(w):
    r = first_start(w, "kept")
    try:
        # Above the native window, whatever has the keyboard: a click on that window raises and focuses it.
        w.g.input("move 1200 900", "button 1 1", "button 1 0")
        if w.cursor:
            w.g.input("move 1210 900")
            wait_face(r, (1210, 900), rgb_value(RIGHT), "the face after the native window was clicked")
        ruler_shown(w, r, 100, 100, "the ruler above the native window clicked", "first")
        r.end()
    finally:
        r.stop()
    text = r.text()
    check(parse_ini(text) == {"left": "100", "top": "100", "width": "320", "orient": "1", "horizon": "1",
                              "blend": "0", "bgcolor": "3983595"}, f"saved {text!r}")
    token = (section(text, "WAYLAND") or {}).get("token", "")
    check(len(token) > 0, f"no permission kept: {text!r}")
    check(r.stderr() == "", f"said: {r.stderr()!r}")


@scenario
def a_second_start_shows_no_dialog(w):
    before = section(kept(w), "WAYLAND")
    r = start(w, w.t, w.folder)
    try:
        follow_the_pointer(w, r, 300)
        check(not w.dialog_open(), "a dialog opened")
        r.end()
    finally:
        r.stop()
    after = section(r.text(), "WAYLAND")
    check(after and after.get("token"), f"the permission was lost: {r.text()!r}")
    print(f"  token before {before.get('token')!r}, after {after.get('token')!r}", flush=True)


@scenario
def the_loupe_and_ctrl_c_read_wayland_windows(w):
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder)
    try:
        w.g.input(f"move {SPLIT - 2} 500")
        wait_face(r, (SPLIT - 2, 500), rgb_value(LEFT), "the pointer by the border")
        # Keys through XTest on the X display reach the ruler, which holds the X keyboard focus.
        w.key("l", "ctrl+c")
        w.wait_clipboard(hexcode(LEFT))
        loupe = wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": loupe") + "$"), 5, "the loupe")[0]
        # The screen as the loupe should see it: the native window's halves with the ruler over them.
        screen = bytearray()
        for y in range(MONITOR_H):
            screen += bytes(LEFT) * SPLIT + bytes(RIGHT) * (MONITOR_W - SPLIT)
        face = r.image()
        for row in range(face.h):
            i = ((100 + row) * MONITOR_W + 100) * 3
            screen[i:i + face.w * 3] = face.rgb[row * face.w * 3:(row + 1) * face.w * 3]
        # Ctrl+C has copied the colour: the panel shows it among the colours copied (the file keeps
        # them), newest first, eight at most.
        with open(os.path.join(w.folder, "ruler.ini")) as f:
            kept = (section(f.read(), "COLORS") or {}).get("history", "")
        history = [LEFT] + [tuple(int(c[i:i + 2], 16) for i in (1, 3, 5)) for c in kept.split(",")
                            if c and c != hexcode(LEFT)]
        expected, placed = w.expected_loupe(Image(MONITOR_W, MONITOR_H, bytes(screen)), (SPLIT - 2, 500), 8,
                                            history=history[:8])

        def shows():
            at = w.geometry(loupe)[:2]
            if at != placed:
                return False
            data = subprocess.run([*w.as_user, "import", "-window", loupe, "-depth", "8", "ppm:-"], env=w.env,
                                  capture_output=True, timeout=20).stdout
            return data and not Image(*read_ppm(data)).diff(expected)
        wait_until(shows, 5, "the loupe showing the native window's pixels round the pointer")
        r.end()
    finally:
        r.stop()


@scenario
def the_spacing_reads_wayland_windows(w):
    """E over the native window's left half: the spacing is that half, to the monitor's left edge and to the
    border with the right half, the monitor's height down; read from the Wayland window's pixels."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder, kept_without_loupe(w))
    try:
        w.g.input("move 700 600")
        wait_face(r, (700, 600), rgb_value(LEFT), "the pointer over the left half")
        w.key("e")
        want = expected_lines((700, 600), (0, 0, SPLIT, MONITOR_H))
        seen = [None]
        try:
            wait_until(lambda: seen.append(spacing_lines(w)) or seen[-1] == want, 5)
        except Failure:
            raise Failure(f"the lines over the native window: wanted {want}, shown {seen[-1]}")
        w.key("ctrl+c")
        w.wait_clipboard(f"{SPLIT} x {MONITOR_H}", "the size on the clipboard")
        r.end()
    finally:
        r.stop()


@scenario
def f_freezes_the_portals_picture_with_none_of_the_ruler_in_it(w):
    """F over the native window: the picture is the portal's frame taken once the ruler's windows were gone
    from it, shown under the ruler (the face's frame blue). Over the ruler itself Ctrl+C then copies the native
    window's left half, which lies under it, not the face. F again ends it."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder, kept_without_loupe(w))
    try:
        w.g.input("move 700 600")
        wait_face(r, (700, 600), rgb_value(LEFT), "the pointer over the left half")
        frozen = "^" + re.escape(TITLE + ": frozen") + "$"
        w.key("f")
        wait_until(lambda: w.windows_named(frozen), 10, "the frozen picture's window")
        wait_until(lambda: [r.image().at(x, y) for x, y in ((0, 0), (1, 1))] == [(0, 0, 0xFF)] * 2, 5,
                   "the face's frame blue")
        w.g.input("move 150 130")  # over the ruler, which stands at (100, 100)
        w.key("ctrl+c")
        w.wait_clipboard(hexcode(LEFT), "the native window under the ruler on the clipboard")
        w.key("f")
        wait_until(lambda: not w.windows_named(frozen), 5, "the frozen picture gone")
        r.end()
    finally:
        r.stop()


@scenario
def f_at_the_keyboard_windows_pixel_reads_the_window_under_it(w):
    """The one-pixel window through which the desktop hands the ruler the keyboard lies under the ruler's
    corner: F's picture holds none of it (nor a shadow round it), so the face and Ctrl+C at exactly that pixel
    read the native window there. The keys still reach the ruler while frozen and after (Right moves it a
    pixel each time, its keyboard window with it). All typed on the desktop's own keyboard."""
    check(w.folder, "needs the first scenario")

    def copy():
        w.g.input(f"key {CTRL_KEY} 1", f"tap {C_KEY}", f"key {CTRL_KEY} 0")

    def frozen_face(x, y, colour, what):
        expect_face(r, face_oracle.compose(320, True, True, "320", (x, y), colour, face_oracle.classic_marks(320),
                                           BG_RGB, frozen=True), what)
    # A folder of its own: the place it saves is not the one the later scenarios expect.
    r = start(w, w.t, os.path.join(w.workdir, "frozen corner"), kept_without_loupe(w))
    try:
        helper = wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": keys") + "$"), 5,
                            "the keyboard's window")[0]
        wait_until(lambda: w.geometry(helper)[:2] == (100, 100), 5, "the keyboard's window under the ruler's corner")
        wait_until(lambda: w.run("xdotool", "getwindowfocus", check=False).strip() == helper, 5,
                   "the keyboard's window given the keyboard")
        frozen = "^" + re.escape(TITLE + ": frozen") + "$"
        if w.frames:
            w.g.input("move 700 600")
            wait_face(r, (700, 600), rgb_value(LEFT), "the pointer over the left half")
        refused = "ruler: cannot freeze the screen"

        def freeze():
            """F, again while the ruler says it cannot freeze before the sharing has started (on KDE nothing
            else shows when it has)."""
            said = r.stderr().count(refused)
            w.g.input(f"tap {F_KEY}")
            wait_until(lambda: w.windows_named(frozen) or r.stderr().count(refused) > said, 10,
                       "the frozen picture's window, or a word that the screen cannot be frozen yet")
            return w.windows_named(frozen)
        picture = wait_until(freeze, 10, "the frozen picture's window", interval=0)[0]
        if w.frames:
            # A colour copied elsewhere first, so that the copy at the corner is seen to happen.
            w.g.input("move 1500 600")
            frozen_face(1500, 600, RIGHT, "frozen over the right half")
            copy()
            w.wait_clipboard(hexcode(RIGHT), "the right half on the clipboard")
            w.g.input("move 100 100")
            frozen_face(100, 100, LEFT, "frozen at the keyboard window's pixel")
            copy()
            w.wait_clipboard(hexcode(LEFT), "the native window at the keyboard window's pixel on the clipboard")
            # The whole picture, as its window holds it: the native window's two halves and nothing else.
            shown = w.window_image(picture)
            ours = [(x, y, shown.at(x, y)) for y in range(shown.h) for x in range(shown.w)
                    if shown.at(x, y) != (LEFT if x < SPLIT else RIGHT)]
            if ours:
                shown.save_png(os.path.join(w.workdir, "frozen-corner.png"))
                box = [f(p[i] for p in ours) for f, i in ((min, 0), (min, 1), (max, 0), (max, 1))]
                check(False, f"the frozen picture holds {len(ours)} pixels of ours, from {box[:2]} to {box[2:]}: "
                             f"{ours[:4]}")
        else:
            skip_part("the colours in the frozen picture: the desktop's stream brings no frames")
        for n, what in ((1, "while frozen"), (2, "after F ended")):
            if n == 2:
                w.g.input(f"tap {F_KEY}")
                wait_until(lambda: not w.windows_named(frozen), 5, "the frozen picture gone")
            w.g.input(f"tap {RIGHT_KEY}")
            wait_until(lambda: r.geometry()[:2] == (100 + n, 100), 5, f"the ruler {n} pixel(s) right, by Right {what}")
            wait_until(lambda: w.geometry(helper)[:2] == (100 + n, 100), 5, f"the keyboard's window moved {what}")
        r.end()
    finally:
        r.stop()
    check(parse_ini(r.text())["left"] == "102", f"saved {r.text()!r}")


@scenario
def a_guide_and_a_pin_are_never_read_through_the_portal(w):
    """G and P over the native window lay a guide across the monitor and a cross at the pointer; with the
    pointer back on the guide's row and on the pin's label the face reads the Wayland window's colour, as the
    portal's frames show it, never the guide's dashes, the label's colour or a shadow GNOME draws round them."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder, kept_without_loupe(w))
    try:
        w.g.input("move 700 600")
        wait_face(r, (700, 600), rgb_value(LEFT), "the pointer over the left half")
        w.key("g", "p")
        wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": pin") + "$"), 5, "the pin")
        for x, y, what in ((900, 600, "on the guide's row"), (1500, 600, "on the guide over the right half"),
                           (700 + 8 + 5, 600 + 8 + 5, "on the pin's label")):
            w.g.input(f"move {x} {y}")
            wait_face(r, (x, y), rgb_value(LEFT if x < SPLIT else RIGHT) if w.frames else -1,
                        f"the pointer {what}")
        w.key("ctrl+shift+g", "ctrl+shift+p")
        r.end()
    finally:
        r.stop()


@scenario
def the_ruler_reads_the_true_colour_right_beside_its_edges(w):
    """mutter draws a shadow some 17 pixels wide round an opaque X11 window without a frame, and the portal's
    frames the ruler reads show it: none must lie round the ruler's own window. The face and Ctrl+C 1 to 3
    pixels outside its edges read the native window's own colour, and the monitor shows nothing of ours round
    the ruler, which shows there exactly as its window holds it; nor round the loupe (L). Started translucent
    (blend=1), the native window shows through the face from the start; middle clicks make it opaque,
    translucent and opaque again. All typed on the desktop's own input."""
    check(w.folder, "needs the first scenario")
    # A folder of its own: it starts translucent, and the later scenarios' settings are the first one's.
    text = re.sub(r"^blend=.*\n", "", kept_without_loupe(w), flags=re.M).replace("[RULER]\n", "[RULER]\nblend=1\n")
    check("blend=1" in text, f"no [RULER] section in {text!r}")
    r = start(w, w.t, os.path.join(w.workdir, "beside the edges"), text)
    try:
        x, y, rw, rh = wait_until(lambda: r.geometry()[:2] == (100, 100) and r.geometry(), 5, "the ruler at (100, 100)")
        face_bg = r.image().at(150, 50)  # the face's own colour, where no readout or mark lies

        def blended(a, b):
            return tuple((p * 192 + q * 63) // 255 for p, q in zip(a, b))

        def translucent():
            seen = w.shot().at(x + 150, y + 50)
            return seen != face_bg and all(abs(p - q) <= 3 for p, q in zip(seen, blended(face_bg, LEFT)))

        def opaque():
            return w.shot().at(x + 150, y + 50) == face_bg
        wait_until(translucent, 5, "the face started translucent, the native window showing through it")
        for n, (shows, what) in enumerate(((opaque, "an opaque face"), (translucent, "a translucent face"),
                                           (opaque, "an opaque face"))):
            w.g.input(f"move {x + 150} {y + 50}", "button 2 1", "button 2 0")
            wait_until(shows, 5, f"{what} after middle click {n + 1}")
        ruler_shown(w, r, x, y, "the opaque ruler as its window holds it", "beside-edges")
        nothing_of_ours_round(w, [(x, y, rw, rh)], "the ruler")
        if not w.frames:
            skip_part("the colours beside the ruler: the desktop's stream brings no frames")
            r.end()
            return
        for px, py, what in ((x - 2, y + 30, "2 pixels left of the ruler"), (x + 150, y - 1, "1 pixel above it"),
                             (x + rw + 2, y + 30, "3 pixels right of it"), (x + 150, y + rh + 1, "2 pixels below it"),
                             (x - 2, y - 2, "2 pixels beyond its top-left corner")):
            w.g.input(f"move {px} {py}")
            wait_face(r, (px, py), rgb_value(LEFT), f"the pointer {what}")
        # Ctrl+C at the corner, after a copy elsewhere so that the corner's is seen to happen.
        for px, py, colour in ((1500, 600, RIGHT), (x - 2, y - 2, LEFT)):
            w.g.input(f"move {px} {py}")
            wait_face(r, (px, py), rgb_value(colour), f"the pointer at ({px}, {py}) to copy")
            w.g.input(f"key {CTRL_KEY} 1", f"tap {C_KEY}", f"key {CTRL_KEY} 0")
            w.wait_clipboard(hexcode(colour), f"the colour at ({px}, {py}) on the clipboard")
        # The loupe, beside the pointer there: nothing of ours round it either (the copy's note gone first).
        wait_until(lambda: not w.windows_named("^" + re.escape(TITLE + ": note") + "$"), 5, "the copy's note gone")
        w.g.input(f"tap {L_KEY}")
        loupe = wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": loupe") + "$"), 5, "the loupe")[0]

        def loupe_shown():
            lx, ly, lw, lh = w.geometry(loupe)
            return w.shot().crop(lx, ly, lw, lh).diff(w.window_image(loupe)) == [] and (lx, ly, lw, lh)
        nothing_of_ours_round(w, [(x, y, rw, rh), wait_until(loupe_shown, 5, "the loupe as its window holds it")],
                              "the ruler and the loupe")
        r.end()
    finally:
        r.stop()


def nothing_of_ours_round(w, rects, what, band=24):
    """The monitor within `band` pixels of the rectangles (x, y, width, height) of our windows and outside
    them all shows the native window's own colours: no shadow, nothing else of ours."""
    shot = w.shot()
    ours = set()
    for x, y, rw, rh in rects:
        for py in range(max(0, y - band), min(MONITOR_H, y + rh + band)):
            for px in range(max(0, x - band), min(MONITOR_W, x + rw + band)):
                if not any(a <= px < a + c and b <= py < b + d for a, b, c, d in rects) and \
                        shot.at(px, py) != (LEFT if px < SPLIT else RIGHT):
                    ours.add((px, py, shot.at(px, py)))
    if ours:
        shot.save_png(os.path.join(w.workdir, "round-ours.png"))
        darkest = min(ours, key=lambda p: sum(p[2]))
        check(False, f"round {what} {len(ours)} pixels are not the native window's, from "
                     f"{min(p[0] for p in ours), min(p[1] for p in ours)} to "
                     f"{max(p[0] for p in ours), max(p[1] for p in ours)}, the darkest {darkest}")


@scenario
def a_resting_pointer_is_read_once_the_first_frame_comes(w):
    """The pointer rests over the native window from before the ruler starts to the end. The face is drawn
    before the portal's first frame has come (the colour unread then); once it has come, the face shows the
    window's colour under the pointer without a move to wake it."""
    check(w.folder, "needs the first scenario")
    w.g.input("move 700 600")
    # XWayland told too, which otherwise knows only where the pointer last crossed an X11 window: the face
    # drawn before the first frame shows the right position then, and the first frame's pointer is no news.
    w.xdo("mousemove", 700, 600)
    r = start(w, w.t, w.folder, kept_without_loupe(w))
    try:
        wait_face(r, (700, 600), rgb_value(LEFT), "the colour under the resting pointer")
        r.end()
    finally:
        r.stop()


@scenario
def keys_typed_at_start_reach_the_ruler_after_a_wayland_window_had_them(w):
    """A Wayland window has the keyboard (clicked) as the ruler starts: the keys typed next, through the
    desktop's own keyboard, are the ruler's, as on X11 where it takes the keyboard as it shows."""
    check(w.folder, "needs the first scenario")
    w.g.input("move 800 700", "button 1 1", "button 1 0")  # the native window takes the keyboard
    time.sleep(0.5)
    # A folder of its own: the place it saves is not the one the later scenarios expect.
    r = start(w, w.t, os.path.join(w.workdir, "typed"), kept_without_loupe(w))
    try:
        x = r.geometry()[0]

        def typed():  # typed again while the first press went elsewhere: the ruler may be a moment late
            w.g.input(f"tap {RIGHT_KEY}")
            time.sleep(0.3)
            return r.geometry()[0] > x
        wait_until(typed, 5, "the ruler moved right by Right, typed after it showed", interval=0)
        r.end()
    finally:
        r.stop()


@scenario
def a_fast_move_onto_the_loupe_reads_the_window_not_the_loupe(w):
    """The screen comes through the portal a frame or more late: a fast move lands the pointer where the
    loupe stood a moment before (its panel); the face, watched picture by picture right after, must never
    show the loupe's own panel colour as the colour under the pointer."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder)
    try:
        seen = []
        for n in range(6):
            w.g.input("move 300 300")
            wait_face(r, (300, 300), rgb_value(LEFT), f"the pointer at (300, 300), try {n + 1}")
            if n == 0:
                w.key("l")
            loupe = wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": loupe") + "$"), 5, "the loupe")[0]

            def at():
                return w.geometry(loupe)
            x, y, lw, lh = wait_until(lambda: at()[0] > 300 and at(), 5, "the loupe beside the pointer")
            time.sleep(0.4)  # at rest: the loupe's picture is on the screen, and in the frames
            tx, ty = x + lw // 2, y + lh - 6  # in its panel, where its own pixels are the panel's colour
            wrong = w.expected_face(320, True, True, BG, (tx, ty), rgb_value(BG_RGB))
            w.g.input(f"move {tx} {ty}")
            for _ in range(6):
                if not r.image().diff(wrong):
                    seen.append(n + 1)
            # And then the window's own colour there, once a frame shows it.
            wait_face(r, (tx, ty), rgb_value(LEFT if tx < SPLIT else RIGHT), f"the window's colour, try {n + 1}")
        check(not seen, f"the face showed the loupe's panel colour as the colour under the pointer (tries {seen})")
        r.end()
    finally:
        r.stop()


@scenario
def the_resting_ruler_follows_the_pointer_over_wayland_windows_for_long(w):
    """The pointer stops, the ruler sleeps, the pointer moves on over the native window: the stream's cursor
    wakes it. The test build's polls while asleep come once a minute here, so only that wake-up can show a
    move within seconds. Sixty stops and moves, as a long session makes: frames the ruler held and never gave
    back to their stream would run out well before the end, and the face would stop following."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder, kept_without_loupe(w), test_build=True,
              env=dict(w.env, RULER_TEST_RESTING_POLL_MS="60000"))
    try:
        for n in range(60):
            x = 500 + 17 * n
            colour = LEFT if x < SPLIT else RIGHT
            time.sleep(0.3)  # four still ticks, then asleep until the next poll, a minute away
            w.g.input(f"move {x} {400 + n}")
            wait_face(r, (x, 400 + n), rgb_value(colour), f"the pointer at ({x}, {400 + n}), stop {n + 1}")
        r.end()
    finally:
        r.stop()


def dialog_box(shot):
    """Where the sharing dialog stands in a picture of the monitor: the rows and columns with more than a
    hundred of its light grey pixels (the native window's two colours and the ruler's face have none)."""
    def grey(p):
        return min(p) >= 200 and max(p) - min(p) <= 12
    rows = [y for y in range(0, shot.h, 2) if sum(grey(shot.at(x, y)) for x in range(0, shot.w, 4)) > 25]
    cols = [x for x in range(0, shot.w, 2) if sum(grey(shot.at(x, y)) for y in range(0, shot.h, 4)) > 25]
    check(rows and cols, "no dialog in the picture")
    return cols[0], rows[0], cols[-1] + 1, rows[-1] + 1


@scenario
def a_new_users_first_ruler_leaves_the_sharing_dialog_in_view(w):
    """A first start with no settings file: the ruler would stand in the middle of the monitor, where the
    desktop's sharing dialog shows too. While the dialog is up no pixel of the ruler lies on it (it stands
    at the monitor's top edge); once the dialog is answered the ruler is back in the middle, and that is
    the place it saves."""
    before = w.casts_before_ruler
    if before is not None:
        wait_until(lambda: set(w.cast_sessions()) <= before, 10, "the last ruler's screen cast session to end")
    folder = os.path.join(w.workdir, "newcomer")
    w.g.input("move 200 900")  # over the native window, away from the dialog
    r = start(w, w.t, folder)
    try:
        wait_until(w.dialog_open, 15, "the screen sharing dialog")
        shot = []

        def dialog_clear():
            shot[:] = [w.shot("dialog")]
            left, top, right, bottom = dialog_box(shot[0])
            face = [(x, y) for y in range(top, bottom) for x in range(left, right) if shot[0].at(x, y) == BG_RGB]
            return not face
        try:
            wait_until(dialog_clear, 5, "the dialog with no pixel of the ruler on it")
        finally:
            shot[0].save_png(os.path.join(w.workdir, "newcomer-dialog.png"))
        x, y, width, height = r.geometry()
        check((width, height) == (320, 80) and y == 0, f"the ruler aside at {(x, y, width, height)}")
        w.answer_dialog(share=False)
        middle = ((MONITOR_W - 320) // 2, (MONITOR_H - 80) // 2, 320, 80)
        wait_until(lambda: r.geometry() == middle, 5, f"the ruler back in the middle, at {middle}")
        r.end()
    finally:
        r.stop()
    saved = parse_ini(r.text())
    check((saved.get("left"), saved.get("top")) == (str(middle[0]), str(middle[1])), f"saved {r.text()!r}")


@scenario
def a_refused_dialog_leaves_the_ruler_as_without_the_portal(w):
    # NOTE: xdg-desktop-portal-gnome 43.1 can exit when a screen cast session ends while its dialog is open
    # (the ruler then says "could not start"): the last scenario's session must have ended first.
    before = w.casts_before_ruler
    wait_until(lambda: set(w.cast_sessions()) <= before, 10, "the last ruler's screen cast session to end")
    folder = os.path.join(w.workdir, "refused")
    ini = "[RULER]\nLeft=100\nTop=100\nwidth=400\n"
    r = start(w, w.t, folder, ini)
    try:
        w.answer_dialog(share=False)
        w.g.input("move 700 600")
        wait_until(lambda: "ruler: " in r.stderr(), 5, "a word on standard error")
        r.end()
    finally:
        r.stop()
    lines = r.stderr().splitlines()
    check(len(lines) == 1 and "refused" in lines[0], f"said: {r.stderr()!r}")
    text = r.text()
    check(text.startswith("[RULER]\nLeft=100\nTop=100\nwidth=400\n") and section(text, "WAYLAND") is None,
          f"saved {text!r}")


@scenario
def a_stream_ended_from_outside_is_survived(w):
    """The sharing ends while the ruler runs (the desktop's portal back end ends; the user stopping it from
    the desktop's indicator ends the cast the same way): one line on standard error, the colours as without
    the portal, and the ruler goes on and saves. Last: the portal has no back end afterwards."""
    check(w.folder, "needs the first scenario")
    r = start(w, w.t, w.folder)
    try:
        w.g.input("move 800 700")
        wait_face(r, (800, 700), rgb_value(LEFT), "the colour before the end")
        # The desktop stops sharing: its portal back end ends, and mutter ends the cast with it.
        backend = [pid for pid in subprocess.run(["pgrep", "-u", str(USER), "-f", "xdg-desktop-portal-gnome"],
                                                 capture_output=True, text=True).stdout.split()
                   if w.g.owns(int(pid))]
        check(backend, "no portal back end to stop")
        for pid in backend:
            os.kill(int(pid), signal.SIGKILL)
        wait_until(lambda: "ruler: " in r.stderr(), 5, "a word on standard error")
        # The X server still sees the ruler's own window: the pointer over it is read there.
        w.g.input("move 150 150")
        wait_face(r, (150, 150), -1, "the face after the end, over the ruler itself (X cannot read the root)")
        check(r.proc.poll() is None, "the ruler ended")
        r.end()
    finally:
        r.stop()
    lines = r.stderr().splitlines()
    check(len(lines) == 1 and "ended" in lines[0], f"said: {r.stderr()!r}")
    check(parse_ini(r.text())["left"] == "100", f"saved {r.text()!r}")


@scenario
def keys_reach_the_ruler_clicked_after_a_wayland_window(w):
    """The native window has the keyboard (clicked); a click on the ruler gives it the keys: Right moves it a
    pixel, and it stays above the native window, clicked again. Last, as the portal has no back end any more
    (the scenario before): the keys do not need it."""
    check(w.folder, "needs the first scenario")
    # The permission kept (no dialog), but not the loupe an earlier scenario left open: it would lie over the
    # ruler where the pointer last was, and the comparison below is of the ruler alone.
    r = start(w, w.t, w.folder, kept_without_loupe(w))
    try:
        w.g.input("move 800 700", "button 1 1", "button 1 0")  # the native window takes the keyboard
        time.sleep(0.5)
        w.g.input("move 200 120", "button 1 1", "button 1 0")  # the ruler's face, away from its close mark
        time.sleep(0.5)
        for n in (1, 2):
            w.g.input(f"tap {RIGHT_KEY}")
            wait_until(lambda: r.geometry()[:2] == (100 + n, 100), 5, f"the ruler {n} pixel(s) right, by Right")
        # The one-pixel window that takes GNOME's keyboard for the ruler goes with it, under its corner.
        helper = wait_until(lambda: w.run("xdotool", "search", "--name", "^" + re.escape(TITLE + ": keys") + "$",
                                          check=False).split(), 5, "the keyboard's window")[0]

        def helper_at():
            return w.geometry(helper)[:2]
        wait_until(lambda: helper_at() == (102, 100), 5, "the keyboard's window under the ruler moved by Right")
        w.g.input("move 800 700", "button 1 1", "button 1 0")
        ruler_shown(w, r, 102, 100, "the ruler above the native window clicked again", "keys")
        r.end()
    finally:
        r.stop()
    check(parse_ini(r.text())["left"] == "102", f"saved {r.text()!r}")


# ---------------------------------------------------------------------------
# A desktop at 200 %, in a session of its own: mutter with fractional scaling available, so that both of its
# layouts can be set (the physical one is GNOME's own with whole-number scales).

SCALED = Registry()
scaled = SCALED


@scenario
def global_keys_come_through_the_desktops_portal_where_it_has_one(w):
    """globalkeys=1 in a Wayland session, where X11's grabs see no key typed into a Wayland window: KDE's
    GlobalShortcuts portal binds the ruler's two keys, and pressed while a Wayland window has the keyboard they
    fire: Ctrl+Alt+R brings the ruler's corner to the pointer and gives it the keyboard, Ctrl+Alt+C copies
    what is under the pointer (here a pin's label). GNOME 43 has no such portal: a line says so, and the ruler
    goes on."""
    check(w.folder, "needs the first scenario")
    w.g.input("move 800 700", "button 1 1", "button 1 0")  # the native window takes the keyboard
    r = start(w, w.t, os.path.join(w.workdir, "global keys"),
              kept_without_loupe(w).replace("[RULER]\n", "[RULER]\nglobalkeys=1\n"))
    try:
        if isinstance(w, KdeWorld):
            # NOTE: KDE 5.27 binds the keys CreateSession's options name (BindShortcuts only opens its settings);
            # xdg-desktop-portal 1.16 gives it no app id for a program started outside a desktop's app scope,
            # and it binds them all the same.
            said = "ruler: keys from other programs bound by the desktop: Ctrl+Alt+C as Ctrl+Alt+C, " \
                   "Ctrl+Alt+R as Ctrl+Alt+R"
            wait_until(lambda: "bound by the desktop" in r.stderr(), 20, "the desktop to answer the binding")
            check(r.stderr().count(said) == 1, f"said {r.stderr()!r}")

            def chord(key):
                w.g.input(f"key {CTRL_KEY} 1", f"key {ALT_KEY} 1", f"tap {key}", f"key {ALT_KEY} 0",
                          f"key {CTRL_KEY} 0")
            # XWayland knows the pointer over X11 windows only (the stream does not bring it reliably): each
            # key is pressed over the ruler or its pin.
            x, y = r.geometry()[:2]
            w.g.input(f"move {x + 50} {y + 20}")
            chord(R_KEY)
            wait_until(lambda: r.geometry()[:2] == (x + 50, y + 20), 10, "the ruler's corner at the pointer")
            # It has the keyboard: P pins a cross at the pointer with its position, and its label below right.
            w.g.input(f"move {x + 100} {y + 40}", f"tap {P_KEY}")
            wait_until(lambda: w.windows_named("^" + re.escape(TITLE + ": pin") + "$"), 5, "the pin")
            # NOTE: KWin's headless screen gives the screen portal's stream no frames: no colour under the
            # pointer is read in this session, and the copy key over a colour copies nothing. Over a pin's label
            # it copies what the label says, read nowhere.
            w.g.input("move 1400 300", "button 1 1", "button 1 0")  # the native window takes the keyboard back
            w.g.input(f"move {x + 113} {y + 53}")  # on the label
            wanted = f"X {x + 100}  Y {y + 40}"

            check(w.clipboard() != wanted, "the clipboard holds the label before the key")
            chord(C_KEY)
            w.wait_clipboard(wanted, "the pin's label on the clipboard, by Ctrl+Alt+C", 10)
        else:
            said = "ruler: this desktop gives X11 programs no keys from other programs"
            wait_until(lambda: said in r.stderr(), 15, "the line that says there are none")
            check(r.stderr().count(said) == 1, f"said {r.stderr()!r}")
        r.end()
    finally:
        r.stop()


def xft_dpi(w, dpi):
    """What gnome-settings-daemon tells X11 programs of the desktop's scale (the tests' session has none)."""
    subprocess.run([*w.as_user, "xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", env=w.env, text=True, check=True,
                   timeout=10)


def with_permission(w, ruler_keys):
    """A settings file with these keys and the permission the first start kept."""
    with open(os.path.join(w.folder, "ruler.ini")) as f:
        token = (section(f.read(), "WAYLAND") or {}).get("token", "")
    return f"[RULER]\nLeft=100\nTop=100\n{ruler_keys}[WAYLAND]\ntoken={token}\n"


def expect_face(r, face, name):
    wait_picture(r.image, face, name, os.path.join(r.s.workdir, "failures"), re.sub(r"\W+", "-", name))


@scaled
def the_scaled_sessions_first_start_asks(w):
    r = first_start(w, "scaled")
    try:
        r.end()
    finally:
        r.stop()
    check((section(r.text(), "WAYLAND") or {}).get("token"), f"no permission kept: {r.text()!r}")


@scaled
def at_200_percent_x11_windows_are_shown_pixel_for_pixel_and_the_face_is_drawn_at_scale_2(w):
    """GNOME's own layout at 200 %: XWayland keeps the monitor's pixels and X11 windows are shown as they are;
    with Xft.dpi at 192, as gnome-settings-daemon sets it, the face is drawn at scale 2: in logical pixels the
    classic face for half the length, enlarged, over the native window's pixels read through the portal."""
    check(w.folder, "needs the first start")
    w.g.scale_monitor(2, logical=False)
    xft_dpi(w, 192)
    r = start(w, w.t, w.folder, with_permission(w, "width=640\nunit=lpx\n"))
    try:
        wait_until(lambda: r.geometry() == (100, 100, 640, 160), 5, "the ruler 160 thick")
        w.g.input("move 700 600")
        doc = face_oracle.compose(320, True, True, "320", (700, 600), LEFT, face_oracle.classic_marks(320), BG_RGB)
        expect_face(r, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "lpx at scale 2 in GNOME at 200 %")
        # Not enlarged a second time: the monitor shows the window's pixels as they are.
        check(w.shot().crop(100, 100, 640, 160).diff(r.image()) == [], "the monitor shows the ruler enlarged")
        r.end()
    finally:
        r.stop()
        xft_dpi(w, 96)


@scaled
def with_fractional_scaling_gnome_enlarges_x11_windows_and_the_ruler_counts_the_screens_pixels(w):
    """The logical layout at 200 %: XWayland sees a monitor of 960 x 540 and GNOME enlarges X11 windows
    itself. The ruler draws at scale 1 (never enlarged twice), and in pixels counts the screen's own: its 320
    points are 640 pixels, a number every 40, "PX" after the length; the pointer's position stays in the
    desktop's points."""
    check(w.folder, "needs the first start")
    w.g.scale_monitor(2, logical=True)
    r = start(w, w.t, w.folder, with_permission(w, ""))
    try:
        wait_until(lambda: r.geometry() == (100, 100, 320, 80), 5, "the ruler at scale 1")
        w.g.input("move 700 600")  # the monitor's pixels: (350, 300) in the desktop's points
        doc = face_oracle.compose(320, True, True, "640", (350, 300), LEFT, face_oracle.classic_marks(320, 2),
                                  BG_RGB)
        expect_face(r, face_oracle.scaled(doc, 1, True, True, "640", "PX"), "screen pixels at 200 % logical")
        # Enlarged by GNOME: 640 x 160 pixels of the monitor from (200, 200), its grey frame on the last of them.
        shot = w.shot()
        grey = (0x80, 0x80, 0x80)
        seen = {"inside": shot.at(500, 280), "right frame": shot.at(839, 280), "top frame": shot.at(700, 200)}
        check(seen == {"inside": BG_RGB, "right frame": grey, "top frame": grey}, f"the monitor shows {seen}")
        r.end()
    finally:
        r.stop()
        w.g.scale_monitor(1, logical=True)


# ---------------------------------------------------------------------------

# ---------------------------------------------------------------------------
# KDE Plasma: the scenarios that need no frames from the stream (see KdeWorld), in the same order.

KDE = ["the_first_start_asks_once_and_reads_wayland_windows", "a_second_start_shows_no_dialog",
       "f_at_the_keyboard_windows_pixel_reads_the_window_under_it",
       "the_ruler_reads_the_true_colour_right_beside_its_edges",
       "keys_typed_at_start_reach_the_ruler_after_a_wayland_window_had_them",
       "a_new_users_first_ruler_leaves_the_sharing_dialog_in_view",
       "a_refused_dialog_leaves_the_ruler_as_without_the_portal", "keys_reach_the_ruler_clicked_after_a_wayland_window",
       "global_keys_come_through_the_desktops_portal_where_it_has_one"]
KDE_NO_FRAMES = "KWin's headless screen gives the portal's stream no frames, so there are no colours to read"
KDE_LEFT = {
    "a_stream_ended_from_outside_is_survived": "it stops GNOME's own portal back end",
}


def gnome_sessions():
    return [("gnome", lambda workdir, tools: GnomeSession(workdir, tools, "gnome"), World, SCENARIOS, []),
            ("gnome-scaled", lambda workdir, tools: GnomeSession(workdir, tools, "gnome-scaled", True), World, SCALED,
             [])]


def kde_sessions():
    chosen = [f for f in SCENARIOS if f.__name__ in KDE]
    left = [(f, KDE_LEFT.get(f.__name__, KDE_NO_FRAMES)) for f in SCENARIOS if f not in chosen]
    return [("kde", lambda workdir, tools: kde.KdeSession(workdir, tools), KdeWorld, chosen, left)]


# The desktops --desktop names: the class of their session (the programs it needs, its tools for input and
# pictures) and the sessions of a run, each as (name, how to start it, its World, the scenarios to run, those
# left out with why).
DESKTOPS = {"gnome": (GnomeSession, gnome_sessions), "kde": (kde.KdeSession, kde_sessions)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--desktop", choices=sorted(DESKTOPS), default="gnome")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--program", help="the ruler to test (default: BUILD/ruler)")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    session_class, sessions = DESKTOPS[a.desktop]
    plan = sessions()
    missing = session_class.missing_programs()
    tools = (session_class.input_tool, session_class.shot_tool, "wayland_colours")
    needs = [t for t in tools if not os.path.exists(os.path.join(build, "tests", t))]
    if os.geteuid() != 0 or missing or needs:
        why = "needs root to run the session as another user" if os.geteuid() != 0 else \
            f"missing {' '.join(missing + needs)}"
        results = Results()
        for fn in [fn for _, _, _, chosen, left in plan for fn in chosen + [f for f, _ in left]]:
            results.skip(fn.__name__, why)
        results.close()
        return 0
    faulthandler.dump_traceback_later(600, exit=False)  # where a hang hangs, in the log
    workdir = session_workdir(f"ruler-e2e-{a.desktop}-", USER)
    if not workdir:
        return 1
    results = Results()
    for name, open_session, world, scenarios, left in plan:
        for fn, why in left:
            if not a.names or fn.__name__ in a.names:
                results.skip(fn.__name__, why)
        # Named scenarios run in the order named, as often as named (to chase a flaky one).
        known = {f.__name__: f for f in scenarios}
        chosen = [known[n] for n in a.names if n in known] if a.names else scenarios
        if not chosen:
            continue
        with open_session(workdir, os.path.join(build, "tests")) as g:
            shown = colours_shown(g, ["colours", "%02X%02X%02X" % LEFT, "%02X%02X%02X" % RIGHT],
                                  (MONITOR_W, MONITOR_H))
            if shown:
                print(f"FAIL the native window: {shown!r}")
                return 1
            run_in(world(g, build, workdir), a.program, chosen, results)
    return finish_run(results, workdir, a.keep)


if __name__ == "__main__":
    sys.exit(main())
