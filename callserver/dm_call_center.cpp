#include "callserver/dm_call_center.h"

#include <QCoreApplication>
#include <QThread>

#include <unistd.h>

#include <cstdio>

#include "callserver/engine_messages.h"
#include "callserver/ole_pluggin.h"
#include "callserver/pro_client.h"
#include "callserver/program_globals.h"
#include "callserver/remote_class.h"
#include "callserver/ui_services.h"
#include "lists/random.h"
#include "lists/time_stamp.h"
#include "platform/error_output.h"
#include "platform/automation/auto_client.h"
#include "platform/clock.h"
#include "platform/component/stream.h"
#include "platform/data/db.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"
#include "texttable/dial_string.h"
#include "texttable/file_data.h"
#include "texttable/helper.h"
#include "texttable/scrambler.h"
#include "texttable/table_files.h"
#include "texttable/txt_dataset.h"

namespace {

TDMCallCenter* g_dm = nullptr;

// A table template is a header of a few lines.
constexpr std::int64_t kMaxTemplateSize = std::int64_t{1} << 20;
// A data table brought up to its template is held in memory a few times
// over: far above the phone log of many years, low enough that a wrong file
// does not exhaust the memory.
constexpr std::int64_t kMaxMergedTableSize = std::int64_t{256} << 20;

// A name recording is a few seconds of A-law (8,000 bytes a second); the
// bound only keeps a wrong file from filling the memory.
constexpr std::int64_t kMaxRecordingSize = std::int64_t{16} << 20;

std::string BeforeColon(const std::string& line) { return line.substr(0, line.find(':')); }

// The value classes the logs' columns must have, by position.
enum ValueKind { vkString, vkDate, vkInt, vkFloat };
const std::vector<int> kLogKinds = {vkString, vkDate, vkDate, vkInt,  vkString, vkString, vkDate, vkDate, vkInt,
                                    vkInt,    vkInt,  vkInt,  vkString, vkInt,  vkFloat, vkInt,  vkFloat, vkInt};
const std::vector<int> kErrorLogKinds = {vkDate, vkString, vkString};

bool HasKind(const TxxField& v, int kind) {
  switch (kind) {
    case vkString: return dynamic_cast<const TxxStringField*>(&v) != nullptr;
    case vkDate: return dynamic_cast<const TxxDateTimeField*>(&v) != nullptr;
    case vkInt: return dynamic_cast<const TxxIntegerField*>(&v) != nullptr;
    case vkFloat: return dynamic_cast<const TxxFloatField*>(&v) != nullptr;
  }
  return false;
}

// Holds the shared lock for a scope.
class SharedLockScope {
public:
  explicit SharedLockScope(TDMCallCenter& dm) : dm_(dm) { dm_.LockShared(); }
  ~SharedLockScope() { dm_.UnlockSharedOrSay(); }

private:
  TDMCallCenter& dm_;
};

// A name recording is a file of the data folder: a name with a folder part
// (a damaged or foreign phone book) names none, so that nothing outside the
// folder is read, overwritten or deleted through it.
bool IsRecordingName(const std::string& wave) {
  return !wave.empty() && wave != "." && wave != ".." && platform::ExtractFileName(wave) == wave;
}

// The file of a name recording: its name is kept in the phone book's code
// page.
std::string RecordingPath(const std::string& wave) {
  return platform::ResolvePath(TDMCallCenter::DataDir() + text::StoredPathToUtf8(wave));
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && text::AnsiSameText(std::string_view(s).substr(0, prefix.size()), prefix);
}

}  // namespace

TDMCallCenter* DMCallCenter() { return g_dm; }

