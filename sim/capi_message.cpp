/*
 * Turns the bytes of a CAPI request or response into a CapiMessage, and an OutMessage into bytes,
 * with libcapi20 doing the actual parsing and building. Decoding checks the header, decodes a copy
 * in a zero-padded buffer, repairs short structs, verifies that the parameters fit, and then
 * copies them out. Encoding admits just the known confirmations and indications and appends the
 * data after the message. Both directions use scratch buffers kept per thread, while the library's
 * trace text is shared by the threads and guarded by a mutex.
 */
#include "sim/capi_message.h"

#include <capi20.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sim {
namespace {

// The trace helpers of libcapi20 write into one static buffer.
std::mutex& TraceMutex() {
  static std::mutex m;
  return m;
}

// Flattens libcapi20's multi-line trace into one line.
std::string Flatten(const char* text) {
  // Each run of blanks and line ends becomes one space, dropped at the start, at the end and
  // around "=": "A  = 1\n B" gives "A=1 B". A null text gives an empty string.
  std::string out;
  bool space = false;
  for (const char* p = text; p && *p; ++p) {
    const char c = *p;
    if (c == '\n' || c == ' ' || c == '\t') {
      space = true;
      continue;
    }
    if (space && !out.empty()) {
      // "Name = value" reads as "Name=value".
      if (c == '=' || out.back() == '=') {
      } else {
        out.push_back(' ');
      }
    }
    space = false;
    out.push_back(c);
  }
  return out;
}

// The text is copied while the lock is held, because the next trace call overwrites the buffer.
// CapiCommandName takes the same non-recursive mutex, so neither may be called with it held.
std::string TraceOf(_cmsg& c) {
  std::lock_guard lock(TraceMutex());
  return Flatten(capi_cmsg2str(&c));
}

bool IsAcceptedCommand(uint8_t command, uint8_t sub) {
  using namespace cmd;
  if (sub == Req) {
    switch (command) {
      case Alert: case Connect: case Disconnect: case Listen: case Info: case SelectBProtocol: case Facility:
      case ConnectB3: case DisconnectB3: case DataB3: case ResetB3: case Manufacturer:
        return true;
      default:
        return false;
    }
  }
  if (sub == Resp) {
    switch (command) {
      case Connect: case ConnectActive: case Disconnect: case Info: case Facility: case ConnectB3:
      case ConnectB3Active: case ConnectB3T90Active: case DisconnectB3: case DataB3: case ResetB3: case Manufacturer:
        return true;
      default:
        return false;
    }
  }
  return false;
}

// Working area: the message followed by zeros, so that libcapi20's decoder,
// which trusts the lengths inside the message, never leaves the buffer.  A
// struct length can point at most 0xFFFF + 3 bytes past the message.
constexpr std::size_t kScratch = 2 * 65536 + 8192;

// Allocated once per thread and reused. The decoder relies on zeros behind the message in `in`, so
// whoever fills it must clear it again before returning.
struct Scratch {
  std::vector<uint8_t> in = std::vector<uint8_t>(kScratch, 0);
  std::vector<uint8_t> out = std::vector<uint8_t>(kScratch, 0);
};

Scratch& ThreadScratch() {
  thread_local Scratch s;
  return s;
}

// Size including the length prefix: a first byte of 5 gives 6, while the escape FF 2C 01 means 300
// content bytes and gives 303.
std::size_t StructSize(const uint8_t* p) { return p[0] != 0xFF ? 1u + p[0] : 3u + (p[1] | p[2] << 8); }

Bytes StructBytes(const uint8_t* p) {
  if (p == nullptr) return {};
  if (p[0] != 0xFF) return Bytes(p + 1, p + 1 + p[0]);
  return Bytes(p + 3, p + 3 + (p[1] | p[2] << 8));
}

// Every struct the decoder found must lie inside the message.
bool StructsInside(const _cmsg& c, const uint8_t* base, std::size_t len, std::string& problem) {
  const _cstruct fields[] = {c.B1configuration, c.B2configuration, c.B3configuration, c.BC, c.BChannelinformation,
                             c.CalledPartyNumber, c.CalledPartySubaddress, c.CallingPartyNumber,
                             c.CallingPartySubaddress, c.ConnectedNumber, c.ConnectedSubaddress,
                             c.FacilityConfirmationParameter, c.Facilitydataarray, c.FacilityIndicationParameter,
                             c.FacilityRequestParameter, c.FacilityResponseParameters, c.Globalconfiguration, c.HLC,
                             c.InfoElement, c.Keypadfacility, c.LLC, c.ManuData, c.NCPI, c.Useruserdata,
                             c.SendingComplete};
  for (const _cstruct p : fields) {
    // Null means the decoder found no such struct in this message, which is no error.
    if (p == nullptr) continue;
    // The start is tested before StructSize reads the length there; the prefix itself may straddle
    // the end, where the zero padding is read.
    if (p < base + 8 || p >= base + len || p + StructSize(p) > base + len) {
      problem = "a struct parameter runs past the end of the message";
      return false;
    }
  }
  return true;
}

// CAPI 2.0 allows a B protocol struct without the global configuration and
// an additional info struct without "sending complete"; libcapi20's decoder
// always reads them and so takes the next parameter's first byte.  When the
// decoder's optional last member starts exactly where the declared struct
// ends, the short form was sent: an empty member is inserted there.
bool InsertMissingMember(std::vector<uint8_t>& msg, const uint8_t* base, const uint8_t* firstMember,
                         std::size_t headerToFirst, const uint8_t* lastMember) {
  // headerToFirst counts the fixed bytes between the struct's length prefix and its first member:
  // 6 for the three protocol words of a B protocol, 0 for additional info. With the prefix at
  // offset 20 and a declared length of 9, the first member is at 27 and the struct ends at 30. If
  // the decoder took its last member from 30, a zero goes in there and the length becomes 10.
  if (firstMember == nullptr || lastMember == nullptr) return false;
  const uint8_t* start = firstMember - headerToFirst - 1;
  bool wide = false;
  if (start >= base + 8 && start < base + msg.size() && start[0] != 0xFF) {
  } else {
    // The byte directly before the contents cannot be a one-byte length, so the three-byte form,
    // which must begin with 0xFF, is tried.
    start = firstMember - headerToFirst - 3;
    wide = true;
    if (start < base + 8 || start >= base + msg.size() || start[0] != 0xFF) return false;
  }
  const std::size_t declared = wide ? (start[1] | start[2] << 8) : start[0];
  const uint8_t* end = start + (wide ? 3 : 1) + declared;
  if (lastMember != end || end > base + msg.size()) return false;
  const std::size_t at = static_cast<std::size_t>(end - base);
  const std::size_t startAt = static_cast<std::size_t>(start - base);
  if (wide) {
    if (declared == 0xFFFF) return false;
    msg[startAt + 1] = static_cast<uint8_t>((declared + 1) & 0xFF);
    msg[startAt + 2] = static_cast<uint8_t>((declared + 1) >> 8);
  } else {
    // A length of 0xFE would grow to 0xFF, which is the mark of the three-byte form.
    if (declared >= 0xFE) return false;
    msg[startAt] = static_cast<uint8_t>(declared + 1);
  }
  // Only the struct's own length was adjusted above; the message's length field is rewritten from
  // msg.size() at the next decode. The pointers passed in refer to the scratch copy, so this
  // insertion does not invalidate them, but they no longer match msg.
  msg.insert(msg.begin() + static_cast<std::ptrdiff_t>(at), 0);
  return true;
}

}  // namespace

