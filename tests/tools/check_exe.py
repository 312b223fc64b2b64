#!/usr/bin/env python3
"""Checks the Windows program as shipped: it needs no DLL beyond Windows' own,
and it carries its icon, version and the manifest that makes it DPI aware;
the zip holds that program, a short text and the licence, and nothing else;
the installer carries the ruler's icon.

    check_exe.py OBJDUMP RULER_EXE [ZIP [SETUP_EXE RULER_ICO]]
"""
import struct
import subprocess
import sys
import tempfile
import zipfile

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "shell32.dll", "ole32.dll"}


def main(objdump, exe, zip_path=None, setup=None, ico=None):
    problems = check(objdump, exe)
    if setup:
        # The installer shows the ruler's own icon, every size of it, not the installer toolkit's.
        data = open(setup, "rb").read()
        icon = open(ico, "rb").read()
        count = struct.unpack_from("<H", icon, 4)[0]
        for i in range(count):
            w, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", icon, 6 + 16 * i)
            if icon[offset:offset + size] not in data:
                problems.append(f"the installer lacks the ruler's {w or 256} px icon")
    if zip_path:
        with zipfile.ZipFile(zip_path) as z:
            names = sorted(z.namelist())
            if names != ["LICENSE.txt", "README.txt", "ruler.exe"]:
                problems.append(f"the zip holds {names}")
            else:
                for text in ("README.txt", "LICENSE.txt"):
                    data = z.read(text)
                    if b"\r\n" not in data or b"\n" in data.replace(b"\r\n", b""):
                        problems.append(f"{text} in the zip has other line ends than CRLF")
                if b"MIT License" not in z.read("LICENSE.txt") or b"MIT" not in z.read("README.txt"):
                    problems.append("the zip does not say it is under the MIT licence")
                with tempfile.NamedTemporaryFile(suffix=".exe") as f:
                    f.write(z.read("ruler.exe"))
                    f.flush()
                    problems += [f"in the zip: {p}" for p in check(objdump, f.name)]
    for p in problems:
        print("FAIL", p)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


def check(objdump, exe):
    dump = subprocess.run([objdump, "-p", exe], capture_output=True, text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    problems = []
    if not dlls or not dlls <= SYSTEM_DLLS:
        problems.append(f"imports {sorted(dlls - SYSTEM_DLLS)} beyond Windows' own DLLs")
    if "[.rsrc]" not in dump:
        problems.append("no resources")
    data = open(exe, "rb").read()
    for needle, what in [(b"PerMonitorV2", "the per-monitor DPI manifest"),
                         ("On-screen pixel ruler".encode("utf-16-le"), "the version resource"),
                         (b"\x28\x00\x00\x00\x20\x00\x00\x00\x40\x00\x00\x00\x01\x00\x04\x00", "the 32x32 16-colour icon")]:
        if needle not in data:
            problems.append(f"missing: {what}")
    return problems


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
