/*
 * Keeps registry keys and values in ini files, one per root: a key path becomes a section, a typed
 * value a string with a prefix. A TRegistry holds just a root, a current path and two flags, while
 * the file contents sit in process-wide IniStore objects behind one mutex. Reads go from hiveStore
 * through Current() to decode; writes pass requireWritable and then edit the document inside
 * Change(). Values are reachable only after a successful OpenKey or OpenKeyReadOnly. The mutex is
 * not recursive, so a method that needs KeyExists calls it before taking the lock itself.
 */
#include "platform/registry.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/files.h"
#include "platform/format.h"
#include "platform/ini_document.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr std::string_view kDword = "dword:";
constexpr std::string_view kSz = "sz:";

struct HiveInfo {
  TRegRoot root;
  const char* name;
  const char* file;
};

constexpr HiveInfo kHives[] = {
    {TRegRoot::ClassesRoot, "HKEY_CLASSES_ROOT", "hkcr.ini"},
    {TRegRoot::CurrentUser, "HKEY_CURRENT_USER", "hkcu.ini"},
    {TRegRoot::LocalMachine, "HKEY_LOCAL_MACHINE", "hklm.ini"},
    {TRegRoot::Users, "HKEY_USERS", "hku.ini"},
    {TRegRoot::PerformanceData, "HKEY_PERFORMANCE_DATA", "hkpd.ini"},
    {TRegRoot::CurrentConfig, "HKEY_CURRENT_CONFIG", "hkcc.ini"},
    {TRegRoot::DynData, "HKEY_DYN_DATA", "hkdd.ini"},
};

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::AsciiSameText(s.substr(0, prefix.size()), prefix);
}

// "\A\\B\" -> "A\B"; "/" counts as "\" as well.
std::string normalizeKey(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '/') c = '\\';
    // Drops a separator at the start or after another one, so equal paths get one spelling and can
    // be compared with section names.
    if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A string that could be mistaken for a typed value, or whose blanks at
// either end the ini line would lose, is stored as sz:"text".
std::string encodeString(std::string_view v) {
  // The casts keep bytes from 0x80 up, such as umlauts, from turning negative and counting as
  // blanks.
  const bool padded = !v.empty() && (static_cast<unsigned char>(v.front()) <= ' ' ||
                                     static_cast<unsigned char>(v.back()) <= ' ');
  // Text that starts with "sz:" is wrapped too: sz:x is stored as sz:"sz:x", and decode takes off
  // just the outer layer.
  if (padded || startsWithNoCase(v, kDword) || startsWithNoCase(v, kSz))
    return std::string(kSz) + "\"" + std::string(v) + "\"";
  return std::string(v);
}

// number counts only for rdInteger. For rdUnknown, text keeps the entry as stored.
struct Decoded {
  TRegDataType type;
  std::string text;
  int number = 0;
};

Decoded decode(const std::string& stored) {
  if (startsWithNoCase(stored, kSz)) {
    std::string rest = stored.substr(kSz.size());
    // Strips one pair of quotes, so quotes inside the value survive; an entry without the pair is
    // taken as it stands.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return {TRegDataType::rdString, rest};
  }
  if (startsWithNoCase(stored, kDword)) {
    std::int64_t v;
    // The "$" makes the digits parse as hex. The range is that of 32 unsigned bits, and the cast
    // brings the sign back: -1 is written as dword:FFFFFFFF, parsed as 4294967295 and returned as
    // -1.
    if (TryStrToInt64("$" + stored.substr(kDword.size()), v) && v >= 0 && v <= 0xFFFFFFFFLL)
      return {TRegDataType::rdInteger, {}, static_cast<int>(static_cast<std::uint32_t>(v))};
    return {TRegDataType::rdUnknown, stored};
  }
  return {TRegDataType::rdString, stored};
}

// One store per hive file, shared by every TRegistry of the process.
IniStore& hiveStore(TRegRoot root, std::unique_lock<std::mutex>& lock) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<IniStore>> stores;
  lock = std::unique_lock(mutex);
  const std::string path = RegistryHivePath(root);
  // Keyed by path, not by root: if the environment names another folder later, the next access
  // gets a store for the new file.
  auto& slot = stores[path];
  if (!slot) slot = std::make_unique<IniStore>(path);
  return *slot;
}

// Both helpers must not return: ReadInteger, for one, dereferences its pointer right after the
// null check that calls invalidType.
[[noreturn]] void setDataFailed(std::string_view name) {
  throw ERegistryException("Fehler beim Setzen der Daten f\xFCr '" + std::string(name) + "'");
}
[[noreturn]] void invalidType(std::string_view name) {
  throw ERegistryException("Ung\xFCltiger Datentyp f\xFCr '" + std::string(name) + "'");
}

}  // namespace

