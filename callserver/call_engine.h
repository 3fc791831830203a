#pragma once
// TfMain: the call engine, widget-free (QtCore only). It owns the two ISDN
// lines, the user table, the dialogue fields and deadlines, the phone-log
// record and the 100 ms timer, and handles the window messages that the
// lines' CAPI threads post. Its window (TfMainWindow) only shows it: it binds
// to the signals below and calls the commands.
//
// Threads: the ring evaluation, the caller line's clearing and the B-connect
// binding run on the lines' CAPI threads; everything else on the GUI thread.
// Dialogue fields, deadlines and the user table are guarded by EngineLock(),
// which is never held while waiting on a line.

#include <QObject>

#include "callserver/dialog_state.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>


class QTimer;
class TCapi20Handler;
struct TCallDaten;
class TDMCallCenter;
class TSecIniFile;
class TtxtDataset;

namespace callserver {
class TClaimLock;
class TCallDialogue;


// The identification of a user section's CallBack value: "*" plus the dial
// digits before the first "*" for a wildcard, else the dial digits.
std::string UserIdentification(const std::string& callBackValue);
// Whole seconds from start to stop (date-times), the half to the even
// neighbour; counted on whole milliseconds so that a half second is exact.
int RoundSeconds(double start, double stop);
// B-data layout for BUFFER_SIZE: blocks and block size.
void BufferLayout(int bufferSize, unsigned& blocks, unsigned& blockSize);

// What the window shows.
struct TDisplayState {
  std::string Caller, Msn, Remote, Dtmf;
  bool Handy = false, Connect = false, RemoteUp = false;
};
}  // namespace callserver

class TfMain : public QObject {
  Q_OBJECT
public:
  // The form's creation: lines, data module start-up, settings, activation
  // and the timer. When the data module asked the program to end, only the
  // lines exist and nothing is armed.
  explicit TfMain(TDMCallCenter& dm, QObject* parent = nullptr);
  // Safe shutdown: timer, prompts, hang-up, line threads, gateways, the open
  // log record.
  ~TfMain() override;

  // ---- messages ------------------------------------------------------------
  void PostMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
  // Runs the handler at once (only on the GUI thread).
  std::intptr_t SendMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);
  virtual std::intptr_t HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam);

  // ---- settings and activation ---------------------------------------------
  void LoadSettings();
  // The B-data layout of the settings (INIT BUFFERSIZE) on both lines; a
  // bound line registers again when it changes.
  void ApplyBufferLayout();
  void SetCallCenterActive(bool fromSettings);
  void EnableCallCenter();  // the action: toggles the line
  bool Active() const { return active_.load(); }
  const std::string& EnableHint() const { return enableHint_; }
  const std::string& EnableCaption() const { return enableCaption_; }
  // Why the line is not armed although it should be (no CAPI, no
  // controller, fewer than two B channels, connection lost); empty when it
  // is armed or was switched off.
  const std::string& InactiveReason() const { return inactiveReason_; }
  // The last damaged setting reported (empty when none).
  const std::string& SettingsWarning() const { return settingsWarning_; }
  // The last failed log append (empty once an append works again).
  const std::string& AppendWarning() const { return appendWarning_; }

  // ---- commands ------------------------------------------------------------
  void SetupCommand();
  void MenReportClick();
  void MenLCRClick();
  void ShowPhoneBook();
  void ShowPhoneLog();
  void ShowErrorLog();
  void ShowAbout();
  void ShowHelp();

  // ---- log -----------------------------------------------------------------
  void BeginLogRecord();
  void StartCallerLog();
  void CloseCallLog();
  void FlushLogRecord();
  std::string LoggedNumber() const;
  void AppException(const std::exception& e);
  // A fault that is not an exception: one error-log record (class and
  // message) and the same text on standard error.
  void LogError(const std::string& className, const std::string& message);
  bool LogOpen() const { return logOpen_; }
  // Values of the open record by column (null when not set).
  void SetLogText(int column, const std::string& value);
  void SetLogInt(int column, int value);
  void SetLogFloat(int column, double value);
  void SetLogDateTime(int column, double value);
  void ClearLogValue(int column);

  // ---- parts -----------------------------------------------------------------
  TCapi20Handler& CapiVerbindung1() { return *line1_; }
  TCapi20Handler& CapiVerbindung2() { return *line2_; }
  TtxtDataset& UserInfo() { return *userInfo_; }
  TSecIniFile& SettingsFile() { return *settingsFile_; }
  TDMCallCenter& DataModule() { return dm_; }
  std::recursive_mutex& EngineLock() const { return engineLock_; }
  const callserver::TDisplayState& Display() const { return display_; }
  // The call dialogue (null when the start-up ended early).
  callserver::TCallDialogue* Dialogue() const { return dialogue_.get(); }
  void SetDisplay(const callserver::TDisplayState& display);
  void SetDialogState(std::uint8_t state) { DialogState = state; }
  // The caller line has its B channel connected.
  bool CallerConnected() const;

  // ---- dialogue fields (the dialogue's steps fill them) -----------------------
  std::uint8_t DialogState = callserver::dsIdle;
  std::string InputDigits, TargetNumber, CallbackNumber, CallerNumber, CalledMsn;
  int CurrentUserId = 0;
  std::string CurrentUserName, DialOutMsn;
  bool WildcardCaller = false, ForceCallback = false, CallerCleared = false;
  int WrongPinCount = 0, CallbackRetries = 0;
  std::atomic<std::uint32_t> CallerNcci{0};
  std::uint32_t TargetNcci = 0;
  std::vector<std::string> MsnChoices;
  std::unique_ptr<callserver::TClaimLock> ClaimEvent;
  // Deadlines in monotonic milliseconds (GetTickCount64), 0 = off.
  std::uint64_t IdleDeadline = 0, DigitDeadline = 0, CallbackDeadline = 0, AnnounceDeadline = 0,
                CallbackKeyDeadline = 0;
  // Settings mirror.
  std::string Msn;
  bool ActivateOnStart = false, ResetCapi = false, PinAlways = true, PrivateLog = true, QuickCallback = true,
       DynamicCallback = true, BusyOnCallback = false;
  std::string DisconnectCode = "**", LocaleCountry, LocaleCity;
  bool ReloadPending = false;
  // Router values of the current record: callback leg and outgoing leg.
  double LcrFromPricePerMin = 0.0, LcrToPricePerMin = 0.0;
  int LcrFromUnitsInSec = 0, LcrToUnitsInSec = 0;

