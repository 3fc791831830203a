#pragma once
// A helper process for the report tests that holds a table the way another
// program does.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include "tests/support/end_child.h"

namespace plugintest {

// A child process that holds a file the way another program does: "lock"
// takes the whole file exclusively (as a rewrite does), "append" keeps it
// open for writing (as the call server's append does). It lets go when
// told through its pipe.
class THolder {
public:
  THolder(const std::string& path, bool exclusive) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release_), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock fl {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = 0;
      fl.l_len = exclusive ? 0 : (off_t{1} << 62);
      const bool locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
      char c = locked ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release_[0], &c, 1);
      testsupport::EndChild(0);
    }
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(ready[0]);
    ::close(ready[1]);
  }
  void Release() {
    if (pid_ <= 0) return;
    (void)!::write(release_[1], "x", 1);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  ~THolder() { Release(); }

private:
  pid_t pid_ = -1;
  int release_[2] = {-1, -1};
};

}  // namespace plugintest
