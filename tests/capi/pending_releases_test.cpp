// Releases the CAPI library refuses: the application is released again once
// CAPI answers, and its connection never stays up for good, without ever
// closing a descriptor the library names: neither one it still holds, nor
// one it closed itself, nor one whose number has come to another file. The library is played by a table of applications
// with a socket each.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>

#include "capi/pending_releases.h"
#include "descriptor_probes.h"

namespace {

using capitest::Inode;
using capitest::PeerSeesTheEnd;
using capitest::IsOpen;

// The library: each application holds one end of a socket pair; a release
// that is answered closes it, a refused one keeps it.
struct FakeLibrary {
  std::map<unsigned, int> fds;
  std::map<unsigned, int> releases;  // calls per id
  unsigned answer = 0;               // what a release answers
  bool closeOnRefusal = false;       // a refused release closes the descriptor all the same
  std::map<unsigned, int> peer;      // the far end of each application's socket

  unsigned Register(unsigned id) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    fds[id] = pair[0];
    peer[id] = pair[1];
    return id;
  }
  unsigned Release(unsigned id) {
    ++releases[id];
    if (answer == 0 || closeOnRefusal) ::close(fds[id]);
    if (answer == 0) fds.erase(id);
    return answer;
  }
  int FileNo(unsigned id) const {
    const auto it = fds.find(id);
    return it == fds.end() ? -1 : it->second;
  }
  // The library ends: it closes what its table names.
  void End() {
    for (const auto& [id, fd] : fds) ::close(fd);
    fds.clear();
  }
  ~FakeLibrary() {
    for (const auto& [id, fd] : peer) ::close(fd);
  }
  std::unique_ptr<capi::TPendingReleases> Pending() {
    return std::make_unique<capi::TPendingReleases>([this](unsigned id) { return Release(id); },
                                                    [this](unsigned id) { return FileNo(id); });
  }
};

TEST(PendingReleases, AnsweredReleaseLeavesTheDescriptorToTheLibrary) {
  FakeLibrary lib;
  auto pending = lib.Pending();
  const int fd = lib.FileNo(lib.Register(1));
  // The library closed it; a file opened now may get its number.
  EXPECT_EQ(pending->Release(1), 0u);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(pending->Count(), 0u);
  const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(reused, fd);
  pending->Retry();
  EXPECT_TRUE(IsOpen(reused));
  ::close(reused);
  EXPECT_EQ(lib.releases[1], 1);
}

TEST(PendingReleases, RefusedReleaseIsMadeAgainOnceCapiAnswers) {
  FakeLibrary lib;
  auto pending = lib.Pending();
  const int first = lib.FileNo(lib.Register(1)), second = lib.FileNo(lib.Register(2));
  EXPECT_EQ(pending->Release(1), 0u);
  lib.answer = 0x1009;
  EXPECT_EQ(pending->Release(2), 0x1009u);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_TRUE(IsOpen(second)) << "still the library's";
  EXPECT_EQ(pending->Count(), 1u);
  lib.answer = 0;
  pending->Retry();
  EXPECT_EQ(lib.releases[2], 2);
  EXPECT_EQ(lib.FileNo(2), -1) << "the library let the application go";
  EXPECT_FALSE(IsOpen(second));
  EXPECT_EQ(pending->Count(), 0u);
  pending->Retry();
  EXPECT_EQ(lib.releases[2], 2) << "released once only";
}

// Refused again: the connection ends (its peer sees it gone), but the
// number stays the library's, and the id is released again until the
// library lets go of both.
TEST(PendingReleases, ReleaseRefusedAgainEndsTheConnectionAndLeavesTheNumberToTheLibrary) {
  FakeLibrary lib;
  auto pending = lib.Pending();
  const int fd = lib.FileNo(lib.Register(3));
  const ino_t socket = Inode(fd);
  lib.answer = 0x1009;
  pending->Release(3);
  pending->Retry();
  EXPECT_EQ(lib.releases[3], 2);
  EXPECT_TRUE(PeerSeesTheEnd(lib.peer[3]));
  EXPECT_EQ(Inode(fd), socket) << "the number is still the library's socket";
  EXPECT_EQ(pending->Count(), 1u);
  pending->Retry();
  EXPECT_EQ(lib.releases[3], 3);
  lib.answer = 0;
  pending->Retry();
  EXPECT_EQ(lib.releases[3], 4);
  EXPECT_EQ(lib.FileNo(3), -1) << "the library let the application go";
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(pending->Count(), 0u);
  pending->Retry();
  EXPECT_EQ(lib.releases[3], 4) << "released once it was let go";
}

// Nobody releases it any more: the connection ends, the number stays the
// library's, which closes it when it ends.
TEST(PendingReleases, WhatIsStillHeldIsEndedWhenTheBindingGoesAndItsNumberLeftToTheLibrary) {
  FakeLibrary lib;
  auto pending = lib.Pending();
  const int fd = lib.FileNo(lib.Register(4));
  const ino_t socket = Inode(fd);
  lib.answer = 0x1009;
  pending->Release(4);
  ASSERT_TRUE(IsOpen(fd));
  pending.reset();
  EXPECT_TRUE(PeerSeesTheEnd(lib.peer[4]));
  EXPECT_EQ(Inode(fd), socket);
  EXPECT_EQ(lib.releases[4], 1);
  lib.End();
  EXPECT_FALSE(IsOpen(fd));
}

// A descriptor number that has come to another file is neither closed nor
// handed to the library's release again: at the refusal (the library
// closed it all the same) and later, before the retry.
TEST(PendingReleases, NumberThatCameToAnotherFileIsLeftAlone) {
  struct Case {
    const char* name;
    bool libraryClosesOnRefusal;
  };
  for (const Case& c : {Case{"closed by the refusal", true}, Case{"closed before the retry", false}}) {
    SCOPED_TRACE(c.name);
    FakeLibrary lib;
    auto pending = lib.Pending();
    const int fd = lib.FileNo(lib.Register(5));
    const ino_t socket = Inode(fd);
    lib.answer = 0x1009;
    lib.closeOnRefusal = c.libraryClosesOnRefusal;
    pending->Release(5);
    if (!c.libraryClosesOnRefusal) {
      EXPECT_EQ(pending->Count(), 1u);
      ::close(fd);  // whoever did it: the number is free
    } else {
      EXPECT_EQ(pending->Count(), 0u);
    }
    const int reused = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(reused, fd);
    ASSERT_NE(Inode(reused), socket);
    lib.answer = 0;
    pending->Retry();
    pending.reset();
    EXPECT_TRUE(IsOpen(reused));
    EXPECT_EQ(lib.releases[5], 1);
    ::close(reused);
  }
}

}  // namespace
