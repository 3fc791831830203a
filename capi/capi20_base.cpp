#include "capi/capi20_base.h"

#include <QCoreApplication>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <vector>

#include "capi/bounded_call.h"
#include "capi/library_lock.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/process_signals.h"

namespace {

constexpr unsigned kWaitSliceMs = 20;
// While blocks flow, a wait ends once this many bytes are there: more than
// a few confirmations (18 bytes each over remote CAPI), less than one
// received block (30 bytes of message and the data).
constexpr int kBlockLowWater = 64;
// What a message takes in the transport beyond its own bytes and its data
// (the remote transport's length word), counted generously: a message
// counted too long only leaves the next one to the next wait.
constexpr int kFrameSlack = 32;
// A tick and a half: without a block by then, what is there is read.
constexpr int kBlockWaitMs = 30;
// Five ticks without a block: blocks no longer flow.
constexpr int kFlowEndMs = 100;
// Two lines' blocks this close together count as coming on the same tick of
// the exchange; the earlier line's block waits at most this long beyond its
// time for the later one's.
constexpr int kPairGapMs = 4;

// libcapi20's remote transport copies more than a short message's length
// out of the buffer it is given; hand it one of the library's own send
// buffer size (128 + 2048 bytes), zero behind the message.
class PutBuffer {
public:
  explicit PutBuffer(const capi::Bytes& msg) {
    std::memcpy(buf_.data(), msg.data(), std::min(msg.size(), buf_.size()));
  }
  unsigned char* data() { return buf_.data(); }

private:
  std::array<unsigned char, 128 + 2048 + 64> buf_{};
};

}  // namespace

namespace {

// Lines whose blocks flow are paired on one thread (see TCapiThread); the
// pairing lock guards every thread's guest and host.
std::mutex& PairMutex() {
  static std::mutex m;
  return m;
}
std::condition_variable& PairCv() {
  static std::condition_variable cv;
  return cv;
}
std::vector<TCapiThread*>& Threads() {
  static std::vector<TCapiThread*> threads;
  return threads;
}
thread_local TCapiThread* t_current = nullptr;

}  // namespace

std::atomic<long long> g_firstPauseMs{1000};
std::atomic<long long> g_maxPauseMs{60000};

namespace {

std::atomic<long long> g_registrationTimeoutMs{10000};
std::atomic<long long> g_queryTimeoutMs{3000};
// Registrations left to themselves that are still inside the library.
std::atomic<int> g_abandonedRegistrations{0};

}  // namespace

TCapiThread::TCapiThread(TCapi20Base& owner) : owner_(owner) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { Execute(); });
  id_ = thread_.get_id();
  owner_.capiThreadId_ = id_;
  std::lock_guard lock(PairMutex());
  Threads().push_back(this);
}

