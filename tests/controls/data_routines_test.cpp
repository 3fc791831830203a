// Shared routines: value matching, FindValue on a text table, the per-field
// lists of a data set that publishes them, and properties by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "controls/data_routines.h"
#include "controls/db_edit.h"
#include "edit_fixture.h"
#include "platform/component/class_builder.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/gui/dialogs.h"
#include "texttable/txt_dataset.h"

// A table that publishes PictureMasks and ControlType, as a data set of the
// original library could.
class TMaskedTable : public TtxtDataset {
  // The definition of StaticClass below has no visible declaration in the class body, so this
  // macro has to supply it.
  TV_CLASS(TMaskedTable)
public:
  explicit TMaskedTable(TComponent* owner) : TtxtDataset(owner) {}
  // One entry per field, its parts split by tabs: field name, mask, then T or F for auto fill and
  // T or F for use of the mask. Public, so a test can fill it and read back what the routines
  // wrote.
  TStringList masks;
  // One entry per field, its parts split by semicolons: field name, control kind, and the rest as
  // parameters, which may hold semicolons of their own.
  TStringList controlTypes;
};

const TClassInfo& TMaskedTable::StaticClass() {
  // Built once, on the first call, and shared by later ones. The getters return the address of the
  // table's own lists, so a pointer found by name is good only while the table lives.
  static const TClassInfo info =
      component::ClassBuilder<TMaskedTable>("TMaskedTable", &TtxtDataset::StaticClass())
          .Object<TStrings>("PictureMasks", [](const TMaskedTable& t) { return &t.masks; }, nullptr)
          .Object<TStrings>("ControlType", [](const TMaskedTable& t) { return &t.controlTypes; }, nullptr)
          .Build();
  return info;
}

namespace {

using namespace dc;

// The second text is the one looked for, and the last argument turns case sensitivity on. An exact
// match needs equal length, so "Abc" does not match "AB" even when case is ignored.
TEST(DataRoutines, MatchValue) {
  EXPECT_TRUE(MatchValue("", "", mtExact, true));
  EXPECT_TRUE(MatchValue("Ab", "AB", mtExact, false));
  EXPECT_FALSE(MatchValue("Ab", "ab", mtExact, true));
  EXPECT_TRUE(MatchValue("Ab", "Ab", mtExact, true));
  EXPECT_FALSE(MatchValue("Abc", "AB", mtExact, false));
  EXPECT_TRUE(MatchValue("Berlin", "BER", mtPartialStart, false));
  EXPECT_FALSE(MatchValue("Berlin", "ERL", mtPartialStart, false));
  EXPECT_TRUE(MatchValue("Berlin", "ERL", mtAnywhere, false));
  EXPECT_TRUE(MatchValue("M\xFC" "nchen", "M\xDC", mtPartialStart, false));  // cp1252 upper case
  // The texts match when case is ignored, yet the result is false: 7 is not one of the match
  // modes, and an unknown mode matches nothing.
  EXPECT_FALSE(MatchValue("x", "X", 7, false));
  EXPECT_TRUE(IsComboKind("combo"));
  EXPECT_TRUE(IsComboKind("LOOKUPCOMBO"));
  EXPECT_FALSE(IsComboKind("CheckBox"));
  EXPECT_EQ(BoolToTF(true), "T");
  // Scales from 96 to the given pixels per inch: 77 * 120 / 96 = 96.25, which gives 96.
  EXPECT_EQ(ScaleByPixelsPerInch(77, 120), 96);
}

class TableRoutines : public ::testing::Test {
protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tvfind.XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the real directory name can be read
    // from tmpl only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl + "/";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before Open reads it. Field lines come first, "~" ends them, and comma-separated records
    // follow. Numbers are stored with a point, although the tests search with a comma.
    std::ofstream(dir_ + "Phone.tlk", std::ios::binary)
        << "Name:C:20::\r\nOrt:C:20::\r\nPreis:N:0::\r\n~\r\nAnna,Berlin,0.25,\r\nBert,Bonn,1.5,\r\n"
           "Carla,Bernau,0.25,\r\nDora,Hamburg,2,\r\n";
    table_ = component::MakeOwned<TMaskedTable>();
    table_->SetDatabaseName(dir_);
    table_->SetTableName("Phone.tlk");
    table_->Open();
    table_->First();
  }
  // The table goes first, while its file still exists; the directory is removed after it.
  void TearDown() override {
    table_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::string Name() { return table_->FieldByName("Name")->AsString(); }
  std::string dir_;
  component::Owned<TMaskedTable> table_;
};

TEST_F(TableRoutines, FindValueFindsAndKeepsThePositionWhenNotFound) {
  // "Berlin" fails at the fourth letter, so the search passes Anna and stops at Carla's "Bernau".
  // The last argument starts the search at the first record.
  EXPECT_TRUE(FindValue(table_.get(), "Ort", "bern", mtPartialStart, false, true));
  EXPECT_EQ(Name(), "Carla");
  // From the current record on: nothing after Carla starts with "Ber".
  EXPECT_FALSE(FindValue(table_.get(), "Ort", "ber", mtPartialStart, false, false));
  EXPECT_EQ(Name(), "Carla");
  EXPECT_TRUE(FindValue(table_.get(), "Ort", "ber", mtPartialStart, false, true));
  EXPECT_EQ(Name(), "Anna");
  // Anna is current and the search runs on from there; "burg" occurs only inside "Hamburg".
  EXPECT_TRUE(FindValue(table_.get(), "Ort", "burg", mtAnywhere, false, false));
  EXPECT_EQ(Name(), "Dora");
  EXPECT_FALSE(FindValue(table_.get(), "Ort", "bonn", mtExact, true, true));  // case matters
  EXPECT_EQ(Name(), "Dora");
  EXPECT_TRUE(FindValue(table_.get(), "Preis", "1,5", mtExact, false, true));  // numbers compare as numbers
  EXPECT_EQ(Name(), "Bert");
  // "abc" is no number, so it equals no value of the numeric field and the position stays on Bert.
  EXPECT_FALSE(FindValue(table_.get(), "Preis", "abc", mtExact, false, true));
  EXPECT_EQ(Name(), "Bert");
  // This routine takes the value before the field name, the reverse of FindValue.
  EXPECT_TRUE(FindRecordByValue(table_.get(), "Bert", "Name", true, mtExact));
  EXPECT_EQ(Name(), "Bert");
}

TEST_F(TableRoutines, MissingFieldWarns) {
  std::string warning;
  // The hook answers the message box itself, so the test does not wait for a user, and it keeps
  // the text for the check below.
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    warning = r.text.Cp1252();
    return gui::IDOK;
  });
  // Moves off the first record, so that a search which wrongly jumped to the start would show Anna
  // instead of Bert.
  table_->Next();
  EXPECT_FALSE(FindValue(table_.get(), "Strasse", "x", mtExact, false, true));
  EXPECT_EQ(warning, "Field Strasse not found.");
  EXPECT_EQ(Name(), "Bert");
}

