"""The setting and shell commands through the control socket, on the real program."""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

EMPTY_STATS = {"total": 0, "today": 0, "days_used": 0, "streak": 0, "top_format": None, "top_family": None,
               "by_family": [], "by_format": [], "bytes_in": 0, "bytes_out": 0, "last_ts": 0,
               "week": [0, 0, 0, 0, 0, 0, 0]}


class SettingsCommandsTest(E2ETestCase):
    def events_after(self, app, mark):
        return [(e["event"], e["payload"]) for e in app.events()[mark:]]

    def stored(self, app):
        return json.loads(app.settings())

    def test_setting_commands_store_mapped_values_and_send_their_events(self):
        app = self.app(env={"LC_ALL": "C"}).start()

        mark = len(app.events())
        self.assertEqual(app.call("dashboard", "set_theme", {"theme": "Classic"}), ("ok", None))
        self.assertEqual(self.stored(app)["theme"], "deck")
        self.assertEqual(self.events_after(app, mark), [("cv:theme", "deck")])

        mark = len(app.events())
        self.assertEqual(app.call("dashboard", "set_appearance", {"appearance": "auto"}), ("ok", None))
        self.assertEqual(self.stored(app)["appearance"], "device")
        events = self.events_after(app, mark)
        self.assertEqual([name for name, _ in events], ["cv:appearance", "cv:state"])
        self.assertEqual(events[0][1], "device")

        mark = len(app.events())
        self.assertEqual(app.call("dashboard", "set_language", {"language": "de"}), ("ok", None))
        self.assertEqual(self.stored(app)["language"], "en")
        self.assertEqual([name for name, _ in self.events_after(app, mark)], ["cv:lang", "cv:state"])

        self.assertEqual(app.call("tray", "set_sounds", {"on": False}), ("ok", None))
        status, text = app.call("tray", "set_sounds", {"on": "true"})
        self.assertEqual(status, "err")
        self.assertFalse(self.stored(app)["sounds"])

    def test_autostart_entry_and_dashboard_state(self):
        app = self.app(env={"LC_ALL": "C"}).start()
        status, state = app.call("dashboard", "dashboard_state")
        self.assertEqual(status, "ok")
        self.assertEqual(state, {"version": "1.0.2", "sounds": True, "suffix_out": True, "theme": "deck",
                                 "appearance": "device", "language": "en", "autostart": False,
                                 "stats": EMPTY_STATS})
        # Member order too: the page contract fixes it.
        self.assertEqual(json.dumps(state, separators=(",", ":")),
                         json.dumps({"version": "1.0.2", "sounds": True, "suffix_out": True, "theme": "deck",
                                     "appearance": "device", "language": "en", "autostart": False,
                                     "stats": EMPTY_STATS}, separators=(",", ":")))

        entry = os.path.join(app.home, ".config", "autostart", "app.corvalind.desktop")
        self.assertEqual(app.call("dashboard", "set_autostart", {"on": True}), ("ok", True))
        with open(entry, encoding="utf-8") as f:
            lines = f.read().splitlines()
        exec_line = next(line for line in lines if line.startswith("Exec="))
        self.assertTrue(exec_line.endswith(" --autostart"), exec_line)
        self.assertIn(os.path.realpath(app.proc.args[0]), exec_line)
        self.assertEqual(app.call("dashboard", "dashboard_state")[1]["autostart"], True)

        self.assertEqual(app.call("tray", "set_autostart", {"on": False}), ("ok", False))
        self.assertFalse(os.path.exists(entry))

    def test_quit_app_ends_the_process_with_0(self):
        app = self.app().start()
        try:
            app.call("tray", "quit_app", timeout=5)
        except (OSError, ValueError, KeyError):
            pass  # the answer may never come: the process is gone
        self.assertEqual(app.proc.wait(10), 0)


if __name__ == "__main__":
    unittest.main()
