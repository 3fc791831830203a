#pragma once
// One CAPI application: binding the library, registration and release, the
// profile queries, putting requests and responses, and fetching and
// dispatching incoming messages on the application's own CAPI thread.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "capi/capi_functions.h"
#include "capi/capi_messages.h"

class TCapi20Base;

using TCapiDumpEvent =
    std::function<void(TCapi20Base* Sender, std::uint8_t CommandID, std::uint8_t SubCommand, ReceiveDatenType& Daten)>;
using TCapiErrorEvent =
    std::function<void(TCapi20Base* Sender, std::uint8_t CommandID, std::uint8_t SubCommand, unsigned ErrorNumber)>;
// The connection to CAPI went away (Up false, with the reason) or is back.
using TCapiConnectionEvent = std::function<void(TCapi20Base* Sender, bool Up, const std::string& Reason)>;

// The thread that waits for the application's messages and dispatches them.
// It sleeps on the application's file descriptor together with a wake-up
// event (posted tasks, termination), without a time-out; only a binding
// without a descriptor (a test's fake) is polled in short slices. While the
// connection is lost it re-registers with a growing pause.
//
// While B-channel blocks arrive (one every 20 ms), a descriptor that is a
// socket (remote CAPI) wakes the thread only once a block is there: the
// confirmations of the blocks the line sent, which come back at once, are
// read together with the next block instead of waking the thread on their
// own. What is there is read anyway when no block came for a tick and a half.
//
// While blocks flow on two lines at once (a bridged call), one line's thread
// serves both: it waits on both applications' descriptors and dispatches both
// lines' messages, so that the blocks both lines receive on one exchange tick
// cost one wake-up rather than two; while the two lines' blocks come in step,
// the thread waits for the later one only and takes the earlier with it.
// The other thread waits meanwhile and takes its line back when its blocks
// stop, when either line is released or loses its connection, or when it is
// to end.
class TCapiThread {
public:
  explicit TCapiThread(TCapi20Base& owner);
  ~TCapiThread();  // terminates and waits for the thread
  TCapiThread(const TCapiThread&) = delete;
  TCapiThread& operator=(const TCapiThread&) = delete;

  void Terminate();
  bool Terminated() const { return terminated_; }
  std::thread::id Id() const { return id_; }
  // Times the thread woke and dispatched (tests).
  std::uint64_t Rounds() const { return rounds_.load(); }
  // Rounds that took both lines' blocks after a wait for the later one
  // (tests).
  std::uint64_t PairedRounds() const { return pairedRounds_.load(); }
  // Ends the current wait (a task was posted, or the thread is to end).
  void Wake();
  // Waits up to ms for a wake-up; true when woken.
  bool Sleep(std::chrono::milliseconds ms);
  // Wakes the thread that serves the line now: this one, or the one its
  // line is lent to.
  void WakeServer();
  // Runs what was posted and dispatches what has arrived, for every line
  // the calling CAPI thread serves (the waiting loops of the lines' calls).
  static bool ServeCurrent();
  // The line is served by another line's thread (tests).
  bool Lent() const;

private:
  void Execute();
  // Blocks flow on this line: it is lent to another line's thread whose
  // blocks flow too, if there is one, and this thread waits until it is
  // given back (or is to end). False when there was none.
  bool LendToPartner();
  // Ends the service of the guest line: it goes back to its own thread.
  void GiveBackGuest();
  // After a round that served the guest: whether the two lines' blocks come
  // in step, and which of them comes later.
  void LearnStep(const TCapiThread& guest, bool paired, std::chrono::steady_clock::time_point now);
  // Whether the guest is to go back after this round.
  bool GuestDone(const TCapiThread& guest, bool guestGone) const;
  // The line is no longer served here (released, destroyed, its connection
  // lost, or the thread ends): a guest goes back, and nobody lends to it.
  void StopServing();
  // One round's work for the line this thread's state belongs to (served
  // here or by its host); true when its connection is gone.
  // known: the bytes known to be there when the descriptor is readable
  // after a batched wait.
  bool ServeLine(int fd, short revents, bool batched, int known, std::chrono::steady_clock::time_point now);
  // One wait for messages or a wake-up; false when the connection to CAPI
  // is gone (the reason is set).
  bool WaitAndDispatch(std::string& reason);
  void DrainWake();
  // Sets the socket's receive low-water mark (a call into the kernel only
  // when it changes); false (and never tried again) when the descriptor
  // takes none.
  bool SetLowWater(int fd, int bytes);
  // The line's descriptor, or -1.
  int LineFd() const;
  TCapi20Base& owner_;
  // Blocks arrive on the line (set by the round that got one; cleared by a
  // wait that ran out without one). Used by whichever thread serves the line.
  std::atomic<bool> blocksFlowing_{false};
  bool lowWaterWorks_ = true;
  // The low-water mark set on the descriptor lowWaterFd_ (a new
  // registration has a new descriptor, at the default of 1).
  int lowWater_ = 1;
  int lowWaterFd_ = -1;
  std::chrono::steady_clock::time_point lastBlock_{};
  std::chrono::steady_clock::time_point readDue_{};  // a batched wait reads all by then
  // The time between the line's last two blocks (while they flow).
  std::chrono::steady_clock::duration blockInterval_ = std::chrono::milliseconds(20);
  // The host's: the lines' blocks come in step, the guest's the later.
  bool inStep_ = false;
  bool guestLate_ = false;
  std::atomic<std::uint64_t> pairedRounds_{0};
  // Guarded by the process-wide pairing lock: the line served besides the
  // owner (its thread), and the thread that serves this one's line.
  TCapiThread* guest_ = nullptr;
  TCapiThread* host_ = nullptr;
  bool giveBack_ = false;  // the guest's thread wants its line back
  std::atomic<std::uint64_t> rounds_{0};
  std::atomic<bool> terminated_{false};
  int wakeFd_ = -1;
  std::thread::id id_;
  std::thread thread_;
};

