"""The loupe, the anchor, the note and the clipboard (additions)."""
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

from harness import (BG, BG_RGB, COMPOSITOR_ROOT_RGB, ROOT_RGB, SCREEN_H, SCREEN_W, TITLE, Failure, Ruler, check,
                     error_box, hostile, open_loupe_over_the_desktop, rgb_value, running, scenario, skip_part,
                     stacked_above, start, text_lines, wait_until)


def face_under_itself(s, length, cursor, bg=BG):
    """The horizontal face of a ruler at (0, 0) with the pointer over it: the colour it reads is its own."""
    sampled = rgb_value(ROOT_RGB)
    for _ in range(3):
        face = s.expected_face(length, True, True, bg, cursor, sampled)
        r, g, b = face.at(*cursor)
        if rgb_value((r, g, b)) == sampled:
            return face
        sampled = rgb_value((r, g, b))
    raise Failure("the face under the pointer does not settle")


@scenario
def the_loupe_magnifies_what_lies_round_the_pointer(s, t, folder):
    """L opens the loupe; it shows the pixels round the pointer magnified, the ruler's own included and the
    points off the screen as their pattern, sits beside the pointer, and follows + and -. Both its keys are
    saved after the seven."""
    with running(s, t, folder, "[RULER]\nLeft=0\nTop=0\n", (0, 0, 320, 80)) as r:
        s.move(200, 40)
        s.xdo("click", "1")  # the keyboard, under Wine too
        s.key("l")
        s.move(3, 3)  # the ruler's top-left corner: half the view is off the screen
        screen = s.desktop([(0, 0, face_under_itself(s, 320, (3, 3)))])
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 8), "8x over the ruler's corner", "corner-8x")
        s.key("minus", "minus")
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 4), "4x, no grid", "corner-4x")
        s.key("plus", "plus", "plus")
        s.wait_loupe(s.expected_loupe(screen, (3, 3), 12), "12x")
        s.move(310, 75)  # near the close mark and the scale, by the bottom-right corner of the ruler
        screen = s.desktop([(0, 0, face_under_itself(s, 320, (310, 75)))])
        s.wait_loupe(s.expected_loupe(screen, (310, 75), 12), "12x over the scale")
        r.end()
        check(r.ini() == {"left": "0", "top": "0", "width": "320", "orient": "1", "horizon": "1", "blend": "0",
                          "bgcolor": "3983595", "loupe": "1", "loupezoom": "12"}, f"saved {r.ini()}")
        with open(r.ini_path, newline="") as f:
            text = f.read()
        check(re.sub(r"\r\n", "\n", text).startswith("[RULER]\nLeft=0\nTop=0\nwidth=320\norient=1\nhorizon=1\n"
                                                     "blend=0\nbgcolor=3983595\nloupe=1\nloupezoom=12\n"),
              f"the keys in their order: {text!r}")


@scenario
def after_a_fast_move_the_face_and_the_loupe_show_the_screen_not_the_loupe(s, t, folder):
    """A quick move down and right lands the pointer where the loupe stood a moment before (its panel): what
    the face, the loupe and Ctrl+C read there must be the screen, never the loupe itself."""
    with running(s, t, folder, "[RULER]\nLeft=0\nTop=0\n", (0, 0, 320, 80)) as r:
        open_loupe_over_the_desktop(s, (200, 40), (300, 260))
        check(s.geometry(s.loupe())[:2] == (335, 295), f"the loupe stands at {s.geometry(s.loupe())}")
        s.xdo("mousemove_relative", "--", 120, 250)  # real motion, into the loupe's panel below its view
        check(s.pointer() == (420, 510), f"the pointer ended at {s.pointer()}")
        r.wait_face(320, True, True, (420, 510), rgb_value(ROOT_RGB), name="face after the move")
        s.wait_loupe(s.expected_loupe(s.desktop(), (420, 510), 8), "after the move")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.wait_clipboard(colour, "the colour on the clipboard")


