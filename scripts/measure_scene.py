#!/usr/bin/python3
"""Measures Veltrax on a simulator scene: share of darts scored exactly right (PCS), missed and
extra events, END messages, tip error against the truth, and per dart the latency from the
impact frame to the score message and to the "throw" event. It also tells where lost darts went:
per camera, the calibration (cache records, read with veltrax-inspect, against the scene's truth)
and, with --debug, each camera's own score of each dart.

    /usr/bin/python3 scripts/measure_scene.py --scene DIR --veltrax build/veltrax [--debug]
        [--cameras N] [--settle frames|still]

--cameras N runs the runtime on the scene's first N cameras only, as a rig of N cameras: a scene
written with veltrax-sim --cameras N holds exactly those cameras' files and truth.
--settle passes the settling rule on to the runtime.

Latency: every "throw" event on "/events" names the run loop's frame set that judged it, and
frame set n shows timeline frame 30 + n - 1 (the runtime seeks each video past its lead-in), so
the frames from impact are exact whatever the machine's speed; seconds are those frames at the
scene's frame rate plus the judgement's own processing time (the score message's
"processing_time"), i.e. what a live rig at that frame rate would wait.

The runtime runs in a scratch working directory (its cache/ and debug_frames/ go there).
"""
import argparse
import json
import math
import os
import re
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import websocket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import demo_client  # noqa: E402  (the one score client, shared with the demo)

SEGMENTS = [20, 1, 18, 4, 13, 6, 10, 15, 2, 17, 3, 19, 7, 16, 8, 11, 14, 9, 12, 5]
# ---- calibration cache records, as veltrax-inspect reads them -------------------------------

def as_float32(value):
    """A value the record holds in single precision, exactly as stored (veltrax-inspect prints
    the shortest decimal that reads back as that float)."""
    return struct.unpack("<f", struct.pack("<f", value))[0]


def ellipse_of(ellipse):
    return {"center": (as_float32(ellipse["center"]["x"]), as_float32(ellipse["center"]["y"])),
            "size": (as_float32(ellipse["size"]["width"]), as_float32(ellipse["size"]["height"])),
            "angle": as_float32(ellipse["angle"])}


def record_of(described):
    """The fields this script uses of one record of `veltrax-inspect cache`."""
    ellipses = described["ellipses"]
    return {
        "camera": described["cameraIndex"],
        "bull": (described["bullCenter"]["x"], described["bullCenter"]["y"]),
        "outerDouble": ellipse_of(ellipses["outerDouble"]),
        "innerDouble": ellipse_of(ellipses["innerDouble"]),
        "doublesValid": ellipses["doublesValid"],
        "outerTriple": ellipse_of(ellipses["outerTriple"]),
        "innerTriple": ellipse_of(ellipses["innerTriple"]),
        "outerBull": ellipse_of(ellipses["outerBull"]),
        "bullseye": ellipse_of(ellipses["bullseye"]),
        "wires": [(as_float32(w["x"]), as_float32(w["y"])) for w in described["wires"]["wirePoints"]],
        "wiresValid": described["wires"]["isValid"],
        "wedge20": described["orientation"]["wedge20WireIndex"],
    }


def read_cache(path, inspect):
    """The records of a calibration cache file, read by `veltrax-inspect cache`."""
    result = subprocess.run([inspect, "cache", path], capture_output=True, text=True)
    if result.returncode != 0:
        raise ValueError(f"{path}: {result.stderr.strip()}")
    return [record_of(json.loads(line)) for line in result.stdout.splitlines() if line.strip()]


# ---- the scoring rule, as the runtime applies it to one camera's tip ------------------------

def in_ellipse(p, e):
    dx, dy = p[0] - e["center"][0], p[1] - e["center"][1]
    t = -math.radians(e["angle"])
    x = dx * math.cos(t) - dy * math.sin(t)
    y = dx * math.sin(t) + dy * math.cos(t)
    a, b = e["size"][0] / 2.0, e["size"][1] / 2.0
    if a == 0 or b == 0:
        return False
    return x * x / (a * a) + y * y / (b * b) <= 1.0


