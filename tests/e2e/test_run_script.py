"""scripts/run.sh without a display: its instructions stand alone in the terminal."""

import os
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.environ.get("CORVALIND_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..")),
                      "scripts", "run.sh")

# Stands in for the program: wakes a bus-activated service, as the program's
# GIO does, so that the bus has something to say, and speaks on both streams.
STAND_IN = """#!/usr/bin/env bash
dbus-send --session --print-reply --dest=org.gtk.vfs.Daemon / org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1
echo "stand-in's output"
echo "stand-in's errors" >&2
"""


def free_display_number():
    for number in range(300 + os.getpid() % 300, 900):
        if not os.path.exists(f"/tmp/.X{number}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number
    raise RuntimeError("no free display number")


class RunScriptTest(unittest.TestCase):
    def test_bus_chatter_goes_to_the_log_not_the_terminal(self):
        with tempfile.TemporaryDirectory() as folder:
            program = os.path.join(folder, "corvalind")
            with open(program, "w") as f:
                f.write(STAND_IN)
            os.chmod(program, 0o755)
            env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
            env["CORVALIND_DISPLAY_NUMBER"] = str(free_display_number())
            run = subprocess.run(["bash", SCRIPT, program], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=60)
            terminal = run.stdout
            self.assertEqual(run.returncode, 0, terminal)
            for line in ("no display was set; running under Xvfb", "look at it:", "stand-in's output",
                         "stand-in's errors"):
                self.assertIn(line, terminal)
            for chatter in ("dbus-daemon", "Activating service", "fd limit"):
                self.assertNotIn(chatter, terminal)
            with open(os.path.join(folder, "run.log")) as f:
                log = f.read()
            self.assertIn("Activating service name='org.gtk.vfs.Daemon'", log)


if __name__ == "__main__":
    unittest.main()
