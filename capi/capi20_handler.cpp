// The line's call control: listening, ringing, dialling, answering and
// hanging up, and the dispatch of indications and confirmations.
#include "capi/capi20_handler.h"

#include <algorithm>

#include "platform/clock.h"

namespace {

// Bounds Dial's wait for CONNECT_CONF, in milliseconds; how long the far end then takes to answer
// is not covered.
constexpr std::uint64_t kDialTimeoutMs = 5000;
// When this runs out without a DISCONNECT_IND, WaitForCleared frees the line by itself.
constexpr std::uint64_t kHangUpTimeoutMs = 10000;

// SetInfos ORs these bits into the mask that Listen sends. A value outside the enumeration yields
// 0 and so adds nothing.
std::uint32_t InfoBit(TCapiInfo info) {
  switch (info) {
    case TCapiInfo::Gebuehren: return 0x40;
    case TCapiInfo::DatumZeit: return 0x02;
    case TCapiInfo::Display: return 0x04;
    case TCapiInfo::UserToUser: return 0x08;
    case TCapiInfo::Facilities: return 0x20;
    case TCapiInfo::DisconnectCause: return 0x01;
    case TCapiInfo::RufStatus: return 0x10;
    case TCapiInfo::CalledNumber: return 0x80;
    case TCapiInfo::CannelID: return 0x100;
    case TCapiInfo::EarlyB3: return 0x200;
    case TCapiInfo::Redirecting: return 0x400;
  }
  return 0;
}

// Appends the lead octets one by one, so a 0x00 among them is kept instead of ending a C string:
// lead {0x00, 0x80} with "123" gives five bytes.
std::string Octets(std::initializer_list<std::uint8_t> lead, const std::string& rest = {}) {
  std::string s;
  for (auto b : lead) s.push_back(static_cast<char>(b));
  return s + rest;
}

}  // namespace

// Searches ServiceCIPTable backwards from value to kind. The lowest matching kind from 1 to 8
// wins; entry 0 is not searched, and a CIP without a match gives 9.
std::uint8_t CIPServiceKind(std::uint32_t cip) {
  for (std::uint8_t kind = 1; kind <= 8; ++kind)
    if (ServiceCIPTable[kind] == cip) return kind;
  return 9;
}

TCapi20Handler::TCapi20Handler(capi::CapiBinding functions) : TCapi20Base(std::move(functions)) {}

TCapi20Handler::~TCapi20Handler() {
  // Stop the CAPI thread while the line's members still exist.
  SetDestroying();
  // Released here and not left to the base destructor: by then virtual calls such as
  // DropConnections would reach the base's empty versions.
  ReleaseApplication();
}

// Takes over settings and event handlers but no call state: the state, PLCI, slots and listening
// wish of this line stay as they are. The members are copied directly, not through the setters, so
// no LISTEN or DTMF request goes out.
void TCapi20Handler::Assign(const TCapi20Handler& s) {
  TCapi20Base::Assign(s);
  b1_ = s.b1_;
  b2_ = s.b2_;
  b3_ = s.b3_;
  ownNumber_ = s.ownNumber_;
  ownSubAdr_ = s.ownSubAdr_;
  buffers_ = s.buffers_;
  bufferSize_ = s.bufferSize_;
  autoBConnect_ = s.autoBConnect_;
  infos_ = s.infos_;
  infoMask_ = s.infoMask_;
  nebenStelle_ = s.nebenStelle_;
  amtNr_ = s.amtNr_;
  externLen_ = s.externLen_;
  capiDTMF_ = s.capiDTMF_.load();
  OnConfirm = s.OnConfirm;
  OnIndication = s.OnIndication;
  OnDisconnect = s.OnDisconnect;
  OnBDisconnect = s.OnBDisconnect;
  OnRing = s.OnRing;
  OnConnect = s.OnConnect;
  OnRequestBConnect = s.OnRequestBConnect;
  OnBConnect = s.OnBConnect;
  OnBReset = s.OnBReset;
  OnReceive = s.OnReceive;
  OnSend = s.OnSend;
  OnInfo = s.OnInfo;
  OnSetBProtokollEvent = s.OnSetBProtokollEvent;
  OnGetBProtokollEvent = s.OnGetBProtokollEvent;
  OnFacility = s.OnFacility;
  onReceiveDTMF_ = s.onReceiveDTMF_;
}