def angle_around(p, c):
    a = math.atan2(p[1] - c[1], p[0] - c[0])
    return a + 2 * math.pi if a < 0 else a


def classify(p, r):
    if not r["doublesValid"]:
        return "MISS"
    if in_ellipse(p, r["bullseye"]):
        return "BULL"
    if in_ellipse(p, r["outerBull"]):
        return "OUTER"
    inner_t, outer_t = in_ellipse(p, r["innerTriple"]), in_ellipse(p, r["outerTriple"])
    inner_d, outer_d = in_ellipse(p, r["innerDouble"]), in_ellipse(p, r["outerDouble"])
    if outer_d and not inner_d:
        ring = "D"
    elif outer_t and not inner_t:
        ring = "T"
    elif not outer_d:
        return "MISS"
    else:
        ring = "S"
    if r["wedge20"] < 0:
        return ring + "20"
    c, alpha = r["bull"], angle_around(p, r["bull"])
    for i in range(20):
        a1 = angle_around(r["wires"][(r["wedge20"] + i) % 20], c)
        a2 = angle_around(r["wires"][(r["wedge20"] + i + 1) % 20], c)
        if a1 > a2:
            a2 += 2 * math.pi
        beta = alpha + 2 * math.pi if alpha < a1 else alpha
        if a1 <= beta <= a2:
            return ring + str(SEGMENTS[i])
    return "MISS"


def ring_of(score):
    return score if score in ("BULL", "OUTER", "MISS", "END") else score[0]


# ---- where along the dart the reported tip lies ---------------------------------------------

def rodrigues(rvec):
    theta = math.sqrt(sum(v * v for v in rvec))
    if theta == 0:
        return [[1, 0, 0], [0, 1, 0], [0, 0, 1]]
    kx, ky, kz = (v / theta for v in rvec)
    c, s, t = math.cos(theta), math.sin(theta), 1 - math.cos(theta)
    return [[c + kx * kx * t, kx * ky * t - kz * s, kx * kz * t + ky * s],
            [ky * kx * t + kz * s, c + ky * ky * t, ky * kz * t - kx * s],
            [kz * kx * t - ky * s, kz * ky * t + kx * s, c + kz * kz * t]]


def project(camera, point):
    r = rodrigues(camera["rvec"])
    x = [sum(r[i][j] * point[j] for j in range(3)) + camera["tvec"][i] for i in range(3)]
    k = camera["cameraMatrix"]
    u = k[0][0] * x[0] + k[0][1] * x[1] + k[0][2] * x[2]
    v = k[1][1] * x[1] + k[1][2] * x[2]
    return (u / x[2], v / x[2])


def distance_up_the_dart(camera, event, pixel):
    """Distance along the dart's axis (mm from the board) of the axis point whose picture lies
    nearest the given pixel (0 is the true tip, 24 the end of the steel point), and how far
    off the dart's picture the pixel lies, px."""
    lean = math.radians(event["leanDeg"])
    direction = math.radians(event["leanDirectionDeg"])
    axis = (math.sin(lean) * math.sin(direction), math.sin(lean) * math.cos(direction),
            math.cos(lean))
    x0, y0 = event["boardMm"]
    best = min((math.dist(project(camera, (x0 + axis[0] * s, y0 + axis[1] * s, axis[2] * s)),
                          pixel), s) for s in [i * 0.5 for i in range(281)])
    return best[1], best[0]


# ---- calibration against the truth ----------------------------------------------------------

def truth_wedge20(record, camera):
    """Index, in the record's own wire order, of the found wire nearest to board wire 0 (where
    segment 20 begins)."""
    bull = camera["bull"]
    target = angle_around(camera["wires"][0], bull)

    def distance(k):
        a = angle_around(record["wires"][k], record["bull"])
        return abs((a - target + math.pi) % (2 * math.pi) - math.pi)
    return min(range(20), key=distance)


def wire_angle_error_deg(record, camera):
    """Largest angle between a found wire and the nearest true wire, degrees."""
    bull = camera["bull"]
    truth = [angle_around(w, bull) for w in camera["wires"]]
    worst = 0.0
    for w in record["wires"]:
        a = angle_around(w, record["bull"])
        d = min(abs((a - t + math.pi) % (2 * math.pi) - math.pi) for t in truth)
        worst = max(worst, math.degrees(d))
    return worst


