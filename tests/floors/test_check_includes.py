"""The include check: silent on the real tree, and on a small planted tree it
names every kind of fault with its file and line."""

import os
import tempfile
import unittest

from planting import ROOT, plant

import check_includes  # noqa: E402


# A tree that keeps to the floors: each floor includes only what lies below it.
CLEAN = {
    "src/base/result.hpp": "#pragma once\n#include <string>\n",
    "src/platform/shell.hpp": '#pragma once\n#include "base/result.hpp"\n',
    "src/media/probe.hpp": '#pragma once\n#include "base/result.hpp"\n',
    "src/convert/svg.cpp": '#include <glib.h>\n#include "media/probe.hpp"\n',
    "src/lib/jobs/job.cpp": '#include "platform/shell.hpp"\n#include "media/probe.hpp"\n#include "lib/app/app.hpp"\n',
    "src/lib/app/app.hpp": '#pragma once\n#include "platform/shell.hpp"\n',
    "src/platform/linux/shell.cpp": ('#include <gtk/gtk.h>\n#include "platform/shell.hpp"\n'
                                     '#include "platform/linux/shell.hpp"\n#include "embedded/icons.hpp"\n'),
    "src/platform/linux/shell.hpp": "#pragma once\n",
    "src/main.cpp": '#include "lib/app/app.hpp"\n#include "platform/linux/shell.hpp"\n',
    "config/app_config.hpp": '#pragma once\n#include "base/result.hpp"\n',
}


class CheckIncludes(unittest.TestCase):
    def test_the_tree_keeps_to_the_floors(self):
        self.assertEqual(check_includes.check(ROOT), [])

    def test_a_clean_planted_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            self.assertEqual(check_includes.check(root), [])

    def test_planted_faults_are_named_by_file_and_line(self):
        cases = [
            ("a format includes the application",
             {"src/media/probe.cpp": '#include <string>\n#include "lib/app/app.hpp"\n'},
             'src/media/probe.cpp:2: format floor includes "lib/app/app.hpp" of the application floor'),
            ("a desktop header in the application",
             {"src/lib/jobs/job.hpp": "#pragma once\n#include <glib.h>\n"},
             "src/lib/jobs/job.hpp:2: desktop header <glib.h> outside src/platform/linux"),
            ("a desktop header in a converter other than the SVG codec",
             {"src/convert/png.cpp": "#include <gdk/gdk.h>\n"},
             "src/convert/png.cpp:1: desktop header <gdk/gdk.h> outside src/platform/linux"),
            ("X11 in a platform interface",
             {"src/platform/trigger.hpp": "#pragma once\n#include <X11/Xlib.h>\n"},
             "src/platform/trigger.hpp:2: desktop header <X11/Xlib.h> outside src/platform/linux"),
            ("the Linux platform includes the core",
             {"src/platform/linux/socket.cpp": '#include "platform/shell.hpp"\n#include "lib/app/app.hpp"\n'},
             'src/platform/linux/socket.cpp:2: platform_linux floor includes "lib/app/app.hpp" of the application floor'),
            ("the Linux platform includes a converter",
             {"src/platform/linux/icons.cpp": '#include "media/probe.hpp"\n'},
             'src/platform/linux/icons.cpp:1: platform_linux floor includes "media/probe.hpp" of the format floor'),
            ("a platform interface includes its implementation",
             {"src/platform/tray.hpp": '#pragma once\n#include "platform/linux/shell.hpp"\n'},
             ['src/platform/tray.hpp:2: platform floor includes "platform/linux/shell.hpp" of the platform_linux floor',
              "src/platform/tray.hpp:2: folders src/platform and src/platform/linux include each other"
              " (back at src/platform/linux/shell.cpp:2)"]),
            ("the base includes a converter",
             {"src/base/names.cpp": '#include "archive/zip.hpp"\n', "src/archive/zip.hpp": "#pragma once\n"},
             'src/base/names.cpp:1: base floor includes "archive/zip.hpp" of the format floor'),
            ("two folders include each other",
             {"src/lib/wheel/drop.cpp": '#include "lib/jobs/job.hpp"\n',
              "src/lib/jobs/job.hpp": '#pragma once\n\n#include "lib/wheel/drop.hpp"\n',
              "src/lib/wheel/drop.hpp": "#pragma once\n"},
             "src/lib/jobs/job.hpp:3: folders src/lib/jobs and src/lib/wheel include each other"
             " (back at src/lib/wheel/drop.cpp:1)"),
            ("three folders include each other round a ring",
             {"src/lib/wheel/drop.cpp": '#include "lib/jobs/job.hpp"\n',
              "src/lib/jobs/job.cpp": '#include "lib/tools/form.hpp"\n',
              "src/lib/tools/form.cpp": '\n#include "lib/wheel/drop.hpp"\n',
              "src/lib/jobs/job.hpp": "#pragma once\n", "src/lib/tools/form.hpp": "#pragma once\n",
              "src/lib/wheel/drop.hpp": "#pragma once\n"},
             "src/lib/jobs/job.cpp:1: folders src/lib/jobs, src/lib/tools and src/lib/wheel include each other"
             " round a ring (src/lib/jobs -> src/lib/tools -> src/lib/wheel -> src/lib/jobs;"
             " then at src/lib/tools/form.cpp:2, src/lib/wheel/drop.cpp:1)"),
            ("a converter includes one that stands on it",
             {"src/convert/png.cpp": '#include "imagefx/crop.hpp"\n', "src/imagefx/crop.hpp": "#pragma once\n"},
             "src/convert/png.cpp:1: src/convert includes src/imagefx, which stands on it"),
            ("a converter low in a chain includes the top of it",
             {"src/archive/zip.cpp": '#include "epub/book.hpp"\n', "src/epub/book.hpp": "#pragma once\n"},
             "src/archive/zip.cpp:1: src/archive includes src/epub, which stands on it"),
            ("two converters the order does not rank",
             {"src/imagefx/join.cpp": '#include "archive/zip.hpp"\n', "src/archive/zip.hpp": "#pragma once\n"},
             "src/imagefx/join.cpp:1: src/imagefx includes src/archive, and the converters' order puts neither"
             " below the other"),
        ]
        for name, files, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, CLEAN)
                plant(root, files)
                self.assertEqual(check_includes.check(root), expected if isinstance(expected, list) else [expected])

    def test_the_order_reaches_through_a_chain(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/epub/book.cpp": '#include "archive/zip.hpp"\n', "src/archive/zip.hpp": "#pragma once\n",
                         "src/pdf_tools/engine/engine.cpp": '#include "pdf_tools/binding.hpp"\n',
                         "src/pdf_tools/binding.hpp": '#pragma once\n#include "convert/png.hpp"\n',
                         "src/convert/png.hpp": "#pragma once\n"})
            self.assertEqual(check_includes.check(root), [])

    def test_the_command_fails_on_a_fault(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            plant(root, {"src/archive/zip.cpp": '#include "lib/app/app.hpp"\n'})
            self.assertEqual(check_includes.main(["check_includes.py", root]), 1)
            self.assertEqual(check_includes.main(["check_includes.py", os.path.join(root, "missing")]), 0)


if __name__ == "__main__":
    unittest.main()
