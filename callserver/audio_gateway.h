#pragma once
// The audio of one call leg: a flat byte queue that feeds the leg's B
// channel block by block, as fast as the line takes data. Bridging writes
// each leg's received audio into the other leg's gateway; prompts are
// written into the same gateways.
//
// A block that finds the queue empty and the line ready is sent at once on
// the writer's thread (a bridged call's block costs no other thread a
// wake-up); a line's confirmation sends what waits on the confirming thread.
// The sending thread only starts a backlog that nothing else moves (a
// prompt chunk larger than a block, a write while the line was full).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/adaptive_mutex.h"

class TCapi20Handler;

namespace callserver {

class TPhoneGateway;

// The gateway's sending thread: drains the queue while the line takes
// blocks and sleeps on a condition variable otherwise, woken by a queued
// block or the shutdown.
class TSendThread {
public:
  explicit TSendThread(TPhoneGateway& gateway);
  ~TSendThread();  // Shutdown
  TSendThread(const TSendThread&) = delete;
  TSendThread& operator=(const TSendThread&) = delete;

  void Signal();
  // Terminates, signals and waits for the thread.
  void Shutdown();

private:
  void Run();
  TPhoneGateway& gateway_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool wake_ = false;
  bool terminated_ = false;
  std::thread thread_;
};

class TPhoneGateway {
public:
  explicit TPhoneGateway(int gatewayId);
  virtual ~TPhoneGateway();
  TPhoneGateway(const TPhoneGateway&) = delete;
  TPhoneGateway& operator=(const TPhoneGateway&) = delete;

  void WriteBytes(const std::uint8_t* data, int len);
  int PendingBytes(bool limitToBlock) const;
  int ReadBytes(std::uint8_t* buffer, int max);
  void ClearBuffer();
  // Hands queued blocks to SendBlock while the line takes them.
  void Drain();
  // The line took a block (room again): what waits is sent on this thread.
  void LineReady();

  virtual bool IsConnected() const { return false; }
  virtual bool CanSend() const { return true; }
  virtual bool Dial(const std::string& /*dialString*/) { return false; }
  virtual void SendBlock(const std::vector<std::uint8_t>& /*bytes*/) {}

  // Ends the sending thread for good (before the line goes away).
  void StopSending() { StopSender(); }
  // The sending thread looks at the queue again.
  void WakeSender();

  int GatewayId() const { return gatewayId_; }
  int BlockSize() const { return blockSize_.load(); }

protected:
  // Derived constructors start the thread once their own state exists.
  void StartSender();
  // Stops the thread before a derived destructor frees its state.
  void StopSender();
  void ClearBufferLocked();
  std::atomic<int> blockSize_{256};
  mutable std::mutex lock_;

private:
  // Sends one block at once when nothing waits and the line takes it.
  bool SendNow(const std::uint8_t* data, int len);
  // Drain with the send lock held.
  void DrainLocked();
  const int gatewayId_;
  // Held from taking a block off the queue (or finding it empty) to its
  // send, so blocks leave in the order they were queued whichever thread
  // sends them.
  std::mutex sendLock_;
  std::atomic<bool> stopped_{false};
  std::vector<std::uint8_t> fifo_;
  int readPos_ = 0, writePos_ = 0;
  std::unique_ptr<TSendThread> sender_;
};

// The gateway on a CAPI line, bound to one B3 connection (NCCI).
class TCapiGateway : public TPhoneGateway {
public:
  TCapiGateway(int gatewayId, TCapi20Handler* handler);
  ~TCapiGateway() override;

  void Bind(std::int64_t ncci);
  // Drops the leg: unbinds and hangs the line up (waits for it to become
  // idle, up to 10 s). The queue lock is not held during the wait, so the
  // player and the other line's relay never block on a hang-up.
  void Disconnect();
  // Disconnect, then Dial.
  bool Redial(const std::string& dialString);

  bool IsConnected() const override;
  bool CanSend() const override;
  bool Dial(const std::string& dialString) override;
  void SendBlock(const std::vector<std::uint8_t>& bytes) override;

  bool Active() const { return active_.load(); }
  std::int64_t Ncci() const { return ncci_.load(); }
  TCapi20Handler* Handler() const { return handler_; }

private:
  TCapi20Handler* handler_;
  std::atomic<bool> active_{false};
  std::atomic<std::int64_t> ncci_{-1};
};

// Serialises every B-channel send of both gateways.
platform::AdaptiveMutex& CapiSendLock();

// How much of a received block of n bytes is forwarded into a gateway that
// already holds `pending` bytes: two thirds while more than 512 bytes
// (64 ms) wait, so that a bridge over lines of slightly different clocks
// keeps its delay bounded.
inline int ForwardLength(int n, int pending) { return pending > 512 ? n * 2 / 3 : n; }

}  // namespace callserver