def calibration_report(records, truth):
    rows = []
    for r in records:
        camera = truth["cameras"][r["camera"]]
        rows.append({
            "camera": r["camera"],
            "bullErrorPx": math.dist(r["bull"], camera["bull"]),
            "doublesValid": r["doublesValid"],
            "wiresValid": r["wiresValid"],
            "wedge20": r["wedge20"],
            "truthWedge20": truth_wedge20(r, camera),
            "wireAngleErrorDeg": wire_angle_error_deg(r, camera) if r["wiresValid"] else None,
        })
    return rows


# ---- the runtime's own per-camera scores (debug log) ---------------------------------------

CAMERA_SCORE = re.compile(r"Camera (\d+) score: (\S+)")
DECISION = re.compile(r"Consensus score|No consensus|, the only camera|State changed but no valid scores")


def per_camera_scores(log_path):
    """One dict camera -> score per scored judgement, in order."""
    judgements, current = [], {}
    with open(log_path, encoding="utf-8", errors="replace") as f:
        for line in f:
            plain = re.sub(r"\x1b\[[0-9;]*m", "", line)
            m = CAMERA_SCORE.search(plain)
            if m:
                current[int(m.group(1))] = m.group(2)
            elif DECISION.search(plain):
                judgements.append(current)
                current = {}
    return judgements


# ---- the "throw" events, with the frame set that judged each --------------------------------

class ThrowEvents:
    """Collects the "throw" events of "/events" in a thread until closed."""

    def __init__(self, url, deadline):
        self.events = []
        self.open = True
        self.ws = demo_client.connect(url, deadline)
        self.thread = threading.Thread(target=self._read, daemon=True)
        if self.ws is not None:
            self.ws.settimeout(0.5)
            self.thread.start()

    def _read(self):
        while self.open:
            try:
                event = json.loads(self.ws.recv())
            except websocket.WebSocketTimeoutException:
                continue
            except (OSError, ValueError, websocket.WebSocketException):
                return
            if event.get("type") == "throw":
                self.events.append(event)

    def close(self):
        self.open = False
        if self.ws is not None:
            self.thread.join(timeout=5)
            self.ws.close()
        return self.events


def timeline_frame(frame_set):
    """Timeline frame shown by the run loop's frame set number `frame_set` (from 1)."""
    return demo_client.CALIBRATION_FRAMES + frame_set - 1


# ---- one measurement ------------------------------------------------------------------------

