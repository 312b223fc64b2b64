#!/usr/bin/env python3
"""Checks the Windows program as shipped: it needs no DLL beyond Windows' own,
and it carries its icon, version and the manifest that makes it DPI aware.

    check_exe.py OBJDUMP RULER_EXE
"""
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "msvcrt.dll", "shell32.dll", "ole32.dll"}


def main(objdump, exe):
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
    for p in problems:
        print("FAIL", p)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
