// The line's B-channel data path: slots with their receive and send rings,
// B3 connection set-up and clearing, DATA_B3 in both directions and the
// software DTMF detector on received audio.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "capi/alaw.h"
#include "capi/capi20_handler.h"
#include "capi/timed_lock.h"
#include "platform/clock.h"

namespace {

constexpr std::chrono::milliseconds kLockWait(1000);
// Blocks unconfirmed from which a block waiting for room need not be sent
// the moment the next confirmation comes (see ConfirmationUrgent).
constexpr int kUnconfirmedToDefer = 3;

constexpr std::uint64_t kB3TimeoutMs = 10000;

int Next(int index, int count) { return index >= count ? 1 : index + 1; }

// Subtracts without going below zero (confirmations that arrive after a
// RESET_B3 must not wrap the counters).
template <class A, class T>
void SubtractClamped(A& counter, T amount) {
  T cur = counter.load();
  while (!counter.compare_exchange_weak(cur, cur > amount ? cur - amount : T(0))) {
  }
}

}  // namespace

// Slots -------------------------------------------------------------------

TCapi20Handler::BSlot* TCapi20Handler::FindSlot(std::uint32_t ncci) {
  for (auto& s : slots_)
    if (s.Used && s.Ncci == static_cast<std::int64_t>(ncci)) return &s;
  return nullptr;
}

const TCapi20Handler::BSlot* TCapi20Handler::FindSlot(std::uint32_t ncci) const {
  for (auto& s : slots_)
    if (s.Used && s.Ncci == static_cast<std::int64_t>(ncci)) return &s;
  return nullptr;
}

int TCapi20Handler::SlotOfNcci(std::uint32_t NCCI) const {
  for (std::size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].Used && slots_[i].Ncci == static_cast<std::int64_t>(NCCI)) return static_cast<int>(i) + 1;
  return -1;
}

std::vector<std::uint32_t> TCapi20Handler::ConnectedNccis() const {
  std::vector<std::uint32_t> result;
  for (auto& s : slots_) {
    const std::int64_t n = s.Ncci;
    if (s.Used && n >= 0) result.push_back(static_cast<std::uint32_t>(n));
  }
  return result;
}

void TCapi20Handler::ResetBSlot(BSlot& slot) {
  slot.RxBytes = 0;
  slot.TxPending = 0;
  slot.TxQueued = 0;
  slot.Outstanding = 0;
  slot.RxWrite = slot.RxRead = slot.TxWrite = slot.TxSend = 1;
  slot.RxCount = 0;
  for (auto& e : slot.Rx) e.Size = e.ReadOffset = 0;
  // Blocks not yet handed to CAPI are dropped; those it still has to
  // confirm stay "sent" until their confirmation frees them.
  for (auto& e : slot.Tx) {
    int filled = txFilled;
    if (e.State.compare_exchange_strong(filled, txFree)) e.Size = 0;
  }
  slot.Detector.Reset();
}

int TCapi20Handler::AllocBSlot() {
  std::lock_guard alloc(slotAllocMutex_);
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    BSlot& s = slots_[i];
    if (s.Used) continue;
    std::scoped_lock locks(rxLock_, txLock_);
    s.Ncci = -1;
    s.BufferSize = bufferSize_;
    s.Buffers = buffers_;
    ResetBSlot(s);
    for (int k = 0; k < s.Buffers; ++k) {
      auto& rx = s.Rx[static_cast<std::size_t>(k)];
      rx = {};
      rx.Buffer.assign(s.BufferSize, 0);
      auto& tx = s.Tx[static_cast<std::size_t>(k)];
      tx.Size = 0;
      tx.Flags = 0;
      tx.State = txFree;
      tx.Buffer.assign(s.BufferSize, 0);
    }
    s.Used = true;
    return static_cast<int>(i) + 1;
  }
  return -1;
}

void TCapi20Handler::FreeSlot(BSlot& s) {
  std::scoped_lock locks(rxLock_, txLock_, confLock_);
  s.Ncci = -1;
  s.Used = false;
  for (auto& e : s.Rx) {
    e.Size = e.ReadOffset = 0;
    std::vector<std::uint8_t>().swap(e.Buffer);
  }
  for (auto& e : s.Tx) {
    e.Size = 0;
    e.State = txFree;
    std::vector<std::uint8_t>().swap(e.Buffer);
  }
  s.Outstanding = 0;
  s.RxBytes = 0;
  s.TxPending = 0;
  s.TxQueued = 0;
  s.RxCount = 0;
}