// Returns a copy made under the lock, so the three numbers belong to the same call even while Dial
// or an answer sets new ones.
std::array<std::uint16_t, 3> TCapi20Handler::ActiveProtocols() const {
  std::lock_guard lock(protocolMutex_);
  return activeProtocols_;
}

void TCapi20Handler::SetActiveProtocols(const std::array<std::uint16_t, 3>& p) {
  std::lock_guard lock(protocolMutex_);
  activeProtocols_ = p;
}

// Properties ------------------------------------------------------------

void TCapi20Handler::SetB1Protokol(TProtokolB1 v) {
  // Setting the same value again must not clear protocolAsked_, or OnSetBProtokollEvent would be
  // raised a second time for the same call.
  if (v == b1_) return;
  b1_ = v;
  protocolAsked_ = false;
}
void TCapi20Handler::SetB2Protokol(TProtokolB2 v) {
  if (v == b2_) return;
  b2_ = v;
  protocolAsked_ = false;
}
void TCapi20Handler::SetB3Protokol(TProtokolB3 v) {
  if (v == b3_) return;
  b3_ = v;
  protocolAsked_ = false;
}

// A count outside 1 to 8 is ignored and the old one stays.
void TCapi20Handler::SetBuffers(int v) {
  if (v >= 1 && v <= 8) buffers_ = v;
}

// Cut to the block size valid at this moment: with BDataBlockSize 2048, a value of 4096 becomes
// 2048. A block size lowered later does not shrink it again.
void TCapi20Handler::SetBufferSize(unsigned v) { bufferSize_ = std::min(v, BDataBlockSize()); }

// Rebuilds the mask from the set: Display and DatumZeit give 0x04 | 0x02 = 0x06. A registered line
// listens again at once with its last services, since the mask travels in the LISTEN request;
// otherwise it waits for the next Listen.
void TCapi20Handler::SetInfos(const TInfoSet& v) {
  if (v == infos_) return;
  infos_ = v;
  infoMask_ = 0;
  for (TCapiInfo i : infos_) infoMask_ |= InfoBit(i);
  if (Registered()) Listen(services_);
}

void TCapi20Handler::SetCapiDTMF(bool v) {
  // Before registration the controller cannot be asked; the value is
  // checked again when B3 comes up.
  if (!Registered()) {
    capiDTMF_ = v;
    return;
  }
  if (!ControllerSupportsDTMF()) {
    capiDTMF_ = false;
    return;
  }
  if (v == capiDTMF_) return;
  // Stored before StartDTMF is called, because that returns without a request while the flag is
  // false.
  capiDTMF_ = v;
  // Read once, as the CAPI thread may change ncci_ between the test and the use.
  const std::int64_t ncci = ncci_;
  if (ncci >= 0) {
    if (v)
      StartDTMF(static_cast<std::uint32_t>(ncci));
    else
      StopDTMF(static_cast<std::uint32_t>(ncci));
  }
}

// Having a handler is what decides about detection: setting one during a B3 connection starts it,
// setting an empty one stops it. Outside lsB3Connected the handler is just stored.
void TCapi20Handler::SetOnReceiveDTMF(TCapiDTMFEvent handler) {
  onReceiveDTMF_ = std::move(handler);
  const std::int64_t ncci = ncci_;
  if (state_ == lsB3Connected && ncci >= 0) {
    if (onReceiveDTMF_)
      StartDTMF(static_cast<std::uint32_t>(ncci));
    else
      StopDTMF(static_cast<std::uint32_t>(ncci));
  }
}

// Operations ------------------------------------------------------------

