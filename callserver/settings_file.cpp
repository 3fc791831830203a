/*
 * Lets settings be read and written through the ini-file interface while an ITelvantoLocalClass
 * object does the work. The plain class passes its arguments on, and CheckStatus turns a failure
 * code into an exception. The scrambling class sits on top: a value to be stored goes from bytes
 * to scrambled bytes to radix text, and reading runs the same path backwards. Its constructor
 * takes the key that LoadOrCreateSettingsKey delivers. Damaged values are reported through one
 * process-wide hook, whose state is guarded by a mutex.
 */
#include "callserver/settings_file.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "lists/random.h"
#include "platform/error_output.h"
#include "platform/format.h"
#include "platform/text.h"
#include "texttable/scrambler.h"

namespace callserver {

// A failed GetValue with kStatusFailed raises "GetValue: Fehlercode -2147467259".
void CheckStatus(int status, const char* operation) {
  if (status != kStatusOk)
    throw ETelvantoError(std::string(operation) + ": Fehlercode " + IntToStr(status));
}

const std::string& RadixAlphabet() {
  // 32 letters and digits that survive an ini file unchanged (no blanks,
  // no "=", no ";").
  static const std::string alphabet = "QWERTZUPASDFGHJKLYXCVBNM23456789";
  return alphabet;
}

namespace {
std::mutex g_hookMutex;
std::function<void(const std::string&)> g_settingsErrorHook;
std::set<std::string> g_reported;
}  // namespace

void SetSettingsErrorHook(std::function<void(const std::string& message)> hook) {
  std::lock_guard lock(g_hookMutex);
  g_settingsErrorHook = std::move(hook);
  // Forgetting the earlier messages lets a new hook receive ones that were already reported before
  // it was set.
  g_reported.clear();
}

void ReportSettingsError(const std::string& message) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(g_hookMutex);
    // The whole message text is the key, so the same text is passed on once until the next
    // SetSettingsErrorHook.
    if (!g_reported.insert(message).second) return;
    // The hook is copied under the lock and called after it is released, so a hook that reports an
    // error itself does not deadlock.
    hook = g_settingsErrorHook;
  }
  if (hook)
    hook(message);
  else
    platform::WriteErrorLine(message);
}

TSettingsKey LoadOrCreateSettingsKey(TCustomIniFile& file) {
  TSettingsKey key{{}, RadixAlphabet()};
  const std::string stored = file.ReadString(keys::kInit, keys::kUser0, "");
  try {
    key.Key = RadixTextToBytes(stored, key.Alphabet);
  } catch (const Exception&) {
    // Text that cannot be decoded is treated like a missing key: the empty array fails the length
    // check below.
    key.Key.clear();
  }
  // Exactly 8 bytes are accepted. A replacement key cannot recover values scrambled with the
  // former one, so an existing key must survive any change here.
  if (key.Key.size() != 8) {
    key.Key.resize(8);
    for (auto& b : key.Key) b = static_cast<std::uint8_t>(lists::Random(255) + 1);
    file.WriteString(keys::kInit, keys::kUser0, BytesToRadixText(key.Key, key.Alphabet));
    file.UpdateFile();
  }
  return key;
}

}  // namespace callserver

namespace callserver::keys {
std::string CallBackSection(int n) { return std::string(kCallBackSection) + IntToStr(n); }
}  // namespace callserver::keys

using callserver::CheckStatus;

// The base class is built before localClass_, so the lambda uses the parameter while it still
// holds the pointer; the move comes afterwards. A failing GetFileName makes the constructor throw.
TTlkIniFile::TTlkIniFile(ITelvantoLocalClassPtr localClass)
    : TCustomIniFile([&] {
        std::string name;
        CheckStatus(localClass->GetFileName(name), "GetFileName");
        return name;
      }()),
      localClass_(std::move(localClass)) {}

std::string TTlkIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  std::string value;
  CheckStatus(localClass_->GetValue(std::string(section), std::string(ident), std::string(def), value), "GetValue");
  return value;
}

void TTlkIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  CheckStatus(localClass_->PutValue(std::string(section), std::string(ident), std::string(value)), "PutValue");
}

std::vector<std::string> TTlkIniFile::ReadSection(std::string_view section) {
  std::string text;
  CheckStatus(localClass_->ListKeys(std::string(section), text), "ListKeys");
  return text::SplitLines(text);
}

std::vector<std::string> TTlkIniFile::ReadSections() {
  std::string text;
  CheckStatus(localClass_->ListSections(text), "ListSections");
  return text::SplitLines(text);
}

std::vector<std::string> TTlkIniFile::ReadSectionValues(std::string_view section) {
  std::string text;
  CheckStatus(localClass_->ListSectionValues(std::string(section), text), "ListSectionValues");
  return text::SplitLines(text);
}

void TTlkIniFile::EraseSection(std::string_view section) {
  CheckStatus(localClass_->RemoveSection(std::string(section)), "RemoveSection");
}

void TTlkIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  CheckStatus(localClass_->RemoveKey(std::string(section), std::string(ident)), "RemoveKey");
}

void TTlkIniFile::UpdateFile() { CheckStatus(localClass_->Flush(), "Flush"); }

TDateTime TTlkIniFile::ReadTime(std::string_view section, std::string_view ident, TDateTime def) {
  // ReadString is virtual: on a TSecIniFile the text is descrambled first, and a damaged value is
  // reported there and arrives here as "", which gives def.
  const std::string text = ReadString(section, ident, "");
  if (text.empty()) return def;
  try {
    return StrToTime(text);
  } catch (const EConvertError&) {
    return def;
  }
}

void TTlkIniFile::WriteTime(std::string_view section, std::string_view ident, TDateTime value) {
  WriteString(section, ident, TimeToStr(value));
}

TSecIniFile::TSecIniFile(ITelvantoLocalClassPtr localClass, callserver::TSettingsKey key)
    : TTlkIniFile(std::move(localClass)),
      key_(key.Key.begin(), key.Key.end()),
      alphabet_(std::move(key.Alphabet)) {}

bool TSecIniFile::TryReadString(std::string_view section, std::string_view ident, std::string_view def,
                                std::string& value) {
  // The qualified call fetches the raw radix text; the virtual ReadString would lead back into
  // this method.
  const std::string stored = TTlkIniFile::ReadString(section, ident, "");
  if (stored.empty()) {
    value = std::string(def);
    return true;
  }
  try {
    TDynamicByteArray data;
    UnscrambleBytes(key_, RadixTextToBytes(stored, alphabet_), data);
    // The final zero byte shows that descrambling worked and is cut off: the bytes 'A', 'B', 0
    // give "AB".
    if (!data.empty() && data.back() == 0) {
      value = std::string(data.begin(), data.end() - 1);
      return true;
    }
  } catch (const Exception&) {
    // Damaged like a value without its end mark: recorded below, the
    // caller reports it.
  }
  // Added on every failed read, so a value read twice is listed twice, unlike the report, which is
  // sent once.
  unreadable_.push_back("[" + std::string(section) + "] " + std::string(ident));
  return false;
}

std::string TSecIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  std::string value;
  if (TryReadString(section, ident, def, value)) return value;
  callserver::ReportSettingsError(text::Utf8ToCp1252("Einstellung [") + std::string(section) + "] " +
                                  std::string(ident) + text::Utf8ToCp1252(" in Telvanto.ini ist beschädigt und kann nicht gelesen werden; es gilt der Vorgabewert"));
  return std::string(def);
}

void TSecIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  // An empty value is stored as it is. TryReadString takes empty text for absent, so reading it
  // back gives the caller's default.
  if (value.empty()) {
    TTlkIniFile::WriteString(section, ident, value);
    return;
  }
  TTlkIniFile::WriteString(section, ident, BytesToRadixText(ScrambleBytes(key_, StringToByteArray(value)), alphabet_));
}
