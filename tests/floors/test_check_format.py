"""The format check: silent on the real tree, and on a planted tree it names
the file that differs from the committed .clang-format."""

import shutil
import unittest

from planting import ROOT, planted as planted_with

import check_format  # noqa: E402

WELL_FORMED = "#pragma once\n\nnamespace corvalind {\n\nint twice(int x) { return 2 * x; }\n\n}  // namespace corvalind\n"
MISFORMED = "#pragma once\nnamespace corvalind {\nint twice( int x ){\n  return 2*x;}\n}\n"


def planted(files):
    return planted_with(files, ".clang-format")


class CheckFormat(unittest.TestCase):
    def test_the_tree_reads_as_the_format_writes_it(self):
        self.assertEqual(check_format.check(ROOT), [])

    def test_a_planted_misformat_is_named(self):
        root = planted({"src/base/twice.hpp": WELL_FORMED, "src/convert/twice.hpp": MISFORMED,
                        "tests/fuzz/corpus/x/seed.cpp": MISFORMED})
        try:
            faults = check_format.check(root)
            self.assertEqual(len(faults), 1)
            self.assertIn("src/convert/twice.hpp:3:", faults[0])
            self.assertNotIn("src/base/twice.hpp", faults[0])
            self.assertNotIn("corpus", faults[0])
            self.assertEqual(check_format.main(["check_format.py", root]), 1)
        finally:
            shutil.rmtree(root)

    def test_a_well_formed_tree_passes(self):
        root = planted({"src/base/twice.hpp": WELL_FORMED})
        try:
            self.assertEqual(check_format.check(root), [])
            self.assertEqual(check_format.main(["check_format.py", root]), 0)
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
