#!/usr/bin/python3
"""A minimal Veltrax score client: prints every score the runtime pushes over its WebSocket.

    /usr/bin/python3 examples/score_client.py [ws://HOST:13520/scores]

Needs Debian's python3-websocket. Stop it with Ctrl-C.
"""
import json
import sys
import time

import websocket


def main():
    url = sys.argv[1] if len(sys.argv) > 1 else "ws://127.0.0.1:13520/scores"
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
                score = json.loads(ws.recv())
                if score["score"] == "END":
                    print("darts pulled: END", flush=True)
                else:
                    print(f"{score['score']:>6}  camera {score['camera']}  "
                          f"confidence {score['confidence']:.2f}", flush=True)
        except (OSError, websocket.WebSocketException):
            print("connection closed; reconnecting", flush=True)
            ws.close()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
