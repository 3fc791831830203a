#pragma once
// The state behind Switchboard, shared by its three source files (call
// model, B-channel data, control commands).  Not for use outside sim/.

#include <chrono>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "sim/far_party.h"
#include "sim/switchboard.h"

namespace sim::switchboard_detail {

// CAPI info values.
inline constexpr uint16_t kAlertAlreadySent = 0x0003;
inline constexpr uint16_t kWrongState = 0x2001;
inline constexpr uint16_t kIllegalAddress = 0x2002;
inline constexpr uint16_t kOutOfPlci = 0x2003;
inline constexpr uint16_t kIllegalParameter = 0x2007;
inline constexpr uint16_t kCipUnknown = 0x300A;
inline constexpr uint16_t kFacilityNotSupported = 0x300B;
inline constexpr uint16_t kDataLengthNotSupported = 0x300C;
inline constexpr uint16_t kResetNotSupported = 0x300D;
inline constexpr uint16_t kSendQueueFull = 0x1103;

// CAPI disconnect reasons.
inline constexpr uint16_t kReasonNone = 0x0000;
inline constexpr uint16_t kAnotherApplication = 0x3304;
inline constexpr uint16_t kNormalClearing = 0x3490;
inline constexpr uint16_t kUserBusy = 0x3491;
inline constexpr uint16_t kNoUserResponding = 0x3492;
inline constexpr uint16_t kNoAnswer = 0x3493;
inline constexpr uint16_t kUnallocatedNumber = 0x3481;
inline constexpr uint16_t kNoChannel = 0x34A2;

inline constexpr std::size_t kBlock = 160;  // 20 ms of audio per DATA_B3_IND
inline constexpr std::chrono::milliseconds kTick(20);
inline constexpr std::size_t kEndedCallsKept = 100;

inline std::string Hex(uint32_t v, int width = 4) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%0*X", width, v);
  return buf;
}

// The reason a far party hears when the applications refuse a call.
inline uint16_t ReasonForReject(uint16_t reject) {
  switch (reject) {
    case 1: return kNoUserResponding;
    case 2: return kNormalClearing;
    case 3: return kUserBusy;
    case 4: case 6: return kNoChannel;
    case 5: return 0x34A9;  // temporary failure
    case 7: return 0x34D8;  // incompatible destination
    case 8: return 0x349B;  // destination out of order
    default: return kNormalClearing;
  }
}

inline std::string Digits(const Bytes& number, std::size_t skip) {
  std::string s;
  for (std::size_t i = skip; i < number.size(); ++i) s.push_back(static_cast<char>(number[i]));
  return s;
}

// The digits of a party number struct: octet 3 and, when its extension bit
// is clear, octet 3a come first.
inline std::string NumberDigits(const Bytes& number) {
  if (number.empty()) return {};
  std::size_t skip = 1;
  if (!(number[0] & 0x80) && number.size() > 1) skip = 2;
  return Digits(number, skip);
}


}  // namespace sim::switchboard_detail

namespace sim {

struct Switchboard::Controller {
  unsigned number = 0;
  unsigned channels = 0;
  unsigned busy = 0;
  bool dtmf = true;
  std::set<unsigned> plcis;  // indexes in use
  unsigned nextPlci = 1;
};

struct Switchboard::Application {
  unsigned id = 0;
  bool registered = false;
  unsigned maxLogical = 0, maxBlocks = 0, maxLen = 0;
  struct Listen {
    uint32_t infoMask = 0, cipMask = 0, cipMask2 = 0;
  };
  std::map<unsigned, Listen> listen;
  uint16_t nextMsgNum = 1;
  std::map<std::pair<uint8_t, uint16_t>, Expect> expected;  // (command, message number)
  unsigned errors = 0;
};

struct Switchboard::Call {
  enum class State { Offering, Dialling, Active, Ended };
  enum class Part { Offered, Owner, Out };
  enum class B3 { None, Offered, Active };

  unsigned id = 0;
  std::string name;
  bool incoming = true;  // the far party called in
  std::string farNumber, localNumber;
  unsigned controller = 0;
  unsigned cip = 16;
  uint32_t plci = 0;
  bool channel = false;
  State state = State::Offering;
  std::map<unsigned, Part> parts;  // applications that know the PLCI
  unsigned owner = 0;
  unsigned alertedBy = 0;
  uint16_t lastReject = 0;
  uint16_t b1 = 1, b2 = 1, b3 = 0;
  B3 b3state = B3::None;
  uint32_t ncci = 0, lastNcci = 0;
  unsigned nextNcci = 1;
  bool dtmfListen = false;
  uint32_t dtmfAdr = 0;
  EventLoop::TimerId timer = 0;
  std::unique_ptr<FarParty> party;

  struct ToParty {
    Bytes data;
    std::size_t pos = 0;
    uint16_t handle = 0;
    uint16_t msgNum = 0;
  };
  std::deque<ToParty> toParty;
  unsigned indOutstanding = 0;
  uint16_t nextHandle = 0;
  double txBudget = 0, rxBudget = 0;
  EventLoop::Clock::time_point ended;
};

}  // namespace sim
