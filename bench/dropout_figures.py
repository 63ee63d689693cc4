#!/usr/bin/env python3
"""Figures of the real program's sound output and its quit, recorded from
the test server's monitor:

  play   eight dense tracks for --seconds; what the program says on its way
         out ("the sound dropped out N times") beside the holes (runs of
         digital silence of 2 ms or more) in the recording
  start  a chord struck as soon as the window shows, recorded for
         --seconds: the holes in each start
  quit   an idle program (nothing to save) asked to quit: the time from
         Ctrl+Q to its end
  cold   the same, --seconds after the window shows, on a server of this
         script's own whose null sink has been idle (no recorder keeps it
         awake), as a desktop's sink often is: it holds a new stream back
         for a while

Run it on a display and sound server of its own:
  scripts/with-display.sh scripts/with-sound.sh bench/dropout_figures.py \\
      --program build/app/brindova play --runs 10
("cold" needs only the display: scripts/with-display.sh bench/dropout_figures.py
cold --seconds 0.3).
"""

import argparse
import array
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100
HOLE_FRAMES = int(0.002 * RATE)  # 2 ms
NOTES = ["z", "s", "x", "d", "c", "v", "g", "b", "h", "n", "j", "m"]


def xdotool(*arguments):
    return subprocess.run(["xdotool", *arguments], capture_output=True, text=True).stdout.strip()


class Recording:
    """parecord on the test sink's monitor, raw mono float32."""

    def __init__(self):
        sink = os.environ["BRINDOVA_TEST_SINK"]
        self.path = tempfile.mktemp(suffix=".raw")
        self.process = subprocess.Popen(
            ["parecord", "-d", sink + ".monitor", "--raw", "--format=float32le",
             "--channels=1", "--rate=%d" % RATE, "--latency-msec=20", self.path])
        while not os.path.exists(self.path):
            time.sleep(0.01)

    def frames(self):
        return os.path.getsize(self.path) // 4

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait()
        samples = array.array("f")
        with open(self.path, "rb") as f:
            samples.frombytes(f.read())
        os.unlink(self.path)
        return samples


def holes(samples, start, end):
    """Runs of exact zeros of HOLE_FRAMES or more within [start, end), after
    the first sound: (where in seconds, length in ms)."""
    data = samples[start:end].tobytes()
    first = re.search(rb"(?:[^\x00]...|.[^\x00]..|..[^\x00].|...[^\x00])", data, re.S)
    if first is None:
        return []
    found = []
    for zeros in re.finditer(rb"\x00{%d,}" % (4 * HOLE_FRAMES), data[first.start():]):
        begin = (first.start() + zeros.start() + 3) // 4
        length = (first.start() + zeros.end()) // 4 - begin
        if length >= HOLE_FRAMES:
            found.append(((start + begin) / RATE, 1000.0 * length / RATE))
    return found


