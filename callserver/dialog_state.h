#pragma once
// The states of the call dialogue (0 to 15).

#include <cstdint>

namespace callserver {

enum TDialogState : std::uint8_t {
  dsIdle = 0,                  // no call in the dialogue
  dsPin = 1,                   // the caller keys the PIN
  dsCallbackRequest = 2,       // the caller asked for a callback by user number
  dsMainMenu = 3,              // main menu
  dsDirectDial = 4,            // the caller keys a number to dial
  dsAwaitCallback = 5,         // the caller is to be called back
  dsPhoneBook = 6,             // the caller keys a vanity code
  dsChooseNumber = 7,          // the caller chooses one of an entry's numbers
  dsDialTarget = 8,            // a number is chosen and is dialled next
  dsConnected = 9,             // the outgoing leg is dialled or bridged
  dsExtraMenu = 10,            // extra menu
  dsRecording = 11,            // the caller line serves a recording
  dsCallbackToTarget = 12,     // target first, caller called back
  dsCallThroughToTarget = 13,  // direct call with the caller's call held ringing
  dsEnterExtraNumber = 14,     // the caller keys a new extra number
  dsChooseMsn = 15,            // the caller keys the extra MSN whose number is changed
};

}  // namespace callserver