class TCapi20Base {
public:
  // functions: an injected set of entry points (tests); without one the
  // library is loaded when the component is loaded.
  explicit TCapi20Base(capi::CapiBinding functions = nullptr);
  virtual ~TCapi20Base();
  TCapi20Base(const TCapi20Base&) = delete;
  TCapi20Base& operator=(const TCapi20Base&) = delete;

  // Copies the four numbers, MessageDump, OnError and AutoRegister.
  void Assign(const TCapi20Base& source);

  // Called once the owner has set the properties and events: binds the
  // library, checks for CAPI and registers when AutoRegister is set.
  virtual void Loaded();

  bool RegisterApplication();
  void ReleaseApplication();

  bool CapiInstalled() const;
  // Whether CAPI is there: 0, or why not (ceDllNotLoaded, ceNoAnswer while a
  // call CAPI left unanswered hangs in the library, ceCapiNotInstalled);
  // RegisterFailure says it in words. Never waits behind a hanging call.
  unsigned InstalledStatus() const;
  // A registration's or InstalledStatus's failure in words.
  static std::string RegisterFailure(unsigned code);
  // The profile queries are waited for at most the query time-out; one that
  // CAPI leaves unanswered takes a registered line with AutoReconnect down
  // as a lost connection would ("CAPI antwortet nicht"), and it registers
  // again once CAPI answers.
  void GetProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const;
  unsigned BChannelCount() const;
  // The same count, and whether the profile was read: 0, ceNoAnswer when
  // CAPI left the query unanswered, else the library's error (the count is
  // then 0).
  unsigned QueryBChannelCount(unsigned& channels) const;
  std::uint32_t GlobalOptions(unsigned controller) const;
  bool ControllerSupportsDTMF() const;

  void DoError(std::uint8_t CommandID, std::uint8_t SubCommand, unsigned ErrorNumber);
  // Puts a request with the parameter bytes; false (and OnError) on failure.
  // beforePut sees the message number before the message goes out (and so
  // before it can be confirmed).
  bool PutRequest(std::uint8_t Command, const capi::Bytes& Params,
                  const std::function<void(std::uint16_t)>& beforePut = {});
  bool PutResponse(std::uint8_t Command, std::uint16_t MsgNumber, const capi::Bytes& Params);
  // 0 and the message, or the library's result (kQueueEmpty for an empty queue).
  unsigned FetchMessage(std::uint8_t& Command, std::uint8_t& SubCommand, std::uint16_t& MsgNumber,
                        ReceiveDatenType& Daten);
  // What the CAPI thread's wait found on the application's descriptor:
  // nothing known (each message is checked for first), one message (only
  // that one is handled), or some bytes (at least the first message's: the
  // messages in them are fetched at once, what follows is left to the
  // next wait).
  enum class TArrived { kUnknown, kOne, kSome };
  // Fetches and handles what has arrived; known: the bytes there (kSome).
  void DispatchMessages(TArrived arrived = TArrived::kUnknown, int known = 0);
  // One step of every waiting loop: on the CAPI thread it dispatches the
  // application's messages, on the GUI thread it pumps the Qt events, on
  // any other thread it only sleeps; then a 1 ms pause on the clock.
  void ProcessPending();

