#pragma once
// The registry stand-in: each root key (hive) is one ini-style file,
// "<hive>.ini" (hkcu.ini, hklm.ini, ...) in the registry folder
// ($TELVANTO_REGISTRY_DIR, else $XDG_CONFIG_HOME/telvanto/, else
// ~/.config/telvanto/). A key path such as "SOFTWARE\Telvanto\LCRPluggin" is
// a section; its values are the section's entries. Key paths and value
// names are case-insensitive. String values are stored as written; integer
// values as "dword:" and eight hex digits (a string that itself starts with
// "dword:" or "sz:" is stored behind "sz:").
//
// Every read sees the file as it is on disk now (it is reloaded when it
// changed); every write reloads, changes and saves atomically under a lock
// of the registry folder, so two processes may share a hive.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/exception.h"

TELVANTO_EXCEPTION(ERegistryException, Exception);

namespace platform {

enum class TRegRoot {
  ClassesRoot, CurrentUser, LocalMachine, Users, PerformanceData, CurrentConfig, DynData
};

inline constexpr TRegRoot HKEY_CLASSES_ROOT = TRegRoot::ClassesRoot;
inline constexpr TRegRoot HKEY_CURRENT_USER = TRegRoot::CurrentUser;
inline constexpr TRegRoot HKEY_LOCAL_MACHINE = TRegRoot::LocalMachine;
inline constexpr TRegRoot HKEY_USERS = TRegRoot::Users;
inline constexpr TRegRoot HKEY_PERFORMANCE_DATA = TRegRoot::PerformanceData;
inline constexpr TRegRoot HKEY_CURRENT_CONFIG = TRegRoot::CurrentConfig;
inline constexpr TRegRoot HKEY_DYN_DATA = TRegRoot::DynData;

// "HKEY_LOCAL_MACHINE" (any case) -> LocalMachine; nullopt for other names.
std::optional<TRegRoot> RegRootFromName(std::string_view name);
// The registry folder with a trailing "/" and the file of one hive.
std::string RegistryFolder();
std::string RegistryHivePath(TRegRoot root);

enum class TRegDataType { rdUnknown, rdString, rdInteger };

class TRegistry {
public:
  explicit TRegistry(TRegRoot root = TRegRoot::CurrentUser);
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRegRoot RootKey() const { return root_; }
  void SetRootKey(TRegRoot root);  // closes the current key

  // A key path relative to the current key, or absolute with a leading "\".
  // OpenKey creates missing keys when canCreate; false when the key does
  // not exist (or cannot be created). OpenKeyReadOnly never writes.
  bool OpenKey(std::string_view key, bool canCreate);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool HasCurrentKey() const { return open_; }
  // Current key path without a leading "\" (empty when none is open).
  const std::string& CurrentPath() const { return path_; }

  bool KeyExists(std::string_view key) const;
  // Deletes the key with all its subkeys; false when it did not exist.
  bool DeleteKey(std::string_view key);
  // Immediate subkeys of the current key (names only, file order).
  std::vector<std::string> GetKeyNames() const;
  bool HasSubKeys() const;

  // Values of the current key.
  bool ValueExists(std::string_view name) const;
  TRegDataType GetDataType(std::string_view name) const;
  std::vector<std::string> GetValueNames() const;
  // A missing value reads as ""; an integer value raises ERegistryException.
  std::string ReadString(std::string_view name) const;
  // A missing or non-integer value raises ERegistryException.
  int ReadInteger(std::string_view name) const;
  bool ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
  // Writing needs a key opened for writing; else ERegistryException.
  void WriteString(std::string_view name, std::string_view value);
  void WriteInteger(std::string_view name, int value);
  void WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }
  bool DeleteValue(std::string_view name);

private:
  std::string absolute(std::string_view key) const;
  void requireWritable(std::string_view name) const;

  TRegRoot root_;
  bool open_ = false;
  bool readOnly_ = false;
  std::string path_;
};

// One string value, read-only, for callers that need just that; nullopt when
// the key or value is missing or the value is not a string.
std::optional<std::string> ReadRegistryString(TRegRoot root, std::string_view keyPath,
                                              std::string_view valueName);

}  // namespace platform
