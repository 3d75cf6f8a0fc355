#!/usr/bin/python3
"""Live recalibration end to end: the real veltrax binary on a rendered scene of two rounds in
which camera 1 is knocked far during the first takeout (moved by 40,25 px and turned 3 degrees,
beyond what the runtime's registration lines up).

Run once as is: the scores after the knock go wrong (the test requires it, so the scene shows
the fault; the knocked camera makes the runtime believe darts are still in, so the takeout's END
never comes and the next round is lost). Run again with POST "/calibrate/start" sent once the
takeout's motion has ended: the runtime refuses (409, darts on the board) until the request says
{"boardClear": true}, then answers 202; GET "/calibrate/status" ends "succeeded" with every camera
usable, the "/events" stream carries the calibration event with the recalibration's status, the
END the runtime missed arrives, and every later dart and END arrives as thrown, none lost or
twice. Prints the time from the request to the end of the recalibration.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import demo_client  # noqa: E402

BASE = "http://127.0.0.1:13520"
SIZE = ("960", "540")
KNOCK = "1:40,25,3"


def request(method, path, body=None):
    data = json.dumps(body).encode() if body is not None else (b"" if method == "POST" else None)
    req = urllib.request.Request(BASE + path, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=5) as response:
            return response.status, json.loads(response.read())
    except urllib.error.HTTPError as error:
        return error.code, json.loads(error.read())


class EventWatcher(threading.Thread):
    """Keeps every "/events" message that arrives while it runs; with `recalibrate`, asks for a
    recalibration once the first takeout's motion has ended (the first "idle" after
    "takeout_started")."""

    def __init__(self, recalibrate):
        super().__init__(daemon=True)
        self.recalibrate = recalibrate
        self.answers = []  # (status, body) of each POST "/calibrate/start"
        self.asked_at = None
        self.takeout = False
        self.events = []
        self.ws = demo_client.connect("ws://127.0.0.1:13520/events", time.monotonic() + 30)
        self.ws.settimeout(0.5)
        self.done = False

    def run(self):
        while not self.done:
            try:
                event = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                continue
            except (OSError, websocket.WebSocketException):
                return
            self.events.append(event)
            self.takeout = self.takeout or event.get("type") == "takeout_started"
            if (self.recalibrate and self.takeout and not self.answers
                    and event.get("type") == "motion" and event.get("state") == "idle"):
                self.ask()

    def ask(self):
        self.asked_at = time.time()
        self.answers.append(request("POST", "/calibrate/start"))
        if self.answers[-1][0] == 409 and "darts are on the board" in self.answers[-1][1]["error"]:
            self.asked_at = time.time()
            self.answers.append(request("POST", "/calibrate/start", {"boardClear": True}))


def run_scene(build, scene, workdir, recalibrate):
    """Runs veltrax on the scene; with `recalibrate`, asks for a recalibration at the first END.
    Returns the pairing of messages with the truth and what the recalibration showed."""
    truth = demo_client.load_truth(scene)
    runtime = demo_client.Runtime(os.path.join(build, "veltrax"),
                                  demo_client.video_paths(scene, truth),
                                  os.path.join(workdir, "veltrax.log"),
                                  ["--width", SIZE[0], "--height", SIZE[1]], cwd=workdir)
    deadline = time.monotonic() + 600
    ws = demo_client.connect("ws://127.0.0.1:13520/scores", deadline, runtime)
    if ws is None:
        runtime.stop()
        sys.exit("FAILED: veltrax did not start; see " + os.path.join(workdir, "veltrax.log"))
    watcher = EventWatcher(recalibrate)
    watcher.start()

    def on_message(message, event):
        print("  " + demo_client.describe(message, event), flush=True)

    pairing = demo_client.Pairing(truth)
    demo_client.listen(ws, pairing, deadline, runtime, on_message, stop_when_complete=False)
    status = request("GET", "/calibrate/status")[1] if runtime.running() else None
    ws.close()
    watcher.done = True
    runtime.stop()
    pairing.finish()
    return pairing, {"status": status, "events": watcher.events, "answers": watcher.answers,
                     "asked_at": watcher.asked_at}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="build directory with veltrax, veltrax-sim")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="veltrax_recalibration_")
    failures = []
    try:
        scene = os.path.join(work, "scene")
        subprocess.run([os.path.join(args.build, "veltrax-sim"), "scene", "--out", scene,
                        "--rounds", "2", "--width", SIZE[0], "--height", SIZE[1],
                        "--knock", KNOCK], check=True, stdout=subprocess.DEVNULL)

        print("Without recalibration:")
        os.makedirs(os.path.join(work, "plain"))
        plain, _ = run_scene(args.build, scene, os.path.join(work, "plain"), False)
        if plain.all_right():
            failures.append("the knocked camera did not spoil any score: the scene shows nothing")

        print("With POST /calibrate/start once the first takeout's motion has ended:")
        os.makedirs(os.path.join(work, "recalibrated"))
        fixed, seen = run_scene(args.build, scene, os.path.join(work, "recalibrated"), True)
        print(f"  POST /calibrate/start answered {seen['answers']}")
        if not seen["answers"] or seen["answers"][-1] != (202, {"status": "calibration_started"}):
            failures.append(f"POST /calibrate/start answered {seen['answers']}")
        status = seen["status"] or {}
        if status.get("state") != "succeeded":
            failures.append(f"the recalibration did not succeed: {status}")
        elif not all(camera["usable"] for camera in status["cameras"]):
            failures.append(f"a camera is not usable after the recalibration: {status}")
        else:
            print(f"FIGURES recalibration: {status['endedAt'] - seen['asked_at'] * 1000:.0f} ms "
                  "from the request to its end (three cameras at 960x540, videos)")
        ended = [e for e in seen["events"]
                 if e.get("type") == "calibration" and "recalibration" in e]
        if [e["recalibration"]["state"] for e in ended] != ["succeeded"]:
            failures.append(f"calibration events after the request: {ended}")
        if not fixed.all_right():
            failures.append(f"after the recalibration {fixed.darts_right()} of "
                            f"{fixed.darts_expected()} darts right, {len(fixed.missed)} missed, "
                            f"{len(fixed.extra())} extra")
    finally:
        if failures:
            print(f"kept {work} for diagnosis", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)
    for failure in failures:
        print("FAILED: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
