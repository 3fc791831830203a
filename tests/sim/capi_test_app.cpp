/*
 * Drives one registered application through libcapi20. Requests and responses are filled into a
 * _cmsg, serialised by Put and handed to the library; in the other direction Get waits for a
 * message and copies the parts the tests read into a Msg. Expect loops over Get and clears data
 * traffic out of the way until the wanted message arrives. A response reuses the message number
 * and address of its indication, so a test has to fetch the indication first and pass it on. The
 * registration lasts from constructor to destructor.
 */
#include "capi_test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace simtest {

namespace {
// Copies a CAPI struct's content without its length prefix; a null pointer gives an empty result.
Bytes StructBytes(const uint8_t* p) {
  if (p == nullptr) return {};
  if (p[0] != 0xFF) return Bytes(p + 1, p + 1 + p[0]);
  // 0xFF announces a 16-bit length, low byte first: FF 2C 01 means 0x2C | 0x01 << 8 = 300 bytes,
  // starting at p + 3.
  return Bytes(p + 3, p + 3 + (p[1] | p[2] << 8));
}
}  // namespace

std::string Msg::Name() const { return capi_cmd2str(command, subcommand); }

CapiTestApp::CapiTestApp(unsigned maxLogical, unsigned maxBlocks, unsigned maxLen) {
  const unsigned err = capi20_register(maxLogical, maxBlocks, maxLen, &id_);
  // Throwing from the constructor keeps the destructor from running, so no release is made for an
  // id that was not granted.
  if (err != 0) throw std::runtime_error("capi20_register failed: " + std::to_string(err));
}

CapiTestApp::~CapiTestApp() { capi20_release(id_); }

unsigned CapiTestApp::Put(_cmsg& m) {
  unsigned char buf[2048 + 128];
  capi_cmsg2message(&m, buf);
  return capi20_put_message(id_, buf);
}

unsigned CapiTestApp::PutRaw(Bytes message) {
  // The remote module reads a little past a very short message; give it room.
  message.resize(std::max<std::size_t>(message.size(), 256), 0);
  return capi20_put_message(id_, message.data());
}

bool CapiTestApp::Get(Msg& out, std::chrono::milliseconds timeout) {
  // With the remote module capi20_get_message blocks until a message
  // arrives, so it is only called once capi20_waitformessage said so.
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  // tv_usec has to stay below one million, hence the split: 1500 ms is 1500000 us, giving 1 s and
  // 500000 us.
  timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  lastWait_ = capi20_waitformessage(id_, &tv);
  if (lastWait_ != 0) return false;
  unsigned char* raw = nullptr;
  if (capi20_get_message(id_, &raw) != 0 || raw == nullptr) return false;
  _cmsg c;
  capi_message2cmsg(&c, raw);
  // Clears what an earlier message left behind: Expect passes the same Msg on every round, and
  // data is filled for DATA_B3_IND alone.
  out = Msg{};
  out.command = c.Command;
  out.subcommand = c.Subcommand;
  out.msgNum = c.Messagenumber;
  // The address is a union in _cmsg, so this also reads a controller or an NCCI when the message
  // carries one.
  out.adr = c.adr.adrPLCI;
  out.info = c.Info;
  out.reason = c.Reason;
  out.reasonB3 = c.Reason_B3;
  out.cipValue = c.CIPValue;
  out.dataHandle = c.DataHandle;
  out.facilitySelector = c.FacilitySelector;
  out.calledNumber = StructBytes(c.CalledPartyNumber);
  out.callingNumber = StructBytes(c.CallingPartyNumber);
  out.connectedNumber = StructBytes(c.ConnectedNumber);
  out.facilityParameter = StructBytes(out.subcommand == 0x81 ? c.FacilityConfirmationParameter : c.FacilityIndicationParameter);
  if (out.Is(0x86, 0x82)) {
    // The 64-bit data pointer stands at byte 22, after the flags; when it is zero, the 32-bit
    // field at byte 12 is used. The bytes are copied because the buffer belongs to the library.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(CAPIMSG_U64(raw, 22)));
    if (data == nullptr) data = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(CAPIMSG_U32(raw, 12)));
    out.data.assign(data, data + c.DataLength);
  }
  return true;
}

Msg CapiTestApp::Expect(uint8_t command, uint8_t subcommand, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  Msg m;
  for (;;) {
    // The time left is worked out anew on each round, so a stream of skipped data messages cannot
    // stretch the timeout.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !Get(m, left)) {
      ADD_FAILURE() << "appl " << id_ << ": no " << capi_cmd2str(command, subcommand);
      throw std::runtime_error("expected message missing");
    }
    // Tested before the data cases, so a caller that expects DATA_B3_IND gets it unanswered and
    // has to call DataResp itself.
    if (m.Is(command, subcommand)) return m;
    if (m.Is(0x86, 0x82)) {
      DataResp(m);
      continue;
    }
    if (m.Is(0x86, 0x81)) continue;
    ADD_FAILURE() << "appl " << id_ << ": got " << m.Name() << " while waiting for " << capi_cmd2str(command, subcommand);
    // Other confirmations, such as LISTEN_CONF, are not skipped: a test has to expect them in
    // their order or it ends here.
    throw std::runtime_error("unexpected message");
  }
}

bool CapiTestApp::Quiet(std::chrono::milliseconds time) {
  Msg m;
  return !Get(m, time);
}

