// The binding of a CAPI library, on a stand-in loaded in libcapi20's place
// (capi_stand_in.cpp): the library is entered by one thread at a time,
// never to wait there; a call that cannot be made answers its entry point's
// answer for that; its own clean-up as the process ends waits for the call
// inside it, and no call is made after; a descriptor the library keeps is
// never closed by both the library and the binding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capi/bounded_call.h"
#include "capi/capi20_base.h"
#include "capi/capi_functions.h"
#include "capi/library_lock.h"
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

// Each entry point's answer when its call cannot be made: a profile query
// keeps the library (its peer holds it), and either CAPI left that query
// unanswered, or this thread's wait for the lock is to stop. Nothing is
// made meanwhile, each entry point answers at once what it says it does,
// and a release asked meanwhile is made once the library is free.
TEST_P(CapiLibraryLock, EachEntryPointAnswersItsOwnWayWhenItsCallCannotBeMade) {
  struct Entry {
    const char* name;
    // The answer, a pointer's as a number; nullopt: the library lacks it.
    std::function<std::optional<std::intptr_t>(const capi::CapiFunctions&, unsigned id)> call;
    std::intptr_t notMade;
  };
  const auto pointer = [](unsigned char* p) { return reinterpret_cast<std::intptr_t>(p); };
  const Entry entries[] = {
      {"IsInstalled", [](const capi::CapiFunctions& c, unsigned) { return c.IsInstalled(); }, ceNoAnswer},
      {"PutMessage",
       [](const capi::CapiFunctions& c, unsigned id) {
         std::array<unsigned char, 12> m = {12, 0, 0, 0, CAPI_INFO, CAPI_REQ};
         return c.PutMessage(id, m.data());
       },
       capi::kMessageBusy},
      {"GetMessage",
       [](const capi::CapiFunctions& c, unsigned id) {
         unsigned char* m = nullptr;
         return c.GetMessage(id, &m);
       },
       capi::kMessageBusy},
      {"WaitForMessage", [](const capi::CapiFunctions& c, unsigned id) { return c.WaitForMessage(id, 0); },
       capi::kMessageBusy},
      {"FileNo",
       [](const capi::CapiFunctions& c, unsigned id) -> std::optional<std::intptr_t> {
         if (!c.FileNo) return std::nullopt;
         return c.FileNo(id);
       },
       -1},
      {"GetProfile",
       [](const capi::CapiFunctions& c, unsigned) {
         std::array<unsigned char, 64> b{};
         return c.GetProfile(1, b.data());
       },
       capi::kMessageBusy},
      {"GetManufacturer",
       [pointer](const capi::CapiFunctions& c, unsigned) {
         std::array<unsigned char, 64> b{};
         return pointer(c.GetManufacturer(1, b.data()));
       },
       0},
      {"GetVersion",
       [pointer](const capi::CapiFunctions& c, unsigned) {
         std::array<unsigned char, 64> b{};
         return pointer(c.GetVersion(1, b.data()));
       },
       0},
      {"GetSerialNumber",
       [pointer](const capi::CapiFunctions& c, unsigned) {
         std::array<unsigned char, 64> b{};
         return pointer(c.GetSerialNumber(1, b.data()));
       },
       0},
  };
  struct Keeper {
    const char* name;
    bool stopWait;  // this thread's wait for the lock is to stop
    // Has the profile query keep the library; gives what ends it.
    std::function<std::function<void()>(const capi::CapiBinding&)> keep;
  };
  const auto query = [](const capi::CapiBinding& capi) {
    std::array<unsigned char, 64> profile{};
    capi->GetProfile(1, profile.data());
  };
  const Keeper keepers[] = {
      {"a call CAPI left unanswered", false,
       [query](const capi::CapiBinding& capi) -> std::function<void()> {
         EXPECT_EQ(capi::CallWithin([capi, query] { query(capi); }, {}, 50ms, {}), capi::TCallEnd::kUnanswered);
         return [] { EXPECT_TRUE(Until([] { return capi::UnansweredCalls() == 0; })); };
       }},
      {"a wait that is to stop", true,
       [query](const capi::CapiBinding& capi) -> std::function<void()> {
         auto inside = std::make_shared<std::thread>([capi, query] { query(capi); });
         return [inside] { inside->join(); };
       }},
  };
  StandInLibrary standIn(GetParam().path);
  const capi::CapiBinding capi = capi::LoadCapiLibrary(standIn.Path());
  ASSERT_TRUE(capi);
  for (const Keeper& keeper : keepers) {
    SCOPED_TRACE(keeper.name);
    unsigned id = 0;
    ASSERT_EQ(capi->Register(2, 4, 256, &id), 0u);
    standIn.ResetCounts();
    standIn.HoldProfile(true);
    const auto end = keeper.keep(capi);
    ASSERT_TRUE(Until([&] { return standIn.Inside() == 1; }));
    {
      const std::atomic<bool> stop{keeper.stopWait};
      const capi::TLockWaitStop stopped(stop);
      for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        const std::optional<std::intptr_t> answer = entry.call(*capi, id);
        if (answer) {
          EXPECT_EQ(*answer, entry.notMade);
        }
      }
      EXPECT_EQ(capi->Release(id), 0u) << "a release is answered at once";
    }
    EXPECT_EQ(standIn.Overlaps(), 0) << "a call entered the library while it was kept";
    EXPECT_EQ(standIn.Releases(id), 0);
    standIn.HoldProfile(false);
    end();
    EXPECT_TRUE(Until([&] { return standIn.Releases(id) == 1; })) << "the release is made once the library is free";
    EXPECT_EQ(standIn.Peer(id), -1) << "the library let go of the application";
  }
}

