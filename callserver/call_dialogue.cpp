/*
 * Joins the two CAPI lines, the prompt player, the key handling and the deadlines into the
 * dialogue of a call. The CAPI threads enter through the handlers set in BindLines: a ring is
 * claimed, matched to a user and answered in place, received audio goes straight to the other
 * leg's gateway, and the target's clearings are posted as engine messages. HandleMessage and Timer
 * run the dialogue steps, neither starting inside a step that is still waiting. The dialogue's
 * state lives in the engine's fields, which the threads share under its recursive lock; Unlocked
 * gives that lock up completely around a wait. Recording copies the caller's audio under a lock of
 * its own.
 */
#include "callserver/call_dialogue.h"

#include "capi/capi20_handler.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <thread>

#include "callserver/audio_gateway.h"
#include "callserver/call_engine.h"
#include "callserver/deadline_timer.h"
#include "callserver/dialog_state.h"
#include "callserver/dm_call_center.h"
#include "callserver/dtmf_dialogue.h"
#include "callserver/engine_messages.h"
#include "callserver/prompt_player.h"
#include "callserver/ring_evaluation.h"
#include "callserver/settings_file.h"
#include "callserver/shared_mem.h"
#include "callserver/ui_services.h"
#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/component/stream.h"
#include "platform/data/field.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "platform/thread_handover.h"
#include "texttable/dial_string.h"
#include "texttable/txt_dataset.h"

namespace callserver {

namespace {

// Depth of the engine lock held by this thread through TEngineLock.
thread_local int t_lockDepth = 0;

// Counts the levels this thread holds, because a recursive mutex does not reveal its depth and
// Unlocked must release exactly that many. A level taken on the engine lock directly is not
// counted and stays locked through Unlocked.
class TEngineLock {
public:
  explicit TEngineLock(std::recursive_mutex& m) : m_(m) {
    m_.lock();
    ++t_lockDepth;
  }
  ~TEngineLock() {
    --t_lockDepth;
    m_.unlock();
  }
  TEngineLock(const TEngineLock&) = delete;
  TEngineLock& operator=(const TEngineLock&) = delete;

private:
  std::recursive_mutex& m_;
};

// Cuts blanks and control characters from both ends; " 12 " gives b = 1 and e = 3, hence "12". The
// cast keeps bytes from 0x80 up from comparing as negative, which would trim them too. A string of
// blanks ends with b == e and gives an empty one.
std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Must list the same messages as the switch in HandleMessage: one that is missing here is turned
// away before it reaches its case.
bool IsDialogueMessage(unsigned msg) {
  switch (msg) {
    case WM_CALLER_CONNECTED:
    case WM_CALLER_DISCONNECTED:
    case WM_TARGET_CONNECTED:
    case WM_TARGET_DISCONNECTED:
    case WM_DTMF_KEY:
    case WM_CALLBACK_DUE:
    case WM_DIAL_TARGET:
    case WM_CONNECT_TARGET:
      return true;
    default:
      return false;
  }
}

// False as well when there is no application object, so UpdateDisplay then takes the queued path.
bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

constexpr int kClaimWaitMs = 100;
// The deadline timer's tick.
constexpr unsigned kTickMs = 100;

}  // namespace

TCallDialogue::TCallDialogue(TfMain& engine)
    : e_(engine),
      vars_{engine.DialogState,     engine.InputDigits,      engine.TargetNumber,     engine.CallbackNumber,
            engine.CurrentUserId,   engine.WrongPinCount,    engine.CallbackRetries,  engine.ForceCallback,
            engine.CallerCleared,   engine.DisconnectCode,   engine.IdleDeadline,     engine.DigitDeadline,
            engine.CallbackDeadline, engine.AnnounceDeadline, engine.CallbackKeyDeadline} {
  // The order of construction matters from here on: the handlers set by BindLines use the gateways
  // without a null test, the player works on prompts_, and the timer starts last, when all that
  // its tick touches exists.
  callerGateway_ = std::make_unique<TCapiGateway>(-1, &e_.CapiVerbindung1());
  targetGateway_ = std::make_unique<TCapiGateway>(-2, &e_.CapiVerbindung2());
  prompts_ = std::make_unique<TPlayStack>();
  dtmf_ = std::make_unique<TDtmfDialogue>(vars_, *this);
  deadlines_ = std::make_unique<TDeadlineTimer>(vars_, *this, [this](char k) { dtmf_->HandleKey(k); });
  BindLines();
  player_ = std::make_unique<TPlayWaveThread>(*prompts_);
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(kTickMs);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { GuardedCall([this] { Timer(); }); });
  timer_->start();
}

TCallDialogue::~TCallDialogue() { Shutdown(); }