Q_SIGNALS:
  void DisplayChanged();
  void ActiveChanged(bool active);
  void PluginsChanged(bool report, bool lcr);

protected:
  bool event(QEvent* e) override;
  // Every 100 ms; the deadlines are tested on every fifth tick.
  void TimerTick();
  virtual void CheckDeadlines() {}
  // The ring answer (the dialogue's ring evaluation replaces this seam):
  // until then every call is ignored (1) and left to others.
  virtual unsigned EvaluateRing(const TCallDaten& call);

private:
  void BindLineEvents();
  void Shutdown();
  // Switches the line on or off (the settings' value or the toggle).
  void SwitchCallCenter(bool wanted);
  // Arms or disarms the caller line as wantActive_ says.
  void ApplyActivation();
  // What keeps the line from being armed; empty when nothing does.
  std::string ActivationFailure() const;
  void LineConnectionChanged(int line, bool up);
  // Tables and settings again, once more for every reload asked for meanwhile.
  void ReloadTablesAndSettings();

  TDMCallCenter& dm_;
  std::unique_ptr<TCapi20Handler> line1_, line2_;
  std::unique_ptr<TtxtDataset> userInfo_;
  std::unique_ptr<TSecIniFile> settingsFile_;
  std::unique_ptr<QTimer> timer_;
  mutable std::recursive_mutex engineLock_;
  unsigned tickCount_ = 0;
  // Written only with the final state of a switch (read off the GUI thread).
  std::atomic<bool> active_{false};
  // The line is meant to be armed (by the settings or the user); it is
  // armed again when a lost CAPI connection comes back.
  bool wantActive_ = false;
  std::string inactiveReason_, printedReason_;
  std::string settingsWarning_;
  std::string appendWarning_;
  bool lineDown_[3] = {false, false, false};
  bool logOpen_ = false;
  bool shutDown_ = false;
  bool reloading_ = false, reloadAgain_ = false;
  std::string enableHint_ = "Telvanto ist inaktiv";
  std::string enableCaption_ = "Telvanto aktivieren";
  callserver::TDisplayState display_;
  std::unique_ptr<callserver::TCallDialogue> dialogue_;
};

// The engine of the process (null when none exists).
TfMain* fMain();
