// Switchboard: the commands of the control interface.
#include "sim/switchboard.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"
#include "sim/dtmf_tones.h"
#include "sim/switchboard_state.h"
#include "sim/wave_file.h"

namespace sim {

using namespace switchboard_detail;

// ---------------------------------------------------------------- control

std::string Switchboard::PlaceCall(const std::string& from, const std::string& to, unsigned controller, unsigned cip) {
  // An empty from is accepted and, like "-", makes a call without a caller number.
  if (to.empty() || to.size() > 32 || from.size() > 32) throw EExchangeError("numbers have 1 to 32 digits");
  if (cip > 28) throw EExchangeError("CIP value must be 0 to 28");
  if (controller != 0 && !HasController(controller)) throw EExchangeError("no controller " + std::to_string(controller));
  // Bit 0 of the CIP mask accepts any service; otherwise the bit whose number is the CIP value
  // must be set. For CIP 16, the masks 0x00000001 and 0x00010000 match and 0x00000002 does not.
  auto matches = [cip](const Application::Listen& l) {
    return (l.cipMask & 1u) || (cip < 32 && (l.cipMask >> cip) & 1u);
  };
  auto listeners = [&](unsigned ctrl) {
    std::vector<unsigned> ids;
    for (auto& [id, app] : apps_) {
      auto it = app->listen.find(ctrl);
      if (app->registered && it != app->listen.end() && matches(it->second)) ids.push_back(id);
    }
    return ids;
  };
  // Takes the first controller in list order that has both a listener and a free B channel.
  // anyListener is kept apart from chosen so that a call nobody listens for ends with a different
  // reason from one that finds the channels busy.
  Controller* chosen = nullptr;
  bool anyListener = false;
  for (auto& c : controllers_) {
    if (controller != 0 && c->number != controller) continue;
    if (listeners(c->number).empty()) continue;
    anyListener = true;
    if (c->busy < c->channels) {
      chosen = c.get();
      break;
    }
  }
  auto call = std::make_unique<Call>();
  Call& c = *call;
  c.id = nextCall_++;
  c.name = "c" + std::to_string(c.id);
  c.incoming = true;
  c.farNumber = from == "-" ? "" : from;
  c.localNumber = to;
  c.cip = cip;
  c.party = std::make_unique<FarParty>(c.id);
  // Done before the call enters calls_, so that the new party does not meet itself in the loop
  // over the other calls.
  WatchPatterns(c);
  c.controller = chosen ? chosen->number : (controller ? controller : controllers_.front()->number);
  // A call that cannot be offered is stored too, before it is ended below. The reference c stays
  // valid, as only the owning pointer moves and not the Call.
  calls_.emplace(c.id, std::move(call));
  if (!anyListener) {
    Event("nolistener " + c.name);
    EndCall(c, kNoUserResponding);
    return c.name;
  }
  if (chosen == nullptr) {
    Event("incoming " + c.name + " " + (from.empty() ? "-" : from) + " " + to + " 0");
    EndCall(c, kUserBusy);  // every B channel is in use
    return c.name;
  }
  // The channel is counted only once there is a PLCI, so this early exit has no channel to give
  // back.
  c.plci = AllocPlci(*chosen);
  if (c.plci == 0) {
    EndCall(c, kNoChannel);
    return c.name;
  }
  ++chosen->busy;
  c.channel = true;
  Event("incoming " + c.name + " " + (from.empty() ? "-" : from) + " " + to + " " + std::to_string(chosen->number));
  OutMessage o;
  o.command = cmd::Connect;
  o.adr = c.plci;
  o.cipValue = static_cast<uint16_t>(cip);
  // 0x81 has its extension bit set, so the digits follow at once: "12" becomes 81 31 32. The
  // calling number starts with 0x01, bit clear, and so carries a second octet before its digits.
  // NumberDigits skips one or two octets by the same rule.
  o.calledNumber = {0x81};
  o.calledNumber.insert(o.calledNumber.end(), to.begin(), to.end());
  if (c.farNumber.empty()) {
    o.callingNumber = {0x01, 0xA0};  // presentation restricted
  } else {
    o.callingNumber = {0x01, 0x80};
    o.callingNumber.insert(o.callingNumber.end(), c.farNumber.begin(), c.farNumber.end());
  }
  // The part is recorded before the indication goes out, so the call already knows the application
  // when its answer comes.
  for (unsigned id : listeners(chosen->number)) {
    c.parts[id] = Call::Part::Offered;
    SendInd(*apps_[id], o);
  }
  return c.name;
}

// Checks the whole string before queuing, so a bad key leaves nothing half sent. Facility mode
// queues no tone, in-band mode no facility digit, and any other mode queues both.
void Switchboard::Keys(const std::string& name, const std::string& digits, KeyMode mode) {
  Call& c = LiveCall(name);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDtmfDigit))
    throw EExchangeError("keys are 0-9, *, #, A-D");
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // Marks the final key alone: "12#" queues three chunks with last false, false and true, so the
    // end of the string can be told from the end of a key.
    const bool last = i + 1 == digits.size();
    Bytes tone = mode == KeyMode::Facility ? Bytes{} : DtmfKeyALaw(digits[i]);
    const char facility = mode == KeyMode::InBand ? 0 : digits[i];
    c.party->Queue(std::move(tone), FarParty::ChunkKind::Key, facility, last);
  }
  PumpCall(c, 0);
}