namespace callserver {

const char* ExceptionClassName(const std::exception& e) noexcept {
  const auto* ours = dynamic_cast<const Exception*>(&e);
  return ours ? ours->ClassName() : "Exception";
}

void MergeTextTable(const std::string& templateFile, const std::string& dataFile) {
  const std::string templ = platform::ResolvePath(templateFile);
  const std::string data = platform::ResolvePath(dataFile);
  const std::optional<std::string> templateText = platform::ReadWholeFile(templ, kMaxTemplateSize);
  if (!templateText) throw EFOpenError("Cannot Open " + text::Utf8ToCp1252(templateFile));
  const std::vector<std::string> templateLines = text::SplitLines(*templateText);
  // Only a missing data table is replaced by the template: one that is there
  // but cannot be read (no permission, a folder, an I/O error) holds the
  // user's records, so the failure is raised and the file left as it is.
  const std::optional<std::string> dataText = platform::ReadWholeFile(data, kMaxMergedTableSize);
  std::vector<std::string> lines = dataText ? text::SplitLines(*dataText) : std::vector<std::string>{};
  if (lines.empty()) {
    // A missing or empty data table becomes the template: an empty table
    // would not open and the installation would count as broken.
    if (!platform::CopyFile(templ, data)) throw EFCreateError("Cannot Create " + text::Utf8ToCp1252(dataFile));
    return;
  }
  for (std::size_t i = 0; i < templateLines.size(); ++i) {
    if (lines.size() < i + 1) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), templateLines[i]);
    } else if (text::AnsiSameText(BeforeColon(templateLines[i]), BeforeColon(lines[i]))) {
      lines[i] = templateLines[i];
    } else {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(i), templateLines[i]);
    }
  }
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  platform::AtomicSave(data, out);
}

}  // namespace callserver

std::string TDMCallCenter::SecondStartMessage() const {
  const std::string text = text::Utf8ToCp1252("Telvanto kann auf Ihrem PC nur einmal gestartet werden.\r\n");
  if (!callserver::Ui().Headless()) return text + text::Utf8ToCp1252("Bitte aktivieren Sie Telvanto über das Tray-Icon.");
  // Without a screen there is no tray icon to point at: the running server
  // is named, so that it can be ended.
  const long long running = singleInstance_ ? singleInstance_->RunningProcess() : 0;
  return text + (running > 0 ? text::Utf8ToCp1252("Telvanto läuft bereits als Prozess ") + std::to_string(running) +
                                   text::Utf8ToCp1252("; beenden Sie diesen Prozess, bevor Sie Telvanto erneut starten.")
                             : text::Utf8ToCp1252("Telvanto läuft bereits; beenden Sie es, bevor Sie es erneut starten."));
}

TDMCallCenter::TDMCallCenter() {
  g_dm = this;
  proClient_ = std::make_unique<callserver::TTelvantoProClient>();
  try {
    CreateLocalClass();
    int instanceNo = -1;
    callserver::CheckStatus(localClass_->RegisterInstance(proClient_.get(), static_cast<long long>(getpid()),
                                                          instanceNo),
                            "RegisterInstance");
    if (instanceNo < 0) {
      createResult_ = TCreateResult::Refused;
      terminate_ = true;
      ShowTimedMessage(callserver::MultiInstance ? text::Utf8ToCp1252("Kann diese Instanz von Telvanto nicht registrieren.\r\nDie Anwendung wird beendet")
                                                 : SecondStartMessage(),
                       "Telvanto Startup", callserver::bkOK, 5000);
    } else {
      callserver::InstanceNumber = instanceNo;
      createResult_ = TCreateResult::Registered;
    }
  } catch (const std::exception& e) {
    createResult_ = TCreateResult::Failed;
    terminate_ = true;
  }
  lists::Randomize();
  lcrPlugin_ = std::make_unique<TOlePluggin>();
  reportPlugin_ = std::make_unique<TOlePluggin>();
  phone_ = std::make_unique<TtxtDataset>(nullptr);
  phone_->SetDatabaseName(DataDir());
  phone_->SetTableName(texttable::kPhoneBookFile);
  phone_->SetReadOnly(true);
  phone_->OnNewRecord = [this](TDataSet* ds) { PhoneNewRecord(ds); };
  phone_->BeforePost = [this](TDataSet* ds) { PhoneBeforePost(ds); };
  phone_->BeforeDelete = [this](TDataSet* ds) { PhoneBeforeDelete(ds); };
  routing_ = std::make_unique<TtxtDataset>(nullptr);
  routing_->SetDatabaseName(DataDir());
  routing_->SetTableName(texttable::kRoutingFile);
  routing_->SetReadOnly(true);
  log_ = std::make_unique<TtxtDataset>(nullptr);
  log_->SetDatabaseName(DataDir());
  log_->SetTableName(texttable::kPhoneLogFile);
  log_->SetReadOnly(true);
  errorLog_ = std::make_unique<TtxtDataset>(nullptr);
  errorLog_->SetDatabaseName(DataDir());
  errorLog_->SetTableName(texttable::kErrorLogFile);
  errorLog_->SetReadOnly(true);
}