@scenario
def under_a_compositor_a_fast_move_onto_the_loupe_reads_the_screen_not_the_loupe(s, t, folder):
    """Under a compositor the screen shows a window's move only once the compositor has painted it: a fast
    move onto where the loupe stood (its panel) must never give the loupe's panel colour as the colour under
    the pointer, while the compositor still shows the loupe there. The face is watched picture by picture
    right after the move, six times over."""
    if t.name == "windows":
        return "skipped: Windows reads the screen past its loupe by itself there (excluded from capture)"
    s.start_compositor()
    try:
        with running(s, t, folder, "[RULER]\nLeft=0\nTop=0\n", (0, 0, 320, 80)) as r:
            grey = rgb_value(COMPOSITOR_ROOT_RGB)  # what xcompmgr paints where no window is
            s.move(200, 40)
            s.xdo("click", "1")
            s.key("l")
            seen = []
            for n in range(6):
                s.move(300, 260)
                r.wait_face(320, True, True, (300, 260), grey, name=f"face over the desktop, try {n + 1}")
                loupe = wait_until(s.loupe, 5, "the loupe")
                x, y, lw, lh = wait_until(lambda: s.geometry(loupe)[0] > 300 and s.geometry(loupe), 5,
                                          "the loupe beside the pointer")
                time.sleep(0.4)  # at rest, and painted by the compositor
                tx, ty = x + lw // 2, y + lh - 6  # in its panel, where its own pixels are the panel's colour
                wrong = s.expected_face(320, True, True, BG, (tx, ty), rgb_value(BG_RGB))
                s.xdo("mousemove", tx, ty)
                for _ in range(6):
                    if not r.face().diff(wrong):
                        seen.append(n + 1)
                r.wait_face(320, True, True, (tx, ty), grey, name=f"face after the move, try {n + 1}")
            check(not seen, f"the face showed the loupe's panel colour as the colour under the pointer (tries {seen})")
            r.end()
    finally:
        s.stop_compositor()


def ink_rows(img):
    """Each row of an image as a string: '#' for black pixels, '.' for the rest."""
    return ["".join("#" if img.at(x, y) == (0, 0, 0) else "." for x in range(img.w)) for y in range(img.h)]


@scenario
def the_first_start_says_f1_help_under_the_ruler(s, t, folder):
    """With no settings saved yet the ruler says "KEYS AFTER A CLICK ON IT. F1 HELP" in a note under it for a
    few seconds; Ctrl+C meanwhile says what it copied in the same place, in a note of its own size; started
    again after it saved, it says nothing."""
    note_name = "^" + re.escape(TITLE + ": note") + "$"
    s.move(700, 900)
    r = start(s, t, folder)
    try:
        x0, y0 = SCREEN_W // 2 - 160, SCREEN_H // 2 - 40
        r.wait_geometry((x0, y0, 320, 80), "the ruler in its first place")
        wid = wait_until(lambda: s.windows_named(note_name), 3, "the note")[0]
        x, y, w, h = s.geometry(wid)
        check((x, y) == (x0, y0 + 80 + 4), f"the note at {(x, y, w, h)}")
        s.check_reference("note-first-start", s.screenshot().crop(x, y, w, h))  # reviewed by eye
        # A shorter note at the same place: the window takes its size, the picture is the whole new one.
        r.wait_focus()
        s.key("ctrl+c")
        wait_until(lambda: s.geometry(wid) == (x, y, 93, 17), 3, "the note at the size of COPIED #123456")
        # (Compared until it matches: the picture may follow the new size a moment later.)
        try:
            wait_until(lambda: s.check_reference("note-copied", s.screenshot().crop(x, y, 93, 17), quiet=True), 3,
                       "the note saying what it copied")
        except Failure:
            s.check_reference("note-copied", s.screenshot().crop(x, y, 93, 17))
        wait_until(lambda: not s.windows_named(note_name), 8, "the note to go")
        r.end()
    finally:
        r.stop()
    with running(s, t, folder, None, (x0, y0, 320, 80)) as r:
        r.wait_focus()
        s.key("Right")  # handled after the first frame
        r.wait_geometry((x0 + 1, y0, 320, 80), "the ruler moved by Right")
        check(not s.windows_named(note_name), "a note at a later start")
        r.end()


