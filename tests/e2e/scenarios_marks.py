"""What the inspector keeps: the colour formats (K), the history of copied colours, guides and pins."""
import colorsys
import math

from harness import *  # noqa: F401,F403 (the harness: session, targets, checks)

# Patches of known colours on the desktop: (left, top, right, bottom) and the colour.
PATCHES = [((400, 100, 440, 140), (0x12, 0x34, 0x56)), ((460, 100, 500, 140), (0xFF, 0x00, 0x00)),
           ((520, 100, 560, 140), (0x33, 0xCC, 0x99)), ((580, 100, 620, 140), (0x80, 0x80, 0x80))]


def show_patches(env, patches, size=(SCREEN_W, SCREEN_H)):
    """The desktop's colour with the patches on it, as the root window's picture."""
    path = os.path.join(tempfile.gettempdir(), f"ruler-patches-{os.getpid()}.ppm")
    w, h = size
    rgb = bytearray(bytes(ROOT_RGB) * (w * h))
    for (left, top, right, bottom), colour in patches:
        for y in range(top, bottom):
            rgb[(y * w + left) * 3:(y * w + right) * 3] = bytes(colour) * (right - left)
    with open(path, "wb") as f:
        f.write(f"P6\n{w} {h}\n255\n".encode() + bytes(rgb))
    subprocess.run(["display", "-window", "root", path], env=env, capture_output=True)
    os.remove(path)
    shot = Image(*read_ppm(subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=env,
                                          capture_output=True, check=True).stdout))
    for (left, top, _, _), colour in patches:
        check(shot.at(left, top) == colour, f"the patch at {(left, top)} is not on the desktop")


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
            s.key("Escape")
            r.wait_exit()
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
            s.key("Escape")
            r.wait_exit()
        finally:
            r.stop()
    finally:
        restore_desktop(s.env)
