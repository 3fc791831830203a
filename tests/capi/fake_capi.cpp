/*
 * Binds function objects that record what the application puts and hand out the messages a test
 * queued. Puts go into a list and then to the responder, while delivered messages wait in a queue
 * until the application fetches them. One mutex guards both, and one condition variable wakes the
 * fetching thread as well as a waiting test. The function objects capture this object, so it must
 * outlive every use of its binding.
 */
#include "fake_capi.h"

#include <cstring>

namespace capi_test {

FakeCapi::FakeCapi() {
  profile[0] = 1;  // controllers
  profile[2] = 2;  // B channels
  auto f = std::make_shared<capi::CapiFunctions>();
  f->IsInstalled = [this] { return installed; };
  f->Register = [this](unsigned, unsigned, unsigned, unsigned* id) {
    // Runs before the lock is taken, so a test can hold a registration here while other calls and
    // deliveries go on.
    if (RegisterHook) RegisterHook();
    std::lock_guard l(m_);
    ++registrations;
    *id = registeredId;
    return registerResult;
  };
  f->Release = [this](unsigned) {
    std::lock_guard l(m_);
    ++releases;
    return 0u;
  };
  f->PutMessage = [this](unsigned, unsigned char* msg) {
    PutMessage p;
    const auto h = capi::ReadHeader(msg);
    p.command = h->Command;
    p.sub = h->SubCommand;
    p.number = h->MsgNumber;
    p.bytes.assign(msg, msg + h->Length);
    p.params.assign(msg + 8, msg + h->Length);
    // The 64-bit pointer fills bytes 22 to 29, so a shorter message has none to follow. The block
    // is copied during the call, which keeps the record independent of the caller's buffer.
    if (p.command == CAPI_DATA_B3 && p.sub == CAPI_REQ && h->Length >= 30) {
      std::uint64_t ptr = 0;
      std::memcpy(&ptr, msg + 22, 8);
      const std::uint16_t len = static_cast<std::uint16_t>(msg[16] | msg[17] << 8);
      const auto* d = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(ptr));
      p.data.assign(d, d + len);
    }
    {
      std::lock_guard l(m_);
      // A refused put is neither recorded nor passed to the responder.
      if (putResult != 0) return putResult;
      puts_.push_back(p);
    }
    cv_.notify_all();
    // The lock must be free here, because a responder that calls Deliver takes the same mutex.
    if (Responder) Responder(p);
    return 0u;
  };
  f->GetMessage = [this](unsigned, unsigned char** msg) {
    std::lock_guard l(m_);
    if (queue_.empty()) {
      ++emptyPolls_;
      cv_.notify_all();
      return 0x1104u;
    }
    // The caller gets a pointer into this buffer, valid until the next successful fetch; an empty
    // poll leaves it alone.
    current_ = std::move(queue_.front());
    queue_.pop_front();
    *msg = current_.data();
    // As libcapi20 does: a DATA_B3_IND's block follows the message in the
    // same buffer, and the 64-bit pointer points there.
    if (current_.size() >= capi::kDataB3MessageSize && current_[4] == CAPI_DATA_B3 && current_[5] == CAPI_IND &&
        current_[30 - 8] == 0xFE && current_[31 - 8] == 0xCA) {
      // The length field excludes the appended block: with 30 in it, the block starts at byte 30.
      // Its address is settled only now that the bytes are in their final buffer.
      const std::size_t len = static_cast<std::size_t>(current_[0] | current_[1] << 8);
      const auto p = reinterpret_cast<std::uintptr_t>(current_.data() + len);
      for (int i = 0; i < 8; ++i) current_[22 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p >> (8 * i));
    }
    cv_.notify_all();
    return 0u;
  };
  f->WaitForMessage = [this](unsigned, unsigned ms) {
    std::unique_lock l(m_);
    cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return !queue_.empty(); });
    if (!queue_.empty()) return 0u;
    // A timed-out wait counts as an empty poll too, so WaitIdle also notices a dispatcher that
    // blocks here.
    ++emptyPolls_;
    cv_.notify_all();
    return 0x1104u;
  };
  f->GetProfile = [this](unsigned, unsigned char* buf) {
    if (profileResult != 0) return profileResult;
    std::memcpy(buf, profile.data(), 64);
    return 0u;
  };
  binding_ = f;
}

