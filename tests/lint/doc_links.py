#!/usr/bin/env python3
"""Fails when a link in the user or maintainer documents leads nowhere.

The README points into docs/, and the documents point at each other's sections; a section
renamed or moved without its links leaves the reader at the top of a page, or at nothing.
Every relative link `[text](path#anchor)` must name a file that exists, and its anchor a
heading of that file, made into an anchor as GitHub makes it (lower case, punctuation
dropped, blanks as "-", "-1", "-2" for repeats). Links in code blocks and code spans are
not links; web addresses are not checked. A document with a "Contents" section lists every
one of its "##" sections there, so that a section added later is found.

    tests/lint/doc_links.py DOCUMENT...
"""
import pathlib
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6} (.*?)#*\s*$")


def prose_lines(text):
    """(number, line) of every line outside fenced code, with code spans blanked."""
    fenced = False
    for number, line in enumerate(text.splitlines(), start=1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if not fenced:
            yield number, re.sub(r"`[^`]*`", "``", line)


def anchor(heading):
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def headings(text):
    """(level, text) of every heading outside fenced code."""
    fenced = False
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if match:
            yield len(line) - len(line.lstrip("#")), match.group(1)


def anchors(path):
    seen = {}
    found = set()
    for _, heading in headings(path.read_text(encoding="utf-8")):
        name = anchor(heading)
        count = seen.get(name, 0)
        seen[name] = count + 1
        found.add(name if count == 0 else f"{name}-{count}")
    return found


def unlisted_sections(text):
    """The "##" headings that the document's Contents section does not link to."""
    if "\n## Contents\n" not in text:
        return []
    contents = text.split("\n## Contents\n", 1)[1].split("\n## ", 1)[0]
    listed = {target.partition("#")[2] for target in LINK.findall(contents)}
    return [heading for level, heading in headings(text)
            if level == 2 and heading != "Contents" and anchor(heading) not in listed]


def main():
    broken = []
    for document in map(pathlib.Path, sys.argv[1:]):
        text = document.read_text(encoding="utf-8")
        for heading in unlisted_sections(text):
            broken.append(f"{document}: the section \"{heading}\" is missing from its Contents")
        for number, line in prose_lines(text):
            for target in LINK.findall(line):
                if re.match(r"^[a-z]+:", target):
                    continue
                file_part, _, fragment = target.partition("#")
                linked = (document.parent / file_part).resolve() if file_part else document
                where = f"{document}:{number}: ({target})"
                if not linked.exists():
                    broken.append(f"{where} names no file")
                elif fragment and linked.suffix == ".md" and fragment not in anchors(linked):
                    broken.append(f"{where}: {linked.name} has no heading with that anchor")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
