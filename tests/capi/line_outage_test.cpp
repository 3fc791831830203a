// Applications whose peer went away, through the real libcapi20: the
// library refuses the release of the second one while the exchange is down
// and keeps its connection; once the exchange is back, both connections
// are closed, outage after outage. (The library's table of ids is shared
// by every process on the machine: the ids themselves say nothing here.)
#include <gtest/gtest.h>

#include <poll.h>

#include <filesystem>
#include <string>

#include "capi/capi_functions.h"
#include "sim/exchange_fixture.h"

namespace {

// Entries of a folder of /proc/self: open files ("fd") or threads ("task").
int Entries(const char* folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(std::string("/proc/self/") + folder)) ++n;
  return n;
}

// Until the peer's end of the connection is seen.
bool PeerGone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 10000) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

TEST(LineOutage, ApplicationsAreLetGoOnceThePeerIsBack) {
  auto& exchange = sim::ExchangeFixture::Instance();
  exchange.Reset();
  const capi::CapiBinding capi = capi::LoadCapiLibrary(capi::CapiLibraryName());
  ASSERT_TRUE(capi);
  ASSERT_TRUE(capi->FileNo);
  int files = 0, threads = 0;
  for (int round = 0; round <= 100; ++round) {
    SCOPED_TRACE("outage " + std::to_string(round));
    ASSERT_EQ(capi->IsInstalled(), 0u);
    unsigned ids[2] = {0, 0};
    int fds[2];
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(capi->Register(2, 4, 256, &ids[i]), 0u);
      fds[i] = capi->FileNo(ids[i]);
      ASSERT_GE(fds[i], 0);
    }
    if (round == 0) {
      files = Entries("fd");
      threads = Entries("task");
    }
    ASSERT_EQ(Entries("fd"), files);
    ASSERT_EQ(Entries("task"), threads);
    exchange.StopExchange();
    for (int fd : fds) ASSERT_TRUE(PeerGone(fd));
    // The first release is answered; the library refuses the second.
    for (unsigned id : ids) capi->Release(id);
    exchange.StartExchange();
  }
  // Both released (the exchange answers now): nothing of theirs is left.
  for (int i = 0; i < 2; ++i) {
    unsigned id = 0;
    ASSERT_EQ(capi->Register(2, 4, 256, &id), 0u);
    EXPECT_EQ(capi->Release(id), 0u);
  }
}

}  // namespace
