#!/usr/bin/env python3
"""Tests of the troff manual pages made by text_to_troff.py: small pages of each layout
come out of groff as they were written, layouts it cannot read are refused, and the
project's pages (given as pairs PLAIN GENERATED) render without a groff warning and with
every word of their plain text in order. Exits 77 (skipped) when groff is missing."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import text_to_troff  # noqa: E402

HEADER = "X(1)                       Fixture manual                       X(1)\n\n"
FOOTER = "\nfixture 1.0                                                   X(1)\n"

# {name, plain text of the sections, what groff shows (None: the same text)}.
LAYOUTS = [
    ("paragraphs are filled and keep their spacing", """\
DESCRIPTION
       A first sentence.
       A second one, with   three blanks kept.

       Another paragraph.
""", """\
DESCRIPTION
       A first sentence. A second one, with   three blanks kept.

       Another paragraph.
"""),
    ("synopsis lines stay as laid out", """\
SYNOPSIS
       x [-a] [-b level]
         [file ...]

       x -h
       x -v
""", None),
    ("tags inline, on their own line, several for one text", """\
OPTIONS
       -a     Inline tag, its text
              going on below.

       -c
              A short tag on its own line stays there.

       -b level
              A long tag.

       one
       two    Two tags, the second inline.

       three
       four
              Two tags on their own lines.
""", """\
OPTIONS
       -a     Inline tag, its text going on below.

       -c
              A short tag on its own line stays there.

       -b level
              A long tag.

       one
       two    Two tags, the second inline.

       three
       four
              Two tags on their own lines.
"""),
    ("an item's further paragraphs and code, code after a paragraph", """\
EXAMPLES
       -a     First paragraph.

              Second paragraph of the same item.

                  code inside the item
                    indented code

       Back at the margin.

              code after a paragraph
              more code
""", None),
    ("characters troff would read otherwise", """\
SPECIAL
       .a dot first
       'a quote first
       back\\slash "dq" `ga` ^ha ~ti caf\u00e9 -- a-b \\fB \\- \\e
""", """\
SPECIAL
       .a dot first 'a quote first back\\slash "dq" `ga` ^ha ~ti caf\u00e9 -- a-b
       \\fB \\- \\e
"""),
]

# {name, page, section asked for} that must be refused.
REFUSED = [
    ("no header", "NAME\n       x - y\n", "1"),
    ("text before the first heading", HEADER + "       stray\nNAME\n       x - y\n", "1"),
    ("header of another section", HEADER + "NAME\n       x - y\n", "8"),
    ("no text", HEADER + "NAME\n", "1"),
]


def render(troff):
    """What groff shows for a troff page at 78 columns, and its warnings."""
    run = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-rLL=78n", "-P-cbou"],
                         input=troff.encode(), capture_output=True, check=True)
    return run.stdout.decode(), run.stderr.decode()


def body(shown):
    """The rendered page without its header and footer lines."""
    lines = shown.splitlines()[1:-1]
    return "\n".join(lines).strip("\n") + "\n"


class LayoutTest(unittest.TestCase):
    def test_layouts_come_out_as_written(self):
        for name, text, expected in LAYOUTS:
            with self.subTest(name):
                shown, warnings = render(text_to_troff.to_troff(HEADER + text + FOOTER, "1"))
                self.assertEqual(warnings, "")
                self.assertEqual(body(shown), expected or text)

    def test_header_and_footer(self):
        shown, _ = render(text_to_troff.to_troff(HEADER + LAYOUTS[0][1] + FOOTER))
        lines = shown.splitlines()
        self.assertEqual(lines[0].split(), ["X(1)", "Fixture", "manual", "X(1)"])
        self.assertEqual(lines[-1].split(), ["fixture", "1.0", "X(1)"])

    def test_unreadable_layouts_are_refused(self):
        for name, text, section in REFUSED:
            with self.subTest(name):
                with self.assertRaises(text_to_troff.LayoutError):
                    text_to_troff.to_troff(text, section)


class ProjectPagesTest(unittest.TestCase):
    pages = []  # (plain, generated) pairs from the command line

    def test_pages_render_cleanly_with_every_word(self):
        self.assertTrue(self.pages, "no page given")
        for plain, generated in self.pages:
            with self.subTest(os.path.basename(plain)):
                with open(plain, encoding="utf-8") as f:
                    words = f.read().split()
                with open(generated, encoding="ascii") as f:
                    shown, warnings = render(f.read())
                self.assertEqual(warnings, "")
                self.assertEqual(shown.split(), words)

    def test_name_section_is_indexed(self):
        if not shutil.which("lexgrog"):
            self.skipTest("lexgrog (man-db) is not installed")
        for plain, generated in self.pages:
            with self.subTest(os.path.basename(plain)):
                name = os.path.basename(plain)[:-len(".man")]
                found = subprocess.run(["lexgrog", generated], capture_output=True, text=True)
                self.assertEqual(found.returncode, 0, found.stdout + found.stderr)
                self.assertIn('"%s - ' % name, found.stdout)


if __name__ == "__main__":
    if not shutil.which("groff"):
        print("groff is not installed: the manual pages cannot be rendered")
        sys.exit(77)
    arguments = sys.argv[1:]
    if len(arguments) % 2:
        sys.exit("usage: manpage_test.py [PLAIN GENERATED]...")
    ProjectPagesTest.pages = list(zip(arguments[::2], arguments[1::2]))
    unittest.main(argv=sys.argv[:1], verbosity=2)
