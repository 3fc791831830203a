#include "callserver/audio_gateway.h"

#include <chrono>
#include <cstring>

#include "capi/capi20_handler.h"
#include "texttable/dial_string.h"

namespace callserver {

namespace {
constexpr std::size_t kInitialFifo = 4096;
constexpr unsigned kMaxUnconfirmed = 1024;
}  // namespace

platform::AdaptiveMutex& CapiSendLock() {
  static platform::AdaptiveMutex lock;
  return lock;
}

// ---- TSendThread -----------------------------------------------------------------

TSendThread::TSendThread(TPhoneGateway& gateway) : gateway_(gateway), thread_([this] { Run(); }) {}

TSendThread::~TSendThread() { Shutdown(); }

void TSendThread::Signal() {
  {
    std::lock_guard lock(mutex_);
    wake_ = true;
  }
  cv_.notify_one();
}

void TSendThread::Shutdown() {
  {
    std::lock_guard lock(mutex_);
    terminated_ = true;
    wake_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TSendThread::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return wake_; });
      if (terminated_) return;
      // Cleared before the pass: a block queued or a send confirmed from
      // here on wakes the thread again, so no signal is lost.
      wake_ = false;
    }
    try {
      // Sends while the line takes blocks; then sleeps until a block is
      // queued or the thread ends (the line's confirmations send the rest).
      gateway_.Drain();
    } catch (...) {
      // One failed pass must not end the leg's audio.
    }
  }
}

// ---- TPhoneGateway ---------------------------------------------------------------

TPhoneGateway::TPhoneGateway(int gatewayId) : gatewayId_(gatewayId) { fifo_.resize(kInitialFifo); }

TPhoneGateway::~TPhoneGateway() { StopSender(); }

void TPhoneGateway::StartSender() {
  if (!sender_) sender_ = std::make_unique<TSendThread>(*this);
}

void TPhoneGateway::StopSender() {
  stopped_ = true;
  if (sender_) sender_->Shutdown();
  // A send under way on another thread ends before the line may go away.
  std::lock_guard send(sendLock_);
}

void TPhoneGateway::WriteBytes(const std::uint8_t* data, int len) {
  if (len > 0 && SendNow(data, len)) return;
  {
    std::lock_guard lock(lock_);
    if (len > 0) {
      const std::size_t need = static_cast<std::size_t>(writePos_) + static_cast<std::size_t>(len);
      if (fifo_.size() < need) fifo_.resize(std::max(need, fifo_.size() * 2));
      std::memcpy(fifo_.data() + writePos_, data, static_cast<std::size_t>(len));
      writePos_ += len;
    }
  }
  if (sender_) sender_->Signal();
}

void TPhoneGateway::WakeSender() {
  if (sender_) sender_->Signal();
}

int TPhoneGateway::PendingBytes(bool limitToBlock) const {
  std::lock_guard lock(lock_);
  const int pending = writePos_ - readPos_;
  return limitToBlock ? std::min(pending, blockSize_.load()) : pending;
}

int TPhoneGateway::ReadBytes(std::uint8_t* buffer, int max) {
  std::lock_guard lock(lock_);
  const int n = std::max(0, std::min(writePos_ - readPos_, max));
  if (n > 0) std::memcpy(buffer, fifo_.data() + readPos_, static_cast<std::size_t>(n));
  readPos_ += n;
  if (readPos_ >= writePos_) ClearBufferLocked();
  return n;
}

void TPhoneGateway::ClearBuffer() {
  std::lock_guard lock(lock_);
  ClearBufferLocked();
}

void TPhoneGateway::ClearBufferLocked() {
  fifo_.assign(kInitialFifo, 0);
  readPos_ = writePos_ = 0;
}

bool TPhoneGateway::SendNow(const std::uint8_t* data, int len) {
  // Only a gateway that sends (it has a sending thread) and only a block the
  // line takes whole; anything else is queued behind what waits.
  if (!sender_ || len > blockSize_.load()) return false;
  std::unique_lock send(sendLock_, std::try_to_lock);
  if (!send.owns_lock() || stopped_) return false;  // another thread sends: queue behind it
  {
    std::lock_guard lock(lock_);
    if (writePos_ != readPos_) return false;
  }
  if (!CanSend()) return false;
  SendBlock(std::vector<std::uint8_t>(data, data + len));
  return true;
}

void TPhoneGateway::Drain() {
  std::lock_guard send(sendLock_);
  DrainLocked();
}

void TPhoneGateway::DrainLocked() {
  while (!stopped_) {
    const int n = PendingBytes(true);
    if (n <= 0 || !CanSend()) return;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n));
    const int got = ReadBytes(block.data(), n);
    if (got <= 0) return;
    block.resize(static_cast<std::size_t>(got));
    SendBlock(block);
  }
}

void TPhoneGateway::LineReady() {
  // Most confirmations find the queue empty.
  if (PendingBytes(false) <= 0) return;
  std::unique_lock send(sendLock_, std::try_to_lock);
  // Another thread is sending and may just have found the line full: the
  // sending thread looks again, so the backlog is not left waiting.
  if (!send.owns_lock()) return WakeSender();
  DrainLocked();
}

// ---- TCapiGateway ----------------------------------------------------------------

TCapiGateway::TCapiGateway(int gatewayId, TCapi20Handler* handler) : TPhoneGateway(gatewayId), handler_(handler) {
  if (handler_) blockSize_ = static_cast<int>(handler_->BufferSize());
  StartSender();
  // A confirmed block makes room on the line: what waits goes out on the
  // line's own thread, which is awake for the confirmation anyway.
  if (handler_) handler_->OnSend = [this](TCapi20Handler*, std::uint32_t) { LineReady(); };
}

TCapiGateway::~TCapiGateway() {
  StopSender();
  if (handler_) handler_->OnSend = nullptr;
}

void TCapiGateway::Bind(std::int64_t ncci) {
  std::lock_guard lock(lock_);
  if (handler_) blockSize_ = static_cast<int>(handler_->BufferSize());
  ncci_ = ncci;
  ClearBufferLocked();
  active_ = ncci != -1;
}

void TCapiGateway::Disconnect() {
  {
    std::lock_guard lock(lock_);
    active_ = false;
  }
  if (handler_ && handler_->GetCallState() != lsIdle) handler_->HangUp();
  ncci_ = -1;
  ClearBuffer();
}

bool TCapiGateway::Redial(const std::string& dialString) {
  Disconnect();
  return Dial(dialString);
}

bool TCapiGateway::IsConnected() const {
  return active_ && handler_ && handler_->GetCallState() == lsB3Connected;
}

bool TCapiGateway::CanSend() const {
  const std::int64_t ncci = ncci_;
  if (!active_ || !handler_ || ncci < 0) return false;
  const auto n = static_cast<std::uint32_t>(ncci);
  // Only when a send entry is free: SendData would otherwise wait for one.
  return handler_->PendingSendBytes(n) < kMaxUnconfirmed && handler_->SendEntryFree(n);
}

bool TCapiGateway::Dial(const std::string& dialString) {
  if (!handler_) return false;
  std::string number, subAddress, suffix;
  SplitDialString(dialString, number, subAddress, suffix);
  return handler_->Dial(number, subAddress, 1);
}

void TCapiGateway::SendBlock(const std::vector<std::uint8_t>& bytes) {
  const std::int64_t ncci = ncci_;
  if (!active_ || !handler_ || ncci < 0) return;
  std::lock_guard lock(CapiSendLock());
  handler_->SendData(static_cast<std::uint32_t>(ncci), bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace callserver
