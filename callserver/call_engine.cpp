#include "callserver/call_engine.h"

#include "capi/capi20_handler.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <cstdio>

#include "callserver/call_dialogue.h"
#include "callserver/dm_call_center.h"
#include "callserver/engine_messages.h"
#include "callserver/ole_pluggin.h"
#include "callserver/program_globals.h"
#include "callserver/prompt_player.h"
#include "callserver/ring_evaluation.h"
#include "callserver/settings_file.h"
#include "callserver/shared_mem.h"
#include "callserver/ui_services.h"
#include "platform/error_output.h"
#include "platform/component/stream.h"
#include "platform/data/field.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/thread_handover.h"
#include "texttable/dial_string.h"
#include "texttable/file_data.h"
#include "texttable/table_files.h"
#include "texttable/txt_dataset.h"

namespace {

std::atomic<TfMain*> g_fMain{nullptr};

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class TMessageEvent : public QEvent {
public:
  TMessageEvent(unsigned msg, std::intptr_t w, std::intptr_t l) : QEvent(kMessageEvent), Msg(msg), W(w), L(l) {}
  unsigned Msg;
  std::intptr_t W, L;
};
constexpr std::uint16_t kServiceMask = 14;  // speech, 3.1 kHz audio, telephony

}  // namespace

TfMain* fMain() { return g_fMain.load(); }

namespace callserver {

bool PostMainMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  TfMain* engine = g_fMain.load();
  if (!engine) return false;
  engine->PostMessage(msg, wParam, lParam);
  return true;
}

bool MainEngineIsActive() {
  TfMain* engine = g_fMain.load();
  return engine && engine->Active();
}

void MainEngineSetActive(bool active) {
  if (TfMain* engine = g_fMain.load()) engine->SetCallCenterActive(active);
}

std::string UserIdentification(const std::string& callBackValue) {
  const std::string id = callBackValue.substr(0, callBackValue.find(';'));
  const std::size_t star = id.find('*');
  if (star != std::string::npos) return "*" + NormalizeNumber(id.substr(0, star));
  return NormalizeNumber(id);
}

int RoundSeconds(double start, double stop) {
  const long long ms = std::llround(stop * MSecsPerDay) - std::llround(start * MSecsPerDay);
  const long long sign = ms < 0 ? -1 : 1;
  const long long a = ms * sign;
  long long q = a / 1000;
  const long long r = a % 1000;
  if (r > 500 || (r == 500 && (q % 2) == 1)) ++q;
  return static_cast<int>(sign * q);
}

void BufferLayout(int bufferSize, unsigned& blocks, unsigned& blockSize) {
  if (bufferSize == 0) {
    blocks = 16;
    blockSize = 128;
  } else if (bufferSize == 2) {
    blocks = 4;
    blockSize = 512;
  } else {
    blocks = 8;
    blockSize = 256;
  }
}

}  // namespace callserver

