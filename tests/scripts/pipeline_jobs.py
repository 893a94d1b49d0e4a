#!/usr/bin/env python3
"""Reads a pipeline that tfrunner generated, as the CI engine would, for the bats suites.

  pipeline_jobs.py gitlab|github FILE needs    "folder<TAB>needs" a line, needs sorted and
                                               joined by ",", lines sorted (through the jobs
                                               that only wait)
  pipeline_jobs.py gitlab|github FILE selects  "job<TAB>folder" a line: the --select-exact
                                               word of each job's tfrunner call, read back by
                                               a shell
  pipeline_jobs.py gitlab FILE most-needs      the largest number of needs of any job
  pipeline_jobs.py gitlab FILE scripts         "job: script" a line
  pipeline_jobs.py tsv                         stdin's "folder<TAB>needs" lines in that form
  pipeline_jobs.py order EVENTS                stdin's "folder<TAB>needs" lines hold in the
                                               "start NAME"/"end NAME" lines of EVENTS

Fails (status 1, with the reason) on a duplicated key, a job whose folder cannot be read, a
need that names no job, or an order that breaks a need.
"""
import shlex
import sys

import yaml

GITHUB_OPEN = "${{ '${{' }}"


class UniqueKeyLoader(yaml.SafeLoader):
    """A YAML loader for which a key given twice is an error, as it is for the engines."""


def _unique_mapping(loader, node, deep=False):
    keys = set()
    for key_node, _ in node.value:
        key = loader.construct_object(key_node, deep=deep)
        if key in keys:
            raise SystemExit(f"duplicate key {key!r}")
        keys.add(key)
    return loader.construct_mapping(node, deep)


UniqueKeyLoader.add_constructor(yaml.resolver.BaseResolver.DEFAULT_MAPPING_TAG, _unique_mapping)


def selected_folder(command):
    words = shlex.split(command)
    if words[:1] != ["tfrunner"] or words.count("--select-exact") != 1 or "--select" in words:
        raise SystemExit(f"not a tfrunner call on one folder by its exact name: {command!r}")
    return words[words.index("--select-exact") + 1]


def waits_only(body):
    """A GitLab job that only waits for others (a fan-in past the needs limit)."""
    return all(line.startswith("echo 'waiting for ") for line in body.get("script", []))


def folder_jobs(engine, path):
    """{job: (folder, [needed jobs])}, and the fixed jobs' names."""
    with open(path, encoding="utf-8") as stream:
        document = yaml.load(stream, Loader=UniqueKeyLoader)
    jobs = document["jobs"] if engine == "github" else document
    found = {}
    waits = {}
    for job, body in jobs.items():
        if job in ("check-workflow", "nothing-to-run", "variables", "default"):
            continue
        if engine == "gitlab":
            if waits_only(body):
                waits[job] = body.get("needs", [])
                continue
            folder = selected_folder(body["script"][-1])
        else:
            # The last tfrunner call of the job's steps: the one that applies.
            calls = [line.strip() for step in body["steps"] if "run" in step
                     for line in step["run"].replace(GITHUB_OPEN, "${{").splitlines()
                     if line.strip().startswith("tfrunner ")]
            folder = selected_folder(calls[-1])
            if body["name"].replace(GITHUB_OPEN, "${{") != folder:
                raise SystemExit(f"job {job}: name {body['name']!r} is not its folder {folder!r}")
        needs = [need for need in body.get("needs", []) if need != "check-workflow"]
        found[job] = (folder, needs)

    def through_waits(needs):
        flat = []
        for need in needs:
            flat.extend(through_waits(waits[need]) if need in waits else [need])
        return flat

    found = {job: (folder, through_waits(needs)) for job, (folder, needs) in found.items()}
    for job, (_, needs) in found.items():
        for need in needs:
            if need not in found:
                raise SystemExit(f"job {job} needs {need}, which is no folder's job")
    return jobs, found


def needs_lines(pairs):
    return sorted(f"{folder}\t{','.join(sorted(needs))}" for folder, needs in pairs)


def read_tsv(stream):
    pairs = []
    for line in stream.read().splitlines():
        folder, _, needs = line.partition("\t")
        pairs.append((folder, [need for need in needs.split(",") if need]))
    return pairs


def main(argv):
    if argv[1] == "tsv":
        print("\n".join(needs_lines(read_tsv(sys.stdin))))
        return 0
    if argv[1] == "order":
        with open(argv[2], encoding="utf-8") as stream:
            events = stream.read().splitlines()
        for folder, needs in read_tsv(sys.stdin):
            start = events.index(f"start {folder}")
            for need in needs:
                if events.index(f"end {need}") > start:
                    raise SystemExit(f"{folder} started before {need} ended")
            events.index(f"end {folder}")
        return 0
    engine, path, what = argv[1:4]
    jobs, found = folder_jobs(engine, path)
    if what == "needs":
        pairs = [(folder, [found[need][0] for need in needs]) for folder, needs in found.values()]
        print("\n".join(needs_lines(pairs)))
    elif what == "selects":
        for job, (folder, _) in found.items():
            print(f"{job}\t{folder}")
    elif what == "scripts":
        for job, body in jobs.items():
            if "script" in body:
                print(f"{job}: {' ; '.join(body['script'])}")
    elif what == "most-needs":
        print(max(len(body.get("needs", [])) for body in jobs.values() if isinstance(body, dict)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