void TCapi20Handler::FreeBSlot(std::uint32_t ncci) {
  if (BSlot* s = FindSlot(ncci)) FreeSlot(*s);
}

void TCapi20Handler::FreeAllBSlots() {
  for (auto& s : slots_)
    if (s.Used) FreeSlot(s);
}

// B3 connections -----------------------------------------------------------

bool TCapi20Handler::ConnectB3(const std::string& NCPI) {
  const TCapiCallState st = state_;
  if (st == lsIdle || st == lsSetup) return false;
  const int slot = AllocBSlot();
  if (slot < 0) return false;
  BSlot& s = slots_[static_cast<std::size_t>(slot - 1)];
  {
    std::lock_guard lock(awaitingMutex_);
    awaiting_.Push(slot);
  }
  auto undo = [&] {
    {
      std::lock_guard lock(awaitingMutex_);
      awaiting_.Remove(slot);
    }
    FreeSlot(s);
    TCapiCallState connecting = lsB3Connecting;
    state_.compare_exchange_strong(connecting, st);
  };
  const std::int64_t plci = plci_;
  const std::array<std::uint16_t, 3> wanted = ChosenProtocols();
  if (wanted != ActiveProtocols()) {
    SetActiveProtocols(wanted);
    protocolAsked_ = false;
    const CapiBProtocolType b = BuildBProtocol();
    if (!PutRequest(CAPI_SELECT_B_PROTOCOL, capi::SelectBProtocolReq(static_cast<std::uint32_t>(plci), b))) {
      undo();
      return false;
    }
  }
  // The state changes before the request goes out, so a fast
  // CONNECT_B3_ACTIVE_IND is not overwritten; a hang-up that began
  // meanwhile wins.
  TCapiCallState expected = st;
  if (!state_.compare_exchange_strong(expected, lsB3Connecting)) {
    undo();
    return false;
  }
  if (!PutRequest(CAPI_CONNECT_B3, capi::NcciAndNcpi(static_cast<std::uint32_t>(plci), NCPI))) {
    undo();
    return false;
  }
  return true;
}

bool TCapi20Handler::DisconnectB3(std::uint32_t NCCI, const std::string& NCPI) {
  BSlot* s = FindSlot(NCCI);
  if (!s) return true;
  state_ = lsB3Disconnecting;
  std::uint64_t start = GetTickCount64();
  while (s->Outstanding > 0 && s->Ncci == static_cast<std::int64_t>(NCCI) &&
         GetTickCount64() - start < kB3TimeoutMs)
    ProcessPending();
  PutRequest(CAPI_DISCONNECT_B3, capi::NcciAndNcpi(NCCI, NCPI));
  start = GetTickCount64();
  while (s->Ncci == static_cast<std::int64_t>(NCCI) && GetTickCount64() - start < kB3TimeoutMs) ProcessPending();
  return s->Ncci != static_cast<std::int64_t>(NCCI);
}

void TCapi20Handler::OnConnectB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_CONNECT_B3, CAPI_IND);
  r.Struct();  // NCPI
  if (!r.Ok()) {
    Malformed(CAPI_CONNECT_B3, CAPI_IND);
    PutResponse(CAPI_CONNECT_B3, msgNumber, capi::ConnectB3Resp(ncci, 1, {}));
    return;
  }
  std::string ncpi;
  const bool accept = OnRequestBConnect ? OnRequestBConnect(this, std::string(), ncpi) : true;
  const int slot = accept ? AllocBSlot() : -1;
  if (slot > 0) {
    slots_[static_cast<std::size_t>(slot - 1)].Ncci = ncci;
    PutResponse(CAPI_CONNECT_B3, msgNumber, capi::ConnectB3Resp(ncci, 0, ncpi));
  } else {
    PutResponse(CAPI_CONNECT_B3, msgNumber, capi::ConnectB3Resp(ncci, 1, {}));
  }
}