TfMain::TfMain(TDMCallCenter& dm, QObject* parent) : QObject(parent), dm_(dm) {
  // 1-2: timer (disabled), dialogue fields, the user table.
  timer_ = std::make_unique<QTimer>();
  timer_->setInterval(100);
  connect(timer_.get(), &QTimer::timeout, this, [this] { GuardedCall([this] { TimerTick(); }); });
  userInfo_ = std::make_unique<TtxtDataset>(nullptr);
  auto& defs = userInfo_->FieldDefs();
  defs.Add("ID", ftInteger, 0, true);
  defs.Add("Callback", ftString, 40);
  defs.Add("USE_MSN", ftString, 20);
  defs.Add("Name", ftString, 20);
  defs.Add("Tage", ftString, 20);
  defs.Add("Von", ftDateTime);
  defs.Add("Bis", ftDateTime);
  defs.Add("Limit", ftInteger);
  defs.Add("CallThrough", ftInteger);
  defs.Add("CallTo", ftString, 40);
  defs.Add("CB_MSN", ftString, 20);
  defs.Add("CB_Mode", ftInteger);
  defs.Add("LastNumber", ftString, 30);
  defs.Add("CB_Force", ftInteger);
  defs.Add("CB_USE_MSN", ftString, 20);
  userInfo_->SetIndexFieldNames("ID");

  // The two lines with their design values.
  for (auto* line : {&line1_, &line2_}) {
    *line = std::make_unique<TCapi20Handler>();
    TCapi20Handler& l = **line;
    l.SetBDataBlockSize(256);
    l.SetAutoRegister(true);
    l.SetB1Protokol(TProtokolB1::TRANS_64K);
    l.SetB2Protokol(TProtokolB2::BITTRANS);
    l.SetBuffers(4);
    l.SetBufferSize(256);
    l.OnError = [](auto&&...) {};
    // An unattended exchange must not stay deaf when CAPI goes away.
    l.SetAutoReconnect(true);
    const int index = line == &line1_ ? 1 : 2;
    l.OnConnectionChanged = [this, index](TCapi20Base*, bool up, const std::string&) {
      PostMessage(callserver::WM_LINE_CONNECTION, up ? 1 : 0, index);
    };
  }
  g_fMain = this;
  // 5: the data module's start-up (data version, tables, plug-ins).
  dm_.StartUp();
  if (dm_.TerminateRequested()) return;
  // Damaged settings values go to the error log and the window.
  callserver::SetSettingsErrorHook([this](const std::string& message) {
    settingsWarning_ = message;
    LogError("ESettingsError", message);
    Q_EMIT DisplayChanged();
  });
  dm_.OnAppendFailed = [this](const std::string& message) {
    appendWarning_ = message;
    Q_EMIT DisplayChanged();
  };
  // 3: the settings file (its key is known once the start-up has run).
  settingsFile_ = dm_.NewSecIniFile();
  active_ = false;
  BindLineEvents();
  dialogue_ = std::make_unique<callserver::TCallDialogue>(*this);
  // The lines register with the settings' B-data layout: a change after
  // the registration would register them again at every start (and
  // libcapi20 says "Already initialized" for each on standard error).
  ApplyBufferLayout();
  line1_->Loaded();
  line2_->Loaded();
  // 6: the application's exception hook hangs up and logs.
  SetApplicationExceptionHook([this](const std::exception& e) { AppException(e); });
  // 7: settings, users and activation.
  LoadSettings();
  // A damaged PIN refuses every caller: said once now, in the error log, the
  // window and on standard error, not first when a caller keys a PIN.
  dm_.GetPassword();
  // 8: the window; without an own number the setup runs.
  if (!callserver::StartHidden) callserver::Ui().ShowEngineWindow();
  if (Msn.empty() && !callserver::MultiInstance) {
    callserver::Ui().ShowEngineWindow();
    SetupCommand();
    // The setup's OK posted a reload: run it now, so that "no MSN" is
    // decided on what the user just entered.
    if (Msn.empty()) SendMessage(callserver::WM_RELOAD_SETTINGS, 0, 0);
    if (Msn.empty()) {
      // A file written by hand (not scrambled) has values that cannot be
      // read: that is what to say, not that no MSN is set.
      if (!settingsFile_->Unreadable().empty())
        platform::WriteErrorLine("Telvanto.ini kann nicht gelesen werden (Werte nicht entschl\xFC" "sselbar, zuerst " +
                                 settingsFile_->Unreadable().front() + "): Telvanto bleibt inaktiv");
      else
        platform::WriteErrorLine("keine eigene Rufnummer (MSN) eingestellt: Telvanto bleibt inaktiv");
      active_ = false;
      wantActive_ = false;
    }
  }
  // Prompts that are not there would leave callers in silence: said once.
  if (const auto missing = callserver::MissingPrompts(); !missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size() && i < 8; ++i) list += (i ? ", " : "") + missing[i];
    if (missing.size() > 8) list += ", ...";
    const bool noFolder = !platform::DirectoryExists(platform::ResolvePath(platform::ProgramFolder() + "WAVE")) &&
                          !platform::DirectoryExists(platform::ResolvePath("WAVE"));
    LogError("EWaveError", noFolder
                               ? text::Utf8ToCp1252("Ordner WAVE mit den Ansagen fehlt in " + platform::ProgramFolder())
                               : std::to_string(missing.size()) + " Ansagen fehlen in WAVE: " + list);
  }
  // 9: re-apply the activation state (a line that could not be armed yet
  // stays meant to be armed).
  SetCallCenterActive(active_ || wantActive_);
  // 10: the deadline timer that runs is the dialogue's, which rests while
  // nothing can fall due; this one would only wake the process for nothing.
}

TfMain::~TfMain() {
  Shutdown();
  if (g_fMain == this) g_fMain = nullptr;
}

