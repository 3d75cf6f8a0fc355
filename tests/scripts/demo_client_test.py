#!/usr/bin/python3
"""Pairing of score messages with a scene's darts (scripts/demo_client.py): in order, and by the
time they came, where a missed dart costs that dart only."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import demo_client  # noqa: E402

# One round of three darts 163 frames apart and its takeout.
TRUTH = {"throws": [{"score": "S2", "frame": 60}, {"score": "T1", "frame": 223},
                    {"score": "D11", "frame": 386}, {"score": "END", "frame": 549}]}


def paired(messages):
    pairing = demo_client.Pairing(TRUTH)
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


if __name__ == "__main__":
    unittest.main()