// May be called more than once; the destructor calls it again and only the first call acts. The
// flag goes up first, so rings, received audio, the caller's clearing, messages and ticks that
// begin later do nothing. The player stops and the prompt queue is dropped before the gateways are
// cleared, so no prompt refills them.
void TCallDialogue::Shutdown() {
  if (shutDown_.exchange(true)) return;
  timer_->stop();
  player_->Stop();
  prompts_->AbortAll();
  callerGateway_->StopSending();
  targetGateway_->StopSending();
  callerGateway_->ClearBuffer();
  targetGateway_->ClearBuffer();
}

void TCallDialogue::BindLines() {
  TCapi20Handler& l1 = e_.CapiVerbindung1();
  TCapi20Handler& l2 = e_.CapiVerbindung2();
  // Handlers on the CAPI threads hand their exceptions to the application's
  // hook (which hangs up and logs) instead of letting them into the line.
  l1.OnRing = [this](TCapi20Handler* line, const TCallDaten& call) -> unsigned {
    // A ring that finds the line free holds it from here on: the line shows
    // the call only once this answer is given, and the deadlines the ring
    // sets must not meet a line that looks free meanwhile.
    const bool fresh = line->GetCallState() == lsIdle;
    if (fresh) callerRingTaken_ = true;
    // This answer stands if the dialogue is shut down or the ring handler throws before it returns
    // one. It is none of the three answers that keep the call, so a fresh ring then gives the line
    // free again.
    unsigned answer = 1;
    if (!shutDown_) GuardedCall([&] { answer = CapiVerbindung1Ring(call); });
    // Only the ring that took the line may release it: a second ring during a call has fresh ==
    // false and must leave the first call's mark alone. For an accepted, held or ignored ring the
    // mark stays up until the line's OnDisconnect.
    if (fresh && answer != RingAccept && answer != RingHold && answer != RingIgnore) callerRingTaken_ = false;
    return answer;
  };
  // The gateway is bound on the CAPI thread, before any audio of the new
  // connection arrives; then the engine's own handling (posting).
  auto bindCaller = l1.OnBConnect;
  // The handler installed before is copied into the lambda and called last. The serial rises
  // before that, so whatever the engine posts for this connection already belongs to the new
  // number.
  l1.OnBConnect = [this, bindCaller](TCapi20Handler* sender, std::uint32_t ncci) {
    ++callerSerial_;
    callerGateway_->Bind(ncci);
    if (bindCaller) bindCaller(sender, ncci);
  };
  auto bindTarget = l2.OnBConnect;
  l2.OnBConnect = [this, bindTarget](TCapi20Handler* sender, std::uint32_t ncci) {
    targetGateway_->Bind(ncci);
    if (bindTarget) bindTarget(sender, ncci);
  };
  // The outgoing leg's clearings carry the caller's call they belonged to,
  // so that a late one does not act on the next caller's dialogue.
  l2.OnDisconnect = [this](TCapi20Handler*, unsigned reason) {
    e_.PostMessage(WM_TARGET_DISCONNECTED, static_cast<std::intptr_t>(reason),
                   static_cast<std::intptr_t>(callerSerial_.load()) << 8);
  };
  // The second parameter packs two values: bit 0 tells a cleared B channel (1) from a cleared call
  // (0), and the caller's serial starts at bit 8. With serial 5 the call's clearing carries 1280
  // and the B channel's 1281.
  l2.OnBDisconnect = [this](TCapi20Handler*, std::uint32_t, unsigned reason) {
    e_.PostMessage(WM_TARGET_DISCONNECTED, static_cast<std::intptr_t>(reason),
                   1 | (static_cast<std::intptr_t>(callerSerial_.load()) << 8));
  };
  l1.OnDisconnect = [this](TCapi20Handler*, unsigned reason) {
    callerRingTaken_ = false;  // the line goes back to idle right after
    if (!shutDown_) GuardedCall([&] { CapiVerbindung1Disconnect(reason); });
  };
  l1.OnReceive = [this](TCapi20Handler*, std::uint32_t, unsigned count) {
    if (!shutDown_) GuardedCall([&] { WMCallerAudio(count); });
  };
  l2.OnReceive = [this](TCapi20Handler*, std::uint32_t, unsigned count) {
    if (!shutDown_) GuardedCall([&] { WMTargetAudio(count); });
  };
}

// ---- messages ------------------------------------------------------------------------

