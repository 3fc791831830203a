#pragma once
// What the dialogue's state machine and deadline checks read and change:
// the engine's dialogue fields (by reference) and the operations of the
// engine around them (prompts, legs, tables). The engine implements the
// host; unit tests implement it with a recording fake.

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace callserver {

enum class TLeg { Caller, Target };

// References to the engine's dialogue fields.
struct TDialogueVars {
  std::uint8_t& DialogState;
  std::string& InputDigits;
  std::string& TargetNumber;
  std::string& CallbackNumber;
  int& CurrentUserId;
  int& WrongPinCount;
  int& CallbackRetries;
  bool& ForceCallback;
  bool& CallerCleared;
  std::string& DisconnectCode;
  std::uint64_t& IdleDeadline;
  std::uint64_t& DigitDeadline;
  std::uint64_t& CallbackDeadline;
  std::uint64_t& AnnounceDeadline;
  std::uint64_t& CallbackKeyDeadline;
};

class IDialogueHost {
public:
  virtual ~IDialogueHost() = default;
  virtual std::uint64_t Tick() = 0;

  // Prompts. QueuePrompt is false when the prompt file is missing.
  virtual void StopPrompts() = 0;
  virtual bool QueuePrompt(TLeg leg, const std::string& name, int delayMs) = 0;
  virtual void QueueBytes(TLeg leg, const std::vector<std::uint8_t>& alaw, int delayMs) = 0;
  virtual void SpeakText(TLeg leg, const std::string& text) = 0;
  // Grows with every StopPrompts: a sequence begun at one value was cut short
  // when it changed.
  virtual std::uint64_t PromptGeneration() = 0;
  virtual bool PromptQueueEmpty() = 0;

  // Legs.
  virtual void DisconnectCaller() = 0;
  virtual void DisconnectTarget() = 0;
  virtual void ProcessCallerPending() = 0;
  // The dial of the outgoing leg: 0 dialled, 1 not dialled.
  virtual int DialTarget() = 0;
  virtual bool TargetConnected() = 0;        // outgoing line B3-connected
  virtual bool CallerGatewayConnected() = 0;  // caller gateway bound and B3-connected
  virtual int CallerCallState() = 0;         // the caller line's call state (0 idle ... 4 B3)
  // The callback deadline check (dial-out).
  virtual void CheckCallback() = 0;
  virtual void ClearCallDisplay() = 0;
  virtual void ShowKey(const std::string& text) = 0;

  // Users.
  virtual std::string Password() = 0;
  // False when the user row does not exist.
  virtual bool UserCallTo(int userId, std::string& callTo) = 0;
  virtual bool UserLastNumber(int userId, std::string& lastNumber) = 0;
  // Stores a new extra number (row, settings file, settings-changed note).
  virtual void StoreUserCallTo(int userId, const std::string& callTo) = 0;
  // The extra MSNs (CB_MSN) of the users whose identification matches the
  // user's own, sorted, with their IDs; empty when the user row is missing.
  virtual std::vector<std::pair<std::string, int>> OwnMsnChoices(int userId) = 0;

  // Phone book (the entry found stays current).
  virtual bool LocateDirectDial(int userId, int code) = 0;
  virtual void SearchPhoneBook(int userId, const std::string& code, bool& exact, int& count) = 0;
  // Dial digits of the current entry's Telefon0..2.
  virtual std::array<std::string, 3> EntryNumbers() = 0;
  virtual std::string EntryMatchCode() = 0;
  virtual std::vector<std::uint8_t> EntryNameWave() = 0;
};

}  // namespace callserver
