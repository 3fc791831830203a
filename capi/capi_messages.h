#pragma once
// CAPI 2.0 messages: command codes, the records the line exchanges with its
// events, building request and response parameters byte for byte, and
// reading received parameters with every length checked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capi/capi_info.h"

// Commands and subcommands of the standard.
enum : std::uint8_t {
  CAPI_ALERT = 0x01,
  CAPI_CONNECT = 0x02,
  CAPI_CONNECT_ACTIVE = 0x03,
  CAPI_DISCONNECT = 0x04,
  CAPI_LISTEN = 0x05,
  CAPI_INFO = 0x08,
  CAPI_SELECT_B_PROTOCOL = 0x41,
  CAPI_FACILITY = 0x80,
  CAPI_CONNECT_B3 = 0x82,
  CAPI_CONNECT_B3_ACTIVE = 0x83,
  CAPI_DISCONNECT_B3 = 0x84,
  CAPI_DATA_B3 = 0x86,
  CAPI_RESET_B3 = 0x87,
  CAPI_CONNECT_B3_T90_ACTIVE = 0x88,
  CAPI_MANUFACTURER = 0xFF,
};
enum : std::uint8_t { CAPI_REQ = 0x80, CAPI_CONF = 0x81, CAPI_IND = 0x82, CAPI_RESP = 0x83 };

// One CAPI struct: length byte and up to 80 bytes.
struct CapiParameterType {
  std::uint8_t Length = 0;
  std::array<std::uint8_t, 80> Data{};

  static CapiParameterType From(std::string_view bytes);
  std::string_view View() const { return {reinterpret_cast<const char*>(Data.data()), Length}; }
};

// The B protocol block.
struct CapiBProtocolType {
  std::uint16_t B1Protocol = 0, B2Protocol = 0, B3Protocol = 0;
  CapiParameterType B1Configuration;  // at most 33 bytes used
  bool B2ConfigurationPresent = false;
  std::uint8_t AddressA = 0, AddressB = 0, ModuloMode = 0, WindowSize = 0;
  CapiParameterType XID;
  bool B3ConfigurationPresent = false;
  std::array<std::uint8_t, 16> B3Configuration{};
  std::uint8_t T30ConfigurationLength = 0;  // filled when sent
  std::uint16_t T30Resolution = 0, T30Format = 0;
  CapiParameterType StationIdentification;  // at most 40 bytes used
  CapiParameterType HeadLine;
};

// The parameters of a received message as the message dump sees them.
struct ReceiveDatenType {
  std::vector<std::uint8_t> Params;  // parameter bytes behind the 8-byte header
  // DATA_B3_IND: the data block (valid while the indication is handled).
  const std::uint8_t* Data = nullptr;
  std::uint16_t DataLength = 0;
  // DATA_B3_IND: the block lies right behind the message, where libcapi20
  // puts the buffer it delivers (its data handle is then its own).
  bool DataBehindMessage = false;
};

// A CONNECT_IND unpacked; every struct keeps its octets as received and is
// cut to its slot.
struct IndicationDatenType {
  std::uint32_t PLCI = 0;
  std::uint16_t CIP = 0;
  CapiParameterType CalledPartyNumber;      // 40 bytes
  CapiParameterType CallingPartyNumber;     // 40
  CapiParameterType CalledPartySubaddress;  // 20
  CapiParameterType CallingPartySubaddress; // 20
  CapiParameterType BC, LLC, HLC;           // 80 each
};