def measure(scene, veltrax, debug, timeout, cameras=None, runtime_args=()):
    truth = demo_client.first_cameras(demo_client.load_truth(scene), cameras)
    workdir = tempfile.mkdtemp(prefix="veltrax-measure-")
    log_path = os.path.join(workdir, "veltrax.log")
    cams = [os.path.abspath(p) for p in demo_client.video_paths(scene, truth)]
    runtime = demo_client.Runtime(os.path.abspath(veltrax), cams, log_path,
                                  (["--debug"] if debug else []) + list(runtime_args), cwd=workdir)
    deadline = time.monotonic() + timeout
    ws = demo_client.connect("ws://127.0.0.1:13520/scores", deadline, runtime)
    pairing = demo_client.Pairing(truth)
    received = []
    passes_at = {}
    throw_events = []
    if ws is not None:
        throws = ThrowEvents("ws://127.0.0.1:13520/events", deadline)
        received = demo_client.listen(
            ws, pairing, deadline, runtime,
            on_message=lambda message, event: passes_at.__setitem__(id(message), runtime.passes()),
            stop_when_complete=False)
        ws.close()
        throw_events = throws.close()
    runtime.stop()
    pairing.finish()
    with open(os.path.join(workdir, "messages.jsonl"), "w", encoding="utf-8") as out:
        for t, message in received:
            out.write(json.dumps({"receivedAt": t - (runtime.started_at or t),
                                  "message": message}) + "\n")

    # Run-loop frame of a message: the loop reads timeline frames 30.. from the moment it starts
    # until the videos end; its pass counter, scaled so that those two moments are 30 and the
    # last frame, tells which frame set it was at (the wall and CPU clocks do not: the machine
    # is shared and a judgement costs far more than an ordinary frame).
    frames = truth["timelineFrames"]
    rate = None
    if (runtime.started_passes is not None and runtime.ended_passes
            and runtime.ended_passes > runtime.started_passes):
        rate = ((frames - demo_client.CALIBRATION_FRAMES)
                / (runtime.ended_passes - runtime.started_passes))

    # A dart's score message and its "throw" event come from the same frame set, in the same
    # order: the k-th dart message belongs to the k-th throw event.
    dart_messages = [m for _, m in received if "score" in m and m["score"] != "END"]
    judged_at = {}
    if len(throw_events) == len(dart_messages):
        judged_at = {id(m): timeline_frame(e["frameSet"])
                     for m, e in zip(dart_messages, throw_events)}

    def frame_of(message):
        if id(message) in judged_at:
            return judged_at[id(message)]
        passes = passes_at.get(id(message))
        if not rate or passes is None:
            return None
        return demo_client.CALIBRATION_FRAMES + (passes - runtime.started_passes) * rate

    # Paired by time when every message's frame is known, else in order only.
    in_order = pairing
    frames_of = [frame_of(m) for _, m in received if "score" in m]
    if frames_of and None not in frames_of:
        pairing = demo_client.Pairing(truth)
        for (_, message) in (r for r in received if "score" in r[1]):
            pairing.add(message, frame_of(message))
        pairing.finish()

    darts = []
    for message, event in pairing.dart_pairs():
        camera = message["camera"]
        tip_error = along = off_axis = None
        if camera >= 0:
            pixel = (message["position"]["x"], message["position"]["y"])
            tip_error = math.dist(pixel, event["tips"][camera])
            along, off_axis = distance_up_the_dart(truth["cameras"][camera], event, pixel)
        frame = judged_at.get(id(message))
        frames = None if frame is None else frame - event["frame"]
        delay = (None if frames is None
                 else frames / truth["fps"] + message["processing_time"] / 1000.0)
        darts.append({"truth": event["score"], "got": message["score"], "camera": camera,
                      "tipErrorPx": tip_error, "alongMm": along, "offAxisPx": off_axis,
                      "delayFrames": frames, "delayS": delay,
                      "throwFrames": frames, "throwS": delay,
                      "event": event})

    records = []
    cache = os.path.join(workdir, "cache", "geometry_calibration.dat")
    if os.path.exists(cache):
        records = read_cache(cache, os.path.join(os.path.dirname(os.path.abspath(veltrax)),
                                                 "veltrax-inspect"))
    judgements = per_camera_scores(log_path) if debug else []
    return {"truth": truth, "pairing": pairing, "inOrder": in_order, "darts": darts, "records": records,
            "calibration": calibration_report(records, truth), "judgements": judgements,
            "workdir": workdir, "passRate": rate, "throwEvents": len(throw_events),
            "dartMessages": len(dart_messages)}


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else float("nan")


def worst(values):
    values = [v for v in values if v is not None]
    return max(values) if values else float("nan")


def latency(darts):
    """Median and worst impact-to-score latency of a scene's darts, frames and seconds."""
    return {"medianFrames": median(d["delayFrames"] for d in darts),
            "worstFrames": worst(d["delayFrames"] for d in darts),
            "medianS": median(d["delayS"] for d in darts),
            "worstS": worst(d["delayS"] for d in darts),
            "medianThrowS": median(d["throwS"] for d in darts),
            "worstThrowS": worst(d["throwS"] for d in darts)}


def loss_stage(truth_score, got, by_truth, seen):
    """Where a dart was lost. by_truth: each camera's score of the true tip with its own record
    (what calibration allows); seen: what each camera scored with its detected tip."""
    if got == truth_score:
        return "right"
    quorum = min(2, len(by_truth))  # as many cameras as must agree in the runtime
    if sum(s == truth_score for s in by_truth) < quorum:
        rings_right = sum(ring_of(s) == ring_of(truth_score) for s in by_truth)
        return "orientation" if rings_right >= quorum else "rings"
    if sum(s == truth_score for s in seen) < quorum:
        return "tip"
    return "vote"


