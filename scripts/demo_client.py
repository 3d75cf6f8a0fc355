#!/usr/bin/python3
"""Watches Veltrax's WebSocket score stream for a simulator scene and compares every score with
the scene's ground truth (truth.json written by veltrax-sim).

With --veltrax it also runs the runtime on the scene's videos and stops it (SIGINT) once the
videos have ended; without it, it only listens (the runtime is started by someone else) and stops
once every dart and END of the truth has arrived.

Exit status: 0 when every dart was scored as the truth, none was missed or extra, every END
arrived and the runtime (when run here) ended by the SIGINT; 1 otherwise.
The functions here are shared with scripts/measure_scene.py and scripts/soak.
"""
import argparse
import json
import os
import signal
import subprocess
import sys
import threading
import time

import websocket

SCORE_KEYS = {"camera", "confidence", "position", "processing_time", "score", "timestamp"}
# Frames the detector averages for calibration before the run loop starts.
CALIBRATION_FRAMES = 30


def load_truth(scene_dir):
    with open(os.path.join(scene_dir, "truth.json"), encoding="utf-8") as f:
        return json.load(f)


def first_cameras(truth, cameras):
    """The truth of a rig of the scene's first `cameras` cameras."""
    if cameras is None:
        return truth
    truth = dict(truth, cameras=truth["cameras"][:cameras])
    truth["throws"] = [dict(t, **{k: t[k][:cameras] for k in ("tips", "fileFrames") if k in t})
                       for t in truth["throws"]]
    return truth


def video_paths(scene_dir, truth):
    return [os.path.join(scene_dir, camera["video"]) for camera in truth["cameras"]]


def is_well_formed(message):
    """True when a score message has exactly the documented keys and value types."""
    if not isinstance(message, dict) or set(message) != SCORE_KEYS:
        return False
    position = message["position"]
    return (isinstance(message["camera"], int) and isinstance(message["score"], str)
            and isinstance(message["confidence"], (int, float))
            and isinstance(message["processing_time"], int)
            and isinstance(message["timestamp"], int)
            and isinstance(position, dict) and set(position) == {"x", "y"})


class Runtime:
    """The veltrax process, its output copied to a log file, with the moments the run loop
    started and the videos ran out."""

    def __init__(self, veltrax, cams, log_path, extra_args=(), cwd=None):
        self.log = open(log_path, "w", encoding="utf-8", errors="replace")
        self.started_at = None   # monotonic time of "Scorer running"
        self.ended_at = None     # monotonic time of the first failed capture (videos over)
        self.started_passes = None  # the run loop's pass counter at those two moments
        self.ended_passes = None
        self.process = subprocess.Popen(
            [veltrax, "--cams", ",".join(cams), *extra_args],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
            cwd=cwd)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            now = time.monotonic()
            if self.started_at is None and "Scorer running" in line:
                self.started_at = now
                self.started_passes = self.passes()
            if self.ended_at is None and "Failed to capture frame" in line:
                self.ended_at = now
                self.ended_passes = self.passes()
            self.log.write(line)
        self.log.flush()

    def passes(self):
        """Voluntary context switches of the runtime's main thread: the capture loop sleeps
        once per pass and rarely blocks otherwise, so this counts the frame sets it has read."""
        pid = self.process.pid
        try:
            with open(f"/proc/{pid}/task/{pid}/status", encoding="ascii") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        return int(line.split()[1])
        except (OSError, ValueError):
            pass
        return None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        """SIGINT, as a user would press Ctrl-C; returns the exit status."""
        if self.running():
            self.process.send_signal(signal.SIGINT)
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
        self.reader.join(timeout=5)
        self.log.close()
        return status


def connect(url, deadline, runtime=None):
    """Retries until the score service answers (it starts after calibration)."""
    while time.monotonic() < deadline:
        if runtime is not None and not runtime.running():
            return None
        try:
            return websocket.create_connection(url, timeout=2)
        except (OSError, websocket.WebSocketException):
            time.sleep(0.5)
    return None