TEST_F(TableRoutines, PictureMasksOfADataSetThatPublishesThem) {
  std::string mask;
  bool autoFill = false, useMask = false;
  // Without an entry for the field the mask is empty and both flags come back true. They start as
  // false here, so the call must have set them.
  ReadFieldPicture(table_.get(), "Ort", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "");
  EXPECT_TRUE(autoFill);
  EXPECT_TRUE(useMask);
  // The name is in capitals on purpose: picture entries are found without regard to case.
  table_->masks.Add("ORT\t?*?\tT\tF");
  table_->masks.Add("Name\t&*?");
  ReadFieldPicture(table_.get(), "Ort", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "?*?");
  EXPECT_TRUE(autoFill);
  EXPECT_FALSE(useMask);
  ReadFieldPicture(table_.get(), "name", true, mask, autoFill, useMask);
  EXPECT_EQ(mask, "&*?");
  EXPECT_FALSE(autoFill);  // a missing part reads as off
  EXPECT_FALSE(useMask);
  // The last two arguments become the T or F parts of the entry. An existing entry is replaced in
  // its place, here index 1.
  WriteFieldPicture(table_.get(), "Name", "#", false, true, true, false, false);
  EXPECT_EQ(table_->masks.Strings(1), "Name\t#\tF\tF");
  // Writing an empty mask deletes the entry, so the count drops from 2 to 1 and the next new entry
  // lands at index 1.
  WriteFieldPicture(table_.get(), "Name", "", false, true, true, false, false);
  EXPECT_EQ(table_->masks.Count(), 1);
  WriteFieldPicture(table_.get(), "Preis", "#*#", false, false, false, true, true);
  EXPECT_EQ(table_->masks.Strings(1), "Preis\t#*#\tT\tT");
  // A plain text table publishes none.
  TtxtDataset plain(nullptr);
  EXPECT_EQ(PublishedStrings(&plain, "PictureMasks"), nullptr);

  // An edit bound to the field takes its mask from the data set.
  controlstest::TestDialog dialog;
  TDataSource source(nullptr);
  source.SetDataSet(table_.get());
  auto* edit = dialog.Add(new TdcDBEdit(&dialog));
  edit->SetDataSource(&source);
  edit->SetDataField("Ort");
  EXPECT_EQ(edit->Picture().PictureMask(), "?*?");
  // With the mask coming from the data set, this setting does not stick and still reads as false.
  edit->Picture().SetAllowInvalidExit(true);
  EXPECT_FALSE(edit->Picture().AllowInvalidExit());
  // The new mask goes back into the table's list. The entry now carries the field's own spelling
  // "Ort", and its T and F parts are kept.
  edit->Picture().SetPictureMask("?*?-");
  EXPECT_EQ(table_->masks.Strings(0), "Ort\t?*?-\tT\tF");
  edit->Picture().SetPictureMaskFromDataSet(false);
  EXPECT_EQ(edit->Picture().PictureMask(), "");
}

