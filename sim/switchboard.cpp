/*
 * Plays the network side of ISDN calls for CAPI 2.0 applications. HandleMessage decodes a frame
 * from a registered application and passes it to OnRequest or OnResponse; the handlers check it
 * against the call's state and answer through SendConf and SendInd. SendInd also notes which
 * response it expects, and OnResponse accepts nothing else. An outgoing call starts in Dialling,
 * an incoming one is offered to applications in Offering; both become Active and finish in
 * EndCall, which gives back the channel and the PLCI. Timers of the event loop, which hold a
 * pointer to this object, play the far party's scripted reaction.
 */
#include "sim/switchboard.h"

#include <algorithm>
#include <cstdio>

#include "platform/text.h"
#include "sim/dtmf_tones.h"
#include "sim/switchboard_state.h"
#include "sim/wave_file.h"

namespace sim {

using namespace switchboard_detail;

Switchboard::Switchboard(EventLoop& loop, SwitchboardConfig config, SendFn send, LineFn log, LineFn event)
    : loop_(loop), send_(std::move(send)), log_(std::move(log)), event_(std::move(event)), speed_(config.speed), configuredSpeed_(config.speed) {
  for (unsigned n : config.controllers) {
    auto c = std::make_unique<Controller>();
    c->number = n;
    c->channels = config.bChannels;
    controllers_.push_back(std::move(c));
  }
  lastTick_ = EventLoop::Clock::now();
  tick_ = loop_.After(kTick, [this] { Tick(); });
}

// The pending timer captured this, so it must not outlive the object.
Switchboard::~Switchboard() { loop_.Cancel(tick_); }

void Switchboard::Log(const std::string& line) { log_(line); }
void Switchboard::Event(const std::string& line) { event_(line); }

// Counts the mistake against the application and puts it in both the trace and the event stream.
// It sends nothing to the application; a handler that owes a confirmation sends it itself.
void Switchboard::Error(Application& app, const std::string& text) {
  ++app.errors;
  Log("ERROR appl " + std::to_string(app.id) + ": " + text);
  Event("error " + std::to_string(app.id) + " " + text);
}

Switchboard::Application* Switchboard::App(unsigned appl) {
  auto it = apps_.find(appl);
  return it == apps_.end() ? nullptr : it->second.get();
}

// Also finds ended calls for as long as PruneEndedCalls keeps them; LiveCall is the variant that
// refuses those.
Switchboard::Call* Switchboard::FindCall(const std::string& name) {
  for (auto& [id, c] : calls_)
    if (c->name == name) return c.get();
  return nullptr;
}

const Switchboard::Call* Switchboard::FindCall(const std::string& name) const {
  for (auto& [id, c] : calls_)
    if (c->name == name) return c.get();
  return nullptr;
}

Switchboard::Call& Switchboard::LiveCall(const std::string& name) {
  Call* c = FindCall(name);
  if (c == nullptr) throw EExchangeError("no call " + text::Utf8ToCp1252(name));
  if (c->state == Call::State::Ended) throw EExchangeError("call " + text::Utf8ToCp1252(name) + " has ended");
  return *c;
}

// Ended calls are skipped because EndCall frees the PLCI for reuse: an ended call and a live one
// can carry the same value.
Switchboard::Call* Switchboard::CallByPlci(uint32_t plci) {
  for (auto& [id, c] : calls_)
    if (c->state != Call::State::Ended && c->plci == plci) return c.get();
  return nullptr;
}

// An NCCI counts from the moment the B3 connection is offered or started until EndB3 sets the
// state back to None.
Switchboard::Call* Switchboard::CallByNcci(uint32_t ncci) {
  for (auto& [id, c] : calls_)
    if (c->state != Call::State::Ended && c->b3state != Call::B3::None && c->ncci == ncci) return c.get();
  return nullptr;
}

bool Switchboard::HasController(unsigned controller) const {
  for (auto& c : controllers_)
    if (c->number == controller) return true;
  return false;
}

// ---------------------------------------------------------------- applications

unsigned Switchboard::AddApplication() {
  // The record starts unregistered; HandleMessage refuses messages for it until Register has
  // succeeded.
  auto app = std::make_unique<Application>();
  app->id = nextApp_++;
  const unsigned id = app->id;
  apps_.emplace(id, std::move(app));
  return id;
}

// Returns 0 or a CAPI error code, and changes nothing in the record when it fails. The number of
// blocks is brought into the range 1 to 7 instead of being refused: 0 becomes 1 and 12 becomes 7.
uint16_t Switchboard::Register(unsigned appl, unsigned maxLogical, unsigned maxBlocks, unsigned maxLen) {
  Application* app = App(appl);
  if (app == nullptr) return 0x1008;
  if (app->registered) {
    Log("ERROR appl " + std::to_string(appl) + ": registered twice on one connection");
    return 0x1007;
  }
  if (maxLen < 128) return 0x1002;  // logical block size too small
  if (maxLogical == 0) return 0x1005;
  if (maxBlocks == 0) maxBlocks = 1;
  if (maxBlocks > 7) maxBlocks = 7;  // the most CAPI 2.0 allows
  app->registered = true;
  app->maxLogical = maxLogical;
  app->maxBlocks = maxBlocks;
  app->maxLen = std::min(maxLen, 65535u);
  Log("appl " + std::to_string(appl) + " registered: logical connections " + std::to_string(maxLogical) +
      ", data blocks " + std::to_string(maxBlocks) + ", block size " + std::to_string(maxLen));
  return 0;
}

// Calls the application owns are ended. Where it was merely offered a call, its part is marked
// Out, and OfferWithdrawn ends the call if nobody else is still being offered it.
void Switchboard::RemoveApplication(unsigned appl) {
  if (App(appl) == nullptr) return;
  std::vector<Call*> involved;
  for (auto& [id, c] : calls_)
    if (c->state != Call::State::Ended && c->parts.count(appl)) involved.push_back(c.get());
  for (Call* c : involved) {
    if (c->owner == appl) {
      c->parts[appl] = Call::Part::Out;  // nobody left to tell
      EndCall(*c, kNormalClearing);
    } else {
      c->parts[appl] = Call::Part::Out;
      OfferWithdrawn(*c);
    }
  }
  apps_.erase(appl);
  Log("appl " + std::to_string(appl) + " released");
}

// For an unknown controller the result is 64 zero bytes and info tells the error; otherwise info
// is 0.
Bytes Switchboard::Profile(unsigned controller, uint16_t& info) const {
  Bytes p(64, 0);
  const Controller* c = nullptr;
  for (auto& x : controllers_)
    if (x->number == controller) c = x.get();
  if (c == nullptr) {
    info = kIllegalAddress;
    return p;
  }
  info = 0;
  // Stores the low byte first whatever the host's byte order: 0x1234 at offset 0 gives p[0] = 0x34
  // and p[1] = 0x12. put32 builds on it, low half first.
  auto put16 = [&](std::size_t at, uint16_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  auto put32 = [&](std::size_t at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
  };
  put16(0, static_cast<uint16_t>(controllers_.size()));
  put16(2, static_cast<uint16_t>(c->channels));
  put32(4, 0x0001u | (c->dtmf ? 0x0008u : 0u));  // internal controller, DTMF
  // In these three masks bit n stands for protocol n. They must agree with CheckBProtocol, which
  // accepts B1 = 1, B2 = 1 and B3 = 0.
  put32(8, 1u << 1);                              // B1: 64 kbit/s transparent
  put32(12, 1u << 1);                             // B2: transparent
  put32(16, 1u << 0);                             // B3: transparent
  return p;
}

// ---------------------------------------------------------------- messages

uint16_t Switchboard::SendInd(Application& app, OutMessage m, uint16_t handle) {
  m.subcommand = cmd::Ind;
  // Indications are numbered per application. When the counter wraps to 0 it goes on with 1, so 0
  // is skipped.
  m.msgNum = app.nextMsgNum++;
  if (app.nextMsgNum == 0) app.nextMsgNum = 1;
  // Noted before the message is sent, so the response finds its entry however soon it comes. The
  // key is command and number; the address and the data handle are kept for OnResponse to compare.
  app.expected[{m.command, m.msgNum}] = Expect{m.adr, handle};
  std::string trace;
  const Bytes wire = EncodeCapiMessage(m, static_cast<uint16_t>(app.id), &trace);
  Log("appl " + std::to_string(app.id) + " <- " + trace);
  send_(app.id, wire);
  return m.msgNum;
}

// The command and message number come from the request, which lets the application pair the two.
// An address of 0 in m means the request's own address; callers set one when the confirmation
// announces a new PLCI or NCCI.
void Switchboard::SendConf(Application& app, const CapiMessage& req, uint16_t info, OutMessage m) {
  m.command = req.command;
  m.subcommand = cmd::Conf;
  m.msgNum = req.msgNum;
  if (m.adr == 0) m.adr = req.adr;
  m.info = info;
  std::string trace;
  const Bytes wire = EncodeCapiMessage(m, static_cast<uint16_t>(app.id), &trace);
  Log("appl " + std::to_string(app.id) + " <- " + trace);
  if (!wire.empty()) send_(app.id, wire);
}

void Switchboard::HandleMessage(unsigned appl, const uint8_t* frame, std::size_t size) {
  Application* app = App(appl);
  if (app == nullptr) return;
  if (!app->registered) {
    Error(*app, "message before CAPI_REGISTER");
    return;
  }
  DecodeResult r = DecodeCapiMessage(frame, size);
  if (r.status != DecodeStatus::Ok) {
    std::string dump;
    // The dump in the error text stops after 32 bytes, marked by dots when the frame is longer.
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 32); ++i) {
      char b[4];
      std::snprintf(b, sizeof b, "%02x", frame[i]);
      dump += b;
    }
    Error(*app, r.problem + " [" + dump + (size > 32 ? "...]" : "]"));
    // A request that can be named still gets its confirmation.
    if ((r.status == DecodeStatus::BadParameters || r.status == DecodeStatus::TooShort) && size >= 12 &&
        r.message.subcommand == cmd::Req && HasConfirmation(r.message.command)) {
      OutMessage o;
      // The handle sits in bytes 18 and 19, low byte first, so 0x34 0x12 is 0x1234. It is read
      // from the raw frame because decoding failed, and the size check keeps the read inside the
      // frame.
      if (r.message.command == cmd::DataB3 && size >= 20) o.dataHandle = static_cast<uint16_t>(frame[18] | frame[19] << 8);
      SendConf(*app, r.message, kIllegalParameter, o);
    }
    return;
  }
  const CapiMessage& m = r.message;
  Log("appl " + std::to_string(appl) + " -> " + m.trace);
  if (m.subcommand == cmd::Req) OnRequest(*app, m);
  else OnResponse(*app, m);
}

