#!/usr/bin/python3
"""A sample Veltrax event client: prints every event of the runtime's "/events" stream, the way a
caller, a light controller or a scoreboard would react to it.

    /usr/bin/python3 examples/event_client.py [ws://HOST:13520/events]

Needs Debian's python3-websocket. Stop it with Ctrl-C.
"""
import json
import sys
import time

import websocket


def describe(event):
    """One line per event; None for the events this client does not print."""
    kind = event["type"]
    if kind == "throw":
        where = event["boardMm"]
        place = f" at ({where['x']:.0f}, {where['y']:.0f}) mm" if where else ""
        votes = ", ".join(f"camera {c['camera']} {c['score']}" for c in event["cameras"])
        return f"throw {event['score']}{place}; {votes or 'no camera saw the tip'}"
    if kind == "takeout_started":
        return "takeout started"
    if kind == "takeout_finished":
        return "takeout finished: the board is clear"
    if kind == "motion":
        return f"motion {event['state']}"
    if kind == "calibration":
        lines = []
        for camera in event["cameras"]:
            state = "usable" if camera["usable"] else "UNUSABLE"
            source = camera["orientation"]["source"]
            lines.append(f"camera {camera['camera']}: {state}, segment 20 by {source}")
            lines.extend("    hint: " + hint for hint in camera["hints"])
        return "calibration\n  " + "\n  ".join(lines)
    if kind == "runtime_stopped":
        return "Veltrax stopped"
    return None  # "cameras" (frame rates, every second) and anything newer


def main():
    url = sys.argv[1] if len(sys.argv) > 1 else "ws://127.0.0.1:13520/events"
    while True:
        try:
            ws = websocket.create_connection(url)
        except (OSError, websocket.WebSocketException):
            # Veltrax opens the service only after calibrating its cameras.
            time.sleep(1)
            continue
        print("connected to " + url, flush=True)
        try:
            while True:
                line = describe(json.loads(ws.recv()))
                if line:
                    print(line, flush=True)
        except (OSError, websocket.WebSocketException):
            print("connection closed; reconnecting", flush=True)
            ws.close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
