#pragma once
// The DTMF dialogue: every key the caller presses drives the dialogue by its
// state (PIN, menus, direct dialling, phone book, extra menu, the keys of a
// bridged call).

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "callserver/dialogue_host.h"

namespace callserver {

class TDtmfDialogue {
public:
  TDtmfDialogue(TDialogueVars vars, IDialogueHost& host) : v_(vars), host_(host) {}

  void HandleKey(char key);

  // The entry's number to dial: the last non-empty of its three numbers, or
  // a one-character marker (code 2 or 3) when it has several; empty when none.
  static std::string EntryNumber(const std::array<std::string, 3>& numbers);
  // Tick of the previous key of any call.
  static std::atomic<std::uint64_t> LastKeyTick;

private:
  void PinKey(char k);
  void CallbackRequestKey(char k);
  void MainMenuKey(char k);
  void DirectDialKey(char k);
  void PhoneBookKey(char k);
  void ChooseNumberKey(char k);
  void ConnectedKey(char k);
  void ExtraMenuKey(char k);
  void EnterExtraNumberKey(char k);
  void ChooseMsnKey(char k);

  void AfterNumberChosen();
  void SelectPhoneBookEntry();
  void AnnounceNotFound();
  void SpeakNumberChoices();
  void StartExtraNumber(int userId);
  void Prompt(const std::string& name, int delayMs) { host_.QueuePrompt(TLeg::Caller, name, delayMs); }

  TDialogueVars v_;
  IDialogueHost& host_;
  std::vector<std::pair<std::string, int>> msnChoices_;
};

}  // namespace callserver