bool TCapi20Handler::Listen(std::uint16_t Services) {
  // Kept so that SetInfos can repeat the request with the same services.
  services_ = Services;
  std::uint32_t cipMask = 0;
  // Bit 0 takes precedence over the other bits. Without it, bit n selects service kind n: Services
  // 0x0006 sets the mask bits numbered ServiceCIPTable[1] and ServiceCIPTable[2]. Services 0 still
  // sends a request, with an empty mask, which ends the listening for calls.
  if (Services & 1) {
    cipMask = 0x1FFF03FF;
  } else {
    for (int n = 1; n <= 8; ++n)
      if (Services & (1u << n)) cipMask |= 1u << ServiceCIPTable[static_cast<std::size_t>(n)];
  }
  return PutRequest(CAPI_LISTEN, capi::ListenReq(Controller(), infoMask_, cipMask, 0));
}

// Called by whichever side clears the call, HangUp or OnDisconnectInd. A stored 0 means the line
// is not to listen, and nothing is sent.
void TCapi20Handler::ListenAgainForClearing() {
  std::lock_guard lock(listenMutex_);
  if (const std::uint16_t services = listenAfterClearing_.load()) Listen(services);
}

void TCapi20Handler::SetListening(std::uint16_t Services) {
  // Held across both storing and sending: otherwise a clearing on another thread could read the
  // old services and send its LISTEN after this one, undoing the change.
  std::lock_guard lock(listenMutex_);
  listenAfterClearing_ = Services;
  // Switching off on an unregistered line is merely remembered, as there is no listening to end.
  if (Services != 0 || Registered()) Listen(Services);
}

void TCapi20Handler::GetBProtocol(CapiBProtocolType& Param) {
  Param = CapiBProtocolType{};
  Param.B1Protocol = ProtocolNumber(b1_);
  Param.B2Protocol = ProtocolNumber(b2_);
  Param.B3Protocol = ProtocolNumber(b3_);
  // The exchange lets one caller raise the event, until Dial, a new incoming call or a changed
  // protocol clears the flag. Later calls rebuild Param from b1_, b2_ and b3_ without asking.
  if (!protocolAsked_.exchange(true) && OnSetBProtokollEvent) OnSetBProtokollEvent(this, Param);
}

CapiBProtocolType TCapi20Handler::BuildBProtocol() {
  CapiBProtocolType b;
  GetBProtocol(b);
  return b;
}

// True means that CAPI confirmed the request and gave the call a PLCI, not that the far end
// answered; that is reported by OnConnect. It blocks until the confirmation or the time-out,
// dispatching messages meanwhile when it runs on the CAPI thread.
bool TCapi20Handler::Dial(const std::string& CalledNumber, const std::string& CalledSubAddress,
                          std::uint8_t Service) {
  if (!Registered()) {
    DoError(0, 0, ceNotRegistered);
    return false;
  }
  if (state_ != lsIdle) {
    DoError(0, 0, ceLineBusy);
    return false;
  }
  // Cleared before BuildBProtocol below, so that the owner is asked about the protocols of this
  // call.
  protocolAsked_ = false;
  SetActiveProtocols(ChosenProtocols());

  std::string number = CalledNumber.substr(0, 32);
  // Behind a private exchange, numbers of at least externLen_ digits get the prefix. With
  // externLen_ 4 and amtNr_ "0", "123" stays as it is and "5551234" becomes "05551234". The second
  // cut to 32 drops digits from the end.
  if (nebenStelle_ && number.size() >= externLen_) number = (amtNr_ + number).substr(0, 32);
  const std::string called = Octets({0x80}, number);
  const std::string calling = ownNumber_.empty() ? Octets({0x00, 0xA0}) : Octets({0x00, 0x80}, ownNumber_);
  const std::string calledSub = CalledSubAddress.empty() ? std::string() : Octets({0x80}, CalledSubAddress.substr(0, 32));
  const std::string callingSub = ownSubAdr_.empty() ? std::string() : Octets({0x80}, ownSubAdr_);
  // A service beyond the table falls back to entry 0.
  const std::uint16_t cip = ServiceCIPTable[Service < ServiceCIPTable.size() ? Service : 0];
  const CapiBProtocolType b = BuildBProtocol();

  // Reset before the request goes out: the CAPI thread may handle the confirmation before
  // PutRequest returns, and a reset after it would wipe its result.
  plci_ = -1;
  direction_ = cdOutgoing;
  dialSucceeded_ = false;
  connectConfirmed_ = false;
  int myNumber = -1;
  // The number is stored before the message leaves, so HandleConfirmation recognises even an
  // immediate confirmation.
  const bool put = PutRequest(CAPI_CONNECT, capi::ConnectReq(Controller(), cip, called, calling, calledSub, callingSub, b),
                              [&](std::uint16_t n) {
                                myNumber = n;
                                dialMsgNumber_ = n;
                              });
  if (!put) {
    // No confirmation will come for this number; left in place, it could match a later one.
    dialMsgNumber_ = -1;
    direction_ = cdNone;
    return false;
  }
  const std::uint64_t start = GetTickCount64();
  while (!connectConfirmed_ && GetTickCount64() - start < kDialTimeoutMs) ProcessPending();
  if (!connectConfirmed_) {
    // Give up; a confirmation that still comes is cleared when it arrives.
    int expected = myNumber;
    // Whoever swaps the number for -1 decides the outcome. If Dial wins, a late confirmation finds
    // no match and HandleConfirmation clears the call it set up. If the confirmation won, its
    // result counts, and Dial waits for connectConfirmed_, which is set last.
    if (dialMsgNumber_.compare_exchange_strong(expected, -1)) {
      direction_ = cdNone;
      return false;
    }
    while (!connectConfirmed_) std::this_thread::yield();  // it is being handled right now
  }
  // What the confirmation said: a far end that clears at once (busy) has
  // already reset the PLCI, yet the dial worked.
  return dialSucceeded_;
}