void Switchboard::OnRequest(Application& app, const CapiMessage& m) {
  switch (m.command) {
    case cmd::Listen: OnListen(app, m); break;
    case cmd::Alert: OnAlert(app, m); break;
    case cmd::Connect: OnConnectReq(app, m); break;
    case cmd::Disconnect: OnDisconnectReq(app, m); break;
    case cmd::SelectBProtocol: OnSelectB(app, m); break;
    case cmd::Facility: OnFacility(app, m); break;
    case cmd::ConnectB3: OnConnectB3Req(app, m); break;
    case cmd::DisconnectB3: OnDisconnectB3Req(app, m); break;
    case cmd::DataB3: OnDataReq(app, m); break;
    case cmd::Info: {
      Call* c = CallByPlci(m.adr);
      // count is asked before the index operator, which would otherwise add an entry for an
      // application that has no part in the call.
      if (c == nullptr || !c->parts.count(app.id) || c->parts[app.id] == Call::Part::Out) {
        Error(app, "INFO_REQ for unknown PLCI " + Hex(m.adr, 8));
        SendConf(app, m, kIllegalAddress);
      } else {
        SendConf(app, m, 0);
      }
      break;
    }
    case cmd::ResetB3: {
      Call* c = CallByNcci(m.adr);
      if (c == nullptr || c->owner != app.id) {
        Error(app, "RESET_B3_REQ for unknown NCCI " + Hex(m.adr, 8));
        SendConf(app, m, kIllegalAddress);
      } else {
        SendConf(app, m, kResetNotSupported);  // transparent B3 has no reset procedure
      }
      break;
    }
    default:
      Error(app, CapiCommandName(m.command, m.subcommand) + " is not supported by this exchange");
      break;
  }
}

