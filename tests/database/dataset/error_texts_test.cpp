// The data sets' messages are engine text (Windows-1252), their umlauts
// and the file names they give (which the system names in UTF-8) alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "database/dataset/g_data_base.h"
#include "database/store/local_filer.h"
#include "g_table_support.h"
#include "platform/data/field.h"

using namespace gtable_test;

namespace {

// Only a platform Exception is turned into its message, byte for byte, so the comparison also
// checks the encoding. Another exception type passes through and fails the test, and a step that
// raises nothing gives a text that none of the cases expects.
std::string MessageOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "(no error)";
}

// A data set that takes any list, so that one that is no table reaches the
// cast.
class TAnyList : public TStorageTable {
public:
  using TStorageTable::TStorageTable;

protected:
  bool AcceptList(TGdfItemList*) override { return true; }
};

class DataSetErrorTexts : public TStoreFixture {
protected:
  void SetUp() override {
    TStoreFixture::SetUp();
    storage_->ExecuteDDL("create TGdfItemClass TCity (TGdfCharField City [DefSize=20]; TGdfIntegerField Zip);"
                         "create table Cities on TCity");
  }
};

TEST_F(DataSetErrorTexts, AreWindows1252AndNameTheFileConverted) {
  // "Büro" as the system names it, and as the messages do.
  const std::string folder = env_.File("B\xC3\xBCro") + "/";
  // The same folder with ü as the single byte FC instead of the pair C3 BC; the files are made
  // under the other spelling.
  const std::string shown = env_.File("B\xFCro") + "/";
  std::filesystem::create_directories(folder);
  // Keeps offen.gdb open until the test ends, which is what makes the first case find the file in
  // use. The folder has to exist before this line.
  TGdfLocalFiler holder(folder + "offen.gdb", false, "Held");
  auto db = component::MakeOwned<TGDataBase>();
  // A TGdfDataList is a storage object but no table: TAnyList accepts it, so OpenedTable gets as
  // far as the cast.
  storage_->DefineObject("TGdfDataList", "Recs", true);
  auto anyList = component::MakeOwned<TAnyList>(storage_);
  anyList->SetTableNameProp("Recs");
  TStorageTable* cities = NewTable("Cities");
  // The name is the "Cities1: " prefix in the expected messages.
  cities->SetName("Cities1");
  cities->Open();
  auto source = component::MakeOwned<TDataSource>();
  source->SetDataSet(cities);

  struct Case {
    const char* what;
    std::function<void()> step;
    std::string expected;
  };
  // The steps run later, in the loop, and hold references to the locals above. The last three need
  // cities to be still open and browsing. One literal is split after \xF6 because a hex escape
  // takes in the hex digits that follow it, and the f's of "ffneter" are such digits.
  const Case cases[] = {
      {"file in use", [&] { db->CreateDatabase(folder + "offen.gdb", false); },
       "cannot create new database: " + shown + "offen.gdb"},
      {"folder missing", [&] { db->CreateDatabase(folder + "fehlt/neu.gdb", false); },
       "cannot open file: " + shown + "fehlt/neu.gdb"},
      {"list that is no table", [&] { anyList->OpenedTable(); }, "Ung\xFCltige Typumwandlung"},
      {"field set while browsing", [&] { cities->FieldByName("Zip")->SetAsInteger(1); },
       "Cities1: Datenmenge weder im Editier- noch im Einf\xFCgemodus"},
      {"structure changed while open", [&] { cities->SetStructureName("TCity"); },
       "Cities1: Aktion kann bei ge\xF6" "ffneter Datenmenge nicht durchgef\xFChrt werden"},
      {"master of itself", [&] { cities->SetMasterSource(source.get()); },
       "Cities1: Zirkul\xE4re Datenverbindungen sind nicht erlaubt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MessageOf(c.step), c.expected);
  }
  cities->Close();
}

}  // namespace
