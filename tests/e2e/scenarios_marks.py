"""What the inspector keeps: the colour formats (K), the history of copied colours, guides and pins."""

import colorsys
import math
import re
import subprocess

from harness import (ROOT_RGB, SCREEN_W, TITLE, Failure, check, expected_lines, rgb_value, running, scenario,
                     show_patches, spacing_lines, start, wait_until)

# Patches of known colours on the desktop: (left, top, right, bottom) and the colour.
PATCHES = [((400, 100, 440, 140), (0x12, 0x34, 0x56)), ((460, 100, 500, 140), (0xFF, 0x00, 0x00)),
           ((520, 100, 560, 140), (0x33, 0xCC, 0x99)), ((580, 100, 620, 140), (0x80, 0x80, 0x80))]


def restore_desktop(env):
    subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)


def half_up(v, places=0):
    q = 10 ** places
    return math.floor(v * q + 0.5 + 1e-9) / q


def oklch(rgb):
    """sRGB to OKLCH through linear light and Ottosson's published matrices, worked out here."""
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in rgb)
    l_ = (0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b) ** (1 / 3)
    m_ = (0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b) ** (1 / 3)
    s_ = (0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b) ** (1 / 3)
    L = 0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_
    A = 1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_
    B = 0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_
    if rgb[0] == rgb[1] == rgb[2]:
        return L, 0.0, 0.0
    return L, math.hypot(A, B), math.degrees(math.atan2(B, A)) % 360


def colour_text(rgb, fmt):
    r, g, b = rgb
    if fmt == "hex":
        return "#%02X%02X%02X" % rgb
    if fmt == "rgb":
        return f"rgb({r}, {g}, {b})"
    if fmt == "hsl":
        h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
        return f"hsl({int(half_up(h * 360)) % 360}, {int(half_up(s * 100))}%, {int(half_up(l * 100))}%)"
    if fmt == "oklch":
        L, C, H = oklch(rgb)
        hue = "%.1f" % half_up(H, 1)
        return "oklch(%.1f%% %.3f %s)" % (half_up(L * 100, 1), half_up(C, 3), "0.0" if hue == "360.0" else hue)
    return "0x%02X%02X%02X" % (b, g, r)


def clipboard(s):
    return s.run("xclip", "-o", "-selection", "clipboard", check=False).strip()


FORMATS = ["hex", "rgb", "hsl", "oklch", "bgr"]


@scenario
def k_steps_the_colour_format_and_the_history_outlives_a_restart(s, t, folder):
    """Ctrl+C over known colours copies each in every format K steps through (worked out here); the colours
    copied are kept newest first, Ctrl+Shift+C copies them one a line, and both the format and the history
    are there again at the next start."""
    show_patches(s.env, PATCHES)
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=900\n", (100, 900, 320, 80)) as r:
            s.move(150, 930)
            s.xdo("click", "1")  # the keyboard
            r.wait_focus()
            for i, fmt in enumerate(FORMATS):
                if i:
                    s.key("k")
                for (left, top, _, _), colour in PATCHES:
                    s.move(left + 20, top + 20)
                    r.wait_face(320, True, True, (left + 20, top + 20), rgb_value(colour))  # it has seen the move
                    s.key("ctrl+c")
                    want = colour_text(colour, fmt)
                    s.wait_clipboard(want, f"{want}, not {clipboard(s)!r}")
            # Back to the first patch: it moves to the head, nothing is lost.
            at = (PATCHES[0][0][0] + 5, PATCHES[0][0][1] + 5)
            s.move(*at)
            r.wait_face(320, True, True, at, rgb_value(PATCHES[0][1]))
            s.key("ctrl+c")
            history = [PATCHES[0][1]] + [c for _, c in reversed(PATCHES[1:])]
            s.key("ctrl+shift+c")
            s.wait_clipboard("\n".join(colour_text(c, "bgr") for c in history), "the history, one colour a line")
            r.end()
        with open(r.ini_path, newline="") as f:
            saved = f.read()
        check("colorformat=bgr" in saved, f"the format is not saved: {saved!r}")
        line = "history=" + ",".join("#%02X%02X%02X" % c for c in history)
        check("[COLORS]" in saved and line in saved, f"the history is not saved as {line}: {saved!r}")
        r = start(s, t, folder)
        try:
            r.window()
            s.move(150, 930)
            s.xdo("click", "1")
            r.wait_focus()
            s.key("k")  # bgr, then hex
            s.key("ctrl+shift+c")
            s.wait_clipboard("\n".join(colour_text(c, "hex") for c in history), "the history after a restart")
            r.end()
        finally:
            r.stop()
    finally:
        restore_desktop(s.env)


