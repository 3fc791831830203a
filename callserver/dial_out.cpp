// Dial-out: the outgoing leg's dial, the callback deadline check, the
// callback and the direct-call set-up (TCallDialogue, part of
// call_dialogue.h), and the number rewrite.

#include "callserver/dial_out.h"

#include "capi/capi20_handler.h"

#include <chrono>
#include <thread>

#include "callserver/audio_gateway.h"
#include "callserver/call_dialogue.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_state.h"
#include "callserver/dm_call_center.h"
#include "callserver/engine_messages.h"
#include "platform/clock.h"
#include "platform/data/field.h"
#include "texttable/txt_dataset.h"

namespace callserver {

namespace {
constexpr std::size_t kMaxTarget = 32;
// How long the direct-call set-up waits for the held caller's clearing.
constexpr std::uint64_t kConnectTargetBoundMs = 2000;
}  // namespace

std::string ReplaceCountryCode(const std::string& number, const std::string& localeCountry,
                               const std::string& localeCity) {
  if (number.compare(0, localeCountry.size(), localeCountry) == 0)
    return localeCity + number.substr(localeCountry.size());
  return number;
}

namespace {

// The rewrite and the router: false when the router reports the number
// blocked. The router may be a plug-in behind the session bus.
bool RewriteDialNumber(TfMain& e, const std::string& number, std::string& newNumber, double& pricePerMin,
                       int& unitInSec) {
  newNumber = ReplaceCountryCode(number, e.LocaleCountry, e.LocaleCity);
  bool isLocked = false;
  std::string routed;
  CheckStatus(e.DataModule().GetLocalClass()->GetBestNumber(newNumber, isLocked, pricePerMin, unitInSec, routed),
              "GetBestNumber");
  newNumber = routed;
  return !isLocked;
}

}  // namespace

bool TCallDialogue::Strict() const { return e_.ForceCallback || !e_.DynamicCallback; }

int TCallDialogue::WMDialTarget() {
  TCapi20Handler& line = e_.CapiVerbindung2();
  if (UserRow(e_.CurrentUserId)) {
    TtxtDataset& u = e_.UserInfo();
    u.Edit();
    u.FieldByName("LastNumber")->SetAsString(e_.TargetNumber.substr(0, 30));
    u.Post();
  }
  line.SetOwnNumber(e_.DataModule().InternalToExternalMsn(static_cast<int>(line.Controller()), e_.DialOutMsn));
  line.SetB1Protokol(TProtokolB1::TRANS_64K);
  line.SetB2Protokol(TProtokolB2::BITTRANS);
  line.SetB3Protokol(TProtokolB3::B3_TRANSPARENT);
  std::string number;
  bool allowed = true;
  {
    const std::string target = e_.TargetNumber;
    double price = e_.LcrToPricePerMin;
    int unit = e_.LcrToUnitsInSec;
    Unlocked([&] { allowed = RewriteDialNumber(e_, target, number, price, unit); });
    e_.LcrToPricePerMin = price;
    e_.LcrToUnitsInSec = unit;
  }
  e_.TargetNumber = number.substr(0, kMaxTarget);
  const std::string logged = e_.LoggedNumber();
  UpdateDisplay([&](TDisplayState& s) {
    s.Connect = true;
    s.Remote = logged;
  });
  if (e_.LogOpen()) e_.SetLogText(LogCalledTo, logged);
  if (!allowed) return 1;
  bool dialled = false;
  const std::string dialString = e_.TargetNumber;
  Unlocked([&] { dialled = targetGateway_->Redial(dialString); });
  return dialled ? 0 : 1;
}

void TCallDialogue::CheckCallback() {
  TCapi20Handler& line = e_.CapiVerbindung1();
  const bool held = line.GetCallState() != lsIdle;
  const bool strict = Strict();
  if (held && strict) {
    if (line.HeldMsgNumber() >= 0) line.AnswerCall(2);
    DisconnectCaller();
  }
  const std::uint64_t now = GetTickCount64();
  const bool passed = e_.CallbackDeadline != 0 && e_.CallbackDeadline < now;
  // Quick callback takes the first attempt at once; a repeated one waits
  // for its deadline (5 s after a failed or unanswered attempt).
  // A ring still being answered leaves the line looking free: no quick
  // callback for it.
  if (passed || (e_.QuickCallback && !strict && !held && !callerRingTaken_ && !callbackDialled_)) {
    if (e_.DialogState != dsCallbackToTarget && e_.DialogState != dsCallThroughToTarget)
      e_.DialogState = dsAwaitCallback;
    e_.CallbackDeadline = 0;
    e_.PostMessage(WM_CALLBACK_DUE, 0, 0);
  }
}

void TCallDialogue::WMCallbackDue() {
  TCapi20Handler& line = e_.CapiVerbindung1();
  const int callState = line.GetCallState();
  const std::uint8_t state = e_.DialogState;
  const bool directCall = state == dsCallbackToTarget || state == dsCallThroughToTarget;
  if (callState == lsSetup) {
    if (Strict()) {
      if (line.HeldMsgNumber() >= 0) line.AnswerCall(2);
      e_.CallbackDeadline = GetTickCount64() + 10000;
    } else {
      // Still ringing when the deadline passed: answered directly.
      e_.CallbackDeadline = 0;
      if (line.HeldMsgNumber() >= 0) line.AnswerCall(0);
    }
    return;
  }
  if (callState != lsIdle) {
    if (!directCall) e_.DialogState = dsIdle;
    return;
  }
  if (state != dsAwaitCallback && !directCall) {
    DisconnectTarget();
    e_.DialogState = dsAwaitCallback;
  }
  line.SetB1Protokol(TProtokolB1::TRANS_64K);
  line.SetB2Protokol(TProtokolB2::BITTRANS);
  line.SetB3Protokol(TProtokolB3::B3_TRANSPARENT);
  if (e_.LogOpen()) e_.SetLogInt(LogCallback, 1);
  std::string number;
  bool allowed = true;
  {
    // CallbackNumber holds the number dialled by an earlier attempt.
    const bool again = !callbackRewritten_.empty() && e_.CallbackNumber == callbackRewritten_;
    const std::string callback = again ? callbackChosen_ : e_.CallbackNumber;
    double price = e_.LcrFromPricePerMin;
    int unit = e_.LcrFromUnitsInSec;
    Unlocked([&] { allowed = RewriteDialNumber(e_, callback, number, price, unit); });
    e_.LcrFromPricePerMin = price;
    e_.LcrFromUnitsInSec = unit;
    callbackChosen_ = callback;
    callbackRewritten_ = number;
  }
  e_.CallbackNumber = number;
  if (e_.LogOpen()) e_.SetLogText(LogCallFrom, number);
  if (allowed) {
    bool dialled = false;
    Unlocked([&] { dialled = callerGateway_->Redial(number); });
    callbackDialled_ = true;
    if (!dialled && ++e_.CallbackRetries < 4) e_.CallbackDeadline = GetTickCount64() + 5000;
  }
  e_.IdleDeadline = GetTickCount64() + 60000;
}

void TCallDialogue::WMConnectTarget() {
  TCapi20Handler& line = e_.CapiVerbindung1();
  if (e_.DialogState == dsCallbackToTarget && Strict() && !e_.CallerCleared) {
    // The held caller is refused and called back later. The clearing of a
    // call still in set-up posts nothing, so the repetition also ends when
    // the caller line is idle or after a short bound.
    const std::uint64_t now = GetTickCount64();
    if (connectTargetRepeats_ == 0) connectTargetStart_ = now;
    const bool bounded = connectTargetRepeats_ > 0 &&
                         (line.GetCallState() == lsIdle || now - connectTargetStart_ > kConnectTargetBoundMs);
    if (!bounded) {
      ++connectTargetRepeats_;
      if (line.HeldMsgNumber() >= 0) line.AnswerCall(2);
      DisconnectCaller();
      ProcessCallerPending();
      e_.DialogState = dsCallbackToTarget;
      e_.PostMessage(WM_CONNECT_TARGET, 0, 0);
      return;
    }
  }
  connectTargetRepeats_ = 0;
  if (WMDialTarget() == 1) {
    if (line.GetCallState() != lsIdle) {
      if (line.HeldMsgNumber() >= 0) line.AnswerCall(2);
      DisconnectCaller();
    }
    return;
  }
  if (e_.DialogState == dsCallbackToTarget) e_.CallbackDeadline = GetTickCount64() + 100;
}

}  // namespace callserver