void TCapi20Handler::OnConnectB3ActiveInd(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
  const std::string ncpi(r.Struct());
  if (!r.Ok()) {
    Malformed(CAPI_CONNECT_B3_ACTIVE, CAPI_IND);
    PutResponse(CAPI_CONNECT_B3_ACTIVE, msgNumber, capi::IdentOnly(ncci));
    return;
  }
  ++b3Count_;
  ncci_ = ncci;
  state_ = lsB3Connected;
  SetActiveProtocols(ChosenProtocols());
  if (OnGetBProtokollEvent) OnGetBProtokollEvent(this, ncpi);
  if (ControllerSupportsDTMF())
    StartDTMF(ncci);
  else
    capiDTMF_ = false;
  PutResponse(CAPI_CONNECT_B3_ACTIVE, msgNumber, capi::IdentOnly(ncci));
  if (SlotOfNcci(ncci) > 0 && OnBConnect) OnBConnect(this, ncci);
}

void TCapi20Handler::OnDisconnectB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_DISCONNECT_B3, CAPI_IND);
  // Honoured even when the rest is broken: the B3 connection is gone.
  const std::uint16_t reason = r.U16();
  const std::string ncpi(r.Struct());
  if (!r.Ok()) Malformed(CAPI_DISCONNECT_B3, CAPI_IND);
  if (OnGetBProtokollEvent) OnGetBProtokollEvent(this, ncpi);
  if (OnBDisconnect) OnBDisconnect(this, ncci, reason);
  FreeBSlot(ncci);
  if (b3Count_ > 0) --b3Count_;
  if (ncci_ == static_cast<std::int64_t>(ncci)) ncci_ = -1;
  const TCapiCallState st = state_;
  // Only the B3 states fall back; a hang-up in progress keeps its state.
  if (b3Count_ == 0 && ConnectedNccis().empty() && st >= lsB3Connecting && st <= lsB3Disconnecting)
    state_ = lsConnected;
  PutResponse(CAPI_DISCONNECT_B3, msgNumber, capi::IdentOnly(ncci));
}

void TCapi20Handler::OnResetB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  if (!r.Ok()) return Malformed(CAPI_RESET_B3, CAPI_IND);
  if (!capi::OptionalStructsOk(r, 1)) {  // NCPI
    Malformed(CAPI_RESET_B3, CAPI_IND);
  } else if (BSlot* s = FindSlot(ncci)) {
    if (capi::TryLockFor(txLock_, kLockWait)) {
      std::lock_guard rx(rxLock_);
      ResetBSlot(*s);
      if (OnBReset) OnBReset(this, ncci);
      txLock_.unlock();
    }
  }
  PutResponse(CAPI_RESET_B3, msgNumber, capi::IdentOnly(ncci));
}

// Receiving -----------------------------------------------------------------

void TCapi20Handler::OnDataB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  r.U32();  // 32-bit data pointer
  const std::uint16_t length = r.U16();
  const std::uint16_t handle = r.U16();
  const std::uint16_t flags = r.U16();
  if (!r.Ok()) {
    // Without the handle no response can return the library's buffer.
    return Malformed(CAPI_DATA_B3, CAPI_IND);
  }
  // libcapi20 delivers a block in a receive buffer of its own, right
  // behind the message, and replaces the data handle by that buffer's
  // number; the response gives the buffer back. A response for a buffer it
  // never delivered makes the library abort the process: an indication
  // whose block is elsewhere (damaged on the way, not the library's) is
  // dropped unanswered.
  if (!d.DataBehindMessage) return Malformed(CAPI_DATA_B3, CAPI_IND);
  // A block longer than the library's buffer cannot be its own: its bytes
  // are not read, but the buffer is returned.
  if (length > BDataBlockSize() || (length > 0 && (!d.Data || d.DataLength != length)))
    Malformed(CAPI_DATA_B3, CAPI_IND);
  else
    ReceiveBData(ncci, d, handle, flags);
  PutResponse(CAPI_DATA_B3, msgNumber, capi::DataB3Resp(ncci, handle));
}

