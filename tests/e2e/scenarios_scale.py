"""High-density screens: the face at the desktop's scale, the units, calibration. Expected faces come
from face_oracle, the classic face drawn by the test and enlarged."""
import contextlib
import os
import re
import subprocess
import sys
import time

import face_oracle
from harness import (BG, BG_RGB, ROOT_RGB, TITLE, Display, Ruler, bare_display, check, rgb_value, running, scenario,
                     toplevel, wait_picture, wait_until, window_geometry, window_image, window_on)


def expect_face(env, wid, face, name, workdir):
    """Waits until window `wid` shows `face` (a face_oracle.Face) pixel for pixel."""
    wait_picture(lambda: window_image(env, wid), face, f"the face: {name}", os.path.join(workdir, "failures"), name)


def title_bar_height(env, box):
    """How many rows of the box's title bar colour run down its picture, two pixels in from its left."""
    img = window_image(env, box)
    return sum(1 for y in range(img.h) if img.at(2, y) == (0x0A, 0x24, 0x6A))


@scenario
def the_face_follows_the_desktops_scale(s, t, folder):
    """With Xft.dpi at 192 the face is drawn at scale 2: in logical pixels it is the classic face for half
    the length, enlarged, "LPX" after the length; the F1 box is twice as large too. Xft.dpi set back to 96
    while it runs brings it back to scale 1 at once. U steps the unit, and the file keeps the one in use."""
    if t.name == "windows":
        return "skipped: Wine has no Xft.dpi (its own scale is checked in the next scenario)"
    with bare_display(s, "1600x1000") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 192\n", env=env, text=True, check=True)
        Display(env).xdo("mousemove", "1200", "900")
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=640\nunit=lpx\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, 160), 5, "a ruler 160 thick")
            doc = face_oracle.compose(320, True, True, "320", (1200, 900), ROOT_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "lpx-at-scale-2", s.workdir)
            Display(env).xdo("key", "F1")
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box")
            big = window_geometry(env, box)
            big_title = wait_until(lambda: title_bar_height(env, box), 5, "the F1 box drawn")
            Display(env).xdo("key", "Return")
            wait_until(lambda: not Display(env).windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
            # The desktop's scale changes while it runs, and the face follows at once: within a second,
            # each time, where a look now and then (the monitors' every 4 s) would mostly take longer.
            for dpi, thick in ((96, 80), (192, 160), (96, 80)):
                changed = time.monotonic()
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", env=env, text=True, check=True)
                wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, thick), 5, f"the ruler {thick} thick")
                took = time.monotonic() - changed
                check(took < 1.0, f"Xft.dpi {dpi} took {took:.2f} s to show")
            doc = face_oracle.compose(640, True, True, "640", (1200, 900), ROOT_RGB, face_oracle.classic_marks(640),
                                      BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "640", "LPX"), "lpx-at-scale-1", s.workdir)
            Display(env).xdo("key", "F1")
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box at scale 1")
            small = window_geometry(env, box)
            small_title = wait_until(lambda: title_bar_height(env, box), 5, "the F1 box drawn at scale 1")
            # Twice as large: its title bar twice as tall (the list itself is set to fit the screen).
            check(big_title == 2 * small_title and big[0] >= 0 and big[1] >= 0 and big[0] + big[2] <= 1600 and
                  big[1] + big[3] <= 1000, f"the F1 box at scale 2 is {big}, its title bar {big_title} tall, "
                  f"against {small[2:]} and {small_title} at scale 1")
            Display(env).xdo("key", "Return")
            # Back in pixels, the face as it always was.
            Display(env).xdo("key", "shift+u")
            expected = s.expected_face(640, True, True, BG, (1200, 900), rgb_value(ROOT_RGB))
            wait_until(lambda: not window_image(env, wid).diff(expected), 5, "the face in pixels")
            r.end()
            check(r.ini()["unit"] == "px", f"saved {r.ini()}")
        finally:
            r.stop()


def log_pixels(s, t, value):
    """Windows' display scale for the programs Wine starts from now on (LogPixels, 96 at 100 %)."""
    env = dict(s.env, **t.env)
    subprocess.run([t.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                    "/d", str(value), "/f"], env=env, capture_output=True, check=True)
    subprocess.run([t.wineserver, "-w"], env=env)


