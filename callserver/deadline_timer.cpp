/*
 * Drives the timed side of a call by checking the armed deadlines against the clock, normally on
 * every fifth tick. The checks run in a fixed order, the idle hang-up first and announcements
 * last, on fields shared by reference with the dialogue. When a prompt sequence is cut short,
 * false travels back to the tick counter, which stays at 0 so that the checks run again on the
 * next tick.
 */
#include "callserver/deadline_timer.h"

#include "callserver/dialog_state.h"

namespace callserver {

namespace {
// Zero means not armed, and a deadline equal to now has not passed yet.
bool Passed(std::uint64_t deadline, std::uint64_t now) { return deadline != 0 && deadline < now; }
}  // namespace

bool TPromptSequence::Add(TLeg leg, const std::string& name, int delayMs) {
  // The generation is tested before queuing, so nothing is added after a StopPrompts; once ended,
  // the sequence queues nothing more.
  if (ended_ || host_.PromptGeneration() != generation_ || !host_.QueuePrompt(leg, name, delayMs)) ended_ = true;
  return !ended_;
}

void TDeadlineTimer::Tick() {
  bool advance = true;
  if (counter_ == 0) advance = RunChecks();
  if (advance) counter_ = (counter_ + 1) % 5;
}

bool TDeadlineTimer::RunChecks() {
  std::uint64_t now = host_.Tick();
  // Idle: a silent call is hung up, except a bridged call or a recording.
  if (Passed(v_.IdleDeadline, now)) {
    if (v_.DialogState == dsIdle || v_.DialogState == dsConnected) {
      v_.IdleDeadline = 0;
    } else if (v_.DialogState == dsRecording) {
      v_.IdleDeadline = now + 15000;
    } else {
      v_.IdleDeadline = 0;
      host_.DisconnectCaller();
      host_.DisconnectTarget();
      now = host_.Tick();
      v_.AnnounceDeadline = now + 1000;
    }
  }
  // Digits: the number is dialled as keyed.
  if (Passed(v_.DigitDeadline, now)) {
    v_.DigitDeadline = 0;
    if (v_.DialogState == dsDirectDial) sendKey_('#');
  }
  // Called while the deadline is merely armed: CheckCallback compares the time itself and may
  // start a quick callback before it passes.
  if (v_.CallbackDeadline != 0) host_.CheckCallback();
  now = host_.Tick();
  if (Passed(v_.AnnounceDeadline, now)) return Announce(now);
  return true;
}

bool TDeadlineTimer::Announce(std::uint64_t now) {
  TPromptSequence seq(host_);
  switch (v_.DialogState) {
    case dsIdle:
      host_.ClearCallDisplay();
      v_.AnnounceDeadline = 0;
      host_.StopPrompts();
      return true;
    case dsMainMenu:
      v_.AnnounceDeadline = now + 20000;
      seq.Add(TLeg::Caller, "WELCOME", 1000) && seq.Add(TLeg::Caller, "WDIAL", 500) &&
          seq.Add(TLeg::Caller, "WBOOK", 500);
      break;
    case dsPhoneBook:
      // The deadline stays in the past while digits are present, so the menu prompts follow at the
      // first check that finds the input empty.
      if (!v_.InputDigits.empty()) return true;
      v_.AnnounceDeadline = now + 20000;
      seq.Add(TLeg::Caller, "BOOK", 1000) && seq.Add(TLeg::Caller, "BOOK1_9", 500) &&
          seq.Add(TLeg::Caller, "CANCEL", 500);
      break;
    case dsConnected:
      v_.AnnounceDeadline = now + 2000;
      if (host_.PromptQueueEmpty() && !host_.TargetConnected()) seq.Add(TLeg::Caller, "BEEP", 1000);
      break;
    case dsExtraMenu:
      v_.AnnounceDeadline = now + 20000;
      seq.Add(TLeg::Caller, "MENU", 1000) && seq.Add(TLeg::Caller, "MENU0", 500) &&
          seq.Add(TLeg::Caller, "MENU1", 500) && seq.Add(TLeg::Caller, "CANCEL", 500);
      break;
    case dsCallbackToTarget:
    case dsCallThroughToTarget:
      v_.AnnounceDeadline = now + 10000;
      if (!host_.CallerGatewayConnected()) seq.Add(TLeg::Target, "CONNECT", 1000);
      if (host_.CallerCallState() != 0) return !seq.Ended();
      ++v_.CallbackRetries;
      // Counts 1 to 3 arm another callback, 4 plays the failure prompt and 5 hangs up both legs.
      if (v_.CallbackRetries <= 3) {
        v_.CallbackDeadline = now + 500;
      } else if (v_.CallbackRetries == 4) {
        host_.StopPrompts();
        // Queued directly, because StopPrompts has just changed the generation and seq would
        // refuse it.
        host_.QueuePrompt(TLeg::Target, "NOCONNECTION", 500);
      } else {
        host_.DisconnectCaller();
        host_.DisconnectTarget();
        v_.DialogState = dsIdle;
      }
      return true;
    case dsEnterExtraNumber:
    case dsChooseMsn:
      v_.AnnounceDeadline = now + 20000;
      seq.Add(TLeg::Caller, "XEnter", 500);
      break;
    default:
      v_.AnnounceDeadline = 0;
      return true;
  }
  return !seq.Ended();
}

}  // namespace callserver
