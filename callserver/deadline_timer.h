#pragma once
// The dialogue's deadlines, checked every fifth tick of a 100 ms timer: the
// idle time-out, the inter-digit time-out of direct dialling, the callback
// check and the announcements that repeat the menu prompts.

#include <cstdint>
#include <functional>

#include "callserver/dialogue_host.h"

namespace callserver {

class TDeadlineTimer {
public:
  // sendKey: the dialogue's key handler (the digit time-out "presses" #).
  TDeadlineTimer(TDialogueVars vars, IDialogueHost& host, std::function<void(char)> sendKey)
      : v_(vars), host_(host), sendKey_(std::move(sendKey)) {}

  // One 100 ms tick.
  void Tick();
  // The checks of one fifth tick; false when an announcement was cut short
  // (the checks then run again on the next tick).
  bool RunChecks();
  unsigned Counter() const { return counter_; }
  // Ticks from now to the one that runs the checks (1: the next one). The
  // ticks between only count, so a timer may let them pass as one.
  unsigned TicksToChecks() const { return counter_ == 0 ? 1 : 6 - counter_; }
  // The counting ticks are passed over: the next Tick runs the checks.
  void SkipToChecks() { counter_ = 0; }

private:
  bool Announce(std::uint64_t now);
  TDialogueVars v_;
  IDialogueHost& host_;
  std::function<void(char)> sendKey_;
  unsigned counter_ = 0;
};

// A sequence of prompts that ends when the prompts were stopped since it
// began or a prompt file is missing.
class TPromptSequence {
public:
  explicit TPromptSequence(IDialogueHost& host) : host_(host), generation_(host.PromptGeneration()) {}
  bool Add(TLeg leg, const std::string& name, int delayMs);
  bool Ended() const { return ended_; }

private:
  IDialogueHost& host_;
  std::uint64_t generation_;
  bool ended_ = false;
};

}  // namespace callserver
