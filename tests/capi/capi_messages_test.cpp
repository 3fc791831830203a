/*
 * Checks, byte for byte, the messages that the capi builders and a TCapi20Handler line produce,
 * and the readers that take such bytes apart. Builder and reader tests call the functions directly
 * and compare with literal bytes. The line tests go through Line: a method of the handler puts a
 * request into FakeCapi, and the test picks it out by command and subcommand and inspects it.
 * Where a call needs CAPI's answer, as Dial does, a Responder must be set beforehand to deliver
 * it.
 */
#include <gtest/gtest.h>

#include "capi/capi20_handler.h"
#include "capi/capi_messages.h"
#include "fake_capi.h"

using capi::Bytes;
using namespace capi_test;

namespace {

// Takes ints so that numbers and character literals mix in one list; each is cut to its low byte.
Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// A registered line on the fake CAPI.
struct Line {
  // Declared before the line, which is built from its binding: the fake is constructed first and
  // destroyed last, so it is still there while the line is torn down.
  FakeCapi capi;
  TCapi20Handler line{capi.Binding()};
  std::vector<unsigned> errors;
  Line() {
    // Set before Loaded() so that an error during registration is recorded too. The handler keeps
    // this, so a Line must stay where it was constructed.
    line.OnError = [this](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
    line.SetAutoRegister(true);
    line.Loaded();
  }
};

}  // namespace

TEST(CapiMessages, MessageNames) {
  // The command and the subcommand are named independently: an unknown one is spelled in hex while
  // the other keeps its name, as 0x86 with 0x00 shows. Command 0 gives an empty name whatever its
  // valid subcommand 0x80 says.
  struct Case {
    int cmd, sub;
    const char* name;
  } cases[] = {
      {0x86, 0x82, "DATA_B3_IND"},       {0x99, 0x85, "COMMAND_99_SUBCOMMAND_0x85"},
      {0x01, 0x80, "ALERT_REQ"},         {0x02, 0x81, "CONNECT_CONF"},
      {0x03, 0x82, "CONNECT_ACTIVE_IND"}, {0x04, 0x83, "DISCONNECT_RESP"},
      {0x05, 0x80, "LISTEN_REQ"},        {0x08, 0x82, "INFO_IND"},
      {0x41, 0x80, "SELECT_B_PROTOCOL_REQ"}, {0x80, 0x82, "FACILITY_IND"},
      {0x82, 0x81, "CONNECT_B3_CONF"},   {0x83, 0x82, "CONNECT_B3_ACTIVE_IND"},
      {0x84, 0x83, "DISCONNECT_B3_RESP"}, {0x87, 0x82, "RESET_B3_IND"},
      {0x88, 0x82, "CONNECT_B3_T90_ACTIVE_IND"}, {0xFF, 0x80, "MANUFACTURER_REQ"},
      {0x0A, 0x80, "COMMAND_0A_REQ"},    {0x86, 0x00, "DATA_B3_SUBCOMMAND_0x00"},
      {0x00, 0x80, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCapi20Base::MessageName(static_cast<std::uint8_t>(c.cmd), static_cast<std::uint8_t>(c.sub)), c.name);
}

TEST(CapiMessages, BProtocolBlock) {
  CapiBProtocolType p;
  p.B1Protocol = ProtocolNumber(TProtokolB1::TRANS_64K);
  p.B2Protocol = ProtocolNumber(TProtokolB2::BITTRANS);
  p.B3Protocol = ProtocolNumber(TProtokolB3::B3_TRANSPARENT);
  // Three protocol numbers of two bytes each, low byte first, then one zero length for each of the
  // three configurations: 9 bytes.
  EXPECT_EQ(capi::BProtocol(p), B({1, 0, 1, 0, 0, 0, 0, 0, 0}));

  p.B1Configuration = CapiParameterType::From("\x05\x06");
  p.B2ConfigurationPresent = true;
  p.AddressA = 3;
  p.AddressB = 1;
  p.ModuloMode = 8;
  p.WindowSize = 7;
  p.XID = CapiParameterType::From("X");
  p.B3ConfigurationPresent = true;
  p.B3Configuration.fill(0x11);
  // After the protocols come 2 5 6, the B1 configuration with its length. The next 6 counts the B2
  // configuration: both addresses, modulo, window, and the XID as a struct of its own (1 'X'). The
  // last 16 is the length of the B3 bytes appended below.
  Bytes expected = B({1, 0, 1, 0, 0, 0, 2, 5, 6, 6, 3, 1, 8, 7, 1, 'X', 16});
  expected.insert(expected.end(), 16, 0x11);
  EXPECT_EQ(capi::BProtocol(p), expected);

  // T30: resolution, format, station identification, head line.
  CapiBProtocolType fax;
  fax.B1Protocol = ProtocolNumber(TProtokolB1::T30_B1);
  fax.B2Protocol = ProtocolNumber(TProtokolB2::T30_B2);
  fax.B3Protocol = ProtocolNumber(TProtokolB3::T30_B3);
  fax.T30Resolution = 1;
  fax.T30Format = 0;
  fax.StationIdentification = CapiParameterType::From("+49");
  fax.HeadLine = CapiParameterType::From("Hi");
  // With T30 the B3 configuration is made from the fax fields, though B3ConfigurationPresent is
  // not set here. Its length 11 is 2 for the resolution, 2 for the format, 1 + 3 for "+49" and 1 +
  // 2 for "Hi".
  EXPECT_EQ(capi::BProtocol(fax), B({4, 0, 4, 0, 4, 0, 0, 0, 11, 1, 0, 0, 0, 3, '+', '4', '9', 2, 'H', 'i'}));
}

TEST(CapiMessages, ReaderChecksEveryLength) {
  const Bytes ok = B({1, 2, 3, 4, 2, 'a', 'b', 0xFF, 3, 0, 'x', 'y', 'z'});
  capi::ParamReader r(ok);
  EXPECT_EQ(r.U32(), 0x04030201u);
  EXPECT_EQ(r.Struct(), "ab");
  EXPECT_EQ(r.Struct(), "xyz") << "0xFF escape with a 16-bit length";
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);

  // Each input ends too early at another place: inside the U32, inside a struct's content, between
  // the two bytes of an escaped length, and inside the content after an escaped length.
  const Bytes cases[] = {B({1, 2, 3}), B({1, 2, 3, 4, 5, 'a'}), B({1, 2, 3, 4, 0xFF, 9}), B({1, 2, 3, 4, 0xFF, 2, 0, 'a'})};
  for (const Bytes& b : cases) {
    capi::ParamReader bad(b);
    bad.U32();
    bad.Struct();
    EXPECT_FALSE(bad.Ok());
    EXPECT_EQ(bad.U16(), 0) << "a failed reader only gives zeros";
  }
}

TEST(CapiMessages, ListenWithTheCallServersServiceMask) {
  Line l;
  ASSERT_TRUE(l.line.Registered());
  // 14 is 2 + 4 + 8, which select 0x2, 0x10 and 0x10000: together 0x10012.
  ASSERT_TRUE(l.line.Listen(14));
  const auto p = l.capi.WaitPut(CAPI_LISTEN, CAPI_REQ);
  ASSERT_TRUE(p);
  // length 26, application 7, LISTEN_REQ, number 0, controller 1, info mask
  // 0, CIP mask 0x00010012 (speech, 3.1 kHz audio, telephony), mask 2 0,
  // empty calling number and subaddress.
  EXPECT_EQ(p->bytes, B({26, 0, 7, 0, 0x05, 0x80, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 1, 0, 0, 0, 0, 0, 0, 0}));

  // Service bit 1 selects the whole mask 0x1FFF03FF, so adding bit 2 changes nothing. The other
  // bits each add their own mask bit; 0x1FE, all of them without bit 1, gives their sum 0x70196.
  struct Case {
    std::uint16_t services;
    std::uint32_t mask;
  } cases[] = {{0, 0}, {1, 0x1FFF03FF}, {1 | 2, 0x1FFF03FF}, {2, 0x2}, {4, 0x10}, {8, 0x10000}, {16, 0x20000},
               {32, 0x40000}, {64, 0x4}, {128, 0x100}, {256, 0x80}, {0x1FE, 0x70196}};
  for (const Case& c : cases) {
    // Without this an earlier round's LISTEN_REQ could be taken for this one's.
    l.capi.ClearPuts();
    l.line.Listen(c.services);
    const auto q = l.capi.WaitPut(CAPI_LISTEN, CAPI_REQ);
    ASSERT_TRUE(q);
    capi::ParamReader r(q->params);
    // Skips the controller and the info mask, which precede the CIP mask.
    r.U32();
    r.U32();
    EXPECT_EQ(r.U32(), c.mask) << c.services;
  }
}

TEST(CapiMessages, InfosSelectTheInfoMaskAndRepeatListen) {
  Line l;
  // Gives the line services to remember; SetInfos has no services argument, and the LISTEN_REQ it
  // triggers must carry these again.
  l.line.Listen(14);
  l.capi.ClearPuts();
  l.line.SetInfos({TCapiInfo::CalledNumber});
  EXPECT_EQ(l.line.InfoMask(), 0x80u);
  auto p = l.capi.WaitPut(CAPI_LISTEN, CAPI_REQ);
  ASSERT_TRUE(p);
  capi::ParamReader r(p->params);
  r.U32();
  EXPECT_EQ(r.U32(), 0x80u);
  EXPECT_EQ(r.U32(), 0x10012u) << "the stored services";
  using enum TCapiInfo;
  // The eleven infos together fill bits 0 to 10, hence 0x7FF.
  l.line.SetInfos({Gebuehren, DatumZeit, Display, UserToUser, Facilities, DisconnectCause, RufStatus, CalledNumber,
                   CannelID, EarlyB3, Redirecting});
  EXPECT_EQ(l.line.InfoMask(), 0x7FFu);
}

TEST(CapiMessages, MessageNumberWrapsFrom0xFFFFTo0) {
  Line l;
  // These 65535 requests use the numbers 0 to 0xFFFE, so MessageNumber() then gives the number the
  // next request will carry.
  for (int i = 0; i < 0xFFFF; ++i) l.line.Listen(0);
  EXPECT_EQ(l.line.MessageNumber(), 0xFFFF);
  l.capi.ClearPuts();
  l.line.Listen(0);
  l.line.Listen(0);
  const auto puts = l.capi.Puts(CAPI_LISTEN, CAPI_REQ);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[0].number, 0xFFFF);
  EXPECT_EQ(puts[1].number, 0);
}

