#!/usr/bin/env python3
"""Reads the ThreadSanitizer logs of a `./run tsan` and counts what is ours.

    tsan_reports.py LOG_DIR BUILD_DIR SOURCE_ROOT

Reads every log in LOG_DIR (one per process) and splits it into reports. A
report is ours when one of its own stacks holds code of ours or ran on a
thread that our code started. A report's own stacks are those of what
happened: both accesses of a race (the current and the previous one), the
locks of an inversion, the call of a mutex misuse or of a signal handler, and
the start of a leaked thread. Stacks that only say where something else came
from (the start of the threads involved, the allocation of the block, the
creation of a mutex) do not make a report ours by their frames.

A stack holds code of ours when a frame of it is ours, at any depth: its
source file lies below SOURCE_ROOT (relative paths in the logs are relative
to BUILD_DIR) or it runs in a program built in BUILD_DIR, be it the first
frame or one under a library's code that our code called. The sanitizer
keeps a frame only where code built with it (ours) was called, at the place
the call came from, so code of ours that calls a library straight from a
function the library called (a QThread's run(), a slot, a pool's task)
leaves no frame of ours: a frame below the library's code at the top shows
it all the same (Stack.calls_ours).

A thread started by our code (a QThread of ours, a std::thread) is ours
whatever the frames of its stacks; which code started it is read from the
stack that created it (Thread). Threads that a library starts for itself
stay the library's, also where our call made it start them
(LIBRARY_THREADS). Whether a report is ours is settled before any blind spot
below is tried, and no blind spot takes a thread of ours for a library's.

A race that is one of the blind spots below is not counted but listed under
its name: the sanitizer cannot see the locks and reference counts inside the
Qt libraries, and its suppressions (tools/tsan.supp) can only name a function
anywhere in a report, which for these would hide races of ours too.

Prints each kind of counted report once with how often it came, every log
that holds it, the memory raced on and, for each own stack, its first frame
and its first frame of ours (else the thread of ours it ran on and where our
code started it, or where a library called our code); then the blind spots
with their counts, the reports that are not ours (listed, not counted), the
suppressions that matched, and the sanitizer's own errors (a failed check, a
crash inside it, a log that holds fewer reports than its process made).
Exit status 1 when a report of ours counts or the sanitizer failed.
"""
import os
import re
import sys
import textwrap

# "#3 func file:line[:col] (module+0x...)"; function and file may be <null>.
FRAME = re.compile(r"^\s*#\d+\s+(?P<text>.*?)\s*\((?P<module>[^()]*?)(\+0x[0-9a-f]+)?\)\s*$")
# Stacks that only say where something came from.
CONTEXT = re.compile(r"(created by|created at|allocated by|Location is|As if synchronized)")
THREAD_START = re.compile(r"created by|created at")
RUNTIME = ("libtsan.so", "libc.so", "libstdc++.so", "libgcc_s.so", "ld-linux", "libm.so")
# The sanitizer failing in itself: its checks, a crash it caught.
RUNTIME_ERROR = re.compile(r"(ThreadSanitizer: CHECK failed|FATAL: ThreadSanitizer|ERROR: ThreadSanitizer)")
MATCHED = re.compile(r"^ThreadSanitizer: Matched \d+ suppressions")
# The sanitizer's own lines within a report that head a stack or end it.
HEADER = re.compile(r"^\s*(.*:\s*$|Location is |SUMMARY: )")
# What a process says of its reports as it ends.
MADE = re.compile(r"(?m)^ThreadSanitizer: reported (\d+) warnings")
MATCHED_LINE = re.compile(r"^\s*(\d+)\s+(\S+:\S+)\s*$")
# The sanitizer's calls that allocate a block (its first write) or free one.
ALLOCATES = re.compile(r"^(malloc|calloc|realloc|reallocarray|posix_memalign|aligned_alloc|memalign|valloc|"
                       r"operator new(\[\])?)\b")
