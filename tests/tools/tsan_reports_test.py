#!/usr/bin/env python3
"""Which ThreadSanitizer reports tools/tsan_reports.py takes for ours.

Each case is a report as the sanitizer writes it (addresses and offsets as
in a run of tests/tools/tsan_planted.cpp), read as the reader reads a log of
a program of ours, tsan_planted, built in /src/build from sources in /src.
"""
import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SPEC = importlib.util.spec_from_file_location("tsan_reports", os.path.join(HERE, "..", "..", "tools", "tsan_reports.py"))
reader = importlib.util.module_from_spec(SPEC)
SPEC.loader.exec_module(reader)

MEMCPY = """\
    #0 memcpy ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x5dda6)
    #1 memcpy ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:819 (libtsan.so.2+0x5dda6)
"""
# Qt drawing an image: its copy, called from a routine of its own.
QT_DRAWS = MEMCPY + "    #2 <null> <null> (libQt6Gui.so.6+0x24f87a)\n"
# Qt reading a buffer into memory.
QT_READS = MEMCPY + "    #2 QBuffer::readData(char*, long long) <null> (libQt6Core.so.6+0xd62f5)\n"
# The frame that a function of ours leaves where Qt called it: a QThread's
# run() called by Qt's thread start, a task's run() called by the pool.
RUN_CALLED_BY_QT = "    #3 <null> <null> (libQt6Core.so.6+0x2592e4)\n"
OUR_WRITE = """\
    #0 memset ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:799 (libtsan.so.2+0x5cbc4)
    #1 memset ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:797 (libtsan.so.2+0x5cbc4)
    #2 PlantedWritePixels ../tests/tools/tsan_planted.cpp:207 (tsan_planted+0x7a31)
"""
QT_BLOCK = """\
  Location is heap block of size 11468 at 0x7b9800000000 allocated by main thread:
    #0 malloc ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x3ebb8)
    #1 QImageData::create(QSize const&, QImage::Format) <null> (libQt6Gui.so.6+0x141698)
    #2 PlantedOurWriteAgainstQtDrawOnOurThread ../tests/tools/tsan_planted.cpp:215 (tsan_planted+0x7dd0)
"""
OUR_BUFFER = """\
  Location is global '(anonymous namespace)::plantedQtWriteBuffer' of size 64 at 0x5598a11c72c0 (tsan_planted+0x82c0)
"""
STARTED_BY_OUR_CODE = """\
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)
    #1 QThread::start(QThread::Priority) <null> (libQt6Core.so.6+0x2540e3)
    #2 PlantedOurWriteAgainstQtDrawOnOurThread ../tests/tools/tsan_planted.cpp:221 (tsan_planted+0x7e4c)
    #3 main ../tests/tools/tsan_planted.cpp:278 (tsan_planted+0x8469)
"""
# Started from main() itself: the sanitizer shows only the call of main().
STARTED_FROM_MAIN = """\
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)
    #1 QThread::start(QThread::Priority) <null> (libQt6Core.so.6+0x2540e3)
    #2 __libc_start_call_main ../sysdeps/nptl/libc_start_call_main.h:58 (libc.so.6+0x27249)
"""
# Started by a library's thread that runs no code of ours.
STARTED_BY_LIBRARY = """\
    #0 pthread_create ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1001 (libtsan.so.2+0x5e686)
    #1 QThread::start(QThread::Priority) <null> (libQt6Core.so.6+0x2540e3)
"""


def race(first, first_stack, second, second_stack, location, threads):
    """A data race between two accesses ("thread T5", "main thread"), with
    the threads it names as (id, name or None, creation stack)."""
    text = "WARNING: ThreadSanitizer: data race (pid=7278)\n"
    text += "  Write of size 8 at 0x7b9800000000 by %s:\n%s\n" % (first, first_stack)
    text += "  Previous read of size 8 at 0x7b9800000000 by %s:\n%s\n" % (second, second_stack)
    text += location + "\n"
    for tid, name, created in threads:
        shown = " '%s'" % name if name else ""
        text += "  Thread %s%s (tid=7288, running) created by %s at:\n%s\n" % (tid, shown, "main thread", created)
    text += "SUMMARY: ThreadSanitizer: data race\n"
    return text.splitlines()


def classify(lines):
    """What the reader makes of a report: "ours" (counted), a blind spot's
    name or "not ours"."""
    return reader.judge(reader.Report(lines, "/src/build", "/src", {"tsan_planted"}))