TEST(CapiMessages, FailedPutStillAdvancesTheNumberAndReportsTheError) {
  Line l;
  l.capi.putResult = 0x1108;
  EXPECT_FALSE(l.line.Listen(14));
  // The refused request used up number 0, so a later one cannot repeat it.
  EXPECT_EQ(l.line.MessageNumber(), 1);
  ASSERT_EQ(l.errors.size(), 1u);
  EXPECT_EQ(l.errors[0], 0x1108u);
}

TEST(CapiMessages, ConnectReqWithAndWithoutOutsideLinePrefix) {
  // The outside line prefix "0" is added only on a PBX line and only from ExternLen digits on:
  // "123" becomes "0123", "12" stays internal. The lengths count the leading 0x80 as well, so
  // "0123" has 5. Without an own number the calling party's second byte is 0xA0 instead of 0x80.
  struct Case {
    bool pbx;
    const char* number;
    const char* own;
    Bytes called, calling;
  } cases[] = {
      {true, "123", "", B({5, 0x80, '0', '1', '2', '3'}), B({2, 0x00, 0xA0})},
      {true, "12", "", B({3, 0x80, '1', '2'}), B({2, 0x00, 0xA0})},
      {false, "123", "55", B({4, 0x80, '1', '2', '3'}), B({4, 0x00, 0x80, '5', '5'})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Line l;
    l.line.SetNebenStelle(c.pbx);
    l.line.SetAmtNr("0");
    l.line.SetExternLen(3);
    l.line.SetOwnNumber(c.own);
    l.line.SetB1Protokol(TProtokolB1::TRANS_64K);
    l.line.SetB2Protokol(TProtokolB2::BITTRANS);
    // Confirms the CONNECT_REQ under its own message number with info 0 and PLCI 0x101, which the
    // line must have taken over by the time Dial returns.
    l.capi.Responder = [&](const PutMessage& p) {
      if (p.command == CAPI_CONNECT && p.sub == CAPI_REQ) l.capi.Deliver(CAPI_CONNECT, CAPI_CONF, p.number, Info(0x101, 0));
    };
    ASSERT_TRUE(l.line.Dial(c.number, "", 3));
    EXPECT_EQ(l.line.GetCallState(), lsSetup);
    EXPECT_EQ(l.line.PLCI(), 0x101);
    const auto p = l.capi.Puts(CAPI_CONNECT, CAPI_REQ).at(0);
    // controller 1, CIP 16 (telephony), called, calling, no subaddresses,
    // B protocol (transparent 64k, bit transparent, transparent), empty
    // BC, LLC, HLC and the additional info of four empty structs.
    const Bytes expected = Cat({U32(1), B({16, 0}), c.called, c.calling, B({0, 0}), B({9, 1, 0, 1, 0, 0, 0, 0, 0, 0}),
                                B({0, 0, 0}), B({4, 0, 0, 0, 0})});
    EXPECT_EQ(p.params, expected);
    // The length counts the 8 header bytes too: the first case has 35 bytes of parameters, so 43.
    // It stays below 256, so the low byte alone tells it.
    EXPECT_EQ(p.bytes[0], 8 + expected.size());
  }
}

TEST(CapiMessages, ConnectReqSubaddressesAndService) {
  Line l;
  l.line.SetOwnSubAdr("77");
  l.capi.Responder = [&](const PutMessage& p) {
    if (p.command == CAPI_CONNECT && p.sub == CAPI_REQ) l.capi.Deliver(CAPI_CONNECT, CAPI_CONF, p.number, Info(0x101, 0));
  };
  ASSERT_TRUE(l.line.Dial("42", "9", 1));
  const auto p = l.capi.Puts(CAPI_CONNECT, CAPI_REQ).at(0);
  capi::ParamReader r(p.params);
  r.U32();
  EXPECT_EQ(r.U16(), 1) << "service 1 is CIP 1 (speech)";
  // The literal is split because a hex escape would otherwise take the digits after it as its own.
  // The next one needs an explicit size, as its leading zero byte would end a C string.
  EXPECT_EQ(r.Struct(), "\x80" "42");
  EXPECT_EQ(r.Struct(), std::string("\x00\xA0", 2));
  EXPECT_EQ(r.Struct(), "\x80" "9");
  EXPECT_EQ(r.Struct(), "\x80" "77");
}

TEST(CapiMessages, DataB3ReqUsesTheSixtyFourBitLayout) {
  const std::uint8_t block[3] = {1, 2, 3};
  const Bytes m = capi::BuildMessage(7, CAPI_DATA_B3, CAPI_REQ, 9, capi::DataB3Req(0x10101, block, 3, 2, 0));
  ASSERT_EQ(m.size(), capi::kDataB3MessageSize);
  // The four zeros after the NCCI are the 32-bit data pointer, left empty; length 3, handle 2 and
  // flags 0 follow. The block's address stands in the last 8 bytes, from offset 22, so the message
  // refers to the block and does not contain it.
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 22), B({30, 0, 7, 0, 0x86, 0x80, 9, 0, 1, 1, 1, 0, 0, 0, 0, 0, 3, 0, 2, 0, 0, 0}));
  std::uint64_t ptr = 0;
  for (int i = 0; i < 8; ++i) ptr |= std::uint64_t(m[22 + static_cast<std::size_t>(i)]) << (8 * i);
  EXPECT_EQ(ptr, reinterpret_cast<std::uintptr_t>(block));
}

