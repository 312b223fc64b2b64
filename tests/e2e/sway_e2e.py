#!/usr/bin/env python3
"""End-to-end tests of the ruler on a wlroots desktop: a headless sway (tests/e2e/sway.py) with a native
Wayland window of two known colours filling the output (tests/tools/wayland_colours: the left half one
colour, the right half another), input through a virtual pointer and keyboard kept for the whole run
(tests/tools/wlr_input), pictures through grim.

    sway_e2e.py --build build [scenario ...]
"""
import argparse
import faulthandler
import os
import re
import sys

import face_oracle
from harness import (BG_RGB, TITLE, Desktop, DesktopTarget, Failure, Image, Registry, Results, Ruler, check,
                     colours_shown, finish_run, parse_ini, run_in, session_workdir, wait_picture, wait_until)
from sway import OUTPUT_H, OUTPUT_W, USER, SwaySession, missing_programs

LEFT, RIGHT = (0xC8, 0x1E, 0x3C), (0x1E, 0xA0, 0x50)  # the native window's halves
SPLIT = OUTPUT_W // 2  # the first column of the right half

SWAY = Registry()
scenario = SWAY

# The environment that runs the ruler through XWayland, as an X11 program.
XWAYLAND_ENV = {"RULER_BACKEND": "x11"}


class World(Desktop):
    """The session (its X display, as its user sees it), the ruler as the session's user runs it (`t`), and what
    the scenarios share."""

    def __init__(self, session, build, workdir):
        super().__init__(session.env, session.as_user, USER)
        self.s, self.build, self.workdir = session, build, workdir
        self.t = DesktopTarget(build, USER)


def native_window_shown(w, what):
    """The output shows the native window's two halves, away from the ruler (top left)."""
    def shown():
        img = w.s.shot()
        return {p: img.at(*p) for p in ((700, 600), (SPLIT - 1, 900), (SPLIT, 900), (1500, 600))}
    want = {(700, 600): LEFT, (SPLIT - 1, 900): LEFT, (SPLIT, 900): RIGHT, (1500, 600): RIGHT}
    wait_until(lambda: shown() == want, 5, what)


# ---------------------------------------------------------------------------

@scenario
def under_xwayland_the_ruler_leaves_the_desktop_to_its_windows(w):
    """The ruler as an X11 program under XWayland: sway tiles every X11 window it manages over the whole
    output, so the ruler makes none (it places its own), the native window stays in view around it, and one
    line says what works there. The pointer drags it all the same, and it saves where it was left."""
    r = Ruler(w, w.t, os.path.join(w.workdir, "xwayland"), "[RULER]\nLeft=100\nTop=100\n",
              env=dict(w.env, **XWAYLAND_ENV))
    seen = [None]
    try:
        wid = wait_until(lambda: w.windows_named("^" + re.escape(TITLE) + r" \("), 15, "the ruler's X11 window")[0]
        wait_until(lambda: w.geometry(wid) == (100, 100, 320, 80), 5, "the ruler at (100, 100)")
        # Its face on the output, as its window holds it (the pointer away from it).
        w.s.input("move 1200 900")
        wait_until(lambda: w.s.shot(x=100, y=100, w=320, h=80).diff(w.window_image(wid)) == [], 5,
                   "the ruler's face on the output")
        views = w.s.views()
        check([v[0] for v in views] == ["colours 1"], f"sway manages {views}")
        native_window_shown(w, "the native window around the ruler")
        wait_until(lambda: r.stderr(), 5, "the line that says what works")
        lines = r.stderr().splitlines()
        check(len(lines) == 1 and "wlroots" in lines[0] and "X11 windows only" in lines[0], f"said {lines}")
        # A drag moves it by the pointer's move. (One move: XWayland counts the pointer's place in the window
        # it is over from where sway last showed that window, so a move that comes while the ruler's window
        # is on its way counts the window's move twice.)
        w.s.input("move 200 120", "button 1 1", "move 260 160", "button 1 0")
        seen = []
        wait_until(lambda: seen.append(w.geometry(wid)[:2]) or seen[-1] == (160, 140), 5,
                   "the ruler dragged by (60, 40)")
        native_window_shown(w, "the native window around the ruler moved")
        r.end()
    except Failure as e:
        raise Failure(f"{e}; the ruler was at {seen[-1]}")
    finally:
        r.stop()
    saved = parse_ini(r.text())
    check((saved["left"], saved["top"]) == ("160", "140"), f"saved {r.text()!r}")


