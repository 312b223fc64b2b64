"""High-density screens: the face at the desktop's scale, the units, calibration. Expected faces come
from face_oracle, the classic face drawn by the test and enlarged."""
from harness import *  # noqa: F401,F403 (the harness: session, targets, checks)


def expect_face(env, wid, face, name, workdir):
    """Waits until window `wid` shows `face` (a face_oracle.Face) pixel for pixel."""
    last = []

    def matches():
        last[:] = [window_image(env, wid)]
        return not face.differences(last[0])
    try:
        wait_until(matches, 5, f"the face: {name}")
    except Failure:
        out = os.path.join(workdir, "failures")
        os.makedirs(out, exist_ok=True)
        last[0].save_png(os.path.join(out, f"{name}-actual.png"))
        Image(face.w, face.h, bytes(v for row in face.px for p in row for v in p)).save_png(
            os.path.join(out, f"{name}-expected.png"))
        raise Failure(f"the face is not {name}: {face.differences(last[0])}; images in {out}")


def window_geometry(env, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, capture_output=True, text=True,
                         check=True).stdout
    d = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(d["X"]), int(d["Y"]), int(d["WIDTH"]), int(d["HEIGHT"])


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
        subprocess.run(["xdotool", "mousemove", "1200", "900"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=640\nunit=lpx\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, 160), 5, "a ruler 160 thick")
            doc = face_oracle.compose(320, True, True, "320", (1200, 900), ROOT_RGB, face_oracle.classic_marks(320),
                                      BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "LPX"), "lpx-at-scale-2", s.workdir)
            subprocess.run(["xdotool", "key", "F1"], env=env, check=True)
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box")
            big = window_geometry(env, box)
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            wait_until(lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^" +
                                                   re.escape(TITLE) + "$"], env=env, capture_output=True,
                                                  text=True).stdout.split(), 5, "the box to close")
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
            subprocess.run(["xdotool", "key", "F1"], env=env, check=True)
            box = window_on(env, "^" + re.escape(TITLE) + "$", "the F1 box at scale 1")
            small = window_geometry(env, box)
            check(1.8 <= big[2] / small[2] <= 2.2 and 1.8 <= big[3] / small[3] <= 2.2,
                  f"the F1 box at scale 2 is {big[2:]} against {small[2:]} at scale 1")
            subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
            # Back in pixels, the face as it always was.
            subprocess.run(["xdotool", "key", "shift+u"], env=env, check=True)
            expected = s.expected_face(640, True, True, BG, (1200, 900), rgb_value(ROOT_RGB))
            wait_until(lambda: not window_image(env, wid).diff(expected), 5, "the face in pixels")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
            check(r.ini()["unit"] == "px", f"saved {r.ini()}")
        finally:
            r.stop()


def wine_log_pixels(t, env, value):
    """Windows' display scale for the next start of Wine: its DPI, as the display settings write it."""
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

    def log_pixels(value):
        wine_log_pixels(t, env, value)
    log_pixels(192)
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
            s.key("Escape")
            r.wait_exit()
            check(r.ini()["unit"] == "mm", f"saved {r.ini()}")
    finally:
        log_pixels(96)


@scenario
def windows_at_144_dpi_draws_at_scale_2_and_a_new_dpi_rescales_it(s, t, folder):
    """Windows at 150 % (144 dpi): the face in pixels is drawn at scale 2 (1.5 rounds up; it would be 1 if
    the scale were cut to a whole number). WM_DPICHANGED, as Windows sends it when the scale changes while the
    ruler runs, re-scales the face at once: 96 dpi draws it at scale 1, 192 at scale 2 again. (Wine 8 never
    changes its DPI while it runs nor sends the message: a tool sends it.)"""
    if t.name != "windows":
        return "skipped: Windows' own display scale"
    env = dict(s.env, **t.env)
    wine_log_pixels(t, env, 144)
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
            s.key("Escape")
            r.wait_exit()
    finally:
        wine_log_pixels(t, env, 96)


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
        subprocess.run(["xrandr", "--setmonitor", "*ONE", "1600/320x1000/200+0+0", "none"], env=env, check=True)
        subprocess.run(["xdotool", "mousemove", "1200", "900"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=500\nunit=mm\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            doc = face_oracle.compose(500, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(500, 5.0), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "100-mm", s.workdir)
            for _ in range(20):
                subprocess.run(["xdotool", "key", "shift+Right"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid)[2] == 520, 5, "the ruler 520 long")
            subprocess.run(["xdotool", "key", "ctrl+u"], env=env, check=True)
            per_mm = 5.2
            doc = face_oracle.compose(520, True, True, "100.0", (1200, 900), ROOT_RGB,
                                      face_oracle.millimetre_marks(520, per_mm), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated", s.workdir)
            window_on(env, "^" + re.escape(TITLE + ": note") + "$", "the note saying it is calibrated")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
            with open(r.ini_path) as f:
                text = f.read()
            check("[CALIBRATION]\nONE=132.080\n" in text, f"the calibration saved: {text}")
            r.stop()
            r = Ruler(s, t, folder, env=env)
            wid = find(re.escape(TITLE) + r" \(")
            expect_face(env, wid, face_oracle.scaled(doc, 1, True, True, "100.0", "MM"), "calibrated-restarted",
                        s.workdir)
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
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
                subprocess.run(["xdotool", "key", "ctrl+u"], env=env, check=True)
                window_on(env, "^" + re.escape(TITLE + ": note") + "$", "the note saying it is calibrated")
                subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
                r.wait_exit()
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
        subprocess.run(["xsetroot", "-solid", "#%02x%02x%02x" % ROOT_RGB], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "*LEFT", "1920/508x1080/286+0+0", "none"], env=env, check=True)
        subprocess.run(["xrandr", "--setmonitor", "RIGHT", "1920/254x1080/143+1920+0", "none"], env=env, check=True)
        r = Ruler(s, t, folder, "[RULER]\nLeft=1500\nTop=100\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")
            wait_until(lambda: window_geometry(env, wid) == (1500, 100, 320, 80), 5, "the ruler at scale 1")
            subprocess.run(["xdotool", "mousemove", "1510", "110", "mousedown", "1"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1900", "110"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "2010", "110", "mouseup", "1"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid) == (2000, 100, 320, 160), 5, "the ruler at scale 2")
            subprocess.run(["xdotool", "mousemove", "3000", "900"], env=env, check=True)
            doc = face_oracle.compose(160, True, True, "320", (3000, 900), ROOT_RGB,
                                      face_oracle.classic_marks(160, 2), BG_RGB)
            expect_face(env, wid, face_oracle.scaled(doc, 2, True, True, "320", "PX"), "px-at-scale-2", s.workdir)
            subprocess.run(["xdotool", "mousemove", "2010", "110", "mousedown", "1"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1900", "110"], env=env, check=True)
            subprocess.run(["xdotool", "mousemove", "1700", "110", "mouseup", "1"], env=env, check=True)
            wait_until(lambda: window_geometry(env, wid) == (1690, 100, 320, 80), 5, "the ruler back at scale 1")
            subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
            r.wait_exit()
        finally:
            r.stop()
