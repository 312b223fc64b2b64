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
            # The desktop's scale changes while it runs.
            subprocess.run(["xrdb", "-merge"], input="Xft.dpi: 96\n", env=env, text=True, check=True)
            wait_until(lambda: window_geometry(env, wid) == (100, 100, 640, 80), 5, "the ruler back at scale 1")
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


@scenario
def windows_at_192_dpi_draws_the_face_at_scale_2(s, t, folder):
    """Windows' display scale at 200 % (LogPixels 192, which Wine reads at its start and gives as every
    monitor's effective DPI): the face in logical pixels is the classic face for half the length, enlarged;
    in millimetres it counts 192 pixels to the inch (Wine's raw DPI follows the same setting)."""
    if t.name != "windows":
        return "skipped: Windows' own display scale (Xft.dpi is the scenario above)"
    env = dict(s.env, **t.env)

    def log_pixels(value):
        subprocess.run([t.wine, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD",
                        "/d", str(value), "/f"], env=env, capture_output=True, check=True)
        subprocess.run([t.wineserver, "-w"], env=env)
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
            s.key("Escape")
            r.wait_exit()
            kept = calibration(r)
            if presses == 1:
                check(kept == "", f"one Ctrl+U calibrated: {kept!r}")
            else:
                check(re.fullmatch(r"\[CALIBRATION\]\n[^=\n]+=125\.000\n", kept), f"kept: {kept!r}")
