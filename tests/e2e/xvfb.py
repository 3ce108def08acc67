#!/usr/bin/env python3
"""A private virtual X server for the window tests.

    xvfb.py [--size 1400x1000] -- COMMAND [ARG...]

runs COMMAND inside the test sandbox (sandbox.py) with DISPLAY set to a fresh Xvfb, and
returns its exit status. The server listens only on an abstract socket of the sandbox's
own network namespace and keeps no lock file: no other X server can see it or collide
with it, and nothing of it is left on disk, however the test ends. It reports its display
number itself (-displayfd) once it accepts clients.
"""

import os
import shutil
import subprocess
import select
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import sandbox  # noqa: E402

START_TIMEOUT = 30


class Xvfb:
    def __init__(self, size="1400x1000"):
        self.size = size
        self.process = None
        self.display = None

    def __enter__(self):
        if shutil.which("Xvfb") is None:
            raise RuntimeError("Xvfb is not installed (scripts/setup.sh installs it)")
        if not sandbox.inside():
            raise RuntimeError("the virtual X server runs only inside the test sandbox (sandbox.enter())")
        read_end, write_end = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24",
             "-nolisten", "tcp", "-nolisten", "unix", "-nolock", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(write_end)
        # The display number arrives once the server accepts clients; a server that
        # neither reports nor ends within the time is given up on.
        number = b""
        deadline = time.monotonic() + START_TIMEOUT
        with os.fdopen(read_end, "rb", buffering=0) as pipe:
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([pipe], [], [], remaining)[0]:
                    number += f" (nothing more within {START_TIMEOUT} s)".encode()
                    break
                byte = pipe.read(1)
                if not byte:
                    break
                number += byte
        if not number.strip().isdigit():
            self.process.kill()
            self.process.wait()
            self.log.seek(0)
            said = self.log.read().decode(errors="replace").strip().splitlines()[-5:]
            raise RuntimeError(f"Xvfb did not start (display {number!r}): {' / '.join(said) or 'no message'}")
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
        self.log.close()
        return False


def main(argv):
    size = "1400x1000"
    if len(argv) >= 2 and argv[0] == "--size":
        size, argv = argv[1], argv[2:]
    if not argv or argv[0] != "--" or len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        sandbox.enter()
    except sandbox.SandboxError as error:
        print(f"xvfb.py: {error}", file=sys.stderr)
        return 1
    with Xvfb(size) as server:
        env = dict(os.environ, DISPLAY=server.display)
        env.pop("XAUTHORITY", None)
        return subprocess.run(argv[1:], env=env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