void TCapi20Handler::SendConnectResponse(unsigned reject, std::uint32_t plci, std::uint16_t msgNumber) {
  // RingHold counts as acceptance too and goes out as 0. Other values are sent as the reject code,
  // without protocol or own number.
  if (reject == 0 || reject == RingHold) {
    const CapiBProtocolType b = BuildBProtocol();
    SetActiveProtocols(ChosenProtocols());
    const std::string connected = ownNumber_.empty() ? std::string() : Octets({0x00, 0x80}, ownNumber_);
    const std::string sub = ownSubAdr_.empty() ? std::string() : Octets({0x80}, ownSubAdr_);
    PutResponse(CAPI_CONNECT, msgNumber, capi::ConnectResp(plci, 0, &b, connected, sub));
  } else {
    PutResponse(CAPI_CONNECT, msgNumber, capi::ConnectResp(plci, static_cast<std::uint16_t>(reject), nullptr, {}, {}));
  }
}

void TCapi20Handler::AnswerCall(unsigned Reject) {
  // Taking the number out claims the held call: a second answer, or one after the call was
  // cleared, finds -1 and gets ceNoHeldCall.
  const int held = heldMsgNumber_.exchange(-1);
  if (held < 0) {
    DoError(0, 0, ceNoHeldCall);
    return;
  }
  // Captured now, so the queued response names this call even if plci_ has changed by the time it
  // runs.
  const std::int64_t plci = plci_;
  // Set before the response is queued, so that a HangUp right after a refusal waits for the
  // exchange's clearing and sends no request.
  refused_ = Reject != 0;
  RunOnCapiThread([this, Reject, held, plci] {
    // Checked when the task runs, not when it was queued: a line that is connected by then turns
    // the acceptance into reject code 3. The comparison relies on the order of the TCapiCallState
    // values.
    if (Reject == 0 && state_ >= lsConnected) {
      DoError(0, 0, ceLineBusy);
      SendConnectResponse(3, static_cast<std::uint32_t>(plci), static_cast<std::uint16_t>(held));
    } else {
      SendConnectResponse(Reject, static_cast<std::uint32_t>(plci), static_cast<std::uint16_t>(held));
    }
  });
}

// Clears the line's own record of the call; it sends no message and raises neither OnDisconnect
// nor OnBDisconnect itself, so callers do that first where it is due.
void TCapi20Handler::ResetCall() {
  FreeAllBSlots();
  {
    std::lock_guard lock(awaitingMutex_);
    awaiting_.Clear();
  }
  plci_ = -1;
  ncci_ = -1;
  b3Count_ = 0;
  heldMsgNumber_ = -1;
  refused_ = false;
  direction_ = cdNone;
  // Set last: an idle state lets Dial start and ends WaitForCleared, so the fields above must be
  // finished with by then.
  state_ = lsIdle;
}

