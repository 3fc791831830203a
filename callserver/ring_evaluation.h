#pragma once
// The ring decision: how the caller line answers a CONNECT_IND and what the
// dialogue is set up to do next. A pure function of the caller's numbers,
// the user rows and the engine's switches, so that the rules can be tested
// by tables without a line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace callserver {

// Identification rules: "*" alone matches any number, "*digits" matches
// where the digits start within the first zero count + 2 positions, else
// the numbers are compared from their ends.
bool MatchCallerId(const std::string& number, const std::string& identification);

// "SO", "MO", ... "SA" for a platform DayOfWeek (1 = Sunday).
std::string DayName(int dayOfWeek);

// One row of the user table as the ring sees it.
struct TRingUser {
  int Id = 0;
  std::string Callback, UseMsn, Name, Tage;
  double Von = 0.0, Bis = 0.0;  // times of day, 0 = not set
  int Limit = 0, CallThrough = 0;
  std::string CallTo, CbMsn;
  int CbMode = 0, CbForce = 0;
  std::string CbUseMsn;
  int Used = 0;  // USED of the user's settings section
};

struct TRingInput {
  unsigned ServiceKind = 0;
  std::string CallerNumber, CalledMsn;
  std::string Msn;  // the engine's own main number
  bool DynamicCallback = true, BusyOnCallback = false;
  std::uint8_t DialogState = 0;
  bool CallerConnected = false;  // caller line B3-connected (a call in progress)
  bool TargetConnected = false;  // outgoing line B3-connected
  std::string DayName;           // today, "MO" ...
  double TimeOfDay = 0.0;        // fraction of the day
};

struct TRingDecision {
  unsigned Answer = 1;
  // False when a call is in progress: the answer is "busy" and nothing of
  // the engine changes.
  bool Evaluated = false;
  bool SetBProtocols = false;       // service 1..3: transparent B protocols
  bool Found = false;
  int UserIndex = -1;               // into the users given, when found
  bool WildcardCaller = false, ForceCallback = false;
  std::optional<std::string> CallbackNumber, TargetNumber;
  std::optional<std::uint8_t> DialogState;
  std::optional<unsigned> CallbackDelayMs;  // CallbackDeadline := now + this
  std::optional<std::string> OwnMsn;        // internal MSN for the caller line's OwnNumber
  bool DisconnectTarget = false;
  bool PostConnectTarget = false;
};

// users in ID order. A caller matching nobody is ignored (answer 1).
TRingDecision DecideRing(const TRingInput& in, const std::vector<TRingUser>& users);

}  // namespace callserver
