// The line's header beside X11's: its enumerators (Display, MODEM, PPP,
// X25, ...) are scoped, so a file that includes both still builds. X11
// comes first on purpose: its Display typedef and its None/Bool/Status
// macros are then in force while the line's header is read.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include "capi/capi20_handler.h"

namespace {

// X11's own names keep their meaning next to the line's.
static_assert(sizeof(Display*) == sizeof(void*));

// Each choice is the CAPI protocol number of its position.
static_assert(ProtocolNumber(TProtokolB1::HDLC_64K) == 0 && ProtocolNumber(TProtokolB1::MODEM) == 7 &&
              ProtocolNumber(TProtokolB1::B1_None) == 10);
static_assert(ProtocolNumber(TProtokolB2::X75) == 0 && ProtocolNumber(TProtokolB2::PPP) == 5 &&
              ProtocolNumber(TProtokolB2::B2_None) == 12);
static_assert(ProtocolNumber(TProtokolB3::B3_TRANSPARENT) == 0 && ProtocolNumber(TProtokolB3::X25) == 3 &&
              ProtocolNumber(TProtokolB3::B3_None) == 8);

TEST(CapiNames, ScopedInfosSelectTheirListenBits) {
  struct Case {
    TCapiInfo Info;
    unsigned Bit;
  };
  const Case cases[] = {
      {TCapiInfo::Gebuehren, 0x40},     {TCapiInfo::DatumZeit, 0x02},      {TCapiInfo::Display, 0x04},
      {TCapiInfo::UserToUser, 0x08},    {TCapiInfo::Facilities, 0x20},     {TCapiInfo::DisconnectCause, 0x01},
      {TCapiInfo::RufStatus, 0x10},     {TCapiInfo::CalledNumber, 0x80},   {TCapiInfo::CannelID, 0x100},
      {TCapiInfo::EarlyB3, 0x200},      {TCapiInfo::Redirecting, 0x400},
  };
  for (const Case& c : cases) {
    TCapi20Handler line;
    line.SetInfos({c.Info});
    EXPECT_EQ(line.InfoMask(), c.Bit) << static_cast<int>(c.Info);
  }
}

}  // namespace
