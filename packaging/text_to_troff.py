#!/usr/bin/env python3
"""Turns a manual page kept as plain text (docs/NAME.man, the layout that `tsh -h` prints)
into a troff page for the man macros, so that the installed NAME.1 and the text beside the
binary come from one source and cannot drift apart.

The plain layout it reads:
  NAME(1)            Title of the manual            NAME(1)      header, first line
  SECTION TITLE                                                  at the left margin
         Text indented by the margin (7): a paragraph, filled when shown.
         tag  text                 a tagged paragraph: the tag at the margin and the
         another tag                 text deeper, on the tag's line after two or more
                text ...             blanks or on the lines below it
                more text          another paragraph of the same item (after a blank)
                    code           lines deeper than the text around them: kept as laid out
  Source of the page                                 NAME(1)      footer, last line
SYNOPSIS sections are kept as laid out. Usage: text_to_troff.py INPUT OUTPUT
"""

import itertools
import os
import re
import sys
from dataclasses import dataclass, field

# Characters that troff would read as requests, escapes or typographic glyphs.
ESCAPES = {
    "\\": r"\e",
    "-": r"\-",
    "'": r"\(aq",
    "`": r"\(ga",
    "^": r"\(ha",
    "~": r"\(ti",
}


class LayoutError(Exception):
    """The plain text does not have the layout of a manual page."""


@dataclass
class Line:
    """One non-blank line of the page body: its indentation and its text."""
    indent: int
    text: str


@dataclass
class Page:
    """The parts of a plain-text page."""
    name: str
    section: str
    title: str
    source: str = ""
    date: str = ""
    # (heading, blocks); a block is a list of lines with no blank line between them.
    sections: list = field(default_factory=list)


def escape_text(text):
    """Text for an input line: escapes substituted, a leading control character neutralised."""
    out = "".join(ESCAPES.get(c, c) if ord(c) < 128 else "\\[u%04X]" % ord(c) for c in text)
    return "\\&" + out if out.startswith((".", "'")) else out


def macro_argument(text):
    """A quoted macro argument."""
    return '"' + escape_text(text).replace('"', r"\(dq") + '"'


def parse_header(line):
    match = re.fullmatch(r"(\S+)\((\w+)\)\s{2,}(.*?)\s{2,}\1\(\2\)", line.strip())
    if not match:
        raise LayoutError("the first line is not a header NAME(SECTION) ... NAME(SECTION)")
    return match.groups()


def parse_footer(line, name, section):
    """The source and date of a footer line, or None when the line is no footer."""
    match = re.fullmatch(r"(.*?)(?:\s{2,}(.*?))?\s{2,}%s\(%s\)" % (re.escape(name), section),
                         line.strip())
    return (match.group(1), match.group(2) or "") if match else None