  static std::string MessageName(std::uint8_t Command, std::uint8_t SubCommand) {
    return capi::MessageName(Command, SubCommand);
  }

  // Properties.
  unsigned BDataBlocks() const { return bDataBlocks_; }
  void SetBDataBlocks(unsigned v);
  unsigned BDataBlockSize() const { return bDataBlockSize_; }
  void SetBDataBlockSize(unsigned v);
  unsigned LogicalConnection() const { return logicalConnection_; }
  void SetLogicalConnection(unsigned v);
  unsigned Controller() const { return controller_; }
  void SetController(unsigned v) { controller_ = v; }
  bool AutoRegister() const { return autoRegister_; }
  void SetAutoRegister(bool v) { autoRegister_ = v; }

  TCapiDumpEvent MessageDump;
  TCapiErrorEvent OnError;
  // Raised when the connection to CAPI is lost (on the CAPI thread), when
  // the registration at start failed while AutoReconnect is set (on the
  // caller's thread), and when a re-registration worked (on the CAPI
  // thread).
  TCapiConnectionEvent OnConnectionChanged;

  // After a lost connection (or a failed registration at start) the
  // application releases itself and registers again, first after 1 s, the
  // pause doubling up to 60 s, until it works.
  bool AutoReconnect() const { return autoReconnect_; }
  void SetAutoReconnect(bool v) { autoReconnect_ = v; }
  // The connection is lost and being re-established.
  bool ConnectionLost() const { return lost_; }
  std::string LostReason() const;
  // The pauses between registration attempts (tests shorten them).
  static void SetReconnectPauses(std::chrono::milliseconds first, std::chrono::milliseconds max);
  // How long a registration is waited for (10 s; tests shorten it). The
  // library's call has no time-out of its own, so it is made on a thread of
  // its own; one that has not come back by then is left to itself, and the
  // line counts as not answering until it has.
  static void SetRegistrationTimeout(std::chrono::milliseconds timeout);
  // Registrations given up on that are still inside the library.
  static int AbandonedRegistrations();
  // How long a query CAPI must answer (profile, version, manufacturer) is
  // waited for (3 s; tests shorten it): it is made on a thread of its own
  // too, and one that has not come back by then is left to itself.
  static void SetQueryTimeout(std::chrono::milliseconds timeout);
  // Registrations and queries CAPI left unanswered that are still inside
  // the library: until they are back, CAPI counts as not answering.
  static int UnansweredCalls();

  unsigned ApplID() const { return applId_; }
  std::uint16_t MessageNumber() const { return messageNumber_; }
  bool Registered() const { return registered_; }
  bool EventsActive() const { return eventsActive_; }
  bool Bound() const { return bound_; }
  bool OnCapiThread() const;
  // The CAPI thread's rounds so far (0 without a thread; tests).
  std::uint64_t CapiThreadRounds() const;
  // The line is served by another line's CAPI thread just now (tests).
  bool CapiThreadLent() const;
  // Rounds of the CAPI thread that took two lines' blocks after waiting for
  // the later one only (tests).
  std::uint64_t CapiThreadPairedRounds() const;
  // Received B-channel blocks dispatched so far.
  std::uint64_t DataIndications() const { return dataIndications_.load(); }

  // The library's version text of a controller ("2.0" and the like);
  // empty without that entry point or an answer.
  std::string LibraryVersion(unsigned controller) const;
  std::string Manufacturer(unsigned controller) const;

protected:
  virtual void DropConnections() {}
  // Blocks wait for a confirmation to make room: confirmations are then
  // read as they come, never held back for the next received block.
  virtual bool SendRoomWanted() const { return false; }
  // A block waits for a confirmation to go out and the exchange holds too
  // little to play until the next round of blocks. (Two lines served
  // together read their confirmations with every tick's blocks: only then
  // are they needed at once.)
  virtual bool ConfirmationUrgent() const { return false; }
  virtual void HandleIndication(std::uint8_t /*Command*/, std::uint16_t /*MsgNumber*/, ReceiveDatenType& /*Daten*/) {}
  virtual void HandleConfirmation(std::uint8_t /*Command*/, std::uint16_t /*MsgNumber*/,
                                  ReceiveDatenType& /*Daten*/) {}

