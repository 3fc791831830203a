#pragma once
// The identifier alphabet and the three-character user prefix of unique
// identifiers, and the process's two-digit-year window, set up once at start.

#include <functional>
#include <optional>
#include <string>

// 51 characters: codes 48..95 followed by 123, 124, 125. Digit 0 is "0".
const std::string& UniqueAlphabet();

// Runs once per process (later calls do nothing): takes up to two characters
// of HKCU\SOFTWARE\BRANMOR value "UNIQUEUSER#" (else of
// HKCU\SOFTWARE\ORMEK SYSTEM GMBH), completes them to three with characters
// of UniqueAlphabet drawn from the process's random generator, and sets the
// two-digit-year window to (current year - 1990).
void InitUserPrefix();
// The prefix; runs InitUserPrefix first when nothing has run it yet.
std::string UserPrefix();

namespace lists {

// Reads a string value of a key below HKEY_CURRENT_USER (key path such as
// "SOFTWARE\BRANMOR"); nullopt when the key or the value is missing.
using UserRegistryReader =
    std::function<std::optional<std::string>(const std::string& keyPath, const std::string& valueName)>;

// The platform registry's reader (HKEY_CURRENT_USER, read only); an
// unreadable hive reads as missing.
std::optional<std::string> ReadUserRegistryString(const std::string& keyPath, const std::string& valueName);

// Replaces the reader InitUserPrefix uses (empty restores the platform's
// registry); returns the old one.
UserRegistryReader SetUserRegistryReader(UserRegistryReader reader);

// The prefix rule on its own: registry characters, then draws below 51 from
// random (called once per missing character).
std::string BuildUserPrefix(const UserRegistryReader& reader, const std::function<int(int)>& random);

}  // namespace lists