@scenario
def ctrl_c_with_the_loupe_closed_says_what_it_copied_in_a_note(s, t, folder):
    """Ctrl+C with the loupe closed: a note under the ruler for about a second and a half, framed, on the face's
    colour, saying in the loupe's font what the loupe would say; it takes neither the keyboard nor the face."""
    note_name = "^" + re.escape(TITLE + ": note") + "$"
    with running(s, t, folder, "[RULER]\nLeft=300\nTop=300\n", (300, 300, 320, 80)) as r:
        s.move(400, 340)
        s.xdo("click", "1")
        s.move(700, 700)
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB))
        check(not s.windows_named(note_name), "a note before Ctrl+C")
        s.key("ctrl+c")
        made = time.monotonic()
        wid = wait_until(lambda: s.windows_named(note_name), 2, "the note")[0]
        x, y, w, h = s.geometry(wid)
        check(x == 300 and 380 < y <= 390 and 8 < h < 40 and 40 < w < 320, f"the note at {(x, y, w, h)}")
        note = s.screenshot().crop(x, y, w, h)
        s.check_reference("note-copied", note)  # "COPIED #123456", reviewed by eye
        panel = tuple(BG >> k & 0xFF for k in (0, 8, 16))
        frame = [note.at(i, 0) for i in range(w)] + [note.at(i, h - 1) for i in range(w)] + \
            [note.at(0, j) for j in range(h)] + [note.at(w - 1, j) for j in range(h)]
        check(set(frame) == {(0, 0, 0)}, f"the note's frame is {set(frame)}")
        inside = {note.at(i, j) for i in range(1, w - 1) for j in range(1, h - 1)}
        check(inside == {panel, (0, 0, 0)}, f"the note's inside holds {inside}, not the panel's colour and ink")
        rows = [row[1:-1] for row in ink_rows(note)[1:-1]]
        text = [row for row in rows if "#" in row]
        r.wait_face(320, True, True, (700, 700), rgb_value(ROOT_RGB), name="face with the note")
        s.key("Right")  # the keyboard stayed with the ruler
        r.wait_geometry((301, 300, 320, 80), "the ruler moved by Right")
        # The loupe, opened at once, says the same in its panel: the note's ink is found there as it is.
        s.key("l")
        loupe = wait_until(s.loupe, 2, "the loupe")
        lx, ly, lw, lh = s.geometry(loupe)
        loupe_rows = ink_rows(s.screenshot().crop(lx, ly, lw, lh))
        left = min(row.index("#") for row in text)
        right = max(row.rindex("#") for row in text) + 1
        pattern = [row[left:right] for row in text]

        def at(j, i):
            return j + len(pattern) <= lh and all(loupe_rows[j + k][i:i + len(p)] == p for k, p in enumerate(pattern))
        check(any(at(j, i) for j in range(lh) for i in range(lw) if loupe_rows[j].startswith(pattern[0], i)),
              "the note's text is not found in the loupe's panel")
        check(not s.windows_named(note_name), "the note stayed with the loupe open")
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe to close")
        # Gone after about a second and a half, with the pointer resting.
        s.key("ctrl+c")
        made = time.monotonic()
        wait_until(lambda: s.windows_named(note_name), 2, "the second note")
        wait_until(lambda: not s.windows_named(note_name), 4, "the note to go")
        gone = time.monotonic() - made
        check(1.2 < gone < 2.5, f"the note went after {gone:.2f} s")


@scenario
def an_anchor_gives_the_distance_and_ctrl_c_shows_in_the_loupe(s, t, folder):
    """M sets an anchor and opens the loupe; a move shows the distance and angle from it; Ctrl+C says in the
    loupe what it copied; Shift+M removes the anchor; L closes and opens the loupe; an open loupe opens again
    at the next start."""
    with running(s, t, folder, "[RULER]\nLeft=600\nTop=700\n", (600, 700, 320, 80)) as r:
        s.move(650, 720)
        s.xdo("click", "1")
        s.move(200, 150)
        s.key("m")
        s.move(260, 230)
        screen = s.desktop()
        s.wait_loupe(s.expected_loupe(screen, (260, 230), 8, anchor=(200, 150)), "the distance from the anchor",
                     "anchor-distance")
        s.move(196, 148)  # the anchor in view: 4 right of the pointer and 2 below it
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, anchor=(200, 150)), "the anchor in view", "anchor-in-view")
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        # From the copy on, the panel shows the colours copied as swatches: a line more.
        copied = [ROOT_RGB]
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, anchor=(200, 150), status="COPIED " + colour,
                                      history=copied), "what was copied")
        s.wait_clipboard(colour, "the colour on the clipboard")
        odd = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "image/png"], env=s.env,
                             capture_output=True)
        check(odd.returncode != 0 and not odd.stdout, f"a target it does not offer was answered: {odd}")
        s.key("shift+m")
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, history=copied), "no anchor")  # once "copied" has gone
        s.key("l")
        wait_until(lambda: s.loupe() is None, 5, "the loupe to close")
        s.key("l")
        s.wait_loupe(s.expected_loupe(screen, (196, 148), 8, history=copied), "open again")
        r.end()
        check(r.ini() == {"left": "600", "top": "700", "width": "320", "orient": "1", "horizon": "1", "blend": "0",
                          "bgcolor": "3983595", "loupe": "1", "loupezoom": "8"}, f"saved {r.ini()}")
    s.move(900, 100)
    r = start(s, t, folder)
    try:
        s.wait_loupe(s.expected_loupe(s.desktop(), (900, 100), 8, history=[ROOT_RGB]),
                     "the loupe left open last time, with the colour copied then")
    finally:
        r.stop()