def dash(x, y, across):
    """The colour of a mark's line at (x, y): dashes of 4 counted from the screen's origin, black first."""
    along = x if across else y
    return (255, 255, 255) if ((along + (1 << 24)) // 4) % 2 else (0, 0, 0)


def line_errors(shot, rects):
    """The pixels of the lines (left, top, right, bottom; across when wider than tall) that are not dashed."""
    bad = []
    for left, top, right, bottom in rects:
        across = right - left > bottom - top
        for y in range(top, bottom):
            for x in range(left, right):
                if shot.at(x, y) != dash(x, y, across):
                    bad.append((x, y, shot.at(x, y)))
    return bad


def wait_lines(s, rects, what, timeout=5):
    last = []

    def ok():
        last[:] = line_errors(s.screenshot(), rects)
        return not last
    try:
        wait_until(ok, timeout, what)
    except Failure:
        raise Failure(f"{what}: {len(last)} pixels wrong, first {last[:4]}")


def marks_named(s, part):
    return s.windows_named("^" + re.escape(TITLE + ": " + part) + "$")


@scenario
def guides_stand_at_the_pointers_rows_with_the_distance_between(s, t, folder):
    """G twice lays two guides across the screen at the pointer's rows, dashed (pixel-compared against the
    pattern worked out here) with their positions and the distance between them (the picture reviewed); the
    ruler reads the screen, not a guide, with the pointer on one; Ctrl+G takes the nearest, Ctrl+Shift+G all."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=900\n", (100, 900, 320, 80)) as r:
        s.move(150, 930)
        s.xdo("click", "1")
        r.wait_focus()
        for y in (400, 449):
            s.move(300, y)
            r.wait_face(320, True, True, (300, y), rgb_value(ROOT_RGB))  # it has seen the move
            s.key("g")
        s.move(700, 700)
        wait_lines(s, [(0, 400, SCREEN_W, 401), (0, 449, SCREEN_W, 450)], "the two guides across the screen")
        # Rows 400 to 449 counted both: 50. The labels: Y 400 and Y 449 at the right end below each line, 50 in
        # the middle between them.
        s.check_reference("guides-distance", s.screenshot().crop(0, 398, SCREEN_W, 70))
        # The pointer on a guide: the face reads the desktop under it, not the guide.
        s.move(640, 400)
        r.wait_face(320, True, True, (640, 400), rgb_value(ROOT_RGB), name="face over a guide")
        wait_lines(s, [(0, 400, 640, 401), (641, 400, SCREEN_W, 401)], "the guide cut round the pointer")
        s.key("ctrl+g")  # the nearest: row 400
        s.move(700, 700)
        wait_until(lambda: s.screenshot().at(10, 400) == ROOT_RGB, 5, "the guide at row 400 to go")
        wait_lines(s, [(0, 449, SCREEN_W, 450)], "the guide at row 449 still there")
        s.key("ctrl+shift+g")
        wait_until(lambda: not marks_named(s, "guide"), 5, "every guide to go")
        r.end()


@scenario
def pins_keep_the_spacing_and_the_anchors_box_on_the_screen(s, t, folder):
    """P in the spacing mode pins its lines and label; P with an anchor pins the box from it to the pointer,
    outlined just outside, with its size; both stay, where the test works them out, after the mode ends and
    the pointer leaves; Ctrl+C over a pin's label copies it; Shift+P takes the last, Ctrl+Shift+P all."""
    from scenarios_spacing import BOX_A, show_boxes
    show_boxes(s.env)
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=900\n", (100, 900, 320, 80)) as r:
            s.move(150, 930)
            s.xdo("click", "1")
            r.wait_focus()
            s.move(550, 320)
            s.key("e")
            want = expected_lines((550, 320), BOX_A)
            wait_until(lambda: spacing_lines(s) == want, 5, f"the spacing's lines: {want}")
            s.key("p")
            s.key("e")
            wait_until(lambda: not spacing_lines(s), 5, "the spacing mode to end")
            for at, key in (((200, 150), "m"), ((299, 199), "p")):
                s.move(*at)
                r.wait_face(320, True, True, at, rgb_value(ROOT_RGB))  # it has seen the move
                s.key(key)
            s.key("shift+m")
            s.key("l")
            wait_until(lambda: s.loupe() is None, 5, "the loupe to close")
            s.move(900, 700)
            spacing = [(x, y, x + w, y + h) for x, y, w, h in want.values()]
            # The box from (200, 150) to (299, 199), 100 x 50 with both ends counted, outlined outside it.
            box = [(199, 149, 301, 150), (199, 200, 301, 201), (199, 150, 200, 200), (300, 150, 301, 200)]
            wait_lines(s, spacing + box, "the pinned spacing and box")
            shot = s.screenshot()
            s.check_reference("spacing-label", shot.crop(566, 336, 57, 17))  # where the spacing's label stood
            # The box's label: below its bottom-left corner, "100 x 50 PX" in 11 characters: 75 x 17.
            s.check_reference("pin-box-label", shot.crop(199, 203, 75, 17))
            # Over the label the face reads the desktop: the label keeps away from the pointer's pixel.
            s.move(205, 210)
            r.wait_face(320, True, True, (205, 210), rgb_value(ROOT_RGB), name="face over a pin's label")
            s.key("ctrl+c")
            s.wait_clipboard("100 x 50 PX", "the pin's label on the clipboard")
            s.move(900, 700)
            s.key("shift+p")
            wait_until(lambda: s.screenshot().at(250, 149) == ROOT_RGB, 5, "the box's pin to go")
            wait_lines(s, spacing, "the spacing's pin still there")
            s.key("ctrl+shift+p")
            wait_until(lambda: not marks_named(s, "pin"), 5, "every pin to go")
            r.end()
    finally:
        restore_desktop(s.env)
