#pragma once
// What a test can tell of a descriptor: whether it is open, which file it
// names, and whether the far end of a connection has seen it ended.

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace capitest {

inline bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The file a descriptor names (0 when it names none).
inline ino_t Inode(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

// The far end of a connection sees it ended (within 5 s).
inline bool PeerSeesTheEnd(int peer) {
  pollfd p{peer, POLLIN | POLLRDHUP, 0};
  char byte;
  return ::poll(&p, 1, 5000) == 1 && ::recv(peer, &byte, 1, MSG_DONTWAIT) == 0;
}

}  // namespace capitest