void TCapi20Handler::ReceiveBData(std::uint32_t ncci, const ReceiveDatenType& d, std::uint16_t handle,
                                  std::uint16_t flags) {
  BSlot* s = FindSlot(ncci);
  if (!s) return;
  if (!capi::TryLockFor(rxLock_, kLockWait)) return;
  std::uint32_t kept = 0;
  const std::uint8_t* data = d.Data;
  if (s->Ncci == static_cast<std::int64_t>(ncci) && s->Buffers > 0) {
    // The ring keeps up to Buffers blocks; a new block beyond that drops
    // the oldest unread one.
    if (s->RxCount >= s->Buffers) {
      RxEntry& old = s->Rx[static_cast<std::size_t>(s->RxRead - 1)];
      SubtractClamped(s->RxBytes, old.Size);
      old.Size = old.ReadOffset = 0;
      s->RxRead = Next(s->RxRead, s->Buffers);
      --s->RxCount;
    }
    RxEntry& e = s->Rx[static_cast<std::size_t>(s->RxWrite - 1)];
    kept = std::min<std::uint32_t>(d.DataLength, s->BufferSize);
    if (kept > 0) std::memcpy(e.Buffer.data(), data, kept);
    e.Size = kept;
    e.DataHandle = handle;
    e.Flags = flags;
    e.ReadOffset = 0;
    s->RxBytes += kept;
    s->RxWrite = Next(s->RxWrite, s->Buffers);
    ++s->RxCount;
  }
  rxLock_.unlock();

  if (!capiDTMF_ && b2_ == TProtokolB2::BITTRANS && onReceiveDTMF_ && kept > 0) {
    std::vector<std::int16_t> pcm(kept);
    capi::IsdnALawToLinear(data, pcm.data(), kept);
    std::string keys;
    s->Detector.AddSamples(pcm.data(), kept, keys);
    for (char key : keys) onReceiveDTMF_(this, key);
  }
  if (OnReceive) OnReceive(this, ncci, s->RxBytes);
}

int TCapi20Handler::ReceiveData(std::uint32_t NCCI, void* Buffer, int Size) {
  BSlot* s = FindSlot(NCCI);
  if (!s || Size <= 0) return 0;
  if (!capi::TryLockFor(rxLock_, kLockWait)) return 0;
  std::uint32_t n = 0;
  if (s->Ncci == static_cast<std::int64_t>(NCCI) && s->RxCount > 0) {
    RxEntry& e = s->Rx[static_cast<std::size_t>(s->RxRead - 1)];
    n = std::min<std::uint32_t>(static_cast<std::uint32_t>(Size), e.Size);
    if (n > 0) std::memcpy(Buffer, e.Buffer.data() + e.ReadOffset, n);
    e.Size -= n;
    e.ReadOffset += n;
    SubtractClamped(s->RxBytes, n);
    if (e.Size == 0) {
      s->RxRead = Next(s->RxRead, s->Buffers);
      --s->RxCount;
    }
  }
  rxLock_.unlock();
  return static_cast<int>(n);
}

// Sending -------------------------------------------------------------------

int TCapi20Handler::SendData(std::uint32_t NCCI, const void* Buffer, int Count) {
  BSlot* s = FindSlot(NCCI);
  if (!s) return 0;
  const auto* src = static_cast<const std::uint8_t*>(Buffer);
  const auto mine = [&] { return s->Ncci == static_cast<std::int64_t>(NCCI); };
  int offset = 0;
  while (offset < Count) {
    while (state_ == lsB3Connected && mine() && s->Tx[static_cast<std::size_t>(s->TxWrite - 1)].State != txFree)
      ProcessPending();
    if (state_ != lsB3Connected || !mine()) break;
    if (!capi::TryLockFor(txLock_, kLockWait)) continue;
    TxEntry& e = s->Tx[static_cast<std::size_t>(s->TxWrite - 1)];
    if (!mine()) {
      txLock_.unlock();
      break;
    }
    if (e.State != txFree) {
      txLock_.unlock();
      continue;
    }
    const std::uint32_t chunk = std::min<std::uint32_t>(s->BufferSize, static_cast<std::uint32_t>(Count - offset));
    std::memcpy(e.Buffer.data(), src + offset, chunk);
    e.Size = chunk;
    e.Flags = 0;
    e.State = txFilled;
    s->TxWrite = Next(s->TxWrite, s->Buffers);
    s->TxPending += chunk;
    ++s->TxQueued;
    txLock_.unlock();
    offset += static_cast<int>(chunk);
    SendQueuedData(NCCI);
  }
  return Count;
}