// True when the call is gone, including when it ended by itself during the wait for posted tasks.
// False when the request could not be put or no clearing came in time; the line is idle then as
// well.
bool TCapi20Handler::HangUp() {
  if (state_ == lsIdle) return true;
  // A connect response still queued for the CAPI thread (AnswerCall) goes
  // out first; a clearing sent now would overtake it.
  WaitPostedTasks(1000);
  if (refused_) {
    // A refused call is cleared by the exchange; a request of ours would
    // only cross its DISCONNECT_IND.
    return WaitForCleared(plci_);
  }
  if (state_ != lsIdle) {
    for (std::uint32_t ncci : ConnectedNccis()) DisconnectB3(ncci, {});
    const std::int64_t plci = plci_;
    // Without a PLCI there is nothing a DISCONNECT_REQ could name, so the line is reset locally.
    if (plci < 0) {
      ResetCall();
    } else {
      // Set before the request: from here on OnConnectActiveInd no longer moves the line to
      // connected, and OnDisconnectInd does not listen a second time.
      state_ = lsDisconnecting;
      ListenAgainForClearing();
      if (!PutRequest(CAPI_DISCONNECT, capi::PlciAndAdditionalInfo(static_cast<std::uint32_t>(plci)))) {
        ResetCall();
        return false;
      }
      return WaitForCleared(plci);
    }
  }
  return state_ == lsIdle;
}

// With plci 0x101, a line that already holds 0x201 in lsSetup counts as cleared. While
// OnDisconnectInd has set plci_ to -1 but the state is still lsDisconnecting, it does not, until
// ResetCall has run.
bool TCapi20Handler::WaitForCleared(std::int64_t plci) {
  // The line listens again within the clearing: the next call may take it
  // the moment this one is gone, so the wait is for this call, not for an
  // idle line. The clearing drops the PLCI before it sets the line idle, so
  // a line still disconnecting has not finished with this call.
  const auto gone = [&] { return (plci_ != plci && state_ != lsDisconnecting) || state_ == lsIdle; };
  const std::uint64_t start = GetTickCount64();
  while (!gone() && GetTickCount64() - start < kHangUpTimeoutMs) ProcessPending();
  if (gone()) return true;
  // No DISCONNECT_IND: the line must not stay stuck; a late one for the old
  // PLCI is only answered.
  ResetCall();
  return false;
}

void TCapi20Handler::StartDTMF(std::uint32_t NCCI) {
  if (!ControllerSupportsDTMF() || !capiDTMF_) return;
  // Detection is requested for the fully transparent protocol set alone; with other protocols the
  // call returns without an error.
  if (b1_ != TProtokolB1::TRANS_64K || b2_ != TProtokolB2::BITTRANS || b3_ != TProtokolB3::B3_TRANSPARENT) return;
  PutRequest(CAPI_FACILITY, capi::FacilityReq(NCCI, 1, capi::DtmfFacilityParameter(1)));
}

void TCapi20Handler::StopDTMF(std::uint32_t NCCI) {
  // The flag capiDTMF_ is not tested here, because SetCapiDTMF has already cleared it when it
  // calls this to stop.
  if (!ControllerSupportsDTMF()) return;
  if (b1_ != TProtokolB1::TRANS_64K || b2_ != TProtokolB2::BITTRANS || b3_ != TProtokolB3::B3_TRANSPARENT) return;
  PutRequest(CAPI_FACILITY, capi::FacilityReq(NCCI, 1, capi::DtmfFacilityParameter(2)));
}

// Ends the call without CAPI's help: owners get the usual order of events, OnBDisconnect per
// connection and then OnDisconnect, with ReasonReleased, and no message is sent.
void TCapi20Handler::DropConnections() {
  if (state_ != lsIdle || plci_ >= 0) {
    for (auto& slot : slots_) {
      const std::int64_t ncci = slot.Ncci;
      // A slot still waiting for its NCCI was never reported as connected, so it raises no event;
      // ResetCall frees it.
      if (!slot.Used || ncci < 0) continue;
      if (OnBDisconnect) OnBDisconnect(this, static_cast<std::uint32_t>(ncci), ReasonReleased);
      b3Count_ = std::max(0, b3Count_ - 1);
      FreeBSlot(static_cast<std::uint32_t>(ncci));
    }
    // The OnDisconnect handler sees a call whose B channels are gone but which is not idle yet.
    state_ = lsConnected;
    if (OnDisconnect) OnDisconnect(this, ReasonReleased);
  }
  ResetCall();
}

