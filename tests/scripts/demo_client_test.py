#!/usr/bin/python3
"""scripts/demo_client.py: how it pairs score messages with a scene's darts (in order, and by
the time they came, where a missed dart costs that dart only), and, against a stand-in score
service, that its exit status says whether every dart and END arrived as thrown."""
import base64
import hashlib
import json
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import demo_client  # noqa: E402

# One round of three darts 163 frames apart and its takeout.
TIMED_TRUTH = {"throws": [{"score": "S2", "frame": 60}, {"score": "T1", "frame": 223},
                    {"score": "D11", "frame": 386}, {"score": "END", "frame": 549}]}


def paired(messages):
    pairing = demo_client.Pairing(TIMED_TRUTH)
    for score, frame in messages:
        pairing.add({"score": score}, frame)
    pairing.finish()
    return pairing


class Pairing(unittest.TestCase):
    def test_a_missed_dart_costs_that_dart_when_times_are_known(self):
        cases = [  # messages (score, frame), darts right, missed scores
            ([("S2", 80), ("T1", 240), ("D11", 400), ("END", 560)], 3, []),
            ([("T1", 240), ("D11", 400), ("END", 560)], 2, ["S2"]),
            ([("S2", 80), ("D11", 400), ("END", 560)], 2, ["T1"]),
            ([("S2", 80), ("T1", 240), ("END", 560)], 2, ["D11"]),
            # Without times the later darts pair with the wrong truth.
            ([("S2", None), ("D11", None), ("END", None)], 1, ["D11"]),
        ]
        for messages, right, missed in cases:
            with self.subTest(messages=messages):
                pairing = paired(messages)
                self.assertEqual(pairing.darts_right(), right)
                self.assertEqual([e["score"] for e in pairing.missed_darts()], missed)
                self.assertEqual(pairing.ends_received(), 1)
                self.assertEqual(pairing.extra(), [])

    def test_a_fourth_dart_is_extra(self):
        pairing = paired([("S2", 80), ("T1", 240), ("D11", 400), ("S5", 450), ("END", 560)])
        self.assertEqual(pairing.darts_right(), 3)
        self.assertEqual([m["score"] for m in pairing.extra()], ["S5"])


# Debian's interpreter, which python3-websocket is installed for.
PYTHON = "/usr/bin/python3"
CLIENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "demo_client.py")
# One round of three darts and its takeout.
TRUTH = ["T20", "S5", "BULL", "END"]
WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def text_frame(text):
    data = text.encode("utf-8")
    assert len(data) < 126
    return bytes([0x81, len(data)]) + data


class ScoreServer:
    """Accepts one WebSocket client on a free loopback port, sends it these scores as the
    runtime's messages would carry them, then closes the connection."""

    def __init__(self, scores):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.scores = scores
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        connection, _ = self.listener.accept()
        with connection:
            request = b""
            while b"\r\n\r\n" not in request:
                request += connection.recv(4096)
            key = next(line.split(b":", 1)[1].strip() for line in request.split(b"\r\n")
                       if line.lower().startswith(b"sec-websocket-key:"))
            accept = base64.b64encode(hashlib.sha1(key + WEBSOCKET_GUID.encode()).digest())
            connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                               b"Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept +
                               b"\r\n\r\n")
            for score in self.scores:
                dart = score != "END"
                message = {"camera": 0 if dart else -1, "confidence": 0.9 if dart else 1.0,
                           "position": {"x": 10.0, "y": 20.0} if dart else {"x": -1.0, "y": -1.0},
                           "processing_time": 5, "score": score, "timestamp": 1}
                connection.sendall(text_frame(json.dumps(message)))
        self.listener.close()


class DemoClientExitStatus(unittest.TestCase):
    def setUp(self):
        self.scene = tempfile.TemporaryDirectory()
        with open(os.path.join(self.scene.name, "truth.json"), "w", encoding="utf-8") as f:
            json.dump({"fps": 15, "timelineFrames": 150, "cameras": [],
                       "throws": [{"score": score} for score in TRUTH]}, f)

    def tearDown(self):
        self.scene.cleanup()

    def run_client(self, scores):
        server = ScoreServer(scores)
        return subprocess.run(
            [PYTHON, CLIENT, "--scene", self.scene.name, "--timeout", "20",
             "--url", f"ws://127.0.0.1:{server.port}/scores"],
            capture_output=True, text=True, timeout=60)

    def test_status_per_outcome(self):
        cases = [
            ("every dart and END as thrown", ["T20", "S5", "BULL", "END"], 0),
            ("a dart scored wrong", ["T20", "S1", "BULL", "END"], 1),
            ("a dart missed", ["T20", "BULL", "END"], 1),
            ("an extra dart", ["T20", "S5", "BULL", "S12", "END"], 1),
            ("the END missing", ["T20", "S5", "BULL"], 1),
            ("nothing at all", [], 1),
        ]
        for name, scores, status in cases:
            with self.subTest(name):
                result = self.run_client(scores)
                self.assertEqual(result.returncode, status, result.stdout + result.stderr)

    def test_each_dart_gets_a_line_with_what_was_expected_and_what_came(self):
        result = self.run_client(["T20", "S1", "END"])
        lines = result.stdout.splitlines()
        self.assertIn("S1   truth S5     WRONG", "\n".join(lines))
        self.assertTrue(any("truth BULL" in line and "MISSED" in line for line in lines),
                        result.stdout)


if __name__ == "__main__":
    unittest.main()
