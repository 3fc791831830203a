// The real libcapi20 on a machine without CAPI: no configuration file, no
// kernel CAPI. The line reports it through OnError and stays usable.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "capi/capi20_handler.h"

namespace {

// libcapi20 reads $HOME/.capi20rc on its first call in the process: point
// HOME at an empty folder before that.
class EmptyHomeEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tv-nocapi-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home_ = pattern;
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

private:
  std::string home_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new EmptyHomeEnvironment);

}  // namespace

TEST(NoCapi, RealLibraryWithoutCapiGivesThePrivateErrorNumbers) {
  if (std::filesystem::exists("/etc/capi20.conf") || std::filesystem::exists("/dev/capi20"))
    GTEST_SKIP() << "this machine has a CAPI of its own";
  TCapi20Handler line;
  std::vector<unsigned> errors;
  line.OnError = [&](TCapi20Base*, std::uint8_t, std::uint8_t, unsigned e) { errors.push_back(e); };
  line.SetAutoRegister(true);
  line.Loaded();
  EXPECT_TRUE(line.Bound());
  EXPECT_FALSE(line.CapiInstalled());
  EXPECT_FALSE(line.Registered());
  EXPECT_FALSE(line.RegisterApplication());
  EXPECT_FALSE(line.Dial("123", "", 3));
  EXPECT_FALSE(line.Listen(14));
  EXPECT_FALSE(line.ControllerSupportsDTMF());
  EXPECT_TRUE(line.HangUp()) << "an idle line is idle";
  EXPECT_EQ(errors, (std::vector<unsigned>{ceCapiNotInstalled, ceCapiNotInstalled, ceNotRegistered, ceNotRegistered}));
}
