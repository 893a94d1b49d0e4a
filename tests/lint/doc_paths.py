#!/usr/bin/env python3
"""Fails when a maintainer document names a file or folder the source tree does not have.

The documents map behaviours to files; a file moved or renamed without its line in the map
leaves a maintainer looking for nothing. Every name in backticks that has a file extension
or ends in "/" must be a path in the tree, written whole (`src/flow/run_flow.cpp`) or as its
last parts (`flow/run_flow.cpp`, `run_flow.cpp`). `{hpp,cpp}` stands for both files; names
with a placeholder (`<stage>`) or a pattern (`*`) are checked as patterns.

    tests/lint/doc_paths.py SOURCE_DIR DOCUMENT...
"""
import fnmatch
import pathlib
import re
import sys

NAME = re.compile(r"`([^`\s]+)`")
EXTENSIONS = {"cpp", "hpp", "py", "sh", "bats", "bash", "cmake", "md", "txt", "json", "1"}
SKIPPED_DIRS = {".git", "node_modules"}


def tree(root):
    """Every file and folder below root, as paths relative to it ("src/app/", "src/main.cpp")."""
    paths = set()
    for path in root.rglob("*"):
        relative = path.relative_to(root)
        if relative.parts[0] in SKIPPED_DIRS or relative.parts[0].startswith("build"):
            continue
        paths.add(relative.as_posix() + ("/" if path.is_dir() else ""))
    return paths


def expand(name):
    """`hcl/lexer.{hpp,cpp}` as `hcl/lexer.hpp` and `hcl/lexer.cpp`."""
    match = re.search(r"\{([^}]*)\}", name)
    if not match:
        return [name]
    return [variant
            for choice in match.group(1).split(",")
            for variant in expand(name[:match.start()] + choice + name[match.end():])]


def is_path(name):
    # Build trees are made by the build, not kept in the source tree.
    if name.startswith((".", "/", "-", "build")) or "://" in name:
        return False
    if name.endswith("/"):
        return True
    last = name.rsplit("/", 1)[-1]
    return "." in last and last.rsplit(".", 1)[-1] in EXTENSIONS


def exists(name, paths):
    pattern = re.sub(r"<[^>]*>", "*", name)
    if pattern != name or "*" in pattern:
        return any(fnmatch.fnmatchcase(path, pattern) or fnmatch.fnmatchcase(path, "*/" + pattern)
                   for path in paths)
    return any(path == name or path.endswith("/" + name) for path in paths)


def main():
    root = pathlib.Path(sys.argv[1])
    paths = tree(root)
    missing = []
    for document in sys.argv[2:]:
        text = pathlib.Path(document).read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), start=1):
            for written in NAME.findall(line):
                for name in expand(written):
                    if is_path(name) and not exists(name, paths):
                        missing.append(f"{document}:{number}: `{written}` names no file or "
                                       f"folder in the tree ({name})")
    for line in missing:
        print(line)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
