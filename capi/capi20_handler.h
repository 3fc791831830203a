#pragma once
// One ISDN line endpoint: a CAPI application that handles one call at a
// time with up to four B3 connections, its B-channel data path and DTMF.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "capi/capi20_base.h"
#include "capi/dtmf_detector.h"
#include "capi/fifo_buffer.h"

// Scoped, so that short names like MODEM, PPP, X25 and Display stay out of
// every includer (X11 alone declares a Display). Each value is the CAPI
// protocol number of the same position.
enum class TProtokolB1 : std::uint16_t {
  HDLC_64K, TRANS_64K, V110_ASYNCH, V110_SYNCH, T30_B1, INV_HDLC_64K, ADD_56K, MODEM, ASYNCH_MODEM, SYNCH_MODEM,
  B1_None
};
enum class TProtokolB2 : std::uint16_t {
  X75, BITTRANS, SDLC, LAPD, T30_B2, PPP, B2_TRANSPARENT, B2_MODEM, X75_V42, V120_ASYNCH, V120_V42,
  V120_TRANSPARENT, B2_None
};
enum class TProtokolB3 : std::uint16_t {
  B3_TRANSPARENT, T90NL, ISO8208, X25, T30_B3, T30_EXT, B3_RESERVE, B3_MODEM, B3_None
};
// The CAPI protocol number a choice stands for.
constexpr std::uint16_t ProtocolNumber(TProtokolB1 p) { return static_cast<std::uint16_t>(p); }
constexpr std::uint16_t ProtocolNumber(TProtokolB2 p) { return static_cast<std::uint16_t>(p); }
constexpr std::uint16_t ProtocolNumber(TProtokolB3 p) { return static_cast<std::uint16_t>(p); }

enum class TCapiInfo {
  Gebuehren, DatumZeit, Display, UserToUser, Facilities, DisconnectCause, RufStatus, CalledNumber, CannelID,
  EarlyB3, Redirecting
};
using TInfoSet = std::set<TCapiInfo>;

enum TCapiCallState : int {
  lsIdle = 0, lsSetup = 1, lsConnected = 2, lsB3Connecting = 3, lsB3Connected = 4, lsB3Disconnecting = 5,
  lsDisconnecting = 6
};
enum TCallDirection : int { cdNone = 0, cdOutgoing = 1, cdIncoming = 2 };

// Ring answers.
inline constexpr unsigned RingAccept = 0;
inline constexpr unsigned RingHold = 0xF000;
inline constexpr unsigned RingIgnore = 0xF001;
// Reason given to the events when the application is released.
inline constexpr unsigned ReasonReleased = 0x8005;

// What the ring event gets; the strings hold the octets of the CONNECT_IND
// structs as received (type and presentation octets first).
struct TCallDaten {
  std::uint8_t ServiceKind = 0;
  std::uint32_t CIP = 0;
  std::string CallingPartyNumber;
  std::string CallingPartySubaddress;
  std::string CalledPartyNumber;
  std::string CalledPartySubaddress;
};

inline constexpr std::array<std::uint16_t, 10> ServiceCIPTable = {0, 1, 4, 16, 17, 18, 2, 8, 7, 0};
std::uint8_t CIPServiceKind(std::uint32_t cip);

class TCapi20Handler;
using TCapiConfirmEvent = std::function<void(TCapi20Handler* Sender, std::uint8_t CommandID,
                                             const ReceiveDatenType& Daten, unsigned& ErrorCode, bool& Done)>;
using TCapiIndicationEvent = std::function<void(TCapi20Handler* Sender, std::uint8_t CommandID, std::uint16_t MsgID,
                                                const ReceiveDatenType& Daten, bool& Done)>;
using TCapiRingEvent = std::function<unsigned(TCapi20Handler* Sender, const TCallDaten& CallDaten)>;
using TCapiNotifyEvent = std::function<void(TCapi20Handler* Sender)>;
using TCapiDisconnectEvent = std::function<void(TCapi20Handler* Sender, unsigned Grund)>;
using TCapiRequestBConnectEvent =
    std::function<bool(TCapi20Handler* Sender, const std::string& DestNCPI, std::string& NCPI)>;
