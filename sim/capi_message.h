#pragma once
// CAPI 2.0 messages as the exchange sees them.  Decoding and encoding use
// libcapi20's own message codec (capi_message2cmsg / capi_cmsg2message), so
// that the exchange shares no codec with the call server's CAPI layer; this
// file only guards the codec against malformed input and copies out the
// parameters the call model uses.

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// CAPI command and subcommand values.
namespace cmd {
inline constexpr uint8_t Alert = 0x01, Connect = 0x02, ConnectActive = 0x03, Disconnect = 0x04, Listen = 0x05,
                         Info = 0x08, SelectBProtocol = 0x41, Facility = 0x80, ConnectB3 = 0x82,
                         ConnectB3Active = 0x83, DisconnectB3 = 0x84, DataB3 = 0x86, ResetB3 = 0x87,
                         ConnectB3T90Active = 0x88, Manufacturer = 0xFF;
inline constexpr uint8_t Req = 0x80, Conf = 0x81, Ind = 0x82, Resp = 0x83;
}  // namespace cmd

// A message received from an application, parameters copied out.  Struct
// parameters hold their contents without the length byte.
struct CapiMessage {
  uint16_t applId = 0;
  uint8_t command = 0;
  uint8_t subcommand = 0;
  uint16_t msgNum = 0;
  uint32_t adr = 0;  // controller, PLCI or NCCI

  uint16_t cipValue = 0;
  uint32_t infoMask = 0, cipMask = 0, cipMask2 = 0;
  uint16_t reject = 0;
  bool bProtocolGiven = false;  // false: the defaults (B1 0, B2 0, B3 0)
  uint16_t b1 = 0, b2 = 0, b3 = 0;
  Bytes calledNumber, callingNumber, connectedNumber;
  uint16_t facilitySelector = 0;
  Bytes facilityParameter;  // request or response parameter
  Bytes ncpi;
  uint16_t dataLength = 0, dataHandle = 0, flags = 0;
  Bytes data;  // DATA_B3_REQ: the bytes appended after the message

  std::string trace;  // CAPI trace form, one line
};

enum class DecodeStatus {
  Ok,
  TooShort,        // shorter than a message header, or its length field is wrong
  UnknownCommand,  // not a request or response an application may send
  BadParameters,   // parameters run past the message's end
};

struct DecodeResult {
  DecodeStatus status = DecodeStatus::Ok;
  std::string problem;  // for the log
  CapiMessage message;
};

// `frame` is one remote-CAPI payload: the message, plus the data after a
// DATA_B3_REQ.  Never reads outside `frame`.
DecodeResult DecodeCapiMessage(const uint8_t* frame, std::size_t size);

// A message the exchange sends.
struct OutMessage {
  uint8_t command = 0;
  uint8_t subcommand = 0;
  uint16_t msgNum = 0;
  uint32_t adr = 0;
  uint16_t info = 0;
  uint16_t cipValue = 0;
  uint16_t reason = 0;
  uint16_t reasonB3 = 0;
  uint16_t dataHandle = 0;
  uint16_t flags = 0;
  uint16_t facilitySelector = 0;
  Bytes calledNumber, callingNumber, connectedNumber, ncpi;
  Bytes facilityParameter;  // indication or confirmation parameter
  Bytes data;               // DATA_B3_IND: appended after the message
};

// The wire payload (message, then the data of a DATA_B3_IND) and its trace.
// Only confirmations and indications of the standard are encoded; anything
// else gives an empty result.
Bytes EncodeCapiMessage(const OutMessage& out, uint16_t applId, std::string* trace);

// True for the requests that have a confirmation (all but MANUFACTURER_REQ).
bool HasConfirmation(uint8_t command);

// "DATA_B3_IND" etc.
std::string CapiCommandName(uint8_t command, uint8_t subcommand);

}  // namespace sim