TDMCallCenter::~TDMCallCenter() {
  lcrPlugin_.reset();
  reportPlugin_.reset();
  WritePendingLogRecords();
  try {
    CloseTables();
  } catch (...) {
    // Shutting down: the phone book and routing are read-only here (every
    // change was saved when it was made), so a failing close loses nothing.
  }
  logData_.reset();
  errorLogData_.reset();
  log_.reset();
  errorLog_.reset();
  if (localClass_) {
    try {
      localClass_->UnregisterInstance();
    } catch (...) {
      // Shutting down: the instance server drops a client's registration
      // (and its lock) when the client's connection ends, which follows.
    }
  }
  if (singleInstance_) singleInstance_->SetHost(nullptr);
  localClass_.reset();  // the single-instance store writes the settings file here
  if (g_dm == this) g_dm = nullptr;
}

void TDMCallCenter::CreateLocalClass() {
  if (localClass_) return;
  if (callserver::MultiInstance) {
    localClass_ = callserver::CreateRemoteClass();
  } else {
    auto local = std::make_shared<TTelvantoLocalClass>(callserver::SettingsPath);
    local->SetHost(this);
    singleInstance_ = local.get();
    localClass_ = local;
  }
}

std::string TDMCallCenter::DataDir() { return platform::ProgramFolder() + "DATA/"; }
std::string TDMCallCenter::TemplateDir() { return platform::ProgramFolder() + "INITDATA/"; }

std::string TDMCallCenter::MissingTemplates() {
  const std::string templates = TemplateDir();
  std::string missing;
  for (const char* name : texttable::kTemplateFiles)
    if (!platform::FileExists(platform::ResolvePath(templates + name)))
      missing += std::string(missing.empty() ? "" : ", ") + name;
  return missing;
}

std::unique_ptr<TSecIniFile> TDMCallCenter::NewSecIniFile() const {
  return std::make_unique<TSecIniFile>(localClass_, settingsKey_);
}

void TDMCallCenter::StartUp() {
  userCount_ = 5;
  std::string problem;  // what keeps the tables from opening, for the user
  try {
    TTlkIniFile plain(localClass_);
    std::string version;
    try {
      version = ByteArrayToString(
          RadixTextToBytes(plain.ReadString(callserver::keys::kInit, callserver::keys::kUpdate, ""),
                           callserver::RadixAlphabet()));
    } catch (const Exception&) {
      version.clear();
    }
    settingsKey_ = callserver::LoadOrCreateSettingsKey(plain);
    if (version != callserver::keys::kDataVersion) MigrateData(plain);
  } catch (const std::exception& e) {
    // Handled below: the tables do not open.
    problem = ExceptionTextCp1252(e);
  }
  if (!phone_->Active()) {
    try {
      OpenTables();
    } catch (const std::exception& e) {
      if (problem.empty()) problem = ExceptionTextCp1252(e);
      // Only a missing template set is an incomplete installation; a table
      // that does not open is named with what is wrong with it.
      if (const std::string missing = MissingTemplates(); !missing.empty()) {
        platform::WriteErrorLine(TMessageText::FromUtf8("Unvollst\xc3\xa4ndige Installation: Vorlagen fehlen in " +
                                                        TemplateDir() + ": " + missing));
        ShowTimedMessage(
            text::Utf8ToCp1252("Ihre Telvanto Installation ist nicht komplett: im Ordner " + TemplateDir()) +
                " fehlen die Vorlagen " + missing,
                         text::Utf8ToCp1252("Unvollständige Installation"));
      } else {
        platform::WriteErrorLine("Tabelle kann nicht ge\xF6" "ffnet werden: " + problem);
        ShowTimedMessage(text::Utf8ToCp1252("Eine Tabelle kann nicht geöffnet werden: ") + problem, "Telvanto Startup");
      }
      terminate_ = true;
    }
  }
  if (!callserver::MultiInstance) BindPlugins();
}

