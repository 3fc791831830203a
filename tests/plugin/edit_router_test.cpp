#include "plugin/edit_router.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "plugin_environment.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

struct RouteCase {
  const char* callTo;
  const char* result;
  bool locked;
  double price;  // presets are 0 and 1, as the call server passes them
  int unit;
};

const RouteCase kCases[] = {
    {"0049 (89) 1234", "010700049891234", false, 0.02, 60},  // longest prefix wins over "0"
    {"030 1234", "010130301234", false, 0.0, 1},             // "0"; row without price and unit
    {"112", "112", false, 0.0, 1},                           // no row matches
    {"0190 123", "0190123", true, 0.0, 1},                   // blocked: no carrier, presets kept
    {"0800 111", "010770800111", false, 0.0, 1},             // price and unit 0 keep the presets
    {"0171:12", "010880171:12", false, 0.19, 1},             // suffix kept; unit 0 keeps preset
    {"0900 5", "010:9909005", false, 0.0, 1},                // carrier with ':' passes the rest on
    {"+49 171", "49171", false, 0.0, 1},                     // normalised; no row for "4..."
    {"", "", false, 0.0, 1},                                 // nothing to look up
    {"abc-", "", false, 0.0, 1},
};

class EditRouterTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = testsupport::MakeTempDir("tv-router-") + "/";
    plugintest::WriteRouterFixture(folder_);
    window_ = std::make_unique<TfEditRouter>(folder_ + "DATA/");
  }
  void TearDown() override {
    window_.reset();
    testsupport::RemoveTree(folder_);
  }
  std::string FileText() {
    std::ifstream in(folder_ + "DATA/SimpleRouter.tlk", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void Lookup(const std::string& number, bool& locked, std::string& result, int& unit, double& price) {
    locked = true;  // the lookup must reset it
    unit = 1;
    price = 0.0;
    window_->LookupRoute(number, locked, result, unit, price);
  }

  std::string folder_;
  std::unique_ptr<TfEditRouter> window_;
};

TEST_F(EditRouterTest, LookupTable) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.callTo);
    bool locked;
    std::string result;
    int unit;
    double price;
    Lookup(c.callTo, locked, result, unit, price);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(locked, c.locked);
    EXPECT_DOUBLE_EQ(price, c.price);
    EXPECT_EQ(unit, c.unit);
  }
}

TEST_F(EditRouterTest, LookupTableHoldsInAnyRowOrder) {
  // The user can sort the grid by another column; the answers stay the same.
  for (const char* order : {"Information", "Sperren;Nummer", "Nummer"}) {
    window_->Table().SetIndexFieldNames(order);
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(order) + ": " + c.callTo);
      bool locked;
      std::string result;
      int unit;
      double price;
      Lookup(c.callTo, locked, result, unit, price);
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(locked, c.locked);
    }
  }
}

TEST_F(EditRouterTest, PostedRowCountsBeforeSaveAndPrefixIsNormalised) {
  TtxtDataset& t = window_->Table();
  t.Append();
  t.FieldByName("Nummer")->SetAsString(" 0 89-");
  t.FieldByName("CallByCall")->SetAsString("01033");
  t.Post();
  // Stored normalised, and found by the next lookup although not saved.
  EXPECT_EQ(t.FieldByName("Nummer")->AsString(), "089");
  bool locked;
  std::string result;
  int unit;
  double price;
  Lookup("089 555", locked, result, unit, price);
  EXPECT_EQ(result, "01033089555");
  EXPECT_EQ(FileText(), plugintest::RouterFixtureText());
}

TEST_F(EditRouterTest, EmptyPrefixRowMatchesEveryNumber) {
  TtxtDataset& t = window_->Table();
  t.Append();
  t.FieldByName("Nummer")->SetAsString("");
  t.FieldByName("CallByCall")->SetAsString("0190");
  t.Post();
  bool locked;
  std::string result;
  int unit;
  double price;
  Lookup("112", locked, result, unit, price);
  EXPECT_EQ(result, "0190112");
  Lookup("0049 1", locked, result, unit, price);
  EXPECT_EQ(result, "0107000491");
}

TEST_F(EditRouterTest, CancelKeepsPostedRowsAndDropsOnlyTheOpenEdit) {
  TtxtDataset& t = window_->Table();
  t.Append();
  t.FieldByName("Nummer")->SetAsString("0711");
  t.FieldByName("CallByCall")->SetAsString("01011");
  t.Post();
  t.First();
  t.Edit();
  t.FieldByName("CallByCall")->SetAsString("99999");  // never posted
  window_->CancelClick();
  ASSERT_TRUE(t.Active());
  const std::string file = FileText();
  EXPECT_NE(file.find("0711,"), std::string::npos);
  EXPECT_EQ(file.find("99999"), std::string::npos);
  EXPECT_TRUE(t.Locate("Nummer", Variant("0711"), {}));
}