void TfMain::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  callserver::SetSettingsErrorHook(nullptr);
  dm_.OnAppendFailed = nullptr;
  SetApplicationExceptionHook(nullptr);
  timer_->stop();
  if (dialogue_) dialogue_->Shutdown();
  // Both lines hang up (each waits for the line to become idle), then their
  // CAPI threads end with the registration.
  for (auto* line : {line1_.get(), line2_.get()}) {
    try {
      if (line->GetCallState() != lsIdle) line->HangUp();
    } catch (...) {
      // Shutting down: releasing the registration below clears the line.
    }
  }
  // The line threads end first; then the gateways (their sending threads
  // use the lines) go with the dialogue; then the lines themselves. The
  // handlers are only unbound once no CAPI thread can be inside one (the
  // dialogue's ring handler refuses new calls after its shutdown).
  for (auto* line : {line1_.get(), line2_.get()}) {
    try {
      line->ReleaseApplication();
    } catch (...) {
      // Shutting down: the library frees the registration with the process.
    }
  }
  line1_->OnRing = nullptr;
  dialogue_.reset();
  line1_.reset();
  line2_.reset();
  ClaimEvent.reset();
  // The open record is written rather than lost.
  try {
    if (logOpen_ && dm_.TablesOpen()) CloseCallLog();
    if (logOpen_ && dm_.TablesOpen()) FlushLogRecord();
  } catch (const std::exception& e) {
    platform::WriteErrorLine(TMessageText::FromUtf8("Verbindungsdatensatz nicht geschrieben: " + ExceptionTextUtf8(e)));
  }
  userInfo_->Close();
}

void TfMain::BindLineEvents() {
  using namespace callserver;
  line1_->OnRing = [this](TCapi20Handler*, const TCallDaten& call) { return EvaluateRing(call); };
  line1_->OnConnect = [this](TCapi20Handler*) { PostMessage(WM_CALLER_CONNECTED, 0, 0); };
  line2_->OnConnect = [this](TCapi20Handler*) { PostMessage(WM_TARGET_CONNECTED, 0, 0); };
  // The CAPI thread never waits for the engine lock here: while the GUI
  // thread holds it (greeting a caller, say) the clearing of this call would
  // queue behind, and the line would stay deaf for the next caller. The
  // claim is let go with the message on the GUI thread.
  line1_->OnBConnect = [this](TCapi20Handler* sender, std::uint32_t ncci) {
    sender->Listen(0);
    CallerNcci = ncci;
    PostMessage(WM_CALLER_CONNECTED, static_cast<std::intptr_t>(ncci), 1);
  };
  line2_->OnBConnect = [this](TCapi20Handler*, std::uint32_t ncci) {
    {
      std::lock_guard lock(engineLock_);
      TargetNcci = ncci;
    }
    PostMessage(WM_TARGET_CONNECTED, static_cast<std::intptr_t>(ncci), 1);
  };
  line1_->OnDisconnect = [this](TCapi20Handler*, unsigned reason) {
    PostMessage(WM_CALLER_DISCONNECTED, static_cast<std::intptr_t>(reason), 0);
  };
  line2_->OnDisconnect = [this](TCapi20Handler*, unsigned reason) {
    PostMessage(WM_TARGET_DISCONNECTED, static_cast<std::intptr_t>(reason), 0);
  };
  line1_->OnBDisconnect = [this](TCapi20Handler*, std::uint32_t, unsigned reason) {
    PostMessage(WM_CALLER_DISCONNECTED, static_cast<std::intptr_t>(reason), 1);
  };
  line2_->OnBDisconnect = [this](TCapi20Handler*, std::uint32_t, unsigned reason) {
    PostMessage(WM_TARGET_DISCONNECTED, static_cast<std::intptr_t>(reason), 1);
  };
  line1_->SetOnReceiveDTMF([this](TCapi20Handler*, char key) {
    PostMessage(WM_DTMF_KEY, static_cast<unsigned char>(key), 0);
  });
}

unsigned TfMain::EvaluateRing(const TCallDaten&) { return 1; }

// ---- messages ----------------------------------------------------------------

void TfMain::PostMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  auto* event = new TMessageEvent(msg, wParam, lParam);
  platform::HandOver(event);  // from the CAPI threads: what they wrote, the event too
  QCoreApplication::postEvent(this, event);
}

std::intptr_t TfMain::SendMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  return HandleMessage(msg, wParam, lParam);
}