class Pairing:
    """Pairs received messages with the truth round by round: a dart message takes the next truth
    dart of the current round; an "END" closes the round (darts of the round that never came are
    missed); a dart beyond the round's three is extra.

    When the message's timeline frame is known, a dart message takes the round's latest dart
    thrown by then instead, and the darts it passes over are missed: a missed dart then costs
    that dart only, not the later darts of its round too. Throws lie 163 frames (11 s) apart, far
    more than the frame estimate is off by."""

    def __init__(self, truth):
        self.events = truth["throws"]
        self.next = 0
        self.pairs = []     # (message, truth event or None)
        self.missed = []    # truth events that got no message

    def add(self, message, frame=None):
        if message["score"] == "END":
            return self._close_round(message)
        if self.next < len(self.events) and self.events[self.next]["score"] != "END":
            if frame is not None:
                self._skip_to_latest_thrown_by(frame)
            event = self.events[self.next]
            self.next += 1
        else:
            event = None
        self.pairs.append((message, event))
        return event

    def _skip_to_latest_thrown_by(self, frame):
        """Darts of the round before the latest one thrown by `frame` got no message."""
        following = self.next + 1
        while (following < len(self.events) and self.events[following]["score"] != "END"
               and self.events[following]["frame"] <= frame):
            self.missed.append(self.events[self.next])
            self.next = following
            following += 1

    def _close_round(self, message):
        while self.next < len(self.events) and self.events[self.next]["score"] != "END":
            self.missed.append(self.events[self.next])
            self.next += 1
        event = self.events[self.next] if self.next < len(self.events) else None
        self.next += 1 if event is not None else 0
        self.pairs.append((message, event))
        return event

    def finish(self):
        self.missed.extend(self.events[self.next:])
        self.next = len(self.events)

    def complete(self):
        return self.next >= len(self.events)

    def dart_pairs(self):
        return [(m, e) for m, e in self.pairs if m["score"] != "END" and e is not None]

    def extra(self):
        return [m for m, e in self.pairs if e is None]

    def missed_darts(self):
        return [e for e in self.missed if e["score"] != "END"]

    def darts_expected(self):
        return sum(1 for e in self.events if e["score"] != "END")

    def ends_expected(self):
        return sum(1 for e in self.events if e["score"] == "END")

    def ends_received(self):
        return sum(1 for m, e in self.pairs if m["score"] == "END")

    def darts_right(self):
        return sum(1 for m, e in self.dart_pairs() if m["score"] == e["score"])

    def all_right(self):
        """Every dart scored as the truth, none missed or extra, every END in its place."""
        return (self.darts_right() == self.darts_expected() and not self.extra()
                and self.ends_received() == self.ends_expected() and not self.missed)


def describe(message, event):
    got = message["score"]
    if event is None:
        return f"{got:>6}   (extra: nothing was thrown)"
    want = event["score"]
    mark = "ok" if got == want else "WRONG"
    where = ""
    if got != "END" and message["camera"] >= 0:
        where = (f"  camera {message['camera']} at ({message['position']['x']:.0f},"
                 f"{message['position']['y']:.0f})")
    return f"{got:>6}   truth {want:<6} {mark}{where}"


def describe_missed(event):
    return f"{'-':>6}   truth {event['score']:<6} MISSED (no message came for it)"


class Printer:
    """One line per message as it arrives, and one per truth event that got none as soon as the
    pairing gives it up."""

    def __init__(self, pairing):
        self.pairing = pairing
        self.missed_shown = 0

    def __call__(self, message, event):
        self.show_missed()
        print(describe(message, event), flush=True)

    def show_missed(self):
        for event in self.pairing.missed[self.missed_shown:]:
            print(describe_missed(event), flush=True)
        self.missed_shown = len(self.pairing.missed)