bool HasConfirmation(uint8_t command) {
  using namespace cmd;
  switch (command) {
    case Alert: case Connect: case Disconnect: case Listen: case Info: case SelectBProtocol: case Facility:
    case ConnectB3: case DisconnectB3: case DataB3: case ResetB3:
      return true;
    default:
      return false;
  }
}

namespace {
// The same commands that IsAcceptedCommand takes as responses, except Manufacturer.
bool IsIndication(uint8_t command) {
  using namespace cmd;
  switch (command) {
    case Connect: case ConnectActive: case Disconnect: case Info: case Facility: case ConnectB3: case ConnectB3Active:
    case ConnectB3T90Active: case DisconnectB3: case DataB3: case ResetB3:
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string CapiCommandName(uint8_t command, uint8_t subcommand) {
  std::lock_guard lock(TraceMutex());
  const char* name = capi_cmd2str(command, subcommand);
  return name ? std::string(name) : std::string();  // none for an unknown command
}

DecodeResult DecodeCapiMessage(const uint8_t* frame, std::size_t size) {
  DecodeResult r;
  // The 12 bytes are the 8-byte header and the 4-byte address read below. For a shorter frame the
  // message in the result keeps its default values.
  if (size < 12) {
    r.status = DecodeStatus::TooShort;
    r.problem = "message of " + std::to_string(size) + " bytes is shorter than 12";
    return r;
  }
  const std::size_t len = frame[0] | frame[1] << 8;
  CapiMessage& m = r.message;
  // The header fields are filled in before the remaining checks, so a rejected message still
  // carries its number, command and address.
  m.applId = static_cast<uint16_t>(frame[2] | frame[3] << 8);
  m.command = frame[4];
  m.subcommand = frame[5];
  m.msgNum = static_cast<uint16_t>(frame[6] | frame[7] << 8);
  m.adr = frame[8] | frame[9] << 8 | frame[10] << 16 | static_cast<uint32_t>(frame[11]) << 24;
  if (len < 12 || len > size) {
    r.status = DecodeStatus::TooShort;
    r.problem = "length field " + std::to_string(len) + " does not fit the " + std::to_string(size) + " bytes received";
    return r;
  }
  if (!IsAcceptedCommand(m.command, m.subcommand)) {
    r.status = DecodeStatus::UnknownCommand;
    char buf[64];
    std::snprintf(buf, sizeof buf, "unknown command 0x%02X subcommand 0x%02X", m.command, m.subcommand);
    r.problem = buf;
    return r;
  }
  // Only DATA_B3_REQ may be followed by further bytes, its data; for the other commands the length
  // field must match the frame exactly.
  const bool dataReq = m.command == cmd::DataB3 && m.subcommand == cmd::Req;
  if (!dataReq && len != size) {
    r.status = DecodeStatus::TooShort;
    r.problem = "length field " + std::to_string(len) + " but " + std::to_string(size) + " bytes received";
    return r;
  }

  std::vector<uint8_t> msg(frame, frame + len);
  Scratch& s = ThreadScratch();
  _cmsg c;
  // Writes the current size into the copy's length field, since msg may have grown by inserted
  // members. The pointers in c then lead into s.in and hold until the next clear or decode.
  auto decode = [&] {
    std::memcpy(s.in.data(), msg.data(), msg.size());
    s.in[0] = static_cast<uint8_t>(msg.size());
    s.in[1] = static_cast<uint8_t>(msg.size() >> 8);
    capi_message2cmsg(&c, s.in.data());
  };
  // msg only ever grows, so its present size also covers the copy made before an insertion.
  auto clear = [&] { std::memset(s.in.data(), 0, msg.size() + 4); };

  decode();
  // One round for each of the two structs that may need a member. The B protocol goes first, and
  // after a change everything is decoded afresh because a missing member had shifted the
  // parameters behind it. A repaired struct no longer matches in the second round, as its end has
  // moved past the last member. The size limit keeps the grown message within the 16-bit length
  // field.
  for (int round = 0; round < 2; ++round) {
    bool changed = false;
    if (c.BProtocol == CAPI_COMPOSE && msg.size() < 0xFFF0)
      changed = InsertMissingMember(msg, s.in.data(), c.B1configuration, 6, c.Globalconfiguration);
    if (!changed && c.AdditionalInfo == CAPI_COMPOSE && msg.size() < 0xFFF0)
      changed = InsertMissingMember(msg, s.in.data(), c.BChannelinformation, 0, c.SendingComplete);
    if (!changed) break;
    clear();
    decode();
  }

  // Must come before the re-encoding and the copying below, which both follow these struct
  // pointers.
  if (!StructsInside(c, s.in.data(), msg.size(), r.problem)) {
    clear();
    r.status = DecodeStatus::BadParameters;
    return r;
  }
  // Fixed parameters past the end were read as zeros by the decoder; encoding
  // the result again shows how long the message should have been.
  _cmsg again = c;
  capi_cmsg2message(&again, s.out.data());
  const std::size_t needed = again.l;
  if (needed > msg.size()) {
    clear();
    r.status = DecodeStatus::BadParameters;
    // Inserted bytes are taken off again so that the figure fits what the sender sent: with 40
    // bytes received, one inserted and 45 needed, the text says 44.
    r.problem = "message of " + std::to_string(len) + " bytes is too short for its parameters (" +
                std::to_string(needed - (msg.size() - len)) + " needed)";
    return r;
  }

  m.cipValue = c.CIPValue;
  m.infoMask = c.InfoMask;
  m.cipMask = c.CIPmask;
  m.cipMask2 = c.CIPmask2;
  m.reject = c.Reject;
  m.bProtocolGiven = c.BProtocol == CAPI_COMPOSE;
  m.b1 = c.B1protocol;
  m.b2 = c.B2protocol;
  m.b3 = c.B3protocol;
  // The contents are copied because the pointers in c lead into the scratch buffer, which is
  // cleared at the end; the trace has to be made before that too.
  m.calledNumber = StructBytes(c.CalledPartyNumber);
  m.callingNumber = StructBytes(c.CallingPartyNumber);
  m.connectedNumber = StructBytes(c.ConnectedNumber);
  m.facilitySelector = c.FacilitySelector;
  m.facilityParameter = StructBytes(m.subcommand == cmd::Req ? c.FacilityRequestParameter : c.FacilityResponseParameters);
  m.ncpi = StructBytes(c.NCPI);
  m.dataLength = c.DataLength;
  m.dataHandle = c.DataHandle;
  m.flags = c.Flags;
  // The data is whatever follows the declared message length in the frame, not a count taken from
  // dataLength.
  if (dataReq) m.data.assign(frame + len, frame + size);
  m.trace = TraceOf(c);
  clear();
  return r;
}

Bytes EncodeCapiMessage(const OutMessage& o, uint16_t applId, std::string* trace) {
  // libcapi20's encoder has no table entry for other combinations.
  const bool known = (o.subcommand == cmd::Conf && HasConfirmation(o.command)) ||
                     (o.subcommand == cmd::Ind && IsIndication(o.command));
  if (!known) {
    if (trace != nullptr) *trace = "(not encoded: " + CapiCommandName(o.command, o.subcommand) + ")";
    return {};
  }
  // Builds the form that StructBytes reads: 3 bytes get the prefix 03, 300 bytes the prefix FF 2C
  // 01, and empty contents a single 0.
  auto toStruct = [](const Bytes& b) {
    Bytes s;
    if (b.size() < 0xFF) {
      s.push_back(static_cast<uint8_t>(b.size()));
    } else {
      s = {0xFF, static_cast<uint8_t>(b.size()), static_cast<uint8_t>(b.size() >> 8)};
    }
    s.insert(s.end(), b.begin(), b.end());
    return s;
  };
  // These must stay alive and unchanged until capi_cmsg2message has run, because c only holds
  // pointers to them.
  Bytes called = toStruct(o.calledNumber), calling = toStruct(o.callingNumber), connected = toStruct(o.connectedNumber),
        ncpi = toStruct(o.ncpi), facility = toStruct(o.facilityParameter);
  _cmsg c;
  capi_cmsg_header(&c, applId, o.command, o.subcommand, o.msgNum, o.adr);
  c.Info = o.info;
  c.CIPValue = o.cipValue;
  c.Reason = o.reason;
  c.Reason_B3 = o.reasonB3;
  c.DataHandle = o.dataHandle;
  c.DataLength = static_cast<_cword>(o.data.size());
  c.Flags = o.flags;
  c.FacilitySelector = o.facilitySelector;
  c.CalledPartyNumber = called.data();
  c.CallingPartyNumber = calling.data();
  c.ConnectedNumber = connected.data();
  c.NCPI = ncpi.data();
  // OutMessage has one facility parameter, so the same bytes are offered for both the indication
  // and the confirmation.
  c.FacilityIndicationParameter = facility.data();
  c.FacilityConfirmationParameter = facility.data();
  c.AdditionalInfo = CAPI_DEFAULT;
  c.BProtocol = CAPI_DEFAULT;
  // The decoder in the application's library puts its own buffer address here.
  c.Data = nullptr;
  c.Data64 = 0;
  Scratch& s = ThreadScratch();
  capi_cmsg2message(&c, s.out.data());
  // The encoded length covers the message alone; the data appended below is not counted in its
  // length field, matching how a DATA_B3_REQ is split when decoding.
  const std::size_t len = c.l;
  Bytes wire(s.out.begin(), s.out.begin() + static_cast<std::ptrdiff_t>(len));
  wire.insert(wire.end(), o.data.begin(), o.data.end());
  if (trace != nullptr) {
    // The trace is made by decoding the finished bytes, so it shows what was encoded rather than
    // what was asked for.
    _cmsg shown;
    capi_message2cmsg(&shown, s.out.data());
    *trace = TraceOf(shown);
  }
  return wire;
}

}  // namespace sim