class ThreadsOfOurs(unittest.TestCase):
    def test_qt_code_on_a_qthread_of_ours_against_our_write_counts(self):
        # Qt's copy on our QThread with nothing of ours below it (Qt's own
        # work on the thread, its event loop or its end), on Qt's block.
        lines = race("thread T7", OUR_WRITE, "thread T6", QT_DRAWS, QT_BLOCK,
                     [("T6", "QThread", STARTED_BY_OUR_CODE), ("T7", None, STARTED_BY_OUR_CODE)])
        self.assertEqual(classify(lines), "ours")

    def test_qt_code_alone_on_two_threads_of_ours_counts(self):
        lines = race("thread T9", QT_READS, "thread T8", QT_DRAWS, OUR_BUFFER,
                     [("T8", "QThread", STARTED_BY_OUR_CODE), ("T9", "QThread", STARTED_BY_OUR_CODE)])
        self.assertEqual(classify(lines), "ours")

    def test_a_thread_started_from_main_itself_is_ours(self):
        lines = race("thread T9", QT_READS, "thread T8", QT_DRAWS, OUR_BUFFER,
                     [("T8", "QThread", STARTED_FROM_MAIN), ("T9", None, STARTED_FROM_MAIN)])
        self.assertEqual(classify(lines), "ours")

    def test_threads_a_library_starts_stay_the_librarys(self):
        # Qt's D-Bus thread, started on our first call on the bus, and a
        # thread that a library's thread started.
        lines = race("thread T7", OUR_WRITE, "thread T6", QT_DRAWS, QT_BLOCK,
                     [("T6", "QDBusConnection", STARTED_BY_OUR_CODE), ("T7", None, STARTED_BY_OUR_CODE)])
        self.assertEqual(classify(lines), "a library's thread on the library's memory")
        lines = race("thread T9", QT_READS, "thread T8", QT_DRAWS, OUR_BUFFER,
                     [("T8", None, STARTED_BY_LIBRARY), ("T9", None, STARTED_BY_LIBRARY)])
        self.assertEqual(classify(lines), "not ours")


class CodeOfOursThatQtCalled(unittest.TestCase):
    def test_a_task_of_ours_on_a_pool_thread_counts(self):
        lines = race("main thread", OUR_WRITE, "thread T6", QT_DRAWS + RUN_CALLED_BY_QT, QT_BLOCK,
                     [("T6", "Thread (pooled)", STARTED_BY_OUR_CODE)])
        self.assertEqual(classify(lines), "ours")

    def test_a_task_of_qts_on_a_pool_thread_is_the_librarys(self):
        lines = race("main thread", OUR_WRITE, "thread T6", QT_DRAWS, QT_BLOCK,
                     [("T6", "Thread (pooled)", STARTED_BY_OUR_CODE)])
        self.assertEqual(classify(lines), "a library's thread on the library's memory")


# Our code taking a Qt lock (a D-Bus call giving a bus name back) that Qt
# finds contended: Qt waits on the mutex of a private part from its free list.
QT_LOCK_WAIT_FROM_OURS = """\
    #0 pthread_cond_wait ../../../../src/libsanitizer/tsan/tsan_interceptors_posix.cpp:1223 (libtsan.so.2+0x62843)
    #1 <null> <null> (libQt6Core.so.6+0x2551b9)
    #2 PlantedFailure ../tests/tools/tsan_planted.cpp:240 (tsan_planted+0x7a31)
"""


def double_lock(stack, mutex_created, block_allocated):
    text = "WARNING: ThreadSanitizer: double lock of a mutex (pid=7278)\n%s\n" % stack
    text += "  Location is heap block of size 7304 at 0x7b9000000000 allocated by main thread:\n%s\n" % block_allocated
    text += "  Mutex M50 (0x7b9000000008) created at:\n%s\n" % mutex_created
    text += "SUMMARY: ThreadSanitizer: double lock of a mutex\n"
    return text.splitlines()


class MutexMisuse(unittest.TestCase):
    QT_ALLOCATES = ("    #0 operator new[](unsigned long) ../../../../src/libsanitizer/tsan/tsan_new_delete.cpp:70 (libtsan.so.2+0x87423)\n"
                    "    #1 <null> <null> (libQt6Core.so.6+0x251aed)\n"
                    "    #2 PlantedFailure ../tests/tools/tsan_planted.cpp:240 (tsan_planted+0x7a31)\n")

    def created_in(self, function, module="libQt6Core.so.6+0x2552c1"):
        return ("    #0 pthread_mutex_lock ../../../../src/libsanitizer/sanitizer_common/sanitizer_common_interceptors.inc:4324 (libtsan.so.2+0x558e1)\n"
                "    #1 %s <null> (%s)\n"
                "    #2 PlantedFailure ../tests/tools/tsan_planted.cpp:240 (tsan_planted+0x7a31)\n" % (function, module))

    def test_qt_waiting_for_its_read_write_lock_is_the_librarys(self):
        lines = double_lock(QT_LOCK_WAIT_FROM_OURS, self.created_in("QReadWriteLock::tryLockForWrite(int)"), self.QT_ALLOCATES)
        self.assertEqual(classify(lines), "Qt's read-write lock waiting on a recycled mutex")

    def test_a_double_lock_of_another_mutex_counts(self):
        # A mutex of ours, or Qt's on memory of ours, stays a report of ours.
        ours = self.created_in("PlantedWritePixels", "tsan_planted+0x7a31").replace(
            "    #1 PlantedWritePixels <null>", "    #1 PlantedWritePixels ../tests/tools/tsan_planted.cpp:207")
        self.assertEqual(classify(double_lock(QT_LOCK_WAIT_FROM_OURS, ours, self.QT_ALLOCATES)), "ours")
        our_block = self.QT_ALLOCATES.replace("    #1 <null> <null> (libQt6Core.so.6+0x251aed)\n", "")
        lines = double_lock(QT_LOCK_WAIT_FROM_OURS, self.created_in("QReadWriteLock::tryLockForWrite(int)"),
                            our_block.replace("#2 PlantedFailure", "#1 PlantedFailure"))
        self.assertEqual(classify(lines), "ours")


if __name__ == "__main__":
    sys.exit(0 if unittest.main(exit=False).result.wasSuccessful() else 1)
