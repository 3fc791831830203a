#pragma once
// The settings file "Telvanto.ini" seen through ITelvantoLocalClass.
// TTlkIniFile forwards every ini operation to the interface; TSecIniFile
// stores every non-empty value scrambled with the settings key, so a value
// written by hand in plain text reads as its default.

#include <functional>
#include <string>
#include <vector>
#include <string_view>

#include "callserver/telvanto_local_class.h"
#include "lists/bit_array.h"
#include "platform/ini_file.h"

class TTlkIniFile : public TCustomIniFile {
public:
  explicit TTlkIniFile(ITelvantoLocalClassPtr localClass);

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  std::vector<std::string> ReadSection(std::string_view section) override;
  std::vector<std::string> ReadSections() override;
  std::vector<std::string> ReadSectionValues(std::string_view section) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  void UpdateFile() override;

  // Times in the system's time format; def when missing or not a time.
  TDateTime ReadTime(std::string_view section, std::string_view ident, TDateTime def);
  void WriteTime(std::string_view section, std::string_view ident, TDateTime value);

  ITelvantoLocalClass& LocalClass() const { return *localClass_; }

protected:
  ITelvantoLocalClassPtr localClass_;
};

namespace callserver {
// The 8-byte settings key and the alphabet of the radix text form.
struct TSettingsKey {
  TDynamicByteArray Key;
  std::string Alphabet;
};
// The alphabet of the radix text (USER0, UPDATE and scrambled values).
const std::string& RadixAlphabet();
// Where damaged settings values are reported (the call engine writes the
// error log); without a hook they go to standard error.
void SetSettingsErrorHook(std::function<void(const std::string& message)> hook);
void ReportSettingsError(const std::string& message);
// The key kept in [INIT] USER0; when missing or damaged a new random key is
// made and written (unscrambled).
TSettingsKey LoadOrCreateSettingsKey(TCustomIniFile& file);
}  // namespace callserver

class TSecIniFile : public TTlkIniFile {
public:
  TSecIniFile(ITelvantoLocalClassPtr localClass, callserver::TSettingsKey key);
  // A value that is stored but cannot be descrambled reads as def, and the
  // key is reported (once per process and value) through the settings
  // error hook.
  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  // The value (def when none is stored); false when one is stored but
  // cannot be descrambled: a damaged value is not an absent one.
  bool TryReadString(std::string_view section, std::string_view ident, std::string_view def, std::string& value);
  // "[SECTION] KEY" of every value this object failed to descramble.
  const std::vector<std::string>& Unreadable() const { return unreadable_; }

private:
  std::vector<std::string> unreadable_;
  std::string key_;
  std::string alphabet_;
};

// Key names of the settings file.
namespace callserver::keys {
inline constexpr const char* kInit = "INIT";
inline constexpr const char* kMsn = "MSN";
inline constexpr const char* kMsnN = "MSN";          // + instance number
inline constexpr const char* kAdapterN = "ADAPTER";  // + instance number
inline constexpr const char* kCrossN = "CROSS";      // + instance number
inline constexpr const char* kActiveN = "ACTIVE";    // + instance number
inline constexpr const char* kBufferSize = "BUFFER_SIZE";
inline constexpr const char* kActivateOnStart = "ACTIVATE_ON_START";
inline constexpr const char* kResetCapi = "RESET_CAPI";
inline constexpr const char* kPwAlways = "PW_ALLWAYS";
inline constexpr const char* kPrivateLog = "PRIVATE_LOG";
inline constexpr const char* kBusyOnCallback = "BusyOnCallback";
inline constexpr const char* kQuickCallback = "QUICK_CALLBACK";
inline constexpr const char* kDynamicCallback = "DYNAMIC_CALLBACK";
inline constexpr const char* kDisconnect = "DISCONNECT";
inline constexpr const char* kCapiDtmf = "CAPI_DTMF";
inline constexpr const char* kBetriebAnlage = "BETRIEB_ANLAGE";
inline constexpr const char* kAmtNr = "AMT_NR";
inline constexpr const char* kLocaleCountry = "LOCALE_COUNTRY";
inline constexpr const char* kLocaleCity = "LOCALE_CITY";
inline constexpr const char* kLcrPluggin = "LCRPluggin";
inline constexpr const char* kReportPluggin = "ReportPluggin";
inline constexpr const char* kPassword = "PASSWORD";
inline constexpr const char* kUpdate = "UPDATE";
inline constexpr const char* kUser0 = "USER0";
inline constexpr const char* kFactoryPin = "4826";
inline constexpr const char* kDataVersion = "124";
// Sections "CallBack<n>" and their keys.
inline constexpr const char* kCallBackSection = "CallBack";
inline constexpr const char* kCallBack = "CallBack";
inline constexpr const char* kUseMsn = "USE_MSN";
inline constexpr const char* kName = "NAME";
inline constexpr const char* kTage = "TAGE";
inline constexpr const char* kVon = "VON";
inline constexpr const char* kBis = "BIS";
inline constexpr const char* kLimit = "LIMIT";
inline constexpr const char* kUsed = "USED";
inline constexpr const char* kSumme = "SUMME";
inline constexpr const char* kCallThrough = "CallThrough";
inline constexpr const char* kCallTo = "CallTo";
inline constexpr const char* kCbMsn = "CB_MSN";
inline constexpr const char* kCbMode = "CB_Mode";
inline constexpr const char* kCbForce = "CB_Force";
inline constexpr const char* kCbUseMsn = "CB_USE_MSN";
inline constexpr const char* kDefaultDays = "Mo;Di;Mi;Do;Fr;Sa;So";
std::string CallBackSection(int n);
}  // namespace callserver::keys