void TCapi20Handler::SendQueuedData(std::uint32_t ncci) {
  BSlot* s = FindSlot(ncci);
  if (!s) return;
  const int limit = std::max(1, static_cast<int>(BDataBlocks()) - 1);
  for (;;) {
    if (s->Outstanding >= limit) return;
    if (!capi::TryLockFor(txLock_, kLockWait)) continue;
    const int index = s->TxSend - 1;
    TxEntry& e = s->Tx[static_cast<std::size_t>(index)];
    if (e.State != txFilled || s->Ncci != static_cast<std::int64_t>(ncci)) {
      txLock_.unlock();
      return;
    }
    // Marked sent before the request goes out: its confirmation may come
    // before PutRequest returns.
    e.State = txSent;
    ++s->Outstanding;
    SubtractClamped(s->TxQueued, 1);
    s->TxSend = Next(s->TxSend, s->Buffers);
    const bool ok = PutRequest(
        CAPI_DATA_B3, capi::DataB3Req(ncci, e.Buffer.data(), static_cast<std::uint16_t>(e.Size),
                                      static_cast<std::uint16_t>(index), e.Flags));
    if (!ok) {
      // The block is lost; free its entry so the sender does not wait for
      // a confirmation that never comes.
      std::lock_guard conf(confLock_);
      SubtractClamped(s->Outstanding, 1);
      SubtractClamped(s->TxPending, e.Size);
      e.Size = 0;
      e.State = txFree;
      txLock_.unlock();
      return;
    }
    txLock_.unlock();
  }
}

void TCapi20Handler::OnDataB3Conf(const ReceiveDatenType& d, unsigned /*info*/) {
  capi::ParamReader r(d.Params);
  const std::uint32_t ncci = r.U32();
  const std::uint16_t handle = r.U16();
  BSlot* s = FindSlot(ncci);
  if (!s) return;
  {
    std::lock_guard conf(confLock_);
    if (handle >= s->Buffers || s->Tx[handle].State != txSent) {
      DoError(CAPI_DATA_B3, CAPI_CONF, capi::kIllegalParameterCoding);
      return;
    }
    TxEntry& e = s->Tx[handle];
    SubtractClamped(s->Outstanding, 1);
    SubtractClamped(s->TxPending, e.Size);
    e.Size = 0;
    e.State = txFree;
  }
  if (OnSend) OnSend(this, ncci);
  // Most confirmations find nothing queued (a block is sent as it is
  // written): the send lock is then left to the writers.
  if (s->TxQueued > 0) SendQueuedData(ncci);
}

bool TCapi20Handler::SendRoomWanted() const {
  const int limit = std::max(1, static_cast<int>(BDataBlocks()) - 1);
  for (const auto& s : slots_)
    if (s.Used && (s.Outstanding >= limit || s.TxQueued > 0)) return true;
  return false;
}

bool TCapi20Handler::ConfirmationUrgent() const {
  // After its next confirmation the exchange still holds two blocks to play:
  // that confirmation can wait for the next round of the two lines' blocks
  // (they come as fast as this line's blocks go), and the waiting block goes
  // out then, before the line runs dry. An exchange that plays this line a
  // little behind keeps a block waiting for the whole call: waking for each
  // of its confirmations would cost a wake-up a tick.
  for (const auto& s : slots_)
    if (s.Used && s.TxQueued > 0 && s.Outstanding < kUnconfirmedToDefer) return true;
  return false;
}

bool TCapi20Handler::SendEntryFree(std::uint32_t NCCI) const {
  const BSlot* s = FindSlot(NCCI);
  if (!s || s->Buffers <= 0) return false;
  const int write = s->TxWrite;
  return write >= 1 && write <= s->Buffers && s->Tx[static_cast<std::size_t>(write - 1)].State == txFree;
}

unsigned TCapi20Handler::PendingSendBytes(std::uint32_t NCCI) const {
  const BSlot* s = FindSlot(NCCI);
  return s ? s->TxPending.load() : 0;
}