void Switchboard::OnResponse(Application& app, const CapiMessage& m) {
  auto it = app.expected.find({m.command, m.msgNum});
  if (it == app.expected.end()) {
    Error(app, CapiCommandName(m.command, m.subcommand) + " #" + std::to_string(m.msgNum) + " answers no indication");
    return;
  }
  // A response with the wrong address or handle leaves the entry in place, so the correct response
  // can still follow.
  if (it->second.adr != m.adr) {
    Error(app, CapiCommandName(m.command, m.subcommand) + " carries " + Hex(m.adr, 8) + " but its indication " +
                   Hex(it->second.adr, 8));
    return;
  }
  if (m.command == cmd::DataB3 && it->second.handle != m.dataHandle) {
    Error(app, "DATA_B3_RESP carries handle " + std::to_string(m.dataHandle) + " but its indication " +
                   std::to_string(it->second.handle));
    return;
  }
  // Removed before the handlers run; a repeated response is then reported as answering no
  // indication.
  app.expected.erase(it);
  switch (m.command) {
    case cmd::Connect: OnConnectResp(app, m); break;
    case cmd::ConnectActive: {
      // An accepted incoming call with transparent B3 gets its B3 connection offered.
      Call* c = CallByPlci(m.adr);
      if (c && c->incoming && c->owner == app.id && c->state == Call::State::Active && c->b3state == Call::B3::None &&
          c->b3 == 0) {
        // The NCCI is the PLCI with a running number in the upper 16 bits: PLCI 0x0101 and number
        // 1 give 0x00010101. For outgoing calls this step waits for the application's own
        // CONNECT_B3_REQ.
        c->ncci = c->plci | (c->nextNcci++ << 16);
        c->b3state = Call::B3::Offered;
        OutMessage o;
        o.command = cmd::ConnectB3;
        o.adr = c->ncci;
        SendInd(app, o);
      }
      break;
    }
    case cmd::ConnectB3: OnConnectB3Resp(app, m); break;
    case cmd::DataB3: OnDataResp(app, m); break;
    case cmd::Disconnect: {
      Call* c = nullptr;
      // Searches the calls directly because CallByPlci skips ended calls, and by the time this
      // response arrives the call has often ended. Erasing the part closes the application's share
      // in the call.
      for (auto& [id, x] : calls_)
        if (x->plci == m.adr && x->parts.count(app.id)) c = x.get();
      if (c) c->parts.erase(app.id);
      break;
    }
    default: break;  // nothing follows the other responses
  }
}