std::intptr_t TCallDialogue::HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  if (shutDown_ || !IsDialogueMessage(msg)) return 0;
  if (handlerDepth_ > 0) {
    // A handler is waiting on a line and the event loop runs meanwhile:
    // this message is handled after it, not inside it.
    e_.PostMessage(msg, wParam, lParam);
    // The 0 returned here only means that the message was put back; the result of its later
    // handling does not reach this caller.
    return 0;
  }
  ++handlerDepth_;
  // Lowers the depth on each way out, exceptions included; a depth left above zero would make
  // every later dialogue message be posted again for ever and every tick be skipped. It is
  // declared before the lock, so the lock is released first.
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{handlerDepth_};
  TEngineLock lock(e_.EngineLock());
  switch (msg) {
    case WM_CALLER_CONNECTED: WMCallerConnected(wParam, lParam); return 0;
    case WM_CALLER_DISCONNECTED: WMCallerDisconnected(wParam, lParam); return 0;
    case WM_TARGET_CONNECTED: WMTargetConnected(wParam, lParam); return 0;
    case WM_TARGET_DISCONNECTED: WMTargetDisconnected(wParam, lParam); return 0;
    case WM_DTMF_KEY: dtmf_->HandleKey(static_cast<char>(wParam)); return 0;
    case WM_CALLBACK_DUE: WMCallbackDue(); return 0;
    case WM_DIAL_TARGET: return WMDialTarget();
    case WM_CONNECT_TARGET: WMConnectTarget(); return 0;
    default: return 0;
  }
}

// A tick that meets a running handler is dropped, not made up for. Nothing is lost by that, since
// the deadlines are absolute tick counts and are still due at the next tick. The tick raises the
// depth itself, so messages that arrive while it waits on a line are put back.
void TCallDialogue::Timer() {
  if (shutDown_ || handlerDepth_ > 0) return;
  ++handlerDepth_;
  struct Leave {
    int& depth;
    ~Leave() { --depth; }
  } leave{handlerDepth_};
  TEngineLock lock(e_.EngineLock());
  deadlines_->Tick();
  // Nothing can fall due: the timer rests (an idle server sleeps) until a
  // message of the engine wakes it.
  if (Quiet()) {
    timer_->stop();
    return;
  }
  // The ticks that only count are not waited for one by one: during a call
  // the thread wakes for the checks, not ten times a second.
  ScheduleNextTick();
}

// Stretches the interval to the next check: 5 ticks to go make 500 ms. The count has to be read
// before SkipToChecks moves past those ticks. The interval is set only when it differs, because
// setting it on a running QTimer restarts the timer.
void TCallDialogue::ScheduleNextTick() {
  const int interval = static_cast<int>(kTickMs * deadlines_->TicksToChecks());
  deadlines_->SkipToChecks();
  if (timer_->interval() != interval) timer_->setInterval(interval);
}

// A deadline of 0 means none is set. Whatever the tick has to watch must be tested here: a
// deadline left out would never fall due once the timer has stopped.
bool TCallDialogue::Quiet() const {
  return e_.IdleDeadline == 0 && e_.DigitDeadline == 0 && e_.CallbackDeadline == 0 && e_.AnnounceDeadline == 0 &&
         e_.CallbackKeyDeadline == 0 && e_.DialogState == dsIdle && e_.CapiVerbindung1().GetCallState() == lsIdle &&
         e_.CapiVerbindung2().GetCallState() == lsIdle && !prompts_->HasChunks();
}

// Does nothing while the timer runs, so the current interval is kept. A QTimer can only be started
// on its own thread, which is why the ring handler posts WM_WAKE_DEADLINES instead of calling
// this.
void TCallDialogue::WakeTimer() {
  if (shutDown_ || !timer_ || timer_->isActive()) return;
  ScheduleNextTick();
  timer_->start();
}

// Runs fn without the engine lock, however deeply this thread holds it: at depth 2 it unlocks
// twice, runs fn and locks twice again. The depth is 0 meanwhile, so locks taken inside fn count
// afresh. Relock restores everything even if fn throws. Other threads may change the engine's
// state in between, so callers must not rely on values read before.
void TCallDialogue::Unlocked(const std::function<void()>& fn) {
  const int depth = t_lockDepth;
  for (int i = 0; i < depth; ++i) e_.EngineLock().unlock();
  t_lockDepth = 0;
  struct Relock {
    TfMain& e;
    int depth;
    ~Relock() {
      for (int i = 0; i < depth; ++i) e.EngineLock().lock();
      t_lockDepth = depth;
    }
  } relock{e_, depth};
  fn();
}

// ---- ring ------------------------------------------------------------------------------