@scenario
def a_clipboard_manager_keeps_the_colour_after_the_ruler_ends(s, t, folder):
    """Ctrl+C, then Esc: the ruler hands its clipboard text to the clipboard manager before it ends, so the
    colour can still be pasted."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"
    manager = subprocess.Popen([os.path.join(os.path.dirname(s.render), "clipboard_manager")], env=s.env,
                               stdout=subprocess.PIPE, text=True)

    def said(timeout=5):
        if not select.select([manager.stdout], [], [], timeout)[0]:
            return "(nothing)"
        return manager.stdout.readline().strip()
    try:
        check(said() == "ready", "the clipboard manager did not start")
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            colour = "#%02X%02X%02X" % ROOT_RGB
            s.wait_clipboard(colour, "the colour on the clipboard")
            r.end()
        check(said() == "saved: " + colour, "the manager was not given the colour")
        check(s.run("xclip", "-o", "-selection", "clipboard", check=False).strip() == colour,
              "the colour is gone with the ruler")
    finally:
        manager.kill()
        manager.wait()


def clipboard_manager(s, *mode):
    """A clipboard manager started and ready; returns it and a function that reads its next line."""
    manager = subprocess.Popen([os.path.join(os.path.dirname(s.render), "clipboard_manager"), *mode], env=s.env,
                               stdout=subprocess.PIPE, text=True)

    def said(timeout=5):
        if not select.select([manager.stdout], [], [], timeout)[0]:
            return "(nothing)"
        return manager.stdout.readline().strip()
    check(said() == "ready", "the clipboard manager did not start")
    return manager, said


@scenario
def a_forged_selection_clear_during_the_hand_over_keeps_the_colour(s, t, folder):
    """The manager takes its time; meanwhile another client sends the ruler a forged SelectionClear: the
    ruler is not fooled into thinking another program copied, and the manager still gets the colour."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"
    manager, said = clipboard_manager(s, "wait", "700")
    try:
        with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            colour = "#%02X%02X%02X" % ROOT_RGB
            s.wait_clipboard(colour, "the colour on the clipboard")
            s.key("Escape")
            check(said() == "waiting", "the manager was not asked to save")
            hostile(s, t, "clear", "owner")
            r.wait_exit()
        check(said() == "saved: " + colour, "the manager was not given the colour")
    finally:
        manager.kill()
        manager.wait()