bool TfMain::event(QEvent* e) {
  platform::TakeOver(e);  // a message posted by a CAPI thread
  if (e->type() != kMessageEvent) return QObject::event(e);
  auto* m = static_cast<TMessageEvent*>(e);
  // Every line event comes as a message: the deadline timer runs again.
  if (dialogue_) dialogue_->WakeTimer();
  GuardedCall([&] { HandleMessage(m->Msg, m->W, m->L); });
  return true;
}

std::intptr_t TfMain::HandleMessage(unsigned msg, std::intptr_t wParam, std::intptr_t lParam) {
  using namespace callserver;
  switch (msg) {
    case WM_CALLER_NUMBER: {
      bool flag = false;
      std::string number;
      {
        std::lock_guard lock(engineLock_);
        number = CallerNumber;
      }
      CheckStatus(dm_.GetLocalClass()->CallerNumber(number, flag), "CallerNumber");
      return 0;
    }
    case WM_RELOAD_SETTINGS:
      if (line1_->GetCallState() != lsIdle || line2_->GetCallState() != lsIdle) {
        ReloadPending = true;
        return 0;
      }
      ReloadPending = false;
      // With /P the reload reads the settings from the instance server and
      // serves the bus while it waits; a reload asked for meanwhile would run
      // inside this one and fill the user table twice. It runs after it.
      if (reloading_) {
        reloadAgain_ = true;
        return 0;
      }
      ReloadTablesAndSettings();
      return 0;
    case WM_SHOW_PHONEBOOK:
      Ui().BringToFront();
      ShowPhoneBook();
      return 0;
    case WM_CALLER_CONNECTED:
      if (lParam == 1) {
        std::lock_guard lock(engineLock_);
        ClaimEvent.reset();
      }
      return dialogue_ ? dialogue_->HandleMessage(msg, wParam, lParam) : 0;
    case WM_LINE_CONNECTION:
      LineConnectionChanged(static_cast<int>(lParam), wParam != 0);
      return 0;
    default:
      // The dialogue's messages (connect, clearing, keys, callback, dial).
      return dialogue_ ? dialogue_->HandleMessage(msg, wParam, lParam) : 0;
  }
}

bool TfMain::CallerConnected() const { return line1_ && line1_->GetCallState() == lsB3Connected; }

void TfMain::TimerTick() {
  if (++tickCount_ % 5 == 0) CheckDeadlines();
}

void TfMain::SetDisplay(const callserver::TDisplayState& display) {
  display_ = display;
  Q_EMIT DisplayChanged();
}

// ---- settings ----------------------------------------------------------------

void TfMain::ReloadTablesAndSettings() {
  struct TRunning {
    bool& flag;
    explicit TRunning(bool& f) : flag(f) { flag = true; }
    ~TRunning() { flag = false; }
  } running(reloading_);
  do {
    reloadAgain_ = false;
    dm_.OpenTables();
    LoadSettings();
  } while (reloadAgain_);
}

void TfMain::ApplyBufferLayout() {
  unsigned blocks = 0, blockSize = 0;
  callserver::BufferLayout(settingsFile_->ReadInteger(callserver::keys::kInit, callserver::keys::kBufferSize, 2),
                           blocks, blockSize);
  if (line1_->BDataBlockSize() == blockSize) return;
  for (auto* line : {line1_.get(), line2_.get()}) {
    line->SetBDataBlocks(blocks);
    line->SetBDataBlockSize(blockSize);
    line->SetBufferSize(blockSize);
  }
}