using TCapiNcciEvent = std::function<void(TCapi20Handler* Sender, std::uint32_t NCCI)>;
using TCapiBDisconnectEvent = std::function<void(TCapi20Handler* Sender, std::uint32_t NCCI, unsigned Grund)>;
using TCapiReceiveEvent = std::function<void(TCapi20Handler* Sender, std::uint32_t NCCI, unsigned RxBytes)>;
using TCapiInfoEvent = std::function<void(TCapi20Handler* Sender, unsigned Info, std::string& InfoDaten)>;
using TCapiSetBProtokollEvent = std::function<void(TCapi20Handler* Sender, CapiBProtocolType& ProtokollParam)>;
using TCapiGetBProtokollEvent = std::function<void(TCapi20Handler* Sender, const std::string& NCPI)>;
using TCapiFacilityEvent = std::function<void(TCapi20Handler* Sender, std::uint32_t NCCI, unsigned Selector,
                                              const std::string& Parameter)>;
using TCapiDTMFEvent = std::function<void(TCapi20Handler* Sender, char Taste)>;

class TCapi20Handler : public TCapi20Base {
public:
  explicit TCapi20Handler(capi::CapiBinding functions = nullptr);
  ~TCapi20Handler() override;

  void Assign(const TCapi20Handler& source);

  // Operations.
  bool Listen(std::uint16_t Services);
  // The services the line listens for again whenever one of its calls is
  // cleared (0: none). The listen request goes out within the clearing:
  // before our own clearing request, or before the answer to the
  // exchange's, so that the next call finds the line listening as soon as
  // the last one is gone.
  void SetListenAfterClearing(std::uint16_t Services) { listenAfterClearing_ = Services; }
  // Both at once: listens for the services now (0: stops listening, when
  // registered) and again after each clearing. Ordered with a clearing's
  // listen on another thread: the line never listens after a switch to 0.
  void SetListening(std::uint16_t Services);
  bool Dial(const std::string& CalledNumber, const std::string& CalledSubAddress, std::uint8_t Service);
  void AnswerCall(unsigned Reject);
  bool HangUp();
  TCapiCallState GetCallState() const { return state_; }
  TCallDirection Direction() const { return direction_; }
  bool ConnectB3(const std::string& NCPI);
  bool DisconnectB3(std::uint32_t NCCI, const std::string& NCPI);
  void StartDTMF(std::uint32_t NCCI);
  void StopDTMF(std::uint32_t NCCI);
  void GetBProtocol(CapiBProtocolType& Param);

  // B-channel data.
  int ReceiveData(std::uint32_t NCCI, void* Buffer, int Size);
  int SendData(std::uint32_t NCCI, const void* Buffer, int Count);
  unsigned PendingSendBytes(std::uint32_t NCCI) const;
  // The next send entry of the connection is free (SendData would not wait).
  bool SendEntryFree(std::uint32_t NCCI) const;

  // Properties.
  std::string Version() const { return "2.21"; }
  TProtokolB1 B1Protokol() const { return b1_; }
  void SetB1Protokol(TProtokolB1 v);
  TProtokolB2 B2Protokol() const { return b2_; }
  void SetB2Protokol(TProtokolB2 v);
  TProtokolB3 B3Protokol() const { return b3_; }
  void SetB3Protokol(TProtokolB3 v);
  int Buffers() const { return buffers_; }
  void SetBuffers(int v);
  unsigned BufferSize() const { return bufferSize_; }
  void SetBufferSize(unsigned v);
  const TInfoSet& Infos() const { return infos_; }
  void SetInfos(const TInfoSet& v);
  std::uint32_t InfoMask() const { return infoMask_; }
  const std::string& OwnNumber() const { return ownNumber_; }
  void SetOwnNumber(const std::string& v) { ownNumber_ = v.substr(0, 32); }
  bool AutoBConnect() const { return autoBConnect_; }
  void SetAutoBConnect(bool v) { autoBConnect_ = v; }
  bool NebenStelle() const { return nebenStelle_; }
  void SetNebenStelle(bool v) { nebenStelle_ = v; }
  const std::string& AmtNr() const { return amtNr_; }
  void SetAmtNr(const std::string& v) { amtNr_ = v.substr(0, 32); }
  unsigned ExternLen() const { return externLen_; }
  void SetExternLen(unsigned v) { externLen_ = v; }
  bool CapiDTMF() const { return capiDTMF_; }
  void SetCapiDTMF(bool v);
  const std::string& OwnSubAdr() const { return ownSubAdr_; }
  void SetOwnSubAdr(const std::string& v) { ownSubAdr_ = v.substr(0, 32); }
  const TCapiDTMFEvent& OnReceiveDTMF() const { return onReceiveDTMF_; }
  void SetOnReceiveDTMF(TCapiDTMFEvent handler);

