"""The ruler itself: its start and settings, keys and mouse, staying above, monitors, the
Wayland session through XWayland, the rest, F1 and Ctrl+C."""
import contextlib
import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

from harness import (BG, ROOT_RGB, SCREEN_H, SCREEN_W, TITLE, Display, Failure, Image, Ruler, XResources,
                     bare_display, check, error_box, open_loupe_over_the_desktop, read_ppm, rgb_value, running,
                     scenario, skip_part, stacked_above, start, text_lines, voluntary_switches, wait_until,
                     window_geometry, window_image, window_on)


@scenario
def first_start_is_centred_and_saved_on_esc(s, t, folder):
    with running(s, t, folder, None, (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)) as r:
        s.move(100, 900)
        r.wait_face(320, True, True, (100, 900), rgb_value(ROOT_RGB))
        r.end()  # Esc, and status 0 or it fails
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
def a_place_no_monitor_shows_starts_on_the_nearest_monitor(s, t, folder):
    """A place saved on a monitor that is gone starts wholly on the nearest one there is; a place a monitor
    shows in part starts as saved. The file keeps the old place until the ruler saves."""
    cases = [  # the place saved, the window's place at the start
        ("Left=3000\nTop=200\n", (SCREEN_W - 320, 200, 320, 80)),
        ("Left=-5000\nTop=-5000\n", (0, 0, 320, 80)),
        ("Left=500\nTop=5000\nhorizon=0\n", (500, SCREEN_H - 320, 80, 320)),
        ("Left=1200\nTop=100\n", (1200, 100, 320, 80)),
    ]
    for n, (place, started) in enumerate(cases):
        r = start(s, t, os.path.join(folder, str(n)), "[RULER]\n" + place)
        try:
            r.wait_geometry(started, f"{place!r} to start")
            check(open(r.ini_path, newline="").read() == "[RULER]\n" + place, "the file changed at the start")
            r.wait_focus()
            r.end()
            got = (int(r.ini()["left"]), int(r.ini()["top"]))
            check(got == started[:2], f"{place!r}: saved {got}, not {started[:2]}")
        finally:
            r.stop()
    if t.name == "windows":
        return skip_part("two monitors then one: under Wine the monitors are Wine's own")
    # Saved on the right of two monitors, then the right one is unplugged.
    with bare_display(s, "3840x1080") as (env, find, _):
        d = Display(env)

        def geometry():
            return window_geometry(env, find(TITLE))
        d.two_monitors()
        for monitors, started in ((2, (2500, 300)), (1, (1600, 300))):
            if monitors == 1:
                d.unplug("RIGHT")
                # The screen is the left monitor's now. (xrandr then fails to keep Xvfb's own output,
                # which no longer fits, and says so: the screen's size is what counts.)
                d.run("xrandr", "--fb", "1920x1080", check=False)
                check("1920x1080 pixels" in d.run("xdpyinfo"), "the screen did not become 1920x1080")
            r = Ruler(s, t, folder, "[RULER]\nLeft=2500\nTop=300\n", env=env)
            try:
                wait_until(lambda: geometry() == started + (320, 80), 5, f"the ruler at {started} on {monitors}")
                r.proc.send_signal(signal.SIGTERM)
                r.wait_exit()
                got = (int(r.ini()["left"]), int(r.ini()["top"]))
                check(got == started, f"on {monitors} monitors: saved {got}, not {started}")
            finally:
                r.stop()