void TfMain::LoadSettings() {
  using namespace callserver::keys;
  struct Unlock {
    TDMCallCenter& dm;
    ~Unlock() { dm.UnlockSharedOrSay(); }
  };
  dm_.LockShared();
  Unlock unlock{dm_};
  TSecIniFile& ini = *settingsFile_;
  const std::string n = IntToStr(callserver::InstanceNumber);
  // 1: plug-in menus.
  Q_EMIT PluginsChanged(dm_.ReportPlugin().IsBound(), dm_.LcrPlugin().IsBound());
  callserver::Ui().SetPluginMenus(dm_.ReportPlugin().IsBound(), dm_.LcrPlugin().IsBound());
  // 2: an armed line is disarmed first.
  if (active_) SwitchCallCenter(false);
  // 3: B-data layout.
  ApplyBufferLayout();
  // 4: own number.
  std::string msn = ini.ReadString(kInit, kMsn, "");
  if (callserver::MultiInstance) msn = ini.ReadString(kInit, std::string(kMsnN) + n, msn);
  // 5: controllers.
  const unsigned adapter = static_cast<unsigned>(ini.ReadInteger(kInit, std::string(kAdapterN) + n, callserver::InstanceNumber));
  const unsigned cross = static_cast<unsigned>(ini.ReadInteger(kInit, std::string(kCrossN) + n, callserver::InstanceNumber));
  if (line1_->Controller() != adapter) line1_->SetController(adapter);
  if (line2_->Controller() != cross) line2_->SetController(cross);
  // The settings are read before the engine lock is taken and only stored
  // under it: in the multi-instance mode a read is a call to the instance
  // server, during which this thread handles its events, and they take the
  // engine lock.
  {
    // 6: activation switches.
    const bool activateOnStart = ini.ReadBool(kInit, kActivateOnStart, false);
    const bool resetCapi = ini.ReadBool(kInit, kResetCapi, false);
    const bool pinAlways = ini.ReadBool(kInit, kPwAlways, true);
    std::lock_guard lock(engineLock_);
    Msn = msn.substr(0, 32);
    ActivateOnStart = activateOnStart;
    ResetCapi = resetCapi;
    PinAlways = pinAlways;
  }
  SetCallCenterActive(ActivateOnStart);
  {
    // 7: dialogue switches.
    const bool privateLog = ini.ReadBool(kInit, kPrivateLog, true);
    const bool busyOnCallback = ini.ReadBool(kInit, kBusyOnCallback, false);
    const bool quickCallback = ini.ReadBool(kInit, kQuickCallback, true);
    const bool dynamicCallback = ini.ReadBool(kInit, kDynamicCallback, true);
    std::string disconnectCode = ini.ReadString(kInit, kDisconnect, "**");
    // 10: own country rule.
    std::string localeCountry = ini.ReadString(kInit, kLocaleCountry, "");
    std::string localeCity = ini.ReadString(kInit, kLocaleCity, "");
    std::lock_guard lock(engineLock_);
    PrivateLog = privateLog;
    BusyOnCallback = busyOnCallback;
    QuickCallback = quickCallback;
    DynamicCallback = dynamicCallback;
    DisconnectCode = std::move(disconnectCode);
    LocaleCountry = std::move(localeCountry);
    LocaleCity = std::move(localeCity);
  }
  // 8: DTMF by the adapter.
  line1_->SetCapiDTMF(ini.ReadBool(kInit, kCapiDtmf, line1_->CapiDTMF()));
  line2_->SetCapiDTMF(line1_->CapiDTMF());
  // 9: private branch exchange.
  const bool pbx = ini.ReadBool(kInit, kBetriebAnlage, false);
  const std::string amt = pbx ? ini.ReadString(kInit, kAmtNr, "") : std::string();
  for (auto* line : {line1_.get(), line2_.get()}) {
    line->SetNebenStelle(pbx);
    line->SetAmtNr(amt);
  }
  // 11-12: the user table from the sections.
  std::vector<callserver::TRingUser> users;
  for (int u = 1; u <= dm_.UserCount(); ++u) {
    const std::string section = CallBackSection(u);
    const std::string callBack = ini.ReadString(section, kCallBack, "");
    const std::string id = callserver::UserIdentification(callBack);
    if (id.empty()) continue;
    const std::size_t semi = callBack.find(';');
    const std::string callToDefault = semi == std::string::npos ? std::string() : callBack.substr(semi + 1);
    callserver::TRingUser r;
    r.Id = u;
    r.Callback = id;
    r.UseMsn = ini.ReadString(section, kUseMsn, "").substr(0, 10);
    r.Name = ini.ReadString(section, kName, "");
    r.Tage = text::AnsiUpper(ini.ReadString(section, kTage, kDefaultDays));
    r.Von = ini.ReadTime(section, kVon, 0);
    r.Bis = ini.ReadTime(section, kBis, 0);
    r.Limit = ini.ReadInteger(section, kLimit, 0);
    r.CallThrough = ini.ReadInteger(section, kCallThrough, 0);
    r.CallTo = NormalizeNumber(ini.ReadString(section, kCallTo, callToDefault));
    r.CbMsn = ini.ReadString(section, kCbMsn, "");
    r.CbMode = ini.ReadInteger(section, kCbMode, 0);
    r.CbForce = ini.ReadInteger(section, kCbForce, 0);
    r.CbUseMsn = ini.ReadString(section, kCbUseMsn, "");
    users.push_back(std::move(r));
  }
  std::lock_guard lock(engineLock_);
  userInfo_->Close();
  userInfo_->Open();
  for (const callserver::TRingUser& r : users) {
    userInfo_->Append();
    userInfo_->FieldByName("ID")->SetAsInteger(r.Id);
    userInfo_->FieldByName("Callback")->SetAsString(r.Callback);
    userInfo_->FieldByName("USE_MSN")->SetAsString(r.UseMsn);
    userInfo_->FieldByName("Name")->SetAsString(r.Name);
    userInfo_->FieldByName("Tage")->SetAsString(r.Tage);
    userInfo_->FieldByName("Von")->SetAsDateTime(r.Von);
    userInfo_->FieldByName("Bis")->SetAsDateTime(r.Bis);
    userInfo_->FieldByName("Limit")->SetAsInteger(r.Limit);
    userInfo_->FieldByName("CallThrough")->SetAsInteger(r.CallThrough);
    userInfo_->FieldByName("CallTo")->SetAsString(r.CallTo);
    userInfo_->FieldByName("CB_MSN")->SetAsString(r.CbMsn);
    userInfo_->FieldByName("CB_Mode")->SetAsInteger(r.CbMode);
    userInfo_->FieldByName("CB_Force")->SetAsInteger(r.CbForce);
    userInfo_->FieldByName("CB_USE_MSN")->SetAsString(r.CbUseMsn);
    userInfo_->Post();
  }
  userInfo_->SetIndexFieldNames("ID");
  userInfo_->First();
}

