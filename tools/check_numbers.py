#!/usr/bin/env python3
"""Names every number conversion in the sources that follows the C library's
locale: under a decimal-comma locale (which GTK sets from the desktop's) it
writes "1,5" into a file or a command line, or stops reading at the point.
Numbers to and from text go through src/base/numbers.hpp instead. Found:

- a printf- or scanf-family floating conversion (%f, %.3g, %e, %a ...) in a
  string literal;
- a call of strtod, strtof, strtold, atof, std::stod, std::stof or std::stold;
- a floating value through a C++ stream: a floating-point manipulator, or
  << / >> of a floating literal, a cast to double or float, or a name the
  file declares double or float (in a file that includes a stream header);
- std::to_string of a floating literal, a cast to double or float, or a name
  the file declares double or float.

Prints one line per fault ("file:line: why") and exits 1 when there is any.

    check_numbers.py [ROOT]    (ROOT defaults to the tree this file lies in)
"""

import os
import re
import sys

from check_includes import sources

# The one module that may convert numbers: it does so with std::to_chars and std::from_chars.
EXEMPT = {"src/base/numbers.hpp", "src/base/numbers.cpp"}
FLOAT_CONVERSION = re.compile(r"%[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*)?)?(?:l|L|ll|q)?[fFgGeEaA]")
LOCALE_READERS = re.compile(r"\b(strtod|strtof|strtold|atof|stod|stof|stold)\s*\(")
STREAM_HEADER = re.compile(r"^\s*#\s*include\s*<(sstream|iostream|fstream|ostream|istream|iomanip|strstream)>")
MANIPULATOR = re.compile(r"\bstd::(fixed|scientific|hexfloat|defaultfloat|setprecision)\b")
FLOAT_LITERAL = r"[-+]?(?:\d+\.\d*|\.\d+|\d+(?=[eE]))(?:[eE][-+]?\d+)?[fFlL]?\b"
FLOAT_CAST = r"(?:(?:double|float)\s*\(|static_cast\s*<\s*(?:long\s+)?(?:double|float)\s*>)"
FLOAT_DECLARATION = re.compile(r"\b(?:long\s+)?(?:double|float)\s*&?\s+(\w+)\s*(?=[=;,)\[{]|$)")


def code_lines(text):
    """The text line by line with comments blanked and string literals taken
    out: answers [(code, [literal bodies])] with one entry per line."""
    lines = [["", []]]
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            lines.extend(["", []] for _ in range(text.count("\n", i, end)))
            i = end
            continue
        raw = re.match(r'(?:u8|[uUL])?R"([^()\\ ]{0,16})\(', text[i:i + 24])
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            start = i + raw.end()
            end = text.find(close, start)
            end = n if end < 0 else end
            lines[-1][1].append(text[start:end])
            lines[-1][0] += '""'
            lines.extend(["", []] for _ in range(text.count("\n", i, end)))
            i = end + len(close)
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            if c == '"':
                lines[-1][1].append(text[i + 1:j])
            lines[-1][0] += c + c
            i = j + 1
            continue
        if c == "\n":
            lines.append(["", []])
        else:
            lines[-1][0] += c
        i += 1
    return lines


def floating_conversion(literal):
    """The first floating conversion of a format text, "%%" read as a percent sign."""
    i = 0
    while True:
        i = literal.find("%", i)
        if i < 0:
            return None
        if literal.startswith("%%", i):
            i += 2
            continue
        m = FLOAT_CONVERSION.match(literal, i)
        if m:
            return m.group(0)
        i += 1


def check_file(rel, text):
    lines = code_lines(text)
    code = "\n".join(line for line, _ in lines)
    floating_names = set(FLOAT_DECLARATION.findall(code))
    names = r"\b(?:" + "|".join(sorted(map(re.escape, floating_names))) + r")\b(?!\s*[(.\[]|->)" if floating_names \
        else r"(?!)"
    streamed = re.compile(r"(?:<<|>>)\s*(?:" + FLOAT_LITERAL + "|" + FLOAT_CAST + "|" + names + ")")
    stringified = re.compile(r"\bto_string\s*\(\s*(?:" + FLOAT_LITERAL + "|" + FLOAT_CAST + "|" + names + r"\s*\))")
    streams = any(STREAM_HEADER.match(line) for line in text.splitlines())
    faults = []  # one line per fault and line: two calls on a line are one fault to mend
    for number, (line, literals) in enumerate(lines, 1):
        where = f"{rel}:{number}"
        for literal in literals:
            conversion = floating_conversion(literal)
            if conversion:
                faults.append(f'{where}: the floating conversion "{conversion}" follows the locale')
        for m in LOCALE_READERS.finditer(line):
            faults.append(f"{where}: {m.group(1)} reads numbers by the locale")
        if streams:
            for m in MANIPULATOR.finditer(line):
                faults.append(f"{where}: std::{m.group(1)} formats a floating value through a stream")
            if streamed.search(line):
                faults.append(f"{where}: a floating value through a stream follows the locale")
        if stringified.search(line):
            faults.append(f"{where}: std::to_string of a floating value follows the locale")
    return list(dict.fromkeys(faults))


def check(root):
    faults = []
    for rel in sources(root):
        if rel in EXEMPT:
            continue
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            faults.extend(check_file(rel, f.read()))
    return faults


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} locale-dependent number conversion(s): write and read numbers through "
              "src/base/numbers.hpp", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
