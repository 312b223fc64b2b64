#!/usr/bin/env python3
"""Checks the Debian package as a user would get it: it is built with cpack,
lintian finds no error in it, it holds exactly the files it should, its
desktop entry and metadata validate, and the program extracted from it runs
end to end on a virtual display.

    check_package.py BUILD_DIR E2E_PY
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

APP_ID = "io.github.onscreen_ruler.Ruler"
FILES = {
    "./usr/bin/ruler",
    f"./usr/share/applications/{APP_ID}.desktop",
    f"./usr/share/metainfo/{APP_ID}.metainfo.xml",
    "./usr/share/man/man1/ruler.1.gz",
    "./usr/share/man/ru/man1/ruler.1.gz",
    "./usr/share/doc/ruler/copyright",
    "./usr/share/doc/ruler/changelog.Debian.gz",
} | {f"./usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in (16, 22, 24, 32, 48, 64, 128, 256)}


def run(*argv, **kw):
    return subprocess.run(list(argv), capture_output=True, text=True, **kw)


def main(build, e2e):
    problems = []
    out = tempfile.mkdtemp(prefix="ruler-package-")
    try:
        r = run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build, "CPackConfig.cmake"), cwd=build)
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        if r.returncode != 0 or len(debs) != 1:
            print(r.stdout, r.stderr)
            print("FAIL cpack made no package\n0 passed, 1 failed")
            return 1
        deb = os.path.join(out, debs[0])
        print("package:", debs[0])

        control = run("dpkg-deb", "-f", deb, "Depends").stdout
        print("depends:", control.strip())
        if "libx11-6" not in control or "libc6" not in control:
            problems.append(f"dependencies not computed from the binary: {control!r}")
        if "pipewire" in control or "libsystemd" in control:
            problems.append(f"the Wayland source's libraries are required, not recommended: {control!r}")
        recommends = run("dpkg-deb", "-f", deb, "Recommends").stdout
        print("recommends:", recommends.strip())
        if "libpipewire-0.3-0" not in recommends:
            problems.append(f"the Wayland source's libraries are not recommended: {recommends!r}")

        lint = run("lintian", *(["--allow-root"] if os.geteuid() == 0 else []), deb)
        print(lint.stdout.strip() or "lintian: nothing to say")
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        if errors or lint.returncode not in (0, 1):
            problems.append(f"lintian: {errors or lint.stderr.strip()}")

        listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
        files = {line.split()[-1] for line in listing if not line.startswith("d")}
        if files != FILES:
            problems.append(f"files: missing {sorted(FILES - files)}, unexpected {sorted(files - FILES)}")
        owners = {line.split()[1] for line in listing}
        if owners != {"root/root"}:
            problems.append(f"files owned by {owners}")

        root = os.path.join(out, "root")
        run("dpkg-deb", "-x", deb, root, check=True)
        desktop = run("desktop-file-validate", os.path.join(root, f"usr/share/applications/{APP_ID}.desktop"))
        if desktop.returncode != 0 or desktop.stdout.strip():
            problems.append(f"desktop-file-validate: {desktop.stdout.strip()} {desktop.stderr.strip()}")
        meta = run("appstreamcli", "validate", "--no-net", os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml"))
        if meta.returncode != 0:
            problems.append(f"appstreamcli validate: {meta.stdout.strip()}")
        licence = open(os.path.join(root, "usr/share/doc/ruler/copyright")).read()
        if "License: MIT" not in licence or "<project_license>MIT</project_license>" not in open(
                os.path.join(root, f"usr/share/metainfo/{APP_ID}.metainfo.xml")).read():
            problems.append("the MIT licence is not named in the copyright file and the metadata")
        problems += check_large_icons(root)
        program = os.path.join(root, "usr/bin/ruler")
        version = re.search(r"project\(ruler[^)]*VERSION ([0-9.]+)",
                            open(os.path.join(os.path.dirname(e2e), "..", "..", "CMakeLists.txt")).read()).group(1)
        said = run(program, "--version").stdout
        if said != f"ruler {version}\n":
            problems.append(f"--version said {said!r}")

        # The extracted program, end to end.
        e = subprocess.run([sys.executable, e2e, "--target", "linux", "--build", build, "--program", program,
                            "first_start_is_centred_and_saved_on_esc", "keys_move_lengthen_turn_and_nudge_the_cursor"])
        if e.returncode != 0:
            problems.append("the extracted program failed end to end")
    finally:
        shutil.rmtree(out, ignore_errors=True)
    for p in problems:
        print("FAIL", p)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


FACE = (235, 200, 60)  # the ruler face's colour


def check_large_icons(root):
    """From 48 pixels up the icon is a picture made for its size in the face's colour: the face's
    colour fills much of it, and at 48 and 64 pixels its scale has ticks one pixel wide (a
    picture scaled up from 32 pixels has nothing narrower than its scale)."""
    problems = []
    for n in (48, 64, 128, 256):
        path = os.path.join(root, f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")
        raw = subprocess.run(["/usr/bin/convert", path, "-depth", "8", "rgba:-"], capture_output=True,
                             check=True).stdout
        px = [tuple(raw[i:i + 3]) if raw[i + 3] == 255 else None for i in range(0, len(raw), 4)]
        if len(px) != n * n:
            problems.append(f"the {n} px icon is not {n}x{n}")
            continue
        if px.count(FACE) < n * n // 5:
            problems.append(f"the {n} px icon is not in the face's colour ({px.count(FACE)} pixels of it)")
        thin = any(px[y * n + x] == (0, 0, 0) and px[y * n + x - 1] == FACE and px[y * n + x + 1] == FACE
                   for y in range(n) for x in range(1, n - 1))
        if n <= 64 and not thin:
            problems.append(f"the {n} px icon has no one-pixel tick: scaled up from a smaller picture?")
    return problems


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
