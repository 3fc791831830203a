#pragma once
// An injected CAPI for unit tests: records every message put, delivers
// messages the test queues, and can answer requests through a responder.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capi/capi_functions.h"
#include "capi/capi_messages.h"

namespace capi_test {

using capi::Bytes;

struct PutMessage {
  std::uint8_t command = 0, sub = 0;
  std::uint16_t number = 0;
  Bytes bytes;    // the whole message
  Bytes params;   // behind the header
  Bytes data;     // DATA_B3_REQ: the block the 64-bit pointer refers to
};

class FakeCapi {
public:
  FakeCapi();
  capi::CapiBinding Binding() const { return binding_; }

  // A message the application will fetch; DATA_B3_IND gets data appended
  // behind the message in the 64-bit layout (pointer at offset 22 of 30
  // bytes), as the library delivers it.
  void Deliver(std::uint8_t command, std::uint8_t sub, std::uint16_t number, const Bytes& params);
  void DeliverDataB3(std::uint32_t ncci, std::uint16_t handle, const Bytes& data, std::uint16_t number = 0);
  // A DATA_B3_IND whose block is not behind the message: not a buffer the
  // library delivered (damaged on the way).
  void DeliverForeignDataB3(std::uint32_t ncci, std::uint16_t handle, const Bytes& data, std::uint16_t number = 0);
  void DeliverRaw(const Bytes& message);

  std::vector<PutMessage> Puts();
  std::vector<PutMessage> Puts(std::uint8_t command, std::uint8_t sub);
  // Waits (real time) until a put of that command and subcommand exists
  // beyond the first `skip` of them.
  std::optional<PutMessage> WaitPut(std::uint8_t command, std::uint8_t sub, std::size_t skip = 0,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Waits until every delivered message was fetched and handled (the
  // dispatcher came back and found the queue empty).
  bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void ClearPuts();

  // Called (outside the lock) for every put; may Deliver answers.
  std::function<void(const PutMessage&)> Responder;
  // Called at the start of every registration, on the registering thread
  // (a test holds the registration there, as a peer that does not answer).
  std::function<void()> RegisterHook;

  unsigned installed = 0;
  unsigned registerResult = 0;
  unsigned registeredId = 7;  // the id a successful registration hands out
  unsigned putResult = 0;
  unsigned profileResult = 0;  // non-zero: the profile query fails
  std::array<std::uint8_t, 64> profile{};
  unsigned registrations = 0, releases = 0;

private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Bytes> queue_;
  std::deque<Bytes> dataKeep_;  // DATA_B3_IND blocks stay valid
  Bytes current_;
  unsigned long emptyPolls_ = 0;
  std::vector<PutMessage> puts_;
  capi::CapiBinding binding_;
};

// Parameter bytes helpers.
Bytes U32(std::uint32_t v);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Struct(const std::string& s);
Bytes ConnectInd(std::uint32_t plci, std::uint16_t cip, const std::string& called, const std::string& calling);
Bytes Info(std::uint32_t ident, std::uint16_t info);  // most confirmations

}  // namespace capi_test
