// Applications whose peer went away, through the real libcapi20: the
// library refuses the release of the second one while the exchange is down
// and keeps its connection; once the exchange is back, both connections
// are closed and both application ids free again, outage after outage.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "capi/capi_functions.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace std::chrono_literals;

int OpenFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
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
  int files = 0;
  unsigned firstIds[2] = {0, 0};
  for (int round = 0; round <= 20; ++round) {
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
      files = OpenFiles();
      firstIds[0] = ids[0];
      firstIds[1] = ids[1];
    }
    // The ids of the applications let go come back.
    EXPECT_EQ(ids[0], firstIds[0]);
    EXPECT_EQ(ids[1], firstIds[1]);
    EXPECT_EQ(OpenFiles(), files);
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