  // Call state.
  std::int64_t PLCI() const { return plci_; }
  std::int64_t NCCI() const { return ncci_; }
  int B3Count() const { return b3Count_; }
  int HeldMsgNumber() const { return heldMsgNumber_; }

  // Events.
  TCapiConfirmEvent OnConfirm;
  TCapiIndicationEvent OnIndication;
  TCapiDisconnectEvent OnDisconnect;
  TCapiBDisconnectEvent OnBDisconnect;
  TCapiRingEvent OnRing;
  TCapiNotifyEvent OnConnect;
  TCapiRequestBConnectEvent OnRequestBConnect;
  TCapiNcciEvent OnBConnect;
  TCapiNcciEvent OnBReset;
  TCapiReceiveEvent OnReceive;
  TCapiNcciEvent OnSend;
  TCapiInfoEvent OnInfo;
  TCapiSetBProtokollEvent OnSetBProtokollEvent;
  TCapiGetBProtokollEvent OnGetBProtokollEvent;
  TCapiFacilityEvent OnFacility;

  // Slot queries for the gateways and tests: the slot (1..4) with the
  // NCCI, or -1.
  int SlotOfNcci(std::uint32_t NCCI) const;
  // The NCCIs of the slots that are connected (in slot order).
  std::vector<std::uint32_t> ConnectedNccis() const;

protected:
  void DropConnections() override;
  bool SendRoomWanted() const override;
  bool ConfirmationUrgent() const override;
  void HandleIndication(std::uint8_t Command, std::uint16_t MsgNumber, ReceiveDatenType& Daten) override;
  void HandleConfirmation(std::uint8_t Command, std::uint16_t MsgNumber, ReceiveDatenType& Daten) override;

private:
  struct RxEntry {
    std::uint32_t Size = 0;  // bytes left to read
    std::uint16_t DataHandle = 0;
    std::uint32_t ReadOffset = 0;
    std::uint16_t Flags = 0;
    std::vector<std::uint8_t> Buffer;
  };
  enum TxState : int { txFree = 0, txFilled = 1, txSent = 2 };
  struct TxEntry {
    std::uint32_t Size = 0;
    std::uint16_t Flags = 0;
    std::atomic<int> State{txFree};
    std::vector<std::uint8_t> Buffer;
  };
  struct BSlot {
    std::atomic<bool> Used{false};
    std::atomic<std::int64_t> Ncci{-1};
    std::atomic<int> Outstanding{0};
    std::atomic<std::uint32_t> RxBytes{0};
    std::atomic<std::uint32_t> TxPending{0};
    std::atomic<int> TxQueued{0};  // filled send entries not yet handed to CAPI
    int RxWrite = 1, RxRead = 1, RxCount = 0;
    std::atomic<int> TxWrite{1};  // read by the gateways (SendEntryFree) without the lock
    int TxSend = 1;
    unsigned BufferSize = 0;
    int Buffers = 0;
    TDTMFDetector Detector;
    std::array<RxEntry, 8> Rx;
    std::array<TxEntry, 8> Tx;
  };

  // Slots (1-based numbers as the line reports them).
  int AllocBSlot();
  void ResetBSlot(BSlot& slot);
  void FreeBSlot(std::uint32_t ncci);
  void FreeSlot(BSlot& slot);
  void FreeAllBSlots();
  BSlot* FindSlot(std::uint32_t ncci);
  const BSlot* FindSlot(std::uint32_t ncci) const;
  void SendQueuedData(std::uint32_t ncci);
  void ReceiveBData(std::uint32_t ncci, const ReceiveDatenType& daten, std::uint16_t handle, std::uint16_t flags);