void TfMain::SetCallCenterActive(bool fromSettings) {
  bool wanted = false;
  if (fromSettings)
    wanted = settingsFile_->ReadInteger(callserver::keys::kInit,
                                        std::string(callserver::keys::kActiveN) + IntToStr(callserver::InstanceNumber),
                                        1) == 1;
  SwitchCallCenter(wanted);
}

void TfMain::EnableCallCenter() { SwitchCallCenter(!active_); }

void TfMain::SwitchCallCenter(bool wanted) {
  if (ResetCapi) {
    for (auto* line : {line1_.get(), line2_.get()}) {
      line->ReleaseApplication();
      line->RegisterApplication();
    }
  }
  wantActive_ = wanted;
  ApplyActivation();
}

std::string TfMain::ActivationFailure() const {
  // A line that is down knows why; asking the library again could wait
  // behind a registration that hangs in it.
  if (!line1_->Registered()) {
    const std::string lost = line1_->LostReason();
    if (!lost.empty()) return lost;
    const unsigned status = line1_->InstalledStatus();
    return status == 0 ? std::string("CAPI-Anmeldung fehlgeschlagen") : TCapi20Base::RegisterFailure(status);
  }
  // A peer that stopped answering is not "no CAPI".
  if (const unsigned status = line1_->InstalledStatus(); status != 0) return TCapi20Base::RegisterFailure(status);
  // The query has a time limit: a peer that stopped answering leaves the
  // window thread waiting no longer than that.
  unsigned channels = 0;
  if (line1_->QueryBChannelCount(channels) == ceNoAnswer) return TCapi20Base::RegisterFailure(ceNoAnswer);
  const std::string controller = "Controller " + std::to_string(line1_->Controller());
  if (channels == 0) return controller + " nicht vorhanden";
  if (channels < 2) return text::Utf8ToCp1252("weniger als zwei B-Kanäle auf ") + controller;
  return {};
}

void TfMain::ApplyActivation() {
  // The new state is decided first and published once.
  bool active = wantActive_;
  inactiveReason_.clear();
  if (active) {
    inactiveReason_ = ActivationFailure();
    active = inactiveReason_.empty();
    if (!active && inactiveReason_ != printedReason_)
      platform::WriteErrorLine("Telvanto ist inaktiv: " + inactiveReason_);
    printedReason_ = inactiveReason_;
  }
  active_ = active;
  // The caller line listens again within the clearing of each call, so that
  // the next caller never meets a deaf line between two calls; the switch
  // and a clearing's listen are ordered by the line.
  line1_->SetListening(active ? kServiceMask : 0);
  if (active) {
    enableHint_ = text::Utf8ToCp1252("Telvanto läuft");
    enableCaption_ = "Telvanto deaktivieren";
    callserver::Ui().SetIconState(1);
  } else {
    enableHint_ = "Telvanto ist inaktiv";
    enableCaption_ = "Telvanto aktivieren";
    callserver::Ui().SetIconState(0);
  }
  Q_EMIT ActiveChanged(active_);
  if (line1_->GetCallState() != lsB3Connected)
    callserver::CheckStatus(dm_.GetLocalClass()->LineFree(0), "LineFree");
}