// Dispatch --------------------------------------------------------------

void TCapi20Handler::Malformed(std::uint8_t command, std::uint8_t sub) {
  DoError(command, sub, capi::kIllegalParameterCoding);
}

void TCapi20Handler::HandleIndication(std::uint8_t Command, std::uint16_t MsgNumber, ReceiveDatenType& Daten) {
  if (OnIndication) {
    bool done = false;
    OnIndication(this, Command, MsgNumber, Daten, done);
    // The owner has taken the message over completely, including the response that the built-in
    // handler would have sent.
    if (done) return;
  }
  switch (Command) {
    case CAPI_CONNECT: OnConnectInd(MsgNumber, Daten); break;
    case CAPI_CONNECT_ACTIVE: OnConnectActiveInd(MsgNumber, Daten); break;
    case CAPI_DISCONNECT: OnDisconnectInd(MsgNumber, Daten); break;
    case CAPI_INFO: OnInfoInd(MsgNumber, Daten); break;
    case CAPI_FACILITY: OnFacilityInd(MsgNumber, Daten); break;
    case CAPI_CONNECT_B3: OnConnectB3Ind(MsgNumber, Daten); break;
    case CAPI_CONNECT_B3_ACTIVE: OnConnectB3ActiveInd(MsgNumber, Daten); break;
    case CAPI_DISCONNECT_B3: OnDisconnectB3Ind(MsgNumber, Daten); break;
    case CAPI_DATA_B3: OnDataB3Ind(MsgNumber, Daten); break;
    case CAPI_RESET_B3: OnResetB3Ind(MsgNumber, Daten); break;
    default: break;  // no built-in handling, no response
  }
}

void TCapi20Handler::OnConnectInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  // The PLCI is read on its own first: with it, an otherwise broken indication can still be
  // refused; without it there is no call to address.
  capi::ParamReader first(d.Params);
  const std::uint32_t plci = first.U32();
  if (!first.Ok()) return Malformed(CAPI_CONNECT, CAPI_IND);
  const auto ind = capi::ReadConnectInd(d.Params);
  if (!ind) {
    Malformed(CAPI_CONNECT, CAPI_IND);
    SendConnectResponse(1, plci, msgNumber);
    return;
  }
  auto text = [](const CapiParameterType& p) { return std::string(p.View().substr(0, 32)); };
  TCallDaten call;
  call.CIP = ind->CIP;
  call.ServiceKind = CIPServiceKind(ind->CIP);
  call.CallingPartyNumber = text(ind->CallingPartyNumber);
  call.CallingPartySubaddress = text(ind->CallingPartySubaddress);
  call.CalledPartyNumber = text(ind->CalledPartyNumber);
  call.CalledPartySubaddress = text(ind->CalledPartySubaddress);

  const unsigned result = OnRing ? OnRing(this, call) : 1;
  if (result == RingAccept || result == RingHold || result == RingIgnore) {
    // Set before the response: clearing protocolAsked_ makes SendConnectResponse ask the owner
    // about this call. RingIgnore occupies the line in the same way but sends nothing.
    plci_ = plci;
    direction_ = cdIncoming;
    state_ = lsSetup;
    protocolAsked_ = false;
    if (result == RingAccept) {
      SendConnectResponse(0, plci, msgNumber);
    } else if (result == RingHold) {
      // The indication stays unanswered until AnswerCall uses this number; the alert tells the
      // exchange meanwhile that the line is ringing.
      heldMsgNumber_ = msgNumber;
      PutRequest(CAPI_ALERT, capi::PlciAndAdditionalInfo(plci));
    }
  } else {
    SendConnectResponse(result, plci, msgNumber);
  }
}

