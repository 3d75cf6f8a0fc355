#!/usr/bin/env python3
"""Prints the benchmark table: medians over the repetitions of scripts/bench's JSON results,
ratios against the motion floor of the same frame size, the score latency and, when measured,
the runtime's peak resident memory.

    bench_table.py RESULTS.json [RSS.txt]
"""
import json
import os
import statistics
import sys

SIZES = [("1280", "720"), ("960", "540")]

# (row label, benchmark name, compared with the floor)
FRAME_ROWS = [
    ("motion floor: OpenCV calls, 3 cameras", "BM_MotionFloor", True),
    ("motion floor, cameras in parallel", "BM_MotionFloorCamerasInParallel", True),
    ("detector, steady state, nobody watching", "BM_DetectorSteadyUnwatched", True),
    ("detector, steady state, one RAW viewer", "BM_DetectorSteadyRawViewer", True),
    ("detector, collection frame (2 of 6)", "BM_DetectorCollection", True),
    ("detector, judgement frame (6 of 6)", "BM_DetectorJudgement", True),
    ("recalibration, 3 cameras: request to result", "BM_Recalibration", False),
    ("raw mosaic (3 cameras side by side)", "BM_RawMosaic", True),
    ("JPEG q80 of the raw mosaic", "BM_JpegEncodeMosaic", True),
    ("streamer push of the mosaic, nobody watching", "BM_StreamerPushUnwatched", True),
    ("streamer push of the mosaic, one viewer", "BM_StreamerPushOneViewer", True),
    ("calibration stage: region of interest", "BM_StageROI", False),
    ("calibration stage: colours", "BM_StageColors", False),
    ("calibration stage: bull", "BM_StageBull", False),
    ("calibration stage: ring masks", "BM_StageMasks", False),
    ("calibration stage: ellipses", "BM_StageEllipses", False),
    ("calibration stage: wires", "BM_StageWires", False),
    ("calibration stage: perspective", "BM_StagePerspective", False),
    ("calibration stage: orientation", "BM_StageOrientation", False),
]


def load_runs(path):
    """run name -> list of repetition records (errors kept apart)."""
    with open(path, encoding="utf-8") as handle:
        data = json.load(handle)
    runs = {}
    for bench in data.get("benchmarks", []):
        if bench.get("run_type", "iteration") != "iteration":
            continue
        runs.setdefault(bench["run_name"], []).append(bench)
    return data.get("context", {}), runs


def to_ms(bench, key):
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[bench.get("time_unit", "ns")]
    return bench[key] * scale


def find_run(runs, name, args):
    for run_name, records in runs.items():
        parts = run_name.split("/")
        if parts[0] == name and parts[1 : 1 + len(args)] == list(args):
            return records
    return None


def median_ms(records, key):
    """Median over the repetitions of real_time (wall clock) or cpu_time (process CPU)."""
    if not records:
        return None
    if any(r.get("error_occurred") for r in records):
        return "skipped"
    return statistics.median(to_ms(r, key) for r in records)


def cell(value, width=8):
    if value is None:
        return f"{'-':>{width}}"
    if isinstance(value, str):
        return f"{value[:width]:>{width}}"
    return f"{value:{width}.2f}"


def print_frame_rows(runs):
    print("Medians in ms: wall = wall-clock time, cpu = CPU time of all the process's threads;")
    print("xw, xc = wall, cpu over the same figure of the motion floor at the same size.")
    header = f"{'case':<46}"
    for width, height in SIZES:
        size = width + "x" + height
        header += f"{size + ' wall':>14}{'cpu':>8}{'xw':>6}{'xc':>6}"
    print(header)
    floors = {key: {size: median_ms(find_run(runs, "BM_MotionFloor", size), key) for size in SIZES}
              for key in ("real_time", "cpu_time")}
    rows = [(label, name, size, compare) for label, name, compare in FRAME_ROWS
            for size in [SIZES]]
    rows += [("calibration, whole driver, camera " + c, "BM_CalibrateCamera",
              [s + (c,) for s in SIZES], False) for c in ("0", "1", "2")]
    for label, name, sizes, compare in rows:
        line = f"{label:<46}"
        present = False
        for size, floor_size in zip(sizes, SIZES):
            records = find_run(runs, name, size)
            wall = median_ms(records, "real_time")
            cpu = median_ms(records, "cpu_time")
            present |= wall is not None
            ratios = []
            for value, key in ((wall, "real_time"), (cpu, "cpu_time")):
                floor = floors[key][floor_size]
                ratio = ""
                if compare and isinstance(value, float) and isinstance(floor, float) and floor > 0:
                    ratio = f"{value / floor:.2f}"
                ratios.append(ratio)
            line += f"{cell(wall, 14)}{cell(cpu)}{ratios[0]:>6}{ratios[1]:>6}"
        if present:
            print(line)


def print_latency(runs):
    records = find_run(runs, "BM_ScoreToWebSocketClient", ())
    if not records:
        return
    if any(r.get("error_occurred") for r in records):
        print("score push -> WebSocket client on loopback: skipped")
        return
    median = statistics.median(r["median_ms"] for r in records)
    worst = max(r["worst_ms"] for r in records)
    count = sum(r["iterations"] for r in records)
    print(f"score push -> WebSocket client on loopback: median {median:.3f} ms, "
          f"worst {worst:.3f} ms over {count} scores")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    context, runs = load_runs(sys.argv[1])
    reps = max((len(r) for r in runs.values()), default=0)
    print(f"Machine: {context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
          f"load average {' '.join(f'{x:.2f}' for x in context.get('load_avg', []))} at the start; "
          f"{reps} repetitions, library build {context.get('library_build_type', '?')}")
    print_frame_rows(runs)
    print_latency(runs)
    if len(sys.argv) > 2 and os.path.exists(sys.argv[2]):
        with open(sys.argv[2], encoding="utf-8") as handle:
            sys.stdout.write(handle.read())


if __name__ == "__main__":
    main()
