#!/usr/bin/env python3
"""Counts the ThreadSanitizer reports of a `./run tsan` that touch our code.

    tsan_reports.py LOG_DIR SOURCE_ROOT

Reads every log in LOG_DIR (one per process), splits it into reports and
keeps those with a frame in a file below SOURCE_ROOT in one of the stacks of
what happened (the accesses of a race, the locks of an inversion, the call of
a leak or a signal); the stacks that only say where a thread was created or a
block allocated do not count. Prints each kind of report once with how often
it came and one log that holds it, then the count. Exit status 1 when there
is any.
"""
import os
import re
import sys

FRAME = re.compile(r"^\s*#\d+\s+(?P<func>.*?)\s+(?P<file>/\S+?):(?P<line>\d+)(?::\d+)?\s")
# Stack headers whose frames only say where something came from.
CONTEXT = re.compile(r"(created by|created at|allocated by|Location is)")


def reports(text):
    """The reports of one log, each as its list of lines."""
    current = None
    for line in text.splitlines():
        if line.startswith("WARNING: ThreadSanitizer:"):
            current = [line]
        elif current is not None:
            if line.startswith("SUMMARY: ThreadSanitizer:"):
                current.append(line)
                yield current
                current = None
            else:
                current.append(line)
    if current:
        yield current


def our_frames(report, root):
    """(header, first frame of ours) for every stack of the report that has one."""
    found = []
    header, counts, first = "", False, None
    for line in report[1:]:
        m = FRAME.match(line)
        if m:
            if counts and first is None and m.group("file").startswith(root):
                first = "%s %s:%s" % (m.group("func"), os.path.relpath(m.group("file"), root), m.group("line"))
            continue
        if first is not None:
            found.append((header, first))
        header, first = line.strip(), None
        counts = bool(header) and not CONTEXT.search(header)
    if first is not None:
        found.append((header, first))
    return found


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    log_dir, root = sys.argv[1], os.path.realpath(sys.argv[2]) + os.sep
    kinds = {}
    total = 0
    for name in sorted(os.listdir(log_dir)):
        path = os.path.join(log_dir, name)
        with open(path, errors="replace") as f:
            text = f.read()
        for report in reports(text):
            ours = our_frames(report, root)
            if not ours:
                continue
            total += 1
            kind = report[0].replace("WARNING: ThreadSanitizer: ", "")
            kind = re.sub(r"\s*\(pid=\d+\)", "", kind)
            key = (kind,) + tuple(sorted({frame for _, frame in ours}))
            seen = kinds.setdefault(key, [0, name])
            seen[0] += 1
    for key, (count, log) in sorted(kinds.items(), key=lambda kv: -kv[1][0]):
        print("%dx %s  (e.g. %s)" % (count, key[0], log))
        for frame in key[1:]:
            print("      " + frame)
    print("ThreadSanitizer reports with a frame of ours: %d" % total)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