void TCapi20Handler::OnConnectActiveInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t plci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_CONNECT_ACTIVE, CAPI_IND);
  // Connected number, connected subaddress, LLC.
  if (!capi::OptionalStructsOk(r, 3)) {
    Malformed(CAPI_CONNECT_ACTIVE, CAPI_IND);
    PutResponse(CAPI_CONNECT_ACTIVE, msgNumber, capi::IdentOnly(plci));
    return;
  }
  // Only the line's own call: a call that Dial gave up on is being cleared.
  // A hang-up that is already under way keeps its state (and gets no B3
  // connection); the state is swapped so that it cannot be overwritten.
  bool ours = false;
  if (plci_ == static_cast<std::int64_t>(plci)) {
    TCapiCallState cur = state_;
    // A failed exchange reloads cur, so a HangUp in between is noticed: lsSetup is swapped for
    // lsConnected, but if lsDisconnecting was set first the loop stops and ours stays false.
    while (cur != lsIdle && cur != lsDisconnecting && !state_.compare_exchange_weak(cur, lsConnected)) {
    }
    ours = cur != lsIdle && cur != lsDisconnecting;
  }
  if (ours) {
    std::lock_guard lock(awaitingMutex_);
    // Confirmations of B3 requests are matched by order alone, so an entry left from before would
    // take the first confirmation of this call.
    awaiting_.Clear();
  }
  // Sent before OnConnect, so requests made by the handler or by ConnectB3 follow the response.
  PutResponse(CAPI_CONNECT_ACTIVE, msgNumber, capi::IdentOnly(plci));
  if (!ours) return;
  if (OnConnect) OnConnect(this);
  // The state is tested again because the OnConnect handler may have hung up.
  if (autoBConnect_ && direction_ == cdOutgoing && state_ == lsConnected) ConnectB3({});
}

void TCapi20Handler::OnDisconnectInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t plci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_DISCONNECT, CAPI_IND);
  // A clearing indication is honoured even with a broken reason: the call
  // is gone at the exchange, and the line must not keep it.
  const std::uint16_t reason = r.U16();
  if (!r.Ok()) Malformed(CAPI_DISCONNECT, CAPI_IND);
  // A clearing for another PLCI, such as a refused call or one Dial gave up on, touches nothing
  // here and is just answered.
  if (plci_ == static_cast<std::int64_t>(plci)) {
    // A clearing of our own listened already when it went out.
    if (state_ != lsDisconnecting) ListenAgainForClearing();
    plci_ = -1;
    ncci_ = -1;
    for (auto& slot : slots_) {
      const std::int64_t ncci = slot.Ncci;
      if (!slot.Used || ncci < 0) continue;
      // Connections still open when the whole call goes are reported with reason 0, ahead of
      // OnDisconnect.
      if (OnBDisconnect) OnBDisconnect(this, static_cast<std::uint32_t>(ncci), 0);
      FreeBSlot(static_cast<std::uint32_t>(ncci));
    }
    if (OnDisconnect) OnDisconnect(this, reason);
    ResetCall();
  }
  // Sent last, since CAPI may reuse the PLCI once this response is in.
  PutResponse(CAPI_DISCONNECT, msgNumber, capi::IdentOnly(plci));
}

void TCapi20Handler::OnInfoInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t plci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_INFO, CAPI_IND);
  const std::uint16_t info = r.U16();
  std::string element(r.Struct());
  // A broken element is reported and withheld from OnInfo, but the indication is answered either
  // way.
  if (!r.Ok())
    Malformed(CAPI_INFO, CAPI_IND);
  else if (OnInfo)
    OnInfo(this, info, element);
  PutResponse(CAPI_INFO, msgNumber, capi::IdentOnly(plci));
}

void TCapi20Handler::OnFacilityInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ident = r.U32();
  if (!r.Ok()) return Malformed(CAPI_FACILITY, CAPI_IND);
  const std::uint16_t selector = r.U16();
  const std::string parameter(r.Struct());
  if (!r.Ok()) {
    Malformed(CAPI_FACILITY, CAPI_IND);
  } else {
    if (OnFacility) OnFacility(this, ident, selector, parameter);
    // Selector 1 is DTMF, with one character per key: "12#" raises the event three times, after
    // OnFacility has seen the whole parameter.
    if (selector == 1 && onReceiveDTMF_)
      for (char key : parameter) onReceiveDTMF_(this, key);
  }
  PutResponse(CAPI_FACILITY, msgNumber, capi::FacilityResp(ident, selector));
}

