/*
 * Lets a test drive the dialogue code without audio, telephony or a phone book. The test sets the
 * answers in public members, lets the dialogue act on the host, then compares the recorded
 * strings. There is no running clock: time stands at Now until the test moves it, so deadlines are
 * crossed without waiting. Queries answer from the members, while most actions append to Log in
 * call order. Phone book lookups share one cursor, Current, which the entry getters read
 * afterwards.
 */
#pragma once
// A recording stand-in for the engine around the dialogue's state machine
// and deadline checks: owns the dialogue fields, logs every action.

#include <map>
#include <string>
#include <vector>

#include "callserver/dialogue_host.h"

namespace cstest {

struct TDialogueFieldsOwner {
  std::uint8_t DialogState = 0;
  std::string InputDigits, TargetNumber, CallbackNumber;
  int CurrentUserId = 1, WrongPinCount = 0, CallbackRetries = 0;
  bool ForceCallback = false, CallerCleared = false;
  std::string DisconnectCode = "**";
  std::uint64_t IdleDeadline = 0, DigitDeadline = 0, CallbackDeadline = 0, AnnounceDeadline = 0,
                CallbackKeyDeadline = 0;
  // The initialiser is positional, so its order must follow TDialogueVars. A swap between
  // neighbours of one type, such as InputDigits and TargetNumber or two of the deadlines, would
  // still compile and hand over the wrong field.
  callserver::TDialogueVars Vars() {
    return {DialogState,   InputDigits,     TargetNumber,     CallbackNumber,      CurrentUserId,
            WrongPinCount, CallbackRetries, ForceCallback,    CallerCleared,       DisconnectCode,
            IdleDeadline,  DigitDeadline,   CallbackDeadline, AnnounceDeadline,    CallbackKeyDeadline};
  }
};

struct TFakeEntry {
  std::string MatchCode;
  std::array<std::string, 3> Numbers;
  int DirectDial = -99;
  std::string DialCode;
};

class TFakeDialogueHost : public callserver::IDialogueHost {
public:
  std::uint64_t Now = 100000;
  std::vector<std::string> Log;  // "prompt:NAME@delay", "speak:TEXT", "disconnect:caller" ...
  std::vector<std::string> Missing;  // prompt names whose files are missing
  std::uint64_t Generation = 0;
  bool QueueEmpty = true, TargetUp = false, CallerUp = true;
  int CallerState = 4;
  int DialResult = 0;
  std::string Pin = "1234";
  std::map<int, std::string> CallTo{{1, "0891111"}, {2, "0892222"}};
  std::map<int, std::string> LastNumber{{1, "0301234"}};
  std::vector<std::pair<std::string, int>> MsnChoices;
  std::vector<TFakeEntry> Entries;
  int Current = -1;
  int CallbackChecks = 0;

  std::uint64_t Tick() override { return Now; }
  void StopPrompts() override {
    // No other method changes Generation, so a caller that noted the value earlier can tell that
    // prompts were stopped since.
    ++Generation;
    Log.push_back("stop");
  }
  bool QueuePrompt(callserver::TLeg leg, const std::string& name, int delayMs) override {
    // A name in Missing fails before anything is logged, so a refused prompt leaves no trace in
    // Log.
    for (const auto& m : Missing)
      if (m == name) return false;
    Log.push_back(std::string(leg == callserver::TLeg::Target ? "target:" : "prompt:") + name + "@" +
                  std::to_string(delayMs));
    return true;
  }
  void QueueBytes(callserver::TLeg, const std::vector<std::uint8_t>& b, int delayMs) override {
    Log.push_back("bytes:" + std::to_string(b.size()) + "@" + std::to_string(delayMs));
  }
  void SpeakText(callserver::TLeg, const std::string& text) override { Log.push_back("speak:" + text); }
  std::uint64_t PromptGeneration() override { return Generation; }
  bool PromptQueueEmpty() override { return QueueEmpty; }
  void DisconnectCaller() override { Log.push_back("disconnect:caller"); }
  void DisconnectTarget() override { Log.push_back("disconnect:target"); }
  void ProcessCallerPending() override { Log.push_back("pending"); }
  int DialTarget() override {
    Log.push_back("dial:" + TargetNumberRef());
    return DialResult;
  }
  bool TargetConnected() override { return TargetUp; }
  bool CallerGatewayConnected() override { return CallerUp; }
  int CallerCallState() override { return CallerState; }
  void CheckCallback() override { ++CallbackChecks; }
  void ClearCallDisplay() override { Log.push_back("cleardisplay"); }
  void ShowKey(const std::string& text) override { LastShown = text; }
  std::string Password() override { return Pin; }
  bool UserCallTo(int userId, std::string& callTo) override {
    auto it = CallTo.find(userId);
    if (it == CallTo.end()) return false;
    callTo = it->second;
    return true;
  }
  bool UserLastNumber(int userId, std::string& last) override {
    if (!CallTo.count(userId)) return false;
    // CallTo alone decides whether a user exists. User 2 has no LastNumber by default, so the
    // index operator adds an empty string and the call still succeeds.
    last = LastNumber[userId];
    return true;
  }
  void StoreUserCallTo(int userId, const std::string& callTo) override {
    CallTo[userId] = callTo;
    Log.push_back("store:" + std::to_string(userId) + "=" + callTo);
  }
  std::vector<std::pair<std::string, int>> OwnMsnChoices(int) override { return MsnChoices; }
  bool LocateDirectDial(int, int code) override {
    Log.push_back("directdial:" + std::to_string(code));
    for (std::size_t i = 0; i < Entries.size(); ++i)
      if (Entries[i].DirectDial == code) {
        Current = static_cast<int>(i);
        return true;
      }
    return false;
  }
  void SearchPhoneBook(int, const std::string& code, bool& exact, int& count) override {
    Log.push_back("search:" + code);
    exact = false;
    count = 0;
    // Codes match by prefix and Current goes to the first match; with no match it keeps its old
    // value. exact needs that first match to equal the code: searching 12 among 12, 123 gives
    // exact and count 2, among 123, 12 it gives count 2 without exact.
    for (std::size_t i = 0; i < Entries.size(); ++i)
      if (Entries[i].DialCode.compare(0, code.size(), code) == 0) {
        if (count == 0) Current = static_cast<int>(i);
        if (Entries[i].DialCode == code && count == 0) exact = true;
        ++count;
      }
  }
  std::array<std::string, 3> EntryNumbers() override {
    return Current >= 0 ? Entries[static_cast<std::size_t>(Current)].Numbers : std::array<std::string, 3>{};
  }
  std::string EntryMatchCode() override {
    return Current >= 0 ? Entries[static_cast<std::size_t>(Current)].MatchCode : "";
  }
  std::vector<std::uint8_t> EntryNameWave() override { return {}; }

  std::string LastShown;
  // Point this at the dialogue's TargetNumber to have DialTarget log the number as it stands at
  // the moment of dialling; left null, the entry is just "dial:".
  std::string* TargetNumberPtr = nullptr;
  std::string TargetNumberRef() const { return TargetNumberPtr ? *TargetNumberPtr : ""; }
  // Log entries without the "stop" lines.
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const auto& l : Log)
      if (l != "stop") out.push_back(l);
    return out;
  }
};

}  // namespace cstest
