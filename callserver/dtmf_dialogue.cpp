/*
 * Turns the telephone keys of a caller into steps of a menu dialogue: PIN entry, dialling by
 * digits or phone-book code, redial, callback and changing a stored number. HandleKey is the entry
 * point; it passes each key to the handler of the current DialogState, and the handlers change the
 * shared state in v_ and queue announcements through host_. Handlers do not dial themselves: they
 * set dsDialTarget, and HandleKey places the call before it returns. Delayed work is left as
 * deadlines in v_, in the milliseconds of host_.Tick().
 */
#include "callserver/dtmf_dialogue.h"

#include <algorithm>

#include "callserver/dialog_state.h"

namespace callserver {

namespace {
// Longest TargetNumber the dialogue builds; typed digits beyond it are dropped and stored numbers
// are cut to it.
constexpr std::size_t kMaxTarget = 32;
bool IsDigit(char k) { return k >= '0' && k <= '9'; }
// A chosen number that sorts before "0": empty or the several-numbers marker.
bool NeedsChoice(const std::string& number) { return number < "0"; }
}  // namespace

// One value for all dialogue instances, written at the end of HandleKey so that ConnectedKey still
// sees the time of the key before.
std::atomic<std::uint64_t> TDtmfDialogue::LastKeyTick{0};

// Reduces the three numbers of an entry to one string. A single number is returned as it is, none
// gives an empty string, and several give one character whose code is the count: "030123", "" and
// "0171" give "\x02", which sorts before "0" and so makes NeedsChoice true.
std::string TDtmfDialogue::EntryNumber(const std::array<std::string, 3>& numbers) {
  std::string last;
  int count = 0;
  for (const auto& n : numbers)
    if (!n.empty()) {
      last = n;
      ++count;
    }
  if (count >= 2) return std::string(1, static_cast<char>(count));
  return last;
}

void TDtmfDialogue::HandleKey(char k) {
  const std::uint64_t now = host_.Tick();
  v_.IdleDeadline = now + 60000;
  const std::uint8_t old = v_.DialogState;
  // Must come before the handler runs, since the handlers queue new prompts that a later stop
  // would cut off.
  host_.StopPrompts();
  switch (v_.DialogState) {
    case dsPin: PinKey(k); break;
    case dsCallbackRequest: CallbackRequestKey(k); break;
    case dsMainMenu: MainMenuKey(k); break;
    case dsDirectDial: DirectDialKey(k); break;
    case dsPhoneBook: PhoneBookKey(k); break;
    case dsChooseNumber: ChooseNumberKey(k); break;
    case dsDialTarget:
    case dsConnected: ConnectedKey(k); break;
    case dsExtraMenu: ExtraMenuKey(k); break;
    case dsRecording:
      if (k == '*') v_.DialogState = dsMainMenu;
      break;
    case dsEnterExtraNumber: EnterExtraNumberKey(k); break;
    case dsChooseMsn: ChooseMsnKey(k); break;
    default: break;
  }
  const std::uint8_t s = v_.DialogState;
  // Asks for the PIN again whenever the buffer is empty after the key: after '*', after a wrong
  // PIN, or on return from the callback request.
  if (s == dsPin && v_.InputDigits.empty()) Prompt("PASSWORD", 1000);
  // Only a change into these states makes the announcement due; dsPhoneBook is not listed because
  // MainMenuKey sets its deadline itself.
  if ((s == dsMainMenu || s == dsExtraMenu || s == dsEnterExtraNumber || s == dsChooseMsn) && s != old)
    v_.AnnounceDeadline = host_.Tick();
  // Dials within the same key press that chose the number. A nonzero DialTarget result is a
  // failure: the callback offer is withdrawn and the caller is back in the main menu, announced a
  // second later.
  if (s == dsDialTarget && old != dsDialTarget) {
    v_.DialogState = dsConnected;
    if (host_.DialTarget() == 0) {
      Prompt("CONNECT", 0);
      host_.SpeakText(TLeg::Caller, v_.TargetNumber);
      v_.AnnounceDeadline = host_.Tick() + 5000;
    } else {
      v_.CallbackKeyDeadline = 0;
      Prompt("NOCONNECTION", 500);
      v_.DialogState = dsMainMenu;
      v_.AnnounceDeadline = host_.Tick() + 1000;
    }
  }
  host_.ShowKey(std::string(1, k) + ": " + v_.InputDigits);
  LastKeyTick = host_.Tick();
}

void TDtmfDialogue::PinKey(char k) {
  if (k == '#') {
    if (!v_.InputDigits.empty()) {
      if (v_.InputDigits == host_.Password()) {
        v_.DialogState = dsMainMenu;
      } else if (++v_.WrongPinCount > 2) {
        host_.DisconnectCaller();
      } else {
        Prompt("WRONGPASS", 500);
      }
      v_.InputDigits.clear();
    } else {
      v_.DialogState = dsCallbackRequest;
      Prompt("CALLBACK", 500);
    }
  } else if (k == '*') {
    v_.InputDigits.clear();
  } else if (IsDigit(k)) {
    v_.InputDigits += k;
  }
}

void TDtmfDialogue::CallbackRequestKey(char k) {
  std::string callTo;
  // Keys 1 to 5 are taken directly as user ids, and the user needs a stored number. Any other
  // outcome returns to PIN entry.
  if (k >= '1' && k <= '5' && host_.UserCallTo(k - '0', callTo) && !callTo.empty()) {
    v_.CallbackNumber = callTo;
    host_.DisconnectCaller();
    v_.CallbackDeadline = host_.Tick() + 5000;
    return;
  }
  v_.InputDigits.clear();
  v_.DialogState = dsPin;
}

void TDtmfDialogue::MainMenuKey(char k) {
  if (k == '#') {
    v_.DialogState = dsPhoneBook;
    v_.AnnounceDeadline = host_.Tick();
    v_.TargetNumber.clear();
    v_.InputDigits.clear();
  } else if (k == '*') {
    v_.DialogState = dsExtraMenu;
    v_.TargetNumber.clear();
    v_.InputDigits.clear();
  } else if (IsDigit(k)) {
    Prompt("DIAL", 1000);
    v_.DialogState = dsDirectDial;
    // The key that leaves the menu is already the first digit of the number.
    v_.TargetNumber = std::string(1, k);
  }
}

void TDtmfDialogue::DirectDialKey(char k) {
  if (IsDigit(k)) {
    if (v_.TargetNumber.size() < kMaxTarget) v_.TargetNumber += k;
    v_.DigitDeadline = host_.Tick() + 5000;
  } else if (k == '#') {
    v_.DigitDeadline = 0;
    v_.CallbackKeyDeadline = host_.Tick() + 5000;
    // One or two digits are a direct-dial code, three or more a number to dial as typed. "07"
    // gives 0 * 10 + 7 = 7, so leading zeros do not matter, while "110" is dialled.
    if (v_.TargetNumber.size() < 3) {
      int code = -1;
      if (!v_.TargetNumber.empty()) {
        code = 0;
        for (char c : v_.TargetNumber) code = code * 10 + (c - '0');
      }
      if (host_.LocateDirectDial(v_.CurrentUserId, code))
        SelectPhoneBookEntry();
      else
        AnnounceNotFound();
    } else {
      v_.DialogState = dsDialTarget;
    }
  } else if (k == '*') {
    v_.DigitDeadline = 0;
    v_.DialogState = dsMainMenu;
  }
}

// Narrows the search with each key. A single exact hit is selected at once, a single partial hit
// is only named and waits for '#', and several hits stay silent until more keys arrive.
void TDtmfDialogue::PhoneBookKey(char k) {
  if (k >= '1' && k <= '9') {
    v_.InputDigits += k;
    bool exact = false;
    int count = 0;
    host_.SearchPhoneBook(v_.CurrentUserId, v_.InputDigits, exact, count);
    if (exact && count == 1) {
      SelectPhoneBookEntry();
    } else if (count == 0) {
      AnnounceNotFound();
    } else if (count == 1) {
      v_.TargetNumber = host_.EntryNumbers()[0].substr(0, kMaxTarget);
      const auto wave = host_.EntryNameWave();
      if (!wave.empty())
        host_.QueueBytes(TLeg::Caller, wave, 500);
      else
        host_.SpeakText(TLeg::Caller, host_.EntryMatchCode());
    }
  } else if (k == '#') {
    bool exact = false;
    int count = 0;
    // Searches again so that EntryNumbers reads the entry that belongs to the typed code.
    host_.SearchPhoneBook(v_.CurrentUserId, v_.InputDigits, exact, count);
    v_.TargetNumber = EntryNumber(host_.EntryNumbers()).substr(0, kMaxTarget);
    if (NeedsChoice(v_.TargetNumber)) {
      SpeakNumberChoices();
      v_.DialogState = dsChooseNumber;
    } else {
      v_.DialogState = dsDialTarget;
      v_.CallbackKeyDeadline = host_.Tick() + 5000;
    }
  } else if (k == '*') {
    v_.DialogState = dsMainMenu;
  }
}

// Common end of number choice and redial; an empty number leads back to the main menu instead of a
// dial attempt.
void TDtmfDialogue::AfterNumberChosen() {
  if (!v_.TargetNumber.empty()) {
    v_.DialogState = dsDialTarget;
    v_.CallbackKeyDeadline = host_.Tick() + 5000;
  } else {
    v_.DialogState = dsMainMenu;
  }
}

void TDtmfDialogue::ChooseNumberKey(char k) {
  if (k == '#' || IsDigit(k)) {
    // "Telefon#" names no field: nothing to dial.
    const auto numbers = host_.EntryNumbers();
    // The key is the index into the entry's numbers, the same index SpeakNumberChoices announces.
    // '#' and 3 to 9 select nothing.
    v_.TargetNumber = (k >= '0' && k <= '2') ? numbers[static_cast<std::size_t>(k - '0')].substr(0, kMaxTarget) : "";
    AfterNumberChosen();
  } else if (k == '*') {
    v_.DialogState = dsMainMenu;
  }
}

void TDtmfDialogue::ConnectedKey(char k) {
  const std::uint64_t now = host_.Tick();
  // '#' asks for a callback only until the deadline set when the number was chosen; clearing it
  // makes the offer work once. Later, '#' is an ordinary key of the disconnect code.
  if (k == '#' && v_.CallbackKeyDeadline != 0 && now <= v_.CallbackKeyDeadline) {
    v_.CallbackKeyDeadline = 0;
    std::string callTo;
    // A callback number that is empty, starts with '*' or has fewer than three characters is
    // replaced by the user's stored one.
    if ((v_.CallbackNumber.empty() || v_.CallbackNumber[0] == '*' || v_.CallbackNumber.size() < 3) &&
        host_.UserCallTo(v_.CurrentUserId, callTo))
      v_.CallbackNumber = callTo;
    if (v_.CallbackNumber.size() > 2) {
      v_.ForceCallback = true;
      v_.CallerCleared = false;
      v_.DialogState = dsCallbackToTarget;
      host_.DisconnectCaller();
      host_.ProcessCallerPending();
      v_.CallbackDeadline = host_.Tick() + 500;
    }
  }
  // A pause of more than four seconds starts the disconnect code afresh. With a two-character
  // code, a third key without a match empties the buffer.
  if (now - LastKeyTick.load() > 4000) v_.InputDigits.clear();
  v_.InputDigits += k;
  if (v_.InputDigits == v_.DisconnectCode)
    host_.DisconnectTarget();
  else if (v_.InputDigits.size() > v_.DisconnectCode.size())
    v_.InputDigits.clear();
}

void TDtmfDialogue::ExtraMenuKey(char k) {
  if (k == '#' || k == '*') {
    v_.DialogState = dsMainMenu;
  } else if (k == '0') {
    std::string last;
    host_.UserLastNumber(v_.CurrentUserId, last);
    v_.TargetNumber = last.substr(0, kMaxTarget);
    AfterNumberChosen();
  } else if (k == '1') {
    msnChoices_ = host_.OwnMsnChoices(v_.CurrentUserId);
    // With fewer than two choices there is nothing to ask, so the current user's number is changed
    // directly.
    if (msnChoices_.size() < 2) {
      StartExtraNumber(v_.CurrentUserId);
    } else {
      v_.DialogState = dsChooseMsn;
      v_.InputDigits.clear();
      Prompt("WHICH_MSN", 0);
    }
  } else {
    v_.DialogState = dsMainMenu;
  }
}

void TDtmfDialogue::StartExtraNumber(int userId) {
  v_.DialogState = dsEnterExtraNumber;
  // CallbackNumber doubles as the input buffer of EnterExtraNumberKey, so it has to start empty.
  v_.CallbackNumber.clear();
  Prompt("XNUMBER", 0);
  std::string callTo;
  host_.UserCallTo(userId, callTo);
  host_.SpeakText(TLeg::Caller, callTo);
}

void TDtmfDialogue::EnterExtraNumberKey(char k) {
  if (IsDigit(k)) {
    v_.CallbackNumber += k;
    host_.SpeakText(TLeg::Caller, std::string(1, k));
  } else if (k == '#') {
    std::string callTo;
    if (host_.UserCallTo(v_.CurrentUserId, callTo)) host_.StoreUserCallTo(v_.CurrentUserId, v_.CallbackNumber);
    Prompt("XNUMBER", 0);
    host_.SpeakText(TLeg::Caller, v_.CallbackNumber);
    // Emptied so that a later callback looks up the stored number again.
    v_.CallbackNumber.clear();
    v_.DialogState = dsMainMenu;
  } else {
    v_.DialogState = dsMainMenu;
  }
}

void TDtmfDialogue::ChooseMsnKey(char k) {
  if (IsDigit(k)) {
    v_.InputDigits += k;
    host_.SpeakText(TLeg::Caller, std::string(1, k));
  } else if (k == '#') {
    // Default outcome; StartExtraNumber replaces it when the typed MSN matches a choice in full.
    v_.DialogState = dsMainMenu;
    if (!v_.InputDigits.empty()) {
      const auto it = std::find_if(msnChoices_.begin(), msnChoices_.end(),
                                   [&](const auto& c) { return c.first == v_.InputDigits; });
      if (it != msnChoices_.end()) {
        // The choice stays in force for later keys: redial, phone book and callback then use this
        // user.
        v_.CurrentUserId = it->second;
        std::string callTo;
        if (host_.UserCallTo(v_.CurrentUserId, callTo)) StartExtraNumber(v_.CurrentUserId);
      } else {
        Prompt("0FOUND", 1000);
      }
    }
  } else {
    v_.DialogState = dsMainMenu;
  }
}

// Works on the entry the host located last. The name is queued before the number choices, so the
// caller hears whose numbers are offered.
void TDtmfDialogue::SelectPhoneBookEntry() {
  v_.TargetNumber = EntryNumber(host_.EntryNumbers()).substr(0, kMaxTarget);
  v_.DialogState = NeedsChoice(v_.TargetNumber) ? dsChooseNumber : dsDialTarget;
  const auto wave = host_.EntryNameWave();
  if (!wave.empty())
    host_.QueueBytes(TLeg::Caller, wave, 500);
  else
    host_.SpeakText(TLeg::Caller, host_.EntryMatchCode());
  if (v_.DialogState == dsChooseNumber) SpeakNumberChoices();
}

void TDtmfDialogue::AnnounceNotFound() {
  Prompt("0FOUND", 1000);
  v_.DialogState = dsMainMenu;
  v_.TargetNumber.clear();
  v_.InputDigits.clear();
}

void TDtmfDialogue::SpeakNumberChoices() {
  // A changed generation or a failed queue call ends the list, so the rest of an outdated
  // announcement is not queued.
  const std::uint64_t generation = host_.PromptGeneration();
  auto more = [&] { return host_.PromptGeneration() == generation; };
  if (!host_.QueuePrompt(TLeg::Caller, "CHOOSE", 1000)) return;
  static const char* const kinds[3] = {"PhoneNo", "MobileNo", "PrivatNo"};
  const auto numbers = host_.EntryNumbers();
  for (std::size_t i = 0; i < 3; ++i) {
    // Empty numbers are skipped but keep their index: with only the first and third filled, keys 0
    // and 2 are announced.
    if (numbers[i].empty()) continue;
    if (!more() || !host_.QueuePrompt(TLeg::Caller, "SPEAK\\" + std::to_string(i), 500)) return;
    if (!more() || !host_.QueuePrompt(TLeg::Caller, kinds[i], 500)) return;
  }
}

}  // namespace callserver