FREES = re.compile(r"^(free|cfree|realloc|reallocarray|operator delete(\[\])?)\b")
# A thread named in a report: "Thread T5 'name' (tid=..., running) created by
# thread T1 at:", its creation stack below (the name only where it has one).
THREAD = re.compile(r"^\s*Thread (?P<id>T\d+)(?: '(?P<name>[^']*)')? \(.*\) created by ")
# The thread a stack ran on: "... by thread T5:", "... by main thread
# (mutexes: ...):", "... in thread T5:".
STACK_THREAD = re.compile(r"\b(?:by|in) (?:main thread|thread (?P<id>T\d+))")

# Threads that a library starts for itself, by the name it gives them (the
# sanitizer keeps 15 characters of it). Our call may be what makes the
# library start one (Qt starts its D-Bus thread on the first call on a bus,
# its XCB reader as the application object is made, a pool's threads as it
# hands the pool work of its own: an image converted in parts), so the stack
# that created it holds code of ours; what runs on it is still the
# library's, but for the code of ours it calls (Stack.calls_ours).
LIBRARY_THREADS = {
    "QDBusConnection": "QtDBus's connection thread",
    "QXcbEventQueue": "Qt's XCB event reader",
    "Thread (pooled)": "a thread of a Qt thread pool, running Qt's tasks and ours alike",
    "QFileInfoGather": "the file information thread of Qt's file system model (a file dialog's)",
}


def our_programs(build_dir):
    """The names of the programs and libraries built in BUILD_DIR."""
    names = set()
    for folder, dirs, files in os.walk(build_dir):
        dirs[:] = [d for d in dirs if d != "CMakeFiles" and not d.startswith("tsan-")]
        for name in files:
            path = os.path.join(folder, name)
            if os.access(path, os.X_OK) and not name.endswith((".sh", ".py")):
                names.add(name)
    return names


class Frame:
    """One frame of a stack. It is ours when its source file lies below the
    source root, or when it runs in a program of ours (code from a system
    header inlined there, as a thread's lambda that the line tables of the
    test code give under std::thread's name)."""

    def __init__(self, match, build_dir, source_root, programs):
        text = match.group("text")
        self.module = os.path.basename(match.group("module"))
        self.address = match.group(3)
        parts = text.rsplit(" ", 1)
        self.func, self.file = (parts[0], parts[1]) if len(parts) == 2 else (text, "<null>")
        self.in_sources = False
        if self.file != "<null>":
            path, sep, line = self.file.partition(":")
            full = os.path.normpath(os.path.join(build_dir, path))
            if full.startswith(source_root + os.sep) and not self.module.startswith(RUNTIME):
                self.in_sources = True
                self.file = os.path.relpath(full, source_root) + sep + line
        self.ours = self.in_sources or self.module in programs
        self.runtime = self.module.startswith(RUNTIME)

    def text(self):
        where = self.file if self.file != "<null>" else "(%s)" % self.module
        if not self.in_sources and self.ours:
            where += " in " + self.module
        return "%s %s" % (self.func, where)


class Stack:
    """A stack of a report: its header line and frames; `call` is the
    sanitizer's call at its top (an allocation, a copy, a lock; None for an
    access of instrumented code), `caller` the first frame outside the
    run-time libraries."""

    def __init__(self, header, frames):
        self.header, self.frames = header, frames
        self.call = frames[0].func if frames[0].module.startswith("libtsan.so") else None
        self.caller = next((f for f in frames if not f.runtime), None)
        self.ours = any(f.ours for f in frames)
        # The Thread it ran on, where the report names it.
        self.thread = None

    def of_ours(self):
        """Code of ours on the stack, or a thread of ours under it."""
        return self.ours or self.calls_ours() or (self.thread is not None and self.thread.ours)

    def by_library(self):
        return self.caller is not None and not self.caller.ours

    def calls_ours(self):
        """Whether code of ours ran under the library's code at the top,
        though no frame of ours shows. The sanitizer keeps a frame for its
        own call (a copy, an allocation), one for the code that called it,
        and then only one for each call into code built with it (ours), at
        the place the call came from. So a frame below the caller (the first
        frame outside the run-time libraries: the C library's own calls of
        the sanitizer end there) is code of ours that a library called: a
        task of ours on a thread pool's thread, a slot."""
        return self.caller is not None and self.below(self.caller) is not None

    def below(self, frame):
        """The first frame at another place below `frame`, or None (one
        place can show as several frames of inlined code)."""
        rest = self.frames[self.frames.index(frame) + 1:]
        return next((f for f in rest if (f.module, f.address) != (frame.module, frame.address)), None)

    def first_ours(self):
        """Its first frame in our sources, else its first frame of ours."""
        return next((f for f in self.frames if f.in_sources), None) or next((f for f in self.frames if f.ours), None)

    def allocates(self):
        return self.call is not None and ALLOCATES.match(self.call) is not None

    def frees(self):
        return self.call is not None and FREES.match(self.call) is not None


