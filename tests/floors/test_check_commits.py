"""The commit check: silent on the real history, and on a planted history it
names the commits after the baseline whose messages run past 72 columns; it
passes with a note where there is no history to read."""

import os
import subprocess
import tempfile
import unittest

from planting import ROOT

import check_commits  # noqa: E402
LONG = "x" * 73


def git(root, *args):
    identity = ["-c", "user.name=Test", "-c", "user.email=test@example.invalid", "-c", "commit.gpgsign=false"]
    return subprocess.run(["git", *identity, "-C", root, *args], check=True, capture_output=True,
                          text=True).stdout.strip()


def commit(root, message):
    with open(os.path.join(root, "log.txt"), "a", encoding="utf-8") as f:
        f.write(message)
    git(root, "add", "log.txt")
    git(root, "commit", "-q", "-m", message)
    return git(root, "rev-parse", "HEAD")


def record_baseline(root, commit_id):
    os.makedirs(os.path.join(root, "tools"), exist_ok=True)
    with open(os.path.join(root, check_commits.BASELINE_FILE), "w", encoding="utf-8") as f:
        f.write(f"# planted\n{commit_id}\n")


class CheckCommits(unittest.TestCase):
    def test_the_history_keeps_to_the_width(self):
        faults, _note = check_commits.check(ROOT)
        self.assertEqual(faults, [])

    def test_planted_long_lines_after_the_baseline_are_named(self):
        with tempfile.TemporaryDirectory() as root:
            git(root, "init", "-q")
            commit(root, f"old: before the check\n\n{LONG}\n")
            start = commit(root, "base: the baseline\n\nA body.\n")
            record_baseline(root, start)
            commit(root, "pages: a good message\n\nA body that keeps to the width,\nline after line.\n")
            subject = commit(root, "pages: " + "y" * 70 + "\n\nA body.\n")
            body = commit(root, f"pages: a fine subject\n\nA first line.\n{LONG}\n")
            faults, note = check_commits.check(root)
            self.assertIsNone(note)
            self.assertEqual(sorted(faults), sorted([
                f"{subject[:7]}: subject of 77 columns (at most 72)",
                f"{body[:7]}: line 4 of 73 columns (at most 72): {LONG[:40]}…",
            ]))
            self.assertEqual(check_commits.main(["check_commits.py", root]), 1)

            # A baseline that is not in the history is a fault, not a pass.
            record_baseline(root, "0" * 40)
            faults, note = check_commits.check(root)
            self.assertEqual(faults, ["0000000 (named in tools/commits_checked_from) is not in this history"])

    def test_without_the_history_it_passes_with_a_note(self):
        with tempfile.TemporaryDirectory() as plain, tempfile.TemporaryDirectory() as origin, \
                tempfile.TemporaryDirectory() as shallow_parent:
            record_baseline(plain, "0" * 40)
            faults, note = check_commits.check(plain)
            self.assertEqual((faults, note), ([], "no git history here: commit messages not checked"))
            self.assertEqual(check_commits.main(["check_commits.py", plain]), 0)

            git(origin, "init", "-q")
            start = commit(origin, "base: the baseline\n\nA body.\n")
            commit(origin, f"pages: later\n\n{LONG}\n")
            record_baseline(origin, start)
            git(origin, "add", "tools")
            commit(origin, "tools: the baseline file\n\nA body.\n")
            shallow = os.path.join(shallow_parent, "clone")
            git(shallow_parent, "clone", "-q", "--depth", "1", f"file://{origin}", shallow)
            faults, note = check_commits.check(shallow)
            self.assertEqual(faults, [])
            self.assertEqual(note, f"a shallow clone without {start[:7]}: commit messages not checked")


if __name__ == "__main__":
    unittest.main()
