#pragma once
// The end of a child a test forked (it does not exec): the process ends at
// once, without the exit handlers it took over from its parent. Those are
// the parent's: stdio buffers the parent still flushes, and the thread
// sanitizer's closing count, which in a child would name the parent's
// reports as the child's own (a log that seems to have lost them).

#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

[[noreturn]] inline void EndChild(int status) {
  ::syscall(SYS_exit_group, status);
  __builtin_unreachable();
}

}  // namespace testsupport
