/*
 * Turns CAPI messages into bytes and back. The request and response builders chain a ParamWriter
 * and return parameter bytes without a header; BuildMessage then puts the 8-byte header in front.
 * Blocks nested in a message, such as the B protocol and the additional info, are built as bare
 * contents and get their length byte from the builder that embeds them. In the other direction
 * ReadHeader checks the fixed part and ReadConnectInd walks the parameters with a ParamReader,
 * whose failure flag stays set, so that one check after several reads covers them all.
 */
#include "capi/capi_messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Bytes beyond the 80 of Data are dropped, and Length counts only what was kept. An empty view may
// carry a null pointer, so memcpy is not called for it.
CapiParameterType CapiParameterType::From(std::string_view bytes) {
  CapiParameterType p;
  p.Length = static_cast<std::uint8_t>(std::min<std::size_t>(bytes.size(), p.Data.size()));
  if (p.Length > 0) std::memcpy(p.Data.data(), bytes.data(), p.Length);
  return p;
}

namespace capi {

ParamWriter& ParamWriter::U8(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}
// Low byte first by shifting, whatever the host's byte order: 0x1234 becomes 34 12.
ParamWriter& ParamWriter::U16(std::uint16_t v) {
  bytes_.push_back(static_cast<std::uint8_t>(v));
  bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
ParamWriter& ParamWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ParamWriter& ParamWriter::U64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ParamWriter& ParamWriter::Struct(std::string_view bytes) {
  // A plain length byte ends at 254, because 255 is the escape mark. 300 bytes are written as FF
  // 2C 01 and then the contents.
  if (bytes.size() < 255) {
    U8(static_cast<std::uint8_t>(bytes.size()));
  } else {
    U8(0xFF);
    U16(static_cast<std::uint16_t>(std::min<std::size_t>(bytes.size(), 0xFFFF)));
  }
  // The same limit as for the length above, so the count and the bytes that follow agree even when
  // the input is longer than 65535.
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.begin() + std::min<std::size_t>(bytes.size(), 0xFFFF));
  return *this;
}
ParamWriter& ParamWriter::Struct(const Bytes& bytes) {
  return Struct(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
// Adds no length byte, unlike Struct; for parameters that are already encoded.
ParamWriter& ParamWriter::Raw(const Bytes& bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return *this;
}

// pos_ never passes n_, so the unsigned difference cannot wrap. A failed read leaves pos_ where it
// was, and later reads fail too.
std::uint8_t ParamReader::U8() {
  if (!ok_ || n_ - pos_ < 1) {
    ok_ = false;
    return 0;
  }
  return p_[pos_++];
}
std::uint16_t ParamReader::U16() {
  if (!ok_ || n_ - pos_ < 2) {
    ok_ = false;
    return 0;
  }
  const std::uint16_t v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
  pos_ += 2;
  return v;
}
std::uint32_t ParamReader::U32() {
  if (!ok_ || n_ - pos_ < 4) {
    ok_ = false;
    return 0;
  }
  std::uint32_t v = 0;
  // Widened before the shift: as a plain int, a top byte of 0x80 or more would be shifted into the
  // sign bit.
  for (int i = 0; i < 4; ++i) v |= std::uint32_t(p_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return v;
}
std::uint64_t ParamReader::U64() {
  if (!ok_ || n_ - pos_ < 8) {
    ok_ = false;
    return 0;
  }
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(p_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return v;
}
// The view points into the reader's buffer and copies nothing, so it is valid only as long as that
// buffer.
std::string_view ParamReader::Struct() {
  std::size_t len = U8();
  if (ok_ && len == 0xFF) len = U16();
  // Compared with what is left rather than by adding len to pos_, so a large length cannot
  // overflow the check.
  if (!ok_ || n_ - pos_ < len) {
    ok_ = false;
    return {};
  }
  std::string_view v(reinterpret_cast<const char*>(p_ + pos_), len);
  pos_ += len;
  return v;
}
void ParamReader::Skip(std::size_t n) {
  if (!ok_ || n_ - pos_ < n) {
    ok_ = false;
    return;
  }
  pos_ += n;
}

Bytes BuildMessage(std::uint16_t applId, std::uint8_t command, std::uint8_t subCommand, std::uint16_t msgNumber,
                   const Bytes& params) {
  ParamWriter w;
  // The length field counts the header too: 6 parameter bytes give 14, written 0E 00.
  w.U16(static_cast<std::uint16_t>(kHeaderSize + params.size())).U16(applId).U8(command).U8(subCommand).U16(msgNumber);
  w.Raw(params);
  return w.Take();
}

// msg must have 8 readable bytes. A length below 8 is refused, so the header size can be
// subtracted from an accepted one. There is no upper check here; the caller has to limit Length
// before reading on.
std::optional<MessageHeader> ReadHeader(const std::uint8_t* msg) {
  if (!msg) return std::nullopt;
  ParamReader r(msg, kHeaderSize);
  MessageHeader h;
  h.Length = r.U16();
  h.ApplID = r.U16();
  h.Command = r.U8();
  h.SubCommand = r.U8();
  h.MsgNumber = r.U16();
  if (!r.Ok() || h.Length < kHeaderSize) return std::nullopt;
  return h;
}

namespace {
std::string_view AsView(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }
}  // namespace

// Returns the contents only. With nothing given that is 00 00 00 00, which the embedding Struct
// call turns into 04 00 00 00 00.
Bytes AdditionalInfo(std::string_view bChannel, std::string_view keypad, std::string_view userUser,
                     std::string_view facilityData) {
  ParamWriter w;
  w.Struct(bChannel).Struct(keypad).Struct(userUser).Struct(facilityData);
  return w.Take();
}

Bytes BProtocol(const CapiBProtocolType& p) {
  ParamWriter w;
  w.U16(p.B1Protocol).U16(p.B2Protocol).U16(p.B3Protocol);
  w.Struct(p.B1Configuration.View());
  // The B2 fields are sent only when marked present; otherwise a single zero length byte holds
  // their place.
  if (p.B2ConfigurationPresent) {
    ParamWriter b2;
    b2.U8(p.AddressA).U8(p.AddressB).U8(p.ModuloMode).U8(p.WindowSize).Struct(p.XID.View());
    w.Struct(b2.Get());
  } else {
    w.Empty();
  }
  constexpr std::uint16_t kT30 = 4, kT30Ext = 5;
  // For these two protocols the configuration is built from the T.30 fields, and B3Configuration
  // and its present flag are ignored.
  if (p.B3Protocol == kT30 || p.B3Protocol == kT30Ext) {
    ParamWriter b3;
    b3.U16(p.T30Resolution).U16(p.T30Format).Struct(p.StationIdentification.View()).Struct(p.HeadLine.View());
    w.Struct(b3.Get());
  } else if (p.B3ConfigurationPresent) {
    // Sent at its full 16 bytes, so the length byte is 0x10.
    w.Struct(std::string_view(reinterpret_cast<const char*>(p.B3Configuration.data()), p.B3Configuration.size()));
  } else {
    w.Empty();
  }
  return w.Take();
}

Bytes ListenReq(std::uint32_t controller, std::uint32_t infoMask, std::uint32_t cipMask, std::uint32_t cipMask2,
                std::string_view callingNumber, std::string_view callingSubaddress) {
  ParamWriter w;
  w.U32(controller).U32(infoMask).U32(cipMask).U32(cipMask2).Struct(callingNumber).Struct(callingSubaddress);
  return w.Take();
}

Bytes ConnectReq(std::uint32_t controller, std::uint16_t cip, std::string_view calledNumber,
                 std::string_view callingNumber, std::string_view calledSubaddress,
                 std::string_view callingSubaddress, const CapiBProtocolType& b) {
  ParamWriter w;
  w.U32(controller).U16(cip).Struct(calledNumber).Struct(callingNumber).Struct(calledSubaddress);
  w.Struct(callingSubaddress).Struct(BProtocol(b));
  w.Empty().Empty().Empty();  // BC, LLC, HLC
  w.Struct(AdditionalInfo());
  return w.Take();
}

Bytes PlciAndAdditionalInfo(std::uint32_t plci) {
  ParamWriter w;
  w.U32(plci).Struct(AdditionalInfo());
  return w.Take();
}

Bytes InfoReq(std::uint32_t plci, std::string_view calledNumber) {
  ParamWriter w;
  w.U32(plci).Struct(calledNumber).Struct(AdditionalInfo());
  return w.Take();
}

Bytes ManufacturerReq(std::string_view bytes) {
  // The first byte counts itself as well as the data: 3 bytes give 4. Cutting at 254 keeps that
  // count within one byte.
  const std::size_t n = std::min<std::size_t>(bytes.size(), 254);
  ParamWriter w;
  w.U8(static_cast<std::uint8_t>(n + 1));
  for (std::size_t i = 0; i < n; ++i) w.U8(static_cast<std::uint8_t>(bytes[i]));
  return w.Take();
}

std::optional<IndicationDatenType> ReadConnectInd(const Bytes& params) {
  ParamReader r(params);
  IndicationDatenType d;
  d.PLCI = r.U32();
  d.CIP = r.U16();
  // The whole struct is consumed before the cut, so an overlong one does not shift those behind
  // it: of a 45-byte called number 40 bytes are kept, and the next read starts after all 45.
  auto slot = [&](std::size_t max) { return CapiParameterType::From(r.Struct().substr(0, max)); };
  d.CalledPartyNumber = slot(40);
  d.CallingPartyNumber = slot(40);
  d.CalledPartySubaddress = slot(20);
  d.CallingPartySubaddress = slot(20);
  d.BC = slot(80);
  d.LLC = slot(80);
  d.HLC = slot(80);
  if (!r.Ok()) return std::nullopt;
  // A message may end after HLC. An additional info that runs past the end comes back as an empty
  // view, which AdditionalInfoOk accepts; the reader's failure then shows in the OptionalStructsOk
  // check below.
  if (r.Remaining() > 0 && !AdditionalInfoOk(r.Struct())) return std::nullopt;
  if (!OptionalStructsOk(r, 1)) return std::nullopt;  // second calling party number
  return d;
}

// Also returns false when the reader had already failed before the call.
bool OptionalStructsOk(ParamReader& r, int count) {
  for (int i = 0; i < count && r.Ok() && r.Remaining() > 0; ++i) r.Struct();
  return r.Ok();
}

bool AdditionalInfoOk(std::string_view contents) {
  if (contents.empty()) return true;
  ParamReader r(reinterpret_cast<const std::uint8_t*>(contents.data()), contents.size());
  // Four zero bytes pass and three fail; bytes behind the fourth struct are not looked at.
  for (int i = 0; i < 4; ++i) r.Struct();
  return r.Ok();
}

Bytes SelectBProtocolReq(std::uint32_t plci, const CapiBProtocolType& b) {
  ParamWriter w;
  w.U32(plci).Struct(BProtocol(b));
  return w.Take();
}

Bytes FacilityReq(std::uint32_t ident, std::uint16_t selector, std::string_view parameter) {
  ParamWriter w;
  w.U32(ident).U16(selector).Struct(parameter);
  return w.Take();
}

Bytes NcciAndNcpi(std::uint32_t ident, std::string_view ncpi) {
  ParamWriter w;
  w.U32(ident).Struct(ncpi);
  return w.Take();
}

Bytes DataB3Req(std::uint32_t ncci, const void* data, std::uint16_t length, std::uint16_t handle,
                std::uint16_t flags) {
  ParamWriter w;
  // The 32-bit pointer field stays 0; the library takes the 64-bit one.
  w.U32(ncci).U32(0).U16(length).U16(handle).U16(flags);
  // Only the address goes into the message, so the block must still be valid when the library
  // reads it. These 8 bytes bring the parameters to 22 and the message to kDataB3MessageSize.
  w.U64(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data)));
  return w.Take();
}

// A null b leaves both the B protocol and the additional info as empty structs.
Bytes ConnectResp(std::uint32_t plci, std::uint16_t reject, const CapiBProtocolType* b,
                  std::string_view connectedNumber, std::string_view connectedSubaddress) {
  ParamWriter w;
  w.U32(plci).U16(reject);
  if (b)
    w.Struct(BProtocol(*b));
  else
    w.Empty();
  w.Struct(connectedNumber).Struct(connectedSubaddress).Empty();  // LLC
  if (b)
    w.Struct(AdditionalInfo());
  else
    w.Empty();
  return w.Take();
}

Bytes ConnectB3Resp(std::uint32_t ncci, std::uint16_t reject, std::string_view ncpi) {
  ParamWriter w;
  w.U32(ncci).U16(reject).Struct(ncpi);
  return w.Take();
}

Bytes FacilityResp(std::uint32_t ident, std::uint16_t selector, std::string_view parameter) {
  ParamWriter w;
  w.U32(ident).U16(selector).Struct(parameter);
  return w.Take();
}

Bytes DataB3Resp(std::uint32_t ncci, std::uint16_t handle) {
  ParamWriter w;
  w.U32(ncci).U16(handle);
  return w.Take();
}

Bytes IdentOnly(std::uint32_t ident) {
  ParamWriter w;
  w.U32(ident);
  return w.Take();
}

std::string DtmfFacilityParameter(std::uint16_t function) {
  ParamWriter w;
  w.U16(function).U16(0).U16(0).Empty();
  // Built from a view with its size, so the zero bytes inside are kept: function 1 gives 01 00 00
  // 00 00 00 00.
  return std::string(AsView(w.Get()));
}

std::string MessageName(std::uint8_t command, std::uint8_t subCommand) {
  // Command 0 gives an empty name, whatever the subcommand.
  if (command == 0) return {};
  std::string name;
  switch (command) {
    case CAPI_ALERT: name = "ALERT"; break;
    case CAPI_CONNECT: name = "CONNECT"; break;
    case CAPI_CONNECT_ACTIVE: name = "CONNECT_ACTIVE"; break;
    case CAPI_DISCONNECT: name = "DISCONNECT"; break;
    case CAPI_LISTEN: name = "LISTEN"; break;
    case CAPI_INFO: name = "INFO"; break;
    case CAPI_SELECT_B_PROTOCOL: name = "SELECT_B_PROTOCOL"; break;
    case CAPI_FACILITY: name = "FACILITY"; break;
    case CAPI_CONNECT_B3: name = "CONNECT_B3"; break;
    case CAPI_CONNECT_B3_ACTIVE: name = "CONNECT_B3_ACTIVE"; break;
    case CAPI_DISCONNECT_B3: name = "DISCONNECT_B3"; break;
    case CAPI_DATA_B3: name = "DATA_B3"; break;
    case CAPI_RESET_B3: name = "RESET_B3"; break;
    case CAPI_CONNECT_B3_T90_ACTIVE: name = "CONNECT_B3_T90_ACTIVE"; break;
    case CAPI_MANUFACTURER: name = "MANUFACTURER"; break;
    default: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "COMMAND_%02X", command);
      name = buf;
    }
  }
  switch (subCommand) {
    case CAPI_REQ: return name + "_REQ";
    case CAPI_CONF: return name + "_CONF";
    case CAPI_IND: return name + "_IND";
    case CAPI_RESP: return name + "_RESP";
    default: {
      char buf[24];
      std::snprintf(buf, sizeof buf, "_SUBCOMMAND_0x%02X", subCommand);
      return name + buf;
    }
  }
}

}  // namespace capi
