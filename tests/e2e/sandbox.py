"""Private namespaces for the tests that start servers, so that nothing they start can
outlive them or reach the rest of the machine, whether they pass, fail or are killed.

    sandbox.enter()

re-executes the calling script inside fresh user, mount, network, IPC and PID namespaces
(`unshare`, as an ordinary user: the user namespace maps the caller to root inside) and
returns there. Inside:

- /dev/shm is a tmpfs of the sandbox's own: JACK keeps its server registry, shared memory
  segments, semaphores and sockets there, so no server registration can survive the test
  and no server of the machine is seen;
- TMPDIR points into that tmpfs, so temporary folders (the session's HOME, its loops,
  X's compiled keymaps) go with it;
- the network namespace has no interfaces up, and its abstract sockets are its own, so a
  virtual X server listening only there (xvfb.py) can neither collide with nor be reached
  by any other display;
- the IPC namespace holds the X shared-memory images;
- the script runs as the namespace's first process: when it ends, or is killed, or the
  `unshare` process that ctest started is killed, the kernel kills every process left in
  the namespace, and the namespaces and their tmpfs are freed.

Nothing is cleaned up afterwards because nothing can be left: the isolation does the work.
"""

import os
import subprocess
import sys
import tempfile

INSIDE = "TOLVANE_TEST_SANDBOX"

UNSHARE = ["unshare", "--user", "--map-root-user", "--mount", "--net", "--ipc", "--pid",
           "--fork", "--kill-child", "--mount-proc"]


class SandboxError(RuntimeError):
    pass


def inside():
    return os.environ.get(INSIDE) == "1"


def enter():
    """Runs the calling script again inside the sandbox; returns only when already inside."""
    if inside():
        _prepare()
        return

    try:
        probe = subprocess.run(UNSHARE + ["true"], capture_output=True, text=True, timeout=30)
    except FileNotFoundError:
        raise SandboxError("unshare is not installed (util-linux)")
    if probe.returncode != 0:
        raise SandboxError(
            "cannot create private user, mount, network, IPC and PID namespaces "
            f"({probe.stderr.strip() or 'exit status ' + str(probe.returncode)}); "
            "the tests need unprivileged user namespaces "
            "(sysctl kernel.unprivileged_userns_clone=1, user.max_user_namespaces > 0)")

    sys.stdout.flush()
    sys.stderr.flush()
    env = dict(os.environ)
    env[INSIDE] = "1"
    # exec: the process that started this script becomes unshare itself, so killing it
    # kills the sandbox's first process (--kill-child), and with it everything inside.
    os.execvpe(UNSHARE[0], UNSHARE + [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def _prepare():
    if os.path.exists(_MARK):
        return
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=1777,nosuid,nodev,size=1g",
                              "tolvane-sandbox", "/dev/shm"], capture_output=True, text=True, timeout=30)
    if mounted.returncode != 0:
        raise SandboxError(f"cannot mount the sandbox's /dev/shm: {mounted.stderr.strip()}")
    open(_MARK, "w").close()
    tmp = "/dev/shm/tmp"
    os.makedirs(tmp, exist_ok=True)
    os.chmod(tmp, 0o1777)
    os.environ["TMPDIR"] = tmp
    tempfile.tempdir = None


_MARK = "/dev/shm/.tolvane-sandbox"