# ---------------------------------------------------------------------------
# The ruler as a Wayland program: layer surfaces on the overlay layer. The pointer is known over its own
# surfaces only; F freezes the outputs and reads everything on the picture, with the pointer's image taken away.

F_KEY, ESC, RIGHT_KEY, CTRL, C_KEY = "code:33", "code:1", "code:106", "code:29", "code:46"


def native(w, name, ini, folder=None):
    """A ruler in a folder of its own (or `folder`, kept from an earlier start), as a Wayland program."""
    return Ruler(w, w.t, folder or os.path.join(w.workdir, name), ini)


class PointerOver:
    """An oracle's face with the pointer over it at (px, py) of the face: sway draws the pointer's image into
    its pictures, so the pixels from 4 up and left of there to 24 right and down (the image and its shadow,
    clipped to the face) are not compared."""

    def __init__(self, face, px, py):
        self.face, self.px, self.w, self.h, self.at = face, face.px, face.w, face.h, (px, py)

    def differences(self, image):
        if (image.w, image.h) != (self.w, self.h):
            return [("size", (image.w, image.h), (self.w, self.h))]
        px, py = self.at
        rgb = bytearray(image.rgb)
        for y in range(max(py - 4, 0), min(py + 24, self.h)):
            for x in range(max(px - 4, 0), min(px + 24, self.w)):
                rgb[(y * self.w + x) * 3:(y * self.w + x) * 3 + 3] = bytes(self.face.px[y][x])
        return self.face.differences(Image(image.w, image.h, bytes(rgb)))


