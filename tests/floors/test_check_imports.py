"""The page import check: silent on the real tree, and on a small planted
tree it names each import that runs across the pages with its file and line."""

import tempfile
import unittest

from planting import ROOT, plant

import check_imports  # noqa: E402


# Pages that import their own folder, shared and packages, in every form an import takes.
CLEAN = {
    "web/src/shared/bridge.ts": "import { t } from './i18n';\nexport const x = t;\n",
    "web/src/shared/i18n.ts": "export const t = (k: string) => k;\n",
    "web/src/pages/wheel/wheel.ts": ("import {\n  t,\n} from '../../shared/i18n';\nimport './wheel.css';\n"
                                     "import '@fontsource-variable/archivo';\nexport * from './wheel_model';\n"),
    "web/src/pages/wheel/wheel_model.ts": "export const y = 1;\n",
    "web/src/pages/dashboard/dashboard.ts": ("import facts from './facts.txt?raw';\n"
                                             "const later = () => import('./dashboard_model');\n"),
}


class CheckImports(unittest.TestCase):
    def test_the_pages_keep_to_their_folders(self):
        self.assertEqual(check_imports.check(ROOT), [])

    def test_a_clean_planted_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            self.assertEqual(check_imports.check(root), [])
            self.assertEqual(check_imports.main(["check_imports.py", root]), 0)

    def test_planted_faults_are_named_by_file_and_line(self):
        cases = [
            ("shared imports a page",
             {"web/src/shared/bridge.ts": "import { t } from './i18n';\nimport '../pages/wheel/wheel_model';\n"},
             "web/src/shared/bridge.ts:2: shared imports '../pages/wheel/wheel_model' of the wheel page"),
            ("a page imports another page, over several lines",
             {"web/src/pages/dashboard/dashboard.ts": "import {\n  y,\n} from '../wheel/wheel_model';\n"},
             ("web/src/pages/dashboard/dashboard.ts:3: the dashboard page imports '../wheel/wheel_model' "
              "of the wheel page")),
            ("a page loads another page later",
             {"web/src/pages/dashboard/dashboard.ts": "const later = () => import('../wheel/wheel');\n"},
             "web/src/pages/dashboard/dashboard.ts:1: the dashboard page imports '../wheel/wheel' of the wheel page"),
            ("a page reaches out of the sources",
             {"web/src/pages/wheel/wheel.ts": "import '../../../../tests/pages/page_support';\n"},
             "web/src/pages/wheel/wheel.ts:1: imports '../../../../tests/pages/page_support' from outside web/src"),
        ]
        for why, files, expected in cases:
            with self.subTest(why), tempfile.TemporaryDirectory() as root:
                plant(root, {**CLEAN, **files})
                self.assertEqual(check_imports.check(root), [expected])
                self.assertEqual(check_imports.main(["check_imports.py", root]), 1)


if __name__ == "__main__":
    unittest.main()
