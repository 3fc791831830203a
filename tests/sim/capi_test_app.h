#pragma once
// A CAPI application for the exchange's tests, built straight on libcapi20
// (its register/put/get calls and its capiutils message codec), so that the
// tests exercise the exchange exactly as the real library reaches it.

#include <capi20.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<uint8_t>;

// The parts of a received message the tests look at.
struct Msg {
  uint8_t command = 0, subcommand = 0;
  uint16_t msgNum = 0;
  uint32_t adr = 0;
  uint16_t info = 0, reason = 0, reasonB3 = 0, cipValue = 0, dataHandle = 0, facilitySelector = 0;
  Bytes calledNumber, callingNumber, connectedNumber, facilityParameter;
  Bytes data;  // DATA_B3_IND
  std::string Name() const;
  bool Is(uint8_t c, uint8_t s) const { return command == c && subcommand == s; }
};

class CapiTestApp {
public:
  explicit CapiTestApp(unsigned maxLogical = 2, unsigned maxBlocks = 7, unsigned maxLen = 2048);
  ~CapiTestApp();
  CapiTestApp(const CapiTestApp&) = delete;
  CapiTestApp& operator=(const CapiTestApp&) = delete;

  unsigned Id() const { return id_; }
  uint16_t NextMsgNum() { return msgNum_++; }

  // Puts a message built with libcapi20's _cmsg; returns capi20_put_message's result.
  unsigned Put(_cmsg& m);
  unsigned PutRaw(Bytes message);

  // The next message, or false after the timeout.
  bool Get(Msg& out, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The next message that is not a DATA_B3_IND/CONF (those are answered or
  // counted by the caller's handler when given, else dropped).
  Msg Expect(uint8_t command, uint8_t subcommand, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // True when no message arrives within the time.
  bool Quiet(std::chrono::milliseconds time);

  // Requests and responses the tests use often.
  void Listen(unsigned controller, uint32_t cipMask = 0x1FFF03FF, uint32_t infoMask = 0);
  void Alert(uint32_t plci);
  void ConnectResp(const Msg& ind, uint16_t reject, uint16_t b1 = 1, uint16_t b2 = 1, uint16_t b3 = 0);
  void Respond(const Msg& ind);  // the plain response of an indication
  void DataResp(const Msg& ind);
  void DataReq(uint32_t ncci, const uint8_t* data, uint16_t size, uint16_t handle);
  void Disconnect(uint32_t plci);
  void ConnectReq(unsigned controller, const std::string& number, uint16_t b1 = 1, uint16_t b2 = 1, uint16_t b3 = 0,
                  const std::string& own = "100");
  void ConnectB3(uint32_t plci);
  void DisconnectB3(uint32_t ncci);
  void Facility(uint32_t adr, uint16_t selector, Bytes parameter);

private:
  unsigned id_ = 0;
  uint16_t msgNum_ = 1;

public:
  unsigned lastWait_ = 0;  // what capi20_waitformessage last returned
};

// Runs an accepted incoming call up to CONNECT_B3_ACTIVE_IND; returns the NCCI.
uint32_t AcceptIncoming(CapiTestApp& app, const Msg& connectInd);

}  // namespace simtest
