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

std::mutex& CapiSendLock() {
  static std::mutex lock;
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
      // queued, the line confirms one (room again) or the thread ends.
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
  if (sender_) sender_->Shutdown();
}

void TPhoneGateway::WriteBytes(const std::uint8_t* data, int len) {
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

void TPhoneGateway::Drain() {
  for (;;) {
    const int n = PendingBytes(true);
    if (n <= 0 || !CanSend()) return;
    std::vector<std::uint8_t> block(static_cast<std::size_t>(n));
    const int got = ReadBytes(block.data(), n);
    if (got <= 0) return;
    block.resize(static_cast<std::size_t>(got));
    SendBlock(block);
  }
}

// ---- TCapiGateway ----------------------------------------------------------------

TCapiGateway::TCapiGateway(int gatewayId, TCapi20Handler* handler) : TPhoneGateway(gatewayId), handler_(handler) {
  if (handler_) blockSize_ = static_cast<int>(handler_->BufferSize());
  StartSender();
  // A confirmed block makes room on the line: the sender looks again.
  // (Only when something waits: most confirmations find the queue empty,
  // and a wake-up for nothing costs as much as one that sends.)
  if (handler_)
    handler_->OnSend = [this](TCapi20Handler*, std::uint32_t) {
      if (PendingBytes(false) > 0) WakeSender();
    };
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
