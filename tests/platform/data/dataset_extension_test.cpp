// What descendants of the framework build on: the cursor's open and close as
// overridable steps (with the information-only open), internal-calculated
// fields bound to their definitions, the field compatibility check, and the
// object view switch.

#include <gtest/gtest.h>

#include "test_support.h"

using namespace datatest;

namespace {

// Notes every cursor step; can fail the open after the framework's part.
class TCursorPeople : public TVectorDataSet {
public:
  // "Initial" is marked as internal-calculated even though the default columns lack it. The mark
  // takes effect only with columns that contain it, such as those from PeopleWithInitials.
  explicit TCursorPeople(TComponent* owner, std::vector<ColumnDef> columns = PeopleColumns())
      : TVectorDataSet(owner, std::move(columns), PeopleRows()) {
    SetInternalCalcColumns({"Initial"});
  }
  // Closes here so that CloseCursor still reaches this class's override, which logs into a member
  // that is alive until the body ends.
  ~TCursorPeople() override {
    Destroying();
    GuardedCall([this] { Close(); });
  }
  std::vector<std::string> steps;
  bool failOpen = false;
  bool enlargeStrings = false;
  int loads = 0;

  // The information query a descendant runs to learn its columns.
  void ReadDefinitions() {
    // Calls the cursor steps directly instead of Open, so the data set never becomes active. The
    // two calls belong together: nothing else would close this cursor.
    OpenCursor(true);
    CloseCursor();
  }
  // Counts loads, so a test can prove that an information query fetched no records.
  void LoadRecords() override {
    ++loads;
    TVectorDataSet::LoadRecords();
  }

protected:
  // The step is noted first and the failure raised last, when the base has already opened the
  // cursor. That leaves the caller something to undo. Information queries are exempt from the
  // failure.
  void OpenCursor(bool infoQuery) override {
    steps.push_back(infoQuery ? "OpenCursor(info)" : "OpenCursor");
    TVectorDataSet::OpenCursor(infoQuery);
    if (failOpen && !infoQuery) DatabaseError("Tabelle gesperrt", this);
  }
  void CloseCursor() override {
    steps.push_back("CloseCursor");
    TVectorDataSet::CloseCursor();
  }
  // The definition is adjusted before the base compares it with the field. Only strings grow, and
  // only upwards: 10 becomes 30 for a field of 30, while a definition already larger than the
  // field is left for the base to judge.
  void CheckFieldCompatibility(TField* field, TFieldDef& def) override {
    if (enlargeStrings && field->DataType() == ftString && def.Size() < field->Size()) def.SetSize(field->Size());
    TVectorDataSet::CheckFieldCompatibility(field, def);
  }
};

TEST(CursorSteps, OpenAndCloseGoThroughTheOverridableSteps) {
  auto ds = component::MakeOwned<TCursorPeople>();
  ds->Open();
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Anna");
  ds->Close();
  EXPECT_EQ(ds->steps, (Strings{"OpenCursor", "CloseCursor"}));
}

TEST(CursorSteps, AFailedOpenClosesTheCursorAgain) {
  auto ds = component::MakeOwned<TCursorPeople>();
  ds->failOpen = true;
  EXPECT_EQ(DbError([&] { ds->Open(); }), "Tabelle gesperrt");
  EXPECT_FALSE(ds->Active());
  // The test never calls Close, so the CloseCursor entry comes from the failed open itself.
  EXPECT_EQ(ds->steps, (Strings{"OpenCursor", "CloseCursor"}));
  ds->failOpen = false;
  // The same object opens normally afterwards, which shows that the failure left no half-open
  // state behind.
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST(CursorSteps, TheInformationQueryReadsDefinitionsOnly) {
  auto ds = component::MakeOwned<TCursorPeople>();
  ds->ReadDefinitions();
  EXPECT_FALSE(ds->Active());
  EXPECT_EQ(ds->loads, 0);
  // Five definitions were read, but no field objects were made from them.
  EXPECT_EQ(ds->FieldCount(), 0);
  ASSERT_EQ(ds->FieldDefs().Count(), 5);
  EXPECT_EQ(ds->FieldDefs()[1].Name(), "Name");
  EXPECT_EQ(ds->FieldDefs()[1].Size(), 10);
  EXPECT_EQ(ds->steps, (Strings{"OpenCursor(info)", "CloseCursor"}));
}

// Appends a sixth column to a copy of the usual five, which is why the field number below is 6.
std::vector<ColumnDef> PeopleWithInitials() {
  auto columns = PeopleColumns();
  columns.push_back({"Initial", ftString, 1});
  return columns;
}

TEST(InternalCalcFields, ADefaultFieldOfAnInternalDefinitionIsInternalCalculated) {
  auto ds = component::MakeOwned<TCursorPeople>(PeopleWithInitials());
  ds->Open();
  TField* initial = ds->FieldByName("Initial");
  EXPECT_EQ(initial->FieldKind(), fkInternalCalc);
  EXPECT_EQ(initial->FieldNo(), 6);
  EXPECT_EQ(ds->CalcFieldsSize(), 0);  // stored by the data set, not in the calculated area
  EXPECT_TRUE(initial->CanModify());
}

TEST(InternalCalcFields, APersistentInternalFieldIsBoundAndStoredByTheDataSet) {
  auto ds = component::MakeOwned<TCursorPeople>(PeopleWithInitials());
  AddPersistentFields(ds.get());
  // The data set is passed as owner and so frees the field; joining its field list is a separate
  // step, done by SetDataSet.
  TField* initial = data::DefaultFieldClass(ftString)(ds.get());
  initial->SetSize(1);
  initial->SetFieldName("Initial");
  initial->SetFieldKind(fkInternalCalc);
  initial->SetDataSet(ds.get());
  // A calculated field beside it still gets the framework's area.
  TField* calc = data::DefaultFieldClass(ftInteger)(ds.get());
  calc->SetFieldName("Twice");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  std::vector<std::vector<Variant>> rows = PeopleRows();
  // The people rows have five values, so each gets a null for the added sixth column.
  for (auto& r : rows) r.push_back(Variant::Null());
  ds->SetSource(rows);
  ds->OnCalcFields = [](TDataSet* d) {
    d->FieldByName("Twice")->SetAsInteger(d->FieldByName("ID")->AsInteger() * 2);
  };

  ds->Open();
  EXPECT_EQ(initial->FieldNo(), 6);
  // A calculated field has no definition to be bound to and reports -1, where the internal one has
  // its column number.
  EXPECT_EQ(calc->FieldNo(), -1);
  // Only Twice takes space here, its data plus one byte; Initial adds nothing to the area.
  EXPECT_EQ(ds->CalcFieldsSize(), calc->DataSize() + 1);
  EXPECT_TRUE(initial->IsNull());

  ds->Edit();
  initial->SetAsString("A");
  EXPECT_TRUE(ds->Modified());
  ds->Post();
  // The posted value sits in the first row at index 5, the sixth column, so it reached the data
  // set's own records.
  EXPECT_EQ(ds->Snapshot()[0][5].AsString(), "A");
  // Leaving the record and coming back shows that the value belongs to the first row and not to
  // the field object. On the second row Initial is null and Twice is 2 * 2 = 4.
  ds->Next();
  EXPECT_TRUE(initial->IsNull());
  EXPECT_EQ(calc->AsInteger(), 4);
  ds->First();
  EXPECT_EQ(initial->AsString(), "A");

  ds->Close();
  // Closing undoes the binding, so the number falls back from 6 to 0.
  EXPECT_EQ(initial->FieldNo(), 0);
}

TEST(InternalCalcFields, AnInternalFieldWithoutDefinitionIsRefused) {
  // Uses the default columns, which have no "Initial" for the field below to bind to.
  auto ds = component::MakeOwned<TCursorPeople>();
  AddPersistentFields(ds.get());
  TField* initial = data::DefaultFieldClass(ftString)(ds.get());
  initial->SetFieldName("Initial");
  initial->SetFieldKind(fkInternalCalc);
  initial->SetDataSet(ds.get());
  EXPECT_EQ(DbError([&] { ds->Open(); }), "Feld 'Initial' nicht gefunden");
  EXPECT_FALSE(ds->Active());
}

TEST(FieldCompatibility, AStringFieldOfAnotherSizeIsRefused) {
  auto ds = component::MakeOwned<TCursorPeople>();
  AddPersistentFields(ds.get());
  ds->FieldByName("Name")->SetSize(30);
  // The literal is cut after the escapes because a hex escape swallows every hex digit that
  // follows: \xDF directly before "e" would be read as \xDFe.
  EXPECT_EQ(DbError([&] { ds->Open(); }), "Gr\xF6\xDF" "e von Feld 'Name' stimmt nicht \xFC" "berein: 10 erwartet");
  EXPECT_FALSE(ds->Active());
}

TEST(FieldCompatibility, ADescendantMayEnlargeTheDefinitionToTheField) {
  auto ds = component::MakeOwned<TCursorPeople>();
  // Must be set before Open, since the compatibility check runs while opening.
  ds->enlargeStrings = true;
  AddPersistentFields(ds.get());
  ds->FieldByName("Name")->SetSize(30);
  // The name has 19 characters, more than the column's 10 but within the field's 30, so a buffer
  // sized by the old definition would cut it.
  ds->SetSource({{1, "Alexandra-Katharina", 1.0, true, Variant::Null()}});
  ds->Open();
  EXPECT_EQ(ds->FieldDefs().Find("Name")->Size(), 30);
  EXPECT_EQ(ds->FieldByName("Name")->AsString(), "Alexandra-Katharina");  // longer than the column's 10
}

TEST(ObjectView, ChangesOnlyWhileClosed) {
  auto ds = component::MakeOwned<TCursorPeople>();
  EXPECT_FALSE(ds->ObjectView());
  ds->SetObjectView(true);
  EXPECT_TRUE(ds->ObjectView());
  ds->Open();
  ds->SetObjectView(true);  // unchanged: allowed
  // A real change is refused while open, and the check below confirms that the old value stays.
  EXPECT_EQ(DbError([&] { ds->SetObjectView(false); }),
            "Aktion kann bei ge\xF6" "ffneter Datenmenge nicht durchgef\xFChrt werden");
  EXPECT_TRUE(ds->ObjectView());
}

}  // namespace
