"""Errors and the settings file: unwritable folders, no display, hostile and foreign files, signals,
the installed and portable copies, the Windows installer, saves that must stay whole."""
import os
import random
import re
import shutil
import signal
import subprocess
import time

from harness import (SCREEN_H, SCREEN_W, TITLE, Failure, Image, Ruler, bare_display, check, check_no_sanitizer_report,
                     error_box, parse_ini, read_ppm, running, scenario, start, wait_until)


@scenario
def no_display_is_one_clear_line_and_the_command_line_needs_none(s, t, folder):
    if t.name == "windows":
        return "skipped: Wine needs a display of its own"
    t.install(folder)
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    free = next(n for n in range(200, 300) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
    unset = "ruler: no display: DISPLAY is not set"
    for display, said in [(None, unset), ("", unset), (f":{free}", f'ruler: cannot open display ":{free}"')]:
        p = subprocess.run([os.path.join(folder, "ruler")], env=env if display is None else dict(env, DISPLAY=display),
                           capture_output=True, text=True, timeout=10)
        check(p.returncode == 1, f"with DISPLAY {display!r} it ended with status {p.returncode}")
        check_no_sanitizer_report(p.stderr)
        check(p.stderr.splitlines() == [said], f"with DISPLAY {display!r} it said: {p.stderr!r}")
        check(not os.path.exists(os.path.join(folder, "ruler.ini")), "it wrote settings")
    # The command line needs no display.
    version = re.search(r"project\(ruler[^)]*VERSION ([0-9.]+)",
                        open(os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")).read()).group(1)
    usage = "Usage: ruler [--globalkeys] [-h | --help | -v | --version]\n"
    for argv, code, out, err in [(["--help"], 0, usage, ""), (["-h"], 0, usage, ""),
                                 (["--version"], 0, f"ruler {version}\n", ""), (["-v"], 0, f"ruler {version}\n", ""),
                                 (["--bogus"], 2, "", "ruler: unknown option '--bogus'\nUsage: ruler"),
                                 (["--help", "x"], 2, "", "ruler: too many arguments after '--help'\nUsage: ruler")]:
        p = subprocess.run([os.path.join(folder, "ruler")] + argv, env=env, capture_output=True, text=True, timeout=10)
        check(p.returncode == code and p.stdout.startswith(out) and (p.stderr.startswith(err) if err else not p.stderr),
              f"ruler {' '.join(argv)}: status {p.returncode}, said {p.stdout!r} {p.stderr!r}")
        check_no_sanitizer_report(p.stderr)
    # --help says where the settings are, for a copy in ~/.local/bin too.
    p = subprocess.run([os.path.join(folder, "ruler"), "--help"], env=env, capture_output=True, text=True, timeout=10)
    flat = " ".join(p.stdout.split())
    check("~/.local/bin" in flat and "~/.config/ruler/ruler.ini" in flat and "beside the program" in flat,
          f"--help says {p.stdout!r}")


@scenario
def hostile_settings_files_give_what_is_readable(s, t, folder):
    """A 100 MB file, random bytes with NULs, a million-digit value: each starts, nothing crashes."""
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    filler = ("; " + "x" * 97 + "\n").encode() * (100 * 1024 * 1024 // 100)
    rng = random.Random(7)
    cases = [
        ("100 MB", b"[RULER]\nLeft=100\nTop=100\nwidth=500\n" + filler, (100, 100, 500, 80)),
        ("random bytes", bytes(rng.randrange(256) for _ in range(65536)), centred),
        ("a million digits", b"[RULER]\nwidth=" + b"9" * 1000000 + b"\nLeft=100\nTop=100\n", (100, 100, 320, 80)),
    ]
    for name, content, geometry in cases:
        sub = os.path.join(folder, name.replace(" ", "-"))
        r = start(s, t, sub, content)
        try:
            r.wait_geometry(geometry, f"the ruler from {name}")
            print(f"  {name}: placed {time.monotonic() - r.started:.2f} s after start", flush=True)
            r.wait_focus()  # placed is not yet holding the keyboard (under Wine, after a slow start)
            s.key("Escape")
            r.wait_exit(30)  # status 0, or it fails
        finally:
            r.stop()
        saved = open(r.ini_path, "rb").read()
        check(parse_ini(saved.decode("latin-1"))["width"] == str(geometry[2]), f"{name}: not saved")
        if name == "100 MB":
            check(filler in saved, "the 100 MB file lost its other lines")


@scenario
def settings_files_from_windows_editors_keep_their_encoding(s, t, folder):
    """Notepad's "Unicode" (UTF-16 with a byte-order mark) and older Notepad's UTF-8 with a mark."""
    text = "; Линейка\r\n[RULER]\r\nLeft=100\r\nTop=100\r\nwidth=500\r\n[Другое]\r\nkey=значение\r\n"
    cases = [("utf-16le", "\ufeff" + text, "utf-16-le", b"\xff\xfe"),
             ("utf-8 with a mark", "\ufeff" + text, "utf-8", b"\xef\xbb\xbf")]
    for name, content, codec, bom in cases:
        sub = os.path.join(folder, name.replace(" ", "-"))
        with running(s, t, sub, content.encode(codec), (100, 100, 500, 80)) as r:
            r.wait_focus()  # a key sent before it holds the keyboard goes elsewhere
            s.key("Right")
            r.wait_geometry((101, 100, 500, 80), f"{name}: one pixel right")
            r.end()
        saved = open(r.ini_path, "rb").read()
        check(saved.startswith(bom), f"{name}: the byte-order mark is gone: {saved[:8]!r}")
        decoded = saved[len(bom):].decode(codec)
        check(parse_ini(decoded).get("left") == "101", f"{name}: saved {decoded!r}")
        check("; Линейка\r\n" in decoded and "[Другое]\r\nkey=значение\r\n" in decoded,
              f"{name}: lost what else the file held: {decoded!r}")


def refused_close(s, r, geometry):
    """With the ruler placed at `geometry`, Esc must bring the error box; Enter dismisses it and the ruler ends,
    with the status that says the settings were not saved."""
    r.wait_geometry(geometry, "the default ruler")
    r.wait_focus()  # placed is not yet holding the keyboard under Wine after a slow start
    s.key("Escape")
    error_box(s)
    s.key("Return")
    r.wait_exit(expect=3)


@scenario
def a_folder_in_the_settings_files_place_is_left_alone(s, t, folder):
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    os.makedirs(os.path.join(folder, "ruler.ini"))
    r = start(s, t, folder)
    try:
        refused_close(s, r, centred)
    finally:
        r.stop()
    check(os.path.isdir(r.ini_path) and not os.listdir(r.ini_path), "the folder was touched")


@scenario
def an_unreadable_settings_file_is_left_alone(s, t, folder):
    """A file the user may not read: defaults, and a save refused rather than the file replaced."""
    if t.name == "windows":
        return "skipped: needs a second user, and the tests under Wine run as root"
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40, 320, 80)
    sub = os.path.join(folder, "unreadable")
    os.makedirs(sub)
    os.chmod(sub, 0o777)
    user = "65534" if os.geteuid() == 0 else None
    r = Ruler(s, t, sub, "[RULER]\nLeft=100\nTop=100\n", user)
    os.chmod(r.ini_path, 0o000)
    try:
        refused_close(s, r, centred)
    finally:
        r.stop()
        os.chmod(r.ini_path, 0o644)
    check(open(r.ini_path).read() == "[RULER]\nLeft=100\nTop=100\n", "the unreadable file changed")


@scenario
def the_x_server_dying_ends_it_without_a_save(s, t, folder):
    if t.name == "windows":
        return "skipped: Wine keeps its own server connection"
    with bare_display(s) as (env, find, xvfb):
        r = Ruler(s, t, folder, "[RULER]\nLeft=10\nTop=10\n", env=env)
        try:
            find(TITLE)
            xvfb.kill()
            xvfb.wait()
            code = r.wait_exit(5, expect=None)
            check(code != 0, "a lost display was taken for a normal end")
            err = r.stderr()
            check("lost the connection" in err, f"said: {err!r}")
            check(open(r.ini_path).read() == "[RULER]\nLeft=10\nTop=10\n", "settings were written")
            check(sorted(os.listdir(folder)) == ["ruler", "ruler.ini"], "something was left behind")
        finally:
            r.stop()


@scenario
def sigint_and_sigterm_save_like_esc(s, t, folder):
    if t.name == "windows":
        return "skipped: POSIX signals"
    for n, sig in enumerate([signal.SIGINT, signal.SIGTERM]):
        r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\n")
        try:
            r.wait_geometry((100, 100, 320, 80))
            r.wait_focus()  # placed; the first key only once it holds the keyboard
            s.key(*["Right"] * (n + 1))
            r.wait_geometry((101 + n, 100, 320, 80))
            r.proc.send_signal(sig)
            r.wait_exit()  # status 0, or it fails
            check(r.ini()["left"] == str(101 + n), f"{sig.name}: saved {r.ini()}")
        finally:
            r.stop()


@scenario
def replacing_the_program_while_it_runs_keeps_its_settings_file(s, t, folder):
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        t.install(folder)  # an update lands while the ruler is open
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        r.end()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")
    check(sorted(os.listdir(folder)) in (["ruler", "ruler.ini"], ["ruler.exe", "ruler.ini"]),
          f"left behind: {os.listdir(folder)}")


@scenario
def an_installed_copy_keeps_its_settings_in_the_users_folder(s, t, folder):
    """Installed into a prefix that only root may write, and run by an ordinary user with a home of its own:
    the settings go to ~/.config/ruler/ruler.ini, made at the first save, and the next start finds them."""
    if t.name == "windows":
        return "skipped: on Windows the installer scenario installs and runs the program"
    prefix = os.path.join(folder, "prefix")
    subprocess.run(["cmake", "--install", t.build, "--prefix", prefix], check=True, capture_output=True)
    program = os.path.join(prefix, "bin", "ruler")
    user = "65534"
    home = os.path.join(folder, "home")
    os.makedirs(home)
    os.chown(home, 65534, 65534)
    env = {k: v for k, v in s.env.items() if k != "XDG_CONFIG_HOME"}
    env["HOME"] = home
    settings = os.path.join(home, ".config", "ruler", "ruler.ini")
    for n in range(2):
        r = Ruler(s, t, folder, user=user if os.geteuid() == 0 else None, env=env, installed=(program, settings))
        try:
            r.window()
            r.wait_geometry((SCREEN_W // 2 - 160 + n, SCREEN_H // 2 - 40, 320, 80),
                            "the first start centred" if n == 0 else "the second start where the first closed")
            r.wait_focus()  # placed; the first key only once it holds the keyboard
            s.key("Right")
            r.wait_geometry((SCREEN_W // 2 - 160 + n + 1, SCREEN_H // 2 - 40, 320, 80))
            r.end()  # no error box: it would keep the ruler open
        finally:
            r.stop()
        check(r.ini()["left"] == str(SCREEN_W // 2 - 160 + n + 1), f"start {n + 1}: saved {r.ini()}")
    check(sorted(os.listdir(os.path.join(prefix, "bin"))) == ["ruler"], "something was written beside the program")
    check(oct(os.stat(os.path.dirname(settings)).st_mode & 0o777) == "0o700", "the settings folder is not private")


@scenario
def the_windows_installer_installs_runs_and_uninstalls(s, t, folder):
    """The per-user installer, silent: no administrator, the program under the user's programs folder, a
    Start-menu shortcut; the installed program remembers its settings; the uninstaller keeps them unless
    asked to remove them."""
    if t.name != "windows":
        return "skipped: the Windows installer"
    setup = [f for f in os.listdir(t.build) if re.fullmatch(r"ruler-[0-9.]+-setup\.exe", f)]
    check(len(setup) == 1, f"no installer in {t.build}")
    env = dict(s.env, **t.env)

    def wine(*argv):
        subprocess.run([t.wine, *argv], env=env, capture_output=True, check=True)
        subprocess.run([t.wineserver, "-w"], env=env, check=True)

    def registered():
        return subprocess.run([t.wine, "reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Ruler"],
                              env=env, capture_output=True, text=True).returncode == 0

    users = os.path.join(t.prefix, "drive_c", "users")
    wine(os.path.join(t.build, setup[0]), "/S")
    installed = [os.path.join(users, u, "AppData", "Local", "Programs", "Ruler") for u in os.listdir(users)
                 if os.path.exists(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler", "ruler.exe"))]
    check(len(installed) == 1, "the program is not under the user's programs folder")
    home = os.path.join(installed[0], "..", "..", "..", "..")
    shortcut = os.path.join(home, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Ruler.lnk")
    check(sorted(os.listdir(installed[0])) == ["LICENSE.txt", "README.txt", "ruler.exe", "uninstall.exe"],
          f"installed: {os.listdir(installed[0])}")
    check(os.path.exists(shortcut), "no Start-menu shortcut")
    check(registered(), "not listed among the installed programs")

    program, ini = os.path.join(installed[0], "ruler.exe"), os.path.join(installed[0], "ruler.ini")
    centred = (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40)
    for n in range(2):
        r = Ruler(s, t, folder, installed=(program, ini))
        try:
            r.wait_geometry((centred[0] + n, centred[1], 320, 80), f"start {n + 1} of the installed program")
            r.wait_focus()  # placed, and then holding the keyboard
            s.key("Right")
            r.wait_geometry((centred[0] + n + 1, centred[1], 320, 80))
            r.end()
        finally:
            r.stop()
        check(r.ini()["left"] == str(centred[0] + n + 1), f"start {n + 1}: saved {r.ini()}")

    wine(os.path.join(installed[0], "uninstall.exe"), "/S")
    check(os.listdir(installed[0]) == ["ruler.ini"], f"after uninstalling: {os.listdir(installed[0])}")
    check(not os.path.exists(shortcut) and not registered(), "the shortcut or the listing is left")
    wine(os.path.join(t.build, setup[0]), "/S")
    wine(os.path.join(installed[0], "uninstall.exe"), "/S", "/REMOVESETTINGS")
    left = os.listdir(installed[0]) if os.path.exists(installed[0]) else None
    check(left is None, f"asked to remove the settings, it left {left}")


@scenario
def the_windows_installer_shows_the_rulers_icon_and_offers_to_start_it(s, t, folder):
    """The installer run by hand: its window carries the ruler's icon (not the installer toolkit's), and its
    last page, left as it is, starts the ruler."""
    if t.name != "windows":
        return "skipped: the Windows installer"
    setup = [f for f in os.listdir(t.build) if re.fullmatch(r"ruler-[0-9.]+-setup\.exe", f)][0]
    env = dict(s.env, **t.env)
    proc = subprocess.Popen([t.wine, os.path.join(t.build, setup)], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    started = None
    try:
        wid = wait_until(lambda: s.windows_named("^Ruler Setup"), 30, "the installer's window")[0]
        title = lambda w: s.run("xdotool", "getwindowname", w, check=False).rstrip("\n")
        check(title(wid) == "Ruler Setup", f"the installer's title is {title(wid)!r}")
        icons = wm_icons(s, wid)
        check(icons, "the installer's window has no icon")
        expected = ico_picture(os.path.join(t.build, "ruler.ico"))
        check(expected in icons.get(32, []) or expected in icons.values(),
              f"the installer's icon is not the ruler's (sizes {sorted(icons)})")
        s.xdo("windowactivate", "--sync", wid)
        s.key("Return")  # Install, into the default folder

        def finish_page():
            # The last page shows the ruler's own tall picture (in the face's colour) down its left side.
            x, y, w, h = s.geometry(wid)
            side = s.screenshot().crop(x, y, w // 3, h)
            return sum(side.at(i, j) == (235, 200, 60) for i in range(0, side.w, 4) for j in range(0, side.h, 4)) > 500
        try:
            wait_until(finish_page, 30, "the installer's last page, with the ruler's picture")
        except Failure:
            s.screenshot().save_png(os.path.join(s.workdir, "install-last-page.png"))
            raise
        check(title(wid) == "Ruler Setup", f"the installer's last page is titled {title(wid)!r}")
        s.xdo("windowactivate", "--sync", wid)
        s.key("Return")  # Finish, with "Run Ruler" ticked
        started = wait_until(lambda: s.windows_named(re.escape(TITLE) + r" \("), 20, "the ruler, started by the installer")
        s.xdo("windowactivate", "--sync", started[0])
        s.key("Escape")
        wait_until(lambda: not s.windows_named(re.escape(TITLE) + r" \("), 20, "the ruler to close")
        started = None
        subprocess.run([t.wineserver, "-w"], env=env, timeout=60)
        # The uninstaller by hand: its pages titled without a stray space, the settings' choice described.
        users = os.path.join(t.prefix, "drive_c", "users")
        program = next(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler") for u in os.listdir(users)
                       if os.path.exists(os.path.join(users, u, "AppData", "Local", "Programs", "Ruler")))
        un = subprocess.Popen([t.wine, os.path.join(program, "uninstall.exe")], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            page = wait_until(lambda: s.windows_named("^Ruler Uninstall"), 30, "the uninstaller's window")[0]
            for step in ("first page", "choice of what to remove", "last page"):
                seen = []
                try:
                    wait_until(lambda: seen.append(title(page)) or seen[-1] == "Ruler Uninstall", 10)
                except Failure:
                    # What the screen showed instead, for the next look at a failure seen once.
                    s.screenshot().save_png(os.path.join(s.workdir, f"uninstall-{step.replace(' ', '-')}.png"))
                    shown = [title(w) for w in s.windows_named(".")]
                    raise Failure(f"the uninstaller's {step} is not titled 'Ruler Uninstall' (is {seen[-1]!r}; "
                                  f"windows shown: {shown})")
                if step == "choice of what to remove":
                    x, y, w, h = s.geometry(page)
                    s.move(x + w // 2, y + 2 * h // 5)  # over "Remove my settings": its description shows
                    time.sleep(0.5)
                    s.screenshot().crop(x, y, w, h).save_png(os.path.join(s.workdir, "uninstall-choice.png"))
                s.xdo("windowactivate", "--sync", page)
                s.key("Return")  # Next, Uninstall, Finish
                if step == "choice of what to remove":  # the removal runs, then the last page
                    wait_until(lambda: not os.path.exists(os.path.join(program, "ruler.exe")), 30, "the removal")
            un.wait(30)
        finally:
            if un.poll() is None:
                un.kill()
    finally:
        if started:
            s.xdo("windowactivate", "--sync", started[0])
            s.key("Escape")
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
        subprocess.run([t.wineserver, "-k" if not started else "-w"], env=env, timeout=60)
        users = os.path.join(t.prefix, "drive_c", "users")
        for u in os.listdir(users):
            uninstall = os.path.join(users, u, "AppData", "Local", "Programs", "Ruler", "uninstall.exe")
            if os.path.exists(uninstall):
                subprocess.run([t.wine, uninstall, "/S", "/REMOVESETTINGS"], env=env, capture_output=True)
                subprocess.run([t.wineserver, "-w"], env=env)


def wm_icons(s, wid):
    """The window's _NET_WM_ICON pictures: {width: [ARGB words of the one with that width]}."""
    out = s.run("xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON", check=False)
    words = [int(v) for v in re.findall(r"-?\d+", out.split("=", 1)[-1])] if "=" in out else []
    pictures = {}
    while len(words) >= 2:
        w, h = words[0], words[1]
        pictures[w] = [v & 0xFFFFFFFF for v in words[2:2 + w * h]]
        words = words[2 + w * h:]
    return pictures


def ico_picture(path):
    """The 32x32 16-colour picture of a .ico file as ARGB words, top row first (read here, with no code of the
    program's): transparent where its mask says so."""
    data = open(path, "rb").read()
    offset = int.from_bytes(data[18:22], "little")
    palette = [data[offset + 40 + 4 * i:offset + 44 + 4 * i] for i in range(16)]
    xor = data[offset + 40 + 64:offset + 40 + 64 + 512]
    mask = data[offset + 40 + 64 + 512:offset + 40 + 64 + 512 + 128]
    out = []
    for y in range(31, -1, -1):  # stored bottom-up
        for x in range(32):
            index = xor[y * 16 + x // 2] >> (4 if x % 2 == 0 else 0) & 0xF
            clear = mask[y * 4 + x // 8] >> (7 - x % 8) & 1
            b, g, r, _ = palette[index]
            out.append(0 if clear else 0xFF000000 | r << 16 | g << 8 | b)
    return out


@scenario
def a_copy_in_a_writable_bin_folder_is_an_installed_one(s, t, folder):
    """cmake --install --prefix ~/.local puts the program in a bin folder the user may write: its settings go to
    the user's folder, unless a settings file already lies beside it (a portable copy kept there)."""
    if t.name == "windows":
        return "skipped: prefixes with a bin folder are the Linux layout"
    for n, (name, beside) in enumerate((("installed", None), ("portable", "[RULER]\nLeft=100\nTop=100\n"))):
        prefix = os.path.join(folder, name, ".local")
        subprocess.run(["cmake", "--install", t.build, "--prefix", prefix], check=True,
                       capture_output=True)
        program = os.path.join(prefix, "bin", "ruler")
        home = os.path.join(folder, name, "home")
        os.makedirs(home)
        env = {k: v for k, v in s.env.items() if k != "XDG_CONFIG_HOME"}
        env["HOME"] = home
        mine = os.path.join(home, ".config", "ruler", "ruler.ini")
        in_bin = os.path.join(prefix, "bin", "ruler.ini")
        if beside:
            with open(in_bin, "w") as f:
                f.write(beside)
        r = Ruler(s, t, folder, env=env, installed=(program, in_bin if beside else mine))
        try:
            start = (100, 100) if beside else (SCREEN_W // 2 - 160, SCREEN_H // 2 - 40)
            r.wait_geometry(start + (320, 80), f"{name}: the first start")
            r.wait_focus()  # placed; the first key only once it holds the keyboard
            s.key("Right")
            r.wait_geometry((start[0] + 1, start[1], 320, 80))
            r.end()
        finally:
            r.stop()
        check(r.ini()["left"] == str(start[0] + 1), f"{name}: saved {r.ini()}")
        check(os.path.exists(in_bin) == bool(beside), f"{name}: beside the program: {os.listdir(os.path.dirname(in_bin))}")
        check(os.path.exists(mine) == (not beside), f"{name}: in the user's folder: {os.path.exists(mine)}")


@scenario
def a_settings_file_that_is_a_link_stays_a_link(s, t, folder):
    """ruler.ini a symbolic link into another folder (as dotfile managers make them): a save puts the new text
    in the file it names and leaves the link in place."""
    if t.name == "windows":
        return "skipped: a Unix link seen through Wine is not what a Windows user has"
    shared = os.path.join(folder, "dotfiles")
    os.makedirs(shared)
    real = os.path.join(shared, "ruler.ini")
    with open(real, "w") as f:
        f.write("; kept by hand\n[RULER]\nLeft=100\nTop=100\n")
    os.symlink(os.path.join("dotfiles", "ruler.ini"), t.install(folder))
    with running(s, t, folder, None, (100, 100, 320, 80)) as r:
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        r.end()
    check(os.path.islink(r.ini_path) and os.readlink(r.ini_path) == os.path.join("dotfiles", "ruler.ini"),
          "the link was replaced")
    text = open(real).read()
    check(text.startswith("; kept by hand\n[RULER]\n") and "Left=101" in text, f"the file it names holds {text!r}")
    check(sorted(os.listdir(shared)) == ["ruler.ini"], f"left beside it: {os.listdir(shared)}")


@scenario
def a_portable_copy_keeps_its_settings_beside_itself(s, t, folder):
    """Run by an ordinary user from a folder of that user's own."""
    if t.name == "windows" or os.geteuid() != 0:
        return "skipped: needs a second user (the tests under Wine run as root)" if t.name == "windows" else \
            "skipped: needs root to run as a second user"
    os.chown(folder, 65534, 65534)
    home = os.path.join(folder, "home")
    env = dict(s.env, HOME=home)
    r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", user="65534", env=env)
    os.chown(r.ini_path, 65534, 65534)
    try:
        r.wait_geometry((100, 100, 320, 80))
        r.wait_focus()  # placed; the first key only once it holds the keyboard
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        r.end()
    finally:
        r.stop()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")
    check(not os.path.exists(home), "it wrote to the user's folder")


@scenario
def a_folder_with_a_unicode_name_keeps_its_settings(s, t, folder):
    sub = os.path.join(folder, "Линейка ✓ 定规")
    r = start(s, t, sub, "[RULER]\nLeft=100\nTop=100\n")
    try:
        r.wait_geometry((100, 100, 320, 80))
        r.wait_focus()  # placed; the first key only once it holds the keyboard
        s.key("Down")
        r.wait_geometry((100, 101, 320, 80))
        r.end()
    finally:
        r.stop()
    check(r.ini()["top"] == "101", f"saved {r.ini()}")


@scenario
def a_close_request_from_the_window_manager_closes_and_saves(s, t, folder):
    """Alt+F4 under Wine; on X11, where no window manager frames the ruler, the WM_DELETE_WINDOW
    message a window manager would send."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80))
        if t.name == "windows":
            s.key("alt+F4")
        else:
            s.run(t.wm_delete, r.window())
        r.wait_exit()
    check(r.ini()["left"] == "101", f"saved {r.ini()}")


def whole_versions(left_values):
    return {"[RULER]\nLeft=%d\nTop=100\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n" % v
            for v in left_values}


@scenario
def two_rulers_closed_at_once_leave_one_whole_file(s, t, folder):
    if t.name == "windows":
        return "skipped: POSIX signals"
    for round_ in range(5):
        with open(os.path.join(folder, "ruler.ini"), "w") as f:
            f.write("[RULER]\nLeft=100\nTop=100\n")
        a = start(s, t, folder)
        known = set(s.windows_named(re.escape(TITLE) + r" \("))
        b = None
        try:
            b = Ruler(s, t, folder)
            newer = wait_until(lambda: set(s.windows_named(re.escape(TITLE) + r" \(")) - known, 10, "the second ruler")
            bw = newer.pop()
            if round_ == 0:
                # Two rulers at rest cost next to nothing: they must not fight over the top.
                def cpu(p):
                    with open(f"/proc/{p.pid}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
                time.sleep(0.5)
                before = cpu(a.proc) + cpu(b.proc)
                time.sleep(2)
                used = cpu(a.proc) + cpu(b.proc) - before
                check(used < 0.5, f"two idle rulers used {used:.2f} s of CPU in 2 s")
            wait_until(lambda: s.xdo("getwindowfocus").strip() == bw, 5, "the second ruler to have the keys")
            s.key("Right", "Right", "Right")
            wait_until(lambda: s.geometry(bw)[0] == 103, 5, "the second ruler moved")
            a.proc.send_signal(signal.SIGTERM)
            b.proc.send_signal(signal.SIGTERM)
            a.wait_exit()
            b.wait_exit()
        finally:
            a.stop()
            if b:
                b.stop()
        text = open(os.path.join(folder, "ruler.ini")).read()
        check(text in whole_versions([100, 103]), f"round {round_}: a mixture: {text!r}")
        check(sorted(os.listdir(folder)) == ["ruler", "ruler.ini"], f"left behind: {os.listdir(folder)}")


@scenario
def killed_in_the_middle_of_a_save_leaves_a_whole_file(s, t, folder):
    """The test build pauses 100 ms in the middle of writing and 100 ms before the replace."""
    if t.name == "windows":
        return "skipped: POSIX signals and the test build"
    rng = random.Random(11)
    outcomes = {"old": 0, "new": 0}
    for round_ in range(20):
        for leftover in os.listdir(folder):
            if leftover.startswith("ruler.ini.tmp-"):
                os.remove(os.path.join(folder, leftover))
        old = "[RULER]\nLeft=100\nTop=100\nwidth=320\norient=1\nhorizon=1\nblend=0\nbgcolor=3983595\n"
        r = start(s, t, folder, old, test_build=True)
        try:
            r.wait_geometry((100, 100, 320, 80))
            r.wait_focus()  # placed; the first key only once it holds the keyboard
            s.key("Right")
            r.wait_geometry((101, 100, 320, 80))
            r.proc.send_signal(signal.SIGTERM)  # the save begins
            wait_until(lambda: any(n.startswith("ruler.ini.tmp-") for n in os.listdir(folder)), 5,
                       "the save to begin")
            time.sleep(rng.uniform(0, 0.3))
            r.proc.kill()
            r.proc.wait()
        finally:
            r.stop()
        text = open(r.ini_path).read()
        check(text in whole_versions([100, 101]), f"round {round_}: a broken file: {text!r}")
        outcomes["old" if "Left=100" in text else "new"] += 1
    print(f"  after 20 kills: {outcomes['old']} old and {outcomes['new']} new, all whole", flush=True)
    check(outcomes["old"] > 0, "no kill landed before the replace")


@scenario
def scripts_run_installs_only_what_the_ruler_needs_and_prints_a_fresh_screenshot(s, t, folder):
    if t.name == "windows":
        return "skipped: scripts/run builds and starts the Linux program"
    # A tree of its own: the scripts, and a program built after its sources, so nothing is built.
    source = os.path.join(os.path.dirname(__file__), "..", "..")
    tree = os.path.join(folder, "tree")
    shutil.copytree(os.path.join(source, "scripts"), os.path.join(tree, "scripts"))
    os.makedirs(os.path.join(tree, "src"))
    open(os.path.join(tree, "CMakeLists.txt"), "w").close()
    os.utime(os.path.join(tree, "CMakeLists.txt"), (time.time() - 3600,) * 2)
    os.utime(os.path.join(tree, "src"), (time.time() - 3600,) * 2)
    os.makedirs(os.path.join(tree, "build"))
    shutil.copy2(t.binary, os.path.join(tree, "build", "ruler"))
    os.utime(os.path.join(tree, "build", "ruler"))
    # dpkg-query says what is installed; id says an ordinary user, who is told what to install.
    stubs = os.path.join(folder, "stubs")
    os.makedirs(stubs)
    for name, body in [("dpkg-query", '[ -n "${STUB_INSTALLED:-}" ] && echo "install ok installed"; exit 0'),
                       ("id", "echo 1000")]:
        with open(os.path.join(stubs, name), "w") as f:
            f.write("#!/bin/sh\n" + body + "\n")
        os.chmod(os.path.join(stubs, name), 0o755)
    env = {k: v for k, v in s.env.items() if k != "DISPLAY"}
    env["PATH"] = stubs + os.pathsep + env["PATH"]
    run = os.path.join(tree, "scripts", "run")
    # What the tests need and starting the ruler does not.
    tests_only = {"wine64", "g++-mingw-w64-x86-64-posix", "mutter", "kwin-wayland", "openbox", "clang", "googletest",
                  "libgtest-dev", "nsis", "lintian", "xcompmgr", "weston", "pipewire", "dpkg-dev"}
    for display, virtual in [(None, True), (s.env["DISPLAY"], False)]:
        e = dict(env, DISPLAY=display) if display else env
        p = subprocess.run([run], env=e, capture_output=True, text=True, timeout=60)
        check(p.returncode == 1 and "Missing packages for building and starting the ruler. Run:" in p.stderr,
              f"with nothing installed: status {p.returncode}, said {p.stdout!r} {p.stderr!r}")
        asked = set(p.stderr.split("apt-get install -y", 1)[1].split())
        check(not asked & tests_only, f"it asks for what only the tests need: {sorted(asked & tests_only)}")
        check({"cmake", "g++", "libx11-dev", "libxft-dev"} <= asked, f"it does not ask for the compiler: {asked}")
        check(("xvfb" in asked) == virtual and ("xdotool" in asked) == virtual,
              f"{'no' if virtual else 'a'} display, and it asks for {sorted(asked)}")
        check(virtual == ("No display" in p.stdout), f"said: {p.stdout!r}")
    env["STUB_INSTALLED"] = "1"
    shots = []
    for _ in range(2):
        p = subprocess.run([run], env=env, capture_output=True, text=True, timeout=60)
        check(p.returncode == 0, f"status {p.returncode}: {p.stdout!r} {p.stderr!r}")
        said = re.search(r"screenshot: (\S+)", p.stdout)
        check(said, f"no screenshot's path in {p.stdout!r}")
        shots.append(said.group(1))
        ppm = subprocess.run(["/usr/bin/convert", shots[-1], "ppm:-"], capture_output=True, check=True).stdout
        shot = Image(*read_ppm(ppm))
        # The ruler is centred on the virtual screen, and the picture is of the middle of it.
        check(shot.at(shot.w // 2, shot.h // 2 - 30) == (235, 200, 60), f"the screenshot {shots[-1]} has no ruler")
    check(shots[0] != shots[1] and "/tmp/ruler-screenshot.png" not in shots, f"the screenshots went to {shots}")
    for path in shots:
        os.remove(path)