unsigned TCallDialogue::CapiVerbindung1Ring(const TCallDaten& call) {
  TCapi20Handler& line = e_.CapiVerbindung1();
  // A call is in progress: busy, and the running call's numbers stay as
  // they are.
  if (line.GetCallState() == lsB3Connected) return 3;
  // CAPI puts one byte of number type and plan before the digits of the called number, and a
  // second one for presentation and screening before those of the calling number. Hence one byte
  // is cut here and two below; a value with nothing behind them gives an empty number.
  const std::string calledMsn = e_.DataModule().ExternalToInternalMsn(
      static_cast<int>(line.Controller()), call.CalledPartyNumber.size() > 1 ? call.CalledPartyNumber.substr(1) : "");
  const std::string caller = Trim(call.CallingPartyNumber.size() > 2 ? call.CallingPartyNumber.substr(2) : "");
  {
    TEngineLock lock(e_.EngineLock());
    e_.WildcardCaller = false;
    e_.CallbackNumber.clear();
    callbackChosen_.clear();
    callbackRewritten_.clear();
    e_.CalledMsn = calledMsn;
    e_.CallerNumber = caller;
    // The previous ring's claim ends here, before a claim for the new caller is tried.
    e_.ClaimEvent.reset();
  }
  // The claim: another instance that holds it keeps the call.
  auto claim = std::make_unique<TClaimLock>(caller);
  bool claimed = claim->TryClaim();
  // Sleeps at most ten times for 10 ms, which makes eleven tries in about 100 ms. The engine lock
  // is not held here, so the GUI thread and the audio go on during the wait.
  for (int waited = 0; !claimed && waited < kClaimWaitMs; waited += 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    claimed = claim->TryClaim();
  }
  if (!claimed) return RingHold;
  {
    TEngineLock lock(e_.EngineLock());
    // The engine keeps the claim beyond this function; the next ring that gets past the busy test
    // replaces it.
    e_.ClaimEvent = std::move(claim);
  }
  e_.PostMessage(WM_CALLER_NUMBER, 0, 0);
  return EvaluateRing(call.ServiceKind);
}

// Needs the engine lock, as it moves the cursor of the shared dataset and leaves it at the end;
// whoever needs a certain user must locate the row again. The copies stay valid after the lock is
// released. Used is not filled here but by EvaluateRing. An inactive dataset gives an empty list,
// so the ring is decided without users.
std::vector<TRingUser> TCallDialogue::RingUsers() {
  std::vector<TRingUser> users;
  TtxtDataset& u = e_.UserInfo();
  if (!u.Active()) return users;
  for (u.First(); !u.Eof(); u.Next()) {
    TRingUser r;
    r.Id = u.FieldByName("ID")->AsInteger();
    r.Callback = u.FieldByName("Callback")->AsString();
    r.UseMsn = u.FieldByName("USE_MSN")->AsString();
    r.Name = u.FieldByName("Name")->AsString();
    r.Tage = u.FieldByName("Tage")->AsString();
    r.Von = u.FieldByName("Von")->IsNull() ? 0.0 : u.FieldByName("Von")->AsDateTime();
    r.Bis = u.FieldByName("Bis")->IsNull() ? 0.0 : u.FieldByName("Bis")->AsDateTime();
    r.Limit = u.FieldByName("Limit")->AsInteger();
    r.CallThrough = u.FieldByName("CallThrough")->AsInteger();
    r.CallTo = u.FieldByName("CallTo")->AsString();
    r.CbMsn = u.FieldByName("CB_MSN")->AsString();
    r.CbMode = u.FieldByName("CB_Mode")->AsInteger();
    r.CbForce = u.FieldByName("CB_Force")->AsInteger();
    r.CbUseMsn = u.FieldByName("CB_USE_MSN")->AsString();
    users.push_back(std::move(r));
  }
  return users;
}