void TDMCallCenter::MigrateData(TCustomIniFile& file) {
  using namespace callserver::keys;
  for (int n = 1; n <= 5; ++n) {
    const std::string key = std::string(kCallBack) + IntToStr(n);
    const std::string old = file.ReadString(kInit, key, "");
    if (!old.empty()) {
      file.WriteString(CallBackSection(n), kCallBack, old);
      file.WriteString(kInit, key, "");
    }
  }
  // Nothing is created when the templates are not there (a start from a
  // folder without INITDATA, say).
  const std::string templates = TemplateDir();
  if (const std::string missing = MissingTemplates(); !missing.empty())
    throw EFOpenError(text::Utf8ToCp1252("Vorlagen fehlen in " + templates) + ": " + missing);
  platform::ForceDirectories(DataDir());
  const std::string fieldInfo = platform::ResolvePath(DataDir() + texttable::kFieldInfoFile);
  if (!platform::CopyFile(platform::ResolvePath(templates + texttable::kFieldInfoFile), fieldInfo))
    throw EFCreateError("Cannot Create " + text::Utf8ToCp1252(fieldInfo));
  for (const char* name : {texttable::kPhoneLogFile, texttable::kPhoneBookTemplateFile, texttable::kErrorLogFile})
    callserver::MergeTextTable(templates + name, DataDir() + name);
  // The version is written last, so an interrupted migration runs again.
  file.WriteString(kInit, kUpdate, BytesToRadixText(StringToByteArray(kDataVersion), callserver::RadixAlphabet()));
  file.UpdateFile();
}

std::unique_ptr<TFileData> TDMCallCenter::BindLogRecord(TtxtDataset& table, const std::vector<int>& kinds) {
  table.FieldDefs().SetUpdated(false);
  table.FieldDefs().Update();
  auto record = std::make_unique<TFileData>(table.FieldDefs(), "");
  const std::string shown = text::Utf8ToCp1252(platform::ResolvePath(table.FullTableName()));
  if (record->Count() < static_cast<int>(kinds.size())) throw EDatabaseError(shown + ": zu wenige Felder");
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (!HasKind(record->Value(static_cast<int>(i)), kinds[i]))
      throw EDatabaseError(shown + ": Feld " + table.FieldDefs()[static_cast<int>(i)].Name() + " hat den falschen Typ");
  return record;
}

void TDMCallCenter::OpenTables() {
  CloseTables();
  phone_->SetIndexFieldNames("");
  phone_->Open();
  if (auto* f = phone_->FieldByName("DialCode")) f->SetDisplayLabel("Vanity-Code");
  if (auto* f = phone_->FieldByName("MatchCode")) f->SetDisplayLabel("Suchcode");
  NormalizeNullUserIds();
  phone_->SetIndexFieldNames("UserID;DialCode");
  if (callserver::MultiInstance) {
    routing_->SetIndexFieldNames("Adapter;MSN_extern");
    routing_->Open();
  }
  logData_ = BindLogRecord(*log_, kLogKinds);
  errorLogData_ = BindLogRecord(*errorLog_, kErrorLogKinds);
}

void TDMCallCenter::CloseTables() {
  phone_->Close();
  routing_->Close();
}

void TDMCallCenter::LockShared() {
  for (;;) {
    bool granted = false;
    callserver::CheckStatus(localClass_->TryLock(granted), "TryLock");
    if (granted) return;
    auto* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Clock::Current().SleepMs(10);
    } else {
      Clock::Current().SleepMs(10);
    }
  }
}

void TDMCallCenter::UnlockShared() { callserver::CheckStatus(localClass_->Unlock(), "Unlock"); }

void TDMCallCenter::UnlockSharedOrSay() noexcept {
  try {
    UnlockShared();
  } catch (const std::exception& e) {
    // Not through the error log: appending to it takes this very lock.
    platform::WriteErrorLine(TMessageText::FromUtf8("Die gemeinsame Sperre der Instanzen wurde nicht freigegeben (" +
                                                    ExceptionTextUtf8(e) +
                                                    "); die anderen Instanzen warten, bis diese endet."));
  }
}

