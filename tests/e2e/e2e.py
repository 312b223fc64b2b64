#!/usr/bin/env python3
"""End-to-end tests of the real ruler on a real X server.

One X session (Xvfb, openbox) is started for the whole run; every scenario
gets its own folder with a copy of the program and, where it needs one, a
prepared settings file. Input is real X input (XTest through xdotool), and
what the ruler draws is read back from the screen and compared pixel for
pixel with the face the renderer draws for the same state.

The same scenarios run against the Linux program and, under Wine, against
the Windows one:

    e2e.py --target linux   --build build            [scenario ...]
    e2e.py --target windows --build build-windows --render build/tests/face_render

The harness is harness.py; the scenarios are in scenarios_*.py by area, run in the order imported below.
"""
import argparse
import os
import shutil
import sys
import tempfile

from harness import SCENARIOS, LinuxTarget, Results, Session, WineTarget
import scenarios_ruler  # noqa: F401
import scenarios_loupe  # noqa: F401
import scenarios_files  # noqa: F401
import scenarios_hostile  # noqa: F401
import scenarios_spacing  # noqa: F401
import scenarios_scale  # noqa: F401
import scenarios_marks  # noqa: F401
import scenarios_language  # noqa: F401
import scenarios_global_keys  # noqa: F401
import scenarios_measure  # noqa: F401


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", choices=["linux", "windows"], default="linux")
    ap.add_argument("--build", required=True)
    ap.add_argument("--render", help="face_render tool (default: BUILD/tests/face_render)")
    ap.add_argument("--wine", default=shutil.which("wine64") or "/usr/lib/wine/wine64", help="wine64 loader")
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("--program", help="the Linux program to test (default: BUILD/ruler)")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()
    render = os.path.abspath(a.render or os.path.join(a.build, "tests", "face_render"))
    workdir = tempfile.mkdtemp(prefix=f"ruler-e2e-{a.target}-")
    os.chmod(workdir, 0o755)
    chosen = [f for f in SCENARIOS if not a.names or f.__name__ in a.names]
    target = LinuxTarget(os.path.abspath(a.build)) if a.target == "linux" else \
        WineTarget(os.path.abspath(a.build), workdir, a.wine)
    if a.program:
        target.binary = os.path.abspath(a.program)
    session = Session(workdir, render)
    results = Results()
    try:
        if a.target == "windows":
            target.prepare(session)
        for fn in chosen:
            folder = os.path.join(workdir, fn.__name__)
            os.makedirs(folder)
            os.chmod(folder, 0o755)
            results.run(fn, session, target, folder)
    finally:
        session.close()
        if not a.keep and results.failed == 0:
            shutil.rmtree(workdir, ignore_errors=True)
        elif results.failed:
            print(f"work folder kept: {workdir}")
    return results.close()


if __name__ == "__main__":
    sys.exit(main())