void CapiTestApp::Listen(unsigned controller, uint32_t cipMask, uint32_t infoMask) {
  _cmsg m;
  // The library takes the info mask before the CIP mask, the reverse of this method's parameters.
  capi_fill_LISTEN_REQ(&m, id_, NextMsgNum(), controller, infoMask, cipMask, 0, nullptr, nullptr);
  Put(m);
}

void CapiTestApp::Alert(uint32_t plci) {
  _cmsg m;
  capi_fill_ALERT_REQ(&m, id_, NextMsgNum(), plci, nullptr, nullptr, nullptr, nullptr, nullptr);
  // CAPI_DEFAULT sends the struct as empty instead of composing it from its members. It must
  // follow the fill call, which resets the cmsg.
  m.AdditionalInfo = CAPI_DEFAULT;
  Put(m);
}

void CapiTestApp::ConnectResp(const Msg& ind, uint16_t reject, uint16_t b1, uint16_t b2, uint16_t b3) {
  _cmsg m;
  capi_fill_CONNECT_RESP(&m, id_, ind.msgNum, ind.adr, reject, b1, b2, b3, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Only an accepted call (reject 0) sends the B protocol built from b1, b2 and b3.
  m.BProtocol = reject == 0 ? CAPI_COMPOSE : CAPI_DEFAULT;
  m.AdditionalInfo = CAPI_DEFAULT;
  Put(m);
}

void CapiTestApp::Respond(const Msg& ind) {
  _cmsg m;
  capi_cmsg_header(&m, id_, ind.command, 0x83, ind.msgNum, ind.adr);
  if (ind.command == 0x80) m.FacilitySelector = ind.facilitySelector;
  Put(m);
}

void CapiTestApp::DataResp(const Msg& ind) {
  _cmsg m;
  capi_fill_DATA_B3_RESP(&m, id_, ind.msgNum, ind.adr, ind.dataHandle);
  Put(m);
}

void CapiTestApp::DataReq(uint32_t ncci, const uint8_t* data, uint16_t size, uint16_t handle) {
  _cmsg m;
  capi_fill_DATA_B3_REQ(&m, id_, NextMsgNum(), ncci, const_cast<uint8_t*>(data), size, handle, 0);
  Put(m);
}

void CapiTestApp::Disconnect(uint32_t plci) {
  _cmsg m;
  capi_fill_DISCONNECT_REQ(&m, id_, NextMsgNum(), plci, nullptr, nullptr, nullptr, nullptr);
  m.AdditionalInfo = CAPI_DEFAULT;
  Put(m);
}

void CapiTestApp::ConnectReq(unsigned controller, const std::string& number, uint16_t b1, uint16_t b2, uint16_t b3,
                             const std::string& own) {
  // The length counts the type byte and the digits: "0301" becomes 05 80 '0' '3' '0' '1'. The
  // calling number has two bytes before its digits, so "100" becomes 05 00 80 '1' '0' '0'. Both
  // vectors must live until Put, as the cmsg holds pointers to them.
  Bytes called{static_cast<uint8_t>(number.size() + 1), 0x80};
  called.insert(called.end(), number.begin(), number.end());
  Bytes calling{static_cast<uint8_t>(own.size() + 2), 0x00, 0x80};
  calling.insert(calling.end(), own.begin(), own.end());
  _cmsg m;
  capi_fill_CONNECT_REQ(&m, id_, NextMsgNum(), controller, 16, called.data(), calling.data(), nullptr, nullptr, b1, b2,
                        b3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr);
  m.BProtocol = CAPI_COMPOSE;
  m.AdditionalInfo = CAPI_DEFAULT;
  Put(m);
}

void CapiTestApp::ConnectB3(uint32_t plci) {
  _cmsg m;
  capi_fill_CONNECT_B3_REQ(&m, id_, NextMsgNum(), plci, nullptr);
  Put(m);
}

void CapiTestApp::DisconnectB3(uint32_t ncci) {
  _cmsg m;
  capi_fill_DISCONNECT_B3_REQ(&m, id_, NextMsgNum(), ncci, nullptr);
  Put(m);
}

void CapiTestApp::Facility(uint32_t adr, uint16_t selector, Bytes parameter) {
  // A single length byte limits the parameter to 254 bytes, since 0xFF is the escape for a long
  // struct.
  Bytes s{static_cast<uint8_t>(parameter.size())};
  s.insert(s.end(), parameter.begin(), parameter.end());
  _cmsg m;
  capi_fill_FACILITY_REQ(&m, id_, NextMsgNum(), adr, selector, s.data());
  Put(m);
}

// The caller must already have taken the CONNECT_IND off the queue. Each step waits for the next
// indication and answers it before going on; a different message in between makes Expect throw.
uint32_t AcceptIncoming(CapiTestApp& app, const Msg& connectInd) {
  app.ConnectResp(connectInd, 0);
  const Msg active = app.Expect(0x03, 0x82);
  app.Respond(active);
  const Msg b3 = app.Expect(0x82, 0x82);
  _cmsg m;
  capi_fill_CONNECT_B3_RESP(&m, app.Id(), b3.msgNum, b3.adr, 0, nullptr);
  app.Put(m);
  const Msg b3active = app.Expect(0x83, 0x82);
  app.Respond(b3active);
  return b3active.adr;
}

}  // namespace simtest