class Program:
    def __init__(self, path, arguments=()):
        self.home = tempfile.TemporaryDirectory()
        environment = dict(os.environ, HOME=self.home.name)
        self.process = subprocess.Popen([path, *arguments], env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True)
        self.window = None

    def wait_for_window(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            found = xdotool("search", "--all", "--onlyvisible", "--pid",
                            str(self.process.pid), "--name", "Brindova")
            if found:
                self.window = found.split("\n")[0]
                xdotool("windowfocus", "--sync", self.window)
                return True
            time.sleep(0.05)
        return False

    def keys(self, keys, delay_ms=12):
        xdotool("key", "--delay", str(delay_ms), *keys)

    def quit(self):
        """Ctrl+Q, Discard if asked; the seconds from the key to the end and
        what the program said on standard error."""
        xdotool("windowfocus", "--sync", self.window)
        asked = time.monotonic()
        xdotool("key", "ctrl+q")
        try:
            self.process.wait(timeout=3.0)
        except subprocess.TimeoutExpired:
            # The question about unsaved changes: timed from its answer.
            asked = time.monotonic()
            xdotool("key", "alt+d")
            self.process.wait(timeout=20.0)
        took = time.monotonic() - asked
        return took, self.process.stderr.read()


def said_dropouts(text):
    match = re.search(r"the sound dropped out (\d+) time", text)
    return int(match.group(1)) if match else 0


def play(arguments):
    rows = []
    for run in range(arguments.runs):
        recording = Recording()
        program = Program(arguments.program)
        if not program.wait_for_window():
            print("  run %d: no window" % (run + 1))
            continue
        time.sleep(0.5)
        for track in range(8):
            if track > 0:
                program.keys(["plus"])
            program.keys(NOTES[track % 4:track % 4 + 8])
        time.sleep(arguments.seconds)
        played = recording.frames()
        took, said = program.quit()
        samples = recording.stop()
        found = holes(samples, 0, min(played, len(samples)))
        rows.append((said_dropouts(said), len(found)))
        print("  run %2d: said %d, holes %d, quit %.3f s %s" % (
            run + 1, rows[-1][0], rows[-1][1], took,
            " ".join("%.2fs/%.0fms" % h for h in found[:6])))
        sys.stdout.flush()
    agree = sum(1 for said, heard in rows if said == heard)
    print("play: %d runs of %g s, the count equals the holes in %d; said %s, holes %s" % (
        len(rows), arguments.seconds, agree, [r[0] for r in rows], [r[1] for r in rows]))


def start(arguments):
    with_hole = 0
    runs = 0
    for run in range(arguments.runs):
        recording = Recording()
        begun = recording.frames()
        program = Program(arguments.program)
        if not program.wait_for_window():
            print("  run %d: no window" % (run + 1))
            continue
        program.keys(NOTES[:8])
        time.sleep(0.5)
        program.keys(["plus"])
        program.keys(NOTES[2:10])
        time.sleep(arguments.seconds)
        played = recording.frames()
        program.quit()
        samples = recording.stop()
        found = holes(samples, begun, min(played, len(samples)))
        runs += 1
        with_hole += 1 if found else 0
        print("  start %2d: %s" % (run + 1, " ".join(
            "%.2fs/%.0fms" % ((at - begun / RATE), ms) for at, ms in found) or "no hole"))
        sys.stdout.flush()
    print("start: %d of %d starts had a hole in their first %g s" % (
        with_hole, runs, arguments.seconds))


def quit_time(arguments):
    times = []
    for run in range(arguments.runs):
        program = Program(arguments.program)
        if not program.wait_for_window():
            print("  run %d: no window" % (run + 1))
            continue
        time.sleep(arguments.seconds)
        took, said = program.quit()
        times.append(took)
        print("  quit %2d: %.3f s, said %d dropouts" % (run + 1, took, said_dropouts(said)))
        sys.stdout.flush()
    print("quit: %d runs, median %.3f s, min %.3f, max %.3f" % (
        len(times), statistics.median(times), min(times), max(times)))


class ColdServer:
    """A PulseAudio server with an idle null sink, started and stopped here."""

    def __init__(self):
        self.runtime = tempfile.TemporaryDirectory()
        self.saved = {k: os.environ.get(k) for k in
                      ("PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_SERVER")}
        os.environ["PULSE_RUNTIME_PATH"] = self.runtime.name
        os.environ["PULSE_STATE_PATH"] = self.runtime.name + "/state"
        os.environ["PULSE_SERVER"] = "unix:" + self.runtime.name + "/native"
        subprocess.run(["pulseaudio", "-D", "--exit-idle-time=-1", "--disallow-exit", "-n",
                        "--use-pid-file=yes", "--load=module-native-protocol-unix",
                        "--load=module-null-sink sink_name=cold",
                        "--log-target=file:" + self.runtime.name + "/pulse.log"], check=True)
        for _ in range(100):
            if subprocess.run(["pactl", "info"], capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        subprocess.run(["pactl", "set-default-sink", "cold"], check=True)

    def stop(self):
        with open(self.runtime.name + "/pid") as f:
            pid = int(f.read())
        os.kill(pid, signal.SIGTERM)
        for _ in range(50):
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                break
            time.sleep(0.1)
        for key, value in self.saved.items():
            if value is None:
                os.environ.pop(key, None)
            else:
                os.environ[key] = value
        self.runtime.cleanup()


def quit_cold(arguments):
    server = ColdServer()
    try:
        quit_time(arguments)
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", default=os.path.join(
        os.path.dirname(__file__), "..", "build", "app", "brindova"))
    parser.add_argument("what", choices=["play", "start", "quit", "cold"])
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--seconds", type=float, default=None)
    arguments = parser.parse_args()
    if arguments.what != "cold" and "BRINDOVA_TEST_SINK" not in os.environ:
        sys.exit("run under scripts/with-display.sh scripts/with-sound.sh")
    if arguments.seconds is None:
        arguments.seconds = {"play": 30, "start": 5, "quit": 3, "cold": 0}[arguments.what]
    print("load before: " + open("/proc/loadavg").read().strip())
    {"play": play, "start": start, "quit": quit_time, "cold": quit_cold}[arguments.what](arguments)
    print("load after: " + open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
