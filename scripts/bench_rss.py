#!/usr/bin/env python3
"""Peak resident memory of the runtime on a rendered scene with three video sources: starts
veltrax on the scene's videos in a scratch directory, lets it calibrate and play the videos,
reads VmHWM from /proc and stops it with SIGINT. Prints one line for scripts/bench's table.

    bench_rss.py --veltrax BINARY --scene DIR [--seconds S]
"""
import argparse
import json
import os
import signal
import subprocess
import tempfile
import time


def status_kb(pid, field):
    try:
        with open(f"/proc/{pid}/status", encoding="ascii") as handle:
            for line in handle:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--veltrax", required=True)
    parser.add_argument("--scene", required=True)
    parser.add_argument("--seconds", type=float, help="run time (default: calibration + videos)")
    args = parser.parse_args()

    with open(os.path.join(args.scene, "truth.json"), encoding="utf-8") as handle:
        truth = json.load(handle)
    videos = [os.path.abspath(os.path.join(args.scene, c["video"])) for c in truth["cameras"]]
    seconds = args.seconds or 20.0 + truth["timelineFrames"] / truth["fps"]
    binary = os.path.abspath(args.veltrax)

    with tempfile.TemporaryDirectory(prefix="veltrax-rss-") as scratch:
        process = subprocess.Popen([binary, "--cams", ",".join(videos)], cwd=scratch,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        peak = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end and process.poll() is None:
            peak = max(peak, status_kb(process.pid, "VmHWM") or 0)
            time.sleep(0.2)
        peak = max(peak, status_kb(process.pid, "VmHWM") or 0)
        if process.poll() is None:
            process.send_signal(signal.SIGINT)
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    size = f"{truth.get('width', '?')}x{truth.get('height', '?')}"
    print(f"peak RSS of veltrax with three {size} video sources ({seconds:.0f} s run): "
          f"{peak / 1024:.1f} MB (VmHWM)")


if __name__ == "__main__":
    main()