// A line's put whose call keeps the library (its peer takes it) does not
// hold the line's other puts: another put waits for the library only within
// the library's bound, and comes back refused while the first is inside.
TEST(CapiLibrary, APutWaitsForTheLibraryOnlyWithinItsBoundNotBehindAnotherPut) {
  StandInLibrary standIn(CAPI_STAND_IN);
  const capi::CapiBinding binding = capi::LoadCapiLibrary(standIn.Path());
  ASSERT_TRUE(binding);
  TCapi20Base line(binding);
  std::atomic<unsigned> error{0};
  line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { error = e; };
  line.SetAutoRegister(true);
  line.Loaded();
  ASSERT_TRUE(line.Registered());
  standIn.ResetCounts();
  standIn.HoldPuts(true);
  std::atomic<bool> firstBack{false}, secondBack{false}, secondPut{true};
  std::thread first([&] {
    EXPECT_TRUE(line.PutRequest(CAPI_INFO, capi::Bytes(4, 0)));
    firstBack = true;
  });
  ASSERT_TRUE(Until([&] { return standIn.HeldPuts() == 1; }));
  std::thread second([&] {
    secondPut = line.PutResponse(CAPI_INFO, 7, capi::Bytes(4, 0));
    secondBack = true;
  });
  EXPECT_TRUE(Until([&] { return secondBack.load(); })) << "the second put waited behind the first";
  EXPECT_FALSE(firstBack) << "the first put is still inside";
  standIn.HoldPuts(false);
  first.join();
  second.join();
  EXPECT_FALSE(secondPut) << "a put not made answers so";
  EXPECT_EQ(error, capi::kMessageBusy);
  EXPECT_EQ(standIn.Overlaps(), 0);
}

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

// The exit status of the exit probe (capi_exit_probe.cpp) in a mode, with
// the stand-in's check of its own clean-up on; -1 when it did not exit.
int ExitProbeStatus(const char* mode) {
  const char* argv[] = {CAPI_EXIT_PROBE, CAPI_STAND_IN, mode, nullptr};
  std::vector<std::string> environment{"STAND_IN_END_CHECK=1"};
  for (char** e = environ; *e; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, CAPI_EXIT_PROBE, nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) return -1;
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The process ends while a call is inside the library: the library's own
// clean-up (which closes its connection) never runs under the call. A call
// that comes back is waited for; one whose peer never answers, or one its
// caller gave up on (the program is asked to end), is not, and the process
// then ends with its own status without that clean-up.
TEST(CapiLibrary, ItsCleanUpAsTheProcessEndsNeverRunsUnderACallInsideIt) {
  struct Case {
    const char* mode;  // nullptr: a call that comes back after a while
    int status;
  };
  for (const Case& c : {Case{nullptr, 0}, Case{"unanswered", 5}, Case{"given-up", 7}}) {
    SCOPED_TRACE(c.mode ? c.mode : "a call that comes back");
    const int status = ExitProbeStatus(c.mode);
    EXPECT_NE(status, 3) << "the library's clean-up ran while the call was inside";
    EXPECT_EQ(status, c.status) << "8: the end waited for a call given up on";
  }
}

// Once the process ends no call enters the library: each entry point
// refuses with its answer for a call not made (the probe checks them).
TEST(CapiLibrary, NoCallIsMadeOnceTheProcessEnds) {
  EXPECT_EQ(ExitProbeStatus("after-end"), 0) << "6: a call was made, or answered otherwise";
}

}  // namespace