TCapiThread::~TCapiThread() {
  Terminate();
  {
    // Destroyed on the thread that serves its line (the line was released
    // from an event there): that thread touches it no more after this.
    std::lock_guard lock(PairMutex());
    if (host_ && host_ == t_current) {
      std::thread::id hostId = host_->id_;
      owner_.capiThreadId_.compare_exchange_strong(hostId, id_);
      host_->guest_ = nullptr;
      host_->giveBack_ = false;
      host_ = nullptr;
    }
  }
  PairCv().notify_all();
  if (thread_.joinable()) thread_.join();
  {
    std::lock_guard lock(PairMutex());
    std::erase(Threads(), this);
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void TCapiThread::Terminate() {
  terminated_ = true;
  Wake();
  // A thread whose line is lent waits on the pairing lock's condition.
  { std::lock_guard lock(PairMutex()); }
  PairCv().notify_all();
}

void TCapiThread::Wake() {
  if (wakeFd_ < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void TCapiThread::WakeServer() {
  std::lock_guard lock(PairMutex());
  (host_ ? host_ : this)->Wake();
}

bool TCapiThread::Lent() const {
  std::lock_guard lock(PairMutex());
  return host_ != nullptr;
}

void TCapiThread::DrainWake() {
  std::uint64_t count;
  while (wakeFd_ >= 0 && ::read(wakeFd_, &count, sizeof count) > 0) {
  }
}

bool TCapiThread::Sleep(std::chrono::milliseconds ms) {
  if (wakeFd_ < 0) {
    std::this_thread::sleep_for(std::min(ms, std::chrono::milliseconds(kWaitSliceMs)));
    return false;
  }
  pollfd p{wakeFd_, POLLIN, 0};
  const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(ms.count(), 0x7FFFFFFF)));
  DrainWake();
  return n > 0;
}

bool TCapiThread::ServeCurrent() {
  TCapiThread* t = t_current;
  if (!t) return false;
  TCapiThread* guest;
  {
    std::lock_guard lock(PairMutex());
    guest = t->guest_;
  }
  for (TCapiThread* served : {t, guest}) {
    if (!served) continue;
    // A waiting loop sees each message as it comes.
    if (const int fd = served->LineFd(); fd >= 0) served->SetLowWater(fd, 1);
    served->owner_.RunPostedTasks();
    served->owner_.DispatchMessages();
  }
  return true;
}

int TCapiThread::LineFd() const {
  const TCapi20Base& line = owner_;
  const auto* f = line.functions_.get();
  if (!f || !f->FileNo || !line.registered_) return -1;
  return f->FileNo(line.applId_);
}

bool TCapiThread::ServeLine(int fd, short revents, bool batched, int known,
                            std::chrono::steady_clock::time_point now) {
  using Arrived = TCapi20Base::TArrived;
  TCapi20Base& line = owner_;
  if (line.destroying_ || !line.registered_) return false;
  line.RunPostedTasks();
  const std::uint64_t blocksBefore = line.dataIndications_.load();
  // What is still there is handled before the end of the connection is.
  const bool gone = (revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
  // No block for a tick and a half: whatever came meanwhile is read.
  const bool due = now >= readDue_;
  if (batched && due && !(revents & POLLIN)) {
    SetLowWater(fd, 1);
    line.DispatchMessages();
  } else if (revents & POLLIN) {
    // After a batched wait, the low-water mark stays: what is there in
    // whole blocks is read, confirmations behind the last block wait for
    // the next one.
    line.DispatchMessages(gone ? Arrived::kUnknown : batched ? Arrived::kSome : Arrived::kOne, known);
  }
  if (line.dataIndications_.load() != blocksBefore) {
    if (const auto since = now - lastBlock_; since <= std::chrono::milliseconds(kBlockWaitMs))
      blockInterval_ = std::max<std::chrono::steady_clock::duration>(since, std::chrono::milliseconds(1));
    lastBlock_ = now;
    readDue_ = now + std::chrono::milliseconds(kBlockWaitMs);
    blocksFlowing_ = lowWaterWorks_;
  } else if (due) {
    readDue_ = now + std::chrono::milliseconds(kBlockWaitMs);
    // A late tick or two (a busy machine) does not end the flow.
    if (now - lastBlock_ >= std::chrono::milliseconds(kFlowEndMs)) blocksFlowing_ = false;
  }
  return gone;
}

bool TCapiThread::WaitAndDispatch(std::string& reason) {
  const auto* f = owner_.functions_.get();
  const int fd = f->FileNo ? f->FileNo(owner_.applId_) : -1;
  if (fd < 0 || wakeFd_ < 0) {
    // Nothing to sleep on: wait in slices (a binding without descriptor).
    const unsigned r = f->WaitForMessage(owner_.applId_, kWaitSliceMs);
    DrainWake();
    if (terminated_) return true;
    if (owner_.destroying_ || !owner_.registered_) return true;
    owner_.RunPostedTasks();
    owner_.DispatchMessages();
    // A broken connection returns at once; do not spin on it.
    if (r != 0 && r != capi::kQueueEmpty) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return true;
  }
  TCapiThread* guest;
  {
    std::lock_guard lock(PairMutex());
    guest = guest_;
  }
  int guestFd = -1;
  if (guest) {
    const TCapi20Base& g = guest->owner_;
    const auto* gf = g.functions_.get();
    if (g.registered_ && !g.destroying_ && gf && gf->FileNo) guestFd = gf->FileNo(g.applId_);
    if (guestFd < 0) {
      GiveBackGuest();
      guest = nullptr;
    }
  }
  std::array<pollfd, 3> p{{{fd, POLLIN | POLLRDHUP, 0}, {wakeFd_, POLLIN, 0}, {guestFd, POLLIN | POLLRDHUP, 0}}};
  if (!guest) inStep_ = false;
  // The mark stays set from round to round while blocks flow; a wait that
  // is not batched sees every message. Two lines served together read both
  // lines' confirmations with every tick's blocks: only a block that waits
  // needs them at once.
  auto roomWanted = [&](const TCapi20Base& line) { return guest ? line.ConfirmationUrgent() : line.SendRoomWanted(); };
  const bool batched = blocksFlowing_ && !roomWanted(owner_) && SetLowWater(fd, kBlockLowWater);
  if (!batched) SetLowWater(fd, 1);
  const bool guestBatched = guest && guest->blocksFlowing_ && !roomWanted(guest->owner_) &&
                            guest->SetLowWater(guestFd, kBlockLowWater);
  if (guest && !guestBatched) guest->SetLowWater(guestFd, 1);
  int timeout = -1;
  if (batched || guestBatched) {
    // Until the first of the batched lines has gone a tick and a half
    // without a block.
    using namespace std::chrono;
    const auto start = steady_clock::now();
    auto until = [&](const TCapiThread& t) {
      const auto left = duration_cast<milliseconds>(t.readDue_ - start).count() + 1;
      return static_cast<int>(std::clamp<long long>(left, 0, kBlockWaitMs));
    };
    timeout = kBlockWaitMs;
    if (batched) timeout = std::min(timeout, until(*this));
    if (guestBatched) timeout = std::min(timeout, until(*guest));
  }
  // Both lines' blocks come on the same tick, one a little after the other:
  // the wait is for the later block only (the earlier line's descriptor
  // still reports its end), and the earlier block is taken with it, so the
  // tick costs one wake-up. No later than a little after the earlier
  // block's time the wait ends anyway.
  TCapiThread* const early = guest && batched && guestBatched && inStep_ ? (guestLate_ ? this : guest) : nullptr;
  pollfd& earlyPoll = early == this ? p[0] : p[2];
  pollfd& latePoll = early == this ? p[2] : p[0];
  if (early) {
    earlyPoll.events = POLLRDHUP;
    using namespace std::chrono;
    const auto due = early->lastBlock_ + early->blockInterval_ + milliseconds(kPairGapMs);
    const auto left = duration_cast<milliseconds>(due - steady_clock::now()).count() + 1;
    timeout = std::min(timeout, static_cast<int>(std::clamp<long long>(left, 0, kBlockWaitMs)));
  }
  int n;
  do {
    n = ::poll(p.data(), guest ? 3 : 2, timeout);
  } while (n < 0 && errno == EINTR && !terminated_);
  const int pollErrno = errno;
  if (p[1].revents) DrainWake();
  if (terminated_) return true;
  if (n < 0) {
    reason = "Warten auf CAPI fehlgeschlagen: " + platform::SystemErrorReason(pollErrno);
    return false;
  }
  if (owner_.destroying_ || !owner_.registered_) return true;
  // Bytes known to be on each line's descriptor when it is readable: the
  // low-water mark's after a batched wait.
  std::array<int, 3> known{kBlockLowWater, 0, kBlockLowWater};
  if (early && (n == 0 || latePoll.revents)) {
    // The earlier line's block, if it is there, in the same round; the count
    // of what is there lets every whole message in it be fetched without a
    // check of its own.
    int bytes = 0;
    if (::ioctl(earlyPoll.fd, FIONREAD, &bytes) == 0 && bytes >= kBlockLowWater) {
      earlyPoll.revents |= POLLIN;
      known[early == this ? 0 : 2] = bytes;
    }
  }
  // The later block did not come in time: wait for either again.
  if (early && n == 0) inStep_ = false;
  ++rounds_;
  const auto now = std::chrono::steady_clock::now();
  const bool gone = ServeLine(fd, p[0].revents, batched, known[0], now);
  bool guestBusy = false;
  if (guest) {
    // The guest may have been taken back from an event of this round; one
    // whose thread is to end is handed back unserved, as that thread would
    // not serve it either.
    bool back = false;
    {
      std::lock_guard lock(PairMutex());
      if (guest_ != guest)
        guest = nullptr;
      else
        back = giveBack_ || guest->terminated_;
    }
    if (back) {
      GiveBackGuest();
    } else if (guest) {
      const bool guestGone = guest->ServeLine(guestFd, p[2].revents, guestBatched, known[2], now);
      guestBusy = guest->owner_.libraryBusy_.exchange(false);
      LearnStep(*guest, early != nullptr, now);
      if (GuestDone(*guest, guestGone)) GiveBackGuest();
    }
  }
  if (gone) {
    reason = "Verbindung zu CAPI verloren";
    return false;
  }
  // Another thread's call keeps the library (one that waits for its peer):
  // what is there is fetched once that is back, not in a spin on the
  // readable descriptor.
  if (owner_.libraryBusy_.exchange(false) || guestBusy) Sleep(std::chrono::milliseconds(kWaitSliceMs));
  return true;
}

void TCapiThread::LearnStep(const TCapiThread& guest, bool paired, std::chrono::steady_clock::time_point now) {
  if (!blocksFlowing_ || !guest.blocksFlowing_) {
    inStep_ = false;
    return;
  }
  const bool own = lastBlock_ == now;
  const bool guests = guest.lastBlock_ == now;
  if (own && guests) {
    // Both came by the time the thread woke: in step (which one came later
    // shows when the guess is wrong).
    if (paired)
      ++pairedRounds_;
    else
      inStep_ = true;
    return;
  }
  if (own == guests) return;
  // One line's block came alone: the lines are in step when the other's came
  // just before, on a wake-up of its own; this one's is then the later.
  const auto other = own ? guest.lastBlock_ : lastBlock_;
  inStep_ = now - other <= std::chrono::milliseconds(kPairGapMs);
  guestLate_ = guests;
}

bool TCapiThread::GuestDone(const TCapiThread& guest, bool guestGone) const {
  // A lost connection is handled by the line's own thread.
  if (guestGone || !guest.blocksFlowing_ || !blocksFlowing_) return true;
  // CAPI left a query of the guest unanswered: its own thread takes it down.
  if (guest.owner_.noAnswer_) return true;
  if (!guest.owner_.registered_ || guest.owner_.destroying_) return true;
  std::lock_guard lock(PairMutex());
  return giveBack_;
}

void TCapiThread::GiveBackGuest() {
  {
    std::lock_guard lock(PairMutex());
    TCapiThread* guest = guest_;
    if (!guest) return;
    inStep_ = false;
    guest_ = nullptr;
    giveBack_ = false;
    guest->host_ = nullptr;
    // Unless the line was released meanwhile (it then has no thread).
    std::thread::id hostId = id_;
    guest->owner_.capiThreadId_.compare_exchange_strong(hostId, guest->id_);
  }
  PairCv().notify_all();
}

void TCapiThread::StopServing() {
  blocksFlowing_ = false;
  lowWaterFd_ = -1;  // a registration made from here on has a new descriptor
  GiveBackGuest();
}

bool TCapiThread::LendToPartner() {
  {
    std::lock_guard lock(PairMutex());
    if (guest_ || host_ || terminated_ || !blocksFlowing_) return false;
    TCapiThread* host = nullptr;
    for (TCapiThread* t : Threads())
      if (t != this && t->blocksFlowing_ && !t->guest_ && !t->host_ && !t->terminated_) {
        host = t;
        break;
      }
    if (!host) return false;
    host->guest_ = this;
    host_ = host;
    owner_.capiThreadId_ = host->id_;
    host->Wake();  // it waits on this line's descriptor from its next round
  }
  {
    std::unique_lock lock(PairMutex());
    PairCv().wait(lock, [this] { return !host_ || terminated_; });
    if (host_) {
      // To end: the host lets go of the line first.
      host_->giveBack_ = true;
      host_->Wake();
      PairCv().wait(lock, [this] { return !host_; });
    }
  }
  // What was posted for the line while it was away runs in the next round.
  Wake();
  return true;
}

bool TCapiThread::SetLowWater(int fd, int bytes) {
  if (!lowWaterWorks_) return false;
  if (fd != lowWaterFd_) {
    lowWaterFd_ = fd;
    lowWater_ = 1;
  }
  if (bytes == lowWater_) return true;
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) == 0) {
    lowWater_ = bytes;
    return true;
  }
  lowWaterWorks_ = false;  // not a socket (a local controller's device)
  blocksFlowing_ = false;
  return false;
}

void TCapiThread::Execute() {
  t_current = this;
  // A thread that is to end does not wait for the library behind another
  // thread's call.
  const capi::TLockWaitStop stop(terminated_);
  owner_.capiThreadId_ = std::this_thread::get_id();
  while (!terminated_) {
    if (owner_.destroying_) {
      StopServing();
      Sleep(std::chrono::milliseconds(kWaitSliceMs));
      continue;
    }
    if (!owner_.registered_) {
      StopServing();
      if (owner_.lost_ && owner_.autoReconnect_)
        owner_.Reconnect(*this);
      else
        Sleep(std::chrono::hours(1));  // until released or woken
      continue;
    }
    std::string reason;
    bool alive = true;
    GuardedCall([&] { alive = WaitAndDispatch(reason); });
    if (alive && owner_.noAnswer_.exchange(false) && owner_.registered_) {
      alive = false;
      reason = TCapi20Base::RegisterFailure(ceNoAnswer);
    }
    if (!alive && !terminated_) {
      StopServing();
      GuardedCall([&] { owner_.ConnectionGone(reason); });
    } else if (alive && blocksFlowing_ && !terminated_) {
      LendToPartner();
    }
  }
  StopServing();
}

TCapi20Base::TCapi20Base(capi::CapiBinding functions)
    : functions_(std::move(functions)), injected_(functions_ != nullptr) {}

TCapi20Base::~TCapi20Base() {
  destroying_ = true;
  ReleaseApplication();
  retired_.reset();
}

void TCapi20Base::Assign(const TCapi20Base& source) {
  bDataBlocks_ = source.bDataBlocks_.load();
  bDataBlockSize_ = source.bDataBlockSize_.load();
  logicalConnection_ = source.logicalConnection_.load();
  controller_ = source.controller_;
  MessageDump = source.MessageDump;
  OnError = source.OnError;
  autoRegister_ = source.autoRegister_;
}

bool TCapi20Base::Bind() {
  if (bound_) return functions_ != nullptr;
  bound_ = true;
  if (!injected_) functions_ = capi::LoadCapiLibrary(capi::CapiLibraryName());
  return functions_ != nullptr;
}

void TCapi20Base::Loaded() {
  if (bound_) return;
  if (!Bind()) {
    DoError(0, 0, ceDllNotLoaded);
    return;
  }
  // Registering asks whether CAPI is there on its own thread: even that
  // question may wait long for a peer that does not answer.
  if (autoRegister_)
    RegisterApplication();
  else if (const unsigned status = InstalledStatus(); status != 0)
    DoError(0, 0, status);
}

unsigned TCapi20Base::RegisterNow(const std::function<bool()>& giveUp) {
  if (!bound_) Bind();
  if (!functions_) return ceDllNotLoaded;
  // A call that CAPI left unanswered holds the library's lock: the
  // registration would only queue behind it. CAPI counts as not answering
  // until that one is back.
  if (capi::UnansweredCalls() > 0) return ceNoAnswer;
  {
    std::lock_guard lock(profileMutex_);
    globalOptions_.clear();
  }
  struct Outcome {
    unsigned result = 0;
    unsigned id = 0;
  };
  auto outcome = std::make_shared<Outcome>();
  const capi::TCallEnd end = capi::CallWithin(
      [outcome, f = functions_, connections = logicalConnection_.load(), blocks = bDataBlocks_.load(),
       size = bDataBlockSize_.load()] {
        // A peer that takes the connection and does not answer is not "no CAPI".
        const unsigned installed = f->IsInstalled();
        outcome->result = installed == ceNoAnswer ? unsigned{ceNoAnswer}
                          : installed != 0      ? unsigned{ceCapiNotInstalled}
                                                : f->Register(connections, blocks, size, &outcome->id);
      },
      // Back after its caller left: released again, so that its id is not
      // lost from the library's table.
      [outcome, f = functions_] {
        if (outcome->result == 0 && outcome->id != 0) f->Release(outcome->id);
      },
      std::chrono::milliseconds(g_registrationTimeoutMs.load()), giveUp, &g_abandonedRegistrations);
  if (end == capi::TCallEnd::kNoThread) return capi::kRegisterOsResourceError;  // no thread for it
  if (end != capi::TCallEnd::kAnswered) return ceNoAnswer;
  const unsigned r = outcome->result, id = outcome->id;
  if (r != 0) return r;
  // libcapi20 keeps its table of application ids in shared memory, and an id
  // whose process died is never given back; once the table is full it answers
  // success with id 0, which no message can carry.
  if (id == 0) return capi::kTooManyApplications;
  messageNumber_ = 0;
  applId_ = id;
  noAnswer_ = false;
  registered_ = true;
  eventsActive_ = true;
  return 0;
}

std::string TCapi20Base::RegisterFailure(unsigned code) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%04X", code);
  switch (code) {
    case ceDllNotLoaded: return "keine CAPI (Bibliothek nicht gefunden)";
    case ceCapiNotInstalled: return "keine CAPI (nicht installiert oder nicht erreichbar)";
    case ceNoAnswer: return "CAPI antwortet nicht";
    default: return std::string("CAPI-Anmeldung fehlgeschlagen (") + hex + ")";
  }
}

