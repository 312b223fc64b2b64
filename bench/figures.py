"""What the whole-process figures scripts in bench/ share: a process's resident memory, waiting on what can be
seen, and an Xvfb screen of their own."""
import os
import subprocess
import sys
import time


def rss_mib(pid):
    """The resident memory of process `pid` (MiB)."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS"):
                return int(line.split()[1]) / 1024
    return 0.0


def wait(cond, what, timeout):
    """Returns once cond() holds; gives the figures up (the script's name and `what`) after `timeout` s."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if cond():
            return
        time.sleep(0.02)
    sys.exit(f"{os.path.splitext(os.path.basename(sys.argv[0]))[0]}: timed out waiting for {what}")


def start_xvfb(size, drop=()):
    """An Xvfb screen of `size` (WxH) on the first free display from :90, and the environment that reaches it
    (with no XAUTHORITY, nor the variables named in `drop`): (the server's process, env). It may not answer yet."""
    n = 90
    while os.path.exists(f"/tmp/.X{n}-lock") or os.path.exists(f"/tmp/.X11-unix/X{n}"):
        n += 1
    env = dict(os.environ, DISPLAY=f":{n}")
    for k in ("XAUTHORITY", *drop):
        env.pop(k, None)
    xvfb = subprocess.Popen(["Xvfb", env["DISPLAY"], "-screen", "0", f"{size}x24", "-noreset", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return xvfb, env