def parse_page(text):
    lines = [line.rstrip() for line in text.expandtabs(8).splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    while lines and not lines[0]:
        lines.pop(0)
    if not lines:
        raise LayoutError("the page is empty")
    page = Page(*parse_header(lines[0]))
    body = lines[1:]
    footer = parse_footer(body[-1], page.name, page.section) if body else None
    if footer:
        page.source, page.date = footer
        body.pop()
    blocks = None
    for number, line in enumerate(body, start=2):
        if not line:
            if blocks and blocks[-1]:
                blocks.append([])
            continue
        indent = len(line) - len(line.lstrip(" "))
        if indent == 0:
            blocks = [[]]
            page.sections.append((line.strip(), blocks))
        elif blocks is None:
            raise LayoutError("line %d: text before the first section heading" % number)
        else:
            blocks[-1].append(Line(indent, line.strip()))
    for _, blocks in page.sections:
        if blocks and not blocks[-1]:
            blocks.pop()
    return page


def split_inline_tag(line, text_indent):
    """(tag, text) when the line is "tag  text" with the text at column text_indent."""
    match = re.match(r"(\S+(?: \S+)*)( {2,})(\S.*)", line.text)
    if match and line.indent + len(match.group(1)) + len(match.group(2)) == text_indent:
        return match.group(1), match.group(3)
    return None


class Writer:
    """Writes the troff of a page's blocks, remembering the tagged item they belong to."""

    def __init__(self, margin, item_indent):
        self.margin = margin            # indentation of a section's text
        self.item_indent = item_indent  # usual indentation of a tagged paragraph's text
        self.current_item = None        # text indentation of the item being written
        self.out = []

    def request(self, *words):
        self.out.append(" ".join(str(w) for w in words))

    def filled(self, texts):
        """One input line for text that troff fills: no line end inside it for troff to
        take as a sentence end, so the spacing stays as written."""
        self.out.append(escape_text(" ".join(texts)))

    def heading(self, text):
        self.current_item = None
        self.request(".SH", macro_argument(text))

    def as_laid_out(self, block):
        """Lines kept as they are, at their own indentation."""
        self.current_item = None
        least = min(line.indent for line in block)
        self.request(".PP")
        if least > self.margin:
            self.request(".RS", least - self.margin)
        self.request(".nf")
        for line in block:
            self.out.append(escape_text(" " * (line.indent - least) + line.text))
        self.request(".fi")
        if least > self.margin:
            self.request(".RE")

    def tagged(self, tags, text_indent, texts, text_below):
        """A tagged paragraph; text_below keeps a short tag on a line of its own."""
        self.current_item = text_indent
        self.request(".TP", text_indent - self.margin)
        self.filled(tags[:1])
        for tag in tags[1:]:
            self.request(".TQ")
            self.filled([tag])
        if text_below:
            self.request(".br")
        self.filled(texts)

    def block(self, block):
        """A block of a section other than SYNOPSIS: a paragraph, a tagged paragraph, a
        further paragraph of the current item, or lines kept as laid out."""
        indents = [line.indent for line in block]
        if indents[0] > self.margin:
            if self.current_item == indents[0] and set(indents) == {indents[0]}:
                self.request(".IP", '""', self.current_item - self.margin)
                self.filled(line.text for line in block)
            else:
                self.as_laid_out(block)
            return
        if indents[0] < self.margin:
            self.as_laid_out(block)
            return
        leading = len(list(itertools.takewhile(lambda l: l.indent == self.margin, block)))
        tags, rest = [line.text for line in block[:leading]], block[leading:]
        deeper = {line.indent for line in rest}
        if self.margin in deeper or len(deeper) > 1:
            self.as_laid_out(block)
            return
        text_indent = deeper.pop() if deeper else self.item_indent
        inline = split_inline_tag(block[len(tags) - 1], text_indent)
        if inline:
            self.tagged(tags[:-1] + [inline[0]], text_indent,
                        [inline[1]] + [line.text for line in rest], False)
        elif rest:
            self.tagged(tags, text_indent, [line.text for line in rest], True)
        else:
            self.current_item = None
            self.request(".PP")
            self.filled(tags)


def to_troff(text, expected_section=None):
    """The troff page for a plain-text page."""
    page = parse_page(text)
    if expected_section is not None and page.section != expected_section:
        raise LayoutError("the header says section %s, the output file is for section %s"
                          % (page.section, expected_section))
    body = [line.indent for _, blocks in page.sections for block in blocks for line in block]
    if not body:
        raise LayoutError("the page has no text")
    margin = min(body)
    writer = Writer(margin, 2 * margin)
    writer.request(".TH", page.name, page.section, macro_argument(page.date),
                   macro_argument(page.source), macro_argument(page.title))
    # Left-aligned and unhyphenated, as in the plain text: option names, paths and
    # statements stay whole and can be copied.
    writer.request(".ad l")
    writer.request(".nh")
    for heading, blocks in page.sections:
        writer.heading(heading)
        for block in blocks:
            if heading == "SYNOPSIS":
                writer.as_laid_out(block)
            else:
                writer.block(block)
    generator = ".\\\" Generated from the plain-text manual page by text_to_troff.py; edit that."
    return "\n".join([generator] + writer.out) + "\n"


def main(argv):
    if len(argv) != 3:
        print("usage: text_to_troff.py INPUT OUTPUT", file=sys.stderr)
        return 2
    source, target = argv[1], argv[2]
    section = os.path.splitext(target)[1][1:] or None
    try:
        with open(source, encoding="utf-8") as f:
            troff = to_troff(f.read(), section)
    except (OSError, UnicodeDecodeError, LayoutError) as error:
        print("text_to_troff.py: %s: %s" % (source, error), file=sys.stderr)
        return 1
    temporary = target + ".tmp"
    with open(temporary, "w", encoding="ascii") as f:
        f.write(troff)
    os.replace(temporary, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