TEST(CapiMessages, ConnectIndIsUnpackedIntoItsSlots) {
  const std::string longBc(100, 'b');
  capi::ParamWriter w;
  w.U32(0x301).U16(16).Struct("\x81" "100").Struct(std::string("\x01\x80" "0301", 6)).Empty().Struct("\x80" "7");
  w.Struct(longBc).Empty().Empty().Struct(capi::AdditionalInfo());
  const auto ind = capi::ReadConnectInd(w.Get());
  ASSERT_TRUE(ind);
  EXPECT_EQ(ind->PLCI, 0x301u);
  EXPECT_EQ(ind->CIP, 16);
  EXPECT_EQ(ind->CalledPartyNumber.View(), "\x81" "100");
  EXPECT_EQ(ind->CallingPartyNumber.View(), std::string("\x01\x80" "0301", 6));
  EXPECT_EQ(ind->CallingPartySubaddress.View(), "\x80" "7");
  EXPECT_EQ(ind->BC.Length, 80) << "cut to its slot";
  Bytes cut = w.Get();
  // PLCI, CIP and the called number take 4 + 2 + 5 = 11 bytes. The twelfth is the calling number's
  // length, 6, with nothing behind it, so the whole indication is refused.
  cut.resize(12);
  EXPECT_FALSE(capi::ReadConnectInd(cut));
}