bool TCapi20Base::RegisterApplication() {
  ReleaseApplication();
  if (!OnCapiThread()) retired_.reset();
  const unsigned r = RegisterNow([this] { return destroying_.load(); });
  if (r != 0) {
    DoError(0, 0, r);
    if (r != ceDllNotLoaded) StartReconnecting(RegisterFailure(r));
    return false;
  }
  lost_ = false;
  thread_ = std::make_unique<TCapiThread>(*this);
  return true;
}

void TCapi20Base::StartReconnecting(const std::string& reason) {
  if (!autoReconnect_ || destroying_) return;
  {
    std::lock_guard lock(lostMutex_);
    lostReason_ = reason;
  }
  const bool wasLost = lost_.exchange(true);
  if (!thread_) thread_ = std::make_unique<TCapiThread>(*this);
  if (!wasLost && OnConnectionChanged) OnConnectionChanged(this, false, reason);
}

std::string TCapi20Base::LostReason() const {
  std::lock_guard lock(lostMutex_);
  return lost_ ? lostReason_ : std::string();
}

void TCapi20Base::SetRegistrationTimeout(std::chrono::milliseconds timeout) {
  g_registrationTimeoutMs = std::max<long long>(1, timeout.count());
}

void TCapi20Base::SetQueryTimeout(std::chrono::milliseconds timeout) {
  g_queryTimeoutMs = std::max<long long>(1, timeout.count());
}