@scenario
def windows_at_192_dpi_draws_the_face_at_scale_2(s, t, folder):
    """Windows' display scale at 200 % (LogPixels 192, which Wine reads at its start and gives as every
    monitor's effective DPI): the face in logical pixels is the classic face for half the length, enlarged;
    in millimetres it counts 192 pixels to the inch (Wine's raw DPI follows the same setting)."""
    if t.name != "windows":
        return "skipped: Windows' own display scale (Xft.dpi is the scenario above)"
    env = dict(s.env, **t.env)
    log_pixels(s, t, 192)
    try:
        s.move(700, 600)
        with running(s, t, folder, "[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=640\r\nunit=lpx\r\n",
                     (100, 100, 640, 160)) as r:
            wid = r.window()
            doc = face_oracle.compose(320, True, True, "320", (700, 600), ROOT_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
            expect_face(s.env, wid, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "windows-lpx-x2",
                        s.workdir)
            s.move(150, 150)
            s.xdo("click", "1")  # the keyboard, as a user gives it
            s.move(700, 600)
            s.key("u")
            per_mm = 192 / 25.4
            plain = face_oracle.compose(320, True, True, "84.7", (700, 600), ROOT_RGB, None, BG_RGB)
            mm_face = face_oracle.scaled(plain, 2, True, True, "84.7", "MM", face_oracle.millimetre_marks(640, per_mm))
            expect_face(s.env, wid, mm_face, "windows-mm-x2", s.workdir)
            # Moved onto a monitor of another scale, Windows suggests the window twice as large; the ruler
            # keeps the size its own monitor gives it. (Wine 8 never sends the message: a tool does.)
            out = subprocess.run([t.wine, os.path.join(t.build, "tests", "send_dpi_changed.exe")], env=env,
                                 capture_output=True, text=True, timeout=30)
            check(out.stdout.split() == ["100", "100", "640", "160"],
                  f"after WM_DPICHANGED the window is {out.stdout.split()} {out.stderr}")
            # What the message left to do later comes before a key sent after it: once the key shows, so would
            # any resize.
            s.key("Right")
            r.wait_geometry((101, 100, 640, 160), "the ruler one pixel right and still its own size")
            expect_face(s.env, wid, mm_face, "windows-mm-x2-after-dpichanged", s.workdir)
            r.end()
            check(r.ini()["unit"] == "mm", f"saved {r.ini()}")
    finally:
        log_pixels(s, t, 96)


@scenario
def windows_at_144_dpi_draws_at_scale_2_and_a_new_dpi_rescales_it(s, t, folder):
    """Windows at 150 % (144 dpi): the face in pixels is drawn at scale 2 (1.5 rounds up; it would be 1 if
    the scale were cut to a whole number). WM_DPICHANGED, as Windows sends it when the scale changes while the
    ruler runs, re-scales the face at once: 96 dpi draws it at scale 1, 192 at scale 2 again. (Wine 8 never
    changes its DPI while it runs nor sends the message: a tool sends it.)"""
    if t.name != "windows":
        return "skipped: Windows' own display scale"
    env = dict(s.env, **t.env)
    log_pixels(s, t, 144)
    try:
        s.move(700, 600)
        with running(s, t, folder, "[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=320\r\nunit=px\r\n",
                     (100, 100, 320, 160)) as r:
            wid = r.window()
            doc = face_oracle.compose(160, True, True, "320", (700, 600), ROOT_RGB,
                                      face_oracle.classic_marks(160, 2), BG_RGB)
            at_2 = face_oracle.scaled(doc, 2, True, True, "320", "PX")
            expect_face(s.env, wid, at_2, "windows-144-px-x2", s.workdir)
            for dpi, thick in ((96, 80), (192, 160)):
                out = subprocess.run([t.wine, os.path.join(t.build, "tests", "send_dpi_changed.exe"), str(dpi)],
                                     env=env, capture_output=True, text=True, timeout=30)
                check(out.returncode == 0, f"send_dpi_changed {dpi}: {out.stderr}")
                r.wait_geometry((100, 100, 320, thick), f"the ruler {thick} thick at {dpi} dpi")
                if dpi == 96:
                    r.wait_face(320, True, True, (700, 600), rgb_value(ROOT_RGB), name="face at 96 dpi")
                else:
                    expect_face(s.env, wid, at_2, "windows-192-px-x2", s.workdir)
            s.move(150, 150)
            s.xdo("click", "1")  # the keyboard, as a user gives it
            r.end()
    finally:
        log_pixels(s, t, 96)


@scenario
def millimetres_on_a_monitor_of_known_size_and_a_calibration_kept_for_it(s, t, folder):
    """A monitor of 1600 x 1000 pixels and 320 x 200 mm: 5 pixels to the millimetre. A ruler 500 long reads
    100.0 MM and carries a millimetre scale with its 100 mm tick in the pixel before 500. Held against a
    "real" ruler on which 100 mm span 520 pixels, Ctrl+U calibrates it: the face then reads 100.0 MM, and
    the next start measures so on this monitor."""
    if t.name == "windows":
        return "skipped: under Wine the monitor's size follows its DPI setting (the next scenario)"
    with bare_display(s, "1600x1000") as (env, find, _):
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        Display(env).monitors(("*ONE", "1600/320x1000/200+0+0"))
        Display(env).xdo("mousemove", "1200", "900")
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=500\nunit=mm\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            doc = face_oracle.compose(500, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(500, 5.0), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "100-mm", s.workdir)
            for _ in range(20):
                Display(env).xdo("key", "shift+Right")
            wait_until(lambda: window_geometry(env, wid)[2] == 520, 5, "the ruler 520 long")
            Display(env).xdo("key", "ctrl+u")
            per_mm = 5.2
            doc = face_oracle.compose(520, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(520, per_mm), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated", s.workdir)
            window_on(env, "^" + re.escape(TITLE + ": note") + "$", "the note saying it is calibrated")
            r.end()
            with open(r.ini_path) as f:
                text = f.read()
            check("[CALIBRATION]\nONE=132.080\n" in text, f"the calibration saved: {text}")
            r.stop()
            r = Ruler(s, t, folder, env=env)
            wid = find(re.escape(TITLE) + r" \(")
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated-restarted",
                        s.workdir)
            r.end()
        finally:
            r.stop()


def set_edid(env, block):
    """Gives the screen's first RandR output an EDID property holding `block` (bytes), as a driver would."""
    code = r"""
import ctypes, sys
x, r = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXrandr.so.2")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XDefaultRootWindow.restype, x.XDefaultRootWindow.argtypes = ctypes.c_ulong, [ctypes.c_void_p]
x.XInternAtom.restype, x.XInternAtom.argtypes = ctypes.c_ulong, [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
class Resources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.c_void_p), ("noutput", ctypes.c_int), ("outputs", ctypes.POINTER(ctypes.c_ulong))]
r.XRRGetScreenResources.restype = ctypes.POINTER(Resources)
r.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
r.XRRChangeOutputProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                      ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
dpy = x.XOpenDisplay(None)
output = r.XRRGetScreenResources(dpy, x.XDefaultRootWindow(dpy)).contents.outputs[0]
data = bytes.fromhex(sys.argv[1])
r.XRRChangeOutputProperty(dpy, output, x.XInternAtom(dpy, b"EDID", 0), 19, 8, 0,  # INTEGER, replace
                          (ctypes.c_ubyte * len(data)).from_buffer_copy(data), len(data))
x.XSync(dpy, 0)
"""
    subprocess.run([sys.executable, "-c", code, block.hex()], env=env, check=True)
    out = subprocess.run(["xrandr", "--prop"], env=env, capture_output=True, text=True).stdout
    check(block.hex()[:32] in out.replace("\n", "").replace("\t", ""), f"the EDID was not set: {out}")


def edid_block(maker, product, name):
    """A 128-byte EDID block naming the monitor, its checksum right."""
    e = bytearray(128)
    e[0:8] = b"\x00\xff\xff\xff\xff\xff\xff\x00"
    m = sum((ord(c) - 64) << shift for c, shift in zip(maker, (10, 5, 0)))
    e[8], e[9] = m >> 8, m & 0xFF
    e[10], e[11] = product & 0xFF, product >> 8
    e[54], e[55] = 0x3A, 0x02  # a detailed timing first
    e[75] = 0xFC  # then the name's descriptor
    e[77:90] = (name + "\n").ljust(13).encode()
    for at in (90, 108):
        e[at + 3] = 0x10  # unused descriptors
    e[127] = (256 - sum(e[:127]) % 256) % 256
    return bytes(e)


@scenario
def a_monitors_identity_is_its_edid_else_its_outputs_name(s, t, folder):
    """The calibration is kept under the monitor's identity: its EDID block's maker, model and name; where
    that block is broken (its checksum does not hold) the output's name, never nothing (which every monitor
    with a broken block would share)."""
    if t.name == "windows":
        return "skipped: X11's RandR outputs"
    good = edid_block("ABC", 0x1234, "TEST ONE")
    broken = bytearray(good)
    broken[100] ^= 1
    for n, (block, key) in enumerate([(good, "ABC 1234 TEST ONE"), (bytes(broken), "screen")]):
        with bare_display(s, "1280x1024") as (env, find, _):
            set_edid(env, block)
            r = Ruler(s, t, os.path.join(folder, str(n)), "[RULER]\nLeft=100\nTop=100\nwidth=500\nunit=mm\n",
                      env=env)
            try:
                find(re.escape(TITLE) + r" \(")
                # Twice: where the EDID gives the monitor's size, 127 to the inch is far from it and the
                # first Ctrl+U only asks.
                Display(env).xdo("key", "ctrl+u", "ctrl+u")
                window_on(env, "^" + re.escape(TITLE + ": note") + "$", "the note saying it is calibrated")
                r.end()
                with open(r.ini_path) as f:
                    text = f.read()
                check(f"[CALIBRATION]\n{key}=127.000\n" in text, f"not kept under {key!r}: {text}")
            finally:
                r.stop()


@scenario
def the_scale_follows_the_monitor_under_the_rulers_corner(s, t, folder):
    """A 96-dpi primary monitor and a 192-dpi one right of it: a ruler dragged until its top-left corner is
    on the dense monitor is drawn there at scale 2 (counting screen pixels, a number every 40, "PX" after
    the length), and back at scale 1 when dragged back."""
    if t.name == "windows":
        return "skipped: Wine gives every monitor one DPI"
    with bare_display(s, "3840x1080") as (env, find, _):
        d = Display(env)
        d.run("xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB)
        d.two_monitors(right_mm=(254, 143))
        r = Ruler(s, t, folder, "[RULER]\nLeft=1500\nTop=100\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: d.geometry(wid) == (1500, 100, 320, 80), 5, "the ruler at scale 1")
            d.drag((1510, 110), (1900, 110), (2010, 110))
            wait_until(lambda: d.geometry(wid) == (2000, 100, 320, 160), 5, "the ruler at scale 2")
            d.xdo("mousemove", 3000, 900)
            doc = face_oracle.compose(160, True, True, "320", (3000, 900), ROOT_RGB,
                                      face_oracle.classic_marks(160, 2), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "PX"), "px-at-scale-2", s.workdir)
            d.drag((2010, 110), (1900, 110), (1700, 110))
            wait_until(lambda: d.geometry(wid) == (1690, 100, 320, 80), 5, "the ruler back at scale 1")
            r.end()
        finally:
            r.stop()


OK_FRAME_RGB = (0x00, 0x78, 0xD7)  # the blue frame of the boxes' OK button


def outer_geometry(env, wid):
    """The rectangle window `wid` takes on the screen: its window manager's frame if it has one, else itself."""
    out = subprocess.run(["xwininfo", "-id", str(toplevel(env, wid))], env=env, capture_output=True,
                         text=True).stdout
    v = [int(re.search(rf"{k}:\s+(-?\d+)", out).group(1)) for k in
         ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height", "Border width")]
    return v[0] - v[4], v[1] - v[4], v[2] + 2 * v[4], v[3] + 2 * v[4]


def help_box_fits(env, screen, ruler_rect, what, picture, wm_class=None):
    """F1's box, open: it lies on the screen of `screen` (w, h) whole, beside the ruler, and its OK
    button (found by its blue frame in a picture of the screen) closes it at a click. Returns its rectangle."""
    box = wait_until(lambda: [w for w in Display(env).windows_named("^" + re.escape(TITLE) + "$")
                              if outer_geometry(env, w)[2] > 50], 15, f"the F1 box {what}")[0]
    x, y, w, h = outer_geometry(env, box)
    found = []

    def button():
        shot = window_image(env, "root")
        blue = [(i, j) for j in range(max(y, 0), min(y + h, shot.h)) for i in range(max(x, 0), min(x + w, shot.w))
                if shot.at(i, j) == OK_FRAME_RGB]
        found[:] = [shot]
        return blue
    try:
        check(x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1],
              f"the F1 box {what} at {(x, y, w, h)}, off the {screen[0]}x{screen[1]} screen")
        rx, ry, rw, rh = ruler_rect
        gap = max(x - (rx + rw), rx - (x + w), y - (ry + rh), ry - (y + h))
        check(0 <= gap <= 40, f"the F1 box {what} at {(x, y, w, h)} is not beside the ruler at {ruler_rect}")
        if wm_class:
            got = subprocess.run(["xprop", "-id", box, "WM_CLASS"], env=env, capture_output=True, text=True).stdout
            check(wm_class in got, f"the F1 box's {got.strip()}")
        blue = wait_until(button, 5, f"the OK button of the F1 box {what} on the screen")
    finally:
        shot = found[0] if found else window_image(env, "root")
        x0, y0 = max(x, 0), max(y, 0)
        shot.crop(x0, y0, min(x + w, shot.w) - x0, min(y + h, shot.h) - y0).save_png(picture)
    bx0, by0 = min(p[0] for p in blue), min(p[1] for p in blue)
    bx1, by1 = max(p[0] for p in blue), max(p[1] for p in blue)
    check(bx1 - bx0 >= 40 and by1 - by0 >= 15 and by1 < y + h, f"the OK button at {(bx0, by0, bx1, by1)}")
    Display(env).xdo("mousemove", str((bx0 + bx1) // 2), str((by0 + by1) // 2), "click", "1")
    wait_until(lambda: box not in Display(env).windows_named("^" + re.escape(TITLE) + "$"), 5,
               f"a click on OK to close the box {what}")
    return x, y, w, h


@contextlib.contextmanager
def window_manager(env):
    """openbox on the display of `env`, ready, for as long as the block runs."""
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until(lambda: b"_NET_SUPPORTING_WM_CHECK(WINDOW)" in subprocess.run(
            ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env, capture_output=True).stdout,
            10, "the window manager")
        yield wm
    finally:
        wm.terminate()
        wm.wait()


@scenario
def the_help_box_fits_its_monitor_at_every_scale(s, t, folder):
    """F1's box, with every line of the list, fits the monitor it opens on, its OK button on the screen and
    closing it at a click: 1920 x 1080 at Xft.dpi 144 (the face at scale 2; the list set in columns) and
    1280 x 720 at 96 dpi, with a window manager. Windows at 192 dpi: the next scenario."""
    if t.name == "windows":
        return "skipped: Xft.dpi is X11's (Windows at 192 dpi is the next scenario)"
    for size, dpi in (((1920, 1080), 144), ((1280, 720), 96)):
        with bare_display(s, "%dx%d" % size) as (env, find, _), window_manager(env):
            subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", env=env, text=True, check=True)
            r = Ruler(s, t, os.path.join(folder, str(dpi)), "[RULER]\nLeft=100\nTop=100\n", env=env)
            try:
                wid = find(re.escape(TITLE) + r" \(")
                thick = 160 if dpi == 144 else 80
                wait_until(lambda: window_geometry(env, wid) == (100, 100, 320, thick), 5, "the ruler")
                Display(env).xdo("mousemove", "150", "130", "click", "1", "key", "F1")
                help_box_fits(env, size, (100, 100, 320, thick), f"at {size[0]}x{size[1]}, {dpi} dpi",
                              os.path.join(s.workdir, f"help-box-{size[0]}x{size[1]}-{dpi}.png"),
                              '"ruler-help", "Ruler"')
                Display(env).xdo("key", "Right")
                wait_until(lambda: window_geometry(env, wid) == (101, 100, 320, thick), 5, "the ruler taking keys")
                r.end()
            finally:
                r.stop()


@scenario
def windows_fits_the_help_box_beside_the_ruler(s, t, folder):
    """Windows' display scale at 200 % on a 1920 x 1080 screen, and at 100 % at the first start (the ruler in
    the middle of a 1280 x 1024 screen), with a window manager: F1's box, drawn at the face's scale with every
    line of the list, lies on the screen beside the ruler (not over it in the middle of the screen), its OK
    button on the screen and closing it at a click; the ruler takes keys again."""
    if t.name != "windows":
        return "skipped: Windows' own display scale (X11 is the scenario above)"
    cases = [(192, (1920, 1080), "[RULER]\r\nLeft=20\r\nTop=20\r\nwidth=200\r\n", (20, 20, 200, 160)),
             (96, (1280, 1024), None, (480, 472, 320, 80))]  # no settings: the first start, in the middle
    for dpi, size, ini, ruler in cases:
        log_pixels(s, t, dpi)
        try:
            with bare_display(s, "%dx%d" % size) as (env, find, _), window_manager(env):
                subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
                r = Ruler(s, t, os.path.join(folder, str(dpi)), ini, env=env)
                try:
                    wid = find(re.escape(TITLE) + r" \(")
                    wait_until(lambda: window_geometry(env, wid) == ruler, 10, f"the ruler at {ruler}")
                    x, y = ruler[0] + 40, ruler[1] + 40
                    Display(env).xdo("mousemove", str(x), str(y), "click", "1", "key", "F1")
                    help_box_fits(env, size, ruler, f"under Wine at {dpi} dpi",
                                  os.path.join(s.workdir, f"help-box-wine-{dpi}.png"))
                    Display(env).xdo("key", "Right")
                    moved = (ruler[0] + 1,) + ruler[1:]
                    wait_until(lambda: window_geometry(env, wid) == moved, 5, "the ruler taking keys after the box")
                    r.end()
                finally:
                    r.stop()
        finally:
            log_pixels(s, t, 96)


@scenario
def ctrl_u_far_from_the_monitors_size_asks_for_it_again(s, t, folder):
    """A ruler 500 pixels long on a screen of 96 pixels to the inch, in inches (5.21 IN): Ctrl+U would make
    4 inches of it 125 to the inch, an inch 30 % longer. The first Ctrl+U says so and keeps the monitor as it
    was; a second one takes it."""
    def note(text):
        # One line of the loupe's font: 6 columns a character, 4 of padding and a frame round it.
        width = 2 + 2 * 4 + 6 * len(text) - 1
        return wait_until(lambda: [w for w in s.windows_named("^" + re.escape(TITLE + ": note") + "$")
                                   if s.geometry(w)[2] == width], 5, f"the note saying {text!r}")

    def calibration(r):
        with open(r.ini_path, newline="") as f:
            text = f.read().replace("\r\n", "\n")
        return text[text.find("[CALIBRATION]"):] if "[CALIBRATION]" in text else ""

    ini = "[RULER]\nLeft=100\nTop=100\nwidth=500\nunit=in\n"
    s.move(700, 600)
    for presses, said in [(1, "1 IN WILL BE 30 % LONGER: CTRL+U AGAIN"), (2, "CALIBRATED: 4 IN")]:
        with running(s, t, os.path.join(folder, str(presses)), ini, (100, 100, 500, 80)) as r:
            s.move(150, 150)
            s.xdo("click", "1")  # the keyboard, as a user gives it
            s.move(700, 600)
            for _ in range(presses):
                s.key("ctrl+u")
            note(said)
            r.end()
            kept = calibration(r)
            if presses == 1:
                check(kept == "", f"one Ctrl+U calibrated: {kept!r}")
            else:
                check(re.fullmatch(r"\[CALIBRATION\]\n[^=\n]+=125\.000\n", kept), f"kept: {kept!r}")