  // Runs fn on the CAPI thread: at once when called there (or when no
  // thread runs), else queued for the thread's next round. libcapi20 keeps
  // its receive-buffer bookkeeping without locks, so responses go out from
  // the thread that fetches.
  void RunOnCapiThread(std::function<void()> fn);
  void RunPostedTasks();
  // Waits (processing as ProcessPending does) until every task queued for
  // the CAPI thread has run, or timeoutMs has passed: a request that follows
  // a queued response must not overtake it.
  void WaitPostedTasks(std::uint64_t timeoutMs);

  bool Destroying() const { return destroying_; }
  void SetDestroying() { destroying_ = true; }
  const capi::CapiFunctions* Functions() const { return functions_.get(); }

private:
  friend class TCapiThread;
  bool Bind();
  // CAPI_INSTALLED and CAPI_REGISTER on a thread of their own, waited for
  // at most the registration time-out, or until giveUp says so or the
  // program is asked to end; 0 and the state registered, or the error code
  // (ceNoAnswer when the wait ended first).
  unsigned RegisterNow(const std::function<bool()>& giveUp);
  // The registration is gone: the call is dropped, the application
  // released, and (with AutoReconnect) the thread starts re-registering.
  void ConnectionGone(const std::string& reason);
  // Re-registers with growing pauses until it works or the thread ends;
  // runs on the CAPI thread.
  void Reconnect(TCapiThread& self);
  void StartReconnecting(const std::string& reason);
  // The profile; 0, or why the query failed as QueryBChannelCount says (the
  // profile is then all zeros).
  unsigned ReadProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const;
  // Makes a query (which writes into what it owns) within the query
  // time-out: 0 once it came back, ceNoAnswer when CAPI did not answer (or
  // the wait was given up), kMessageOsResourceError without a thread for it.
  unsigned Ask(std::function<void()> query) const;
  // CAPI left one of the line's queries unanswered.
  void NoAnswer() const;
  // CAPI_RELEASE, on a thread of its own while a call left inside the
  // library may hold its lock.
  void ReleaseId(unsigned id);

  // Read by a registration on the reconnect thread while the owner may
  // change them (a new setting registers again).
  std::atomic<unsigned> bDataBlocks_ = 4;
  std::atomic<unsigned> bDataBlockSize_ = 2048;
  std::atomic<unsigned> logicalConnection_ = 4;
  unsigned controller_ = 1;
  bool autoRegister_ = false;

  capi::CapiBinding functions_;
  bool injected_ = false;
  std::atomic<bool> bound_{false};
  std::atomic<bool> registered_{false};
  std::atomic<bool> eventsActive_{false};
  std::atomic<bool> releasing_{false};
  std::atomic<bool> destroying_{false};
  bool autoReconnect_ = false;
  std::atomic<bool> lost_{false};
  // A query went unanswered: the line's thread takes it down.
  mutable std::atomic<bool> noAnswer_{false};
  mutable std::mutex lostMutex_;
  std::string lostReason_;
  unsigned applId_ = 0;
  // The next request's number. A put holds no lock of the line's: it takes
  // only the library's (library_lock.h), within its bound, so that a put
  // never waits behind another put's wait for the library. CAPI asks for no
  // order of the numbers; what must go out in order (a connection's data)
  // is put under the lock that orders it (TCapi20Handler's send lock).
  std::atomic<std::uint16_t> messageNumber_{0};
  std::unique_ptr<TCapiThread> thread_;
  std::unique_ptr<TCapiThread> retired_;
  std::atomic<std::thread::id> capiThreadId_{};

  // Global options per controller, read once per registration (over remote
  // CAPI every profile query is a round trip).
  mutable std::mutex profileMutex_;
  mutable std::map<unsigned, std::uint32_t> globalOptions_;

  std::mutex postedMutex_;
  std::deque<std::function<void()>> posted_;
  std::atomic<int> postedOpen_{0};  // queued or running
  std::atomic<std::uint64_t> dataIndications_{0};
  // A fetch found the library kept by another thread's call.
  std::atomic<bool> libraryBusy_{false};
};
