"""The number-conversion check: silent on the real tree and on planted
conversions that do not follow the locale, and each planted locale-dependent
conversion is named by its file and line."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_numbers  # noqa: E402
from test_check_includes import ROOT, plant  # noqa: E402

# Conversions that read and write the same in every locale, and look-alikes of the faults.
CLEAN = {
    "src/base/numbers.cpp": 'std::string f(double v) { std::snprintf(b, 9, "%.2f", v); return std::stod(t); }\n',
    "src/convert/pdf.cpp": ('out += "%%EOF\\n";  // "%.2f" in a comment\n'
                            'std::snprintf(e, 21, "%010zu 00000 n \\n", offset);\n'
                            'std::snprintf(n, 8, "page-%03d.%s", number, ext);\n'
                            '/* strtod("1.5") and\n   "%g" in a block comment */\n'
                            'append(std::to_string(count) + " 0 obj");\n'
                            'const double scale = 0.5;\n'
                            'const int shifted = fixed >> 16;\n'
                            'std::to_chars(b, b + 32, scale);\n'
                            'const auto seconds = parse_floating_point("2.5");\n'
                            'std::string percent = "100%";\n'
                            'auto raw = R"(stod is a word here)";\n'),
    "src/platform/linux/login.cpp": ('#include <sstream>\n'
                                     'std::stringstream content;\n'
                                     'content << in.rdbuf() << "Name=" << name << count;\n'
                                     'int width = 3;\n'),
}


class CheckNumbers(unittest.TestCase):
    def test_the_tree_converts_numbers_only_in_the_one_module(self):
        self.assertEqual(check_numbers.check(ROOT), [])

    def test_conversions_that_do_not_follow_the_locale_pass(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, CLEAN)
            self.assertEqual(check_numbers.check(root), [])

    def test_planted_faults_are_named_by_file_and_line(self):
        cases = [
            ("printf of a fraction", {"src/convert/pdf.cpp": 'int a;\nstd::snprintf(b, 64, "%.2f", double(v));\n'},
             'src/convert/pdf.cpp:2: the floating conversion "%.2f" follows the locale'),
            ("a format held for later, with flags and a length",
             {"src/video_tools/common.cpp": 'std::string s = format_with("%+08.3lf s", v);\n'},
             'src/video_tools/common.cpp:1: the floating conversion "%+08.3lf" follows the locale'),
            ("%g after an escaped percent sign", {"src/lib/stats.cpp": 'fprintf(f, "100%% of %g", v);\n'},
             'src/lib/stats.cpp:1: the floating conversion "%g" follows the locale'),
            ("scanf of an exponent form", {"src/convert/hdr.cpp": 'std::sscanf(s, "EXPOSURE=%e", &x);\n'},
             'src/convert/hdr.cpp:1: the floating conversion "%e" follows the locale'),
            ("a precision given as an argument", {"src/media/a.cpp": 'printf("%.*f", 3, v);\n'},
             'src/media/a.cpp:1: the floating conversion "%.*f" follows the locale'),
            ("strtod", {"src/imagefx/canvas.cpp": "\n\nconst double v = std::strtod(part.c_str(), &end);\n"},
             "src/imagefx/canvas.cpp:3: strtod reads numbers by the locale"),
            ("atof and stod, one fault a line",
             {"src/lib/tools/form.cpp": "double a = atof(t);\ndouble b = std::stod(t), c = std::stod(u);\n"},
             ["src/lib/tools/form.cpp:1: atof reads numbers by the locale",
              "src/lib/tools/form.cpp:2: stod reads numbers by the locale"]),
            ("a double through a string stream",
             {"src/lib/settings/out.cpp": "#include <sstream>\nvoid f(double ratio) {\n  std::ostringstream o;\n"
                                          "  o << \"r=\" << ratio;\n}\n"},
             "src/lib/settings/out.cpp:4: a floating value through a stream follows the locale"),
            ("a stream manipulator and a floating literal",
             {"src/lib/log.cpp": "#include <iomanip>\nout << std::setprecision(3) << 0.5;\n"},
             ["src/lib/log.cpp:2: std::setprecision formats a floating value through a stream",
              "src/lib/log.cpp:2: a floating value through a stream follows the locale"]),
            ("a floating value read from a stream",
             {"src/epub/opf.cpp": "#include <sstream>\nfloat version = 0;\nin >> version;\n"},
             "src/epub/opf.cpp:3: a floating value through a stream follows the locale"),
            ("std::to_string of a double",
             {"src/lib/jobs/report.cpp": "const double mb = 2.5;\ntext += std::to_string(mb);\n"
                                         "text += std::to_string(static_cast<double>(n));\n"},
             ["src/lib/jobs/report.cpp:2: std::to_string of a floating value follows the locale",
              "src/lib/jobs/report.cpp:3: std::to_string of a floating value follows the locale"]),
            ("a header of the application floor",
             {"src/lib/app/app.hpp": '#pragma once\ninline auto x = std::stof("1");\n'},
             "src/lib/app/app.hpp:2: stof reads numbers by the locale"),
        ]
        for name, files, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                plant(root, {**CLEAN, **files})
                self.assertEqual(check_numbers.check(root), expected if isinstance(expected, list) else [expected])

    def test_the_command_exits_1_on_a_fault(self):
        with tempfile.TemporaryDirectory() as root:
            plant(root, {"src/media/a.cpp": 'printf("%f", v);\n'})
            self.assertEqual(check_numbers.main(["check_numbers.py", root]), 1)
            plant(root, {"src/media/a.cpp": 'printf("%d", n);\n'})
            self.assertEqual(check_numbers.main(["check_numbers.py", root]), 0)


if __name__ == "__main__":
    unittest.main()