void TDMCallCenter::AppendLogRecord(TtxtDataset& table, const TFileData& record) {
  SharedLockScope lock(*this);
  const bool wasReadOnly = table.ReadOnly();
  table.SetReadOnly(false);
  try {
    table.AppendRecord(record);
  } catch (const std::exception& e) {
    table.SetReadOnly(wasReadOnly);
    // Not only into the error log, which may sit on the same full disk.
    const std::string message = text::Utf8ToCp1252("Datensatz nicht in " + table.TableName() +
                                " geschrieben (wird mit dem nächsten wiederholt): ") + ExceptionTextCp1252(e);
    platform::WriteErrorLine(message);
    if (OnAppendFailed) OnAppendFailed(message);
    throw;
  }
  table.SetReadOnly(wasReadOnly);
}

void TDMCallCenter::WritePendingLogRecords() {
  for (TtxtDataset* table : {log_.get(), errorLog_.get()}) {
    if (!table || table->PendingAppends() == 0) continue;
    try {
      SharedLockScope lock(*this);
      table->WritePendingAppends();
    } catch (const std::exception& e) {
      // The announced retry cannot happen any more: each record is named.
      for (const std::string& line : table->PendingLines())
        platform::WriteErrorLine(text::Utf8ToCp1252("Datensatz verworfen, nicht in " + table->TableName()) +
                                 " geschrieben (" + ExceptionTextCp1252(e) + "): " + line);
    }
  }
}

void TDMCallCenter::WriteErrorLog(const std::string& className, const std::string& message) {
  platform::WriteErrorLine(message);
  try {
    if (!TablesOpen()) return;
    using namespace callserver;
    TFileData& rec = ErrorLogData();
    rec.ClearValues();
    dynamic_cast<TxxDateTimeField&>(rec.Value(ErrorLogExceptionTime)).SetValue(Now());
    rec.Value(ErrorLogExceptionClass).SetAsText(className);
    rec.Value(ErrorLogMessage).SetAsText(message);
    AppendLogRecord(ErrorLog(), rec);
  } catch (const std::exception& e) {
    platform::WriteErrorLine(TMessageText::FromUtf8("Fehlerbericht nicht geschrieben: " + ExceptionTextUtf8(e)));
  }
}

std::string TDMCallCenter::GetPassword() const {
  std::string pin;
  if (NewSecIniFile()->TryReadString(callserver::keys::kInit, callserver::keys::kPassword,
                                     callserver::keys::kFactoryPin, pin))
    return pin;
  // A damaged PIN is not an absent one: the factory PIN must not open the
  // exchange. No keyed PIN equals the empty text.
  callserver::ReportSettingsError(text::Utf8ToCp1252(
      "Die PIN (Einstellung [INIT] PASSWORD) in Telvanto.ini ist beschädigt und kann nicht gelesen werden: "
      "jede PIN wird abgewiesen, bis sie neu gesetzt ist"));
  return {};
}

std::string TDMCallCenter::GetFirstStartPassword() const {
  const std::string pin = NewSecIniFile()->ReadString(callserver::keys::kInit, callserver::keys::kPassword, "NEW");
  return pin == "NEW" ? callserver::keys::kFactoryPin : "";
}

void TDMCallCenter::SetPassword(const std::string& pin) {
  auto file = NewSecIniFile();
  file->WriteString(callserver::keys::kInit, callserver::keys::kPassword, pin);
  file->UpdateFile();
}

std::string TDMCallCenter::ExternalToInternalMsn(int controller, const std::string& msn) {
  if (!callserver::MultiInstance || !routing_->Active()) return msn;
  const int number = StrToIntDef(msn, 0);
  routing_->SeekNearest({Variant(controller), Variant(number)});
  if (routing_->Eof()) return msn;
  if (routing_->FieldByName("Adapter")->AsInteger() == controller &&
      routing_->FieldByName("MSN_extern")->AsInteger() == number)
    return routing_->FieldByName("MSN_intern")->AsString();
  return msn;
}