void Switchboard::Play(const std::string& name, const std::string& path) {
  Call& c = LiveCall(name);
  Bytes audio;
  // The file is read completely before anything is queued, so a read error leaves the party's
  // queue as it was. The wave error becomes the exception type that control commands report.
  try {
    audio = ReadWaveAsALaw(path);
  } catch (const EWaveError& e) {
    throw EExchangeError(e.Message());
  }
  c.party->Queue(std::move(audio), FarParty::ChunkKind::Play);
  PumpCall(c, 0);
}

void Switchboard::Record(const std::string& name, const std::string& path) {
  Call& c = LiveCall(name);
  try {
    c.party->StartRecording(path);
  } catch (const EWaveError& e) {
    throw EExchangeError(e.Message());
  }
}

void Switchboard::StopRecord(const std::string& name) {
  Call* c = FindCall(name);
  if (c == nullptr) throw EExchangeError("no call " + text::Utf8ToCp1252(name));
  c->party->StopRecording();
}

void Switchboard::Pattern(const std::string& name, bool on) {
  Call& c = LiveCall(name);
  c.party->SetPattern(on);
  // Every other party listens for this pattern, and this one for theirs.
  for (auto& [id, other] : calls_) {
    // Both directions are set up, as either party may be sending. A call placed later is not in
    // this loop; WatchPatterns covers it.
    if (other.get() == &c) continue;
    other->party->WatchPattern(c.id);
    c.party->WatchPattern(other->id);
  }
}

// Lets a new call's party recognise patterns that are already running. The opposite direction is
// set up by Pattern when the new party starts its own.
void Switchboard::WatchPatterns(Call& c) {
  for (auto& [id, other] : calls_)
    if (other->party->PatternOn()) c.party->WatchPattern(id);
}

void Switchboard::Send(const std::string& name, Bytes bytes) {
  Call& c = LiveCall(name);
  c.party->Queue(std::move(bytes), FarParty::ChunkKind::Raw);
  PumpCall(c, 0);
}

Bytes Switchboard::Received(const std::string& name) const {
  const Call* c = FindCall(name);
  if (c == nullptr) throw EExchangeError("no call " + text::Utf8ToCp1252(name));
  return c->party->Received();
}

std::size_t Switchboard::Queued(const std::string& name) const {
  const Call* c = FindCall(name);
  if (c == nullptr) throw EExchangeError("no call " + text::Utf8ToCp1252(name));
  return c->party->Queued();
}

void Switchboard::Script(const std::string& number, Behaviour behaviour, std::chrono::milliseconds ms) {
  if (number.empty() || number.size() > 32) throw EExchangeError("numbers have 1 to 32 digits");
  scripts_[number] = ScriptEntry{behaviour, ms};
}

void Switchboard::SetDefault(Behaviour behaviour) { default_ = behaviour; }

void Switchboard::Hangup(const std::string& name, std::chrono::milliseconds after) {
  Call& c = LiveCall(name);
  if (after.count() == 0) {
    EndCall(c, kNormalClearing);
    return;
  }
  // The timer keeps the id rather than a reference, because the call may be gone when it fires.
  // nextCall_ goes on counting through Reset, so the id does not come to mean a later call.
  const unsigned id = c.id;
  loop_.After(after, [this, id] {
    auto it = calls_.find(id);
    if (it != calls_.end()) EndCall(*it->second, kNormalClearing);
  });
}