int TCapi20Base::AbandonedRegistrations() { return g_abandonedRegistrations.load(); }

int TCapi20Base::UnansweredCalls() { return capi::UnansweredCalls(); }

void TCapi20Base::SetReconnectPauses(std::chrono::milliseconds first, std::chrono::milliseconds max) {
  g_firstPauseMs = std::max<long long>(1, first.count());
  g_maxPauseMs = std::max<long long>(g_firstPauseMs, max.count());
}

void TCapi20Base::ConnectionGone(const std::string& reason) {
  // The call cannot go on; the line is cleared as on a release.
  eventsActive_ = false;
  releasing_ = true;
  DropConnections();
  releasing_ = false;
  registered_ = false;
  noAnswer_ = false;
  ReleaseId(applId_);
  {
    std::lock_guard lock(postedMutex_);
    postedOpen_ -= static_cast<int>(posted_.size());
    posted_.clear();
  }
  {
    std::lock_guard lock(lostMutex_);
    lostReason_ = reason;
  }
  lost_ = true;
  if (OnConnectionChanged) OnConnectionChanged(this, false, reason);
  if (!autoReconnect_) lost_ = false;  // nobody re-registers: the line just stays down
}

void TCapi20Base::Reconnect(TCapiThread& self) {
  long long pause = g_firstPauseMs.load();
  while (!self.Terminated() && !destroying_) {
    if (self.Sleep(std::chrono::milliseconds(pause))) {
      RunPostedTasks();  // they find no registration and end
      continue;
    }
    if (self.Terminated() || destroying_) return;
    const unsigned r = RegisterNow([&] { return self.Terminated() || destroying_; });
    if (r == 0) {
      lost_ = false;
      if (OnConnectionChanged) OnConnectionChanged(this, true, {});
      return;
    }
    // The reason stays what took the line down.
    pause = std::min(pause * 2, g_maxPauseMs.load());
  }
}