def listen(ws, pairing, deadline, runtime=None, on_message=None, grace_after_end=5.0,
           stop_when_complete=True):
    """Receives score messages until every truth event is accounted for (unless told to wait
    for the end of the videos, to see extra events too), the videos have ended (plus a grace
    period), the runtime is gone or the deadline passes. Returns the messages with their
    monotonic receive times."""
    received = []
    ws.settimeout(0.5)
    while time.monotonic() < deadline and not (stop_when_complete and pairing.complete()):
        if runtime is not None:
            if not runtime.running():
                break
            if runtime.ended_at is not None and time.monotonic() > runtime.ended_at + grace_after_end:
                break
        try:
            text = ws.recv()
        except websocket.WebSocketTimeoutException:
            continue
        except (OSError, websocket.WebSocketException):
            break
        now = time.monotonic()
        try:
            message = json.loads(text)
        except ValueError:
            message = {"score": "?", "raw": text}
        received.append((now, message))
        event = pairing.add(message) if "score" in message else None
        if on_message is not None:
            on_message(message, event)
    return received


# The runtime's exit status when SIGINT stopped it.
SIGINT_EXIT = 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", required=True, help="scene directory with truth.json")
    parser.add_argument("--url", default="ws://127.0.0.1:13520/scores")
    parser.add_argument("--veltrax", help="run this runtime binary on the scene's videos")
    parser.add_argument("--cameras", type=int, choices=(1, 2, 3),
                        help="with --veltrax, run on the scene's first N cameras only")
    parser.add_argument("--runtime-log", help="runtime output (default SCENE/veltrax.log)")
    parser.add_argument("--timeout", type=float, default=0.0,
                        help="seconds to wait in all (default: from the video length)")
    parser.add_argument("--jsonl", help="write every received message, one JSON per line")
    parser.add_argument("--quiet", action="store_true", help="no line per score")
    parser.add_argument("runtime_args", nargs="*", metavar="-- VELTRAX_OPTION",
                        help="further options for the runtime, after --")
    args = parser.parse_args()

    truth = first_cameras(load_truth(args.scene), args.cameras)
    video_seconds = truth["timelineFrames"] / truth["fps"]
    # Calibration plus the videos, read no faster than real time on a slow machine, with room.
    timeout = args.timeout or 120.0 + 4.0 * video_seconds
    deadline = time.monotonic() + timeout

    runtime = None
    if args.veltrax:
        log_path = args.runtime_log or os.path.join(args.scene, "veltrax.log")
        runtime = Runtime(args.veltrax, video_paths(args.scene, truth), log_path,
                          args.runtime_args)
        print(f"veltrax started (output in {log_path}); calibrating...", flush=True)

    ws = connect(args.url, deadline, runtime)
    if ws is None:
        print("FAILED: could not connect to " + args.url, file=sys.stderr)
        if runtime is not None:
            runtime.stop()
        return 1
    print(f"connected to {args.url}; waiting for darts", flush=True)

    pairing = Pairing(truth)
    printer = Printer(pairing)
    # With the runtime here, listen to the end of the videos, so a dart scored after the last
    # END counts as extra too.
    received = listen(ws, pairing, deadline, runtime, None if args.quiet else printer,
                      stop_when_complete=runtime is None)
    ws.close()
    status = runtime.stop() if runtime is not None else None
    pairing.finish()
    if not args.quiet:
        printer.show_missed()

    if args.jsonl:
        with open(args.jsonl, "w", encoding="utf-8") as out:
            for _, message in received:
                out.write(json.dumps(message) + "\n")
    darts = pairing.darts_expected()
    right = pairing.darts_right()
    share = 100.0 * right / darts if darts else 0.0
    print(f"{right} of {darts} darts scored right ({share:.0f} %); "
          f"{len(pairing.missed_darts())} missed, {len(pairing.extra())} extra, "
          f"END {pairing.ends_received()} of {pairing.ends_expected()}")
    failed = False
    if not pairing.all_right():
        print("FAILED: not every dart and END arrived as thrown", file=sys.stderr)
        failed = True
    if status is not None and status != SIGINT_EXIT:
        print(f"FAILED: veltrax ended with status {status}, not {SIGINT_EXIT} (SIGINT)",
              file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
