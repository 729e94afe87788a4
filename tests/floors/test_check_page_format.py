"""The page format check: silent on the real tree, and on a planted tree it
names the page sources that differ from the committed web/.prettierrc.json."""

import shutil
import unittest

from planting import ROOT, planted as planted_with

import check_page_format  # noqa: E402

WELL_FORMED = "export function twice(x: number): number {\n  return 2 * x;\n}\n"
MISFORMED = 'export function twice( x:number ):number { return 2*x }\nconst s = "double";\n'


def planted(files):
    return planted_with(files, check_page_format.CONFIG)


class CheckPageFormat(unittest.TestCase):
    def test_the_pages_read_as_the_format_writes_them(self):
        self.assertEqual(check_page_format.check(ROOT), [])

    def test_planted_misformats_are_named(self):
        root = planted({
            "web/src/shared/twice.ts": WELL_FORMED,
            "web/src/pages/wheel/twice.ts": MISFORMED,
            "tests/pages/twice.test.ts": MISFORMED,
            "web/src/pages/wheel/wheel.css": "a{color:red}\n",
        })
        try:
            misformed = ["tests/pages/twice.test.ts", "web/src/pages/wheel/twice.ts"]
            self.assertEqual(check_page_format.check(root), misformed)
            self.assertEqual(check_page_format.main(["check_page_format.py", root]), 1)
        finally:
            shutil.rmtree(root)

    def test_a_well_formed_tree_passes(self):
        root = planted({"web/src/shared/twice.ts": WELL_FORMED, "tests/pages/twice.test.ts": WELL_FORMED})
        try:
            self.assertEqual(check_page_format.check(root), [])
            self.assertEqual(check_page_format.main(["check_page_format.py", root]), 0)
        finally:
            shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main()
