"""Start-up, the window set, first start, --autostart, second launch, close-to-hide."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import BIN, LABELS, E2ETestCase, wait_for  # noqa: E402

SIZES = {"wheel": (420, 470), "dashboard": (620, 760), "editor": (1000, 720), "tool": (380, 460),
         "toast": (480, 80), "tray": (264, 342)}


class StartupTest(E2ETestCase):
    def test_first_start_shows_dashboard_and_stores_onboarded(self):
        app = self.app().start()
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        self.assertEqual(app.settings(), '{"onboarded":true}')
        self.assertEqual(sorted(self.desktop.mapped_labels()), ["dashboard", "wheel"])
        states = app.events("cv:state")
        self.assertGreaterEqual(len(states), 2)  # setup, then show_dashboard
        self.assertEqual(list(states[0]["payload"]),
                         ["sounds", "suffix_out", "theme", "appearance", "language", "platform"])

    def test_window_set_after_autostart_start(self):
        data = os.path.join(self.desktop.tmp, "data")
        os.makedirs(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":true}')
        app = self.app(["--autostart"], data_dir=data).start()
        time.sleep(0.5)
        self.assertEqual(self.desktop.mapped_labels(), ["wheel"])
        for label in LABELS:
            info = self.desktop.window(label)
            self.assertEqual(info["title"], "Corvalind", label)
            self.assertEqual((info["width"], info["height"]), SIZES[label], label)
        wheel = self.desktop.window("wheel")
        self.assertEqual((wheel["x"], wheel["y"]), (-32000, -32000))
        self.assertEqual(app.settings(), '{"onboarded":true}')

        pss = app.pss_kib()
        print(f"\nstart-up to six pages loaded: {app.loaded_at():.2f} s; PSS {pss / 1024:.0f} MiB", file=sys.stderr)

    def test_onboarded_must_be_the_boolean_true(self):
        data = os.path.join(self.desktop.tmp, "data")
        os.makedirs(data)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":"true"}')
        app = self.app(["--autostart"], data_dir=data).start()
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        self.assertEqual(json.loads(app.settings())["onboarded"], True)

    def test_second_launch_hands_over_and_close_hides(self):
        app = self.app().start()
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        app.close_request("dashboard")
        wait_for(lambda: "dashboard" not in self.desktop.mapped_labels(), what="dashboard hidden")
        self.assertIsNone(app.proc.poll())

        states_before = len(app.events("cv:state"))
        second = app.launch_again("--autostart", "/some/file.png")
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard shown again")
        wait_for(lambda: len(app.events("cv:state")) > states_before, what="cv:state on second launch")
        total = sum(len(self.desktop.window_ids(label)) for label in LABELS)
        self.assertEqual(total, 6)  # the second process made no window of its own
        self.assertIsNone(app.proc.poll())

    def test_close_requests_never_end_the_program(self):
        app = self.app(["--autostart"]).start()
        for label in ["tool", "toast", "tray", "editor"]:
            app.close_request(label)
        time.sleep(0.3)
        self.assertIsNone(app.proc.poll())
        self.assertEqual([e["payload"] for e in app.events("cv:editor-close")], [None])

    def test_unusable_settings_files_start_with_defaults(self):
        # A document nested too deep once overflowed the stack before any window, and a folder in the file's
        # place threw at start; both read as no settings, and the deep file is replaced by the first save.
        for case, make, after in [
                ("nested 100,000 deep", lambda p: open(p, "w").write('{"x":' + "[" * 100000 + "]" * 100000 + "}"),
                '{"onboarded":true}'),
                ("a folder", os.makedirs, None)]:
            with self.subTest(case):
                data = os.path.join(self.desktop.tmp, "data-" + case.split()[1])
                os.makedirs(data)
                make(os.path.join(data, "settings.json"))
                app = self.app(data_dir=data).start()
                wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
                self.assertEqual(app.settings() if after else None, after)
                app.stop()

    def test_a_file_at_the_control_socket_path_is_left_alone(self):
        app = self.app()
        with open(app.socket_path, "w") as f:
            f.write("not a socket")
        env = dict(app.env)
        done = subprocess.run([BIN], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 101, done.stderr)
        self.assertIn("control socket", done.stderr)
        with open(app.socket_path) as f:
            self.assertEqual(f.read(), "not a socket")

    def test_no_display_exits_101(self):
        env = dict(self.desktop.env)
        env.pop("DISPLAY", None)
        runtime = os.path.join(self.desktop.tmp, "runtime-nodisplay")
        os.makedirs(runtime, mode=0o700)
        env.update({"XDG_RUNTIME_DIR": runtime, "CORVALIND_DATA_DIR": os.path.join(self.desktop.tmp, "d")})
        done = subprocess.run([BIN], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 101)
        self.assertTrue(done.stderr.startswith("corvalind run"), done.stderr)


if __name__ == "__main__":
    unittest.main()