std::optional<TRegRoot> RegRootFromName(std::string_view name) {
  for (const auto& h : kHives)
    if (text::AsciiSameText(name, h.name)) return h.root;
  return std::nullopt;
}

// A variable that is set but empty counts as unset. The first one names the folder itself; the
// other two name a base to which the subfolder is added.
std::string RegistryFolder() {
  if (const char* v = std::getenv("TELVANTO_REGISTRY_DIR"); v && *v) return IncludeTrailingPathDelimiter(v);
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    base = x;
  } else {
    const char* h = std::getenv("HOME");
    base = std::string(h && *h ? h : "") + "/.config";
  }
  return IncludeTrailingPathDelimiter(base) + "telvanto/";
}

std::string RegistryHivePath(TRegRoot root) {
  for (const auto& h : kHives)
    if (h.root == root) return RegistryFolder() + h.file;
  return RegistryFolder() + "hkcu.ini";
}

// ---------------------------------------------------------------------------

TRegistry::TRegistry(TRegRoot root) : root_(root) {}

void TRegistry::SetRootKey(TRegRoot root) {
  // The current path belongs to the old hive and would mean a different key in the new one.
  CloseKey();
  root_ = root;
}

// With "A" open, "B" gives "A\B" and "\B" gives "B". Without an open key, a relative path starts
// at the root.
std::string TRegistry::absolute(std::string_view key) const {
  const bool rooted = !key.empty() && (key.front() == '\\' || key.front() == '/');
  if (rooted || !open_ || path_.empty()) return normalizeKey(key);
  return normalizeKey(path_ + "\\" + std::string(key));
}

// On failure the object keeps the key it had open, since the state is set only at the end.
bool TRegistry::OpenKey(std::string_view key, bool canCreate) {
  const std::string path = absolute(key);
  // The path is already resolved; the leading "\" stops KeyExists from resolving it against the
  // current key a second time.
  if (!KeyExists("\\" + path)) {
    // A key path is a section header line.
    if (!canCreate || path.empty() || path.find_first_of("[]\r\n") != std::string::npos) return false;
    ForceDirectories(RegistryFolder());
    std::unique_lock<std::mutex> lock;
    IniStore& store = hiveStore(root_, lock);
    try {
      store.Change([&](IniDocument& d) {
        // Looked up again inside the change, because another thread or process may have added the
        // section since KeyExists gave up its lock.
        if (d.HasSection(path)) return false;
        d.AddSection(path);
        return true;
      });
    } catch (const Exception&) {
      return false;
    }
  }
  open_ = true;
  readOnly_ = false;
  path_ = path;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  const std::string path = absolute(key);
  if (!KeyExists("\\" + path)) return false;
  open_ = true;
  readOnly_ = true;
  path_ = path;
  return true;
}

void TRegistry::CloseKey() {
  open_ = false;
  readOnly_ = false;
  path_.clear();
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = absolute(key);
  if (path.empty()) return true;  // the root
  std::unique_lock<std::mutex> lock;
  const IniDocument& d = hiveStore(root_, lock).Current();
  if (d.HasSection(path)) return true;
  // A key that has only subkeys exists as well.
  const std::string prefix = path + "\\";
  // The prefix ends in "\", so a section "AB\C" does not make a key "A" exist.
  for (const auto& s : d.Sections())
    if (startsWithNoCase(s, prefix)) return true;
  return false;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string path = absolute(key);
  if (path.empty() || !KeyExists("\\" + path)) return false;
  std::unique_lock<std::mutex> lock;
  IniStore& store = hiveStore(root_, lock);
  const std::string prefix = path + "\\";
  store.Change([&](IniDocument& d) {
    bool changed = false;
    for (const auto& s : d.Sections())
      if (text::AnsiSameText(s, path) || startsWithNoCase(s, prefix)) changed |= d.EraseSection(s);
    return changed;
  });
  lock.unlock();
  // Closes this object's key if it was the deleted one or lay below it, so that later writes here
  // fail instead of addressing a deleted path.
  if (open_ && (text::AnsiSameText(path_, path) || startsWithNoCase(path_, prefix))) CloseKey();
  return true;
}

// With "A" current, the sections "A\B\C" and "A\B\D" both yield "B", listed once in the spelling
// met first. An empty path gives an empty prefix, so the top-level keys come out.
std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> out;
  const std::string prefix = path_.empty() ? std::string() : path_ + "\\";
  std::unique_lock<std::mutex> lock;
  const IniDocument& d = hiveStore(root_, lock).Current();
  for (const auto& s : d.Sections()) {
    const std::string key = normalizeKey(s);
    if (key.empty() || !startsWithNoCase(key, prefix) || key.size() == prefix.size()) continue;
    const std::string rest = key.substr(prefix.size());
    const std::string child = rest.substr(0, rest.find('\\'));
    const bool seen = std::any_of(out.begin(), out.end(), [&](const std::string& c) { return text::AnsiSameText(c, child); });
    if (!seen) out.push_back(child);
  }
  return out;
}

