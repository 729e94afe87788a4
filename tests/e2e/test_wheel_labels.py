"""Every wheel label, in the real wheel page under WebKit with the wheel's
own fonts: in English, French and Chinese, in both looks, for every family
and mode, no label's ink leaves its segment, and no hub text leaves the hub,
idle or with each segment highlighted."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, PAGE_PROBE  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(__file__), "wheel_labels_probe.js")


class WheelLabelsTest(E2ETestCase):
    def test_every_label_keeps_to_its_segment_and_every_hub_text_to_the_hub(self):
        os.makedirs(os.path.join(self.desktop.tmp, "folder"))  # the dragged folder
        probe = subprocess.run([PAGE_PROBE, "--wheel", SCRIPT, self.desktop.tmp], env=self.desktop.env,
                               capture_output=True, text=True, timeout=240)
        self.assertEqual(probe.returncode, 0, probe.stderr[-2000:] + probe.stdout[-2000:])
        findings = json.loads(probe.stdout.strip().splitlines()[-1])
        failures = findings["editor"]
        self.assertIsInstance(failures, list, failures)
        self.maxDiff = None
        self.assertEqual(failures[:30], [], f"{len(failures)} texts leave their place")


if __name__ == "__main__":
    unittest.main()
