/*
 * Works out how an incoming call is answered and returns it as a value, changing nothing else. The
 * users are tried in turn, and the first one whose rules apply ends the search; a row that matches
 * but does not apply can still leave its mark on the result. Calls to the engine's main number
 * follow the call-through and callback rules, other calls the row's CbMsn and CbMode.
 */
#include "callserver/ring_evaluation.h"

#include <array>

namespace callserver {

namespace {

// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and be cut
// off like blanks.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool Contains(const std::string& s, char c) { return s.find(c) != std::string::npos; }

// Inside the user's days and hours (an unset bound does not limit). Hours
// that begin later than they end run over midnight (cheap evening and night
// tariffs): read otherwise they could never hold.
bool InServiceHours(const TRingUser& u, const TRingInput& in) {
  if (u.Tage.find(in.DayName) == std::string::npos) return false;
  // With Von 0.75 and Bis 0.25, the times 0.9 and 0.1 pass and 0.5 does not. After midnight it is
  // the new day that must be in Tage.
  if (u.Von > 0 && u.Bis > 0 && u.Von > u.Bis) return in.TimeOfDay >= u.Von || in.TimeOfDay <= u.Bis;
  if (u.Von > 0 && in.TimeOfDay < u.Von) return false;
  if (u.Bis > 0 && in.TimeOfDay > u.Bis) return false;
  return true;
}

}  // namespace

bool MatchCallerId(const std::string& numberIn, const std::string& identificationIn) {
  const std::string number = Trim(numberIn);
  const std::string id = Trim(identificationIn);
  if (id.empty()) return false;
  if (id == "*") return true;
  if (id[0] == '*') {
    const std::string digits = id.substr(1);
    std::size_t zeros = 0;
    while (zeros < digits.size() && digits[zeros] == '0') ++zeros;
    const std::size_t at = number.find(digits);
    // "*30" has no leading zero, so the digits may start at index 0 or 1: "030123" matches,
    // "0030123" does not.
    return at != std::string::npos && at + 1 <= zeros + 2;
  }
  std::size_t m = 0;
  while (m < number.size() && m < id.size() && number[number.size() - 1 - m] == id[id.size() - 1 - m]) ++m;
  const std::size_t headN = number.size() - m, headI = id.size() - m;
  // One side must be matched whole or share more than 6 end digits, and the other's unmatched head
  // must be shorter than the match. "+49301234567" and "0301234567" share 9 digits with heads of 3
  // and 1, so they match; "5512" against "12" fails, as its head of 2 is not below 2.
  return ((headI == 0 || m > 6) && headN < m) || ((headN == 0 || m > 6) && headI < m);
}

std::string DayName(int dayOfWeek) {
  static const std::array<const char*, 7> names = {"SO", "MO", "DI", "MI", "DO", "FR", "SA"};
  if (dayOfWeek < 1 || dayOfWeek > 7) return "";
  return names[static_cast<std::size_t>(dayOfWeek - 1)];
}

TRingDecision DecideRing(const TRingInput& in, const std::vector<TRingUser>& users) {
  TRingDecision d;
  d.Answer = 1;
  if (in.CallerConnected) {
    d.Answer = 3;
    return d;
  }
  d.Evaluated = true;
  if (in.ServiceKind < 1 || in.ServiceKind > 3) return d;
  d.SetBProtocols = true;
  const bool mainMsn = MatchCallerId(in.CalledMsn, in.Msn);

  // Users without "*" first, then the wildcard users, each in ID order.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < users.size(); ++i)
    if (!Contains(users[i].Callback, '*')) order.push_back(i);
  for (std::size_t i = 0; i < users.size(); ++i)
    if (Contains(users[i].Callback, '*')) order.push_back(i);

  std::uint8_t state = in.DialogState;
  for (std::size_t i : order) {
    const TRingUser& u = users[i];
    if (u.Callback.empty() || !MatchCallerId(in.CallerNumber, u.Callback)) continue;
    bool found = false;
    d.WildcardCaller = Contains(u.Callback, '*');
    // A used-up limit does not end the search: a later matching row can still replace the 3, which
    // stands only if none does. Limit 0 means no limit.
    if (u.Limit > 0 && u.Used >= u.Limit) {
      d.Answer = 3;
      continue;
    }
    if (mainMsn) {
      if (u.CallThrough == 1 || !d.WildcardCaller) {
        found = true;
        if (u.CallThrough == 1) {
          d.Answer = 0;
        } else if (in.DynamicCallback && u.CbForce == 0 && !InServiceHours(u, in)) {
          // Outside the callback days and hours the caller is answered directly.
          d.Answer = 0;
        } else {
          d.CallbackNumber = u.Callback;
          d.ForceCallback = u.CbForce == 1;
          // With BusyOnCallback set, the answer is 3 if the callback is forced or DynamicCallback
          // is off; an unforced dynamic one still gets 0xF000.
          d.Answer = ((in.DynamicCallback && !d.ForceCallback) || !in.BusyOnCallback) ? 0xF000u : 3u;
          d.OwnMsn = u.CbUseMsn.empty() ? in.CalledMsn : u.CbUseMsn;
          state = 5;
          d.DialogState = state;
          d.CallbackDelayMs = 10000;
        }
      }
    } else if (MatchCallerId(in.CalledMsn, u.CbMsn)) {
      bool directCall = false;
      switch (u.CbMode) {
        case 1:
          // The number to call back is the row's CallTo, not the caller's identification, so a
          // wildcard row works here too.
          d.WildcardCaller = false;
          d.CallbackNumber = u.CallTo;
          d.Answer = in.BusyOnCallback ? 3u : 0xF000u;
          d.OwnMsn = u.CbUseMsn.empty() ? in.CalledMsn : u.CbUseMsn;
          d.CallbackDelayMs = 1000;
          d.ForceCallback = true;
          found = true;
          break;
        case 2:
          // A first ring within the hours sets state 12 and requests the target call. A matching
          // ring in state 12 is then answered and moves to 9 if the target is connected; otherwise
          // the target is dropped and the state returns to 0 with no user found.
          if (state == 12) {
            if (!in.TargetConnected) {
              d.DisconnectTarget = true;
              d.Answer = 3;
              d.DialogState = 0;
              d.Found = false;
              d.UserIndex = -1;
              return d;
            }
            d.Answer = 0;
            state = 9;
            d.DialogState = state;
            found = true;
          } else if (!d.WildcardCaller) {
            found = true;
            if (InServiceHours(u, in)) {
              state = 12;
              d.ForceCallback = u.CbForce == 1;
            } else {
              state = 13;
            }
            d.DialogState = state;
            d.Answer = 0xF000;
            directCall = true;
          }
          break;
        case 3:
          state = 13;
          d.DialogState = state;
          d.Answer = 0xF000;
          directCall = true;
          found = true;
          break;
        default:
          break;
      }
      if (directCall) {
        d.CallbackNumber = u.Callback;
        d.TargetNumber = u.CallTo.substr(0, 32);
        d.PostConnectTarget = true;
      }
    }
    if (found) {
      d.Found = true;
      // i indexes users as passed in, not the reordered list.
      d.UserIndex = static_cast<int>(i);
      break;
    }
  }
  return d;
}

}  // namespace callserver
