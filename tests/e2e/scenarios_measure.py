"""The measure mode (F): the screen frozen as it was at the key and every readout taken from that picture,
over a window that changes its colour after the key."""
import os
import re
import subprocess

import face_oracle
from harness import (BG_RGB, ROOT_RGB, TITLE, check, expected_lines, rgb_value, running, scenario, show_patches,
                     spacing_lines, stacked_above, wait_picture, wait_until)
from scenarios_ruler import colour_window

RED, BLUE = (0xFF, 0, 0), (0, 0, 0xFF)


def frozen_windows(s):
    return s.windows_named("^" + re.escape(TITLE + ": frozen") + "$")


def wait_frozen_face(s, t, r, cursor, sampled, name):
    """The classic face of a ruler 320 long at (100, 100), drawn by the test, with the frozen screen's frame."""
    face = face_oracle.compose(320, True, True, "320", cursor, sampled, face_oracle.classic_marks(320), BG_RGB,
                               frozen=True)
    wait_picture(r.face, face, f"the frozen face {name}", os.path.join(s.workdir, "failures"),
                 f"{t.name}-frozen-{re.sub(r'[^a-z]+', '-', name)}")


def loupe_colours(s):
    """How many of the loupe's pixels are red and how many blue, as the screen shows it."""
    wid = s.loupe()
    if not wid:
        return None
    x, y, w, h = s.geometry(wid)
    img = s.screenshot().crop(x, y, w, h)
    pixels = [img.rgb[i:i + 3] for i in range(0, len(img.rgb), 3)]
    return pixels.count(bytes(RED)), pixels.count(bytes(BLUE))