unsigned TCallDialogue::EvaluateRing(unsigned serviceKind) {
  TCapi20Handler& line = e_.CapiVerbindung1();
  // The users, then their talk time as the settings hold it at this ring. The
  // settings are read with the engine lock released: in the multi-instance
  // mode they come from the instance server, and the GUI thread, while it
  // waits for that server, handles its events, which take the engine lock.
  std::vector<TRingUser> users;
  {
    TEngineLock lock(e_.EngineLock());
    users = RingUsers();
  }
  // Only users with a limit need their used time, so the others cost no read of the settings.
  for (TRingUser& r : users)
    if (r.Limit > 0) r.Used = e_.SettingsFile().ReadInteger(keys::CallBackSection(r.Id), keys::kUsed, 0);
  TRingDecision d;
  std::string caller, msn;
  {
    TEngineLock lock(e_.EngineLock());
    TRingInput in;
    in.ServiceKind = serviceKind;
    in.CallerNumber = e_.CallerNumber;
    in.CalledMsn = e_.CalledMsn;
    in.Msn = e_.Msn;
    in.DynamicCallback = e_.DynamicCallback;
    in.BusyOnCallback = e_.BusyOnCallback;
    in.DialogState = e_.DialogState;
    in.CallerConnected = line.GetCallState() == lsB3Connected;
    in.TargetConnected = e_.CapiVerbindung2().GetCallState() == lsB3Connected;
    const double now = Now();
    in.DayName = DayName(DayOfWeek(now));
    // The whole part counts days and the rest is the time of day, so a value ending in .75 means
    // 18:00.
    in.TimeOfDay = now - static_cast<double>(static_cast<long long>(now));
    // Tested again because the line may have connected while the claim was awaited or the settings
    // were read. It stands before the flush and the assignments below, so the running call keeps
    // its open record, flags and deadlines.
    if (in.CallerConnected) return 3;
    // The record still open from the previous call is written first; the
    // GUI thread fills records under the same lock.
    e_.FlushLogRecord();
    e_.WildcardCaller = e_.ForceCallback = e_.CallerCleared = false;
    d = DecideRing(in, users);
    if (d.SetBProtocols) {
      line.SetB1Protokol(TProtokolB1::TRANS_64K);
      line.SetB2Protokol(TProtokolB2::BITTRANS);
      line.SetB3Protokol(TProtokolB3::B3_TRANSPARENT);
    }
    const std::uint64_t tick = GetTickCount64();
    e_.WildcardCaller = d.WildcardCaller;
    e_.ForceCallback = d.ForceCallback;
    // The decision's optional fields overwrite the engine's only where they are set; otherwise the
    // value from before the ring stays.
    if (d.CallbackNumber) e_.CallbackNumber = *d.CallbackNumber;
    if (d.TargetNumber) e_.TargetNumber = *d.TargetNumber;
    if (d.DialogState) e_.DialogState = *d.DialogState;
    if (d.CallbackDelayMs) e_.CallbackDeadline = tick + *d.CallbackDelayMs;
    if (d.OwnMsn)
      line.SetOwnNumber(e_.DataModule().InternalToExternalMsn(static_cast<int>(line.Controller()), *d.OwnMsn));
    if (d.Found) {
      // The index refers to the local copy made by RingUsers, not to a dataset row, so it still
      // fits if the dataset has changed since.
      const TRingUser& u = users[static_cast<std::size_t>(d.UserIndex)];
      e_.CallbackRetries = 0;
      callbackDialled_ = false;
      e_.CurrentUserId = u.Id;
      e_.DialOutMsn = u.UseMsn;
      e_.CurrentUserName = u.Name;
      e_.BeginLogRecord();
    } else {
      // No user matched: the announcement falls due ten seconds from now.
      e_.AnnounceDeadline = tick + 10000;
    }
    if (d.PostConnectTarget) e_.PostMessage(WM_CONNECT_TARGET, 0, 0);
    caller = e_.CallerNumber;
    msn = e_.CalledMsn;
  }
  // Done after the engine lock is released, because hanging up can wait up to 10 s for the line to
  // become idle.
  if (d.DisconnectTarget) targetGateway_->Disconnect();
  UpdateDisplay([&](TDisplayState& s) {
    s.Caller = caller;
    s.Msn = msn;
  });
  e_.PostMessage(WM_WAKE_DEADLINES, 0, 0);
  return d.Answer;
}

// ---- prompts ---------------------------------------------------------------------------

TCapiGateway& TCallDialogue::Gateway(TLeg leg) { return leg == TLeg::Caller ? *callerGateway_ : *targetGateway_; }

// The sources are silenced before the gateways are emptied; in the reverse order a chunk still
// queued could land in a cleared buffer and be heard after the stop.
void TCallDialogue::StopPrompts() {
  player_->Idle();
  prompts_->AbortAll();
  callerGateway_->ClearBuffer();
  targetGateway_->ClearBuffer();
}

// Returns false when no chunk was queued, so the caller knows that nothing will be heard. The
// delay goes on the first chunk only; on each chunk it would tear gaps into the prompt. The player
// is woken once, after the last chunk is queued.
bool TCallDialogue::QueuePrompt(TLeg leg, const std::string& name, int delayMs) {
  const std::string file = PromptFileName(name);
  std::string unplayable;
  auto chunks = ReadPromptChunks(file, &unplayable);
  if (!unplayable.empty()) {
    // Reported once per file; the call goes on without the prompt.
    bool first = false;
    {
      // insert reports true only for a file not seen before. The mutex covers just this set and is
      // released before the error is logged.
      std::lock_guard lock(reportedMutex_);
      first = reportedPrompts_.insert(file).second;
    }
    if (first)
      e_.LogError("EWaveFormat",
                  text::Utf8ToCp1252("Ansagedatei " + file) + " kann nicht abgespielt werden: " + unplayable);
  }
  if (chunks.empty()) return false;
  bool first = true;
  for (auto& c : chunks) {
    auto info = std::make_unique<TWaveInfo>();
    info->DelayMs = first ? delayMs : 0;
    info->Gateway = &Gateway(leg);
    info->Data = std::move(c);
    prompts_->Push(std::move(info));
    first = false;
  }
  player_->Wake();
  return true;
}

