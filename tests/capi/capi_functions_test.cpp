// The binding of a CAPI library, on a stand-in loaded in libcapi20's place
// (capi_stand_in.cpp): the library is entered by one thread at a time,
// never to wait there, and its own clean-up as the process ends waits for
// the call inside it; a descriptor the library keeps is never closed by both
// the library and the binding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capi/capi20_base.h"
#include "capi/capi_functions.h"
#include "stand_in_library.h"
#include "descriptor_probes.h"

using namespace std::chrono_literals;

namespace {

template <class P>
bool Until(P holds, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

struct Library {
  const char* name;
  const char* path;
};

void PrintTo(const Library& library, std::ostream* os) { *os << library.name; }

class CapiLibraryLock : public ::testing::TestWithParam<Library> {};

// A registered line's thread waits for and fetches its messages while
// another thread asks for the profile and registers and releases, as the
// registration thread does, and this one puts requests.
TEST_P(CapiLibraryLock, NoTwoThreadsAreEverInsideTheLibraryAtOnce) {
  StandInLibrary standIn(GetParam().path);
  const capi::CapiBinding binding = capi::LoadCapiLibrary(standIn.Path());
  ASSERT_TRUE(binding);
  standIn.ResetCounts();
  constexpr int kMessages = 200;
  std::atomic<int> fetched{0};
  {
    TCapi20Base line(binding);
    line.MessageDump = [&](TCapi20Base*, std::uint8_t, std::uint8_t, ReceiveDatenType&) { ++fetched; };
    line.SetAutoRegister(true);
    line.Loaded();
    ASSERT_TRUE(line.Registered());
    std::atomic<bool> done{false};
    std::atomic<int> rounds{0};
    std::thread other([&] {
      while (!done) {
        EXPECT_EQ(line.BChannelCount(), 2u);
        unsigned id = 0;
        EXPECT_EQ(binding->Register(2, 4, 256, &id), 0u);
        EXPECT_EQ(binding->Release(id), 0u);
        ++rounds;
      }
    });
    for (int i = 0; i < kMessages; ++i) {
      EXPECT_TRUE(standIn.Deliver(line.ApplID(), 1));
      EXPECT_TRUE(line.PutRequest(CAPI_INFO, capi::Bytes(4, 0)));
      std::this_thread::sleep_for(200us);
    }
    EXPECT_TRUE(Until([&] { return fetched == kMessages && rounds > 10; })) << fetched << " fetched";
    done = true;
    other.join();
  }
  EXPECT_EQ(fetched, kMessages);
  EXPECT_EQ(standIn.Overlaps(), 0) << "times a thread entered the library while another was inside";
  EXPECT_EQ(standIn.LongestWaitUs(), 0) << "a wait for a message inside the library, in microseconds";
}

INSTANTIATE_TEST_SUITE_P(Libraries, CapiLibraryLock,
                         ::testing::Values(Library{"WithDescriptor", CAPI_STAND_IN},
                                           Library{"WithoutDescriptor", CAPI_STAND_IN_WITHOUT_FILENO}),
                         [](const ::testing::TestParamInfo<Library>& info) { return std::string(info.param.name); });

using capitest::Inode;
using capitest::PeerSeesTheEnd;

// A release the library refuses twice (as libcapi20 does while its peer is
// gone): the connection is shut down, but the number stays the library's
// until it lets go of it, by a later release or as it ends. A file the
// process opens meanwhile is never closed by the library's close.
TEST(CapiLibrary, ANumberItRefusesToLetGoIsNeverClosedByBoth) {
  struct Case {
    const char* name;
    std::function<void(StandInLibrary&, const capi::CapiFunctions&)> letGo;
  };
  const Case cases[] = {
      {"a later release",
       [](StandInLibrary&, const capi::CapiFunctions& capi) {
         // CAPI answers: the registration releases it once more first.
         unsigned id = 0;
         ASSERT_EQ(capi.Register(2, 4, 256, &id), 0u);
         EXPECT_EQ(capi.Release(id), 0u);
       }},
      {"the library's end", [](StandInLibrary& standIn, const capi::CapiFunctions&) { standIn.End(); }},
  };
  StandInLibrary standIn(CAPI_STAND_IN);
  const capi::CapiBinding capi = capi::LoadCapiLibrary(standIn.Path());
  ASSERT_TRUE(capi);
  const std::string path = ::testing::TempDir() + "/capi_functions_test.log";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned id = 0, other = 0;  // other: never registered
    ASSERT_EQ(capi->Register(2, 4, 256, &id), 0u);
    const int fd = capi->FileNo(id);
    const int peer = standIn.Peer(id);
    ASSERT_GE(fd, 0);
    standIn.RefuseReleases(2);
    EXPECT_EQ(capi->Release(id), 0x1009u);
    // The next registration (refused itself, so that it opens nothing)
    // releases it again: refused once more.
    standIn.RefuseRegistrations(1);
    EXPECT_EQ(capi->Register(2, 4, 256, &other), 0x1001u);
    EXPECT_EQ(standIn.Releases(id), 2);
    EXPECT_TRUE(PeerSeesTheEnd(peer)) << "the connection is kept up";
    const int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0) << std::strerror(errno);
    ASSERT_EQ(::write(file, "Protokoll", 9), 9);
    const ino_t inode = Inode(file);
    c.letGo(standIn, *capi);
    EXPECT_EQ(capi->FileNo(id), -1) << "the library still holds the application";
    EXPECT_EQ(Inode(file), inode) << "the file opened meanwhile was closed";
    char text[16] = {};
    EXPECT_EQ(::pread(file, text, sizeof text, 0), 9);
    EXPECT_STREQ(text, "Protokoll");
    // Let go by the library: not released again, the file left alone.
    const int releases = standIn.Releases(id);
    unsigned third = 0;
    ASSERT_EQ(capi->Register(2, 4, 256, &third), 0u);
    EXPECT_EQ(standIn.Releases(id), releases);
    EXPECT_EQ(Inode(file), inode);
    ::close(file);
    EXPECT_EQ(capi->Release(third), 0u);
  }
}

// The process ends while another thread's call is inside the library (a
// query its peer takes a while to answer): the library's own clean-up, which
// closes its connection, runs only once the call has come back.
// The process ends while a call is inside the library: the library's own
// clean-up (which closes its connection) never runs under the call. A call
// that comes back is waited for; one whose peer never answers is not, and
// the process then ends with its own status without that clean-up.
TEST(CapiLibrary, ItsCleanUpAsTheProcessEndsNeverRunsUnderACallInsideIt) {
  struct Case {
    const char* mode;  // nullptr: a call that comes back after a while
    int status;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"unanswered", 5}}) {
    SCOPED_TRACE(c.mode ? c.mode : "a call that comes back");
    const char* argv[] = {CAPI_EXIT_PROBE, CAPI_STAND_IN, c.mode, nullptr};
    std::vector<std::string> environment{"STAND_IN_END_CHECK=1"};
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, CAPI_EXIT_PROBE, nullptr, nullptr, const_cast<char**>(argv), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_NE(WEXITSTATUS(status), 3) << "the library's clean-up ran while the call was inside";
    EXPECT_EQ(WEXITSTATUS(status), c.status);
  }
}

}  // namespace
