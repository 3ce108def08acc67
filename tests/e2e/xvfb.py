#!/usr/bin/env python3
"""A private virtual X server for the window tests.

    xvfb.py [--size 1400x1000] -- COMMAND [ARG...]

runs COMMAND with DISPLAY set to a fresh Xvfb and returns its exit status. Xvfb picks a
free display number itself (-displayfd), so tests started side by side, or beside other
X servers on the machine, never race for one the way `xvfb-run --auto-servernum` can
(it looks for a free number first and starts the server after). The server accepts
local clients only and is stopped when the command ends.
"""

import os
import shutil
import subprocess
import sys


class Xvfb:
    def __init__(self, size="1400x1000"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (scripts/setup.sh installs it)")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip().isdigit():
            self.process.kill()
            self.process.wait()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.decode().strip()
        return self

    def __exit__(self, *exc):
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        return False


def main(argv):
    size = "1400x1000"
    if len(argv) >= 2 and argv[0] == "--size":
        size, argv = argv[1], argv[2:]
    if not argv or argv[0] != "--" or len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with Xvfb(size) as server:
        env = dict(os.environ, DISPLAY=server.display)
        env.pop("XAUTHORITY", None)
        return subprocess.run(argv[1:], env=env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