// Cuts the audio into chunks of 2048 bytes, 256 ms at 8000 bytes a second: 5000 bytes become 2048,
// 2048 and 904. Only the first chunk carries the delay, and empty input does not wake the player.
void TCallDialogue::QueueBytes(TLeg leg, const std::vector<std::uint8_t>& alaw, int delayMs) {
  if (alaw.empty()) return;
  for (std::size_t pos = 0; pos < alaw.size(); pos += 2048) {
    auto info = std::make_unique<TWaveInfo>();
    info->DelayMs = pos == 0 ? delayMs : 0;
    info->Gateway = &Gateway(leg);
    info->Data.assign(alaw.begin() + static_cast<std::ptrdiff_t>(pos),
                      alaw.begin() + static_cast<std::ptrdiff_t>(std::min(alaw.size(), pos + 2048)));
    prompts_->Push(std::move(info));
  }
  player_->Wake();
}

// Each unit is a prompt of its own below SPEAK. The first one that cannot be added ends the text,
// so the listener gets its beginning and not a text with holes.
void TCallDialogue::SpeakText(TLeg leg, const std::string& text) {
  TPromptSequence seq(*this);
  for (const std::string& unit : SpeakUnits(text))
    if (!seq.Add(leg, "SPEAK\\" + unit, 100)) break;
}

bool TCallDialogue::PromptsAborted() const { return prompts_->IsAborted(); }
std::uint64_t TCallDialogue::PromptGeneration() { return prompts_->Generation(); }
bool TCallDialogue::PromptQueueEmpty() { return !prompts_->HasChunks(); }

// ---- host: legs -------------------------------------------------------------------------

std::uint64_t TCallDialogue::Tick() { return GetTickCount64(); }

// The hang-up may take seconds, and the handlers on the CAPI threads need the engine lock
// meanwhile. Messages that arrive during the wait are put back by HandleMessage, as long as this
// runs inside a handler.
void TCallDialogue::DisconnectCaller() {
  Unlocked([this] { callerGateway_->Disconnect(); });
}

void TCallDialogue::DisconnectTarget() {
  Unlocked([this] { targetGateway_->Disconnect(); });
}