@scenario
def a_flood_of_clipboard_requests_neither_swells_the_ruler_nor_holds_its_exit(s, t, folder):
    """A million requests for the clipboard's text while the ruler runs: it answers them and then holds no
    more memory than a few megabytes over what it had; and a manager that, asked to save, floods the ruler
    with requests instead, holds the exit no longer than a manager that never answers (about 2 s)."""
    if t.name == "windows":
        return "skipped: Wine keeps its own clipboard"

    def kib(pid, key):
        with open(f"/proc/{pid}/status") as f:
            return next(int(line.split()[1]) for line in f if line.startswith(key + ":"))
    # A sanitizer build keeps freed memory in quarantine on purpose (256 MiB by default): that memory is
    # the checker's, not the program's, so its quarantine is kept small here.
    env = dict(s.env, ASAN_OPTIONS=(s.env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=1").lstrip(":"))
    with running(s, t, folder, "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80), env=env) as r:
        s.move(700, 700)
        s.key("ctrl+c")
        colour = "#%02X%02X%02X" % ROOT_RGB
        s.wait_clipboard(colour, "the colour on the clipboard")
        before = kib(r.proc.pid, "VmRSS")
        flood = subprocess.run([t.hostile, "flood", r.window(), "1000000"], env=s.env, capture_output=True,
                               text=True, timeout=300)
        check(flood.returncode == 0, f"the flood ended with {flood.returncode}: {flood.stderr[-2000:]}")
        # Every request was sent; the last ones answered once the ruler takes keys again.
        s.key("Right")
        wait_until(lambda: r.geometry() == (101, 100, 320, 80), 120, "the ruler taking keys after the flood")
        grown = (kib(r.proc.pid, "VmHWM") - before) / 1024
        check(grown < 32, f"the ruler grew by {grown:.0f} MiB answering the flood")
        # The flood took longer than a second, and a thousand answers a second are a bound for each second:
        # an ordinary paste after it is answered. (A request the bound dropped gets no answer: each
        # paste gives up after a while and the next one asks again.)
        wait_until(lambda: subprocess.run(["timeout", "2", "xclip", "-o", "-selection", "clipboard"], env=s.env,
                                          capture_output=True, text=True).stdout.strip() == colour, 30,
                   "a paste answered after the flood")
    manager, said = clipboard_manager(s, "flood")
    try:
        with running(s, t, os.path.join(folder, "exit"), "[RULER]\nLeft=100\nTop=100\n", (100, 100, 320, 80)) as r:
            s.move(700, 700)
            s.key("ctrl+c")
            s.wait_clipboard(colour, "the colour on the clipboard")
            s.key("Escape")
            check(said() == "flooding", "the manager was not asked to save")
            began = time.monotonic()
            r.wait_exit(timeout=20)
            took = time.monotonic() - began
            check(took < 8, f"the flood held the exit for {took:.1f} s")
    finally:
        manager.kill()
        manager.wait()


@scenario
def an_unwritable_folder_shows_the_error_and_keeps_the_file(s, t, folder):
    old = "[RULER]\nLeft=100\nTop=100\nwidth=500\n"
    user = None
    if os.geteuid() == 0:
        user = "65534"  # root writes anywhere; the ruler runs as nobody, who cannot
    if t.name == "windows":
        r = start(s, t, folder, old)
        os.chmod(r.ini_path, 0o444)  # a read-only file refuses a save under Wine as on Windows
    else:
        # A folder the user cannot write: the settings start from the file there and go to the user's own
        # folder, which cannot be written either.
        # (A short name, so that each line of the box fits on one line of text.)
        home = tempfile.mkdtemp(prefix="rh", dir="/tmp")
        os.chmod(home, 0o755)
        os.chmod(folder, 0o555)
        r = Ruler(s, t, folder, old, user, env=dict(s.env, HOME=home))
        r.window()
    try:
        r.wait_geometry((100, 100, 500, 80))
        r.wait_focus()  # placed; the first key only once it holds the keyboard
        s.key("Escape")
        box = error_box(s)
        wait_until(lambda: stacked_above(s.env, box, r.window()), 5, "the error box above the ruler")
        x, y, w, h = s.geometry(box)
        if t.name == "linux":  # our own box: its title bar is drawn in the caption colour
            wait_until(lambda: s.screenshot().crop(x, y, w, h).at(w // 2, 5) == (0x0A, 0x24, 0x6A), 5,
                       "the error box to be drawn")
        else:
            skip_part("the box's drawing and the reason on standard error: Windows draws its own box, and a "
                      "program without a console writes nowhere")
        s.screenshot().crop(x, y, w, h).save_png(os.path.join(s.workdir, f"{t.name}-error-box.png"))
        check(r.proc.poll() is None, "the ruler ended before the error was acknowledged")
        if t.name == "linux":
            # The box's first line names the file, the system's reason is on a line of its own.
            img = s.screenshot().crop(x, y, w, h)
            check(text_lines(img) == 4, f"{text_lines(img)} bands of text in the box, not the title bar's, two "
                                        "lines and the button's")
        s.key("Return")
        r.wait_exit(expect=3)  # the status the man page gives for settings not saved
        check(open(r.ini_path, newline="").read() == old, "the old settings file changed")
        if t.name == "linux":  # the box names the file; the system's reason goes to standard error too
            mine = os.path.join(home, ".config", "ruler", "ruler.ini")
            check(f"ruler: cannot save {mine}: cannot make {home}/.config: Permission denied" in r.stderr(),
                  f"said: {r.stderr()!r}")
        leftovers = sorted(os.listdir(folder))
        check(leftovers in (["ruler", "ruler.ini"], ["ruler.exe", "ruler.ini"]), f"left behind: {leftovers}")
        if t.name == "linux":
            check(os.listdir(home) == [], f"left in the home folder: {os.listdir(home)}")
    finally:
        if t.name == "linux":
            shutil.rmtree(home, ignore_errors=True)
        os.chmod(folder, 0o755)
        if os.path.exists(r.ini_path):
            os.chmod(r.ini_path, 0o644)
        r.stop()
