"""The dashboard in the real program over a seeded stats.json: what its first
render shows and how fast, a wheel-look click stored and followed by the
tray menu, and a reload when a setting changes elsewhere."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, PAGE_PROBE, wait_for  # noqa: E402

WATCHER = os.path.join(os.path.dirname(__file__), "sni_watcher.py")
SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable

# Outputs per UTC day, counted back from today: the week reads 0 0 1 0 2 0 4.
SEEDED_DAYS = {4: 1, 2: 2, 0: 4}


def seed_data_dir(folder):
    os.makedirs(folder, exist_ok=True)
    today = int(time.time() // 86400)
    days = {str(today - back): n for back, n in sorted(SEEDED_DAYS.items(), reverse=True)}
    stats = {"total": 1234, "days": days, "by_format": {"PDF": 12, "WEBP": 30},
             "by_family": {"audio": 10, "video": 20}, "bytes_in": 1536, "bytes_out": 512, "last_ts": 0}
    with open(os.path.join(folder, "stats.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(stats, separators=(",", ":")))
    return folder


class DashboardTest(E2ETestCase):
    def probe_dashboard(self, data_dir):
        env = dict(self.desktop.env, CORVALIND_DATA_DIR=data_dir)
        probe = subprocess.run([PAGE_PROBE, "--dashboard"], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(probe.returncode, 0, probe.stderr + probe.stdout)
        return json.loads(probe.stdout.strip().splitlines()[-1])["dashboard"]

    def test_seeded_first_render(self):
        page = self.probe_dashboard(seed_data_dir(os.path.join(self.desktop.tmp, "data")))
        self.assertTrue(page["rendered"], page)
        self.assertEqual(page["counters"], ["1234", "4", "1"])
        self.assertEqual(page["bars"], [3, 3, 14, 3, 28, 3, 56])
        self.assertEqual(page["families"], ["video20", "audio10"])
        self.assertEqual(page["formats"], ["WEBP", "PDF"])
        self.assertEqual(page["bytes"], ["1.5 KB", "512 B"])
        self.assertEqual(page["pill"], "\u221266%")
        self.assertFalse(page["empty_hint"])
        self.assertEqual(page["version"], "v1.0.2")
        self.assertTrue(page["fact"], page)
        # The target is 100 ms after the page's load on a quiet machine; the check only catches a render that
        # waits on something, as shared test machines are anything but quiet.
        budget = 1000 * max(1.0, os.getloadavg()[0] / os.cpu_count())
        self.assertLess(page["render_after_load_ms"], budget, page)
        print(f"\ndashboard first render: {page['render_after_load_ms']:.0f} ms after the load event "
              f"(budget {budget:.0f} ms), {page['render_after_response_ms']:.0f} ms after the document arrived",
              file=sys.stderr)

    def save_screen_of(self, label, path):
        """The window as the compositor shows it, once the page has painted more than its background."""
        root = os.path.join(self.desktop.tmp, "root.png")
        info = self.desktop.window(label)

        def painted():
            self.desktop.screenshot(root)
            self.desktop.run("convert", root, "-crop", f"{info['width']}x{info['height']}+{info['x']}+{info['y']}",
                             "+repage", path)
            return int(self.desktop.run("identify", "-format", "%k", path)) > 64  # colours

        wait_for(painted, timeout=15, interval=0.5, what=f"{label} painted")

    def open_tray_menu(self, app, service):
        self.desktop.run("xdotool", "mousemove", "1800", "1056")
        before = len(app.events("cv:tray-menu"))
        self.desktop.run("gdbus", "call", "--session", "--dest", service, "--object-path", "/StatusNotifierItem",
                         "--method", "org.kde.StatusNotifierItem.ContextMenu", "1800", "1056")
        wait_for(lambda: len(app.events("cv:tray-menu")) > before, what="tray menu opened")
        wait_for(lambda: "tray" in self.desktop.mapped_labels(), what="tray window mapped")

    def tray_card_grey(self):
        """Median grey across the tray card's middle as the compositor shows it: light in the
        deck look, dark in the classic one."""
        info = self.desktop.window("tray")
        row = self.desktop.screen_pixels(info["x"] + 20, info["y"] + info["height"] // 2, info["width"] - 40, 1)
        greys = sorted((row[i] + row[i + 1] + row[i + 2]) // 3 for i in range(0, len(row), 4))
        return greys[len(greys) // 2]

    def test_look_click_is_stored_and_followed_and_setting_changes_reload_it(self):
        data = seed_data_dir(os.path.join(self.desktop.tmp, "data"))
        look = self.probe_dashboard(data)["look_buttons"]
        watcher = subprocess.Popen([SYSTEM_PYTHON, WATCHER], env=self.desktop.env, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (watcher.terminate(), watcher.wait(5), watcher.stdout.close()))
        self.assertEqual(watcher.stdout.readline().strip(), "ready")
        self.desktop.composite()

        app = self.app(data_dir=data).start()  # not onboarded yet: the first start shows the dashboard
        service = watcher.stdout.readline().split()[1]
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")

        def dashboard_loads():
            return [t["ok"] for t in app.trace() if t.get("window") == "dashboard"
                    and t.get("call") == "dashboard_state" and "ok" in t]

        wait_for(dashboard_loads, what="dashboard rendered")
        shots = os.environ.get("CORVALIND_SHOTS")
        if shots:
            self.save_screen_of("dashboard", os.path.join(shots, "dashboard.png"))

        self.open_tray_menu(app, service)
        wait_for(lambda: self.tray_card_grey() > 180, timeout=5, what="tray menu in the deck look")
        self.desktop.run("xdotool", "key", "Escape")
        wait_for(lambda: "tray" not in self.desktop.mapped_labels(), what="tray menu hidden")

        origin = self.desktop.window("dashboard")
        x, y = look["classic"]
        self.desktop.run("xdotool", "mousemove", str(origin["x"] + x), str(origin["y"] + y), "click", "1")
        wait_for(lambda: json.loads(app.settings() or "{}").get("theme") == "classic", what="classic in settings.json")
        # The event follows the stored file, so it may arrive a moment later.
        wait_for(lambda: "classic" in [e["payload"] for e in app.events("cv:theme")], what="cv:theme classic sent")

        self.open_tray_menu(app, service)
        wait_for(lambda: self.tray_card_grey() < 90, timeout=5, what="tray menu in the classic look")

        # A setting changed from the tray window: the dashboard asks for its state again.
        loads = len(dashboard_loads())
        self.assertEqual(app.call("tray", "set_sounds", {"on": False}), ("ok", None))
        wait_for(lambda: len(dashboard_loads()) > loads and dashboard_loads()[-1]["sounds"] is False,
                 what="dashboard reloaded with sounds off")


if __name__ == "__main__":
    unittest.main()