@scenario
def f_freezes_the_screen_and_the_ruler_measures_the_picture(s, t, folder):
    """A red window under the pointer; F, and it turns blue: the face (pixel for pixel, with its blue frame),
    Ctrl+C and the loupe still read red, and over the ruler itself the desktop under it, never the face. F
    again: the blue. F, then Esc ends the mode and leaves the ruler running; Esc again closes it."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        with colour_window(s, "200x200+600+400", "#ff0000") as paint:
            s.move(150, 130)
            s.xdo("click", "1")  # the keyboard
            r.wait_focus()
            s.move(700, 500)
            r.wait_face(320, True, True, (700, 500), rgb_value(RED), name="face over the red window")
            s.key("f")
            wait_until(lambda: frozen_windows(s), 5, "the frozen picture's window")
            wait_frozen_face(s, t, r, (700, 500), RED, "over the red window")
            paint("#0000ff")  # the live screen, under the picture
            s.move(701, 501)
            wait_frozen_face(s, t, r, (701, 501), RED, "after the window turned blue")
            s.key("ctrl+c")
            s.wait_clipboard("#FF0000", "the picture's red on the clipboard")
            # Over the ruler: the desktop the picture has there (the ruler was not in it).
            s.move(200, 140)
            wait_frozen_face(s, t, r, (200, 140), ROOT_RGB, "over the ruler itself")
            s.key("ctrl+c")
            s.wait_clipboard("#123456", "the desktop under the ruler on the clipboard")
            # The loupe reads the picture: red all round the pointer, no blue; Ctrl+C through it.
            s.key("l")
            s.move(702, 502)
            wait_until(lambda: (loupe_colours(s) or (0, 1))[0] > 1000 and loupe_colours(s)[1] == 0, 5,
                       "the loupe showing the picture's red")
            s.key("ctrl+c")
            s.wait_clipboard("#FF0000", "the loupe's red on the clipboard")
            s.key("l")
            # F again: the screen as it is now.
            s.key("f")
            wait_until(lambda: not frozen_windows(s), 5, "the frozen picture gone")
            r.wait_face(320, True, True, (702, 502), rgb_value(BLUE), name="face over the blue window")
            s.key("ctrl+c")
            s.wait_clipboard("#0000FF", "the live blue on the clipboard")
            s.key("f")
            wait_until(lambda: frozen_windows(s), 5, "the frozen picture again")
            s.key("Escape")
            wait_until(lambda: not frozen_windows(s), 5, "the frozen picture gone at Esc")
            r.wait_face(320, True, True, (702, 502), rgb_value(BLUE), name="face after Esc")
            check(r.proc.poll() is None, "the first Esc closed the ruler in the measure mode")
        r.end()
        said = [line for line in r.stderr().splitlines() if "frozen" in line]
        if said:
            print("  " + said[0].strip(), flush=True)


@scenario
def the_spacing_sees_through_the_ruler_on_a_frozen_screen(s, t, folder):
    """A white box 700 x 100 with the ruler over its right part: live, the spacing's walk to the right ends at
    the ruler; F, and the picture has no ruler in it: the walk reaches the box's edge, and Ctrl+C copies
    700 x 100. Esc ends the spacing, the next the frozen screen, the next closes."""
    box = (200, 300, 900, 400)
    show_patches(s.env, [(box, (255, 255, 255))])
    try:
        with running(s, t, folder, "[RULER]\nLeft=500\nTop=320\n", (500, 320, 320, 80)) as r:
            s.move(550, 360)
            s.xdo("click", "1")  # the keyboard
            r.wait_focus()
            s.move(300, 350)
            s.key("e")
            want = expected_lines((300, 350), (200, 300, 500, 400))
            wait_until(lambda: spacing_lines(s) == want, 5, f"the lines up to the ruler: {want}")
            s.key("f")
            wait_until(lambda: frozen_windows(s), 5, "the frozen picture's window")
            want = expected_lines((300, 350), box)
            wait_until(lambda: spacing_lines(s) == want, 5, f"the lines through the ruler: {want}")
            s.key("ctrl+c")
            s.wait_clipboard("700 x 100", "the box's size on the clipboard")
            s.key("Escape")
            wait_until(lambda: not spacing_lines(s), 5, "the lines gone at the first Esc")
            check(bool(frozen_windows(s)), "the first Esc ended the frozen screen before the spacing")
            s.key("Escape")
            wait_until(lambda: not frozen_windows(s), 5, "the frozen picture gone at the second Esc")
            check(r.proc.poll() is None, "the second Esc closed the ruler")
            r.end()
    finally:
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=s.env, check=True)


@scenario
def the_picture_is_taken_once_the_windows_under_the_ruler_have_repainted(s, t, folder):
    """The ruler over a window that paints itself blue on a red background: as the ruler goes from the screen
    for the read the server shows the red background there at once, and the window then paints its blue. F
    with the pointer over the ruler reads the blue, never the red nor the face, five times over."""
    if t.name == "windows":
        return "skipped: the X11 back end's wait for the screen"
    # The window first: it bypasses the window manager and is raised as it maps, so one mapped after the ruler
    # would lie over it (the ruler stays above managed windows only), hide the ruler from the pointer and from
    # the read, and take the click meant for the ruler.
    with colour_window(s, "400x200+100+100", "#ff0000") as paint:
        paint("#0000ff")  # its background stays red
        with running(s, t, folder, "[RULER]\nLeft=150\nTop=150\n", (150, 150, 320, 80)) as r:
            check(stacked_above(s.env, r.window(), s.windows_named("^colour_window$")[0]), "the ruler under the window")
            s.move(200, 170)
            s.xdo("click", "1")  # the keyboard
            r.wait_focus()
            for n in range(5):
                s.move(200 + n, 180)
                s.key("f")
                wait_until(lambda: frozen_windows(s), 5, f"the frozen picture, try {n + 1}")
                s.key("ctrl+c")
                s.wait_clipboard("#0000FF", f"the window's blue under the ruler on the clipboard, try {n + 1}")
                s.key("f")
                wait_until(lambda: not frozen_windows(s), 5, f"the frozen picture gone, try {n + 1}")
                s.move(50, 50)
                s.key("ctrl+c")
                s.wait_clipboard("#123456", f"the desktop on the clipboard between the tries, try {n + 1}")
            r.end()