class Thread:
    """A thread a report names. It is ours when our code started it: the
    stack that created it holds a frame of ours, or a frame below the call
    that started the thread (QThread::start, std::thread's start), where only
    code of ours leaves one (Stack.calls_ours): a QThread of ours started
    from main() shows only the call of main(); a library's thread that starts
    another shows no more than its own call. A thread that a library starts
    for itself keeps the name the library gives it (LIBRARY_THREADS) and is
    the library's."""

    def __init__(self, name):
        self.name, self.created = name, None

    @property
    def ours(self):
        if self.name in LIBRARY_THREADS or self.created is None:
            return False
        return self.created.ours or self.created.below(self.starter()) is not None

    def starter(self):
        """The call that started it: the first frame below the sanitizer's."""
        return next(f for f in self.created.frames if not f.module.startswith("libtsan.so"))

    def start(self):
        """Where our code started it: the creation stack's first frame of
        ours, or its first frame below the call that started the thread."""
        return self.created.first_ours() or self.created.below(self.starter())


class Report:
    def __init__(self, lines, build_dir, source_root, programs):
        self.lines = lines
        self.kind = re.sub(r"\s*\(pid=\d+\)", "", lines[0].replace("WARNING: ThreadSanitizer: ", "")).strip()
        self.own, self.block, self.mutexes = [], None, []
        # Every thread it names, a lost creation stack too ("failed to
        # restore the stack"): known by its name alone.
        threads = {m.group("id"): Thread(m.group("name")) for m in map(THREAD.match, lines) if m}
        leak = self.kind.startswith("thread leak")
        for header, frames in stacks(lines, build_dir, source_root, programs):
            stack = Stack(header, frames)
            started = THREAD.match(header)
            if started:
                stack.thread = threads[started.group("id")]
                stack.thread.created = stack
            else:
                on = STACK_THREAD.search(header)
                stack.thread = threads.get(on.group("id")) if on and on.group("id") else None
            if leak and THREAD_START.search(header) or not CONTEXT.search(header):
                self.own.append(stack)
            elif header.startswith("Location is heap block"):
                self.block = stack
            elif header.startswith("Mutex "):
                self.mutexes.append(stack)
        # Settled before any blind spot is tried (judge).
        self.ours = any(s.of_ours() for s in self.own)

    def location(self):
        """Where the raced-on memory is ("global 'name' of size 4", "heap
        block of size 64 ..."), or None."""
        for line in self.lines:
            line = line.strip()
            if line.startswith("Location is "):
                text = re.sub(r" at 0x[0-9a-f]+", "", line[len("Location is "):])
                text = re.sub(r"\s*\([^()]*\+0x[0-9a-f]+\)", "", text)
                text = re.sub(r"\b([TM])\d+\b", r"\1", text)
                return "memory: " + text.rstrip(":.")
        return None

    def race(self):
        """The two accesses of a data race, or None."""
        return self.own if self.kind == "data race" and len(self.own) == 2 else None


# --- blind spots ------------------------------------------------------------------
# Each takes the two accesses of a race; true when the race is the blind spot.
# Qt hands blocks, events and shared data between threads through its own
# mutexes (futexes), wait conditions and atomic reference counts, none of
# which the sanitizer sees, while it does see the allocations, frees and
# copies that Qt's code makes. A rule names the Qt side narrowly: who frees
# or allocates, on which thread, in which routine, what memory. Our code
# appears in them only through Qt's inline code on Qt's own blocks (an event,
# the characters of a string the library handed over, a reference count); a
# race on our data through a Qt copy is never one of them (the self-check of
# ./run tsan plants such races and requires them counted).