void FakeCapi::DeliverRaw(const Bytes& message) {
  {
    std::lock_guard l(m_);
    queue_.push_back(message);
  }
  cv_.notify_all();
}

void FakeCapi::Deliver(std::uint8_t command, std::uint8_t sub, std::uint16_t number, const Bytes& params) {
  DeliverRaw(capi::BuildMessage(7, command, sub, number, params));
}

void FakeCapi::DeliverDataB3(std::uint32_t ncci, std::uint16_t handle, const Bytes& data, std::uint16_t number) {
  // The pointer is filled in when the message is fetched (0xCAFE marks it).
  capi::ParamWriter w;
  w.U32(ncci).U32(0).U16(static_cast<std::uint16_t>(data.size())).U16(handle).U16(0);
  w.U64(0xCAFE);
  Bytes msg = capi::BuildMessage(7, CAPI_DATA_B3, CAPI_IND, number, w.Get());
  // Appended after the header is built, so 160 data bytes make a 190-byte buffer whose length
  // field still says 30.
  msg.insert(msg.end(), data.begin(), data.end());
  DeliverRaw(msg);
}

void FakeCapi::DeliverForeignDataB3(std::uint32_t ncci, std::uint16_t handle, const Bytes& data,
                                    std::uint16_t number) {
  const std::uint8_t* p;
  {
    std::lock_guard l(m_);
    dataKeep_.push_back(data);
    // A deque keeps its other elements in place when the ends change, so a block's pointer holds
    // until 4096 more have been delivered.
    if (dataKeep_.size() > 4096) dataKeep_.pop_front();
    p = dataKeep_.back().data();
  }
  capi::ParamWriter w;
  w.U32(ncci).U32(0).U16(static_cast<std::uint16_t>(data.size())).U16(handle).U16(0);
  w.U64(reinterpret_cast<std::uintptr_t>(p));
  Deliver(CAPI_DATA_B3, CAPI_IND, number, w.Get());
}

std::vector<PutMessage> FakeCapi::Puts() {
  std::lock_guard l(m_);
  return puts_;
}

std::vector<PutMessage> FakeCapi::Puts(std::uint8_t command, std::uint8_t sub) {
  std::vector<PutMessage> r;
  for (auto& p : Puts())
    if (p.command == command && p.sub == sub) r.push_back(p);
  return r;
}

std::optional<PutMessage> FakeCapi::WaitPut(std::uint8_t command, std::uint8_t sub, std::size_t skip,
                                            std::chrono::milliseconds timeout) {
  std::unique_lock l(m_);
  std::optional<PutMessage> found;
  // Each wake recounts from the start of the list: with skip 1 and matches at indexes 0 and 3,
  // index 3 is returned. A timeout leaves the result empty.
  cv_.wait_for(l, timeout, [&] {
    std::size_t seen = 0;
    for (auto& p : puts_)
      if (p.command == command && p.sub == sub && seen++ == skip) {
        found = p;
        return true;
      }
    return false;
  });
  return found;
}

bool FakeCapi::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock l(m_);
  if (!cv_.wait_for(l, timeout, [&] { return queue_.empty(); })) return false;
  // An empty queue only shows that the last message was fetched; one more empty poll shows that
  // its handling ended. Each of the two waits gets the full timeout.
  const unsigned long seen = emptyPolls_;
  return cv_.wait_for(l, timeout, [&] { return queue_.empty() && emptyPolls_ > seen; });
}

void FakeCapi::ClearPuts() {
  std::lock_guard l(m_);
  puts_.clear();
}

Bytes U32(std::uint32_t v) {
  capi::ParamWriter w;
  w.U32(v);
  return w.Take();
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (auto& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

Bytes Struct(const std::string& s) {
  capi::ParamWriter w;
  w.Struct(s);
  return w.Take();
}

Bytes ConnectInd(std::uint32_t plci, std::uint16_t cip, const std::string& called, const std::string& calling) {
  capi::ParamWriter w;
  // Parameters are positional, so the unused structures are written as empty ones, not left out.
  w.U32(plci).U16(cip).Struct(called).Struct(calling).Empty().Empty().Empty().Empty().Empty().Struct(capi::AdditionalInfo());
  return w.Take();
}

Bytes Info(std::uint32_t ident, std::uint16_t info) {
  capi::ParamWriter w;
  w.U32(ident).U16(info);
  return w.Take();
}

}  // namespace capi_test