void TCapi20Handler::HandleConfirmation(std::uint8_t Command, std::uint16_t MsgNumber, ReceiveDatenType& Daten) {
  if (OnConfirm) {
    unsigned errorCode = 0;
    bool done = false;
    OnConfirm(this, Command, Daten, errorCode, done);
    if (done) return;
  }
  capi::ParamReader r(Daten.Params);
  // Confirmations start with the identifier, followed by the info word, except that DATA_B3 has
  // its handle in between. The reads are checked together below.
  const std::uint32_t ident = r.U32();
  if (Command == CAPI_DATA_B3) r.U16();  // data handle before the info
  unsigned info = r.U16();
  // The tail of a FACILITY confirmation may be absent; if there is one, it must be well formed.
  if (Command == CAPI_FACILITY && r.Ok() && r.Remaining() > 0) {
    r.U16();  // selector, then the confirmation parameter
    capi::OptionalStructsOk(r, 1);
  }
  if (!r.Ok()) return Malformed(Command, CAPI_CONF);

  switch (Command) {
    case CAPI_ALERT:
      if (info == capi::kAlertAlreadySent) {
        // Not reported as an error. A line still in lsSetup gives the call up: OnDisconnect with
        // 0, then idle, without a message to CAPI.
        info = 0;
        if (state_ == lsSetup) {
          if (OnDisconnect) OnDisconnect(this, 0);
          direction_ = cdNone;
          b3Count_ = 0;
          plci_ = -1;
          heldMsgNumber_ = -1;
          state_ = lsIdle;
        }
      }
      break;
    case CAPI_CONNECT: {
      int expected = MsgNumber;
      if (dialMsgNumber_.compare_exchange_strong(expected, -1)) {
        if (info == 0) {
          plci_ = ident;
          state_ = lsSetup;
        } else {
          direction_ = cdNone;
        }
        dialSucceeded_ = info == 0;
        // Set last, as it releases the waiting Dial, which then reads dialSucceeded_.
        connectConfirmed_ = true;
      } else if (info == 0) {
        // Dial gave up before this came: clear the call it set up.
        PutRequest(CAPI_DISCONNECT, capi::PlciAndAdditionalInfo(ident));
      }
      break;
    }
    case CAPI_DISCONNECT:
      // The confirmation merely accepts the request; the call itself ends with DISCONNECT_IND, so
      // plci_ and state_ stay.
      FreeAllBSlots();
      break;
    case CAPI_CONNECT_B3: {
      int slot;
      {
        std::lock_guard lock(awaitingMutex_);
        // The confirmation carries no slot, so it belongs to the oldest request still waiting.
        // Slots count from 1: slot 2 is slots_[1].
        slot = awaiting_.Pop();
      }
      if (slot >= 1 && slot <= 4) {
        BSlot& s = slots_[static_cast<std::size_t>(slot - 1)];
        // Informative codes still mean success: the slot gets its NCCI, and a nonzero code is
        // passed to DoError below.
        if (info <= capi::kLastInformative) {
          s.Ncci = ident;
        } else {
          // The B3 connection will not come; do not keep its slot.
          FreeSlot(s);
          const TCapiCallState st = state_;
          // Back to connected only if no other B3 connection is up and no hang-up has changed the
          // state.
          if (b3Count_ == 0 && st == lsB3Connecting) state_ = lsConnected;
        }
      }
      break;
    }
    case CAPI_DATA_B3:
      // Blocks still under way when the B3 connection ends come back with this code. That is
      // expected, so OnDataB3Conf gets them as 0 and no error is raised.
      if (info == capi::kNotInCurrentState && state_ != lsB3Connected) info = 0;
      OnDataB3Conf(Daten, info);
      break;
    default:
      break;  // LISTEN, INFO, FACILITY, SELECT_B_PROTOCOL, DISCONNECT_B3, RESET_B3: their info only
  }
  if (info != 0) DoError(Command, CAPI_CONF, info);
}