bool TRegistry::HasSubKeys() const { return !GetKeyNames().empty(); }

bool TRegistry::ValueExists(std::string_view name) const {
  if (!open_) return false;
  std::unique_lock<std::mutex> lock;
  return hiveStore(root_, lock).Current().Find(path_, name) != nullptr;
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
  if (!open_) return TRegDataType::rdUnknown;
  std::unique_lock<std::mutex> lock;
  const std::string* v = hiveStore(root_, lock).Current().Find(path_, name);
  return v ? decode(*v).type : TRegDataType::rdUnknown;
}

std::vector<std::string> TRegistry::GetValueNames() const {
  if (!open_) return {};
  std::unique_lock<std::mutex> lock;
  return hiveStore(root_, lock).Current().Keys(path_);
}

std::string TRegistry::ReadString(std::string_view name) const {
  if (!open_) return {};
  std::unique_lock<std::mutex> lock;
  // The pointer leads into the shared store, so it is decoded while the lock is still held.
  const std::string* v = hiveStore(root_, lock).Current().Find(path_, name);
  if (!v) return {};
  const Decoded d = decode(*v);
  if (d.type != TRegDataType::rdString) invalidType(name);
  return d.text;
}

int TRegistry::ReadInteger(std::string_view name) const {
  std::unique_lock<std::mutex> lock;
  // A closed key and a missing value both end as null and raise the same error, unlike ReadString,
  // which returns "" for them.
  const std::string* v = open_ ? hiveStore(root_, lock).Current().Find(path_, name) : nullptr;
  if (!v) invalidType(name);
  const Decoded d = decode(*v);
  if (d.type != TRegDataType::rdInteger) invalidType(name);
  return d.number;
}

void TRegistry::requireWritable(std::string_view name) const {
  // The root itself can be opened but holds no values, hence the test for an empty path.
  if (!open_ || readOnly_ || path_.empty()) setDataFailed(name);
  // A value name is the key of an ini line.
  if (name.find_first_of("=\r\n") != std::string_view::npos) setDataFailed(name);
  // Such a name would not survive as an ini key: blanks at the ends get lost, and ";" or "[" would
  // make the line a comment or a section header. An empty name is let through.
  if (!name.empty() && (static_cast<unsigned char>(name.front()) <= ' ' ||
                        static_cast<unsigned char>(name.back()) <= ' ' || name.front() == ';' || name.front() == '['))
    setDataFailed(name);
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  requireWritable(name);
  // Values are single lines in the hive file.
  if (value.find_first_of("\r\n") != std::string_view::npos) setDataFailed(name);
  std::unique_lock<std::mutex> lock;
  IniStore& store = hiveStore(root_, lock);
  try {
    store.Change([&](IniDocument& d) {
      d.Set(path_, name, encodeString(value));
      return d.Modified();
    });
  } catch (const Exception&) {
    // Errors from the store reach the caller as ERegistryException, the same type as a refused
    // name or value.
    setDataFailed(name);
  }
}

void TRegistry::WriteInteger(std::string_view name, int value) {
  requireWritable(name);
  std::unique_lock<std::mutex> lock;
  IniStore& store = hiveStore(root_, lock);
  try {
    store.Change([&](IniDocument& d) {
      d.Set(path_, name, std::string(kDword) + IntToHex(static_cast<std::uint32_t>(value), 8));
      return d.Modified();
    });
  } catch (const Exception&) {
    setDataFailed(name);
  }
}

bool TRegistry::DeleteValue(std::string_view name) {
  if (!open_ || readOnly_) return false;
  std::unique_lock<std::mutex> lock;
  bool removed = false;
  try {
    // DeleteKey here is the document's and removes one entry, not a section. Its result tells both
    // Change and the caller whether anything went.
    hiveStore(root_, lock).Change([&](IniDocument& d) { return removed = d.DeleteKey(path_, name); });
  } catch (const Exception&) {
    return false;
  }
  return removed;
}

std::optional<std::string> ReadRegistryString(TRegRoot root, std::string_view keyPath,
                                              std::string_view valueName) {
  TRegistry reg(root);
  // The type is checked first because ReadString alone would give "" for a missing value and throw
  // for an integer.
  if (!reg.OpenKeyReadOnly(keyPath) || reg.GetDataType(valueName) != TRegDataType::rdString) return std::nullopt;
  return reg.ReadString(valueName);
}

}  // namespace platform
