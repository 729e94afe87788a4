"""A job killed halfway, with the whole program (SIGKILL to its process
group): Extract of a big tar, PDF to PNG of a long PDF and a folder Copy to
leave no folder under a final name, only the hidden one being filled, and
the next start removes that one."""

import io
import os
import sys
import tarfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from gesture import DRAGSRC, drop_on_label  # noqa: E402
from harness import E2ETestCase, choose_folder_in_dialog, wait_for  # noqa: E402
from pdf_fixture import write_pdf  # noqa: E402

TAR_MEMBERS = 60_000
PDF_PAGES = 300
TREE_FILES = 20_000


def write_tar(path, members):
    with tarfile.open(path, "w") as tar:
        for i in range(members):
            data = b"member %d\n" % i
            info = tarfile.TarInfo(f"d{i // 1000}/f{i}.txt")
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return path


def write_tree(folder, files):
    for i in range(files):
        sub = os.path.join(folder, f"s{i // 500}")
        os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, f"f{i}.bin"), "wb") as f:
            f.write(b"x" * 4096)
    return folder


@unittest.skipUnless(os.path.exists(DRAGSRC), "the drag-source fixture is not built")
class KilledJobsTest(E2ETestCase):
    def start_app(self, data_dir=None):
        return self.app(["--autostart"], data_dir=data_dir, own_process_group=True).start()

    def kill_while_filling(self, app, folder, final_name, start_job, after_drop=None):
        """Starts the job, kills the program as soon as the hidden folder of `final_name` appears in `folder`,
        checks that nothing has the final name, then starts the program again on the same data folder and
        checks that nothing of the job is left."""
        before = set(os.listdir(folder))
        hidden_prefix = "." + final_name + ".partial-"
        start_job()
        if after_drop:
            after_drop()
        # Whichever comes first: the hidden folder, or a folder under the final name.
        wait_for(lambda: any(n.startswith(hidden_prefix) or n == final_name for n in os.listdir(folder)), 120,
                 interval=0.002, what="the job's folder")
        app.kill_process_group()

        left = set(os.listdir(folder)) - before
        self.assertEqual(len(left), 1, left)
        name = left.pop()
        self.assertTrue(name.startswith(hidden_prefix), name)
        self.start_app(data_dir=app.data_dir)
        self.assertEqual(set(os.listdir(folder)), before)

    def test_extract_of_a_big_tar(self):
        app = self.start_app()
        folder = os.path.join(app.home, "work")
        os.makedirs(folder)
        archive = write_tar(os.path.join(folder, "bundle.tar"), TAR_MEMBERS)
        self.kill_while_filling(app, folder, "bundle", lambda: drop_on_label(self, app, [archive], "ctrl", "Extract",
                                                                              "tools"))

    def test_pdf_to_png_of_a_long_pdf(self):
        app = self.start_app()
        folder = os.path.join(app.home, "work")
        os.makedirs(folder)
        pdf = write_pdf(os.path.join(folder, "report.pdf"), "Page", pages=PDF_PAGES)
        self.kill_while_filling(app, folder, "report pages",
                                lambda: drop_on_label(self, app, [pdf], "shift", "PNG", "formats"))

    def test_folder_copy_to(self):
        app = self.start_app()
        source = write_tree(os.path.join(app.home, "work", "album"), TREE_FILES)
        dest = os.path.join(app.home, "dest")
        os.makedirs(dest)
        self.kill_while_filling(app, dest, "album",
                                lambda: drop_on_label(self, app, [source], "alt", "Copy to", "actions"),
                                lambda: choose_folder_in_dialog(self.desktop, "Copy to", dest))


if __name__ == "__main__":
    unittest.main()