void TfMain::LineConnectionChanged(int line, bool up) {
  if (line != 1 && line != 2) return;
  TCapi20Handler& l = line == 1 ? *line1_ : *line2_;
  const std::string name = "Leitung " + std::to_string(line);
  if (!up) {
    // One record per outage, however often the re-registration fails.
    if (lineDown_[line] || !l.ConnectionLost()) return;
    lineDown_[line] = true;
    const std::string reason = l.LostReason();
    LogError("ECapiError", name + ": " + reason + text::Utf8ToCp1252("; neue Anmeldung läuft"));
    if (active_ || wantActive_) ApplyActivation();  // shows the line inactive with the reason
    return;
  }
  if (lineDown_[line]) {
    lineDown_[line] = false;
    LogError("ECapiError", name + ": Verbindung zu CAPI wieder hergestellt");
  }
  // Whichever line comes back, the server is switched on again: an
  // activation fails while any registration or query still hangs in the
  // library (the other line's, say), and a line that went down and came
  // back before its loss was handled here never counted as down.
  if (wantActive_ && !active_) ApplyActivation();
}

// ---- commands ----------------------------------------------------------------

void TfMain::SetupCommand() {
  if (!callserver::Ui().RunSetup()) return;
  callserver::CheckStatus(dm_.GetLocalClass()->SettingsChanged(), "SettingsChanged");
}

void TfMain::MenReportClick() {
  if (!dm_.ReportPlugin().IsBound()) return;
  try {
    TFileStream out(TDMCallCenter::DataDir() + texttable::kUserDataFile, fmCreate);
    std::lock_guard lock(engineLock_);
    userInfo_->SaveToStream(out);
  } catch (const std::exception& e) {
    // The reports go on over the user table written last time; the log says
    // why this one is missing.
    dm_.WriteErrorLog(callserver::ExceptionClassName(e), text::Utf8ToCp1252("Benutzertabelle für die Auswertungen nicht geschrieben: ") + ExceptionTextCp1252(e));
  }
  try {
    dm_.ReportPlugin().CallWithRetry(QStringLiteral("Execute"));
  } catch (const std::exception& e) {
    dm_.WriteErrorLog(callserver::ExceptionClassName(e), "Plug-in " + dm_.ReportPlugin().ProgId() +
                                                 text::Utf8ToCp1252(" zeigt die Auswertungen nicht: ") + ExceptionTextCp1252(e));
  }
}

void TfMain::MenLCRClick() {
  if (!dm_.LcrPlugin().IsBound()) return;
  try {
    dm_.LcrPlugin().CallWithRetry(QStringLiteral("Execute"));
  } catch (const std::exception& e) {
    dm_.WriteErrorLog(callserver::ExceptionClassName(e), "Plug-in " + dm_.LcrPlugin().ProgId() +
                                                 text::Utf8ToCp1252(" zeigt den Least Cost Router nicht: ") + ExceptionTextCp1252(e));
  }
}

void TfMain::ShowPhoneBook() { callserver::Ui().ShowPhoneBookEditor(); }
void TfMain::ShowPhoneLog() { callserver::Ui().ShowLogViewer(false); }
void TfMain::ShowErrorLog() { callserver::Ui().ShowLogViewer(true); }
void TfMain::ShowAbout() { callserver::Ui().ShowAbout(); }
void TfMain::ShowHelp() { dm_.ShowHelp(1); }

// ---- log -----------------------------------------------------------------------

void TfMain::SetLogText(int column, const std::string& value) {
  dm_.LogData().Value(column).SetAsText(value);
}
void TfMain::SetLogInt(int column, int value) {
  dynamic_cast<TxxIntegerField&>(dm_.LogData().Value(column)).SetValue(value);
}
void TfMain::SetLogFloat(int column, double value) {
  dynamic_cast<TxxFloatField&>(dm_.LogData().Value(column)).SetValue(value);
}
void TfMain::SetLogDateTime(int column, double value) {
  dynamic_cast<TxxDateTimeField&>(dm_.LogData().Value(column)).SetValue(value);
}
void TfMain::ClearLogValue(int column) { dm_.LogData().Value(column).Clear(); }