  void SendConnectResponse(unsigned reject, std::uint32_t plci, std::uint16_t msgNumber);
  CapiBProtocolType BuildBProtocol();
  void ResetCall();
  // Waits until the call on plci is cleared; after the hang-up time-out it
  // resets the line and returns false.
  bool WaitForCleared(std::int64_t plci);

  // Indications and confirmations by command.
  void OnConnectInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnConnectActiveInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnDisconnectInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnInfoInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnFacilityInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnConnectB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnConnectB3ActiveInd(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnDisconnectB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnDataB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnResetB3Ind(std::uint16_t msgNumber, const ReceiveDatenType& d);
  void OnDataB3Conf(const ReceiveDatenType& d, unsigned info);
  void Malformed(std::uint8_t command, std::uint8_t sub);

  TProtokolB1 b1_ = TProtokolB1::HDLC_64K;
  TProtokolB2 b2_ = TProtokolB2::X75;
  TProtokolB3 b3_ = TProtokolB3::B3_TRANSPARENT;
  int buffers_ = 4;
  unsigned bufferSize_ = 2048;
  TInfoSet infos_;
  std::uint32_t infoMask_ = 0;
  std::string ownNumber_, amtNr_, ownSubAdr_;
  bool autoBConnect_ = true;
  bool nebenStelle_ = false;
  unsigned externLen_ = 3;
  std::atomic<bool> capiDTMF_{false};
  TCapiDTMFEvent onReceiveDTMF_;

  std::atomic<TCapiCallState> state_{lsIdle};
  std::atomic<TCallDirection> direction_{cdNone};
  std::atomic<std::int64_t> plci_{-1};
  std::atomic<std::int64_t> ncci_{-1};
  std::atomic<int> b3Count_{0};
  std::atomic<int> heldMsgNumber_{-1};
  // The held call was refused: the exchange clears it itself.
  std::atomic<bool> refused_{false};
  std::atomic<bool> connectConfirmed_{false};
  std::atomic<bool> dialSucceeded_{false};  // the CONNECT_CONF of the last Dial had info 0
  std::atomic<int> dialMsgNumber_{-1};  // the CONNECT_REQ that Dial waits for
  std::atomic<bool> protocolAsked_{false};
  // The protocols last sent (SELECT_B_PROTOCOL is needed when they differ).
  std::array<std::uint16_t, 3> ActiveProtocols() const;
  void SetActiveProtocols(const std::array<std::uint16_t, 3>& p);
  mutable std::mutex protocolMutex_;
  std::array<std::uint16_t, 3> activeProtocols_{ProtocolNumber(TProtokolB1::B1_None),
                                                ProtocolNumber(TProtokolB2::B2_None),
                                                ProtocolNumber(TProtokolB3::B3_None)};
  // The protocols chosen now, as sent.
  std::array<std::uint16_t, 3> ChosenProtocols() const {
    return {ProtocolNumber(b1_), ProtocolNumber(b2_), ProtocolNumber(b3_)};
  }
  // The services last listened for: the CAPI thread listens for none as a
  // call's B channel connects while the GUI thread may switch them.
  std::atomic<std::uint16_t> services_{0};
  std::atomic<std::uint16_t> listenAfterClearing_{0};
  // Orders SetListening with the listen of a clearing.
  std::mutex listenMutex_;
  void ListenAgainForClearing();

  std::array<BSlot, 4> slots_;
  TFiFoBuffer awaiting_{128};
  std::mutex awaitingMutex_;
  // The receive and send locks; every wait for them is bounded. Lock order:
  // the send lock, then the receive lock, then confLock_; a put made under
  // the send lock (or listenMutex_) takes the library's lock last
  // (library_lock.h).
  mutable std::mutex rxLock_;
  mutable std::mutex txLock_;
  std::mutex confLock_;
  std::mutex slotAllocMutex_;
};