def per_camera_diagnosis(result):
    """For every dart that got a message: each camera's classification of the true tip with its
    own record and, from the debug log, what the camera scored itself."""
    records = {r["camera"]: r for r in result["records"]}
    # The log has one group of camera scores per judgement that added a dart, in message order.
    dart_messages = [m for m, e in result["pairing"].pairs if m["score"] != "END"]
    groups = {id(m): g for m, g in zip(dart_messages, result["judgements"])}
    counts = {}
    lines = []
    for message, event in result["pairing"].dart_pairs():
        by_truth = [classify(tip, records[k]) if k in records else "MISS"
                    for k, tip in enumerate(event["tips"])]
        seen = [groups.get(id(message), {}).get(k, "?") for k in range(len(event["tips"]))]
        stage = loss_stage(event["score"], message["score"], by_truth, seen)
        counts[stage] = counts.get(stage, 0) + 1
        cams = " | ".join(f"cam{k}: truth-tip {t:<5} scored {v:<5}"
                          for k, (t, v) in enumerate(zip(by_truth, seen)))
        lines.append(f"  {event['score']:>5} -> {message['score']:<5} [{stage:<11}] {cams}")
    return counts, lines


def with_true_orientation(record, truth):
    fixed = dict(record)
    fixed["wedge20"] = truth_wedge20(record, truth["cameras"][record["camera"]])
    return fixed


def orientation_check(result):
    """Darts that would be right with the true wedge20 and everything else as found: with the
    reported camera's detected tip, and with the true tips of all cameras (calibration only)."""
    truth = result["truth"]
    records = {r["camera"]: with_true_orientation(r, truth) for r in result["records"]}
    reported_right = 0
    truth_tip_cameras_right = 0
    truth_tip_views = 0
    for message, event in result["pairing"].dart_pairs():
        camera = message["camera"]
        if camera in records:
            tip = (message["position"]["x"], message["position"]["y"])
            reported_right += classify(tip, records[camera]) == event["score"]
        elif message["score"] == event["score"]:
            reported_right += 1  # a right "MISS" needs no camera
        for k, tip in enumerate(event["tips"]):
            if k in records:
                truth_tip_views += 1
                truth_tip_cameras_right += classify(tip, records[k]) == event["score"]
    return reported_right, truth_tip_cameras_right, truth_tip_views