void TfMain::BeginLogRecord() {
  using namespace callserver;
  if (logOpen_) return;
  dm_.LogData().ClearValues();
  SetLogText(LogCallFrom, CallerNumber);
  SetLogInt(LogCallUser, CurrentUserId);
  SetLogText(LogCallUserName, CurrentUserName);
  SetLogText(LogCalledMSN, CalledMsn);
  logOpen_ = true;
}

void TfMain::StartCallerLog() {
  BeginLogRecord();
  SetLogDateTime(callserver::LogCallFromStart, Now());
}

void TfMain::CloseCallLog() {
  using namespace callserver;
  if (!logOpen_) return;
  TFileData& rec = dm_.LogData();
  if (rec.Value(LogCallFromStart).IsNull()) return;
  if (!rec.Value(LogCalledToStart).IsNull() && rec.Value(LogCalledToStop).IsNull())
    SetLogDateTime(LogCalledToStop, Now());
  if (!rec.Value(LogCalledToStart).IsNull() && !rec.Value(LogCalledToStop).IsNull()) {
    const double start = dynamic_cast<TxxDateTimeField&>(rec.Value(LogCalledToStart)).GetValue();
    const double stop = dynamic_cast<TxxDateTimeField&>(rec.Value(LogCalledToStop)).GetValue();
    const int a = callserver::RoundSeconds(start, stop);
    SetLogInt(LogCalledToTime, a);
    bool userExists = false;
    {
      std::lock_guard lock(engineLock_);
      userExists = userInfo_->Locate("ID", Variant(CurrentUserId), {});
    }
    if (userExists) {
      const std::string section = keys::CallBackSection(CurrentUserId);
      settingsFile_->WriteInteger(section, keys::kUsed, settingsFile_->ReadInteger(section, keys::kUsed, 0) + a);
      settingsFile_->WriteInteger(section, keys::kSumme, settingsFile_->ReadInteger(section, keys::kSumme, 0) + a);
      settingsFile_->UpdateFile();
    }
  }
  const double now = Now();
  SetLogDateTime(LogCallFromStop, now);
  const double from = dynamic_cast<TxxDateTimeField&>(rec.Value(LogCallFromStart)).GetValue();
  SetLogInt(LogCallFromTime, callserver::RoundSeconds(from, now));
  FlushLogRecord();
}

void TfMain::FlushLogRecord() {
  using namespace callserver;
  if (!logOpen_) return;
  logOpen_ = false;
  SetLogFloat(LogLCRfromPricePerMin, LcrFromPricePerMin);
  SetLogInt(LogLCRfromUnitsInSec, LcrFromUnitsInSec);
  SetLogFloat(LogLCRtoPricePerMin, LcrToPricePerMin);
  SetLogInt(LogLCRtoUnitsInSec, LcrToUnitsInSec);
  LcrToPricePerMin = 0.0;
  LcrToUnitsInSec = 0;
  try {
    dm_.AppendLogRecord(dm_.Log(), dm_.LogData());
    appendWarning_.clear();
  } catch (const std::exception&) {
    // Reported and kept for the next append; the call goes on.
  }
}

std::string TfMain::LoggedNumber() const {
  std::string number = TargetNumber;
  if (PrivateLog) number = number.size() <= 3 ? std::string("xxx") : number.substr(0, number.size() - 3) + "xxx";
  return number.substr(0, 35);
}

void TfMain::LogError(const std::string& className, const std::string& message) {
  dm_.WriteErrorLog(className, message);
}

void TfMain::AppException(const std::exception& e) {
  try {
    for (auto* line : {line1_.get(), line2_.get()})
      if (line) line->HangUp();
  } catch (...) {
    // The handler itself must not raise; the error record below still says
    // what went wrong.
  }
  try {
    if (!dm_.TablesOpen()) return;
    using namespace callserver;
    TFileData& rec = dm_.ErrorLogData();
    rec.ClearValues();
    dynamic_cast<TxxDateTimeField&>(rec.Value(ErrorLogExceptionTime)).SetValue(Now());
    rec.Value(ErrorLogExceptionClass).SetAsText(callserver::ExceptionClassName(e));
    rec.Value(ErrorLogMessage).SetAsText(ExceptionTextCp1252(e));
    dm_.AppendLogRecord(dm_.ErrorLog(), rec);
  } catch (...) {
    // The handler must not raise: a failed append is said by
    // AppendLogRecord and the record kept for the next one.
  }
}
