#!/usr/bin/env python3
"""Fails when code in src/ breaks the error convention of docs/architecture.md.

A failure a caller decides on comes back as a value (Expected<T>, model/error.hpp). So:

1. No `throw` outside the allowed places: platform/ (whose boundary throws, with the path
   and errno), a rethrow (`throw;`), an interrupt (`Interrupted`, which no catch of
   std::exception stops), and programming errors (std::logic_error and its kin). The files
   below still throw inside their stage, each for the reason given; a new throw elsewhere,
   or a new file, fails.
2. No function that answers `bool` and hands its error back through a parameter: a `bool*`
   flag, or a non-const reference or pointer named for an error.

    tests/lint/error_convention.py SRC_DIR
"""
import pathlib
import re
import sys

# Where a throw is still the way, and why; each its own decision, not a pattern to copy.
# Files outside platform/ that still throw what a caller should decide on: none now. (System
# calls that fail are the platform's failures in the platform's form, thrown from platform/
# and caught by the folder's guard or the front end.)
STILL_THROWS = set()

THROW = re.compile(r"\bthrow\b\s*([^;]*);")
ALLOWED_THROW = re.compile(
    r"^$|^(platform::)?Interrupted\b|^std::(logic_error|invalid_argument|out_of_range)\b")
# `bool name(... params ...)`, declarations and definitions alike.
BOOL_FUNCTION = re.compile(r"\bbool\s+([\w:]+)\s*\(([^;{)]*)\)")
# One parameter: a bool* flag, or a writable reference or pointer named for an error.
ERROR_PARAMETER = re.compile(
    r"^bool\s*\*|^(?!const\b)[\w:<>, ]+[&*]\s*\w*(error|why|reason|failure|problem)\w*$")


def code_of(text):
    """The text with comments and string literals blanked, so that words in them never count."""
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\\n])*"', '""', text)


def offenders(root):
    for path in sorted(root.rglob("*.[ch]pp")):
        relative = path.relative_to(root).as_posix()
        code = code_of(path.read_text(encoding="utf-8", errors="replace"))
        line_of = lambda at: code.count("\n", 0, at) + 1
        if not relative.startswith("platform/") and relative not in STILL_THROWS:
            for match in THROW.finditer(code):
                if not ALLOWED_THROW.search(match.group(1).strip()):
                    yield (relative, line_of(match.start()),
                           "throws where a caller should decide: answer Expected<T> instead: "
                           + match.group(0))
        for match in BOOL_FUNCTION.finditer(code):
            parameters = [p.split("=")[0].strip() for p in match.group(2).split(",")]
            if any(ERROR_PARAMETER.search(p) for p in parameters):
                yield (relative, line_of(match.start()),
                       "answers bool with its error in a parameter: answer Expected<T> "
                       "instead: " + " ".join(match.group(0).split()))


def main():
    root = pathlib.Path(sys.argv[1])
    found = list(offenders(root))
    for relative, number, text in found:
        print(f"{root / relative}:{number}: {text}")
    stale = [name for name in sorted(STILL_THROWS) if not (root / name).exists()]
    for name in stale:
        print(f"{root / name}: named in STILL_THROWS but gone: take it out of the list")
    return 1 if found or stale else 0


if __name__ == "__main__":
    sys.exit(main())