TEST(CapiMessages, ResponsesByteForByte) {
  CapiBProtocolType b;
  // Without a B protocol a single zero stands in its place and the additional info is empty too;
  // with one, as in the next check, the additional info is written as four empty structs.
  EXPECT_EQ(capi::ConnectResp(0x201, 3, nullptr, {}, {}), B({1, 2, 0, 0, 3, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(capi::ConnectResp(0x201, 0, &b, std::string("\x00\x80" "5", 3), "\x80" "1"),
            B({1, 2, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0x80, '5', 2, 0x80, '1', 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(capi::ConnectB3Resp(0x10201, 1, {}), B({1, 2, 1, 0, 1, 0, 0}));
  EXPECT_EQ(capi::FacilityResp(0x10201, 1), B({1, 2, 1, 0, 1, 0, 0}));
  EXPECT_EQ(capi::DataB3Resp(0x10201, 5), B({1, 2, 1, 0, 5, 0}));
  // The 7 is the length of the DTMF parameter: its function 1 as a word, low byte first, and five
  // zero bytes.
  EXPECT_EQ(capi::FacilityReq(0x10201, 1, capi::DtmfFacilityParameter(1)),
            B({1, 2, 1, 0, 1, 0, 7, 1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(capi::PlciAndAdditionalInfo(0x201), B({1, 2, 0, 0, 4, 0, 0, 0, 0}));
  EXPECT_EQ(capi::InfoReq(0x201, "\x80" "5"), B({1, 2, 0, 0, 2, 0x80, '5', 4, 0, 0, 0, 0}));
  EXPECT_EQ(capi::ManufacturerReq("ab"), B({3, 'a', 'b'}));
}
