"""Keys from any program (additions): off until globalkeys=1 or --globalkeys; the copy key and the key that
brings the ruler to the pointer, while another window has the keyboard; a key another program holds, said once;
keys written wrong in the settings file."""
import os
import re
import select
import subprocess

from harness import (ROOT_RGB, SCREEN_H, SCREEN_W, TITLE, Failure, check, running, scenario, skip_part, start,
                     wait_until)

NOTE = "^" + re.escape(TITLE + ": note") + "$"


def note_width(text):
    """The note's width for a text of the loupe's font: 6 pixels a letter, a 1-pixel frame and the margins."""
    return 6 * len(text) + 9


class Holder:
    """Another program holding a global key as its own: on X11 a client that grabs it on the root (grab_key),
    under Wine a program that registers it (hotkey.exe). `said` is what it got: "grabbed" or "taken"."""

    def __init__(self, s, t, modifiers, key):
        if t.name == "windows":
            argv = [t.wine, os.path.join(t.build, "tests", "hotkey.exe"), "hold", modifiers, key]
            env = dict(s.env, **t.env)
        else:
            argv = [os.path.join(t.build, "tests", "grab_key"), modifiers, key]
            env = s.env
        self.proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 30)
        self.said = self.proc.stdout.readline().strip() if ready else "nothing"
        self.said = {"registered": "grabbed"}.get(self.said, self.said)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def held(s, t, modifiers, key):
    """What another program gets when it asks for the key now."""
    h = Holder(s, t, modifiers, key)
    h.stop()
    return h.said


