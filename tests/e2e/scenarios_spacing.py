"""The spacing mode (E): two white boxes the test draws on the desktop, 132 x 48 at (500, 300) and
80 x 48 at (700, 300), 68 pixels apart."""
import re
import subprocess

from harness import (ROOT_RGB, SCREEN_H, SCREEN_W, TITLE, Display, Failure, Ruler, bare_display, check, expected_lines,
                     running, scenario, show_patches, spacing_lines, wait_until)


BOX_A, BOX_B = (500, 300, 632, 348), (700, 300, 780, 348)  # left, top, right, bottom (exclusive)


def show_boxes(env, size=(SCREEN_W, SCREEN_H)):
    """The desktop's colour with the two boxes, as the root window's picture."""
    shot = show_patches(env, [(BOX_A, (255, 255, 255)), (BOX_B, (255, 255, 255))], size)
    check(shot.at(BOX_A[0], BOX_A[1]) == (255, 255, 255) and shot.at(BOX_A[0] - 1, BOX_A[1]) == ROOT_RGB,
          "the boxes are not on the desktop")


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
            # (Waited for: a line in its place may not have been painted yet.)
            seen = [None]

            def dashes():
                shot = s.screenshot()
                seen[0] = [shot.at(x, 322) for x in range(500, 510)]
                return [seen[0][x - 500] for x in (500, 503, 504, 507, 508)] == \
                    [(255, 255, 255), (255, 255, 255), (0, 0, 0), (0, 0, 0), (255, 255, 255)]
            try:
                wait_until(dashes, 5, "the left line's dashes")
            except Failure:
                raise Failure(f"the left line's dashes: {seen[0]}")
            # The label below and right of the pointer, past its picture, says the size.
            label = wait_until(lambda: s.windows_named("^" + re.escape(TITLE + ": spacing") + "$"), 5, "the label")[0]
            lx, ly, lw, lh = s.geometry(label)
            check((lx, ly) == (550 + 16, 320 + 16), f"the label at {(lx, ly)}")
            s.check_reference("spacing-label", s.screenshot().crop(lx, ly, lw, lh))
            s.key("ctrl+c")
            s.wait_clipboard("132 x 48", "the size on the clipboard")
            # Between the boxes: the gap to each, the whole height down (nothing above or below there).
            s.move(660, 320)
            want = expected_lines((660, 320), (632, 0, 700, SCREEN_H))
            wait_until(lambda: spacing_lines(s) == want, 5, f"the lines between the boxes: {want}")
            s.key("ctrl+c")
            s.wait_clipboard(f"68 x {SCREEN_H}", "the gap on the clipboard")
            s.key("Escape")
            wait_until(lambda: not spacing_lines(s), 5, "the lines gone after Esc")
            check(r.proc.poll() is None, "Esc closed the ruler in the spacing mode")
            r.end()
    finally:
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=s.env, check=True)


@scenario
def the_spacing_stops_at_the_monitors_edge(s, t, folder):
    """Two monitors side by side: on an even desktop the walk ends at the edges of the pointer's monitor."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "1280x1024") as (env, find, _):
        d = Display(env)
        d.run("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        d.monitors(("*LEFT", "640/169x1024/271+0+0"), ("RIGHT", "640/169x1024/271+640+0"))
        r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=900\n", env=env)
        try:
            find(re.escape(TITLE) + r" \(")
            d.xdo("mousemove", 900, 300)
            d.xdo("key", "e")
            want = expected_lines((900, 300), (640, 0, 1280, 1024))
            wait_until(lambda: spacing_lines(d) == want, 5, f"the lines to the right monitor's edges: {want}")
            d.key("Escape")  # the spacing's end, then the ruler's
            r.end()
        finally:
            r.stop()