// The pause keeps a loop around this call from spinning at full load.
void TCallDialogue::ProcessCallerPending() {
  Unlocked([this] { e_.CapiVerbindung1().ProcessPending(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TCallDialogue::TargetConnected() { return e_.CapiVerbindung2().GetCallState() == lsB3Connected; }
bool TCallDialogue::CallerGatewayConnected() { return callerGateway_->IsConnected(); }
int TCallDialogue::CallerCallState() { return e_.CapiVerbindung1().GetCallState(); }

void TCallDialogue::ClearCallDisplay() {
  e_.CallerNumber.clear();
  e_.CalledMsn.clear();
  UpdateDisplay([](TDisplayState& s) { s = TDisplayState{}; });
  SetIconBits(2 | 4, false);
}

void TCallDialogue::ShowKey(const std::string& text) {
  UpdateDisplay([&](TDisplayState& s) { s.Dtmf = text; });
}

void TCallDialogue::UpdateDisplay(const std::function<void(TDisplayState&)>& change) {
  if (OnGuiThread()) {
    TDisplayState s = e_.Display();
    change(s);
    e_.SetDisplay(s);
    return;
  }
  TfMain* engine = &e_;
  // The display belongs to the GUI thread: the change is made on an empty
  // one here, and only the fields it writes are carried over; the rest is
  // taken from the display as it stands when the GUI thread applies it.
  TDisplayState probe;
  change(probe);
  const std::string caller = probe.Caller, msn = probe.Msn;
  QMetaObject::invokeMethod(engine, platform::HandedOver([engine, caller, msn] {
                              TDisplayState s = engine->Display();
                              s.Caller = caller;
                              s.Msn = msn;
                              engine->SetDisplay(s);
                            }),
                            Qt::QueuedConnection);
}

// iconBits_ remembers the call's bits between calls, while bit 0 is taken from the engine's Active
// state each time, so masks should start at bit 1. With iconBits_ at 2, switching on 4 gives 6,
// and an active engine shows 7.
void TCallDialogue::SetIconBits(unsigned mask, bool on) {
  iconBits_ = on ? (iconBits_ | mask) : (iconBits_ & ~mask);
  Ui().SetIconState((e_.Active() ? 1u : 0u) | iconBits_);
}

void TCallDialogue::LineBusy(int leg) { CheckStatus(e_.DataModule().GetLocalClass()->LineBusy(leg), "LineBusy"); }
void TCallDialogue::LineFree(int leg) { CheckStatus(e_.DataModule().GetLocalClass()->LineFree(leg), "LineFree"); }

void TCallDialogue::SetLogNow(int column) { e_.SetLogDateTime(column, Now()); }

// ---- host: users and phone book -------------------------------------------------------------

std::string TCallDialogue::Password() { return e_.DataModule().GetPassword(); }

// Moves the shared cursor to the user's row; the functions below read their fields from there and
// must not use the row when this returns false.
bool TCallDialogue::UserRow(int userId) {
  TtxtDataset& u = e_.UserInfo();
  return u.Active() && u.Locate("ID", Variant(userId), {});
}

bool TCallDialogue::UserCallTo(int userId, std::string& callTo) {
  if (!UserRow(userId)) return false;
  callTo = e_.UserInfo().FieldByName("CallTo")->AsString();
  return true;
}

bool TCallDialogue::UserLastNumber(int userId, std::string& lastNumber) {
  if (!UserRow(userId)) return false;
  lastNumber = e_.UserInfo().FieldByName("LastNumber")->AsString();
  return true;
}

// The order counts: dataset, settings and file are written before the change is announced, so
// whoever reads the settings on that notice finds the new number. An unknown user changes nothing
// and is not reported.
void TCallDialogue::StoreUserCallTo(int userId, const std::string& callTo) {
  if (!UserRow(userId)) return;
  TtxtDataset& u = e_.UserInfo();
  u.Edit();
  u.FieldByName("CallTo")->SetAsString(callTo);
  u.Post();
  e_.SettingsFile().WriteString(keys::CallBackSection(userId), keys::kCallTo, callTo);
  e_.SettingsFile().UpdateFile();
  CheckStatus(e_.DataModule().GetLocalClass()->SettingsChanged(), "SettingsChanged");
}

// Collects the rows whose Callback matches this user's own, which is copied first because the scan
// moves the cursor. UserRow then returns to the user's row. The sort is by MSN as text and then by
// ID, so "10" comes before "9"; MsnChoices gets the same order, and an index into one fits the
// other.
std::vector<std::pair<std::string, int>> TCallDialogue::OwnMsnChoices(int userId) {
  std::vector<std::pair<std::string, int>> choices;
  if (!UserRow(userId)) return choices;
  TtxtDataset& u = e_.UserInfo();
  const std::string own = u.FieldByName("Callback")->AsString();
  for (u.First(); !u.Eof(); u.Next())
    if (MatchCallerId(own, u.FieldByName("Callback")->AsString()))
      choices.emplace_back(u.FieldByName("CB_MSN")->AsString(), u.FieldByName("ID")->AsInteger());
  UserRow(userId);
  std::sort(choices.begin(), choices.end());
  e_.MsnChoices.clear();
  for (const auto& c : choices) e_.MsnChoices.push_back(c.first);
  return choices;
}

bool TCallDialogue::LocateDirectDial(int userId, int code) { return e_.DataModule().LocateDirectDial(userId, code); }

void TCallDialogue::SearchPhoneBook(int userId, const std::string& code, bool& exact, int& count) {
  e_.DataModule().SearchPhoneBook(userId, code, exact, count);
}

// Reads the row on which the phone book stands, so a lookup must come first. The three places are
// fixed: an empty number keeps its position, and without a row all three are empty.
std::array<std::string, 3> TCallDialogue::EntryNumbers() {
  std::array<std::string, 3> numbers;
  TtxtDataset& phone = e_.DataModule().Phone();
  if (!phone.Active() || phone.Eof()) return numbers;
  for (std::size_t i = 0; i < 3; ++i)
    numbers[i] = NormalizeNumber(phone.FieldByName("Telefon" + std::to_string(i))->AsString());
  return numbers;
}

std::string TCallDialogue::EntryMatchCode() {
  TtxtDataset& phone = e_.DataModule().Phone();
  if (!phone.Active() || phone.Eof()) return "";
  return phone.FieldByName("MatchCode")->AsString();
}

// Rewinds before reading, since Size covers the whole stream wherever its position stands. An
// entry without a recorded name gives an empty vector, which QueueBytes ignores.
std::vector<std::uint8_t> TCallDialogue::EntryNameWave() {
  std::vector<std::uint8_t> bytes;
  auto stream = e_.DataModule().NameWaveStream();
  if (!stream) return bytes;
  bytes.resize(static_cast<std::size_t>(stream->Size()));
  stream->SetPosition(0);
  if (!bytes.empty()) stream->Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// ---- audio relay --------------------------------------------------------------------------------

void TCallDialogue::WMCallerAudio(unsigned count) {
  const bool connected = targetGateway_->IsConnected();
  const bool recording = recordingState_ == 1;
  if (!connected && !recording) return;
  std::uint8_t buffer[2048];
  const std::int64_t ncci = callerGateway_->Ncci();
  if (ncci < 0) return;
  int n = e_.CapiVerbindung1().ReceiveData(static_cast<std::uint32_t>(ncci), buffer,
                                           static_cast<int>(std::min<unsigned>(count, sizeof buffer)));
  // Blocks of one or two bytes are dropped, as are empty reads; the target's direction uses the
  // same limit.
  if (n > 2) {
    if (connected) {
      // With 600 bytes waiting, a block of 160 is cut to 106; with 512 or fewer it goes out whole.
      // The recording below gets all 160 either way.
      targetGateway_->WriteBytes(buffer, ForwardLength(n, targetGateway_->PendingBytes(false)));
    }
    if (recordingState_ == 1) {
      std::lock_guard lock(recordingLock_);
      // Tested again under the lock: RecordStop may have taken the buffer since the first test,
      // and a late block must not land in the emptied one.
      if (recordingState_ == 1) recording_.insert(recording_.end(), buffer, buffer + n);
    }
  }
  // A bridged call is never ended by the idle time-out while audio flows.
  // The state test and the clearing under the engine lock: audio read just
  // before a key turned the call into a callback must not wipe the deadline
  // set for the new state. The lock is only tried: while the GUI thread
  // holds it, the next block (20 ms on) clears the deadline, and the idle
  // check never hangs up a bridged call anyway.
  std::unique_lock lock(e_.EngineLock(), std::try_to_lock);
  if (lock.owns_lock() && e_.DialogState == dsConnected) e_.IdleDeadline = 0;
}

void TCallDialogue::WMTargetAudio(unsigned count) {
  // The mirror of WMCallerAudio, but without the recording, which holds the caller's voice only,
  // and without touching the idle deadline.
  if (e_.CapiVerbindung1().GetCallState() != lsB3Connected) return;
  const std::int64_t ncci = targetGateway_->Ncci();
  if (ncci < 0) return;
  std::uint8_t buffer[2048];
  const int n = e_.CapiVerbindung2().ReceiveData(static_cast<std::uint32_t>(ncci), buffer,
                                                 static_cast<int>(std::min<unsigned>(count, sizeof buffer)));
  if (n > 2) {
    callerGateway_->WriteBytes(buffer, ForwardLength(n, callerGateway_->PendingBytes(false)));
  }
}

// ---- recording ----------------------------------------------------------------------------------

void TCallDialogue::RecordCommand() {
  // Enters the recording state from the main menu only; in any other state the command changes
  // nothing. The prompts stop so that the menu does not talk into the recording.
  TEngineLock lock(e_.EngineLock());
  if (e_.DialogState == dsMainMenu) {
    e_.DialogState = dsRecording;
    StopPrompts();
  }
}

void TCallDialogue::RecordStart() {
  RecordCommand();
  TEngineLock lock(e_.EngineLock());
  if (e_.DialogState != dsRecording) return;
  // Always taken after the engine lock, never before it; WMCallerAudio lets go of this lock before
  // it tries the other. State 1 is set last and lets audio in, so a start during a recording
  // begins again with an empty buffer.
  std::lock_guard rec(recordingLock_);
  recordingState_ = 0;
  recording_.clear();
  recordingState_ = 1;
}

// Swaps the audio out under the lock and hands it over without it, so the relay is not held up by
// the callback. State 2 keeps further audio out and RecordPlay away meanwhile. A stop without a
// running recording returns without calling OnRecorded.
void TCallDialogue::RecordStop() {
  std::vector<std::uint8_t> captured;
  {
    std::lock_guard rec(recordingLock_);
    if (recordingState_ != 1) return;
    recordingState_ = 2;
    captured.swap(recording_);
  }
  try {
    if (OnRecorded) OnRecorded(captured);
  } catch (...) {
    // Without this reset the state would stay at 2 after a failed callback, and RecordPlay would
    // refuse from then on.
    recordingState_ = 0;
    throw;
  }
  recordingState_ = 0;
}

void TCallDialogue::RecordPlay() {
  RecordCommand();
  // Plays only to a connected caller and only from state 0, so neither during a recording nor
  // while one is being handed over.
  if (e_.CapiVerbindung1().GetCallState() != lsB3Connected || recordingState_ != 0) return;
  std::vector<std::uint8_t> bytes;
  {
    std::lock_guard rec(recordingLock_);
    recordingState_ = 2;
  }
  if (OnPlay) OnPlay(bytes);
  QueueBytes(TLeg::Caller, bytes, 500);
  // The state is free again once the audio is queued, not once it has been heard; the player sends
  // it afterwards.
  recordingState_ = 0;
}

}  // namespace callserver
