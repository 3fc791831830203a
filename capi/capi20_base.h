#pragma once
// One CAPI application: binding the library, registration and release, the
// profile queries, putting requests and responses, and fetching and
// dispatching incoming messages on the application's own CAPI thread.

#include <array>
#include <atomic>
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

// The thread that waits for the application's messages and dispatches them.
class TCapiThread {
public:
  explicit TCapiThread(TCapi20Base& owner);
  ~TCapiThread();  // terminates and waits for the thread
  TCapiThread(const TCapiThread&) = delete;
  TCapiThread& operator=(const TCapiThread&) = delete;

  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  std::thread::id Id() const { return id_; }

private:
  void Execute();
  TCapi20Base& owner_;
  std::atomic<bool> terminated_{false};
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
  void GetProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const;
  unsigned BChannelCount() const;
  std::uint32_t GlobalOptions(unsigned controller) const;
  bool ControllerSupportsDTMF() const;

  void DoError(std::uint8_t CommandID, std::uint8_t SubCommand, unsigned ErrorNumber);
  // Puts a request with the parameter bytes; false (and OnError) on failure.
  // beforePut sees the message number under the put lock, before the
  // message can be confirmed.
  bool PutRequest(std::uint8_t Command, const capi::Bytes& Params,
                  const std::function<void(std::uint16_t)>& beforePut = {});
  bool PutResponse(std::uint8_t Command, std::uint16_t MsgNumber, const capi::Bytes& Params);
  // 0 and the message, or the library's result (0x1104 for an empty queue).
  unsigned FetchMessage(std::uint8_t& Command, std::uint8_t& SubCommand, std::uint16_t& MsgNumber,
                        ReceiveDatenType& Daten);
  void DispatchMessages();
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

  unsigned ApplID() const { return applId_; }
  std::uint16_t MessageNumber() const { return messageNumber_; }
  bool Registered() const { return registered_; }
  bool EventsActive() const { return eventsActive_; }
  bool Bound() const { return bound_; }
  bool OnCapiThread() const;

  // The library's version text of a controller ("2.0" and the like);
  // empty without that entry point.
  std::string LibraryVersion(unsigned controller) const;
  std::string Manufacturer(unsigned controller) const;

protected:
  virtual void DropConnections() {}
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
  // The profile; false when the library's query failed (the profile is
  // then all zeros).
  bool ReadProfile(unsigned controller, std::array<std::uint8_t, 64>& profile) const;

  unsigned bDataBlocks_ = 4;
  unsigned bDataBlockSize_ = 2048;
  unsigned logicalConnection_ = 4;
  unsigned controller_ = 1;
  bool autoRegister_ = false;

  capi::CapiBinding functions_;
  bool injected_ = false;
  std::atomic<bool> bound_{false};
  std::atomic<bool> registered_{false};
  std::atomic<bool> eventsActive_{false};
  std::atomic<bool> releasing_{false};
  std::atomic<bool> destroying_{false};
  unsigned applId_ = 0;
  std::uint16_t messageNumber_ = 0;  // guarded by the process-wide put lock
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
};
