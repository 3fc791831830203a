#pragma once
// TDMCallCenter: the call server's data module. It chooses and registers
// the ITelvantoLocalClass, owns the phone book, the routing table of /P, the
// two logs and their record objects, the plug-ins and the settings key, and
// brings the data folder up to the installation's templates. Widget-free:
// messages go through the UI services.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "callserver/local_class.h"
#include "callserver/settings_file.h"
#include "callserver/telvanto_local_class.h"

class TtxtDataset;
class TFileData;
class TOlePluggin;
class TStream;
class TDataSet;

namespace callserver {
class TTelvantoProClient;

// Columns of a phone-log record, in file order.
enum TLogColumn : int {
  LogCallFrom, LogCallFromStart, LogCallFromStop, LogCallFromStopReason, LogCalledMSN, LogCalledTo,
  LogCalledToStart, LogCalledToStop, LogCalledToStopReason, LogCallFromTime, LogCalledToTime, LogCallUser,
  LogCallUserName, LogCallback, LogLCRfromPricePerMin, LogLCRfromUnitsInSec, LogLCRtoPricePerMin,
  LogLCRtoUnitsInSec, LogColumnCount
};
// Columns of an error-log record.
enum TErrorLogColumn : int { ErrorLogExceptionTime, ErrorLogExceptionClass, ErrorLogMessage, ErrorLogColumnCount };

// The class name of any exception as the error log writes it: ours give
// their own, a library's is "Exception".
const char* ExceptionClassName(const std::exception& e) noexcept;
// Line-by-line merge of a template table into a data table (see the .cpp).
void MergeTextTable(const std::string& templateFile, const std::string& dataFile);

// A search candidate of the vanity search.
struct TSearchCandidate {
  std::string Code;
  bool Exact = false;
  int Count = 0;
  int Position = 0;
};
}  // namespace callserver

class TDMCallCenter : public callserver::TLocalClassHost {
public:
  enum class TCreateResult { Registered, Refused, Failed };

  // Creates the local class, registers the instance (InstanceNumber), seeds
  // the generator and creates the plug-ins and log tables. A refused or
  // failed registration sets TerminateRequested.
  TDMCallCenter();
  ~TDMCallCenter() override;
  TDMCallCenter(const TDMCallCenter&) = delete;
  TDMCallCenter& operator=(const TDMCallCenter&) = delete;

  TCreateResult CreateResult() const { return createResult_; }
  // The application was told to end (refused registration, broken install).
  bool TerminateRequested() const { return terminate_; }

  ITelvantoLocalClassPtr GetLocalClass() const { return localClass_; }
  callserver::TTelvantoProClient* ProClient() const { return proClient_.get(); }

  // The start-up step: data version and migration, tables, plug-ins.
  void StartUp();
  void MigrateData(TCustomIniFile& file);
  void OpenTables();
  void CloseTables();

  // The inter-instance lock: polled every 10 ms, the event loop running.
  void LockShared();
  void UnlockShared();
  // For scope ends that must not throw: a failing release is said on the
  // error output, since the other instances wait until this one ends.
  void UnlockSharedOrSay() noexcept;
  // Appends under the inter-instance lock. A failed append (disk full,
  // read-only folder) is written to standard error and handed to
  // OnAppendFailed, then raised; the table keeps the line and writes it
  // with its next append.
  void AppendLogRecord(TtxtDataset& table, const TFileData& record);
  // Writes the log records that failed appends kept (the end of the program
  // calls it); a record that still cannot be written is named on standard
  // error as dropped. Never raises.
  void WritePendingLogRecords();
  // The refusal of a second start in single-instance mode.
  std::string SecondStartMessage() const;
  std::function<void(const std::string& message)> OnAppendFailed;
  // A fault that is not an exception: the text on standard error and one
  // error-log record (class, message) when the tables are open. Never
  // raises.
  void WriteErrorLog(const std::string& className, const std::string& message);

  static std::string DataDir();
  static std::string TemplateDir();
  // The template tables missing from TemplateDir(), comma-separated; empty
  // when the set is complete.
  static std::string MissingTemplates();

  // Settings through the scrambling file.
  std::unique_ptr<TSecIniFile> NewSecIniFile() const;
  const callserver::TSettingsKey& SettingsKey() const { return settingsKey_; }
  std::string GetPassword() const;
  std::string GetFirstStartPassword() const;
  void SetPassword(const std::string& pin);

  int UserCount() const { return userCount_; }
  int InstanceCount() const { return instanceCount_; }
  int PhoneBookUser() const { return phoneBookUser_; }
  void SetPhoneBookUser(int userId) { phoneBookUser_ = userId; }

  std::string ExternalToInternalMsn(int controller, const std::string& msn);
  std::string InternalToExternalMsn(int controller, const std::string& msn);

  // Name recordings of phone-book entries (A-law bytes, no header).
  std::unique_ptr<TStream> NameWaveStream();
  void LoadNameWave(TStream& stream);
  void SaveNameWave(TStream& stream);
  // Help context -> page file; opened through the UI services.
  static std::string HelpPage(int context);
  void ShowHelp(int context);

  // Phone-book rules and searches.
  bool LocateDirectDial(int userId, int code);
  void SearchPhoneBook(int userId, const std::string& code, bool& exact, int& count);
  callserver::TSearchCandidate SearchVanityCode(int userId, const std::string& code);
  void NormalizeNullUserIds();

  // Plug-ins.
  TOlePluggin& LcrPlugin() { return *lcrPlugin_; }
  TOlePluggin& ReportPlugin() { return *reportPlugin_; }
  void BindPlugins();

  // Tables and log records.
  TtxtDataset& Phone() { return *phone_; }
  TtxtDataset& Routing() { return *routing_; }
  TtxtDataset& Log() { return *log_; }
  TtxtDataset& ErrorLog() { return *errorLog_; }
  TFileData& LogData() { return *logData_; }
  TFileData& ErrorLogData() { return *errorLogData_; }
  bool TablesOpen() const { return logData_ != nullptr; }

  // TLocalClassHost.
  void SettingsChanged() override;
  bool RouteNumber(const std::string& callTo, bool& isLocked, double& pricePerMin, int& unitInSec,
                   std::string& result) override;

private:
  void CreateLocalClass();
  void PhoneNewRecord(TDataSet* ds);
  void PhoneBeforePost(TDataSet* ds);
  void PhoneBeforeDelete(TDataSet* ds);
  std::unique_ptr<TFileData> BindLogRecord(TtxtDataset& table, const std::vector<int>& types);

  TCreateResult createResult_ = TCreateResult::Failed;
  bool terminate_ = false;
  int userCount_ = 5;
  int instanceCount_ = 4;
  int phoneBookUser_ = 0;
  std::unique_ptr<callserver::TTelvantoProClient> proClient_;
  ITelvantoLocalClassPtr localClass_;
  TTelvantoLocalClass* singleInstance_ = nullptr;
  callserver::TSettingsKey settingsKey_;
  std::unique_ptr<TOlePluggin> lcrPlugin_, reportPlugin_;
  std::unique_ptr<TtxtDataset> phone_, routing_, log_, errorLog_;
  std::unique_ptr<TFileData> logData_, errorLogData_;
};

// The data module of the process (null when none exists).
TDMCallCenter* DMCallCenter();