def face_at(w, x, y, face, what, name):
    """Waits until the outputs show `face` (an oracle's face, or an Image) with its top left corner at (x, y)
    of the layout; at an output's scale S the face is S times its size in logical pixels."""
    scale = w.s.scale
    take = lambda: w.s.shot(x=x, y=y, w=face.w // scale, h=face.h // scale)  # noqa: E731
    return wait_picture(take, face, what, os.path.join(w.workdir, "failures"), name)


def classic(cursor, sampled, frozen=False):
    return face_oracle.compose(320, True, True, "320", cursor, sampled, face_oracle.classic_marks(320), BG_RGB,
                               frozen=frozen)


def corner(w, x, y):
    return w.s.shot(x=x, y=y, w=1, h=1).at(0, 0)


def shown_at(w, x, y):
    """The ruler's grey frame at (x, y), the face's colour inside."""
    wait_until(lambda: corner(w, x, y) == face_oracle.GREY and corner(w, x + 8, y + 40) == BG_RGB, 10,
               f"the ruler at ({x}, {y})")


def freeze(w, x, y, on):
    """F, and the face's frame blue (the outputs' picture under the ruler) or grey again, at (x, y)."""
    w.s.input(f"tap {F_KEY}")
    try:
        wait_until(lambda: corner(w, x, y) == (face_oracle.BLUE if on else face_oracle.GREY), 10,
                   "the frozen screen" if on else "the frozen screen ended")
    except Failure:
        w.s.shot().save_png(os.path.join(w.workdir, "freeze.png"))
        raise


def ctrl_c(w):
    w.s.input(f"key {CTRL} 1", f"tap {C_KEY}", f"key {CTRL} 0")


@scenario
def natively_the_face_shows_above_a_fullscreen_window_and_f_reads_the_screen_under_it(w):
    """The ruler above the fullscreen native window, its face pixel for pixel: the pointer read over the
    ruler's own surface (its own colour), then F: the pointer's place and the colour anywhere, read from the
    frozen picture (the pointer's image taken away), Ctrl+C copying it; F again ends it."""
    r = native(w, "native face", "[RULER]\nLeft=100\nTop=100\n")
    try:
        shown_at(w, 100, 100)
        w.s.input("move 415 145", "button 1 1", "button 1 0")  # a click on the ruler gives it the keys
        face_at(w, 100, 100, PointerOver(classic((415, 145), BG_RGB), 315, 45), "the face with the pointer over it",
                "native-live")
        check([v[0] for v in w.s.views()] == ["colours 1"], f"sway manages {w.s.views()}")
        native_window_shown(w, "the native window around the ruler")
        w.s.input(f"move {SPLIT - 1} 600")
        freeze(w, 100, 100, True)
        face_at(w, 100, 100, classic((SPLIT - 1, 600), LEFT, True), "the frozen face over the left half",
                "native-frozen-left")
        w.s.input(f"move {SPLIT} 600")
        face_at(w, 100, 100, classic((SPLIT, 600), RIGHT, True), "the frozen face over the right half",
                "native-frozen-right")
        # F at once after Ctrl+C: the keys stay the ruler's while its note is put above it.
        ctrl_c(w)
        freeze(w, 100, 100, False)
        wait_until(lambda: w.s.clipboard() == "#%02X%02X%02X" % RIGHT, 5, "the colour on the clipboard")
        w.s.input("move 410 140")
        face_at(w, 100, 100, PointerOver(classic((410, 140), BG_RGB), 310, 40), "the face live again",
                "native-live-again")
        r.end()
    finally:
        r.stop()
    check(r.proc.returncode == 0, f"ended with {r.proc.returncode}")


def loupe_colours(before, after, leave, colours):
    """How many pixels of each of `colours` the box round what changed from `before` to `after` holds, what
    changed inside the boxes of `leave` (the ruler's face, the pointer's image) left out: the loupe's."""
    xs, ys = [], []
    for i in range(0, len(after.rgb), 3):
        if after.rgb[i:i + 3] != before.rgb[i:i + 3]:
            x, y = i // 3 % after.w, i // 3 // after.w
            if not any(lx <= x < lx + lw and ly <= y < ly + lh for lx, ly, lw, lh in leave):
                xs.append(x)
                ys.append(y)
    if not xs:
        return dict.fromkeys(colours, 0)
    box = after.crop(min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    pixels = [tuple(box.rgb[i:i + 3]) for i in range(0, len(box.rgb), 3)]
    return {c: pixels.count(c) for c in colours}


@scenario
def natively_in_measure_mode_the_loupe_reads_the_native_window_and_esc_ends_it(w):
    """The loupe open, then F with the pointer on the border of the native window's two halves: the loupe
    shows both colours, magnified, from the frozen picture (live, Wayland shows no program another's pixels).
    Closed and opened again on the frozen screen, it shows them again. Esc ends the frozen screen first and
    leaves the ruler running."""
    r = native(w, "native loupe", "[RULER]\nLeft=100\nTop=100\n")
    try:
        shown_at(w, 100, 100)
        w.s.input("move 415 145", "button 1 1", "button 1 0")
        before = w.s.shot()
        w.s.input("tap code:38", f"move {SPLIT} 600")  # L
        freeze(w, 100, 100, True)
        seen = [None]

        # The face, and the pointer's image with its shadow, where it was clicked and where it stands.
        leave = [(100, 100, 320, 80), (411, 141, 28, 28), (SPLIT - 4, 596, 28, 28)]

        def loupe(what):
            def shows():
                seen[0] = loupe_colours(before, w.s.shot(), leave, (LEFT, RIGHT))
                return min(seen[0].values()) > 500
            try:
                wait_until(shows, 5, what)
            except Failure:
                w.s.shot().save_png(os.path.join(w.workdir, "loupe.png"))
                raise Failure(f"{what}: the pixels that changed show {seen[0]}")
        loupe("the loupe showing both halves of the frozen native window")
        w.s.input("tap code:38")
        try:
            wait_until(lambda: max(loupe_colours(before, w.s.shot(), leave, (LEFT, RIGHT)).values()) == 0, 5,
                       "the loupe closed")
        except Failure:
            now = w.s.shot()
            diff = [(x, y, tuple(before.rgb[i:i + 3]), tuple(now.rgb[i:i + 3]))
                    for i in range(0, len(now.rgb), 3) if now.rgb[i:i + 3] != before.rgb[i:i + 3]
                    for x, y in [(i // 3 % now.w, i // 3 // now.w)]
                    if not any(lx <= x < lx + lw and ly <= y < ly + lh for lx, ly, lw, lh in leave)]
            raise Failure(f"the loupe closed: {len(diff)} pixels differ: {diff[:3]} ... {diff[-3:]}")
        w.s.input("tap code:38")
        loupe("the loupe opened again on the frozen screen")
        w.s.input("tap code:38", f"tap {ESC}")
        wait_until(lambda: corner(w, 100, 100) == face_oracle.GREY, 5, "the frozen screen ended by Esc")
        check(r.proc.poll() is None, "the first Esc closed the ruler")
        r.end()
    finally:
        r.stop()


def dashes(img, points):
    """The colours at `points`, for the spacing's lines: dashed black and white, 4 long from the screen's
    origin."""
    return [img.at(x, y) for x, y in points]


@scenario
def natively_in_measure_mode_the_spacing_measures_the_native_window_through_the_ruler(w):
    """E on the frozen screen, the pointer over the native window's left half at (300, 600), below the ruler:
    the gap round it is that half, 960 x 1080, the ruler seen through (it was not in the picture). The lines
    stand two pixels off the pointer's row and column, dashed, and end at the half's edges; Ctrl+C copies the
    size; Esc ends the spacing, then the frozen screen, then closes."""
    r = native(w, "native spacing", "[RULER]\nLeft=100\nTop=100\n")
    try:
        shown_at(w, 100, 100)
        w.s.input("move 415 145", "button 1 1", "button 1 0", "move 300 600")
        freeze(w, 100, 100, True)
        w.s.input("tap code:18")  # E
        white, black = (255, 255, 255), (0, 0, 0)
        # Dashes of 4 from the screen's origin, white where the count of 4 is odd: the left line (row 602) from
        # x 0 to 297, the right one from 303 to 959 (the right half's colour after it), the line up (column 302)
        # from the first row, under the ruler (rows 100 to 179, drawn above it) and past it, the line down to the
        # last. (Next to the pointer its image lies over them.)
        want = {(0, 602): black, (200, 602): black, (204, 602): white, (297, 602): black, (400, 602): black,
                (404, 602): white, (959, 602): white, (960, 602): RIGHT, (961, 602): RIGHT, (302, 0): black,
                (302, 4): white, (302, 50): black, (302, 190): white, (302, 640): black, (302, 1079): white}
        seen = [None]

        def lines():
            img = w.s.shot()
            seen[0] = dict(zip(want, dashes(img, want)))
            return seen[0] == want
        try:
            wait_until(lines, 5, "the spacing's lines")
        except Failure:
            raise Failure(f"the spacing's lines: {[(p, c, want[p]) for p, c in seen[0].items() if c != want[p]]}")
        ctrl_c(w)
        wait_until(lambda: w.s.clipboard() == f"{SPLIT} x {OUTPUT_H}", 5, "the size on the clipboard")
        w.s.input(f"tap {ESC}")
        wait_until(lambda: corner(w, 302, 0) == LEFT, 5, "the lines gone after Esc")
        check(corner(w, 100, 100) == face_oracle.BLUE, "the first Esc ended the frozen screen too")
        w.s.input(f"tap {ESC}")
        wait_until(lambda: corner(w, 100, 100) == face_oracle.GREY, 5, "the frozen screen ended by the second Esc")
        w.s.input(f"tap {ESC}")
        wait_until(lambda: r.proc.poll() is not None, 5, "the ruler closed by the third Esc")
        check(r.proc.returncode == 0, f"ended with {r.proc.returncode}: {r.stderr()}")
    finally:
        r.stop()


@scenario
def natively_a_drag_and_the_keys_move_the_ruler_and_the_next_start_stands_there(w):
    r = native(w, "native moved", "[RULER]\nLeft=100\nTop=100\n")
    try:
        shown_at(w, 100, 100)
        # In steps, each sent while the ruler may still be on its way after the one before: the ruler follows
        # the pointer's moves, not where sway last showed it.
        w.s.input("move 200 120", "button 1 1", "move 215 130", "move 230 140", "move 245 150", "move 260 160",
                  "button 1 0")
        # The click gave it the keys: Right moves it a pixel, twice.
        w.s.input(f"tap {RIGHT_KEY}", f"tap {RIGHT_KEY}")
        # NOTE: the pointer goes over it once it shows there: a move that comes before sway has placed it
        # (where it stood before) finds the window under it, until the next move.
        shown_at(w, 162, 140)
        w.s.input("move 477 185")
        face_at(w, 162, 140, PointerOver(classic((477, 185), BG_RGB), 315, 45),
                "the face dragged by (60, 40) and two pixels right", "moved-after")
        r.end()
    finally:
        r.stop()
    saved = parse_ini(r.text())
    check((saved["left"], saved["top"]) == ("162", "140"), f"saved {r.text()!r}")
    again = native(w, "", None, r.folder)
    try:
        shown_at(w, 162, 140)
        w.s.input("move 477 185")
        face_at(w, 162, 140, PointerOver(classic((477, 185), BG_RGB), 315, 45), "the next start where it was left",
                "moved-again")
        again.end()
    finally:
        again.stop()


@scenario
def natively_the_wheel_and_a_double_click_change_the_ruler(w):
    """Over the ruler: a notch of the wheel towards the user lengthens it by ten pixels, one away shortens it
    again; a double-click turns it vertical. Each face pixel for pixel, the pointer over it."""
    r = native(w, "native wheel", "[RULER]\nLeft=100\nTop=100\n")
    try:
        shown_at(w, 100, 100)
        # The pointer rests where it is through both notches: the face under it reads its own colour there
        # (whether the notch comes while the ruler still ticks after the move or once it sleeps).
        w.s.input("move 415 145")
        resting = PointerOver(classic((415, 145), BG_RGB), 315, 45)
        face_at(w, 100, 100, resting, "the face read under the pointer", "wheel-before")
        w.s.input("wheel 1")
        longer = face_oracle.compose(330, True, True, "330", (415, 145), BG_RGB, face_oracle.classic_marks(330),
                                     BG_RGB)
        face_at(w, 100, 100, PointerOver(longer, 315, 45), "the ruler 330 long after a notch", "wheel-330")
        w.s.input("wheel -1")
        face_at(w, 100, 100, resting, "the ruler 320 long again",
                "wheel-320")
        # On its last column the face's own pixel there changes with the notch (the grey frame of 320, the
        # face's colour at 330): the face reads what shows after it.
        w.s.input("move 419 145")
        edge = PointerOver(classic((419, 145), face_oracle.GREY), 319, 45)
        face_at(w, 100, 100, edge, "the face read on its own frame", "wheel-edge")
        w.s.input("wheel 1")
        face_at(w, 100, 100, PointerOver(face_oracle.compose(330, True, True, "330", (419, 145), BG_RGB,
                                                             face_oracle.classic_marks(330), BG_RGB), 319, 45),
                "the face's colour read there at 330", "wheel-edge-330")
        w.s.input("wheel -1")
        face_at(w, 100, 100, edge, "the frame read there again at 320", "wheel-edge-320")
        w.s.input("move 200 120", "button 1 1", "button 1 0", "button 1 1", "button 1 0")
        # The pointer goes over it once it shows upright (a move before that finds the window under it).
        wait_until(lambda: corner(w, 104, 380) == BG_RGB, 5, "the ruler upright")
        w.s.input("move 150 310")
        upright = face_oracle.compose(320, False, True, "320", (150, 310), BG_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
        face_at(w, 100, 100, PointerOver(upright, 50, 210), "the ruler turned vertical by a double-click",
                "double-click")
        r.end()
    finally:
        r.stop()
    saved = parse_ini(r.text())
    check((saved["width"], saved["horizon"]) == ("320", "0"), f"saved {r.text()!r}")


@scenario
def natively_at_output_scale_2_the_face_is_drawn_at_scale_2_and_counts_the_screens_pixels(w):
    """`output scale 2`: the ruler's buffers at scale 2, the classic face of half the length enlarged, its
    readouts in the output's own pixels (a pointer at 350.5, 300 of the layout is pixel 701, 600)."""
    w.s.outputs([(OUTPUT_W, OUTPUT_H, 2)])
    try:
        r = native(w, "native scale 2", "[RULER]\nLeft=100\nTop=100\n")
        try:
            shown_at(w, 50, 50)
            w.s.input("move 129 89", "button 1 1", "button 1 0", "move 350.5 300")  # the keys, by a click
            freeze(w, 50, 50, True)
            doc = face_oracle.compose(160, True, True, "320", (701, 600), LEFT, face_oracle.classic_marks(160, 2),
                                      BG_RGB, frozen=True)
            face_at(w, 50, 50, face_oracle.scaled(doc, 2, True, True, "320", "PX"), "the frozen face at scale 2",
                    "scale-2-frozen")
            freeze(w, 50, 50, False)
            r.end()
        finally:
            r.stop()
    finally:
        w.s.outputs([(OUTPUT_W, OUTPUT_H, 1)])


@scenario
def natively_on_a_turned_output_f_reads_the_screen_as_it_shows(w):
    """`output transform 90` (and 270, 180, flipped-90): the output shows its turned picture, and F's picture of
    it is the one it shows (the compositor's copy comes in the panel's own orientation, turned back by the
    output's transform): the native window's left half is read on the left, its right half on the right, high
    and low."""
    s = w.s
    def turned(transform, size):
        s.swaymsg("output", "HEADLESS-1", "transform", transform)
        wait_until(lambda: [(o["rect"]["width"], o["rect"]["height"]) for o in s.swaymsg("-t", "get_outputs")]
                   == [size], 10, f"the output turned {transform}")
        s.layout = size
        s.input(f"layout {size[0]} {size[1]}")
    try:
        for transform in ("90", "270", "180", "flipped-90"):
            width, height = (OUTPUT_W, OUTPUT_H) if transform == "180" else (OUTPUT_H, OUTPUT_W)
            half = width // 2  # the first column of the turned window's right half
            points = (((half - 1, 600), LEFT, "left"), ((half, 600), RIGHT, "right"),
                      ((100, height - 120), LEFT, "left-low"), ((width - 80, height - 120), RIGHT, "right-low"))
            turned(transform, (width, height))

            def halves():
                img = s.shot()
                return [img.at(*at) for at, _, _ in points]
            wait_until(lambda: halves() == [c for _, c, _ in points], 10, f"the native window turned {transform}")
            r = native(w, f"turned output {transform}", "[RULER]\nLeft=100\nTop=100\n")
            try:
                shown_at(w, 100, 100)
                s.input("move 415 145", "button 1 1", "button 1 0")  # the keys, by a click
                s.input(f"move {half - 1} 600")
                freeze(w, 100, 100, True)
                for at, colour, name in points:
                    s.input(f"move {at[0]} {at[1]}")
                    face_at(w, 100, 100, classic(at, colour, True),
                            f"the frozen face over the {name} half, turned {transform}", f"turned-{transform}-{name}")
                freeze(w, 100, 100, False)
                r.end()
            finally:
                r.stop()
    finally:
        turned("normal", (OUTPUT_W, OUTPUT_H))


# ---------------------------------------------------------------------------
# Two outputs side by side, in a session of their own (sway 1.7 cannot take an output away again): a native
# window of two more colours fills the second.

TWO = Registry()
SECOND_LEFT, SECOND_RIGHT = (0x28, 0x3C, 0xC8), (0xE6, 0xDC, 0x14)


@TWO
def natively_on_two_outputs_the_ruler_goes_to_the_second_and_f_reads_both(w):
    """Outputs of 1920 x 1080 side by side, the first at the layout's origin counting as primary: a ruler
    dragged from the first to the second shows there, F reads both outputs' windows, and it saves where it
    was left."""
    r = native(w, "two outputs", "[RULER]\nLeft=1500\nTop=100\n")
    try:
        shown_at(w, 1500, 100)
        w.s.input("move 1600 120", "button 1 1", "move 2100 120", "button 1 0")  # (one move: see above)
        shown_at(w, 2000, 100)
        w.s.input(f"move {OUTPUT_W + SPLIT - 1} 600")
        freeze(w, 2000, 100, True)
        face_at(w, 2000, 100, classic((OUTPUT_W + SPLIT - 1, 600), SECOND_LEFT, True),
                "the frozen face over the second output's left half", "two-second")
        w.s.input("move 700 600")
        face_at(w, 2000, 100, classic((700, 600), LEFT, True), "the frozen face over the first output",
                "two-first")
        freeze(w, 2000, 100, False)
        r.end()
    finally:
        r.stop()
    saved = parse_ini(r.text())
    check((saved["left"], saved["top"]) == ("2000", "100"), f"saved {r.text()!r}")


# ---------------------------------------------------------------------------

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--program", help="the ruler to test (default: BUILD/ruler)")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    needs = [t for t in ("wlr_input", "wayland_colours") if not os.path.exists(os.path.join(build, "tests", t))]
    missing = missing_programs()
    if os.geteuid() != 0 or missing or needs:
        why = "needs root to run the session as another user" if os.geteuid() != 0 else \
            f"missing {' '.join(missing + needs)}"
        results = Results()
        for fn in SWAY + TWO:
            results.skip(fn.__name__, why)
        results.close()
        return 0
    faulthandler.dump_traceback_later(600, exit=False)  # where a hang hangs, in the log
    workdir = session_workdir("ruler-e2e-sway-", USER)
    if not workdir:
        return 1
    known = {f.__name__: f for f in SWAY + TWO}
    unknown = [n for n in a.names if n not in known]
    if unknown:
        print(f"FAIL no such scenario: {' '.join(unknown)}")
        return 1
    # Named scenarios run in the order named, as often as named (to chase a flaky one).
    chosen = [known[n] for n in a.names] if a.names else list(SWAY) + list(TWO)
    results = Results()
    for name, outputs, scenarios in (("sway", 1, SWAY), ("sway-two", 2, TWO)):
        todo = [f for f in chosen if f in scenarios]
        if not todo:
            continue
        with SwaySession(workdir, os.path.join(build, "tests"), name, outputs) as s:
            for n, (left, right) in enumerate(((LEFT, RIGHT), (SECOND_LEFT, SECOND_RIGHT))[:outputs]):
                # Each fullscreen on the output that has the focus.
                s.swaymsg("focus", "output", f"HEADLESS-{n + 1}")
                shown = colours_shown(s, [f"colours {n + 1}", "%02X%02X%02X" % left, "%02X%02X%02X" % right,
                                          "nocursor"], (OUTPUT_W, OUTPUT_H))
                if shown:
                    print(f"FAIL the native window on output {n + 1}: {shown!r}")
                    return 1
            s.swaymsg("focus", "output", "HEADLESS-1")
            run_in(World(s, build, workdir), a.program, todo, results)
    return finish_run(results, workdir, a.keep)


if __name__ == "__main__":
    sys.exit(main())