std::string TDMCallCenter::InternalToExternalMsn(int controller, const std::string& msn) {
  if (!callserver::MultiInstance || !routing_->Active()) return msn;
  const int number = StrToIntDef(msn, 0);
  routing_->SeekNearest({Variant(controller)});
  while (!routing_->Eof() && routing_->FieldByName("Adapter")->AsInteger() == controller) {
    if (routing_->FieldByName("MSN_intern")->AsInteger() == number)
      return routing_->FieldByName("MSN_extern")->AsString();
    routing_->Next();
  }
  return msn;
}

std::unique_ptr<TStream> TDMCallCenter::NameWaveStream() {
  auto stream = std::make_unique<TMemoryStream>();
  LoadNameWave(*stream);
  if (stream->Size() == 0) return nullptr;
  stream->SetPosition(0);
  return stream;
}

void TDMCallCenter::LoadNameWave(TStream& stream) {
  try {
    const std::string wave = phone_->FieldByName("Wave")->AsString();
    if (!IsRecordingName(wave)) return;
    if (const auto bytes = platform::ReadWholeFile(RecordingPath(wave), kMaxRecordingSize))
      stream.Write(bytes->data(), bytes->size());
  } catch (const std::exception& e) {
    // The caller hears the spelled name instead; the cause goes to the log.
    WriteErrorLog(callserver::ExceptionClassName(e), text::Utf8ToCp1252("Namensaufnahme nicht gelesen: ") + ExceptionTextCp1252(e));
  }
}