TEST_F(EditRouterTest, CloseSavesTheTable) {
  TtxtDataset& t = window_->Table();
  t.Append();
  t.FieldByName("Nummer")->SetAsString("0621");
  t.Post();
  window_->CloseClick();
  EXPECT_NE(FileText().find("0621,"), std::string::npos);
  EXPECT_TRUE(t.Active());
}

// A missing table is no question to a user: the window keeps the error,
// shows it on top and every lookup raises it; the exception hook (a message
// box on a display, which would hold the program's start) is not called.
TEST(EditRouterMissingTable, WindowShowsTheErrorAndLookupsRaiseItWithoutAMessageBox) {
  const std::string folder = testsupport::MakeTempDir("tv-router-missing-") + "/";
  const std::string path = folder + "DATA/SimpleRouter.tlk";
  std::string reported;
  auto old = SetApplicationExceptionHook([&](const std::exception& e) { reported = e.what(); });
  {
    TfEditRouter window(folder + "DATA/");
    EXPECT_EQ(reported, "");
    EXPECT_FALSE(window.Table().Active());
    EXPECT_EQ(window.OpenError(), "Cannot Open " + path);
    const auto* label = window.findChild<QLabel*>(QStringLiteral("OpenError"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "Cannot Open " + path);
    window.show();
    EXPECT_TRUE(label->isVisible());
    bool locked = false;
    std::string result;
    int unit = 1;
    double price = 0;
    for (int i = 0; i < 2; ++i) {
      try {
        window.LookupRoute("0123", locked, result, unit, price);
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot Open " + path);
      }
    }
    // A number that normalises to nothing never touches the table.
    EXPECT_NO_THROW(window.LookupRoute("x", locked, result, unit, price));
    EXPECT_EQ(result, "");
    // Once the file is there, "Abbrechen" reopens it and the error goes.
    plugintest::WriteRouterFixture(folder);
    window.CancelClick();
    EXPECT_TRUE(window.Table().Active());
    EXPECT_EQ(window.OpenError(), "");
    EXPECT_TRUE(label->isHidden());
    window.LookupRoute("0171 1", locked, result, unit, price);
    EXPECT_EQ(result, "0108801711");
  }
  EXPECT_EQ(reported, "");
  SetApplicationExceptionHook(old);
  testsupport::RemoveTree(folder);
}

// A program folder named beyond the code page: the window's message and
// the program's error output name the missing table as the system spells
// it.
TEST(EditRouterMissingTable, AFolderNamedBeyondTheCodePageIsNamedWhole) {
  const std::string base = testsupport::MakeTempDir("tv-router-");
  const std::string folder = base + "/\xC5\x81\xC3\xB3" "d\xC5\xBA/";  // Łódź
  std::filesystem::create_directories(folder + "DATA");
  const std::string said = "Cannot Open " + folder + "DATA/SimpleRouter.tlk";
  testing::internal::CaptureStderr();
  std::string err;
  {
    TfEditRouter window(folder + "DATA/");
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(window.OpenError(), said);
    const auto* label = window.findChild<QLabel*>(QStringLiteral("OpenError"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(text::QStringToUtf8(label->text()), said);
  }
  EXPECT_NE(err.find("TlkReport: " + said + "\n"), std::string::npos) << err;
  testsupport::RemoveTree(base);
}

// A router table whose header declares a column billions of characters wide
// is damaged: the window still comes up, its opening error names the file,
// the header line and the field, and lookups fail at once instead of
// growing the process by the declared width or reading the column as
// unbounded.
TEST(EditRouterDamagedTable, OversizedColumnIsRefusedNamingFileAndLine) {
  const std::string larger = "gr\xF6\xDF" "er als 8192";
  const std::pair<const char*, std::string> cases[] = {
      {"2147483646", larger}, {"2147483647", larger},          {"4294967296", larger},
      {"8193", larger},       {"18446744073709551616", larger},
  };
  for (const auto& [width, reason] : cases) {
    SCOPED_TRACE(width);
    const std::string folder = testsupport::MakeTempDir("tv-router-wide-") + "/";
    std::filesystem::create_directories(folder + "DATA");
    std::ofstream(folder + "DATA/SimpleRouter.tlk", std::ios::binary)
        << "Nummer:C:" << width << ":Sort:\r\nInformation:C:40::\r\nCallByCall:C:20::\r\nSperren:I:0::\r\n"
        << "PreisProMin:N:0::\r\nEinheitInSec:I:0::\r\n~\r\n0,,01013,0,0,0,\r\n";
    const std::string message = folder + "DATA/SimpleRouter.tlk: Kopfzeile 1: Feld 'Nummer': die Gr\xF6\xDF" "e " +
                                std::string(width) + " ist " + reason;
    {
      TfEditRouter window(folder + "DATA/");
      EXPECT_EQ(window.OpenError(), text::Cp1252ToUtf8(message));
      ASSERT_FALSE(window.Table().Active());
      bool locked = false;
      std::string result;
      int unit = 1;
      double price = 0;
      try {
        window.LookupRoute("0123", locked, result, unit, price);
        ADD_FAILURE() << "no failure";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), message);
      }
    }
    testsupport::RemoveTree(folder);
  }
}

}  // namespace
