"""Audio and video outputs where things go wrong: a folder too small for the
output fails as a full disk and publishes nothing; a program killed in the
middle of a conversion takes its ffmpeg with it, and its next start removes
what the killed run left unfinished, and nothing else."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import E2ETestCase, wait_for  # noqa: E402

try:
    from gesture import DRAGSRC, convert_by_drop, open_wheel  # noqa: E402
except ImportError:  # the drag fixture is not part of this tree yet
    DRAGSRC = None

FFMPEG = shutil.which("ffmpeg")


def make_clip(path, *args):
    subprocess.run([FFMPEG, "-hide_banner", "-loglevel", "error", "-y", *args, path], check=True)
    return path


def listing(folder):
    return sorted(os.listdir(folder))


def ffmpeg_running_on(path):
    out = subprocess.run(["pgrep", "-f", path], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and FFMPEG, "the drag-source fixture or ffmpeg is missing")
class MediaOutputTest(E2ETestCase):
    def small_folder(self, sources, free_kib):
        """A folder holding copies of `sources` with only `free_kib` KiB of room
        left: a tmpfs as root, else a folder whose ffmpeg may write no file
        larger than that. Answers the folder, the copies and the program's
        environment."""
        folder = tempfile.mkdtemp(prefix="small-", dir=self.desktop.tmp)
        env = {}
        if os.geteuid() == 0:
            pages = sum(-(-os.path.getsize(f) // 4096) for f in sources)
            subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={pages * 4 + free_kib}k", "tmpfs", folder], check=True)
            self.addCleanup(lambda: subprocess.run(["umount", "-l", folder], check=False))
        else:
            wrapper = os.path.join(self.desktop.tmp, "ffmpeg-limited")
            with open(wrapper, "w") as f:
                f.write(f"#!/bin/sh\ntrap '' XFSZ\nulimit -f {free_kib * 2}\nexec '{FFMPEG}' \"$@\"\n")
            os.chmod(wrapper, 0o755)
            env = {"CORVALIND_FFMPEG": wrapper}
        copies = [shutil.copy(f, folder) for f in sources]
        return folder, copies, env

    def test_outputs_that_do_not_fit_fail_as_a_full_disk_and_leave_nothing(self):
        made = tempfile.mkdtemp(prefix="sources-", dir=self.desktop.tmp)
        # Noise does not compress: no target of it fits in 16 KiB.
        noise = make_clip(os.path.join(made, "noise.wav"), "-f", "lavfi", "-i",
                          "anoisesrc=duration=8:sample_rate=16000:amplitude=0.5", "-ac", "1")
        film = make_clip(os.path.join(made, "film.mkv"), "-f", "lavfi", "-i",
                         "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-preset", "ultrafast",
                         "-qp", "18")
        folder, (noise, film), env = self.small_folder([noise, film], 16)
        app = self.app(["--autostart"], env=env).start()
        before = listing(folder)
        # A WAV is offered no WAV target: AIFF stands for the uncompressed output.
        for source, target in [(noise, "AIFF"), (noise, "MP3"), (noise, "FLAC"), (film, "MP4")]:
            with self.subTest(target=target):
                result = convert_by_drop(self, app, source, target)[-1]
                self.assertEqual(result["msg"], f"Couldn't convert {os.path.basename(source)}: the disk is full.")
                self.assertIsNone(result["id"])
                self.assertEqual(listing(folder), before)  # nothing published, nothing hidden left
        self.assertFalse(os.path.exists(os.path.join(app.data_dir, "stats.json")))

    def start_long_conversion(self, app, source):
        """Drops `source` on WEBM and returns once ffmpeg is at work on it."""
        before = len(app.events("cv:toast"))
        gesture, opened = open_wheel(self, app, [source])
        gesture.move_to_segment(opened["segs"].index("WEBM"))
        self.assertTrue(gesture.release()["dispatched"])
        wait_for(lambda: [e for e in app.events("cv:toast")[before:] if e["payload"]["work"]], 15,
                 what="the progress toast")
        wait_for(lambda: ffmpeg_running_on(source), 15, what="ffmpeg at work")
        gesture.cleanup()

    def kill(self, app):
        app.proc.send_signal(signal.SIGKILL)
        app.proc.wait(5)

    def test_a_killed_program_leaves_no_ffmpeg_and_its_next_start_cleans_up(self):
        first = self.app(["--autostart"]).start()
        folder = os.path.join(first.home, "films")
        os.makedirs(folder)
        source = make_clip(os.path.join(folder, "long.mkv"), "-f", "lavfi", "-i",
                           "testsrc2=size=640x360:rate=25:duration=120", "-c:v", "libx264", "-preset", "ultrafast")

        # Killed 2 s into the conversion: ffmpeg ends with it.
        self.start_long_conversion(first, source)
        time.sleep(2)
        self.kill(first)
        wait_for(lambda: not ffmpeg_running_on(source), 2, interval=0.05, what="ffmpeg gone with the program")
        left = listing(folder)
        self.assertIn("long.webm", left)  # the claimed name, still empty
        self.assertEqual(os.path.getsize(os.path.join(folder, "long.webm")), 0)
        self.assertTrue(any(n.startswith(".long.webm.partial-") for n in left), left)

        # The next start removes what the killed run left, and nothing else.
        second = self.app(["--autostart"], data_dir=first.data_dir)
        second.start()
        wait_for(lambda: listing(folder) == ["long.mkv"], 10, what="the leftovers removed")

        # A file another program put under the claimed name meanwhile stays.
        self.start_long_conversion(second, source)
        self.kill(second)
        wait_for(lambda: not ffmpeg_running_on(source), 2, interval=0.05, what="ffmpeg gone with the program")
        os.remove(os.path.join(folder, "long.webm"))
        with open(os.path.join(folder, "long.webm"), "w") as f:
            f.write("another program's")
        third = self.app(["--autostart"], data_dir=first.data_dir)
        third.start()
        wait_for(lambda: not any(n.startswith(".long.webm.partial-") for n in listing(folder)), 10,
                 what="the private folder removed")
        self.assertEqual(listing(folder), ["long.mkv", "long.webm"])
        with open(os.path.join(folder, "long.webm")) as f:
            self.assertEqual(f.read(), "another program's")


if __name__ == "__main__":
    unittest.main()
