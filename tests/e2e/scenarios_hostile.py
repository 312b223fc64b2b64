"""Unfriendly X clients: each fault is driven by tests/tools/hostile."""
import os
import re
import signal
import subprocess

from harness import (ROOT_RGB, TITLE, Display, Ruler, bare_display, check, error_box, hostile, rgb_value, running,
                     scenario, wait_until, window_geometry)


@scenario
def its_window_destroyed_from_outside_it_saves_and_ends(s, t, folder):
    """Another client destroys the ruler's window, or reparents it into a window it then destroys: the ruler
    saves the settings as they stand and ends with status 0, as on a close request."""
    if t.name == "windows":
        return "skipped: X clients"
    for n, how in enumerate(("destroy", "reparent")):
        with running(s, t, os.path.join(folder, how), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(150, 150)
            s.key(*["Right"] * (n + 1))
            r.wait_geometry((101 + n, 100, 320, 80))
            hostile(s, t, how, r.window())
            r.wait_exit()
            check(r.ini()["left"] == str(101 + n), f"{how}: saved {r.ini()}")


@scenario
def the_loupe_destroyed_from_outside_comes_back_with_l(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(150, 150)
        s.key("l")
        loupe = wait_until(s.loupe, 5, "the loupe")
        hostile(s, t, "destroy", loupe)
        wait_until(lambda: s.loupe() is None, 5, "the loupe gone")
        s.key("l")
        again = wait_until(s.loupe, 5, "the loupe back after L")
        check(again != loupe, "the same loupe window")
        check(r.proc.poll() is None, "the ruler ended")
        # The note window, hidden after its Ctrl+C, destroyed meanwhile: only the note is gone.
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe closed")
        s.key("ctrl+c")
        note_name = "^" + re.escape(TITLE + ": note") + "$"
        note = wait_until(lambda: s.windows_named(note_name), 3, "the note")[0]
        wait_until(lambda: not s.windows_named(note_name), 5, "the note hidden")
        s.key("l")
        open_again = wait_until(s.loupe, 5, "the loupe open again")
        hostile(s, t, "destroy", note)
        s.key("Right")  # handled after the destruction
        r.wait_geometry((101, 100, 320, 80), "the ruler moved by Right")
        check(s.loupe() == open_again, "the loupe closed when the hidden note window was destroyed")
        s.key("ctrl+c")  # with the loupe open it says so there; closed, a new note comes
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe closed by L")
        s.key("ctrl+c")
        wait_until(lambda: s.windows_named(note_name), 3, "a new note")
        r.end()
        check(r.ini().get("loupe", "0") == "0", f"saved {r.ini()}")


@scenario
def a_box_gone_from_outside_counts_as_closed(s, t, folder):
    """The F1 box destroyed or unmapped by another client: the ruler takes its keys again and Esc saves and
    ends. With the box still open, SIGTERM and SIGINT save and end all the same."""
    if t.name == "windows":
        return "skipped: X clients"
    cases = [("destroy", None), ("unmap", None), ("open", signal.SIGTERM), ("open", signal.SIGINT)]
    for n, (how, sig) in enumerate(cases):
        name = f"{how}-{sig.name if sig else 'esc'}"
        with running(s, t, os.path.join(folder, name), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(150, 150)
            s.key("Right")
            r.wait_geometry((101, 100, 320, 80))
            s.key("F1")
            box = error_box(s)
            if how == "destroy":
                hostile(s, t, "destroy", box)
            elif how == "unmap":
                s.xdo("windowunmap", box)
            if sig is None:
                wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, f"{name}: box gone")
                # NOTE: the window manager takes the keyboard when the box vanishes; a click gives it back,
                # as a user would (an open box would ignore the click).
                s.xdo("click", "1")
                s.key("Right")
                r.wait_geometry((102, 100, 320, 80), f"{name}: the ruler taking keys again")
                s.key("Escape")
            else:
                r.proc.send_signal(sig)
            r.wait_exit()
            check(r.ini()["left"] == ("101" if sig else "102"), f"{name}: saved {r.ini()}")


@scenario
def forged_structure_events_change_nothing(s, t, folder):
    """Another client sends the ruler's window, the loupe's and the F1 box's forged DestroyNotify,
    UnmapNotify, ReparentNotify and MapNotify (XSendEvent): the ruler, its loupe and its box are not told
    by them that they are gone. The ruler then still takes keys and saves only at Esc."""
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(700, 700)
        s.key("l")
        loupe = wait_until(s.loupe, 5, "the loupe")
        hostile(s, t, "structure", r.window())
        hostile(s, t, "structure", loupe)
        s.key("Right")  # handled after the forged events
        r.wait_geometry((101, 100, 320, 80), "the ruler still taking keys")
        check(r.proc.poll() is None and s.loupe() == loupe, "the ruler or its loupe went on forged events")
        s.key("F1")
        box = error_box(s)
        hostile(s, t, "structure", box)
        s.key("Return")  # closes the box that is still there
        wait_until(lambda: box not in s.windows_named("^" + re.escape(TITLE) + "$"), 5, "the box to close")
        s.key("Right")
        r.wait_geometry((102, 100, 320, 80), "the ruler taking keys after the box")
        r.end()


@scenario
def a_forged_drag_moves_nothing(s, t, folder):
    """Another client sends the ruler a forged press on its face, moves to -32768,-32768 and a release
    there (XSendEvent): the ruler stays where it is and that is what it saves. A real drag still moves it."""
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(700, 700)
        hostile(s, t, "drag", r.window())
        s.move(200, 140)
        s.xdo("click", "1")  # the keyboard; then a key whose effect shows, handled after the forged drag
        s.key("Right")
        r.wait_geometry((101, 100, 320, 80), "the ruler where it was, one pixel right")
        s.move(250, 140)  # away from the click, which a press there would make a double click of
        s.xdo("mousedown", "1")
        s.move(350, 240)
        s.xdo("mouseup", "1")
        r.wait_geometry((201, 200, 320, 80), "the ruler dragged by the real mouse")
        r.end()
        check((r.ini()["left"], r.ini()["top"]) == ("201", "200"), f"saved {r.ini()}")


@scenario
def a_forged_selection_clear_keeps_the_clipboard(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.move(700, 700)
        s.key("ctrl+c")
        s.wait_clipboard(colour, "the colour on the clipboard")
        hostile(s, t, "clear", "owner")
        # xclip's request reaches the owner after the forged clear: the answer comes once it was handled.
        got = s.run("xclip", "-o", "-selection", "clipboard", check=False).strip()
        check(got == colour, f"after a forged SelectionClear the clipboard gives {got!r}")
        r.end()


@scenario
def a_forged_screen_change_keeps_the_readouts(s, t, folder):
    """A synthetic RandR notice saying the screen is 0x0 changes nothing: the colour readout, Ctrl+C and the
    loupe still read the screen."""
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        s.move(700, 700)
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB), name="face before")
        hostile(s, t, "randr", r.window())
        s.move(701, 700)
        r.wait_face(320, True, True, (701, 700), rgb_value(ROOT_RGB), name="face after a forged screen change")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.wait_clipboard(colour, "the colour copied after a forged screen change")
        r.end()


@scenario
def with_no_primary_monitor_the_one_at_the_origin_counts(s, t, folder):
    """No monitor is marked primary and a small one at (1000, 500) is listed first: positions count from the
    monitor at the root's origin and the length is limited by its width, not the small one's."""
    if t.name == "windows":
        return "skipped: under Wine the screen points are Wine's own"
    with bare_display(s, "1280x1024") as (env, find, _):
        Display(env).monitors(("SMALL", "200/50x200/50+1000+500"))
        out = subprocess.run(["xrandr", "--listmonitors"], env=env, capture_output=True, text=True).stdout
        check(re.search(r"^\s*0: SMALL", out, re.M) and "*" not in out, f"the layout is not the one meant: {out}")
        r = Ruler(s, t, folder, "[RULER]\nLeft=100\nTop=100\nwidth=517\n", env=env)
        try:
            wid = find(re.escape(TITLE) + r" \(")

            wait_until(lambda: window_geometry(env, wid) == (100, 100, 517, 80), 5, "the ruler at (100, 100), 517 long")
            r.proc.send_signal(signal.SIGTERM)
            r.wait_exit()
            check((r.ini()["left"], r.ini()["top"], r.ini()["width"]) == ("100", "100", "517"), f"saved {r.ini()}")
        finally:
            r.stop()


@scenario
def unmapped_from_outside_it_shows_itself_again(s, t, folder):
    if t.name == "windows":
        return "skipped: X clients"
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
        wid = r.window()
        s.xdo("windowunmap", wid)
        wait_until(lambda: wid in s.windows_named(re.escape(TITLE) + r" \("), 5, "the ruler shown again")
        s.move(150, 150)
        s.xdo("click", "1")  # the keyboard went elsewhere while it was hidden
        r.end()