def library_thread(stack):
    """An access on a thread of a library's own, made by the library: no
    code of ours on the stack, not on a thread our code started (the D-Bus
    connection's thread, the XCB reader, a thread pool's thread in a task of
    Qt's)."""
    return stack.by_library() and not stack.of_ours()


def xcb_event_queue(a, b, block):
    # Qt's XCB reader thread has libxcb allocate each X event and queues it
    # without a lock (atomics in the plug-in); the GUI thread frees it once
    # handled.
    return any(free.frees() and free.caller and free.caller.func.startswith("QXcbConnection::") and
               alloc.allocates() and alloc.caller and alloc.caller.module.startswith("libxcb.so")
               for free, alloc in ((a, b), (b, a)))


def handed_over_through_library(a, b, block):
    # A block's allocation against what happened to it on another thread,
    # when a library passed the block between the two: the library frees
    # it, or the library's own thread allocated it or works on it (a
    # delivered event or queued call, a finished thread pool task, a D-Bus
    # message and its arguments). The pointer went through the library's
    # queues and reference counts; what our code wrote into the block races
    # on its own, as another report.
    for alloc, other in ((a, b), (b, a)):
        if alloc.allocates() and (library_thread(alloc) or library_thread(other) or
                                  other.frees() and other.by_library()):
            return True
    return False


def last_reference_through_library_thread(a, b, block):
    # A library's own thread and a free by the library: one of them dropped
    # the last reference to a message or an implicitly shared string, list
    # or variant that the other held too, ordered by the reference count
    # that the library changes out of the sanitizer's sight.
    return any(library_thread(one) and any(s.frees() and s.by_library() for s in (a, b))
               for one in (a, b))


def library_memory(report):
    """Whether the raced-on memory is the libraries': a heap block that a
    library allocated, or a mapping that no program of ours holds (the X
    server's shared memory of a window's pixels)."""
    if report.block is not None:
        return report.block.by_library()
    # A block that the library itself frees or reallocates is the library's,
    # also where the sanitizer no longer names it (a realloc moving Qt's
    # posted-event list as another thread posts).
    if any(s.frees() and s.by_library() for s in report.own):
        return True
    for line in report.lines:
        if line.strip().startswith("Location is global '<null>'") and "memfd:" in line:
            return True
    return False


def library_thread_on_library_memory(a, b, report):
    # A library's own thread copies within memory of the library (Qt's
    # thread pool converting an image, its D-Bus thread filling a buffer):
    # handed over under the library's locks.
    return library_memory(report) and (library_thread(a) or library_thread(b))


def library_internal_on_library_memory(a, b, report):
    # Two threads in internal routines of one library (ones that it does not
    # export, so that only the library calls them: Qt, fontconfig), or one of
    # them reallocating the block there, on memory of the library: Qt's
    # posted-event list and thread pool queue, fontconfig's caches, all under
    # the library's own locks. Our data reaches a library only through its
    # exported functions, which a race on it names.
    def internal(s):
        return s.caller.func == "<null>" and not s.caller.ours

    if not library_memory(report) or not (a.by_library() and b.by_library()):
        return False
    if a.caller.module != b.caller.module:
        return False
    return any(internal(one) and (internal(other) or other.allocates()) for one, other in ((a, b), (b, a)))


def posted_event_read_by_receiver(a, b, block):
    # Qt allocates the event of a queued call on the posting thread and
    # hands it to the receiving thread under its queue's lock; the receiver
    # (an event() or event filter of ours) reads its type through Qt's inline
    # accessor. Our own events are handed over in the code.
    return any(alloc.allocates() and alloc.by_library() and read.call is None and
               read.frames[0].func.startswith("QEvent::") for alloc, read in ((a, b), (b, a)))


# (name, rule(access, access, report)), in the order they are tried.
BLIND_SPOTS = [
    ("Qt's XCB event queue", xcb_event_queue),
    ("a block handed over through a library", handed_over_through_library),
    ("a last reference dropped through a library's thread", last_reference_through_library_thread),
    ("a library's thread on the library's memory", library_thread_on_library_memory),
    ("a library's internals on the library's memory", library_internal_on_library_memory),
    ("Qt's posted event read by its receiver", posted_event_read_by_receiver),
]


