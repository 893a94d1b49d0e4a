#!/usr/bin/env python3
"""Fails when a catch-all in src/ could swallow an interrupt.

Ctrl-C travels as platform::Interrupted, which derives from nothing, so `catch (const
std::exception&)` lets it pass. Only `catch (...)` can swallow it. So a `catch (...)` must
come right after a `catch (const platform::Interrupted&)` clause of the same try, which
decides what the interrupt does there.

    tests/lint/catch_all.py SRC_DIR
"""
import pathlib
import re
import sys

CATCH_ALL = re.compile(r"catch\s*\(\s*\.\.\.\s*\)")
CATCH_INTERRUPTED = re.compile(r"catch\s*\(\s*const\s+(platform::)?Interrupted\s*&\s*\)")
CATCH_ANY = re.compile(r"\bcatch\s*\(")


def offenders(path):
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for number, line in enumerate(lines):
        if not CATCH_ALL.search(line):
            continue
        # The clause before this one in the same try: the nearest earlier catch.
        previous = next((lines[i] for i in range(number - 1, -1, -1)
                         if CATCH_ANY.search(lines[i])), "")
        if not CATCH_INTERRUPTED.search(previous):
            yield number + 1, line.strip()


def main():
    root = pathlib.Path(sys.argv[1])
    found = [(path, number, text)
             for path in sorted(root.rglob("*.[ch]pp"))
             for number, text in offenders(path)]
    for path, number, text in found:
        print(f"{path}:{number}: a catch-all without a catch of platform::Interrupted "
              f"before it would swallow Ctrl-C: {text}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
