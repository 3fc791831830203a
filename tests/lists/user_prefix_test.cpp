/*
 * Checks how a three-character user prefix is built from a registry value and random characters.
 * Table cases feed BuildUserPrefix a fake registry and a generator with a fixed start, a fixture
 * repeats this with the registry kept in a temporary folder, and the last test covers the
 * process-wide InitUserPrefix. That last test relies on nothing having run InitUserPrefix earlier
 * in the process.
 */
#include "lists/user_prefix.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "lists/date_parts.h"
#include "lists/random.h"
#include "platform/datetime.h"
#include "platform/format.h"
#include "platform/registry.h"

namespace {

using Values = std::map<std::string, std::string>;

// The lambda owns a copy of the map, since the reader may be kept long after this call returns. A
// missing key gives nullopt, which differs from a key holding an empty string.
lists::UserRegistryReader FakeRegistry(Values values) {
  return [values](const std::string& key, const std::string& name) -> std::optional<std::string> {
    EXPECT_EQ(name, "UNIQUEUSER#");
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

struct PrefixCase {
  const char* name;
  Values registry;
  std::string expected;
};

class Prefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(Prefix, FromRegistryAndUnseededGenerator) {
  // An unseeded generator (state 0) draws 0, 1, 43 below 51: "0", "1", "[".
  lists::TRandomGenerator rng(0);
  // At most two characters come from the registry and draws fill the rest, so at least one is
  // random: "Q" gives "Q01", and "ABCDE" is cut to "AB" and gives "AB0".
  const std::string prefix =
      lists::BuildUserPrefix(FakeRegistry(GetParam().registry), [&rng](int n) { return rng.Next(n); });
  EXPECT_EQ(prefix, GetParam().expected);
  EXPECT_EQ(prefix.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(
    UserPrefix, Prefix,
    ::testing::Values(PrefixCase{"Missing", {}, "01["},
                      PrefixCase{"OneChar", {{"SOFTWARE\\BRANMOR", "Q"}}, "Q01"},
                      PrefixCase{"TwoChars", {{"SOFTWARE\\BRANMOR", "XY"}}, "XY0"},
                      PrefixCase{"FiveChars", {{"SOFTWARE\\BRANMOR", "ABCDE"}}, "AB0"},
                      PrefixCase{"EmptyFallsBack", {{"SOFTWARE\\BRANMOR", ""}, {"SOFTWARE\\ORMEK SYSTEM GMBH", "OS"}}, "OS0"},
                      PrefixCase{"SecondKeyOnly", {{"SOFTWARE\\ORMEK SYSTEM GMBH", "Z"}}, "Z01"},
                      PrefixCase{"FirstKeyWins", {{"SOFTWARE\\BRANMOR", "B1"}, {"SOFTWARE\\ORMEK SYSTEM GMBH", "OS"}}, "B10"}),
    [](const auto& info) { return std::string(info.param.name); });

// The real registry stand-in, in a private folder.
class RegistryPrefix : public ::testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = std::filesystem::temp_directory_path() / ("tv_lists_reg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The optional keeps "not set" apart from "set to empty", so TearDown can restore either
    // state.
    if (const char* old = std::getenv("TELVANTO_REGISTRY_DIR")) saved_ = old;
    setenv("TELVANTO_REGISTRY_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("TELVANTO_REGISTRY_DIR", saved_->c_str(), 1);
    else
      unsetenv("TELVANTO_REGISTRY_DIR");
    std::filesystem::remove_all(dir_);
  }
  static void Write(const char* key, const char* value) {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteString("UNIQUEUSER#", value);
  }
  static std::string Prefix() {
    // A fresh generator on each call makes the draws start at 0 again, so the results differ only
    // through the registry.
    lists::TRandomGenerator rng(0);
    return lists::BuildUserPrefix(lists::ReadUserRegistryString, [&rng](int n) { return rng.Next(n); });
  }
  std::filesystem::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(RegistryPrefix, ReadsTheCurrentUsersHive) {
  EXPECT_EQ(Prefix(), "01[");  // nothing there yet
  Write("SOFTWARE\\ORMEK SYSTEM GMBH", "Or");
  EXPECT_EQ(Prefix(), "Or0");
  Write("SOFTWARE\\BRANMOR", "b");
  // The second key still holds "Or" here, so this also shows that the first key takes precedence.
  EXPECT_EQ(Prefix(), "b01");
  EXPECT_EQ(lists::ReadUserRegistryString("software\\branmor", "uniqueuser#"), "b");  // any case
}

TEST(UserPrefix, InitRunsOnceAndSetsTheYearWindow) {
  // The year minus 1990 stays below 50 until 2040, so until then the check further down can only
  // pass if InitUserPrefix replaced this value.
  SetTwoDigitYearCenturyWindow(50);
  // The reader must be in place before InitUserPrefix, because the prefix is fixed by the first
  // run.
  lists::SetUserRegistryReader(FakeRegistry({{"SOFTWARE\\BRANMOR", "Kx"}}));
  const std::uint32_t seed = lists::RandSeed();
  InitUserPrefix();
  const std::string first = UserPrefix();
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first.substr(0, 2), "Kx");
  EXPECT_NE(UniqueAlphabet().find(first[2]), std::string::npos);
  EXPECT_NE(lists::RandSeed(), seed);  // one draw from the process's generator

  // A second run changes nothing, whatever the registry says now.
  lists::SetUserRegistryReader(FakeRegistry({{"SOFTWARE\\BRANMOR", "Zz"}}));
  InitUserPrefix();
  EXPECT_EQ(UserPrefix(), first);
  // The reader is process-wide and would otherwise keep serving the fake to later tests.
  lists::SetUserRegistryReader({});

  // Two-digit years now fall into (current year - 1990) .. +99: 1990..2089.
  EXPECT_EQ(DefaultFormatSettings().TwoDigitYearCenturyWindow, YearOfDate(Now()) - 1990);
  // With a window starting at 1990, 89 lies before 90 and moves to the next century, while 90 is
  // the first year inside.
  EXPECT_EQ(YearOfDate(StrToDate("01.01.89")), 2089);
  EXPECT_EQ(YearOfDate(StrToDate("31.12.90")), 1990);
  EXPECT_EQ(YearOfDate(StrToDate("15.06.00")), 2000);
}

}  // namespace