@scenario
def a_face_colour_written_as_rrggbb_paints_the_face(s, t, folder):
    """bgcolor=#FF8800 in a hand-edited file is red 0xFF, green 0x88, blue 0x00; the file keeps the number."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\nbgcolor=#FF8800\n", (100, 100, 320, 80)) as r:
        s.move(100, 900)
        r.wait_face(320, True, True, (100, 900), rgb_value(ROOT_RGB), bg=rgb_value((0xFF, 0x88, 0x00)),
                    name="face in #FF8800")
        s.move(150, 150)
        r.end()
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
        r.end()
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
        r.wait_focus()  # placed; the first key only once it holds the keyboard
        s.key("Right")  # handled after the releases: neither turned, flipped nor closed it
        r.wait_geometry((101, 100, 320, 80), "the ruler, still open, horizontal and one pixel right")
        r.end()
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
            r.end()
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
        r.end()
        check(r.ini()["orient"] == "1", f"a release of Space was taken for a repeat: saved {r.ini()}")
    gaps = []
    for _ in range(3):
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True,
                  env=dict(s.env, RULER_TEST_REPEAT_LOOK_AHEAD="1"))
        try:
            r.wait_geometry((100, 100, 320, 80))
            s.run(t.key_repeat, r.window(), "Escape", "3", "held")
            s.run(t.key_repeat, r.window(), "space", "3")
            # The same with each press a few milliseconds after its release, as a busy server may send them.
            # The ruler waits 10 ms for it: a try whose sender was held up nearly that long (a loaded machine)
            # tests something else, a release with no press behind it, and is made again.
            gaps.append(int(s.run(t.key_repeat, r.window(), "space", "3", "released", "4").split()[1]) / 1000)
            s.key("Right")  # still open: the Esc held down has not come up
            r.wait_geometry((101, 100, 320, 80), "the ruler, still open, one pixel right")
            r.end()
            if gaps[-1] >= 8:
                continue
            check(r.ini()["orient"] == "1", f"a held Space flipped the scale more than once: saved {r.ini()}")
            return
        finally:
            r.stop()
    raise Failure(f"the presses came {gaps} ms after their releases in each try, not within the 8 ms needed")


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
        r.end()
        check(r.ini()["horizon"] == "0" and r.ini()["width"] == "390" and r.ini()["orient"] == "1",
              f"saved {r.ini()}")


@scenario
def positions_and_lengths_at_the_ends_of_the_integers(s, t, folder):
    """A hand-edited file with the largest and smallest integers: no monitor shows the ruler there, so it
    starts in the screen's corner nearest to it and the arrows move it from there, which is what is saved;
    a length past the screen is the screen's and the wheel goes on from there. Run in the sanitizer build
    too, where an overflow on the way ends the program with a report."""
    big, small = 2147483647, -2147483648
    cases = [  # ini, keys, the window's place at the start, saved left and top
        (f"Left={big}\nTop={small}\n", ["Right", "Up"], (SCREEN_W - 320, 0), (SCREEN_W - 319, -1)),
        (f"Left={small}\nTop={big}\n", ["Left", "Down"], (0, SCREEN_H - 80), (-1, SCREEN_H - 79)),
    ]
    for n, (ini, keys, place, saved) in enumerate(cases):
        r = start(s, t, os.path.join(folder, str(n)), "[RULER]\n" + ini)
        try:
            r.wait_geometry(place + (320, 80), "the window in the corner nearest to its place")
            r.wait_focus()
            for k in keys:
                s.key(k)
            r.wait_geometry(saved + (320, 80), "the window moved from there")
            r.end()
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
            r.end()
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
            r.end()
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
            Display(env).xdo("windowraise", first)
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
                Display(env).xdo("windowraise", only)
                wait_until(lambda: stacked_above(env, ruler, only), 5, f"the ruler back above the window ({n + 1})")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            logo.terminate()
            logo.wait()
            if r:
                r.stop()


XLIB = r"""
import ctypes, sys, time
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ctypes.c_ulong, [ctypes.c_void_p]
x.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
dpy = x.XOpenDisplay(None)
"""


def override_window(env, name, geometry):
    """A window that bypasses any window manager (a menu, say), mapped on top until the process ends."""
    w, h, px, py = map(int, re.match(r"(\d+)x(\d+)\+(\d+)\+(\d+)$", geometry).groups())
    code = XLIB + f"""
class Attributes(ctypes.Structure):
    _fields_ = [(n, t) for n, t in [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
        ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]]