namespace capi {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kHeaderSize = 8;
// DATA_B3_REQ/IND with the 64-bit data pointer behind the flags.
inline constexpr std::size_t kDataB3MessageSize = 30;
// The longest message taken from the library: its own message buffer
// (128 bytes and a B data block of 2048). A header that claims more is
// malformed; only that much is read.
inline constexpr std::size_t kMaxMessageSize = 128 + 2048;

// Builds parameter bytes in CAPI order (little-endian, structs with their
// length byte; 255 bytes and more with the 0xFF escape and a 16-bit length).
class ParamWriter {
public:
  ParamWriter& U8(std::uint8_t v);
  ParamWriter& U16(std::uint16_t v);
  ParamWriter& U32(std::uint32_t v);
  ParamWriter& U64(std::uint64_t v);
  ParamWriter& Struct(std::string_view bytes);
  ParamWriter& Struct(const Bytes& bytes);
  ParamWriter& Struct(const CapiParameterType& p) { return Struct(p.View()); }
  ParamWriter& Empty() { return U8(0); }
  ParamWriter& Raw(const Bytes& bytes);
  const Bytes& Get() const { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

private:
  Bytes bytes_;
};

// Reads parameters; any read past the end marks the reader failed and
// returns zeros, so a handler checks Ok() once after reading.
class ParamReader {
public:
  ParamReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  explicit ParamReader(const Bytes& b) : p_(b.data()), n_(b.size()) {}
  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::uint64_t U64();
  // A struct's contents (without its length byte).
  std::string_view Struct();
  // Skips n bytes.
  void Skip(std::size_t n);
  bool Ok() const { return ok_; }
  std::size_t Position() const { return pos_; }
  std::size_t Remaining() const { return ok_ ? n_ - pos_ : 0; }

private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// A CONNECT_IND's parameters unpacked, each struct cut to its slot;
// nothing when the message is malformed (the additional info and a second
// calling number are checked when the message carries them).
std::optional<IndicationDatenType> ReadConnectInd(const Bytes& params);

// Reads up to `count` further structs, as far as the message carries any;
// false when one of them runs past its end. For the standard's parameters
// that the line does not use.
bool OptionalStructsOk(ParamReader& r, int count);
// An additional-info struct's contents: four structs (B channel
// information, keypad facility, user-user data, facility data array),
// each within the contents. Empty contents are fine.
bool AdditionalInfoOk(std::string_view contents);

// A whole message: header (length, application, command, subcommand,
// message number) and the parameters.
Bytes BuildMessage(std::uint16_t applId, std::uint8_t command, std::uint8_t subCommand, std::uint16_t msgNumber,
                   const Bytes& params);

struct MessageHeader {
  std::uint16_t Length = 0;
  std::uint16_t ApplID = 0;
  std::uint8_t Command = 0;
  std::uint8_t SubCommand = 0;
  std::uint16_t MsgNumber = 0;
};
std::optional<MessageHeader> ReadHeader(const std::uint8_t* msg);

// The additional-info struct: B channel information, keypad facility,
// user-user data and facility data array, each empty unless given.
Bytes AdditionalInfo(std::string_view bChannel = {}, std::string_view keypad = {}, std::string_view userUser = {},
                     std::string_view facilityData = {});
// The B protocol struct's contents.
Bytes BProtocol(const CapiBProtocolType& p);

// Request parameters.
Bytes ListenReq(std::uint32_t controller, std::uint32_t infoMask, std::uint32_t cipMask, std::uint32_t cipMask2,
                std::string_view callingNumber = {}, std::string_view callingSubaddress = {});
Bytes ConnectReq(std::uint32_t controller, std::uint16_t cip, std::string_view calledNumber,
                 std::string_view callingNumber, std::string_view calledSubaddress,
                 std::string_view callingSubaddress, const CapiBProtocolType& b);
Bytes PlciAndAdditionalInfo(std::uint32_t plci);  // ALERT_REQ, DISCONNECT_REQ
Bytes InfoReq(std::uint32_t plci, std::string_view calledNumber);
Bytes SelectBProtocolReq(std::uint32_t plci, const CapiBProtocolType& b);
// MANUFACTURER_REQ: the given bytes, counted by the first.
Bytes ManufacturerReq(std::string_view bytes);
Bytes FacilityReq(std::uint32_t ident, std::uint16_t selector, std::string_view parameter);
Bytes NcciAndNcpi(std::uint32_t ident, std::string_view ncpi);  // CONNECT_B3/DISCONNECT_B3/RESET_B3_REQ
Bytes DataB3Req(std::uint32_t ncci, const void* data, std::uint16_t length, std::uint16_t handle,
                std::uint16_t flags);
// Responses.
Bytes ConnectResp(std::uint32_t plci, std::uint16_t reject, const CapiBProtocolType* b,
                  std::string_view connectedNumber, std::string_view connectedSubaddress);
Bytes ConnectB3Resp(std::uint32_t ncci, std::uint16_t reject, std::string_view ncpi);
Bytes FacilityResp(std::uint32_t ident, std::uint16_t selector, std::string_view parameter = {});
Bytes DataB3Resp(std::uint32_t ncci, std::uint16_t handle);
Bytes IdentOnly(std::uint32_t ident);  // the other responses

// The DTMF facility's request parameter: function, tone and gap duration,
// empty digits.
std::string DtmfFacilityParameter(std::uint16_t function);

// The name the message dump shows ("DATA_B3_IND", "COMMAND_99_SUBCOMMAND_0x85").
std::string MessageName(std::uint8_t command, std::uint8_t subCommand);

}  // namespace capi