void Switchboard::ResetB3(const std::string& name) {
  Call& c = LiveCall(name);
  Application* app = App(c.owner);
  if (c.b3state != Call::B3::Active || app == nullptr)
    throw EExchangeError("call " + text::Utf8ToCp1252(name) + " has no B3 connection");
  OutMessage o;
  o.command = cmd::ResetB3;
  o.adr = c.ncci;
  SendInd(*app, o);
}

// Takes effect at the next PumpCall, which reads speed_ afresh and caps the saved budgets to the
// new rate.
void Switchboard::SetSpeed(unsigned speed) { speed_ = speed; }

void Switchboard::SetDtmf(bool on, unsigned controller) {
  if (controller != 0 && !HasController(controller)) throw EExchangeError("no controller " + std::to_string(controller));
  for (auto& c : controllers_)
    if (controller == 0 || c->number == controller) c->dtmf = on;
}

void Switchboard::Reset() {
  // EndCall runs while calls_ is being iterated, so it must not erase from the map; clear does
  // that afterwards.
  for (auto& [id, c] : calls_) EndCall(*c, kNormalClearing);
  calls_.clear();
  scripts_.clear();
  default_ = Behaviour::Answer;
  // Back to the clock the exchange was started with (--fast or not), not
  // to unlimited.
  speed_ = configuredSpeed_;
  for (auto& c : controllers_) {
    c->dtmf = true;
    // With the calls gone no PLCI or channel is in use, so numbering can start again at 1.
    c->plcis.clear();
    c->nextPlci = 1;
    c->busy = 0;
  }
}

std::vector<std::string> Switchboard::Status() const {
  std::vector<std::string> lines;
  lines.push_back(std::string("clock ") + (speed_ == 0 ? "unlimited" : std::to_string(speed_) + "x real time"));
  for (auto& c : controllers_)
    lines.push_back("controller " + std::to_string(c->number) + " channels " + std::to_string(c->channels) + " busy " +
                    std::to_string(c->busy) + " dtmf " + (c->dtmf ? "on" : "off"));
  for (auto& [id, a] : apps_) {
    std::string l = "appl " + std::to_string(id) + (a->registered ? " registered" : " connected");
    if (a->registered)
      l += " blocks " + std::to_string(a->maxBlocks) + " size " + std::to_string(a->maxLen);
    for (auto& [ctrl, listen] : a->listen) l += " listen " + std::to_string(ctrl) + ":" + Hex(listen.cipMask, 8);
    l += " errors " + std::to_string(a->errors);
    lines.push_back(l);
  }
  for (auto& [id, c] : calls_) {
    // Indexed by Call::State, so the order must follow the enum: Active is 2 and gives "active".
    static const char* const kStates[] = {"offering", "dialling", "active", "ended"};
    std::string l = "call " + c->name + (c->incoming ? " in from " : " out to ") + (c->farNumber.empty() ? "-" : c->farNumber) +
                    (c->incoming ? " to " : " from ") + (c->localNumber.empty() ? "-" : c->localNumber) +
                    " controller " + std::to_string(c->controller) + " plci " + Hex(c->plci) + " " +
                    kStates[static_cast<int>(c->state)];
    if (c->owner) l += " appl " + std::to_string(c->owner);
    if (c->b3state == Call::B3::Active) l += " ncci " + Hex(c->ncci, 8);
    l += " sent " + std::to_string(c->party->SentCount()) + " received " + std::to_string(c->party->ReceivedCount()) +
         " queued " + std::to_string(c->party->Queued());
    if (c->party->PatternOn()) l += " pattern";
    lines.push_back(l);
  }
  for (auto& [number, s] : scripts_) {
    // Indexed by Behaviour in the same way: NoAnswer is 2 and gives "noanswer".
    static const char* const kNames[] = {"answer", "busy", "noanswer", "invalid"};
    lines.push_back("number " + number + " " + kNames[static_cast<int>(s.behaviour)] + " " + std::to_string(s.ms.count()) + "ms");
  }
  return lines;
}

}  // namespace sim
