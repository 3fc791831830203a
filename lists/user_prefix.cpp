/*
 * Builds the process's user prefix once, from the registry and random characters, and keeps it
 * under one mutex with its flag and the replaceable reader. UserPrefix sets it up on demand
 * through InitUserPrefix, which passes the chosen reader to BuildUserPrefix. A reader must be
 * replaced before that first run to affect the prefix.
 */
#include "lists/user_prefix.h"

#include <mutex>

#include "lists/date_parts.h"
#include "lists/random.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/registry.h"

namespace {

std::string BuildAlphabet() {
  std::string a;
  for (int c = 48; c <= 95; ++c) a += static_cast<char>(c);
  a += static_cast<char>(123);
  a += static_cast<char>(124);
  a += static_cast<char>(125);
  return a;
}

std::mutex g_mutex;
lists::UserRegistryReader g_reader;
bool g_initialised = false;  // guarded by g_mutex
std::string g_prefix;        // guarded by g_mutex

}  // namespace

const std::string& UniqueAlphabet() {
  static const std::string alphabet = BuildAlphabet();
  return alphabet;
}

namespace lists {

UserRegistryReader SetUserRegistryReader(UserRegistryReader reader) {
  std::lock_guard lock(g_mutex);
  std::swap(g_reader, reader);
  return reader;
}

std::string BuildUserPrefix(const UserRegistryReader& reader, const std::function<int(int)>& random) {
  std::string prefix;
  for (const char* key : {"SOFTWARE\\BRANMOR", "SOFTWARE\\ORMEK SYSTEM GMBH"}) {
    // A missing or empty value moves on to the second key. The cut to two characters means that at
    // least one is always drawn below.
    if (const auto v = reader(key, "UNIQUEUSER#")) prefix = v->substr(0, 2);
    if (!prefix.empty()) break;
  }
  const std::string& alphabet = UniqueAlphabet();
  while (prefix.size() < 3) {
    // The draw indexes the alphabet unchecked, so random must return 0 to size - 1.
    const int r = random(static_cast<int>(alphabet.size()));
    prefix += alphabet[static_cast<std::size_t>(r)];
  }
  return prefix;
}

}  // namespace lists

void InitUserPrefix() {
  std::lock_guard lock(g_mutex);
  if (g_initialised) return;
  g_initialised = true;
  UniqueAlphabet();
  // The reader runs while g_mutex is held, so it must not call UserPrefix or
  // SetUserRegistryReader.
  const lists::UserRegistryReader reader = g_reader ? g_reader : lists::UserRegistryReader(lists::ReadUserRegistryString);
  g_prefix = lists::BuildUserPrefix(reader, [](int n) { return lists::Random(n); });
  SetTwoDigitYearCenturyWindow(YearOfDate(Now()) - 1990);
}

std::string UserPrefix() {
  {
    std::lock_guard lock(g_mutex);
    if (g_initialised) return g_prefix;
  }
  // The block above has released g_mutex, which InitUserPrefix locks again and which is not
  // recursive. If two threads get here together, the second finds g_initialised set.
  InitUserPrefix();
  std::lock_guard lock(g_mutex);
  return g_prefix;
}

namespace lists {
std::optional<std::string> ReadUserRegistryString(const std::string& keyPath, const std::string& valueName) {
  try {
    return platform::ReadRegistryString(platform::HKEY_CURRENT_USER, keyPath, valueName);
  } catch (const Exception&) {
    // An unreadable hive counts as a missing value: the prefix is then
    // completed from the generator, and start-up goes on.
    return std::nullopt;
  }
}
}  // namespace lists
