/*
 * Runs lines of TCapi20Handler against a fake CAPI library and checks when they register, fail,
 * retry and release. The fake counts registrations and releases and records the messages put, and
 * the tests compare these with the state and callbacks of the line. A gate in the fake's register
 * hook plays a library that does not answer, while a guard shortens the timeout and retry pauses,
 * which are static and shared by all lines. Two further tests cover copying settings from line to
 * line and looking up a library path.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <fstream>
#include <thread>

#include "capi/capi20_handler.h"
#include "fake_capi.h"

namespace fs = std::filesystem;

TEST(CapiBase, ProcessPendingPumpsQtEventsOnlyOnTheGuiThread) {
  int argc = 1;
  char name[] = "test_capi";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  capi_test::FakeCapi capi;
  TCapi20Handler line(capi.Binding());
  QObject receiver;
  int ran = 0;
  // The lambda waits in this thread's event queue, so ran can change only when events are
  // processed here.
  QMetaObject::invokeMethod(&receiver, [&] { ++ran; }, Qt::QueuedConnection);
  std::thread other([&] { line.ProcessPending(); });
  other.join();
  EXPECT_EQ(ran, 0) << "another thread must not run the GUI thread's events";
  line.ProcessPending();
  EXPECT_EQ(ran, 1);
}

TEST(CapiBase, ComponentThatNeverRegisteredReleasesNothing) {
  capi_test::FakeCapi capi;
  {
    TCapi20Handler line(capi.Binding());
    line.Loaded();  // AutoRegister is off
    EXPECT_TRUE(line.CapiInstalled());
    EXPECT_FALSE(line.Registered());
    // With no registration to give back, neither this call nor the destructor at the end of the
    // block may raise the release counter.
    line.ReleaseApplication();
  }
  EXPECT_EQ(capi.registrations, 0u);
  EXPECT_EQ(capi.releases, 0u);
}

// libcapi20 answers success with id 0 once its shared id table is full: that
// is no registration. The line says why and puts nothing under id 0.
TEST(CapiBase, RegistrationAnsweredWithoutAnIdFails) {
  capi_test::FakeCapi capi;
  capi.registeredId = 0;
  TCapi20Handler line(capi.Binding());
  // Keeps a retry from registering on its own, so the list of errors belongs to the explicit
  // attempt alone.
  line.SetAutoReconnect(false);
  std::vector<unsigned> errors;
  line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
  EXPECT_FALSE(line.RegisterApplication());
  EXPECT_FALSE(line.Registered());
  EXPECT_EQ(errors, std::vector<unsigned>{0x1001});
  EXPECT_FALSE(line.Listen(2));
  EXPECT_TRUE(capi.Puts().empty());
  capi.registeredId = 7;
  EXPECT_TRUE(line.RegisterApplication());
  EXPECT_TRUE(line.Listen(2));
  EXPECT_EQ(capi.Puts().size(), 1u);
}

namespace {

// Holds registrations at the library's door, as a peer that accepts the
// connection and never answers: the first `passing` go through.
class RegistrationGate {
public:
  explicit RegistrationGate(capi_test::FakeCapi& capi, int passing = 0) : passing_(passing) {
    // The hook keeps a pointer to this gate, so the gate has to outlive every registration made
    // through the fake.
    capi.RegisterHook = [this] {
      std::unique_lock lock(m_);
      // The count rises before the comparison: with passing 1 the first call sees 1 <= 1 and
      // returns, the second sees 2 and has to wait.
      if (++calls_ <= passing_) return;
      cv_.notify_all();
      // The wait gives up the mutex, so Calls() and Open() can get in meanwhile. Calls that arrive
      // after Open() find the predicate true and pass without sleeping.
      cv_.wait(lock, [this] { return open_; });
    };
  }
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  int Calls() {
    std::lock_guard lock(m_);
    return calls_;
  }

private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  int calls_ = 0;
  const int passing_;
};

// Polls every 5 ms. The condition is tested ahead of the deadline, so it is evaluated at least
// once whatever the timeout.
bool Until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The destructor puts back fixed values (10 s, and 1 s to 60 s), not the ones it found. Declare it
// first in a test, so that it is destroyed last and the short times hold for the whole life of the
// line.
struct ShortRegistrationWaits {
  ShortRegistrationWaits(std::chrono::milliseconds timeout) {
    TCapi20Base::SetRegistrationTimeout(timeout);
    TCapi20Base::SetReconnectPauses(std::chrono::milliseconds(50), std::chrono::milliseconds(200));
  }
  ~ShortRegistrationWaits() {
    TCapi20Base::SetRegistrationTimeout(std::chrono::seconds(10));
    TCapi20Base::SetReconnectPauses(std::chrono::seconds(1), std::chrono::seconds(60));
  }
};

}  // namespace

// A registration the library never answers: the line gives up on it after
// the bound, says why once, queues no second registration behind the one
// still hanging, and registers by itself once CAPI answers again; the late
// registration is released, not leaked.
TEST(CapiBase, RegistrationThatIsNeverAnsweredIsLeftAndRetried) {
  const ShortRegistrationWaits waits(std::chrono::milliseconds(300));
  capi_test::FakeCapi capi;
  RegistrationGate gate(capi);
  {
    TCapi20Handler line(capi.Binding());
    line.SetAutoRegister(true);
    line.SetAutoReconnect(true);
    std::mutex m;
    std::vector<std::pair<bool, std::string>> changes;
    std::vector<unsigned> errors;
    line.OnConnectionChanged = [&](TCapi20Base*, bool up, const std::string& reason) {
      std::lock_guard lock(m);
      changes.emplace_back(up, reason);
    };
    line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
    // Comes back once the 300 ms bound is over although the gate still holds the call, so the
    // checks below need no waiting.
    line.Loaded();
    EXPECT_FALSE(line.Registered());
    EXPECT_TRUE(line.ConnectionLost());
    EXPECT_EQ(line.LostReason(), "CAPI antwortet nicht");
    EXPECT_EQ(errors, std::vector<unsigned>{ceNoAnswer});
    EXPECT_EQ(TCapi20Base::AbandonedRegistrations(), 1);
    // Several retry pauses: nothing queues behind the hanging call.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(gate.Calls(), 1);
    {
      std::lock_guard lock(m);
      ASSERT_EQ(changes.size(), 1u);
      EXPECT_EQ(changes[0], std::make_pair(false, std::string("CAPI antwortet nicht")));
    }
    gate.Open();
    ASSERT_TRUE(Until([&] { return line.Registered(); })) << line.LostReason();
    EXPECT_EQ(line.LostReason(), "");
    EXPECT_TRUE(Until([&] { return capi.releases == 1u; })) << "the late registration is given back";
    EXPECT_EQ(TCapi20Base::AbandonedRegistrations(), 0);
    std::lock_guard lock(m);
    EXPECT_EQ(changes.back(), std::make_pair(true, std::string()));
  }
}

// A line ends at once while its thread waits for a registration that hangs:
// the registration's thread is left, not joined.
TEST(CapiBase, LineWaitingForAHangingRegistrationEndsAtOnce) {
  // Five minutes lie far beyond the 5 s allowed below, so the line cannot pass by merely running
  // into its registration timeout.
  const ShortRegistrationWaits waits(std::chrono::minutes(5));
  capi_test::FakeCapi capi;
  RegistrationGate gate(capi, 1);
  capi.registerResult = 0x1008;  // the first attempt fails at once; the retry hangs
  auto line = std::make_unique<TCapi20Handler>(capi.Binding());
  line->SetAutoRegister(true);
  line->SetAutoReconnect(true);
  line->Loaded();
  ASSERT_FALSE(line->Registered());
  ASSERT_TRUE(Until([&] { return gate.Calls() == 2; }));
  // Destroying the line on a second thread turns a blocking destructor into a failed expectation;
  // the gate is opened afterwards, so ended.wait() can return even then.
  auto ended = std::async(std::launch::async, [&] { line.reset(); });
  EXPECT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // Has to come before the gate opens: the hanging call then succeeds for a line that is gone, and
  // the one release expected below is that registration.
  capi.registerResult = 0;
  gate.Open();
  ended.wait();
  // The abandoned call still uses capi and gate, so it must be through before they go out of
  // scope.
  ASSERT_TRUE(Until([] { return TCapi20Base::AbandonedRegistrations() == 0; }));
  EXPECT_EQ(capi.releases, 1u);
}

TEST(CapiBase, CopyingALineTakesItsSettings) {
  capi_test::FakeCapi capi;
  TCapi20Handler a(capi.Binding()), b(capi.Binding());
  a.SetController(2);
  a.SetB1Protokol(TProtokolB1::TRANS_64K);
  a.SetAmtNr("9");
  a.SetNebenStelle(true);
  a.SetBuffers(6);
  a.SetInfos({TCapiInfo::Display});
  int rings = 0;
  a.OnRing = [&](TCapi20Handler*, const TCallDaten&) { return static_cast<unsigned>(++rings); };
  b.Assign(a);
  EXPECT_EQ(b.Controller(), 2u);
  EXPECT_EQ(b.B1Protokol(), TProtokolB1::TRANS_64K);
  EXPECT_EQ(b.AmtNr(), "9");
  EXPECT_TRUE(b.NebenStelle());
  EXPECT_EQ(b.Buffers(), 6);
  EXPECT_EQ(b.InfoMask(), 0x04u);
  ASSERT_TRUE(b.OnRing);
  // Called through b, the copied handler still counts in the rings variable that a's handler
  // captured.
  b.OnRing(&b, {});
  EXPECT_EQ(rings, 1);
}

TEST(CapiBase, FindDllPath) {
  const fs::path dir = fs::temp_directory_path() / ("tv_dll_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path lib = dir / "libfake_capi.so";
  // One byte of content is enough, because the lookup goes by the path and does not load the file.
  std::ofstream(lib) << "x";
  EXPECT_EQ(capi::FindDllPath(lib.string()), lib.string()) << "a path that exists is taken as it is";
  EXPECT_EQ(capi::FindDllPath((dir / "missing.so").string()), "");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(capi::FindDllPath("libfake_capi.so"), (dir / "libfake_capi.so").string()) << "found in the current folder";
  EXPECT_EQ(capi::FindDllPath("libnothing_here.so"), "");
  // The current folder belongs to the whole process, so it is set back before the folder is
  // removed.
  fs::current_path(old);
  fs::remove_all(dir);
}
