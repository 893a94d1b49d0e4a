#!/usr/bin/env python3
"""Fails when a link in the user or maintainer documents leads nowhere.

The README points into docs/, and the documents point at each other's sections; a section
renamed or moved without its links leaves the reader at the top of a page, or at nothing.
Every relative link `[text](path#anchor)` must name a file that exists, and its anchor a
heading of that file, made into an anchor as GitHub makes it (lower case, punctuation
dropped, blanks as "-", "-1", "-2" for repeats). Links in code blocks and code spans are
not links; web addresses are not checked.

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


def anchors(path):
    seen = {}
    found = set()
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        match = None if fenced else HEADING.match(line)
        if match:
            name = anchor(match.group(1))
            count = seen.get(name, 0)
            seen[name] = count + 1
            found.add(name if count == 0 else f"{name}-{count}")
    return found


def main():
    broken = []
    for document in map(pathlib.Path, sys.argv[1:]):
        for number, line in prose_lines(document.read_text(encoding="utf-8")):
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