void Switchboard::OnListen(Application& app, const CapiMessage& m) {
  const unsigned controller = m.adr & 0x7F;
  if (!HasController(controller)) {
    Error(app, "LISTEN_REQ for unknown controller " + std::to_string(controller));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  // Replaces the masks the application set earlier for this controller; its other controllers keep
  // theirs.
  app.listen[controller] = Application::Listen{m.infoMask, m.cipMask, m.cipMask2};
  SendConf(app, m, 0);
}

void Switchboard::OnAlert(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  if (c == nullptr || !c->parts.count(app.id) || c->parts[app.id] == Call::Part::Out) {
    Error(app, "ALERT_REQ for unknown PLCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  if (c->state != Call::State::Offering || c->parts[app.id] != Call::Part::Offered) {
    Error(app, "ALERT_REQ for a call that is no longer offered");
    SendConf(app, m, kWrongState);
    return;
  }
  // The first application to alert claims the call. Others are refused here, while a repeated
  // request from the holder is confirmed again without a second event.
  if (c->alertedBy != 0 && c->alertedBy != app.id) {
    SendConf(app, m, kAlertAlreadySent);
    return;
  }
  if (c->alertedBy == 0) {
    c->alertedBy = app.id;
    Event("alerting " + c->name + " " + std::to_string(app.id));
  }
  SendConf(app, m, 0);
}

// Returns 0 or the info value of the first layer that does not fit. A message without a B protocol
// counts as 0/0/0 and so fails at B1 with 0x3001.
uint16_t Switchboard::CheckBProtocol(const CapiMessage& m) const {
  const uint16_t b1 = m.bProtocolGiven ? m.b1 : 0, b2 = m.bProtocolGiven ? m.b2 : 0, b3 = m.bProtocolGiven ? m.b3 : 0;
  if (b1 != 1) return 0x3001;
  if (b2 != 1) return 0x3002;
  if (b3 != 0) return 0x3003;
  return 0;
}

// Goes round the indexes 1 to 255, with 255 followed by 1, so a freed index is not handed out
// again at once. The index goes into bits 8 to 15 above the controller: controller 1 and index 2
// give 0x0201. Since the index is never 0, a result of 0 can mean that none is free.
uint32_t Switchboard::AllocPlci(Controller& c) {
  for (unsigned tries = 0; tries < 255; ++tries) {
    const unsigned index = c.nextPlci;
    c.nextPlci = c.nextPlci % 255 + 1;
    if (!c.plcis.count(index)) {
      c.plcis.insert(index);
      return c.number | (index << 8);
    }
  }
  return 0;
}

// Errors found before the call exists are answered in the confirmation alone. Once the PLCI has
// been confirmed, a failure reaches the application as a DISCONNECT_IND from EndCall.
void Switchboard::OnConnectReq(Application& app, const CapiMessage& m) {
  const unsigned number = m.adr & 0x7F;
  Controller* ctrl = nullptr;
  for (auto& c : controllers_)
    if (c->number == number) ctrl = c.get();
  if (ctrl == nullptr) {
    Error(app, "CONNECT_REQ for unknown controller " + std::to_string(number));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  if (m.cipValue > 28) {
    SendConf(app, m, kCipUnknown);
    return;
  }
  if (const uint16_t info = CheckBProtocol(m)) {
    SendConf(app, m, info);
    return;
  }
  const uint32_t plci = AllocPlci(*ctrl);
  if (plci == 0) {
    SendConf(app, m, kOutOfPlci);
    return;
  }
  auto call = std::make_unique<Call>();
  Call& c = *call;
  c.id = nextCall_++;
  c.name = "c" + std::to_string(c.id);
  c.incoming = false;
  c.farNumber = NumberDigits(m.calledNumber);
  c.localNumber = NumberDigits(m.callingNumber);
  c.controller = number;
  c.cip = m.cipValue;
  c.plci = plci;
  c.state = Call::State::Dialling;
  c.parts[app.id] = Call::Part::Owner;
  c.owner = app.id;
  c.b1 = m.b1;
  c.b2 = m.b2;
  c.b3 = m.b3;
  c.party = std::make_unique<FarParty>(c.id);
  WatchPatterns(c);
  // The reference c stays valid: the map takes over the pointer, and the call itself does not
  // move.
  calls_.emplace(c.id, std::move(call));
  OutMessage conf;
  conf.adr = plci;
  SendConf(app, m, 0, conf);
  Event("outgoing " + c.name + " " + (c.localNumber.empty() ? "-" : c.localNumber) + " " +
        (c.farNumber.empty() ? "-" : c.farNumber) + " " + std::to_string(number));
  // The call ends before c.channel is set, so EndCall does not give back a channel that was never
  // taken.
  if (ctrl->busy >= ctrl->channels) {
    EndCall(c, kNoChannel);
    return;
  }
  ++ctrl->busy;
  c.channel = true;
  // An entry for exactly this number wins; without one the default behaviour applies with no
  // delay.
  ScriptEntry script{default_, std::chrono::milliseconds(0)};
  if (auto it = scripts_.find(c.farNumber); it != scripts_.end()) script = it->second;
  const unsigned id = c.id;
  // The timer keeps the id and not a reference, because the call may have ended or been pruned
  // when it fires. The stored timer is cleared before fn runs, so EndCall does not cancel a timer
  // that has already fired.
  auto later = [this, id](std::chrono::milliseconds ms, std::function<void(Call&)> fn) {
    auto it = calls_.find(id);
    it->second->timer = loop_.After(ms, [this, id, fn] {
      auto c = calls_.find(id);
      if (c == calls_.end() || c->second->state != Call::State::Dialling) return;
      c->second->timer = 0;
      fn(*c->second);
    });
  };
  switch (script.behaviour) {
    case Behaviour::Answer: later(script.ms, [this](Call& x) { Connected(x); }); break;
    case Behaviour::Busy: later(script.ms, [this](Call& x) { EndCall(x, kUserBusy); }); break;
    case Behaviour::Invalid: later(script.ms, [this](Call& x) { EndCall(x, kUnallocatedNumber); }); break;
    case Behaviour::NoAnswer:
      // With 0 ms no timer is set, and the call stays in Dialling until something else ends it.
      if (script.ms.count() > 0) later(script.ms, [this](Call& x) { EndCall(x, kNoAnswer); });
      break;
  }
}

void Switchboard::Connected(Call& c) {
  c.state = Call::State::Active;
  Application* app = App(c.owner);
  if (app == nullptr) return;
  OutMessage o;
  o.command = cmd::ConnectActive;
  o.adr = c.plci;
  o.connectedNumber = {0x01, 0x80};
  o.connectedNumber.insert(o.connectedNumber.end(), c.farNumber.begin(), c.farNumber.end());
  SendInd(*app, o);
  Event("connected " + c.name + " " + std::to_string(c.owner));
}

// Settles one application's answer to an offered call. A rejection or an unsupported protocol
// withdraws this application's offer and leaves the others theirs; an acceptance makes it the
// owner and withdraws all remaining offers.
void Switchboard::OnConnectResp(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  if (c == nullptr || c->state != Call::State::Offering || !c->parts.count(app.id) ||
      c->parts[app.id] != Call::Part::Offered) {
    // The call ended meanwhile (its DISCONNECT_IND is on its way) or was taken.
    return;
  }
  if (m.reject != 0) {
    Event("rejected " + c->name + " " + std::to_string(app.id) + " " + std::to_string(m.reject));
    // In CAPI, reject value 1 means ignoring the call, so it must not replace a real cause. If one
    // application answers 3 and the next answers 1, OfferWithdrawn still derives the reason from
    // 3.
    if (m.reject != 1) c->lastReject = m.reject;
    // Gives up the claim, so another application that is still offered the call may alert or
    // accept it.
    if (c->alertedBy == app.id) c->alertedBy = 0;
    DropOffer(*c, app.id, kReasonNone);
    OfferWithdrawn(*c);
    return;
  }
  if (c->alertedBy != 0 && c->alertedBy != app.id) {
    // The first application to alert holds the claim.
    DropOffer(*c, app.id, kAnotherApplication);
    return;
  }
  if (const uint16_t info = CheckBProtocol(m)) {
    Error(app, "CONNECT_RESP with an unsupported B protocol (" + Hex(info) + ")");
    DropOffer(*c, app.id, info);
    OfferWithdrawn(*c);
    return;
  }
  c->owner = app.id;
  c->parts[app.id] = Call::Part::Owner;
  c->b1 = m.b1;
  c->b2 = m.b2;
  c->b3 = m.b3;
  std::vector<unsigned> others;
  for (auto& [id, part] : c->parts)
    if (id != app.id && part == Call::Part::Offered) others.push_back(id);
  for (unsigned id : others) DropOffer(*c, id, kAnotherApplication);
  c->state = Call::State::Active;
  OutMessage o;
  o.command = cmd::ConnectActive;
  o.adr = c->plci;
  SendInd(app, o);
  Event("connected " + c->name + " " + std::to_string(app.id));
}

// Tells one application that the call is over for it without ending the call. The part stays as
// Out until the DISCONNECT_RESP erases it. Callers that may have dropped the last offer must call
// OfferWithdrawn afterwards.
void Switchboard::DropOffer(Call& c, unsigned appl, uint16_t reason) {
  c.parts[appl] = Call::Part::Out;
  if (Application* app = App(appl)) {
    OutMessage o;
    o.command = cmd::Disconnect;
    o.adr = c.plci;
    o.reason = reason;
    SendInd(*app, o);
  }
}

// Ends an incoming call once no offer is left. With two applications, the first rejection changes
// nothing here and the second ends the call. Without a recorded cause the reason is
// kNoUserResponding.
void Switchboard::OfferWithdrawn(Call& c) {
  if (c.state != Call::State::Offering) return;
  for (auto& [id, part] : c.parts)
    if (part == Call::Part::Offered) return;
  EndCall(c, c.lastReject ? ReasonForReject(c.lastReject) : kNoUserResponding);
}

void Switchboard::OnDisconnectReq(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  if (c == nullptr || !c->parts.count(app.id) || c->parts[app.id] == Call::Part::Out) {
    Error(app, "DISCONNECT_REQ for unknown PLCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  // Confirmed first, so the application sees the confirmation before the DISCONNECT_IND that
  // follows. An owner ends the call for everybody; any other application just leaves it.
  SendConf(app, m, 0);
  if (c->owner == app.id) {
    EndCall(*c, kReasonNone);
  } else {
    // An application that let the call ring gives it up.
    if (c->alertedBy == app.id) c->alertedBy = 0;
    DropOffer(*c, app.id, kReasonNone);
    OfferWithdrawn(*c);
  }
}

void Switchboard::OnSelectB(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  if (c == nullptr || c->owner != app.id) {
    Error(app, "SELECT_B_PROTOCOL_REQ for unknown PLCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  // The protocol may change only between the call becoming active and the B3 connection being
  // offered or started. A refused request leaves the stored protocol as it was.
  if (c->state != Call::State::Active || c->b3state != Call::B3::None) {
    SendConf(app, m, kWrongState);
    return;
  }
  if (const uint16_t info = CheckBProtocol(m)) {
    SendConf(app, m, info);
    return;
  }
  c->b1 = m.b1;
  c->b2 = m.b2;
  c->b3 = m.b3;
  SendConf(app, m, 0);
}

void Switchboard::OnFacility(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  // The request may name the call by PLCI or by NCCI. dtmfAdr keeps the form used to switch
  // listening on.
  if (c == nullptr) c = CallByNcci(m.adr);
  if (c == nullptr || c->owner != app.id) {
    Error(app, "FACILITY_REQ for unknown PLCI/NCCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  OutMessage conf;
  conf.facilitySelector = m.facilitySelector;
  const Controller* ctrl = nullptr;
  for (auto& x : controllers_)
    if (x->number == c->controller) ctrl = x.get();
  if (m.facilitySelector != 1 || ctrl == nullptr || !ctrl->dtmf) {
    SendConf(app, m, kFacilityNotSupported, conf);
    return;
  }
  const Bytes& p = m.facilityParameter;
  if (p.size() < 2) {
    Error(app, "DTMF facility request without a function");
    SendConf(app, m, kIllegalParameter, conf);
    return;
  }
  const unsigned function = p[0] | p[1] << 8;
  uint16_t dtmfInfo = 0;
  switch (function) {
    case 1:
      c->dtmfListen = true;
      c->dtmfAdr = m.adr;
      break;
    case 2:
      c->dtmfListen = false;
      break;
    case 3: {
      std::string digits;
      if (p.size() >= 7) {
        // Byte 6 holds the number of digits that follow, limited to what is really there: a
        // 10-byte parameter claiming 5 digits yields 3. No digits at all counts as an incorrect
        // digit below.
        const std::size_t n = std::min<std::size_t>(p[6], p.size() - 7);
        digits.assign(p.begin() + 7, p.begin() + 7 + static_cast<std::ptrdiff_t>(n));
      }
      if (digits.empty() || !std::all_of(digits.begin(), digits.end(), IsDtmfDigit)) {
        dtmfInfo = 1;  // incorrect digit
        break;
      }
      for (char d : digits) Event("dtmf " + c->name + " " + std::string(1, d));
      break;
    }
    default:
      dtmfInfo = 2;  // unknown DTMF request
  }
  conf.facilityParameter = {static_cast<uint8_t>(dtmfInfo), static_cast<uint8_t>(dtmfInfo >> 8)};
  // A failed DTMF function is reported inside the facility parameter, low byte first, while the
  // info value stays 0.
  SendConf(app, m, 0, conf);
}

void Switchboard::OnConnectB3Req(Application& app, const CapiMessage& m) {
  Call* c = CallByPlci(m.adr);
  if (c == nullptr || c->owner != app.id) {
    Error(app, "CONNECT_B3_REQ for unknown PLCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  if (c->state != Call::State::Active || c->b3state != Call::B3::None) {
    Error(app, "CONNECT_B3_REQ while " + std::string(c->state != Call::State::Active ? "the call is not active" : "a B3 connection exists"));
    SendConf(app, m, kWrongState);
    return;
  }
  const uint32_t ncci = c->plci | (c->nextNcci++ << 16);
  OutMessage conf;
  conf.adr = ncci;
  // The confirmation must go out before StartB3 sends its indication, since it is what tells the
  // application the new NCCI.
  SendConf(app, m, 0, conf);
  StartB3(*c, ncci);
}

void Switchboard::OnConnectB3Resp(Application& app, const CapiMessage& m) {
  Call* c = CallByNcci(m.adr);
  if (c == nullptr || c->owner != app.id || c->b3state != Call::B3::Offered) return;
  if (m.reject != 0) {
    c->b3state = Call::B3::Active;  // so that EndB3 tells the application
    EndB3(*c, 0);
    return;
  }
  StartB3(*c, m.adr);
}

// Shared by connections the application requested and those it accepted. The counters start from
// zero so that nothing carries over from an earlier B3 connection of the same call.
void Switchboard::StartB3(Call& c, uint32_t ncci) {
  c.ncci = ncci;
  // Outlasts the connection, whereas EndB3 resets ncci to 0.
  c.lastNcci = ncci;
  c.b3state = Call::B3::Active;
  c.indOutstanding = 0;
  c.txBudget = c.rxBudget = 0;
  if (Application* app = App(c.owner)) {
    OutMessage o;
    o.command = cmd::ConnectB3Active;
    o.adr = ncci;
    SendInd(*app, o);
  }
  Event("b3up " + c.name + " " + Hex(ncci, 8));
  PumpCall(c, 0);
}

// Does nothing without a B3 connection, so EndCall can call it for a call in any state.
void Switchboard::EndB3(Call& c, uint16_t reasonB3) {
  if (c.b3state == Call::B3::None) return;
  // Blocks not yet on the line are dropped with the connection.
  c.toParty.clear();
  c.b3state = Call::B3::None;
  c.dtmfListen = false;
  if (Application* app = App(c.owner)) {
    OutMessage o;
    o.command = cmd::DisconnectB3;
    o.adr = c.ncci;
    o.reasonB3 = reasonB3;
    // Data indications still unanswered stay expected: the application owes
    // a DATA_B3_RESP for each, even when it crosses this indication.
    SendInd(*app, o);
  }
  Event("b3down " + c.name + " " + Hex(c.ncci, 8));
  // Cleared last because the indication and the event above still need the value.
  c.ncci = 0;
}

void Switchboard::OnDisconnectB3Req(Application& app, const CapiMessage& m) {
  Call* c = CallByNcci(m.adr);
  if (c == nullptr || c->owner != app.id) {
    Error(app, "DISCONNECT_B3_REQ for unknown NCCI " + Hex(m.adr, 8));
    SendConf(app, m, kIllegalAddress);
    return;
  }
  // Ends the B3 connection and leaves the call active, so the application may select a protocol or
  // connect B3 again.
  SendConf(app, m, 0);
  EndB3(*c, 0);
}

// ---------------------------------------------------------------- call end

void Switchboard::EndCall(Call& c, uint16_t reason) {
  // A second call is harmless: the first one has already sent the indications and freed the
  // resources.
  if (c.state == Call::State::Ended) return;
  if (c.timer) loop_.Cancel(c.timer);
  c.timer = 0;
  // Runs before the parts are told, so the owner gets DISCONNECT_B3_IND ahead of DISCONNECT_IND,
  // the order CAPI uses.
  EndB3(c, 0);
  c.state = Call::State::Ended;
  for (auto& [id, part] : c.parts) {
    // Parts marked Out were told earlier by DropOffer or belong to an application that is leaving.
    if (part == Call::Part::Out) continue;
    part = Call::Part::Out;
    if (Application* app = App(id)) {
      OutMessage o;
      o.command = cmd::Disconnect;
      o.adr = c.plci;
      o.reason = reason;
      SendInd(*app, o);
    }
  }
  for (auto& ctrl : controllers_) {
    if (ctrl->number != c.controller) continue;
    // Counts down only for a call that holds a channel; incoming and outgoing calls share the
    // controller's count.
    if (c.channel && ctrl->busy > 0) --ctrl->busy;
    // Takes the index back out of bits 8 to 15, so 0x0201 frees index 2, and AllocPlci may use it
    // again.
    ctrl->plcis.erase((c.plci >> 8) & 0xFF);
  }
  c.channel = false;
  c.party->StopRecording();
  c.party->ClearQueue();
  c.party->SetPattern(false);
  c.ended = EventLoop::Clock::now();
  Event("disconnected " + c.name + " " + Hex(reason));
}

// Counts the ended calls, then erases them in the order of the map until kEndedCallsKept remain.
// Calls that have not ended are passed over and do not count towards the limit.
void Switchboard::PruneEndedCalls() {
  std::size_t ended = 0;
  for (auto& [id, c] : calls_)
    if (c->state == Call::State::Ended) ++ended;
  for (auto it = calls_.begin(); it != calls_.end() && ended > kEndedCallsKept;) {
    if (it->second->state == Call::State::Ended) {
      // erase returns the next position, so the loop advances by itself only past calls it keeps.
      it = calls_.erase(it);
      --ended;
    } else {
      ++it;
    }
  }
}

}  // namespace sim