TEST_F(TableRoutines, ControlTypeLastEntryWinsAndListsFollowFields) {
  table_->controlTypes.Add("Ort;Combo;EditOrt");
  table_->controlTypes.Add("Ort;CheckBox;1;0");
  table_->controlTypes.Add("ort;Bitmap;x");
  std::string kind, params;
  // Names are compared with case here, unlike picture masks: "ort;Bitmap;x" is skipped, and the
  // last entry for "Ort" is the check box.
  ControlTypeOf(table_.get(), "Ort", kind, params);
  EXPECT_EQ(kind, "CheckBox");
  EXPECT_EQ(params, "1;0");
  // A field without an entry gets an empty kind, so "CheckBox" from the call before does not
  // linger.
  ControlTypeOf(table_.get(), "Name", kind, params);
  EXPECT_EQ(kind, "");
  std::vector<std::string> selected;
  SelectedFromFields(table_.get(), selected);
  ASSERT_EQ(selected.size(), 3u);
  EXPECT_EQ(selected[1].substr(0, 4), "Ort\t");
  int index = -1;
  EXPECT_TRUE(FindSelectedEntry(selected, "preis", index));
  EXPECT_EQ(index, 2);
  std::vector<std::string> a{"Ort;x", "Gone;y", "Name;z"}, b{"1", "2", "3"}, c{"Gone;q", "Preis;r"};
  // The second list runs parallel to the first and loses the same positions: "Gone;y" at index 1
  // takes "2" with it. The third is filtered by its own field names.
  RemoveStaleFieldEntries(table_.get(), a, &b, &c);
  EXPECT_EQ(a, (std::vector<std::string>{"Ort;x", "Name;z"}));
  EXPECT_EQ(b, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(c, (std::vector<std::string>{"Preis;r"}));
  EXPECT_TRUE(HasField(table_.get(), "PREIS"));
}

TEST(DataRoutines, PropertiesByNameOnOurWidgets) {
  // Qt needs its application object before the first widget is made.
  controlstest::App();
  // Declared before the edit, so it is destroyed after it and the edit's link stays valid to the
  // end.
  TDataSource source(nullptr);
  TdcDBEdit edit;
  QWidget plain;
  EXPECT_TRUE(SetWidgetObject(&edit, "DataSource", &source));
  EXPECT_EQ(edit.DataSource(), &source);
  EXPECT_TRUE(SetWidgetProperty(&edit, "DataField", Variant("Name")));
  EXPECT_EQ(edit.DataField(), "Name");
  EXPECT_TRUE(SetWidgetProperty(&edit, "BorderStyle", Variant(0)));
  EXPECT_EQ(edit.BorderStyle(), bsNone);
  // A name the widget does not offer is refused with false, not with an exception. A plain QWidget
  // likewise refuses "DataField" below.
  EXPECT_FALSE(SetWidgetProperty(&edit, "Flat", Variant(true)));
  EXPECT_FALSE(SetWidgetProperty(&plain, "DataField", Variant("x")));
  EXPECT_TRUE(InheritsFromClassName(&edit, "TdcCustomMaskEdit"));
  EXPECT_FALSE(InheritsFromClassName(&plain, "TdcCustomMaskEdit"));
}

}  // namespace
