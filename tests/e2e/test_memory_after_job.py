"""Memory given back after work: 10 s after a 64-file picture job and an
editor session (a 12-megapixel JPEG opened by a Ctrl drop on Crop and saved
with Ctrl+S), all of the program's processes together hold at most 128 MiB
more than 10 s after start (bench/memory_after_job.py measures the 64 MiB
target and where the memory is, per process). Judged on what the processes
own (their PSS less its file-backed part): the shares of shared libraries'
code rise and fall by tens of MiB as other programs on the machine start and
stop."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import process_memory as pm  # noqa: E402
from gesture import DRAGSRC  # noqa: E402
from harness import E2ETestCase  # noqa: E402

SETTLE = 10.0
BOUND_MIB = 128


@unittest.skipUnless(DRAGSRC and os.path.exists(DRAGSRC) and shutil.which("ffmpeg"),
                     "the drag-source fixture or ffmpeg is missing")
class MemoryAfterJobTest(E2ETestCase):
    def test_job_and_editor_session_are_given_back(self):
        app = self.app(env={"LC_ALL": "C"}).start()
        folder = os.path.join(app.home, "pictures")
        os.makedirs(folder)
        idle = pm.settle(app.proc.pid, SETTLE)
        pm.picture_job(self, app, folder)
        pm.editor_session(self.desktop, app, folder)
        after = pm.settle(app.proc.pid, SETTLE)

        grown = pm.mib(after["all"]["owned"] - idle["all"]["owned"])
        print(f"\nmemory, load {os.getloadavg()[0]:.1f}: idle {pm.describe(idle)}; 10 s after the job and the "
              f"editor {pm.describe(after)}; owned +{grown:.0f} MiB, PSS "
              f"{pm.mib(after['all']['total'] - idle['all']['total']):+.0f} MiB", file=sys.stderr)
        self.assertLess(grown, BOUND_MIB, f"idle: {pm.describe(idle)}; after: {pm.describe(after)}")


if __name__ == "__main__":
    unittest.main()