class Typing:
    """Another program's window that holds the keyboard: grab_key's, or under Wine one of hotkey.exe (Wine
    sees keys only while one of its own windows has the keyboard)."""

    def __init__(self, s, t):
        self.s, self.t = s, t
        if t.name == "windows":
            self.proc = subprocess.Popen([t.wine, os.path.join(t.build, "tests", "hotkey.exe"), "window"],
                                         env=dict(s.env, **t.env), stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
        else:
            self.proc = subprocess.Popen([os.path.join(t.build, "tests", "grab_key"), "window"], env=s.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            self.wid = wait_until(lambda: s.run("xdotool", "search", "--name", "^typing$", check=False).split(), 30,
                                  "the other program's window")[0]
            # NOTE: a window mapped while openbox is still starting may be left unmapped by it (seen in about
            # one session of three): it is mapped again.
            wait_until(lambda: s.windows_named("^typing$") or s.xdo("windowmap", self.wid) and False, 10,
                       "the other program's window shown")
        except Failure:
            self.stop()
            raise

    def take_keyboard(self, ruler):
        self.s.xdo("windowactivate", self.wid)  # (--sync waits for ever where the manager activates it late)
        wait_until(lambda: self.has_keyboard(ruler), 10, "the other program to hold the keyboard")

    def has_keyboard(self, ruler):
        if self.t.name == "windows":
            return self.t.foreground(self.s) == "TypingWindow"
        return self.s.xdo("getwindowfocus").strip() not in ("", ruler.window())

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def ruler_has_keyboard(s, t, r):
    if t.name == "windows":
        return t.foreground(s) == "RulerWindow"
    return s.xdo("getwindowfocus").strip() == r.window()


@scenario
def global_keys_copy_and_bring_the_ruler_while_another_window_has_the_keyboard(s, t, folder):
    """With globalkeys=1 and another program's window holding the keyboard, Ctrl+Alt+C copies the colour under
    the pointer (Caps Lock and Num Lock on or off) and Ctrl+Alt+R puts the ruler's corner at the pointer, kept on the screen,
    and gives it the keyboard; the hand-written setting is kept by the save."""
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\nglobalkeys=1\n", (100, 100, 320, 80)) as r:
        other = Typing(s, t)  # (stopped before the ruler: Wine waits for every program of its own)
        try:
            other.take_keyboard(r)
            s.move(1000, 900)  # the desktop, ROOT_RGB
            s.key("ctrl+alt+c")
            s.wait_clipboard("#%02X%02X%02X" % ROOT_RGB)
            check(other.has_keyboard(r), "the copy key took the keyboard from the other program")
            if t.name == "linux":  # Wine sees Caps Lock as a key of its own windows only
                s.run("sh", "-c", "printf x | xclip -selection clipboard >/dev/null 2>&1")
                s.wait_clipboard("x", "the clipboard emptied")
                s.key("Caps_Lock", "Num_Lock")
                try:
                    s.key("ctrl+alt+c")
                    s.wait_clipboard("#%02X%02X%02X" % ROOT_RGB, "the colour copied with Caps Lock and Num Lock on")
                finally:
                    s.key("Caps_Lock", "Num_Lock")
            s.move(700, 300)
            s.key("ctrl+alt+r")
            r.wait_geometry((700, 300, 320, 80), "the ruler's corner at the pointer")
            wait_until(lambda: ruler_has_keyboard(s, t, r), 10, "the ruler to have the keyboard")
            if t.name == "windows":
                # NOTE: Wine 8 makes the ruler the foreground window but leaves X's keyboard focus where the window
                # manager had it (it sets the focus itself only for windows no manager manages).
                skip_part("a key typed after Ctrl+Alt+R under Wine: Wine 8 keeps X's keyboard focus on the other "
                          "window while Windows' foreground window is the ruler (checked)")
            else:
                s.key("Right")
                r.wait_geometry((701, 300, 320, 80), "the ruler's own key moved it")
            # Near the screen's far corner it stays whole on the screen.
            other.take_keyboard(r)
            s.move(SCREEN_W - 10, SCREEN_H - 5)
            s.key("ctrl+alt+r")
            r.wait_geometry((SCREEN_W - 320, SCREEN_H - 80, 320, 80), "the ruler within the screen")
            wait_until(lambda: ruler_has_keyboard(s, t, r), 10, "the ruler to have the keyboard again")
            if t.name == "windows":
                s.move(SCREEN_W - 100, SCREEN_H - 40)
                s.xdo("click", "1")  # X's keyboard focus, as above
            r.end()
            ini = r.ini()
            check(ini["left"] == str(SCREEN_W - 320) and ini.get("globalkeys") == "1", f"saved {ini}")
        finally:
            other.stop()

@scenario
def a_global_key_another_program_holds_is_said_once_and_the_ruler_goes_on(s, t, folder):
    """Ctrl+Alt+C held by another program before the ruler starts: one note and one line on standard error say
    so, the other key works, and the ruler closes as ever; the other program keeps its key."""
    holder = Holder(s, t, "ctrl+alt", "c")
    try:
        check(holder.said == "grabbed", f"the other program could not take the key: {holder.said}")
        r = start(s, t, folder, "[RULER]\nLeft=100\nTop=100\nglobalkeys=1\n")
        try:
            r.wait_geometry((100, 100, 320, 80))
            note = wait_until(lambda: s.windows_named(NOTE), 10, "the note")[0]
            wait_until(lambda: s.geometry(note)[2] == note_width("CTRL+ALT+C TAKEN"), 5,
                       "the note saying CTRL+ALT+C TAKEN")
            s.move(500, 400)
            s.key("ctrl+alt+r")
            r.wait_geometry((500, 400, 320, 80), "the other key still brings the ruler")
            wait_until(lambda: ruler_has_keyboard(s, t, r), 10, "the ruler to have the keyboard")
            r.end()
            check(holder.proc.poll() is None, "the other program ended")
        finally:
            holder.stop()  # before the ruler's end: Wine waits for every program of its own
            r.stop()
        err = r.stderr()
        check(err.count("Ctrl+Alt+C is held by another program") == 1, f"said on standard error: {err!r}")
    finally:
        holder.stop()


@scenario
def global_keys_are_taken_only_when_turned_on_and_keys_written_wrong_are_said(s, t, folder):
    """Without the setting (or with globalkeys=0) another program can take Ctrl+Alt+C and Ctrl+Alt+R while the
    ruler runs; with --globalkeys it cannot. copykey= that is no key is said (standard error and a note) and the
    default is used; herekey=Ctrl+Shift+F9 is taken instead of Ctrl+Alt+R; the save keeps both as written."""
    for name, setting, args, expect in [
            ("no setting", None, (), {"c": "grabbed", "r": "grabbed"}),
            ("globalkeys=0", "0", (), {"c": "grabbed", "r": "grabbed"}),
            ("--globalkeys", None, ("--globalkeys",), {"c": "taken", "r": "taken"})]:
        ini = "[RULER]\nLeft=100\nTop=100\n" + (f"globalkeys={setting}\n" if setting else "")
        r = start(s, t, os.path.join(folder, name.replace("=", "-").strip("-")), ini, args=args)
        try:
            r.wait_geometry((100, 100, 320, 80), f"{name}: the ruler")
            for key, want in expect.items():
                got = held(s, t, "ctrl+alt", key)
                check(got == want, f"{name}: another program asking for Ctrl+Alt+{key.upper()} got {got}, not {want}")
            s.move(150, 140)
            s.xdo("click", "1")
            wait_until(lambda: ruler_has_keyboard(s, t, r), 10, f"{name}: the ruler to have the keyboard")
            r.end()
            check(r.ini().get("globalkeys") == setting, f"{name}: saved {r.ini()}")
        finally:
            r.stop()
    sub = os.path.join(folder, "written wrong")
    r = start(s, t, sub, "[RULER]\nLeft=100\nTop=100\nglobalkeys=1\ncopykey=Ctrl+Alt+\nherekey=Ctrl+Shift+F9\n")
    try:
        r.wait_geometry((100, 100, 320, 80))
        note = wait_until(lambda: s.windows_named(NOTE), 10, "the note")[0]
        wait_until(lambda: s.geometry(note)[2] == note_width("COPYKEY/HEREKEY NOT READ"), 5,
                   "the note saying COPYKEY/HEREKEY NOT READ")
        check(held(s, t, "ctrl+alt", "c") == "taken", "the default copy key is not the ruler's")
        check(held(s, t, "ctrl+shift", "F9") == "taken", "Ctrl+Shift+F9 is not the ruler's")
        check(held(s, t, "ctrl+alt", "r") == "grabbed", "Ctrl+Alt+R is still the ruler's")
        s.move(150, 140)
        s.xdo("click", "1")
        wait_until(lambda: ruler_has_keyboard(s, t, r), 10, "the ruler to have the keyboard")
        r.end()
        err = r.stderr()
        check("copykey=Ctrl+Alt+ is not a key" in err and "Ctrl+Alt+C is used" in err, f"said: {err!r}")
        ini = r.ini()
        check(ini.get("copykey") == "Ctrl+Alt+" and ini.get("herekey") == "Ctrl+Shift+F9", f"saved {ini}")
    finally:
        r.stop()
