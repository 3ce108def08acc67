#!/usr/bin/env python3
"""End-to-end session of the Tolvane standalone program, driven as a user would drive it.

The program runs in a private virtual X server (Xvfb) and plays into a private JACK
server with the dummy driver, so neither a display nor a sound card is needed and nothing
of the user's desktop, audio setup or settings is touched. The whole session runs in a
sandbox of its own (sandbox.py: private user, mount, network, IPC and PID namespaces, with
a private /dev/shm and temporary folder), so that however it ends, passed, failed or
killed, no process, JACK registration, shared memory or temporary file outlives it. Only
real X input events reach the program (xdotool clicks and key presses). Every step waits
for the state it needs (a window at its final size, a dialog shown and settled, a load
shown in its row, a port connected, enough audio heard, a file complete), with a bounded
timeout whose failure says what was seen instead. The session:

  1. writes the program's settings file into a temporary HOME, selecting the JACK device;
  2. generates two loops and loads them into tracks 1 and 3 through the folder boxes and
     the framework's file dialog (typing the path into its filename box);
  3. sets track 3's division to "1/4" in its division box and clicks two of its pads;
  4. presses "▶ Play", lets it play more than two loop cycles, presses "■ Stop";
  5. exports through "Export WAV" to a temporary path;
  6. closes the window, which must end the program with status 0.

Then it checks the audio that a JACK client of its own recorded from the program's output
ports against the loops computed from the source files (aligned by cross-correlation), the
exported file against the export's definition, a screenshot taken while playing against
the state set (pixel probes), and the settings file the program leaves behind.

The screenshots, the captured audio, the export and the logs stay in --out-dir.
Exit status: 0 passed, 1 failed, 77 skipped (a tool is missing outside CI).
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import loopmodel  # noqa: E402
import sandbox  # noqa: E402
import screen  # noqa: E402
import wavfile  # noqa: E402
import xvfb  # noqa: E402

SKIP = 77
SAMPLE_RATE = 48000
PERIOD = 512

# Editor geometry at its fixed size of 1100 x 720, in the editor's own pixels.
EDITOR_WIDTH, EDITOR_HEIGHT = 1100, 720
ROW_PITCH = 100
BUTTONS = {"random": (363, 14, 80, 28), "play": (451, 14, 90, 28),
           "stop": (549, 14, 80, 28), "export": (637, 14, 100, 28)}
DIVISIONS = ["1 Bar", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", "1/128"]


def row_top(row):
    return 68 + row * ROW_PITCH


def folder_box(row):
    return (138, row_top(row) + 9, 22, 22)


def name_area(row):
    return (62, row_top(row) + 10, 70, 20)


def division_box(row):
    return (272, 78 + row * ROW_PITCH, 70, 20)


def pads_area(row):
    return (36, 157 + row * ROW_PITCH, 1028, 16)


def waveform_area(row):
    return (36, 103 + row * ROW_PITCH, 1028, 50)


PAD_COLOUR = (0x1a, 0x1e, 0x25)
PANEL_COLOUR = (0x1e, 0x22, 0x28)
BACKGROUND_TOP = (0x14, 0x16, 0x1c)


def read_pads(image, row):
    """The pads of a row in an editor image, left to right: "pad" or "muted" (red)."""
    x, y, w, h = pads_area(row)
    runs, current = [], None
    for px in range(x, x + w):
        r, g, b = image.pixel(px, y + h // 2)
        kind = "muted" if r > g + 15 else ("pad" if screen.colour_distance((r, g, b), PAD_COLOUR) <= 2 else None)
        if kind != (current[0] if current else None):
            if current and current[0] and px - current[1] >= 8:
                runs.append(current[0])
            current = (kind, px)
    if current and current[0] and x + w - current[1] >= 8:
        runs.append(current[0])
    return runs


def editor_painted(image):
    """Whether the editor shows its background, its six row panels with their names, and
    a pad in every row: its first complete paint."""
    if screen.colour_distance(image.pixel(4, 30), BACKGROUND_TOP) > 4:
        return False
    for row in range(6):
        x, y, w, h = name_area(row)
        if screen.colour_distance(image.pixel(30, row_top(row) + 50), PANEL_COLOUR) > 4:
            return False
        if sum(screen.colour_distance(image.pixel(px, y + h // 2), PANEL_COLOUR) > 24 for px in range(x, x + w)) < 3:
            return False
        if read_pads(image, row) != ["pad"]:
            return False
    return True


def describe_painting(image):
    return ("an editor that has not finished painting (see e2e-failed-wait.png)"
            if not editor_painted(image) else "the editor painted, but still changing")


def frame_holds_editor(geometry):
    """Whether a window is the editor in the framework's frame: a border of a few pixels
    and a title bar above."""
    _, _, w, h = geometry
    border, rest = divmod(w - EDITOR_WIDTH, 2)
    title = h - EDITOR_HEIGHT - 2 * border
    return rest == 0 and 0 <= border <= 8 and 10 <= title <= 60


def dialog_settled(geometry):
    """A file dialog large enough to hold its browser, filename box and buttons."""
    return geometry[2] >= 300 and geometry[3] >= 250


def menu_settled(geometry):
    """A division menu tall enough for its eight items."""
    return geometry[2] >= 40 and geometry[3] >= 8 * 12


def describe_geometry(geometry):
    x, y, w, h = geometry
    return f"a window of {w} x {h} at ({x}, {y})"


Progress = namedtuple("Progress", "frames connected first last")


def describe_progress(p):
    return (f"{p.frames} frames recorded, {p.connected} of 2 ports connected, sound "
            + ("never" if p.first < 0 else f"from frame {p.first} to {p.last}"))


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


# The scenario: track index -> (loop, division code, muted pads).
LOADED_TRACKS = (0, 2)
DIVISION_ROW, DIVISION_CODE = 2, 2          # track 3 at "1/4"
CLICKED_PADS = (1, 3)                        # its second and fourth pads


class Failure(Exception):
    pass


def log(message):
    print(f"[e2e] {message}", flush=True)


def require_tools(names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        message = "missing tools: " + ", ".join(missing) + " (scripts/setup.sh installs them)"
        if os.environ.get("CI", "").lower() == "true":
            raise Failure(message)
        log("SKIPPED: " + message)
        sys.exit(SKIP)


def run(cmd, timeout=15, check=True, env=None):
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout, env=env)
    if check and result.returncode != 0:
        raise Failure(f"{' '.join(cmd)} failed ({result.returncode}): {result.stderr.strip()}")
    return result.stdout


def wait_for(probe, timeout, what, accept=bool, settle=0.0, describe=repr, interval=0.05):
    """Polls probe() until its value is accepted and has stayed the same for `settle`
    seconds, and returns that value. After `timeout` seconds it fails, saying what the
    probe last showed and for how long it had shown it."""
    started = time.monotonic()
    deadline = started + timeout
    last, last_since = None, None
    while True:
        value = probe()
        now = time.monotonic()
        if last_since is None or value != last:
            last, last_since = value, now
        if accept(value) and now - last_since >= settle:
            return value
        if now >= deadline:
            break
        time.sleep(interval)
    raise Failure(f"timed out after {timeout} s waiting for {what}: saw {describe(last)} "
                  f"for the last {time.monotonic() - last_since:.1f} s")


def wait_until(predicate, timeout, what, interval=0.05):
    return wait_for(predicate, timeout, what, interval=interval)


class X:
    """Real X input through xdotool, and window look-ups."""

    @staticmethod
    def windows(name_regex):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name_regex],
                                capture_output=True, text=True, timeout=10)
        return [int(w) for w in result.stdout.split()]

    @staticmethod
    def all_windows():
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"],
                                capture_output=True, text=True, timeout=10)
        ids = set(int(w) for w in result.stdout.split())
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", ".*"],
                                capture_output=True, text=True, timeout=10)
        return ids | set(int(w) for w in result.stdout.split())

    @staticmethod
    def geometry(window):
        values = {}
        for line in run(["xdotool", "getwindowgeometry", "--shell", str(window)]).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    @staticmethod
    def click(x, y, settle=0.25):
        run(["xdotool", "mousemove", "--sync", str(x), str(y)])
        time.sleep(0.05)
        run(["xdotool", "click", "1"])
        time.sleep(settle)

    @staticmethod
    def key(*keys, settle=0.2):
        run(["xdotool", "key", "--clearmodifiers", *keys])
        time.sleep(settle)

    @staticmethod
    def type_text(text, settle=0.2):
        run(["xdotool", "type", "--delay", "8", text], timeout=60)
        time.sleep(settle)

    @staticmethod
    def focus(window):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(window)],
                       capture_output=True, timeout=5)


class Session:
    def __init__(self, args):
        self.args = args
        self.out_dir = os.path.abspath(args.out_dir)
        self.work = tempfile.mkdtemp(prefix="tolvane-e2e-")
        self.home = os.path.join(self.work, "home")
        self.loop_dir = os.path.join(self.work, "loops")
        self.export_path = os.path.join(self.work, "export", "mix.wav")
        self.capture_path = os.path.join(self.out_dir, "e2e-capture.wav")
        self.progress_path = os.path.join(self.work, "recorder.progress")
        self.settings_path = os.path.join(self.home, ".config", "Tolvane.settings")
        self.server = f"tolvane-e2e-{os.getpid()}"
        self.processes = {}
        self.logs = {}
        self.origin = None   # the editor's top-left corner on the screen
        self.window = None
        self.loops = {}
        self.screens = {}
        self.exit_code = None
        self.timings = {}

    # -- processes ---------------------------------------------------------------------
    def env(self, **extra):
        env = dict(os.environ)
        env["JACK_DEFAULT_SERVER"] = self.server
        env["JACK_NO_AUDIO_RESERVATION"] = "1"
        env.update(extra)
        return env

    def start(self, key, cmd, env):
        self.logs[key] = open(os.path.join(self.out_dir, f"e2e-{key}.log"), "w")
        self.processes[key] = subprocess.Popen(cmd, stdout=self.logs[key], stderr=subprocess.STDOUT,
                                               stdin=subprocess.DEVNULL, env=env)
        log(f"started {key} (pid {self.processes[key].pid}): {' '.join(cmd)}")
        return self.processes[key]

    def stop(self, key, sig=signal.SIGTERM, timeout=10):
        proc = self.processes.get(key)
        if proc is None or proc.poll() is not None:
            return proc.returncode if proc else None
        proc.send_signal(sig)
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            return proc.wait(5)

    def cleanup(self):
        for key in ("standalone", "recorder", "jackd"):
            self.stop(key, timeout=5)
        for f in self.logs.values():
            f.close()

    # -- set-up ------------------------------------------------------------------------
    def prepare_files(self):
        os.makedirs(os.path.dirname(self.settings_path))
        os.makedirs(os.path.join(self.home, "Desktop"))
        os.makedirs(self.loop_dir)
        os.makedirs(os.path.dirname(self.export_path))

        # The standalone wrapper keeps its audio device in this file; it selects JACK here,
        # with the dummy server's playback ports as the output device.
        with open(self.settings_path, "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n\n<PROPERTIES>\n'
                    '  <VALUE name="audioSetup">\n'
                    '    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" '
                    f'audioInputDeviceName="" audioDeviceRate="{SAMPLE_RATE}.0" '
                    f'audioDeviceBufferSize="{PERIOD}"/>\n'
                    '  </VALUE>\n</PROPERTIES>\n')

        # Track 1: a stereo file whose tempo fit trims the loop to one bar (64358 of 96500
        # samples). Track 3: a mono one-second loop, played whole.
        self.loops[0] = loopmodel.make_loop("kick_stereo", SAMPLE_RATE, 96500, 2, seed=11,
                                            hits_per_loop=6, amplitude=0.45)
        self.loops[2] = loopmodel.make_loop("hats_mono", SAMPLE_RATE, 48000, 1, seed=23,
                                            hits_per_loop=8, amplitude=0.4)
        for loop in self.loops.values():
            wavfile.write_pcm24(self.loop_path(loop), loop.rate, loop.ints)

    def loop_path(self, loop):
        return os.path.join(self.loop_dir, loop.name + ".wav")

    def start_jack(self):
        self.start("jackd", ["jackd", "--name", self.server, "--no-realtime", "--sync", "--timeout", "5000",
                             "-d", "dummy", "-r", str(SAMPLE_RATE), "-p", str(PERIOD), "-C", "0", "-P", "2"],
                   self.env())
        run(["jack_wait", "--wait", "--timeout", "15"], timeout=20, env=self.env())

    def start_recorder(self):
        ready = os.path.join(self.work, "recorder.ready")
        self.start("recorder", [self.args.recorder, "--client", "tolvane_e2e_recorder",
                                "--out", self.capture_path, "--ready", ready, "--progress", self.progress_path,
                                "--seconds", "120", "Tolvane:out_1", "Tolvane:out_2"], self.env())
        wait_until(lambda: os.path.exists(ready) or self.processes["recorder"].poll() is not None,
                   15, "the recorder to start")
        if self.processes["recorder"].poll() is not None:
            raise Failure("the JACK recorder stopped at start (see e2e-recorder.log)")

    def recorder_progress(self):
        """What the recorder has heard so far: frames recorded, sources connected, and the
        first and last frames with sound (-1 before any)."""
        if self.processes["recorder"].poll() is not None:
            raise Failure(f"the JACK recorder ended early with status {self.processes['recorder'].returncode} "
                          "(see e2e-recorder.log)")
        try:
            with open(self.progress_path) as f:
                words = f.read().split()
            values = dict(zip(words[0::2], (int(w) for w in words[1::2])))
            return Progress(values["frames"], values["connected"], values["first"], values["last"])
        except (OSError, ValueError, KeyError):
            return Progress(0, 0, -1, -1)

    def program_env(self):
        """The program's environment: the temporary HOME, and a PATH that holds only `which`,
        so that the framework finds neither zenity nor kdialog and shows its own file
        dialog, the one this session knows how to fill in."""
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        which = shutil.which("which")
        if which and not os.path.exists(os.path.join(bin_dir, "which")):
            os.symlink(which, os.path.join(bin_dir, "which"))
        env = self.env(HOME=self.home, PATH=bin_dir)
        env.pop("KDE_FULL_SESSION", None)
        return env

    def start_program(self):
        started = time.monotonic()
        self.start("standalone", [self.args.standalone], self.program_env())
        windows = wait_until(lambda: X.windows("^Tolvane$") or self.program_gone(), 30,
                             "the program's window")
        self.window = windows[0]

        # The framework maps the window small first and gives it its size a moment later:
        # only a frame that holds the whole editor, unchanged for a while, is final.
        x, y, w, h = wait_for(lambda: self.program_gone() or X.geometry(self.window), 30,
                              f"the program's window to hold the {EDITOR_WIDTH} x {EDITOR_HEIGHT} editor",
                              accept=frame_holds_editor, settle=0.5, describe=describe_geometry)
        # A JUCE-drawn title bar and a one-pixel frame surround the editor; no window
        # manager runs, so the window is exactly that.
        border = (w - EDITOR_WIDTH) // 2
        title = h - EDITOR_HEIGHT - 2 * border
        self.origin = (x + border, y + border + title)
        self.frame = (x, y, w, h, border, title)
        log(f"window {self.window} at ({x}, {y}) {w} x {h}: editor at {self.origin}")

        wait_for(lambda: self.program_gone() or self.editor_image(), 30, "the editor's first complete paint",
                 accept=editor_painted, settle=0.3, describe=describe_painting)
        wait_until(lambda: self.jack_ports_present(), 15, "the program's JACK output ports")
        wait_for(self.recorder_progress, 15, "the recorder to connect to both output ports",
                 accept=lambda p: p.connected == 2, describe=lambda p: f"{p.connected} of 2 connected")
        self.timings["program start"] = time.monotonic() - started

    def program_gone(self):
        proc = self.processes.get("standalone")
        if proc is not None and proc.poll() is not None:
            raise Failure(f"the program ended early with status {proc.returncode} (see e2e-standalone.log)")
        return None

    def jack_ports_present(self):
        self.program_gone()
        ports = run(["jack_lsp"], env=self.env(), check=False)
        return "Tolvane:out_1" in ports and "Tolvane:out_2" in ports

    # -- user actions ------------------------------------------------------------------
    def at(self, point):
        return self.origin[0] + point[0], self.origin[1] + point[1]

    def click_editor(self, point, settle=0.1):
        self.program_gone()
        X.click(*self.at(point), settle=settle)

    def editor_image(self):
        return self.editor_crop(screen.capture())

    def wait_for_editor(self, accept, what, describe, timeout=15, settle=0.0):
        """Waits until the editor on screen shows what `accept` looks for."""
        try:
            return wait_for(lambda: self.program_gone() or self.editor_image(), timeout, what,
                            accept=accept, settle=settle, describe=describe)
        except Failure:
            self.snapshot("failed-wait")
            raise

    def choose_in_dialog(self, title_regex, path, what):
        """Types a path into the framework's own file dialog and confirms it."""
        dialogs = wait_until(lambda: X.windows(title_regex) or self.program_gone(), 15, what)
        dialog = dialogs[0]
        dx, dy, dw, dh = wait_for(lambda: self.program_gone() or X.geometry(dialog), 15,
                                  f"{what} at its final size", accept=dialog_settled, settle=0.3,
                                  describe=describe_geometry)
        log(f"{what}: window {dialog} at ({dx}, {dy}) {dw} x {dh}")
        X.focus(dialog)
        # The filename box lies along the dialog's bottom, above the button row.
        X.click(dx + dw // 2, dy + dh - 63)
        X.key("ctrl+a")
        X.type_text(path)
        X.key("Return", settle=0.4)   # with a folder in it, the path moves the browser there
        X.key("Return", settle=0.4)   # the bare name then confirms the file
        try:
            wait_for(lambda: X.windows(title_regex), 15, f"{what} to close", accept=lambda w: not w,
                     describe=lambda w: f"{len(w)} such window(s) still shown")
        except Failure:
            self.snapshot("dialog-stuck")
            raise

    def load_track(self, track):
        loop = self.loops[track]
        log(f"loading {loop.name}.wav into track {track + 1}")
        self.click_editor(centre(folder_box(track)))
        self.choose_in_dialog(f"^Select WAV for Track {track + 1}$", self.loop_path(loop),
                              f"the chooser of track {track + 1}")
        startup = self.editor_crop(self.screens["startup"]).crop(*name_area(track))
        self.wait_for_editor(lambda image: screen.regions_differ(startup, image.crop(*name_area(track))) >= 10,
                             f"track {track + 1}'s row to show the loaded file's name",
                             lambda image: f"{screen.regions_differ(startup, image.crop(*name_area(track)))} "
                                           "pixels of its name area changed")

    def set_division(self, row, code):
        log(f"setting track {row + 1} to {DIVISIONS[code]}")
        before = X.all_windows()
        self.click_editor(centre(division_box(row)))
        menus = wait_until(lambda: list(X.all_windows() - before) or self.program_gone(), 15, "the division menu")
        mx, my, mw, mh = wait_for(lambda: self.program_gone() or X.geometry(menus[0]), 15,
                                  "the division menu at its final size", accept=menu_settled, settle=0.3,
                                  describe=describe_geometry)
        # Eight items of equal height fill the menu, apart from a frame of a few pixels.
        item_y = my + int(mh * (code + 0.5) / len(DIVISIONS))
        log(f"division menu at ({mx}, {my}) {mw} x {mh}: picking item {code + 1}")
        X.click(mx + mw // 2, item_y)
        wait_for(lambda: set(menus) & X.all_windows(), 15, "the division menu to close", accept=lambda w: not w,
                 describe=lambda w: "the menu still shown")
        self.wait_for_editor(lambda image: len(read_pads(image, row)) == 1 << code,
                             f"track {row + 1} to show {1 << code} pads",
                             lambda image: f"pads {read_pads(image, row)}")

    def click_pad(self, row, pad, num_pads):
        x, y, w, h = pads_area(row)
        cell = w / num_pads
        log(f"clicking pad {pad + 1} of {num_pads} on track {row + 1}")
        self.click_editor((int(x + cell * (pad + 0.5)), y + h // 2))
        self.wait_for_editor(lambda image: read_pads(image, row)[pad] == "muted",
                             f"pad {pad + 1} of track {row + 1} to show muted",
                             lambda image: f"pads {read_pads(image, row)}")

    def press(self, button):
        log(f"pressing {button}")
        self.click_editor(centre(BUTTONS[button]))

    def waveform_changes(self, stopped_look, image):
        """How many pixels of each loaded track's waveform differ from how it looked
        stopped: the playhead's."""
        return [screen.regions_differ(look, image.crop(*waveform_area(t))) for look, t in zip(stopped_look, self.loops)]

    def play(self, frames):
        """Presses Play and returns once the output has sounded for `frames` frames."""
        stopped_look = [self.editor_image().crop(*waveform_area(t)) for t in self.loops]
        self.press("play")
        heard = wait_for(self.recorder_progress, 15, "the program's output to sound",
                         accept=lambda p: p.first >= 0, describe=describe_progress)
        log(f"sound from frame {heard.first}")

        def playheads(image):
            return self.waveform_changes(stopped_look, image)

        self.wait_for_editor(lambda image: all(playheads(image)), "the playheads of the loaded tracks",
                             lambda image: f"pixels changed per waveform {playheads(image)}")
        playing = self.snapshot("playing")
        self.editor_crop(playing).save_png(os.path.join(self.out_dir, "e2e-editor-playing.png"))

        heard = wait_for(self.recorder_progress, 60 + 2 * frames / SAMPLE_RATE,
                         f"{frames} frames of sound ({frames / SAMPLE_RATE:.2f} s)",
                         accept=lambda p: p.frames - p.first >= frames, describe=describe_progress)
        log(f"heard {heard.frames - heard.first} frames of sound")
        return stopped_look

    def stop_playing(self, stopped_look):
        """Presses Stop and returns once the editor shows no playhead and the output has
        stayed silent for a while."""
        self.press("stop")

        def playheads(image):
            return self.waveform_changes(stopped_look, image)

        self.wait_for_editor(lambda image: not any(playheads(image)), "the playheads to disappear",
                             lambda image: f"pixels changed per waveform {playheads(image)}")
        silent = wait_for(self.recorder_progress, 15, "the output to fall silent",
                          accept=lambda p: p.last >= 0 and p.frames - p.last > 8 * PERIOD,
                          describe=describe_progress)
        log(f"silent from frame {silent.last + 1}")

    def export(self):
        log(f"exporting to {self.export_path}")
        self.press("export")
        self.choose_in_dialog("^Export Mix to WAV$", self.export_path, "the export chooser")
        frames = max(loop.length for loop in self.loops.values())

        def written():
            try:
                return wavfile.read(self.export_path).num_frames
            except (OSError, ValueError, EOFError, IndexError, struct.error):
                return None

        wait_for(written, 30, f"the exported file to hold {frames} frames", accept=lambda n: n == frames,
                 settle=0.3, describe=lambda n: "no readable file" if n is None else f"{n} frames")

    def quit(self):
        x, y, w, h, border, title = self.frame
        log("closing the window with its close button")
        self.program_gone()
        # The framework's title bar puts its close button at the right-hand end, 1.2 title
        # bar heights wide.
        button_width = int(title * 1.2)
        X.click(x + w - border - button_width // 2, y + border + title // 2, settle=0.1)
        proc = self.processes["standalone"]
        try:
            self.exit_code = proc.wait(30)
        except subprocess.TimeoutExpired:
            self.snapshot("quit-stuck")
            raise Failure("the program did not end within 30 s of closing its window")
        log(f"the program ended with status {self.exit_code}")

    def snapshot(self, label):
        image = screen.capture()
        self.screens[label] = image
        if self.origin is not None:
            x, y, w, h, _, _ = self.frame
            image.crop(x, y, w, h).save_png(os.path.join(self.out_dir, f"e2e-{label}.png"))
        else:
            image.save_png(os.path.join(self.out_dir, f"e2e-{label}.png"))
        return image

    def editor_crop(self, image):
        return image.crop(self.origin[0], self.origin[1], EDITOR_WIDTH, EDITOR_HEIGHT)

    # -- the session -------------------------------------------------------------------
    def drive(self):
        self.prepare_files()
        self.start_jack()
        self.start_recorder()
        self.start_program()
        self.snapshot("startup")
        self.editor_crop(self.screens["startup"]).save_png(os.path.join(self.out_dir, "e2e-editor-startup.png"))

        for track in LOADED_TRACKS:
            self.load_track(track)

        self.set_division(DIVISION_ROW, DIVISION_CODE)
        for pad in CLICKED_PADS:
            self.click_pad(DIVISION_ROW, pad, 1 << DIVISION_CODE)

        longest = max(len(loop.playback_loop()[0]) for loop in self.loops.values())
        stopped_look = self.play(int(2.3 * longest))
        self.stop_playing(stopped_look)

        self.export()
        self.quit()
        self.stop("recorder", signal.SIGTERM)

    # -- checks ------------------------------------------------------------------------
    def check_capture(self):
        capture = wavfile.read(self.capture_path)
        if capture.sample_rate != SAMPLE_RATE or capture.num_channels != 2:
            raise Failure(f"capture is {capture.num_channels} channels at {capture.sample_rate} Hz")

        left, right = capture.channels
        loudest = [max(abs(a), abs(b)) for a, b in zip(left, right)]
        start = loopmodel.first_sound(loudest)
        end = loopmodel.last_sound(loudest)
        if start < 0:
            raise Failure("the captured output is silent: nothing played into JACK")
        log(f"capture: {capture.num_frames} frames, sound from {start} to {end} "
            f"({(end - start + 1) / SAMPLE_RATE:.2f} s)")

        muted = {track: () for track in self.loops}
        muted[DIVISION_ROW] = CLICKED_PADS
        slices = {track: 1 for track in self.loops}
        slices[DIVISION_ROW] = 1 << DIVISION_CODE
        expected = {t: loop.playback_loop(slices[t], muted[t]) for t, loop in self.loops.items()}

        # Play starts every track at its loop's first sample in one press; a track may still
        # start one audio block after another, so each is aligned on its own.
        search = 8 * PERIOD
        window = 4096
        window_start = start + search + PERIOD
        offsets = {}
        residual = list(left)
        for track in sorted(self.loops, key=lambda t: -len(expected[t][0])):
            loop_left = expected[track][0]
            offset, corr = loopmodel.best_offset(residual, loop_left, start, start + search,
                                                 window_start, window)
            offsets[track] = offset
            log(f"track {track + 1}: starts at {offset} (correlation {corr:.3f})")
            residual = [r - v for r, v in zip(residual, loopmodel.periodic(loop_left, offset, 0, len(residual)))]

        # Everything the program played, channel by channel: the loops with their muted
        # slices, mono to both sides, summed at unity gain.
        checked_from = max(offsets.values())
        checked_to = end - 4 * PERIOD  # Stop may end the tracks one block apart
        cycles = {t: (checked_to - offsets[t]) / len(expected[t][0]) for t in self.loops}
        for track, count in cycles.items():
            if count < 2.0:
                raise Failure(f"track {track + 1} played only {count:.2f} loop cycles")

        worst = 0.0
        for ch, stream in enumerate((left, right)):
            model = [0.0] * (checked_to - start)
            for track in self.loops:
                chans = expected[track]
                part = loopmodel.periodic(chans[min(ch, len(chans) - 1)], offsets[track], start, checked_to - start)
                model = [m + p for m, p in zip(model, part)]
            for i, (got, want) in enumerate(zip(stream[start:checked_to], model)):
                error = abs(got - want)
                if error > worst:
                    worst = error
                if error > 1e-5:
                    t = start + i
                    raise Failure(f"captured channel {ch + 1} differs from the expected loops at frame {t} "
                                  f"({(t - start) / SAMPLE_RATE:.3f} s after the start): got {got:.6f}, "
                                  f"expected {want:.6f}")
        log(f"capture matches the loops over {(checked_to - checked_from) / SAMPLE_RATE:.2f} s "
            f"(worst difference {worst:.2e}); cycles played: "
            + ", ".join(f"track {t + 1} {c:.2f}" for t, c in sorted(cycles.items())))

        # The clicked slices are silent in what was heard of track 3, the others sound.
        row = DIVISION_ROW
        length = len(expected[row][0])
        unmuted_loop = self.loops[row].playback_loop()[0]
        ranges = loopmodel.slice_ranges(length, slices[row])
        others = [0.0] * len(left)
        for track in self.loops:
            if track != row:
                others = [o + p for o, p in zip(others, loopmodel.periodic(expected[track][0], offsets[track], 0, len(left)))]
        heard = [a - b for a, b in zip(left, others)]
        for index, (s, e) in enumerate(ranges):
            first = offsets[row] + s
            energy = max(abs(v) for v in heard[first:first + (e - s)])
            source = max(abs(v) for v in unmuted_loop[s:e])
            if index in CLICKED_PADS and energy > 1e-5:
                raise Failure(f"slice {index + 1} of track {row + 1} was clicked but sounds (peak {energy:.4f})")
            if index not in CLICKED_PADS and energy < 0.5 * source:
                raise Failure(f"slice {index + 1} of track {row + 1} should sound but peaks at {energy:.4f}")
        log(f"track {row + 1}: slices {', '.join(str(p + 1) for p in CLICKED_PADS)} silent, the others sound")

    def check_export(self):
        exported = wavfile.read(self.export_path)
        shutil.copyfile(self.export_path, os.path.join(self.out_dir, "e2e-export.wav"))
        tracks = [self.loops.get(t) for t in range(6)]
        slices = [1 << DIVISION_CODE if t == DIVISION_ROW else 1 for t in range(6)]
        muted = [CLICKED_PADS if t == DIVISION_ROW else () for t in range(6)]
        expected = loopmodel.export_mix(tracks, slices, muted)

        if exported.format_tag != wavfile.WAVE_FORMAT_PCM or exported.bits != 24:
            raise Failure(f"export is format {exported.format_tag} with {exported.bits} bits, not 24-bit PCM")
        if exported.num_channels != 2 or exported.sample_rate != SAMPLE_RATE:
            raise Failure(f"export has {exported.num_channels} channels at {exported.sample_rate} Hz")
        if exported.num_frames != len(expected[0]):
            raise Failure(f"export has {exported.num_frames} frames, expected {len(expected[0])}")

        tolerance = 3.0 / loopmodel.FULL_SCALE_24
        for ch in range(2):
            for i, (got, want) in enumerate(zip(exported.channels[ch], expected[ch])):
                if abs(got - want) > tolerance:
                    raise Failure(f"export channel {ch + 1} frame {i}: got {got:.7f}, expected {want:.7f}")
        log(f"export: {exported.num_frames} frames of 24-bit stereo at {exported.sample_rate} Hz, "
            "equal to the whole-file mix with the clicked slices silenced")

    def check_screenshot(self):
        before = self.editor_crop(self.screens["startup"])
        playing = self.editor_crop(self.screens["playing"])

        def region(image, rect):
            return image.crop(*rect)

        # Names: the loaded rows show new names; the others still show their placeholders.
        for row in range(6):
            changed = screen.regions_differ(region(before, name_area(row)), region(playing, name_area(row)))
            if row in self.loops and changed < 10:
                raise Failure(f"row {row + 1} does not show its loaded file's name")
            if row not in self.loops and changed:
                raise Failure(f"row {row + 1} changed its name area without a load")
        if not screen.regions_differ(region(playing, name_area(0)), region(playing, name_area(2))):
            raise Failure("rows 1 and 3 show the same name")

        # Division: every box shows "1 Bar" and looks alike, apart from track 3's.
        def text_area(row):
            x, y, w, h = division_box(row)
            return (x + 2, y + 2, w - 22, h - 4)
        reference = region(playing, text_area(0))
        for row in range(6):
            differs = screen.regions_differ(reference, region(playing, text_area(row)))
            if row == DIVISION_ROW and differs < 5:
                raise Failure(f"track {row + 1}'s division box still looks like \"1 Bar\"")
            if row != DIVISION_ROW and differs:
                raise Failure(f"track {row + 1}'s division box differs from track 1's \"1 Bar\"")
        if not screen.regions_differ(region(before, text_area(DIVISION_ROW)), region(playing, text_area(DIVISION_ROW))):
            raise Failure("track 3's division box did not change")

        def pads(row):
            return read_pads(playing, row)

        expected_row = ["muted" if i in CLICKED_PADS else "pad" for i in range(1 << DIVISION_CODE)]
        found = pads(DIVISION_ROW)
        if found != expected_row:
            raise Failure(f"track {DIVISION_ROW + 1}'s pads read {found}, expected {expected_row}")
        for row in range(6):
            if row != DIVISION_ROW and pads(row) != ["pad"]:
                raise Failure(f"track {row + 1} should show one unmuted pad, reads {pads(row)}")
        log("screenshot: names of tracks 1 and 3 shown, track 3 at a division other than \"1 Bar\" with "
            f"{len(expected_row)} pads, pads {', '.join(str(p + 1) for p in CLICKED_PADS)} muted")

    def check_settings(self):
        if self.exit_code != 0:
            raise Failure(f"the program ended with status {self.exit_code}")
        if not os.path.isfile(self.settings_path):
            raise Failure("the program did not leave its settings file")
        root = ElementTree.parse(self.settings_path).getroot()
        setups = [v.find("DEVICESETUP") for v in root.iter("VALUE") if v.get("name") == "audioSetup"]
        if not setups or setups[0] is None or setups[0].get("deviceType") != "JACK":
            raise Failure("the settings file no longer selects the JACK device")
        shutil.copyfile(self.settings_path, os.path.join(self.out_dir, "e2e-Tolvane.settings"))
        log("the program ended with status 0 and kept its settings file (JACK device)")

    def check(self):
        failures = []
        for name, step in (("exit and settings", self.check_settings), ("screenshot", self.check_screenshot),
                           ("export", self.check_export), ("capture", self.check_capture)):
            try:
                started = time.monotonic()
                step()
                self.timings[f"check {name}"] = time.monotonic() - started
            except Failure as failure:
                failures.append(f"{name}: {failure}")
                log(f"FAILED {name}: {failure}")
        if failures:
            raise Failure("; ".join(failures))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--standalone", required=True, help="the standalone program")
    parser.add_argument("--recorder", required=True, help="the JACK recorder (jack_recorder)")
    parser.add_argument("--out-dir", required=True, help="where screenshots, audio and logs go")
    parser.add_argument("--keep-temp", action="store_true",
                        help="copy the temporary HOME, loops and export into the output folder (e2e-work)")
    args = parser.parse_args()

    try:
        require_tools(["Xvfb", "xdotool", "xwd", "jackd", "jack_wait", "jack_lsp", "unshare", "mount"])
        for path in (args.standalone, args.recorder):
            if not os.access(path, os.X_OK):
                raise Failure(f"not an executable: {path}")
        # From here on the session runs in its own namespaces: nothing it starts outlives it.
        sandbox.enter()
    except (Failure, sandbox.SandboxError) as failure:
        log(f"FAILED: {failure}")
        return 1

    os.makedirs(args.out_dir, exist_ok=True)
    session = Session(args)
    started = time.monotonic()
    try:
        # Never the user's own display: a private virtual X server for the whole session.
        with xvfb.Xvfb("1400x1000") as server:
            os.environ["DISPLAY"] = server.display
            os.environ.pop("XAUTHORITY", None)
            log(f"virtual X server on display {server.display}")
            try:
                session.drive()
                session.timings["session"] = time.monotonic() - started
            finally:
                session.cleanup()
        session.check()
    except (Failure, RuntimeError) as failure:
        log(f"FAILED: {failure}")
        log(f"screenshots, audio and logs: {session.out_dir}")
        return 1
    finally:
        # The temporary folder lies in the sandbox's own tmpfs and goes with it.
        if args.keep_temp:
            kept = os.path.join(session.out_dir, "e2e-work")
            shutil.rmtree(kept, ignore_errors=True)
            shutil.copytree(session.work, kept, symlinks=True)
    session.timings["total"] = time.monotonic() - started
    log("timings: " + ", ".join(f"{k} {v:.1f} s" for k, v in session.timings.items()))
    log(f"PASSED; screenshots, audio and logs: {session.out_dir}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
