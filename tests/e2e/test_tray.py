"""The tray icon as a StatusNotifierItem: a test watcher plays the panel."""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

WATCHER = os.path.join(os.path.dirname(__file__), "sni_watcher.py")
# python3-gi installs for the system's interpreter, which may not be the one running the tests.
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class TrayTest(E2ETestCase):
    def start_watcher(self):
        watcher = subprocess.Popen([SYSTEM_PYTHON, WATCHER], env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (watcher.terminate(), watcher.wait(5), watcher.stdout.close()))
        self.assertEqual(watcher.stdout.readline().strip(), "ready")
        return watcher

    def onboarded_app(self):
        data = os.path.join(self.desktop.tmp, "data")
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "settings.json"), "w") as f:
            f.write('{"onboarded":true}')
        return self.app(["--autostart"], data_dir=data).start()

    def item_call(self, service, method, *args):
        return self.desktop.run("gdbus", "call", "--session", "--dest", service, "--object-path",
                                "/StatusNotifierItem", "--method", f"org.kde.StatusNotifierItem.{method}", *args)

    def test_context_menu_places_the_tray_window_and_activate_shows_the_dashboard(self):
        watcher = self.start_watcher()
        app = self.onboarded_app()
        line = watcher.stdout.readline().split()
        self.assertEqual(line[0], "registered")
        service = line[1]
        self.assertEqual(service, f"org.kde.StatusNotifierItem-{app.proc.pid}-1")

        pixmap = self.desktop.run("gdbus", "call", "--session", "--dest", service, "--object-path",
                                  "/StatusNotifierItem", "--method", "org.freedesktop.DBus.Properties.Get",
                                  "org.kde.StatusNotifierItem", "IconPixmap")
        self.assertIn("[(32, 32, [", pixmap)
        self.assertEqual(self.desktop.mapped_labels(), ["wheel"])

        # Work area 1920 x 1080 (no panel): near the bottom right the menu is
        # centred, then pushed 6 px inside the right edge; near the top left it
        # opens below the click.
        for (x, y), expected in (((1800, 1056), (1650, 706)), ((10, 10), (6, 18))):
            before = len(app.events("cv:tray-menu"))
            self.item_call(service, "ContextMenu", str(x), str(y))
            wait_for(lambda: "tray" in self.desktop.mapped_labels(), what="tray window mapped")
            wait_for(lambda: (self.desktop.window("tray")["x"], self.desktop.window("tray")["y"]) == expected,
                     what=f"tray window at {expected}")
            self.assertEqual(len(app.events("cv:tray-menu")), before + 1)
            self.assertEqual(self.desktop.window("tray")["width"], 264)
        self.assertNotIn("dashboard", self.desktop.mapped_labels())

        self.item_call(service, "SecondaryActivate", "5", "5")
        self.item_call(service, "Activate", "1900", "1060")
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")

    # Centres of the menu's rows in window coordinates (the card's fixed layout).
    ROWS = {"dashboard": (100, 95), "sounds": (100, 150), "autostart": (100, 196), "classic": (146, 245),
            "deck": (208, 245), "quit": (100, 303)}

    def open_menu(self, app, service, x=1800, y=1056):
        refreshed = len([t for t in app.trace() if t.get("window") == "tray" and t.get("call") == "dashboard_state"])
        # The pointer rests on the icon, as after a real right click: without a
        # window manager a pointer inside the newly mapped menu takes its focus away.
        self.desktop.run("xdotool", "mousemove", str(x), str(y))
        self.item_call(service, "ContextMenu", str(x), str(y))
        wait_for(lambda: "tray" in self.desktop.mapped_labels(), what="tray window mapped")
        # The page reloads its rows on cv:tray-menu; its answer comes back through the trace.
        wait_for(lambda: len([t for t in app.trace() if t.get("window") == "tray" and t.get("call") == "dashboard_state"
                              and "ok" in t]) > refreshed, what="tray page refreshed")
        info = self.desktop.window("tray")
        return info["x"], info["y"]

    def click(self, origin, row):
        dx, dy = self.ROWS[row]
        self.desktop.run("xdotool", "mousemove", str(origin[0] + dx), str(origin[1] + dy), "click", "1")

    def test_the_menu_switches_change_the_settings(self):
        watcher = self.start_watcher()
        app = self.onboarded_app()
        service = watcher.stdout.readline().split()[1]
        settings = lambda: json.loads(app.settings())  # noqa: E731

        origin = self.open_menu(app, service)
        self.click(origin, "sounds")
        wait_for(lambda: settings().get("sounds") is False, what="sounds off in settings.json")
        self.click(origin, "classic")
        wait_for(lambda: settings().get("theme") == "classic", what="classic look in settings.json")
        self.click(origin, "autostart")
        entry = os.path.join(app.home, ".config", "autostart", "app.corvalind.desktop")
        wait_for(lambda: os.path.exists(entry), what="autostart entry")
        self.assertEqual(self.desktop.mapped_labels(), ["wheel", "tray"], "switches leave the menu open")
        self.click(origin, "sounds")
        wait_for(lambda: settings().get("sounds") is True, what="sounds on again")
        wait_for(lambda: [t["ok"]["sounds"] for t in app.trace() if t.get("window") == "tray"
                          and t.get("call") == "dashboard_state" and "ok" in t][-1], what="page reloaded")
        shots = os.environ.get("CORVALIND_SHOTS")
        if shots:
            self.desktop.screenshot(os.path.join(shots, "tray.png"), self.desktop.window_ids("tray")[0])

        self.desktop.run("xdotool", "key", "Escape")
        wait_for(lambda: "tray" not in self.desktop.mapped_labels(), what="Escape hides the menu")

        origin = self.open_menu(app, service)
        self.click(origin, "dashboard")
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        wait_for(lambda: "tray" not in self.desktop.mapped_labels(), what="menu hidden after its row")

        origin = self.open_menu(app, service)
        self.click(origin, "quit")
        self.assertEqual(app.proc.wait(10), 0)

    def test_without_a_watcher_the_program_runs_on(self):
        app = self.onboarded_app()
        app.call("tray", "get_state")  # the loop still serves calls
        self.assertEqual(self.desktop.mapped_labels(), ["wheel"])
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