void TCapi20Base::ReleaseApplication() {
  if (!registered_) {
    // A thread that re-registers ends with the release; a registration it
    // made meanwhile is released below.
    if (OnCapiThread())
      retired_ = std::move(thread_);
    else
      thread_.reset();
    lost_ = false;
    if (!registered_) {
      capiThreadId_ = std::thread::id();
      return;
    }
  }
  releasing_ = true;
  eventsActive_ = false;
  if (!destroying_) DropConnections();
  if (thread_) thread_->Terminate();
  if (OnCapiThread())
    retired_ = std::move(thread_);  // released from one of its own events: joined later
  else
    thread_.reset();  // waits for the thread (at most one wait slice)
  capiThreadId_ = std::thread::id();
  // The thread may have taken the line down meanwhile (a lost connection,
  // a query CAPI left unanswered) and released the id itself.
  if (registered_.exchange(false)) ReleaseId(applId_);
  {
    std::lock_guard lock(postedMutex_);
    postedOpen_ -= static_cast<int>(posted_.size());
    posted_.clear();
  }
  releasing_ = false;
}

void TCapi20Base::ReleaseId(unsigned id) {
  if (capi::AbandonedCalls() > 0) {
    // A call left inside the library may hold its lock for good: the release
    // waits for it on a thread of its own rather than holding up the caller
    // (a program that ends, a line that goes down).
    try {
      std::thread([f = functions_, id] { f->Release(id); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to be had: released here, as long as the lock lets it.
    }
  }
  functions_->Release(id);
}

bool TCapi20Base::CapiInstalled() const { return InstalledStatus() == 0; }

unsigned TCapi20Base::InstalledStatus() const {
  if (!functions_) return ceDllNotLoaded;
  // The question would only queue behind the call CAPI left unanswered.
  if (capi::UnansweredCalls() > 0) return ceNoAnswer;
  const unsigned installed = functions_->IsInstalled();
  if (installed == 0) return 0;
  return installed == ceNoAnswer ? unsigned{ceNoAnswer} : unsigned{ceCapiNotInstalled};
}

void TCapi20Base::GetProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const {
  ReadProfile(controller, profile);
}

unsigned TCapi20Base::Ask(std::function<void()> query) const {
  // It would only queue behind the call CAPI left unanswered.
  if (capi::UnansweredCalls() > 0) return ceNoAnswer;
  switch (capi::CallWithin(std::move(query), {}, std::chrono::milliseconds(g_queryTimeoutMs.load()),
                           [this] { return destroying_.load(); })) {
    case capi::TCallEnd::kAnswered: return 0;
    case capi::TCallEnd::kUnanswered: NoAnswer(); return ceNoAnswer;
    case capi::TCallEnd::kGivenUp: return ceNoAnswer;
    case capi::TCallEnd::kNoThread: break;
  }
  return capi::kMessageOsResourceError;  // no thread for it
}

void TCapi20Base::NoAnswer() const {
  // Nothing more goes through a peer that stopped answering: the line is
  // taken down as on a lost connection, on its own thread, and registers
  // again once CAPI answers. Without AutoReconnect nobody would, so such a
  // line stays as it is.
  if (!registered_ || !autoReconnect_) return;
  noAnswer_ = true;
  if (thread_) thread_->WakeServer();
}

unsigned TCapi20Base::ReadProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const {
  if (!functions_ || !functions_->GetProfile) {
    profile.fill(9);
    return 0;
  }
  // A failed query claims nothing: 9s would announce DTMF support (bit 3)
  // and thousands of B channels, and keys would then be waited for from a
  // facility the controller may not have.
  profile.fill(0);
  struct Answer {
    unsigned result = 0;
    std::array<std::uint8_t, 64> buf{};
  };
  auto answer = std::make_shared<Answer>();
  if (const unsigned r = Ask([answer, f = functions_, controller] {
        answer->result = f->GetProfile(controller, answer->buf.data());
      });
      r != 0)
    return r;
  if (answer->result != 0) return answer->result;
  profile = answer->buf;
  return 0;
}

unsigned TCapi20Base::BChannelCount() const {
  unsigned channels = 0;
  QueryBChannelCount(channels);
  return channels;
}

unsigned TCapi20Base::QueryBChannelCount(unsigned& channels) const {
  std::array<std::uint8_t, 64> p{};
  const unsigned r = ReadProfile(controller_, p);
  channels = p[2] | (p[3] << 8);
  return r;
}

std::uint32_t TCapi20Base::GlobalOptions(unsigned controller) const {
  {
    std::lock_guard lock(profileMutex_);
    if (auto it = globalOptions_.find(controller); it != globalOptions_.end()) return it->second;
  }
  std::array<std::uint8_t, 64> p{};
  const bool answered = ReadProfile(controller, p) == 0;
  const std::uint32_t options =
      std::uint32_t(p[4]) | std::uint32_t(p[5]) << 8 | std::uint32_t(p[6]) << 16 | std::uint32_t(p[7]) << 24;
  if (registered_ && answered) {
    std::lock_guard lock(profileMutex_);
    globalOptions_[controller] = options;
  }
  return options;
}

bool TCapi20Base::ControllerSupportsDTMF() const { return CapiInstalled() && (GlobalOptions(controller_) & 0x8); }

namespace {

// An information query's answer, owned by the query's thread and its caller.
struct InfoAnswer {
  bool answered = false;
  std::array<unsigned char, 64> buf{};
};

}  // namespace

std::string TCapi20Base::LibraryVersion(unsigned controller) const {
  if (!functions_ || !functions_->GetVersion) return {};
  auto answer = std::make_shared<InfoAnswer>();
  if (Ask([answer, f = functions_, controller] {
        answer->answered = f->GetVersion(controller, answer->buf.data()) != nullptr;
      }) != 0 ||
      !answer->answered)
    return {};
  const auto& buf = answer->buf;
  auto word = [&](int i) { return unsigned(buf[4 * i]) | unsigned(buf[4 * i + 1]) << 8; };
  return std::to_string(word(0)) + "." + std::to_string(word(1));
}

std::string TCapi20Base::Manufacturer(unsigned controller) const {
  if (!functions_ || !functions_->GetManufacturer) return {};
  auto answer = std::make_shared<InfoAnswer>();
  if (Ask([answer, f = functions_, controller] {
        answer->answered = f->GetManufacturer(controller, answer->buf.data()) != nullptr;
      }) != 0 ||
      !answer->answered)
    return {};
  answer->buf.back() = 0;
  return std::string(reinterpret_cast<const char*>(answer->buf.data()));
}

void TCapi20Base::DoError(std::uint8_t CommandID, std::uint8_t SubCommand, unsigned ErrorNumber) {
  // Errors are reported unless the application is being released or
  // destroyed, also before registration: a missing library or CAPI must not
  // go unnoticed.
  if (releasing_ || destroying_ || !OnError) return;
  OnError(this, CommandID, SubCommand, ErrorNumber);
}

bool TCapi20Base::PutRequest(std::uint8_t Command, const capi::Bytes& Params,
                             const std::function<void(std::uint16_t)>& beforePut) {
  if (!registered_) {
    DoError(Command, CAPI_REQ, ceNotRegistered);
    return false;
  }
  const std::uint16_t number = messageNumber_.fetch_add(1);  // wraps from 0xFFFF to 0
  if (beforePut) beforePut(number);
  PutBuffer msg(capi::BuildMessage(static_cast<std::uint16_t>(applId_), Command, CAPI_REQ, number, Params));
  const unsigned r = functions_->PutMessage(applId_, msg.data());
  if (r != 0) {
    DoError(Command, CAPI_REQ, r);
    return false;
  }
  return true;
}

bool TCapi20Base::PutResponse(std::uint8_t Command, std::uint16_t MsgNumber, const capi::Bytes& Params) {
  if (!registered_) {
    DoError(Command, CAPI_RESP, ceNotRegistered);
    return false;
  }
  PutBuffer msg(capi::BuildMessage(static_cast<std::uint16_t>(applId_), Command, CAPI_RESP, MsgNumber, Params));
  const unsigned r = functions_->PutMessage(applId_, msg.data());
  if (r != 0) {
    DoError(Command, CAPI_RESP, r);
    return false;
  }
  return true;
}

unsigned TCapi20Base::FetchMessage(std::uint8_t& Command, std::uint8_t& SubCommand, std::uint16_t& MsgNumber,
                                   ReceiveDatenType& Daten) {
  Daten = ReceiveDatenType{};
  Command = SubCommand = 0;
  MsgNumber = 0;
  if (!registered_) {
    DoError(0, 0, ceNotRegistered);
    return ceNotRegistered;
  }
  unsigned char* msg = nullptr;
  const unsigned r = functions_->GetMessage(applId_, &msg);
  if (r == capi::kMessageBusy) libraryBusy_ = true;
  if (r != 0) return r;
  const auto header = capi::ReadHeader(msg);
  if (!header) {
    DoError(0, 0, capi::kIllegalParameterCoding);
    return capi::kIllegalParameterCoding;
  }
  Command = header->Command;
  SubCommand = header->SubCommand;
  MsgNumber = header->MsgNumber;
  std::size_t length = header->Length;
  if (length > capi::kMaxMessageSize) {
    // Never read beyond the library's buffer; the handlers see the message
    // cut, which still lets them answer it.
    DoError(Command, SubCommand, capi::kIllegalParameterCoding);
    length = capi::kMaxMessageSize;
  }
  Daten.Params.assign(msg + capi::kHeaderSize, msg + length);
  if (Command == CAPI_DATA_B3 && SubCommand == CAPI_IND) {
    // NCCI, 32-bit data pointer, length, handle, flags, then (64-bit layout)
    // the 64-bit data pointer.
    capi::ParamReader rd(Daten.Params);
    rd.U32();
    const std::uint32_t p32 = rd.U32();
    Daten.DataLength = rd.U16();
    rd.Skip(4);
    std::uint64_t p = p32;
    if (header->Length >= capi::kDataB3MessageSize) p = rd.U64();
    if (sizeof(void*) == 8 && header->Length < capi::kDataB3MessageSize) p = 0;  // no usable pointer
    Daten.Data = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(p));
    if (!Daten.Data) Daten.DataLength = 0;
    Daten.DataBehindMessage = p != 0 && p == reinterpret_cast<std::uintptr_t>(msg) + header->Length;
  }
  return 0;
}

void TCapi20Base::DispatchMessages(TArrived arrived, int known) {
  if (destroying_) return;
  // Only the CAPI thread fetches (the library's receive buffers are not
  // shared safely between threads).
  if (capiThreadId_.load() != std::thread::id() && !OnCapiThread()) return;
  for (bool first = true; registered_ && !destroying_; first = false) {
    // libcapi20's remote transport reads without waiting for data to be
    // there: fetch only what has arrived. When the thread's wait has just
    // found the descriptor readable, the first message is fetched without
    // another check; with one arrived, the wait finds the next; with some
    // bytes known to be there, the messages in them are fetched without a
    // check and the wait finds the rest (a bridged call reads two messages
    // a line every 20 ms, and each check is a call into the kernel).
    if (arrived == TArrived::kOne && !first) return;
    if (arrived == TArrived::kSome && !first) {
      if (known <= 0) return;
    } else if (arrived == TArrived::kUnknown || !first) {
      if (const unsigned w = functions_->WaitForMessage(applId_, 0); w != 0) {
        if (w == capi::kMessageBusy) libraryBusy_ = true;
        break;
      }
    }
    std::uint8_t command, sub;
    std::uint16_t number;
    ReceiveDatenType daten;
    const unsigned r = FetchMessage(command, sub, number, daten);
    known -= static_cast<int>(capi::kHeaderSize + daten.Params.size() + daten.DataLength) + kFrameSlack;
    if (r == capi::kIllegalParameterCoding) {
      known = 0;  // its length is not to be trusted
      continue;
    }
    if (r != 0) break;
    if (!eventsActive_) continue;
    if (command == CAPI_DATA_B3 && sub == CAPI_IND) ++dataIndications_;
    if (MessageDump) MessageDump(this, command, sub, daten);
    if (sub == CAPI_CONF)
      HandleConfirmation(command, number, daten);
    else
      HandleIndication(command, number, daten);
  }
}

std::uint64_t TCapi20Base::CapiThreadRounds() const { return thread_ ? thread_->Rounds() : 0; }

bool TCapi20Base::CapiThreadLent() const { return thread_ && thread_->Lent(); }

std::uint64_t TCapi20Base::CapiThreadPairedRounds() const { return thread_ ? thread_->PairedRounds() : 0; }

bool TCapi20Base::OnCapiThread() const {
  return capiThreadId_.load() == std::this_thread::get_id() && capiThreadId_.load() != std::thread::id();
}

void TCapi20Base::ProcessPending() {
  if (OnCapiThread()) {
    // Both lines, when the thread serves two: a wait for one may need the
    // other's messages, as it would with a thread of its own.
    if (!TCapiThread::ServeCurrent()) {
      RunPostedTasks();
      DispatchMessages();
    }
  } else if (auto* app = QCoreApplication::instance(); app && app->thread() == QThread::currentThread()) {
    QCoreApplication::processEvents();
  }
  Clock::Current().SleepMs(1);
  std::this_thread::yield();
}

void TCapi20Base::RunOnCapiThread(std::function<void()> fn) {
  if (capiThreadId_.load() == std::thread::id() || OnCapiThread()) {
    fn();
    return;
  }
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
    ++postedOpen_;
  }
  if (thread_) thread_->WakeServer();
}

void TCapi20Base::RunPostedTasks() {
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(postedMutex_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
    }
    struct Done {
      std::atomic<int>& open;
      ~Done() { --open; }
    } done{postedOpen_};
    fn();
  }
}

void TCapi20Base::WaitPostedTasks(std::uint64_t timeoutMs) {
  const std::uint64_t start = GetTickCount64();
  while (postedOpen_.load() > 0 && GetTickCount64() - start < timeoutMs) ProcessPending();
}

void TCapi20Base::SetBDataBlocks(unsigned v) {
  if (v == bDataBlocks_) return;
  bDataBlocks_ = v;
  if (bound_) RegisterApplication();
}

void TCapi20Base::SetBDataBlockSize(unsigned v) {
  if (v == bDataBlockSize_) return;
  bDataBlockSize_ = v;
  if (bound_) RegisterApplication();
}

void TCapi20Base::SetLogicalConnection(unsigned v) {
  if (v == logicalConnection_) return;
  logicalConnection_ = v;
  if (bound_) RegisterApplication();
}