def report(preset, result):
    pairing, darts, truth = result["pairing"], result["darts"], result["truth"]
    expected = pairing.darts_expected()
    right = pairing.darts_right()
    print(f"== {preset}: {truth['width']}x{truth['height']}, {expected} darts, "
          f"{result['passRate'] or float('nan'):.2f} frames per counted pass, work dir {result['workdir']}")
    print(f"PCS {100.0 * right / expected if expected else 0:.0f} % ({right}/{expected}); "
          f"missed {len(pairing.missed_darts())}, extra {len(pairing.extra())}, "
          f"END {pairing.ends_received()}/{pairing.ends_expected()}, "
          f"median tip error {median(d['tipErrorPx'] for d in darts):.1f} px "
          f"({median(d['alongMm'] for d in darts):.0f} mm up the dart)")
    lat = latency(darts)
    print(f"  impact to score: median {lat['medianFrames']:.0f} frames {lat['medianS']:.2f} s, "
          f"worst {lat['worstFrames']:.0f} frames {lat['worstS']:.2f} s; to the throw event: "
          f"median {lat['medianThrowS']:.2f} s, worst {lat['worstThrowS']:.2f} s "
          f"({result['throwEvents']} throw events for {result['dartMessages']} dart messages)")
    in_order = result["inOrder"]
    if in_order is not pairing:
        print(f"  paired in order instead of by time: {in_order.darts_right()}/{expected} right, "
              f"missed {len(in_order.missed_darts())}, extra {len(in_order.extra())}")
    reported_right, views_right, views = orientation_check(result)
    print(f"  with the true wedge20: {reported_right}/{expected} darts right with the reported tip; "
          f"true tips classified right in {views_right}/{views} camera views")
    for row in result["calibration"]:
        angle = row["wireAngleErrorDeg"]
        print(f"  calibration cam{row['camera']}: bull {row['bullErrorPx']:.1f} px, doubles "
              f"{int(row['doublesValid'])}, wires {int(row['wiresValid'])}"
              f" (worst {angle:.1f} deg)" if angle is not None else
              f"  calibration cam{row['camera']}: bull {row['bullErrorPx']:.1f} px, doubles "
              f"{int(row['doublesValid'])}, wires {int(row['wiresValid'])}", end="")
        print(f", wedge20 {row['wedge20']} (truth {row['truthWedge20']})")
    for d in darts:
        tip = "-" if d["tipErrorPx"] is None else f"{d['tipErrorPx']:.1f} px"
        delay = ("-" if d["delayS"] is None else
                 f"{d['delayFrames']} frames {d['delayS']:.2f} s (throw event {d['throwFrames']}"
                 f" frames {d['throwS']:.2f} s)")
        along = ("" if d["alongMm"] is None else
                 f" ({d['alongMm']:.0f} mm up the dart, {d['offAxisPx']:.0f} px off it)")
        print(f"  dart {d['truth']:>5} -> {d['got']:<5} camera {d['camera']:>2}  tip {tip:>8}"
              f"{along:<34}  delay {delay}")
    for event in pairing.missed_darts():
        print(f"  dart {event['score']:>5} -> no message (missed)")
    if result["judgements"]:
        counts, lines = per_camera_diagnosis(result)
        print("  per camera (truth-tip: the true tip classified with the camera's record):")
        for line in lines:
            print(line)
        print(f"  wrong darts by stage: {counts}")
    return {"preset": preset, "pcs": 100.0 * right / expected if expected else 0.0,
            "right": right, "darts": expected, "missed": len(pairing.missed_darts()),
            "extra": len(pairing.extra()), "endReceived": pairing.ends_received(),
            "endExpected": pairing.ends_expected(),
            "medianTipErrorPx": median(d["tipErrorPx"] for d in darts),
            "medianDelayS": lat["medianS"], "worstDelayS": lat["worstS"],
            "medianDelayFrames": lat["medianFrames"], "worstDelayFrames": lat["worstFrames"],
            "medianThrowS": lat["medianThrowS"], "worstThrowS": lat["worstThrowS"],
            "fps": truth["fps"], "rightWithTrueOrientation": reported_right}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scene", required=True, action="append",
                        help="scene directory (repeat for several)")
    parser.add_argument("--veltrax", default="build/veltrax")
    parser.add_argument("--debug", action="store_true",
                        help="run the runtime with --debug to get each camera's score")
    parser.add_argument("--timeout", type=float, default=900.0)
    parser.add_argument("--json", help="write the summary rows here")
    parser.add_argument("--cameras", type=int, choices=(1, 2, 3),
                        help="score with the scene's first N cameras only (default: all)")
    parser.add_argument("--settle", choices=("frames", "still"),
                        help="the runtime's settling rule (default: the runtime's own)")
    args = parser.parse_args()
    runtime_args = ["--settle", args.settle] if args.settle else []
    rows = []
    for scene in args.scene:
        truth = demo_client.load_truth(scene)
        rows.append(report(truth.get("preset", scene),
                           measure(scene, args.veltrax, args.debug, args.timeout, args.cameras,
                                   runtime_args)))
    print("\n| preset | fps | PCS | right/darts | missed | extra | END | median tip error | "
          "impact to score, median | worst |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['preset']} | {r['fps']} | {r['pcs']:.0f} % | {r['right']}/{r['darts']} | "
              f"{r['missed']} | {r['extra']} | {r['endReceived']}/{r['endExpected']} | "
              f"{r['medianTipErrorPx']:.1f} px | {r['medianDelayFrames']:.0f} frames "
              f"{r['medianDelayS']:.2f} s | {r['worstDelayFrames']:.0f} frames "
              f"{r['worstDelayS']:.2f} s |")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(rows, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main())