def qt_reference_count(stack):
    # Our inline copy or end of an implicitly shared Qt value changes its
    # reference count atomically; the other side can only be Qt allocating
    # or freeing the shared block after its own change of the count, which
    # the sanitizer does not see (this holds when it lost that side's stack).
    return (stack.call is None and stack.header.startswith("Atomic") and
            any(f.func.startswith(("QAtomicOps<", "QBasicAtomicInteger<", "QtPrivate::RefCount::"))
                for f in stack.frames[:4]))


def qt_read_write_lock_wait(report):
    # A QReadWriteLock that is contended waits on the mutex and wait
    # condition of a private part that Qt takes from a free list of its own
    # and gives back after use, while another lock may still hold that
    # mutex for a moment; the sanitizer takes the wait's relock of such a
    # recycled mutex for a second lock. A thread that really took a
    # QReadWriteLock it held would wait for ever, which fails its test.
    return (report.kind == "double lock of a mutex" and report.block is not None and report.block.by_library() and
            any(f.func.startswith("QReadWriteLock::") for m in report.mutexes for f in m.frames[:2]))


def blind_spot(report):
    """The name of the blind spot a report is, or None."""
    if qt_read_write_lock_wait(report):
        return "Qt's read-write lock waiting on a recycled mutex"
    if report.kind != "data race":
        return None
    race = report.race()
    for name, rule in BLIND_SPOTS if race else []:
        if rule(race[0], race[1], report):
            return name
    if any(qt_reference_count(s) for s in report.own):
        return "a Qt reference count changed in our inline code"
    return None


def judge(report):
    """Where a report goes: "ours" (counted), the name of a blind spot, or
    "not ours". Whether it is ours comes first, from its stacks and threads
    alone; only a report of ours can then be one of the blind spots, and
    none of them takes a thread of ours for a library's (library_thread)."""
    if not report.ours:
        return "not ours"
    return blind_spot(report) or "ours"


# --- reading the logs -----------------------------------------------------------


def reports(text):
    """The reports of one log, each as its list of lines."""
    current = None
    for line in text.splitlines():
        if line.startswith("WARNING: ThreadSanitizer:"):
            if current:
                yield current
            current = [line]
        elif current is not None:
            current.append(line)
            if line.startswith("SUMMARY: ThreadSanitizer:"):
                yield current
                current = None
    if current:
        yield current


def stacks(report, build_dir, source_root, programs):
    """(header, frames) of every stack of the report. A stack right under
    the warning line (an unlock of an unlocked mutex, a bad free) has that
    line as its header."""
    header, frames = report[0].strip(), []
    for line in report[1:]:
        m = FRAME.match(line)
        if m:
            frames.append(Frame(m, build_dir, source_root, programs))
            continue
        if not HEADER.match(line):
            # Not the sanitizer's: a line the program wrote to the same
            # standard error meanwhile (ctest's logs), or a blank one.
            continue
        if frames:
            yield header, frames
        header, frames = line.strip(), []
    if frames:
        yield header, frames


def label(header):
    """A stack's header without what changes from run to run."""
    text = re.sub(r"\s*\(mutexes:[^)]*\)", "", header)
    text = re.sub(r" at 0x[0-9a-f]+", "", text)
    text = re.sub(r"\s*\(0x[0-9a-f]+\)", "", text)
    text = re.sub(r"\(tid=\d+, ", "(", text)
    text = re.sub(r"\b([TM])\d+\b", r"\1", text)
    text = re.sub(r"'[^']*'", "", text)
    return re.sub(r"\s+", " ", text).rstrip(":").strip()


def describe(stack):
    """A stack as one line: its first frame outside the run-time libraries
    and its first frame of ours; without one, the thread of ours it ran on
    and where our code started it, or the place a library called our code
    from."""
    first = stack.caller or stack.frames[0]
    ours = stack.first_ours()
    text = "%s: %s" % (label(stack.header), first.text())
    if ours:
        if ours is not first:
            text += "\n          ours: %s" % ours.text()
    elif stack.thread is not None and stack.thread.ours and stack.thread.created is not stack:
        text += "\n          on a thread of ours started at: %s" % stack.thread.start().text()
    elif stack.calls_ours():
        text += "\n          under code of ours called from: %s" % stack.below(stack.caller).text()
    return text


