#!/usr/bin/env python3
"""Counts the ThreadSanitizer reports of a `./run tsan` that touch our code.

    tsan_reports.py LOG_DIR BUILD_DIR SOURCE_ROOT

Reads every log in LOG_DIR (one per process), splits it into reports and
keeps those where one side is our code: a stack of what happened (an access
of a race, a lock of an inversion, the call of a leak or a signal) whose
first frame outside the sanitizer and the C and C++ run-time libraries lies
in one of our programs (a library of the system reached from our code is the
library's side). Stacks that only say where a thread was created or a block
allocated do not count. Prints each kind of report once, with how often it
came, one log that holds it and our first frame on each side (paths below
SOURCE_ROOT; relative ones in the logs are relative to BUILD_DIR), then the
count. Exit status 1 when there is any.
"""
import os
import re
import sys

# "#3 func file:line[:col] (module+0x...)" or "#3 <null> <null> (module+0x...)".
FRAME = re.compile(r"^\s*#\d+\s+(?P<func>.*?)\s+(?P<file>\S+)\s+\((?P<module>[^()]+?)\+0x[0-9a-f]+\)\s*$")
# Stack headers whose frames only say where something came from.
CONTEXT = re.compile(r"(created by|created at|allocated by|Location is)")
RUNTIME = ("libtsan.so", "libc.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libm.so")


def reports(text):
    """The reports of one log, each as its list of lines."""
    current = None
    for line in text.splitlines():
        if line.startswith("WARNING: ThreadSanitizer:"):
            current = [line]
        elif current is not None:
            current.append(line)
            if line.startswith("SUMMARY: ThreadSanitizer:"):
                yield current
                current = None
    if current:
        yield current


def stacks(report):
    """(header, frames) of every stack of the report. A stack right under
    the warning line (an unlock of an unlocked mutex, a bad free) has that
    line as its header."""
    header, frames = report[0].strip(), []
    for line in report[1:]:
        m = FRAME.match(line)
        if m:
            frames.append(m)
            continue
        if header is not None and frames:
            yield header, frames
        header, frames = line.strip(), []
    if header is not None and frames:
        yield header, frames


def frame_text(m, build_dir, source_root):
    """A frame as "function file:line", the file below source_root when it is."""
    path = m.group("file")
    if path != "<null>":
        parts = path.split(":")
        full = os.path.normpath(os.path.join(build_dir, parts[0]))
        if full.startswith(source_root + os.sep):
            full = os.path.relpath(full, source_root)
        path = full + (":" + parts[1] if len(parts) > 1 else "")
    return "%s %s" % (m.group("func"), path), not os.path.isabs(path) and path != "<null>"


def our_side(frames, build_dir, source_root):
    """When the stack's code is ours: its first frame in our sources (else
    its first frame of ours), as text."""
    for i, m in enumerate(frames):
        module = os.path.basename(m.group("module"))
        if module.startswith(RUNTIME):
            continue
        if ".so" in module:
            return None  # a library's code
        first = frame_text(m, build_dir, source_root)[0]
        for later in frames[i:]:
            text, in_sources = frame_text(later, build_dir, source_root)
            if in_sources:
                return text
        return first
    return None


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    log_dir = sys.argv[1]
    build_dir = os.path.realpath(sys.argv[2])
    source_root = os.path.realpath(sys.argv[3])
    kinds = {}
    total = 0
    for name in sorted(os.listdir(log_dir)):
        with open(os.path.join(log_dir, name), errors="replace") as f:
            text = f.read()
        for report in reports(text):
            ours = []
            for header, frames in stacks(report):
                if not header or CONTEXT.search(header):
                    continue
                side = our_side(frames, build_dir, source_root)
                if side:
                    ours.append(side)
            if not ours:
                continue
            total += 1
            kind = re.sub(r"\s*\(pid=\d+\)", "", report[0].replace("WARNING: ThreadSanitizer: ", ""))
            key = (kind,) + tuple(sorted(set(ours)))
            kinds.setdefault(key, [0, name])[0] += 1
    for key, (count, log) in sorted(kinds.items(), key=lambda kv: -kv[1][0]):
        print("%dx %s  (e.g. %s)" % (count, key[0], log))
        for frame in key[1:]:
            print("      " + frame)
    print("ThreadSanitizer reports with a frame of ours: %d" % total)
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main())