void TDMCallCenter::SaveNameWave(TStream& stream) {
  try {
    std::string wave = phone_->FieldByName("Wave")->AsString();
    if (!IsRecordingName(wave)) {
      wave = "WAVE" + IntToStr(NextTimeStamp()) + ".BLOB";
      phone_->Edit();
      phone_->FieldByName("Wave")->SetAsString(wave);
      phone_->Post();
    }
    std::string bytes(static_cast<std::size_t>(stream.Size()), '\0');
    stream.SetPosition(0);
    stream.Read(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    platform::AtomicSave(RecordingPath(wave), bytes);
  } catch (const std::exception& e) {
    // The call goes on without the recording; the lost recording is logged.
    WriteErrorLog(callserver::ExceptionClassName(e), text::Utf8ToCp1252("Namensaufnahme nicht gespeichert: ") + ExceptionTextCp1252(e));
  }
}

std::string TDMCallCenter::HelpPage(int context) {
  static const char* const pages[] = {"Hilfe.htm",         "HILFE\\setup.htm",
                                      "HILFE\\setupa.htm", "HILFE\\setupb.htm",
                                      "HILFE\\telefonieren_mit_telvanto.htm", "HILFE\\verwalten.htm"};
  const int index = (context >= 1 && context <= 6) ? context - 1 : 0;
  return platform::ResolvePath(platform::ProgramFolder() + pages[index]);
}

void TDMCallCenter::ShowHelp(int context) { callserver::Ui().OpenDocument(HelpPage(context)); }

void TDMCallCenter::BindPlugins() {
  auto file = NewSecIniFile();
  const std::string lcr = file->ReadString(callserver::keys::kInit, callserver::keys::kLcrPluggin, "");
  const std::string report = file->ReadString(callserver::keys::kInit, callserver::keys::kReportPluggin, "");
  lcrPlugin_->Bind(lcr);
  reportPlugin_->Bind(report);
  // A plug-in named in the settings that cannot be created is reported:
  // without the router every number would go out unrouted.
  for (const auto& [name, plugin] : {std::pair{&lcr, lcrPlugin_.get()}, std::pair{&report, reportPlugin_.get()}})
    if (automation::IsValidProgId(*name) && !plugin->IsBound())
      WriteErrorLog("EOleError", "Plug-in " + *name + text::Utf8ToCp1252(" kann nicht gestartet werden") +
                                     (plugin->LastError().empty() ? std::string() : ": " + plugin->LastError()));
}

void TDMCallCenter::SettingsChanged() {
  callserver::PostMainMessage(callserver::WM_RELOAD_SETTINGS, 0, 0);
  BindPlugins();
}

bool TDMCallCenter::RouteNumber(const std::string& callTo, bool& isLocked, double& pricePerMin, int& unitInSec,
                                std::string& result) {
  if (!lcrPlugin_->IsBound()) return false;
  const std::string router = lcrPlugin_->ProgId();
  try {
    const QVariantList reply =
        lcrPlugin_->CallWithRetry(QStringLiteral("GetBestNumber"),
                                  {text::Cp1252ToQString(callTo), QVariant(isLocked), QVariant(pricePerMin),
                                   QVariant(unitInSec)});
    if (reply.isEmpty()) return false;
    result = text::QStringToCp1252(reply.value(0).toString());
    if (reply.size() >= 4) {
      isLocked = reply[1].toBool();
      pricePerMin = reply[2].toDouble();
      unitInSec = reply[3].toInt();
    }
    return true;
  } catch (const std::exception& e) {
    // The number is dialled as keyed; that must not go unnoticed.
    // The router's text is shown printable: control bytes from a damaged
    // table or a hostile peer do not go into the log as they are.
    std::string why;
    for (unsigned char c : ExceptionTextCp1252(e)) why += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    WriteErrorLog("EOleError", "Router " + router + text::Utf8ToCp1252(" nicht erreichbar, ") + callTo +
                                   " wird ohne Router gew\xe4hlt: " + why);
    return false;
  }
}

// ---- phone-book rules ------------------------------------------------------

void TDMCallCenter::PhoneNewRecord(TDataSet* ds) {
  ds->FieldByName("ID")->SetAsString(NewUniqueID());
  ds->FieldByName("UserID")->SetAsInteger(phoneBookUser_);
}

void TDMCallCenter::PhoneBeforePost(TDataSet* ds) {
  TField* matchField = ds->FieldByName("MatchCode");
  TField* dialField = ds->FieldByName("DialCode");
  // The codes as the fields keep them: a match code that grows past its
  // field (umlauts spelled out) is cut there, and the dial code, derived
  // from what is kept, is compared with the codes other entries keep.
  matchField->SetAsString(NameToMatchCode(matchField->AsString()));
  const std::string match = matchField->AsString();
  dialField->SetAsString(VanityDigits(match));
  const std::string dial = dialField->AsString();
  bool hasNumber = false;
  for (const char* name : {"Telefon0", "Telefon1", "Telefon2"})
    if (!NormalizeNumber(ds->FieldByName(name)->AsString()).empty()) hasNumber = true;
  if (dial.empty() || match.empty() || !hasNumber) {
    ShowTimedMessage(FormatMessage(text::Utf8ToCp1252("In dem Feld %s sowie in einem der Telefonnummern-Felder  müssen gültige "
                                     "Werte eingetragen sein."),
                                   {matchField->DisplayLabel()}),
                     text::Utf8ToCp1252("Datensatz unvollständig"));
    Abort();
  }
  auto* table = dynamic_cast<TtxtDataset*>(ds);
  if (!table) return;
  const auto& defs = table->FieldDefs();
  const int idIdx = defs.IndexOf("ID"), dialIdx = defs.IndexOf("DialCode"), userIdx = defs.IndexOf("UserID"),
            matchIdx = defs.IndexOf("MatchCode");
  const std::string ownId = ds->FieldByName("ID")->AsString();
  for (const auto& obj : table->Records()) {
    const auto* rec = dynamic_cast<const TFileData*>(obj.get());
    if (!rec) continue;
    if (rec->Value(dialIdx).GetAsText() != dial) continue;
    const auto* user = dynamic_cast<const TxxIntegerField*>(&rec->Value(userIdx));
    if (!user || user->GetValue() != phoneBookUser_) continue;
    if (rec->Value(idIdx).GetAsText() == ownId) continue;
    ShowTimedMessage(FormatMessage(text::Utf8ToCp1252("Das Feld %s muss eindeutig sein!\r\nDer Wert: %s stimmt aber mit dem Wert zu "
                                     "dem Datensatz: %s überein."),
                                   {dialField->DisplayLabel(), dial, rec->Value(matchIdx).GetAsText()}),
                     text::Utf8ToCp1252("Datensatz unvollständig"));
    Abort();
  }
}

void TDMCallCenter::PhoneBeforeDelete(TDataSet* ds) {
  const std::string wave = ds->FieldByName("Wave")->AsString();
  if (!IsRecordingName(wave)) return;
  const std::string path = RecordingPath(wave);
  if (platform::FileExists(path)) platform::DeleteFile(path);
}

void TDMCallCenter::NormalizeNullUserIds() {
  phone_->SetIndexFieldNames("");
  bool anyNull = false;
  for (phone_->First(); !phone_->Eof(); phone_->Next())
    if (phone_->FieldByName("UserID")->IsNull()) anyNull = true;
  if (!anyNull) return;
  SharedLockScope lock(*this);
  phone_->SetReadOnly(false);
  auto beforePost = phone_->BeforePost;
  phone_->BeforePost = nullptr;  // the rules check entries, not this repair
  try {
    for (phone_->First(); !phone_->Eof(); phone_->Next()) {
      if (!phone_->FieldByName("UserID")->IsNull()) continue;
      phone_->Edit();
      phone_->FieldByName("UserID")->SetAsInteger(0);
      phone_->Post();
    }
  } catch (...) {
    phone_->BeforePost = beforePost;
    throw;
  }
  phone_->BeforePost = beforePost;
  phone_->SetReadOnly(true);  // saves the changed table
}

bool TDMCallCenter::LocateDirectDial(int userId, int code) {
  for (int user : {userId, 0}) {
    phone_->SeekNearest({Variant(user)});
    while (!phone_->Eof() && phone_->FieldByName("UserID")->AsInteger() == user) {
      if (phone_->FieldByName("DirectDial")->AsInteger() == code) return true;
      phone_->Next();
    }
  }
  return false;
}

callserver::TSearchCandidate TDMCallCenter::SearchVanityCode(int userId, const std::string& codeIn) {
  // Longer input than a dial code can hold finds nothing more.
  const std::string code = codeIn.substr(0, 20);
  auto userOf = [&] { return phone_->FieldByName("UserID")->AsInteger(); };
  auto dialOf = [&] { return phone_->FieldByName("DialCode")->AsString(); };
  auto hasHit = [&](const std::string& prefix) {
    phone_->SeekNearest({Variant(userId), Variant(prefix)});
    return !phone_->Eof() && userOf() == userId && StartsWithText(dialOf(), prefix);
  };
  // Key "1" stands for SCH, CH or ST; expanded depth-first in the order of
  // the alternatives, a branch dropped as soon as its prefix finds nothing
  // (such a candidate could never be chosen).
  std::vector<std::string> candidates;
  auto expand = [&](auto&& self, const std::string& prefix, const std::string& rest) -> void {
    const std::size_t pos = rest.find('1');
    if (pos == std::string::npos) {
      candidates.push_back(prefix + rest);
      return;
    }
    const std::string head = prefix + rest.substr(0, pos);
    if (!hasHit(head)) return;
    for (const char* alt : {"724", "24", "78"}) self(self, head + alt, rest.substr(pos + 1));
  };
  expand(expand, "", code);
  if (candidates.empty()) candidates.push_back(code);

  callserver::TSearchCandidate chosen;
  bool first = true;
  for (const auto& cand : candidates) {
    callserver::TSearchCandidate c;
    c.Code = cand;
    phone_->SeekNearest({Variant(userId), Variant(cand)});
    if (!phone_->Eof()) c.Exact = userOf() == userId && dialOf() == cand;
    while (!phone_->Eof() && userOf() == userId && StartsWithText(dialOf(), cand) && c.Count < 4) {
      if (c.Count == 0) c.Position = phone_->RecNo();
      ++c.Count;
      phone_->Next();
    }
    if (first) {
      chosen = c;
      first = false;
    } else if ((c.Exact && !chosen.Exact) ||
               (c.Count > 0 && (chosen.Count == 0 || c.Count < chosen.Count))) {
      chosen = c;
    }
  }
  if (chosen.Position != 0) phone_->SetRecNo(chosen.Position);
  return chosen;
}

void TDMCallCenter::SearchPhoneBook(int userId, const std::string& code, bool& exact, int& count) {
  callserver::TSearchCandidate result = SearchVanityCode(userId, code);
  if (result.Count == 0) result = SearchVanityCode(0, code);
  exact = result.Exact;
  count = result.Count;
}
