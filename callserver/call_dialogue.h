#pragma once
// TCallDialogue: the call itself, bound to the engine (TfMain). It owns the
// two audio gateways, the prompt queue and player, the DTMF dialogue and the
// deadline timer; it answers rings on the caller line's CAPI thread, relays
// audio between the legs, and handles the dialogue's window messages (leg
// connections and clearings, keys, dial, callback, direct-call set-up).
//
// Locking: dialogue fields are written under the engine lock, on the GUI
// thread and on the caller line's CAPI thread (ring, clearing). The lock is
// released around every wait on a line (dial, hang-up) and the handlers do
// not nest: a message that arrives while a handler waits is handled after it.

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "callserver/dialogue_host.h"

class QTimer;
class TfMain;
class TMemoryStream;
struct TCallDaten;

namespace callserver {

class TCapiGateway;
class TPlayStack;
class TPlayWaveThread;
class TDtmfDialogue;
class TDeadlineTimer;
struct TRingUser;

class TCallDialogue : public IDialogueHost {
public:
  explicit TCallDialogue(TfMain& engine);
  ~TCallDialogue() override;
  TCallDialogue(const TCallDialogue&) = delete;
  TCallDialogue& operator=(const TCallDialogue&) = delete;

  // Stops the timer, the player and the gateways' threads (before the
  // engine hangs up and frees its lines).
  void Shutdown();

  // The dialogue's window messages.
  std::intptr_t HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
  // Starts the deadline timer again when it rests (GUI thread).
  void WakeTimer();

  // The caller line's ring (CAPI thread): the answer code.
  unsigned CapiVerbindung1Ring(const TCallDaten& call);

  // Prompts.
  void StopPrompts() override;
  bool QueuePrompt(TLeg leg, const std::string& name, int delayMs) override;
  void QueueBytes(TLeg leg, const std::vector<std::uint8_t>& alaw, int delayMs) override;
  void SpeakText(TLeg leg, const std::string& text) override;
  bool PromptsAborted() const;

  // Recording over the telephone (the actions of the engine window).
  void RecordCommand();   // state 3 -> 11
  void RecordStart();
  void RecordStop();
  void RecordPlay();
  int RecordingState() const { return recordingState_.load(); }
  // The captured A-law bytes are handed here at RecordStop.
  std::function<void(const std::vector<std::uint8_t>&)> OnRecorded;
  // Asked for the A-law bytes to play at RecordPlay.
  std::function<void(std::vector<std::uint8_t>&)> OnPlay;

  TCapiGateway& CallerGateway() { return *callerGateway_; }
  TCapiGateway& TargetGateway() { return *targetGateway_; }

  // The dial of the outgoing leg (WM_DIAL_TARGET): 0 dialled, 1 not.
  int WMDialTarget();
  // The callback deadline check (every fifth timer tick).
  void CheckCallback() override;

private:
  // ---- IDialogueHost ----------------------------------------------------------------
  std::uint64_t Tick() override;
  std::uint64_t PromptGeneration() override;
  bool PromptQueueEmpty() override;
  void DisconnectCaller() override;
  void DisconnectTarget() override;
  void ProcessCallerPending() override;
  int DialTarget() override { return WMDialTarget(); }
  bool TargetConnected() override;
  bool CallerGatewayConnected() override;
  int CallerCallState() override;
  void ClearCallDisplay() override;
  void ShowKey(const std::string& text) override;
  std::string Password() override;
  bool UserCallTo(int userId, std::string& callTo) override;
  bool UserLastNumber(int userId, std::string& lastNumber) override;
  void StoreUserCallTo(int userId, const std::string& callTo) override;
  std::vector<std::pair<std::string, int>> OwnMsnChoices(int userId) override;
  bool LocateDirectDial(int userId, int code) override;
  void SearchPhoneBook(int userId, const std::string& code, bool& exact, int& count) override;
  std::array<std::string, 3> EntryNumbers() override;
  std::string EntryMatchCode() override;
  std::vector<std::uint8_t> EntryNameWave() override;

  // ---- ring ----------------------------------------------------------------------------
  unsigned EvaluateRing(unsigned serviceKind);
  // The users of UserInfo (under the engine lock), without their talk time.
  std::vector<TRingUser> RingUsers();

  // ---- leg events (call_leg_events.cpp) ------------------------------------------------
  void WMCallerConnected(std::intptr_t ncci, std::intptr_t level);
  void WMCallerDisconnected(std::intptr_t reason, std::intptr_t level);
  void WMTargetConnected(std::intptr_t ncci, std::intptr_t level);
  void WMTargetDisconnected(std::intptr_t reason, std::intptr_t level);
  void CapiVerbindung1Disconnect(unsigned reason);  // CAPI thread

  // ---- dial-out (dial_out.cpp) ----------------------------------------------------
  void WMCallbackDue();
  void WMConnectTarget();
  bool Strict() const;

  // ---- audio ---------------------------------------------------------------------------------
  void WMCallerAudio(unsigned count);  // caller line's CAPI thread
  void WMTargetAudio(unsigned count);  // outgoing line's CAPI thread

  // ---- helpers -------------------------------------------------------------------------------
  TCapiGateway& Gateway(TLeg leg);
  // Runs fn with the engine lock released (a wait on a line).
  void Unlocked(const std::function<void()>& fn);
  void Timer();
  // The next tick is the one that runs the deadline checks.
  void ScheduleNextTick();
  void BindLines();
  void SetIconBits(unsigned mask, bool on);
  void UpdateDisplay(const std::function<void(struct TDisplayState&)>& change);
  bool UserRow(int userId);  // positions UserInfo (under the engine lock)
  void LineBusy(int leg);
  void LineFree(int leg);
  void SetLogNow(int column);

  TfMain& e_;
  TDialogueVars vars_;
  std::unique_ptr<TCapiGateway> callerGateway_, targetGateway_;
  std::unique_ptr<TPlayStack> prompts_;
  std::unique_ptr<TPlayWaveThread> player_;
  std::unique_ptr<TDtmfDialogue> dtmf_;
  std::unique_ptr<TDeadlineTimer> deadlines_;
  std::unique_ptr<QTimer> timer_;
  std::atomic<bool> shutDown_{false};
  int handlerDepth_ = 0;  // GUI thread: a dialogue handler is running
  // Counts the caller's B connections (CAPI thread).
  std::atomic<unsigned> callerSerial_{0};
  // The caller line is taken by a ring it has not answered yet, or by the
  // call that ring kept (CAPI thread; read by the deadline checks).
  std::atomic<bool> callerRingTaken_{false};
  int connectTargetRepeats_ = 0;
  // A callback was dialled since the ring (quick callback only speeds up
  // the first attempt).
  std::atomic<bool> callbackDialled_{false};
  // The number chosen for the callback and what the rewrite made of it: a
  // repeated attempt rewrites the chosen number again, not the one dialled
  // before (a city prefix or a router's carrier prefix would otherwise be
  // added once more on every attempt). Under the engine lock.
  std::string callbackChosen_, callbackRewritten_;
  std::uint64_t connectTargetStart_ = 0;
  unsigned iconBits_ = 0;
  // Recording.
  std::mutex recordingLock_;
  std::atomic<int> recordingState_{0};
  // No deadline is set, no call and no prompt is under way.
  bool Quiet() const;
  // Prompt files already reported as unplayable.
  std::mutex reportedMutex_;
  std::set<std::string> reportedPrompts_;
  std::vector<std::uint8_t> recording_;
};

}  // namespace callserver
