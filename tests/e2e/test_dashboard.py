"""The dashboard in the real program over a seeded stats.json: what its first
render shows and how fast, a wheel-look click stored and followed by the
tray menu, a reload when a setting changes elsewhere, and a pointer passing
over it that draws nothing."""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import XTOOL, E2ETestCase, PAGE_PROBE, wait_for  # noqa: E402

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

    def frames(self, window_id, seconds):
        """How many times the window's picture changes in the next `seconds`."""
        return int(self.desktop.run(XTOOL, "frames", str(window_id), str(seconds)))

    def test_a_pointer_passing_over_it_draws_nothing(self):
        # The page is taller than its window and scrolls. A scrollbar that comes up at a pointer move and
        # fades out redraws the whole window for seconds; a pointer passing by (a drag on its way to a
        # file) changes nothing the page shows.
        app = self.app(data_dir=seed_data_dir(os.path.join(self.desktop.tmp, "data"))).start()
        wait_for(lambda: "dashboard" in self.desktop.mapped_labels(), what="dashboard mapped")
        window_id = self.desktop.window_ids("dashboard")[0]
        # Drawn and at rest: its load, its statistics and its fonts all come in the first seconds.
        wait_for(lambda: self.frames(window_id, 1.0) == 0, timeout=30, interval=0, what="dashboard at rest")
        info = self.desktop.window("dashboard")
        # Down the page's left margin, where nothing reacts to a hover.
        self.desktop.run("xdotool", "mousemove", str(info["x"] + 8), str(info["y"] + 100))
        counting = subprocess.Popen([XTOOL, "frames", str(window_id), "2.5"], env=self.desktop.env,
                                    stdout=subprocess.PIPE, text=True)
        self.desktop.run(XTOOL, "move", "0", "400", "20", "10")
        out, _ = counting.communicate(timeout=30)
        self.assertLessEqual(int(out), 1, "the dashboard was drawn again after a pointer move")
        self.assertEqual(app.proc.poll(), None)


if __name__ == "__main__":
    unittest.main()
