"""The ruler in the user's language: with a Russian locale (LANG on Linux, a Russian interface language under
Wine) the first start's note, the F1 box and --help speak Russian; with LANG=C they are as they always were."""
import os
import re
import subprocess

from harness import (BG_RGB, SCREEN_H, SCREEN_W, TITLE, Failure, Image, Ruler, check, scenario, wait_until)

# The loupe's and the notes' 5 x 7 letters this test reads, drawn here from the font's pictures as reviewed,
# not taken from the program.
NOTE_GLYPHS = {
    "С": (".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."),
    "П": ("#####", "#...#", "#...#", "#...#", "#...#", "#...#", "#...#"),
    "Р": ("####.", "#...#", "#...#", "####.", "#....", "#....", "#...."),
    "А": (".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    "В": ("####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."),
    "К": ("#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"),
    "Л": ("..###", ".#..#", ".#..#", ".#..#", ".#..#", ".#..#", "#...#"),
    "И": ("#...#", "#...#", "#..##", "#.#.#", "##..#", "#...#", "#...#"),
    "Й": (".#.#.", "..#..", "#...#", "#..##", "#.#.#", "##..#", "#...#"),
    "Ш": ("#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####"),
    "Щ": ("#.#.#", "#.#.#", "#.#.#", "#.#.#", "#.#.#", "#####", "....#"),
    "О": (".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."),
    "Е": ("#####", "#....", "#....", "####.", "#....", "#....", "#####"),
    "Ч": ("#...#", "#...#", "#...#", ".####", "....#", "....#", "....#"),
    "Н": ("#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"),
    ".": (".....", ".....", ".....", ".....", ".....", ".##..", ".##.."),
    ":": (".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."),
    "F": ("#####", "#....", "#....", "####.", "#....", "#....", "#...."),
    "1": ("..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."),
    " ": (".....",) * 7,
}

RUSSIAN_USAGE = "Использование: ruler [--globalkeys] [-h | --help | -v | --version]\n"
ENGLISH_USAGE = ("Usage: ruler [--globalkeys] [-h | --help | -v | --version]\n"
                 "\n"
                 "An on-screen pixel ruler: a small window that stays above the others, with a\n"
                 "pixel scale, its own length, the pointer's position and the colour under it.\n"
                 "Drag it, or move it with the arrow keys; Esc closes it. The keys and the mouse\n"
                 "are listed in ruler(1).\n"
                 "\n"
                 "Settings are kept in ruler.ini beside the program, but a copy in a folder you\n"
                 "cannot write to (/usr/bin), or in a bin folder with no ruler.ini beside it\n"
                 "(~/.local/bin), keeps them in $XDG_CONFIG_HOME/ruler/ruler.ini\n"
                 "(~/.config/ruler/ruler.ini).\n"
                 "\n"
                 "  --globalkeys  keys that work from any program for this run, as globalkeys=1\n"
                 "                in the settings file's [RULER] section does: Ctrl+Alt+C copies\n"
                 "                the colour under the pointer, Ctrl+Alt+R brings the ruler to\n"
                 "                the pointer with the keyboard (copykey= and herekey= change them)\n"
                 "  --wayland     run as a native Wayland program, on the desktop's overlay layer:\n"
                 "                the choice on desktops that offer it (sway, Hyprland and the other\n"
                 "                wlroots desktops)\n"
                 "  --x11         run as an X11 program (through XWayland in a Wayland session): the\n"
                 "                choice elsewhere, GNOME and KDE included\n"
                 "                (RULER_BACKEND=wayland or RULER_BACKEND=x11 chooses the same way)\n")
RUSSIAN_HELP_FIRST = "Перетаскивание левой кнопкой: переместить линейку\n"
ENGLISH_HELP_FIRST = "Drag with the left button: move the ruler\n"
RUSSIAN_NOTE = "КЛАВИШИ ПОСЛЕ ЩЕЛЧКА ПО НЕЙ. СПРАВКА: F1"


def note_picture(text):
    """The note of `text` as the font draws it: black ink on the face's colour, 4 pixels of padding inside a
    one-pixel black frame; each character 6 pixels on, the last one's gap left to the padding."""
    w, h = 2 + 8 + 6 * len(text) - 1, 17
    rows = [[BG_RGB] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if x in (0, w - 1) or y in (0, h - 1):
                rows[y][x] = (0, 0, 0)
    for i, ch in enumerate(text):
        for gy, line in enumerate(NOTE_GLYPHS[ch]):
            for gx, ink in enumerate(line):
                if ink == "#":
                    rows[5 + gy][5 + 6 * i + gx] = (0, 0, 0)
    return Image(w, h, bytes(c for row in rows for p in row for c in p))


def language_env(s, t, russian):
    """The session's environment with only this language asked for."""
    env = {k: v for k, v in s.env.items() if k not in ("LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG")}
    if russian:
        # Wine takes the interface language from the locale it is started in (LC_ALL: the C library need not
        # have it); the Linux ruler from LANG, read by itself.
        env["LC_ALL" if t.name == "windows" else "LANG"] = "ru_RU.UTF-8"
    else:
        # NOTE: Wine in the plain C locale names its windows in ASCII only (the title's letters lost for
        # xdotool), so under Wine the C locale in UTF-8.
        env["LANG"] = "C.UTF-8" if t.name == "windows" else "C"
    return env


def named(s, t, pattern, program="ruler.exe"):
    """The visible windows whose name matches. NOTE: Wine started in a locale the C library lacks (ru_RU here)
    writes the old WM_NAME, which xdotool reads, in ASCII ("???"); its _NET_WM_NAME stays whole, so it is read
    instead."""
    if t.name != "windows":
        return s.windows_named(pattern)
    out = []
    which = ["--classname", program] if program else ["--name", "."]
    for wid in s.run("xdotool", "search", "--onlyvisible", *which, check=False).split():
        name = s.run("xprop", "-id", wid, "-notype", "_NET_WM_NAME", check=False)
        m = re.search(r'= "(.*)"$', name.strip())
        if m and re.search(pattern, m.group(1)):
            out.append(wid)
    return out


def help_box_text(s, t, box):
    """The F1 box's text: under Wine read back from the box itself; on X11, where the ruler draws it, None
    (the picture is compared instead)."""
    if t.name != "windows":
        return None
    out = subprocess.run([t.wine, os.path.join(t.build, "tests", "box_text.exe")], env=t._env,
                         capture_output=True, timeout=30).stdout.decode("utf-8", "replace")
    return out.replace("\r\n", "\n")


@scenario
def the_ruler_speaks_the_users_language(s, t, folder):
    """With a Russian locale the first start's note reads "КЛАВИШИ ПОСЛЕ ЩЕЛЧКА ПО НЕЙ. СПРАВКА: F1" in the loupe's font (glyph for glyph),
    the F1 box lists the keys in Russian and --help is Russian; with LANG=C all three are the English ones."""
    note_name = "^" + re.escape(TITLE + ": note") + "$"
    for russian in (False, True):
        env = language_env(s, t, russian)
        if t.name == "linux":
            t.install(folder)
            p = subprocess.run([os.path.join(folder, "ruler"), "--help"], env=env, capture_output=True, timeout=10)
            out = p.stdout.decode("utf-8")
            if russian:
                check(out.startswith(RUSSIAN_USAGE) and "ruler(1)" in out, f"--help in Russian said {out!r}")
            else:
                check(out == ENGLISH_USAGE, f"--help with LANG=C said {out!r}")
        ini = os.path.join(folder, "ruler.ini")
        if os.path.exists(ini):
            os.remove(ini)  # a first start each time: the note
        s.move(700, 900)
        r = Ruler(s, t, folder, None, None, False, env)
        try:
            r.wid = wait_until(lambda: named(s, t, "^" + re.escape(TITLE) + r" \("), 15, "the ruler window")[0]
            x0, y0 = SCREEN_W // 2 - 160, SCREEN_H // 2 - 40
            r.wait_geometry((x0, y0, 320, 80), "the ruler in its first place")
            wid = wait_until(lambda: named(s, t, note_name), 5, "the note")[0]
            x, y, w, h = s.geometry(wid)
            if russian:
                expected = note_picture(RUSSIAN_NOTE)
                check((w, h) == (expected.w, expected.h), f"the note is {w} x {h}, not {expected.w} x {expected.h}")
                shot = []
                try:
                    wait_until(lambda: not (shot.append(s.screenshot().crop(x, y, w, h)) or shot[-1].diff(expected)),
                               3, f"the note to read {RUSSIAN_NOTE}")
                except Failure:
                    shot[-1].save_png(os.path.join(s.workdir, f"{t.name}-note-ru-actual.png"))
                    raise
            else:
                s.check_reference("note-first-start", s.screenshot().crop(x, y, w, h))  # as in English
            r.wait_focus()
            s.key("F1")
            # (Under Wine the hidden application window bears the title too, at 1 x 1.)
            box = wait_until(lambda: [w for w in named(s, t, "^" + re.escape(TITLE) + "$") if s.geometry(w)[2] > 50],
                             10, "the F1 box")[0]
            bx, by, bw, bh = s.geometry(box)
            if t.name == "windows":
                want = RUSSIAN_HELP_FIRST if russian else ENGLISH_HELP_FIRST
                text = []
                try:
                    wait_until(lambda: (text.append(help_box_text(s, t, box)) or text[-1]).startswith(want), 10,
                               "the F1 box's text")
                except Failure:
                    raise Failure(f"the F1 box says {text[-1][:300]!r}, not {want!r}...")
                last = "F1: этот список" if russian else "F1: this list"
                check(last in text[-1].split("\nui-language")[0].split("\n"),
                      f"the F1 box says {text[-1][-300:]!r}, without the line {last!r}")
            else:
                # The box the ruler draws itself: its picture, reviewed by eye (the list in Russian, whole).
                name = "help-box-ru" if russian else "help-box-en"
                try:
                    wait_until(lambda: s.check_reference(name, s.screenshot().crop(bx, by, bw, bh), quiet=True), 5,
                               f"the F1 box as in {name}")
                except Failure:
                    s.check_reference(name, s.screenshot().crop(bx, by, bw, bh))
            s.key("Return")
            wait_until(lambda: box not in named(s, t, "^" + re.escape(TITLE) + "$"), 5, "the box to close")
            r.end()
        finally:
            r.stop()


def dialogs_text(t, env):
    """The titles and controls' texts of the dialogs Wine shows, as the tool reads them back."""
    try:
        out = subprocess.run([t.wine, os.path.join(t.build, "tests", "box_text.exe"), "dialogs"], env=env,
                             capture_output=True, timeout=30).stdout.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return []  # a page on its way
    return out.replace("\r\n", "\n").split("\n")


@scenario
def the_windows_installer_speaks_russian_to_a_russian_windows(s, t, folder):
    """With a Russian interface language the installer's and the uninstaller's pages are Russian: the toolkit's
    own texts and the ruler's (the titles, "Запустить линейку")."""
    if t.name != "windows":
        return "skipped: the Windows installer"
    setup = [f for f in os.listdir(t.build) if re.fullmatch(r"ruler-[0-9.]+-setup\.exe", f)][0]
    env = dict(language_env(s, t, True), **t.env)
    t._env = env
    proc = subprocess.Popen([t.wine, os.path.join(t.build, setup)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    users = os.path.join(t.prefix, "drive_c", "users")

    def page(*texts):
        seen = []
        try:
            wait_until(lambda: seen.append(dialogs_text(t, env)) or all(x in seen[-1] for x in texts), 30,
                       f"a page with {texts}")
        except Failure:
            raise Failure(f"no page with {texts}: the dialogs say {seen[-1] if seen else None}")

    try:
        wid = wait_until(lambda: named(s, t, "^Установка Ruler$", setup), 30, "the installer's window")[0]
        page("Установка Ruler", "&Установить", "Выбор папки установки", "ui-language 0x0419")
        s.xdo("windowactivate", "--sync", wid)
        s.key("Return")  # Установить
        page("Установка Ruler", "Запустить линейку", "&Готово")
        proc.kill()
        proc.wait(30)
        subprocess.run([t.wineserver, "-k"], env=env, timeout=60)
        program = next(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler") for u in os.listdir(users)
                       if os.path.exists(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler")))
        un = subprocess.Popen([t.wine, os.path.join(program, "uninstall.exe")], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            # (It runs as a copy of itself under another name.)
            wid = wait_until(lambda: named(s, t, "^Удаление Ruler$", None), 30, "the uninstaller's window")[0]
            page("Удаление Ruler", "&Далее >")
            s.xdo("windowactivate", "--sync", wid)
            s.key("Return")  # Далее: the choice of what to remove
            page("Удаление Ruler", "Компоненты программы", "Уд&алить")
            # Over "Удалить мои настройки": its description, ours, shows.
            x, y, w, h = s.geometry(wid)
            s.move(x + w // 2, y + 2 * h // 5)
            page("Удаление Ruler", "Также сохранённые положение, длина, цвета и калибровки линейки (ruler.ini) — здесь "
                 "и в вашей папке настроек. Если не отмечать, после новой установки линейка откроется такой, какой "
                 "вы её оставили.")
        finally:
            un.kill()
    finally:
        if proc.poll() is None:
            proc.kill()
        subprocess.run([t.wineserver, "-k"], env=env, timeout=60)
        for u in os.listdir(users):
            uninstall = os.path.join(users, u, "AppData", "Local", "Programs", "Ruler", "uninstall.exe")
            if os.path.exists(uninstall):
                subprocess.run([t.wine, uninstall, "/S", "/REMOVESETTINGS"], env=env, capture_output=True)
                subprocess.run([t.wineserver, "-w"], env=env)