a = Attributes(override_redirect=1)
x.XCreateWindow.restype = ctypes.c_ulong
x.XCreateWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + \
    [ctypes.c_int, ctypes.c_uint, ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(Attributes)]
win = x.XCreateWindow(dpy, x.XDefaultRootWindow(dpy), {px}, {py}, {w}, {h}, 0, 0, 1, None, 1 << 9, a)
x.XStoreName(dpy, win, b"{name}")
x.XMapRaised(dpy, win)
x.XSync(dpy, 0)
print(win, flush=True)
time.sleep(3600)
"""
    p = subprocess.Popen([sys.executable, "-c", code], env=env, stdout=subprocess.PIPE, text=True)
    return p, p.stdout.readline().strip()


def move_and_raise(env, wid, px, py):
    """One ConfigureWindow request that moves window `wid` and raises it to the top."""
    code = XLIB + f"""
class Changes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("sibling", ctypes.c_ulong), ("stack_mode", ctypes.c_int)]
x.XConfigureWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.POINTER(Changes)]
x.XConfigureWindow(dpy, {int(wid)}, 1 | 2 | 64, Changes(x={px}, y={py}, stack_mode=0))  # CWX | CWY | CWStackMode, Above
x.XSync(dpy, 0)
"""
    subprocess.run([sys.executable, "-c", code], env=env, check=True)


@scenario
def it_gets_back_above_a_window_moved_and_raised_in_one_go(s, t, folder):
    """A window below the ruler, moved a few times (each a move only), then moved and raised in one request
    to the top, past the ruler and past a menu above it: the ruler sees that it was raised, not only moved,
    and gets back over it."""
    if t.name == "windows":
        return "skipped: Wine's windows are stacked by the window manager"
    with bare_display(s) as (env, find, _):
        r, logo, menu = None, None, None
        try:
            r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
            ruler = find(re.escape(TITLE) + r" \(")
            logo = xlogo(env, "moved")
            moved = find("^moved$")
            wait_until(lambda: stacked_above(env, ruler, moved), 5, "the ruler above the window mapped")
            menu, menu_id = override_window(env, "menu", "100x100+600+400")
            wait_until(lambda: stacked_above(env, menu_id, ruler), 5, "the menu above the ruler")
            for step in range(1, 4):
                Display(env).xdo("windowmove", moved, 20 * step, 10 * step)
            move_and_raise(env, moved, 100, 50)
            wait_until(lambda: stacked_above(env, moved, menu_id), 5, "the window raised over the menu")
            wait_until(lambda: stacked_above(env, ruler, moved), 5, "the ruler back above the raised window")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            for p in (logo, menu):
                if p:
                    p.terminate()
                    p.wait()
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
                Display(env).xdo("windowmove", dragged, 5 * step, 3 * step)
            out = counter.communicate(timeout=15)[0]
            trees = sum(int(line.split()[1]) for line in out.splitlines() if line.startswith("QueryTree "))
            check(trees <= 1, f"the ruler read the stacking {trees} times for 40 moves:\n{out}")
            check(stacked_above(env, ruler, dragged), "the dragged window came above the ruler")
            Display(env).xdo("windowraise", dragged)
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
                wait_until(lambda: len(Display(env).windows_named(TITLE)) == len(rulers), 10, f"ruler {name}")
            ids = Display(env).windows_named(TITLE)
            logos.append(xlogo(env, "other"))
            other = find("^other$")
            logos.append(xlogo(env, "marker"))  # mapped after `other`, so above it until `other` is raised
            marker = find("^marker$")
            for w in ids:
                wait_until(lambda: stacked_above(env, w, marker), 5, "both rulers above the windows mapped")
            Display(env).xdo("windowraise", other)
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
    d = Display(env)

    def monitors(primary):
        d.unplug("LEFT", "RIGHT", check=False)
        d.monitors(*((("*" if name == primary else "") + name, f"1920/508x1080/286+{at}+0")
                     for name, at in (("LEFT", 0), ("RIGHT", 1920))))

    def ruler_window():
        return find(TITLE)

    def geometry():
        return window_geometry(env, ruler_window())

    def shows(cursor, sampled=rgb_value(ROOT_RGB)):
        """The face on the screen is the one for the pointer at this screen point."""
        gx, gy, w, h = geometry()
        expected = s.expected_face(320, True, True, BG, cursor, sampled)
        data = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{gx}+{gy}", "-depth", "8", "ppm:-"],
                              env=env, capture_output=True, check=True).stdout
        return not Image(*read_ppm(data)).diff(expected)

    try:
        d.run("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        monitors("RIGHT")
        # The first start is centred on the primary monitor.
        r = Ruler(s, t, folder, None, env=env)
        wait_until(lambda: geometry() == (1920 + 800, 500, 320, 80), 5, "the ruler centred on the right monitor")
        d.xdo("mousemove", 3000, 900)
        wait_until(lambda: shows((1080, 900)), 5, "the pointer's point on the primary monitor")
        d.xdo("mousemove", 100, 700)
        wait_until(lambda: shows((-1820, 700)), 5, "a negative point on the left monitor")
        # Dragged onto the left monitor and closed: the file holds screen points.
        d.drag((2800, 540), (1800, 540), (800, 540))
        wait_until(lambda: geometry() == (720, 500, 320, 80), 5, "the ruler dragged to the left monitor")
        r.end()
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
        r.end()
        check((r.ini()["left"], r.ini()["top"]) == ("720", "500"), f"saved after the change {r.ini()}")
        r.stop()
        # A primary monitor lower than the other (its top at 200): Ctrl + arrows still move the pointer by
        # exactly one pixel on the other monitor.
        d.unplug("LEFT", "RIGHT", check=False)
        d.monitors(("LEFT", "1920/508x1080/286+0+0"), ("*RIGHT", "1920/508x880/286+1920+200"))
        r = Ruler(s, t, folder, env=env)
        wait_until(lambda: geometry() == (1920 + 720, 200 + 500, 320, 80), 5, "the third start, below the top")
        d.xdo("mousemove", 2700, 740, "click", 1)  # the keyboard
        d.xdo("mousemove", 100, 700)
        wait_until(lambda: shows((100 - 1920, 700 - 200)), 5, "the pointer's point on the left monitor")
        d.xdo("key", "ctrl+Right", "ctrl+Down", "ctrl+Down")
        wait_until(lambda: d.pointer() == (101, 702), 5, "the pointer one pixel right and two down")
        r.end()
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
        d = Display(env)
        d.run("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        d.monitors(("LEFT", "1920/508x1080/286+0+0"), ("*RIGHT", "3840/508x1080/143+1920+0"))
        subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=env, text=True, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=400\nTop=100\n", env=env)
        try:
            find(re.escape(TITLE) + r" \(")

            def loupe_geometry():
                return window_geometry(env, find(re.escape(TITLE + ": loupe")))
            d.xdo("mousemove", 1900, 500)  # point (-20, 500), by the left monitor's right edge
            d.xdo("key", "m")
            wait_until(lambda: loupe_geometry() == (1900 - 35 - 170, 500 + 35, 170, 236), 5,
                       "the loupe left of the pointer, on the left monitor, at single size")
            d.xdo("mousemove", 2000, 520)  # point (80, 520) on the wide primary monitor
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
            r.end()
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
            expected = s.expected_face(320, True, True, BG, Display(env).pointer(), -1)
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
def a_stuck_portal_holds_nothing_up(s, t, folder):
    """In a Wayland session whose screen sharing portal takes every call and answers none (a bus of the
    test's own, where tests/tools/portal_stuck holds the portal's name): the ruler shows itself, moves on
    a key and closes and saves on Esc while its first call to the portal is still unanswered (the test
    build lets the portal take ten minutes before it would give up on it)."""
    if t.name == "windows":
        return "skipped: a Linux desktop session"
    if not os.path.exists(t.portal_stuck):
        return "skipped: built without the Wayland screen source (no libsystemd headers)"
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=s.env,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    portal = r = None
    try:
        address = bus.stdout.readline().strip()
        check(address, "the test's own session bus did not start")
        env = dict(s.env, DBUS_SESSION_BUS_ADDRESS=address, XDG_SESSION_TYPE="wayland",
                   RULER_TEST_PORTAL_TIMEOUT_MS="600000")
        portal = subprocess.Popen([t.portal_stuck], env=env, stdout=subprocess.PIPE, text=True)
        check(portal.stdout.readline().strip() == "ready", "portal_stuck did not take the portal's name")
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True, env=env)
        r.wait_geometry((100, 100, 320, 80))
        ready, _, _ = select.select([portal.stdout], [], [], 10)
        check(ready and portal.stdout.readline().strip() == "GetAll", "the ruler did not ask the portal")
        s.move(150, 130)
        s.xdo("click", "1")  # the keyboard, through the helper window a Wayland session needs
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80), "one pixel right while the portal says nothing")
        r.end()
        check(r.ini()["left"] == "101", f"saved {r.ini()}")
        said = [line for line in r.stderr().splitlines() if not line.startswith("ruler: frame at")]
        check(not said, f"the ruler gave up on the portal or complained: {said}")
    finally:
        if r:
            r.stop()
        for p in (portal, bus):
            if p:
                p.kill()
                p.wait()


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
            expected, _ = s.expected_loupe("unread:1024:768", Display(env).pointer(), 6)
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
        r.end()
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
        # XTest: motion as a mouse makes it. A loaded machine may delay one look at the face past the bound,
        # never hasten it: the best of three tries counts (each after a rest).
        took = shown_in(0.8, "real motion",
                        lambda n: (n and time.sleep(0.5), s.xdo("mousemove_relative", "--", 7, 3)),
                        lambda n: r.wait_face(320, True, True, (907 + 7 * n, 903 + 3 * n), rgb_value(ROOT_RGB),
                                              name="face after real motion"))
        print(f"  woke {woke} times in 2 s of rest; motion showed in {took} s", flush=True)
        r.end()


@scenario
def a_warp_by_another_program_shows_at_once_after_a_rest(s, t, folder):
    """A warp (xdotool mousemove moves the pointer without motion from a device) after the ruler has gone to
    sleep shows on the face at once, well before its safety poll would show it; then real motion does too.
    The X11 test build's polls while asleep come once a minute, so only the wake-up can show a move within
    the seconds a face is waited for, however loaded the machine."""
    if t.name == "linux":
        with running_test_build(s, t, folder, dict(s.env, RULER_TEST_RESTING_POLL_MS="60000")) as r:
            for i, (x, y) in enumerate([(700, 500), (710, 520), (300, 800)]):
                time.sleep(0.5)  # four still ticks, then asleep until the next poll, a minute away
                s.move(x, y)
                r.wait_face(320, True, True, (x, y), rgb_value(ROOT_RGB), name=f"face after warp {i + 1}")
            time.sleep(0.5)
            s.xdo("mousemove_relative", "--", 7, 3)  # XTest: motion as a mouse makes it
            r.wait_face(320, True, True, (307, 803), rgb_value(ROOT_RGB), name="face after real motion")
        return
    # Under Wine a warp is seen by the half-second look of the sleeping program (raw input comes from devices
    # only): well before its 2 s poll. A loaded machine may delay one look at the face past the bound, never
    # hasten it: the best of three tries counts.
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        for i, (x, y) in enumerate([(700, 500), (710, 520), (300, 800)]):
            shown_in(1.5, f"warp {i + 1}", lambda n: (time.sleep(0.5), s.move(x + n, y)),
                     lambda n: r.wait_face(320, True, True, (x + n, y), rgb_value(ROOT_RGB),
                                           name=f"face after warp {i + 1}"))
        shown_in(1.5, "real motion", lambda n: (time.sleep(0.5), s.xdo("mousemove_relative", "--", 7, 3)),
                 lambda n: r.wait_face(320, True, True, (307 + 7 * n, 803 + 3 * n), rgb_value(ROOT_RGB),
                                       name="face after real motion"))


def shown_in(bound, what, act, wait, tries=3):
    """Acts (try n: act(n)) and waits for what it shows (wait(n)) until one try shows it within `bound` s."""
    took = []
    for n in range(tries):
        act(n)
        seen = time.monotonic()
        wait(n)
        took.append(round(time.monotonic() - seen, 2))
        if took[-1] < bound:
            return took
    raise Failure(f"{what} showed {took} s after it was made, never within {bound} s")


@contextlib.contextmanager
def running_test_build(s, t, folder, env):
    r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", test_build=True, env=env)
    try:
        r.wait_geometry((100, 100, 320, 80))
        yield r
        r.end()
    finally:
        r.stop()


@scenario
def without_record_real_motion_wakes_the_resting_ruler(s, t, folder):
    """As on a server without RECORD (Xvfb's -extension RECORD takes XTEST away too, so the test build is told
    not to use it): the resting ruler is woken by XInput's raw motion. Its polls while asleep come once a
    minute here, so only that wake-up can show a move within seconds."""
    if t.name == "windows":
        return "skipped: the X11 program's wake-up"
    with running_test_build(s, t, folder, dict(s.env, RULER_TEST_RESTING_POLL_MS="60000",
                                                RULER_TEST_NO_RECORD="1")) as r:
        # There by real motion: a warp is not seen by a ruler already asleep (it may be, on a loaded machine,
        # by the time its window is seen), not for a minute here.
        s.move(599, 400)
        s.xdo("mousemove_relative", "--", 1, 0)
        r.wait_face(320, True, True, (600, 400), rgb_value(ROOT_RGB))
        x, y = 600, 400
        for step, (dx, dy) in enumerate([(7, 3), (-20, 15)]):
            time.sleep(0.5)  # four still ticks, then asleep until the next poll, a minute away
            s.xdo("mousemove_relative", "--", dx, dy)  # XTest: motion as a mouse makes it
            x, y = x + dx, y + dy
            r.wait_face(320, True, True, (x, y), rgb_value(ROOT_RGB), name=f"face after real motion {step + 1}")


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
def the_screens_paints_are_not_told_to_the_ruler_while_the_pointer_moves(s, t, folder):
    """At rest the ruler has the X server tell it of every paint on the screen (what lies under the pointer may
    change); while the pointer moves its ticks read the screen themselves, and its own loupe following the
    pointer paints the screen many times a second: none of that may come to it then (read only to be dropped,
    and Xlib keeps the memory of its deepest queue of events for good), but for the few made before it woke.
    Counted at the server: one a tick before."""
    if t.name == "windows":
        return "skipped: the X server's events to the Linux program are counted"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        open_loupe_over_the_desktop(s, (150, 140), (400, 500))
        xres = XResources(s.display)
        try:
            wait_until(lambda: xres.of(r.proc.pid).get("DamageExt", 0) >= 1, 5,
                       "the resting ruler to watch the screen's paints")
        finally:
            xres.close()
        counter = subprocess.Popen([t.request_count, r.window(), "3000", "events"], env=s.env, stdout=subprocess.PIPE,
                                   text=True)
        check(counter.stdout.readline().strip() == "ready", "request_count did not start")
        moves = []  # XTest motion, a step every 30 ms, as a hand moves a mouse
        for _ in range(60):
            moves += ["mousemove_relative", "--", "5", "3", "sleep", "0.03"]
        s.xdo(*moves)
        s.wait_loupe(s.expected_loupe(s.desktop(), (700, 680), 8), "the loupe at the end of the motion")
        out = counter.communicate(timeout=15)[0]
        damage = sum(int(line.split()[-1]) for line in out.splitlines() if line.startswith("DAMAGE "))
        check(damage <= 10, f"the ruler was told of {damage} paints while the pointer moved:\n{out}")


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
        s.wait_clipboard("#%02X%02X%02X" % ROOT_RGB, "the colour on the clipboard")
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
        r.end()


def drag(env, start, to):
    """A left-button drag from `start` to `to` in a few steps, on the display of `env`."""
    xdo = Display(env).xdo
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
    if t.name == "windows":
        skip_part("with no window manager: the X11 box follows the pointer itself; Windows moves its windows")
        return
    with bare_display(s, f"{SCREEN_W}x{SCREEN_H}") as (env, find, _):
        r = Ruler(s, t, os.path.join(folder, "bare"), "[RULER]\nLeft=10\nTop=10\n", env=env)
        try:
            ruler = find(re.escape(TITLE) + r" \(")
            Display(env).xdo("mousemove", 50, 50, "click", 1, "key", "F1")
            box = find("^" + re.escape(TITLE) + "$")
            x, y, w, h = box_geometry(env, box)
            check((x, y) == (10 + 320 + 8, 10), f"the box at {(x, y, w, h)} with no window manager")
            drag(env, (x + 40, y + 6), (x + 40 - 200, y + 6 + 150))
            wait_until(lambda: box_geometry(env, box)[:2] == (x - 200, y + 150), 5,
                       "the box following its title bar with no window manager")
            check(stacked_above(env, box, ruler), "the box went below the ruler")
            Display(env).xdo("key", "Return")
            wait_until(lambda: not Display(env).windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
        finally:
            r.stop()


@contextlib.contextmanager
def colour_window(s, geometry, colour):
    """A window of one colour (an X11 client of its own, under Wine too); yields a function that paints it
    anew in another colour and returns once the server has it."""
    tool = os.path.join(os.path.dirname(s.render), "colour_window")  # the Linux build's tools
    p = subprocess.Popen([tool, geometry, colour], env=s.env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         text=True)
    try:
        check(p.stdout.readline().strip() == "ready", "the coloured window did not start")

        def paint(c):
            p.stdin.write(c + "\n")
            p.stdin.flush()
            check(p.stdout.readline().strip() == "shown", f"the window did not show {c}")
        yield paint
    finally:
        p.kill()
        p.wait()


@scenario
def the_colour_under_a_resting_pointer_follows_the_screen(s, t, folder):
    """With the loupe closed, a window under the resting pointer repaints in another colour: the face shows it
    within half a second (X11: told by the server; Windows: at its half-second look), and again for the next
    colour."""
    bound = 1.0 if t.name == "linux" else 1.5  # half a second, and what a loaded machine adds
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        with colour_window(s, "200x200+600+400", "#ff0000") as paint:
            s.move(700, 500)
            r.wait_face(320, True, True, (700, 500), rgb_value((0xFF, 0, 0)), name="face over the red window")
            for name, rgb in [("blue", (0, 0, 0xFF)), ("green", (0, 0xFF, 0))]:
                time.sleep(0.5)  # the ruler asleep, as a pointer at rest leaves it
                paint("#%02x%02x%02x" % rgb)
                shown = time.monotonic()
                r.wait_face(320, True, True, (700, 500), rgb_value(rgb), name=f"face over the {name} window")
                took = time.monotonic() - shown
                check(took < bound, f"the {name} window showed on the face {took:.2f} s after it was painted")
                print(f"  {name} showed in {took:.2f} s", flush=True)
        r.end()


@scenario
def the_ruler_moved_by_keys_from_under_the_pointer_shows_what_it_left_bare(s, t, folder):
    """The pointer rests over the ruler's own face; 20 Up presses take the ruler from under it: the face then
    shows the desktop's colour there, not its own."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(200, 170)
        s.xdo("click", "1")  # the keyboard, as a user gives it
        time.sleep(0.5)  # the ruler asleep, as a pointer at rest leaves it
        s.key(*["Up"] * 20)
        r.wait_geometry((100, 80, 320, 80), "the ruler moved up by keys")
        r.wait_face(320, True, True, (200, 170), rgb_value(ROOT_RGB), name="face showing the desktop left bare")
        r.end()
