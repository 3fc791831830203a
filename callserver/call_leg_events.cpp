// The call legs' connections and clearings (TCallDialogue, part of
// call_dialogue.h): greeting, log records, line notifications, back to the
// menu when the outgoing leg ends, re-arming when the caller has gone.

#include "callserver/call_dialogue.h"

#include "capi/capi20_handler.h"

#include "callserver/audio_gateway.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_state.h"
#include "callserver/dm_call_center.h"
#include "callserver/engine_messages.h"
#include "platform/clock.h"
#include "texttable/file_data.h"

namespace callserver {

namespace {
constexpr unsigned kUserBusy = 0x3491;
constexpr unsigned kNoCircuit = 0x34A2;
constexpr std::uint16_t kServiceMask = 14;
}  // namespace

// Level 1 does the real work: it opens the caller's log record and picks the dialogue's next step
// from DialogState. Other levels only push the idle deadline 60 seconds ahead.
void TCallDialogue::WMCallerConnected(std::intptr_t, std::intptr_t level) {
  const std::uint64_t now = GetTickCount64();
  if (level == 1) {
    LineBusy(0);
    e_.StartCallerLog();
    e_.InputDigits.clear();
    e_.CallbackRetries = 0;
    callbackDialled_ = false;
    auto showCaller = [this] {
      UpdateDisplay([this](TDisplayState& s) {
        s.Handy = true;
        s.Msn = e_.CalledMsn;
        s.Caller = e_.CallerNumber;
      });
      SetIconBits(2, true);
    };
    const std::uint8_t state = e_.DialogState;
    // A new call and a caller reached by callback get the same greeting; the target number of an
    // earlier round must not carry over into it.
    if (state == dsIdle || state == dsAwaitCallback) {
      e_.TargetNumber.clear();
      QueuePrompt(TLeg::Caller, "PAUSE", 0);
      QueuePrompt(TLeg::Caller, "JINGLE", 1000);
      // A wildcard match does not identify one caller, so the PIN is asked even when PinAlways is
      // off. Without a PIN the menu deadline is set to now, which makes it due at the next
      // deadline check.
      if (e_.PinAlways || e_.WildcardCaller) {
        e_.DialogState = dsPin;
        e_.WrongPinCount = 0;
        QueuePrompt(TLeg::Caller, "PASSWORD", 0);
      } else {
        e_.DialogState = dsMainMenu;
        e_.AnnounceDeadline = now;
      }
      // The target was dialled before the caller came up, so there is no greeting or menu: running
      // prompts stop and the dialogue goes straight to dsConnected.
      showCaller();
    } else if (state == dsCallbackToTarget || state == dsCallThroughToTarget) {
      StopPrompts();
      if (targetGateway_->IsConnected()) QueuePrompt(TLeg::Target, "BEEP", 0);
      e_.SetLogText(LogCalledTo, e_.LoggedNumber());
      showCaller();
      e_.DialogState = dsConnected;
    }
  }
  e_.IdleDeadline = now + 60000;
}

// Level 1 frees the line and closes the record; any other level only marks the caller as cleared.
// With a callback outstanding, both leave the state and the target leg alone, since the callback
// still needs them.
void TCallDialogue::WMCallerDisconnected(std::intptr_t reason, std::intptr_t level) {
  // A callback still to be placed or completed keeps its state.
  const bool keepsCallback = e_.DialogState == dsAwaitCallback || e_.DialogState == dsCallbackToTarget;
  // Must precede CloseCallLog below, while the record is still open to take the reason.
  if (e_.LogOpen()) e_.SetLogInt(LogCallFromStopReason, static_cast<int>(reason));
  if (level == 1) {
    LineFree(0);
    e_.CloseCallLog();
    if (!keepsCallback) e_.DialogState = dsIdle;
    e_.AnnounceDeadline = GetTickCount64() + 3000;
    e_.LcrFromPricePerMin = 0.0;
    e_.LcrFromUnitsInSec = 0;
    if (!keepsCallback) DisconnectTarget();
  } else {
    e_.CallerCleared = true;
    if (!keepsCallback) {
      e_.DialogState = dsIdle;
      e_.AnnounceDeadline = GetTickCount64() + 3000;
      DisconnectTarget();
    }
  }
  if (e_.ReloadPending) {
    e_.ReloadPending = false;
    e_.PostMessage(WM_RELOAD_SETTINGS, 0, 0);
  }
}

// Runs on the line's CAPI thread, so it changes only a few fields under EngineLock and posts the
// rest to the GUI thread as a level 0 clearing. The call state is read before the lock is taken.
void TCallDialogue::CapiVerbindung1Disconnect(unsigned reason) {
  TCapi20Handler& line = e_.CapiVerbindung1();
  // The line listened again already, within the clearing (see
  // SetListenAfterClearing).
  const bool inSetup = line.GetCallState() == lsSetup;
  {
    std::lock_guard lock(e_.EngineLock());
    const std::uint64_t now = GetTickCount64();
    if (inSetup) {
      // A call held ringing, or a callback attempt not answered.
      if (e_.DialogState == dsAwaitCallback) {
        // The count goes up first: failures one to three each set a new attempt 5 seconds ahead,
        // the fourth gives 4 > 3 and ends in dsIdle. A connected caller resets the count.
        if (++e_.CallbackRetries > 3)
          e_.DialogState = dsIdle;
        else
          e_.CallbackDeadline = now + 5000;
      }
      e_.AnnounceDeadline = now + 3000;
    }
    if (inSetup) {
      e_.PostMessage(WM_WAKE_DEADLINES, 0, 0);
      return;
    }
    if (e_.ResetCapi) e_.ReloadPending = true;
  }
  e_.PostMessage(WM_CALLER_DISCONNECTED, static_cast<std::intptr_t>(reason), 0);
}

void TCallDialogue::WMTargetConnected(std::intptr_t, std::intptr_t level) {
  const std::uint8_t state = e_.DialogState;
  const bool directCall = state == dsCallbackToTarget || state == dsCallThroughToTarget;
  if (!directCall) StopPrompts();
  const int callerState = e_.CapiVerbindung1().GetCallState();
  // The target answered first and the caller has no B channel yet. The target hears a prompt, and
  // CallbackDeadline is armed only if the caller line is idle, not while it is busy with a call.
  if (directCall && level == 1 && callerState != lsB3Connecting && callerState != lsB3Connected) {
    QueuePrompt(TLeg::Target, "CONNECT", 0);
    const std::uint64_t now = GetTickCount64();
    e_.AnnounceDeadline = now + 4000;
    if (callerState == lsIdle) e_.CallbackDeadline = now + 500;
  }
  if (level == 1) {
    LineBusy(1);
    e_.BeginLogRecord();
    SetLogNow(LogCalledToStart);
    // Keeps an older stop time from standing beside the new start.
    e_.ClearLogValue(LogCalledToStop);
    UpdateDisplay([](TDisplayState& s) { s.RemoteUp = true; });
    SetIconBits(4, true);
  }
}

// param packs two values: the level in the low byte and the caller serial above it. For example,
// 0x0501 is level 1 for serial 5.
void TCallDialogue::WMTargetDisconnected(std::intptr_t reason, std::intptr_t param) {
  const std::intptr_t level = param & 0xFF;
  // A clearing of a leg that belonged to an earlier caller only frees the line.
  const bool earlierCaller = (static_cast<unsigned>(param >> 8)) != callerSerial_.load();
  if (level == 1) LineFree(1);
  if (earlierCaller) {
    SetIconBits(4, false);
    return;
  }
  if (level == 1 && e_.LogOpen()) {
    SetLogNow(LogCalledToStop);
    e_.SetLogInt(LogCalledToStopReason, static_cast<int>(reason));
  }
  TCapi20Handler& callerLine = e_.CapiVerbindung1();
  if (callerLine.GetCallState() == lsB3Connected) {
    StopPrompts();
    const auto r = static_cast<unsigned>(reason);
    QueuePrompt(TLeg::Caller, (r == kUserBusy || r == kNoCircuit) ? "BUSY" : "NOCONNECTION", 500);
    if (level == 0) {
      // The record is split: the caller stays and starts a new one.
      TFileData& rec = e_.DataModule().LogData();
      // Both values are copied out before the record closes, because the new record has to repeat
      // them.
      const std::string callback = rec.Value(LogCallback).GetAsText();
      const std::string callFrom = rec.Value(LogCallFrom).GetAsText();
      e_.CloseCallLog();
      e_.InputDigits.clear();
      e_.TargetNumber.clear();
      e_.StartCallerLog();
      if (!callback.empty()) e_.SetLogText(LogCallback, callback);
      e_.SetLogText(LogCallFrom, callFrom);
      e_.DialogState = dsMainMenu;
      e_.AnnounceDeadline = GetTickCount64();
    }
  } else {
    const std::uint8_t state = e_.DialogState;
    if ((state == dsCallbackToTarget || state == dsCallThroughToTarget) && callerLine.GetCallState() != lsIdle) {
      // A call still held unanswered gets its answer before the caller leg is disconnected.
      if (callerLine.HeldMsgNumber() >= 0) callerLine.AnswerCall(3);
      DisconnectCaller();
    }
    StopPrompts();
    e_.DialogState = dsIdle;
    e_.AnnounceDeadline = GetTickCount64() + 3000;
  }
  UpdateDisplay([](TDisplayState& s) {
    s.Connect = false;
    s.RemoteUp = false;
  });
  SetIconBits(4, false);
  DisconnectTarget();
  if (e_.ReloadPending) {
    e_.ReloadPending = false;
    e_.PostMessage(WM_RELOAD_SETTINGS, 0, 0);
  }
}

}  // namespace callserver