def shown(path, source_root):
    full = os.path.realpath(path)
    return os.path.relpath(full, source_root) if full.startswith(source_root + os.sep) else full


def print_groups(groups, source_root):
    for key, (count, logs) in sorted(groups.items(), key=lambda kv: (-kv[1][0], kv[0])):
        print("%dx %s" % (count, key[0]))
        for line in key[1:]:
            print("      " + line)
        names = sorted(shown(log, source_root) for log in logs)
        print(textwrap.fill("in: " + " ".join(names), width=110, initial_indent="      ",
                            subsequent_indent="          "))


def add(groups, key, path):
    entry = groups.setdefault(key, [0, set()])
    entry[0] += 1
    entry[1].add(path)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    log_dir = sys.argv[1]
    build_dir = os.path.realpath(sys.argv[2])
    source_root = os.path.realpath(sys.argv[3])
    programs = our_programs(build_dir)
    ours, blind, theirs, matched, errors = {}, {}, {}, {}, []
    counted = not_counted = 0
    for name in sorted(os.listdir(log_dir)):
        path = os.path.join(log_dir, name)
        with open(path, errors="replace") as f:
            text = f.read()
        if name.startswith("ctest-"):
            # ctest's log of tests that wrote their reports to standard error:
            # each line of a test's output behind its number.
            text = re.sub(r"(?m)^\d+: ", "", text)
        # The sanitizer counts the reports it made as each process ends: a
        # log that holds fewer was cut short (a file-size limit on the
        # process cuts its log as well), and what it lost cannot be judged.
        made = sum(int(n) for n in MADE.findall(text))
        held = list(reports(text))
        if len(held) < made:
            errors.append("%s holds %d of the %d reports its process made: the rest could not be written"
                          % (shown(path, source_root), len(held), made))
        for lines in held:
            report = Report(lines, build_dir, source_root, programs)
            key = (report.kind,) + tuple(describe(s) for s in report.own)
            location = report.location()
            if location:
                key += (location,)
            verdict = judge(report)
            if verdict == "ours":
                add(ours, key, path)
                counted += 1
            else:
                # Listed under the blind spot it is, where it is one (a
                # report that is not ours too: Qt's threads handing over
                # Qt's blocks), else with its stacks.
                spot = verdict if verdict != "not ours" else blind_spot(report)
                if spot:
                    add(blind, (spot,), path)
                else:
                    add(theirs, key, path)
                not_counted += 1
        in_matched = False
        for line in text.splitlines():
            if MATCHED.match(line):
                in_matched = True
                continue
            m = MATCHED_LINE.match(line) if in_matched else None
            if m:
                entry = matched.setdefault(m.group(2), [0, set()])
                entry[0] += int(m.group(1))
                entry[1].add(path)
            else:
                in_matched = False
            if RUNTIME_ERROR.search(line):
                errors.append("%s: %s" % (shown(path, source_root), line.strip()))
    if ours:
        print("-- reports of ours (code of ours, or a thread our code started)")
        print_groups(ours, source_root)
    if theirs:
        print("-- reports that are not ours (the libraries' code on their threads alone; not counted)")
        print_groups(theirs, source_root)
    if blind:
        print("-- the libraries' blind spots (tools/tsan_reports.py; not counted)")
        for (spot,), (count, logs) in sorted(blind.items(), key=lambda kv: -kv[1][0]):
            print("%8d  %s  (%d logs)" % (count, spot, len(logs)))
    if matched:
        print("-- suppressed (tools/tsan.supp), by entry")
        for entry, (count, logs) in sorted(matched.items(), key=lambda kv: -kv[1][0]):
            print("%8d  %s  (%d logs)" % (count, entry, len(logs)))
    for error in errors:
        print("sanitizer error: " + error)
    print("ThreadSanitizer reports not counted (blind spots, not ours): %d" % not_counted)
    print("ThreadSanitizer reports of ours: %d" % counted)
    return 1 if counted or errors else 0


if __name__ == "__main__":
    sys.exit(main())
