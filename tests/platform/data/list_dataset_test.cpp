// The list data set's own paths and edge cases: record numbers, the filter
// check, bookmarks of a changing list, clearing and closing.

#include "test_support.h"

#include <cstdlib>
#include <functional>

using namespace datatest;
using ::testing::ElementsAre;

namespace {

// Each test starts with a closed data set of five records, and the link sees nothing until Attach
// is called. IDs 1 to 5 equal the record numbers while the list is unchanged, so Id() and RecNo()
// can stand in for each other until a record is deleted or inserted.
class ListDataSetTest : public DataSetFixture {};

TEST_F(ListDataSetTest, EmptyListReportsEndOfDataAndCountZero) {
  // The source must be replaced before Open, because opening copies it into the list.
  ds->SetSource({});
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 0);
  ds->First();
  EXPECT_TRUE(ds->Eof());
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  // Record numbers start at 1, so 0 cannot be mistaken for a real position when there is no
  // current record.
  EXPECT_EQ(ds->RecNo(), 0);
  EXPECT_TRUE(ds->GetBookmark().empty());
}

TEST_F(ListDataSetTest, FilterRejectingEveryRecordLooksEmptyButCountsAll) {
  ds->OnFilterRecord = [](TDataSet*, bool& accept) { accept = false; };
  ds->Open();
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->Eof());
  // RecordCount comes from the list and ignores the filter, so code that wants to know whether
  // anything is visible has to use IsEmpty.
  EXPECT_EQ(ds->RecordCount(), 5);
}

TEST_F(ListDataSetTest, FilterAppliesWithoutFilteredAndFromTheFirstFetch) {
  // OnFilterRecord counts whatever Filtered says.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) { accept = d->FieldByName("ID")->AsInteger() % 2 == 0; };
  EXPECT_FALSE(ds->Filtered());
  ds->Open();
  EXPECT_EQ(Id(), 2);  // the first record fetched at open is filtered too
  ds->Next();
  EXPECT_EQ(Id(), 4);
  // Record 5 is odd and rejected, so the move finds nothing after 4: Eof is set while 4 stays the
  // current record.
  ds->Next();
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 4);
}

TEST_F(ListDataSetTest, FilterHandlerThatRaisesGoesToTheApplicationHandler) {
  std::vector<std::string> handled;
  const ExceptionHook old = SetApplicationExceptionHook([&](const std::exception& e) { handled.push_back(e.what()); });
  // accept arrives as true, so records 1, 4 and 5, for which the handler writes nothing, pass the
  // filter.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
    const int id = d->FieldByName("ID")->AsInteger();
    if (id == 2) throw Exception("kaputt");  // Accept left true: accepted
    if (id == 3) {
      accept = false;
      throw Exception("auch kaputt");  // Accept set false first: rejected
    }
  };
  ds->Open();
  std::vector<int> seen;
  for (; !ds->Eof(); ds->Next()) seen.push_back(Id());
  // The hook holds a reference to the local vector handled, so the old hook goes back before the
  // test ends.
  SetApplicationExceptionHook(old);
  EXPECT_THAT(seen, ElementsAre(1, 2, 4, 5));
  EXPECT_THAT(handled, ElementsAre("kaputt", "auch kaputt"));
}

TEST_F(ListDataSetTest, SettingTheRecordNumberMovesAndScrolls) {
  HookEvents();
  ds->Open();
  // Drops the events of opening, so the next check sees only those of SetRecNo.
  TakeLog();
  ds->SetRecNo(4);
  EXPECT_EQ(Id(), 4);
  EXPECT_EQ(ds->RecNo(), 4);
  EXPECT_THAT(TakeLog(), ElementsAre("BeforeScroll", "AfterScroll"));
  // Valid numbers run from 1 to the count, here 5. A number outside that range is ignored: no
  // error, no move and no scroll event.
  for (int bad : {0, 6, -1}) {
    ds->SetRecNo(bad);
    EXPECT_EQ(Id(), 4) << bad;
    EXPECT_TRUE(TakeLog().empty()) << bad;
  }
  ds->SetRecNo(4);  // already there
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ListDataSetTest, RecordNumberIsTheActiveRecordsEvenWithABufferWindow) {
  Attach();
  link.SetBufferCount(4);
  ds->Open();
  EXPECT_EQ(ds->RecNo(), 1);  // the cursor stands on record 4 after filling the window
  ds->Next();
  EXPECT_EQ(ds->RecNo(), 2);
  // The jump has to be judged from the active record, 2. Judged from a cursor left on 4 by filling
  // the window, it could pass for no move at all.
  ds->SetRecNo(4);
  EXPECT_EQ(Id(), 4);
  ds->SetRecNo(1);
  EXPECT_EQ(Id(), 1);
}

TEST_F(ListDataSetTest, RecordNumberSetWhileEditingDoesNotRedirectThePost) {
  ds->Open();
  ds->Next();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Zweiter");
  // Post writes to the row under the cursor, so a cursor really moved to 5 would overwrite Emil
  // with the text typed for record 2. The checks read Name, column 1, of both rows by zero-based
  // index.
  ds->SetRecNo(5);
  ds->Post();
  EXPECT_EQ(ds->Snapshot()[1][1].AsString(), "Zweiter");
  EXPECT_EQ(ds->Snapshot()[4][1].AsString(), "Emil");
  EXPECT_EQ(Id(), 2);
}

TEST_F(ListDataSetTest, BookmarksAreRecordNumbers) {
  ds->Open();
  ds->SetRecNo(3);
  const TBookmark b = ds->GetBookmark();
  std::int32_t n = 0;
  // The bookmark's bytes are a 32-bit record number, which lets the test build marks for records
  // it never visited.
  std::memcpy(&n, b.data(), 4);
  EXPECT_EQ(n, 3);
  auto mark = [](std::int32_t v) {
    TBookmark m(4);
    std::memcpy(m.data(), &v, 4);
    return m;
  };
  struct Case {
    std::int32_t a, b;
    int result;
  } cases[] = {{1, 2, -1}, {2, 2, 0}, {5, 1, 1}, {-1, 0, -1}};
  // Comparison goes by number alone and also orders marks that name no record, such as -1 before
  // 0.
  for (const Case& c : cases) EXPECT_EQ(ds->CompareBookmarks(mark(c.a), mark(c.b)), c.result) << c.a << " " << c.b;
  for (std::int32_t v : {1, 5}) EXPECT_TRUE(ds->BookmarkValid(mark(v))) << v;
  for (std::int32_t v : {0, 6, -1}) EXPECT_FALSE(ds->BookmarkValid(mark(v))) << v;
  EXPECT_FALSE(ds->BookmarkValid(TBookmark(2)));  // too short
  // Record 3 is current and goes, leaving IDs 1, 2, 4, 5. Mark 5 now lies beyond the count of 4,
  // and mark 4 leads to ID 5.
  ds->Delete();
  EXPECT_FALSE(ds->BookmarkValid(mark(5)));  // greater than the new count
  ds->GotoBookmark(mark(4));
  EXPECT_EQ(Id(), 5);  // numbers shift after a delete
  // Events are hooked only now, so the log covers the empty bookmark and nothing before it.
  HookEvents();
  ds->GotoBookmark({});  // no bookmark: nothing moves, nothing is told
  EXPECT_EQ(Id(), 5);
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ListDataSetTest, CalcHandlerThatRaisesGoesToTheApplicationHandler) {
  // The handler looks up both ID and Twice by name, so the column fields are created next to the
  // calculated one before Open.
  AddPersistentFields(ds.get());
  auto* calc = component::Create<TIntegerField>(ds.get());
  calc->SetFieldName("Twice");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  ds->OnCalcFields = [](TDataSet* d) {
    const int id = d->FieldByName("ID")->AsInteger();
    // Raises before Twice is assigned. The expected empty text for Carla also shows that Bernd's 4
    // is not carried over to the next record.
    if (id == 3) throw Exception("Rechenfehler");
    d->FieldByName("Twice")->SetAsInteger(2 * id);
  };
  std::vector<std::string> handled;
  const ExceptionHook old = SetApplicationExceptionHook([&](const std::exception& e) { handled.push_back(e.what()); });
  ds->Open();
  std::vector<std::string> seen;
  for (; !ds->Eof(); ds->Next()) seen.push_back(ds->FieldByName("Name")->AsString() + "=" + calc->AsString());
  SetApplicationExceptionHook(old);
  // The failed record is still shown, without its calculated value.
  EXPECT_THAT(seen, ElementsAre("Anna=2", "Bernd=4", "Carla=", "dieter=8", "Emil=10"));
  EXPECT_THAT(handled, ElementsAre("Rechenfehler"));
}

TEST_F(ListDataSetTest, CancelledInsertReturnsToWhereItStarted) {
  ds->Open();
  ds->SetRecNo(3);
  ds->Insert();
  ds->FieldByName("ID")->SetAsInteger(99);
  // The 99 was held only in the edit row. Without a Post no row enters the list, so there is
  // nothing to take out again.
  ds->Cancel();
  EXPECT_EQ(Id(), 3);
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 3, 4, 5));
}

TEST_F(ListDataSetTest, ClearRecordsEmptiesListAndWindow) {
  Attach();
  ds->Open();
  // Throws away the events of attaching and opening, so the check below proves that clearing sends
  // exactly one.
  link.Take();
  ds->ClearRecords();
  EXPECT_EQ(ds->RecordCount(), 0);
  EXPECT_TRUE(ds->IsEmpty());
  EXPECT_TRUE(ds->FieldByName("ID")->IsNull());
  EXPECT_THAT(link.Take(), ElementsAre("DataSetChanged"));
  // Moving after the clear must not bring records back: the list is filled by opening, not by
  // navigation.
  ds->First();
  EXPECT_TRUE(ds->Eof());
}

TEST_F(ListDataSetTest, CloseKeepsTheListAndOpenReloadsIt) {
  ds->Open();
  // Takes record 1 out of the list only. The source rows keep all five, which is why the second
  // Open counts 5 again.
  ds->Delete();
  ds->Close();
  EXPECT_EQ(ds->Records().size(), 4u);  // kept until the next load
  ds->Open();
  EXPECT_EQ(ds->RecordCount(), 5);  // LoadRecords refilled it
}

TEST_F(ListDataSetTest, DestroyingAnOpenDataSetClosesItQuietly) {
  HookEvents();
  Attach();
  ds->Open();
  TakeLog();
  // The link is still attached here, so destruction has to make it inactive as well as stay silent
  // towards the event handlers.
  ds.reset();
  EXPECT_TRUE(log.empty());  // no close events while destroying
  EXPECT_FALSE(link.Active());
}

TEST_F(ListDataSetTest, DeleteAfterEofDeletesTheShownRecord) {
  ds->Open();
  ds->Last();
  // Last already stands on record 5, so this step finds no further record and only sets Eof.
  ds->Next();
  ASSERT_TRUE(ds->Eof());
  ds->Delete();  // deletes the record the window shows, not a position behind the list
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 3, 4));
}

}  // namespace

namespace {

// Random operations against a plain model of the list: after each step the
// data set's records, current record and the grid link's rows must agree
// with the model. Fixed seed, a few thousand steps.
// TELVANTO_FUZZ_STEPS and TELVANTO_FUZZ_SEEDS enlarge the run by hand.
int EnvInt(const char* name, int def) {
  const char* v = std::getenv(name);
  // An unset or empty variable gives def. Text that does not start with a number becomes 0 through
  // atoi, and the loops then do nothing.
  return v && *v ? std::atoi(v) : def;
}

// Each step applies one random operation to the data set and the same change to model, a list of
// IDs in record order. A failure names the step, the operation and the buffer count, and the
// generator repeats the same sequence, so it can be replayed.
TEST(DataSetModelTest, RandomOperationsKeepWindowAndModelInStep) {
  const int steps = EnvInt("TELVANTO_FUZZ_STEPS", 1500);
  const int seeds = EnvInt("TELVANTO_FUZZ_SEEDS", 1);
  for (int run = 0; run < seeds; ++run)
  for (int bufferCount : {1, 3, 7}) {
    auto ds = component::MakeOwned<TVectorDataSet>(std::vector<ColumnDef>{{"ID", ftInteger}, {"V", ftInteger}});
    std::vector<std::vector<Variant>> rows;
    std::vector<int> model;
    for (int i = 1; i <= 12; ++i) {
      rows.push_back({i, 0});
      model.push_back(i);
    }
    ds->SetSource(rows);
    auto src = component::MakeOwned<TDataSource>();
    src->SetDataSet(ds.get());
    RecordingLink link;
    link.SetDataSource(src.get());
    link.SetBufferCount(bufferCount);
    ds->Open();
    TField* id = ds->FieldByName("ID");
    // Zero-based index of the current record in model, so RecNo must equal cur + 1 whenever the
    // list has records.
    int cur = 0;
    // Starts above the initial IDs 1 to 12 and only grows, so IDs stay unique and Locate can match
    // just one record.
    int nextId = 100;
    // Gives each window size and run its own sequence: 3 buffers start from 12348 in run 0 and
    // from 20267 in run 1.
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(bufferCount) + 7919u * static_cast<std::uint32_t>(run);
    auto rnd = [&](int n) {
      // Unsigned arithmetic wraps by definition, so the sequence is the same everywhere. The low
      // bits of such a generator repeat quickly, hence the shift before the remainder. The result
      // lies in 0 to n - 1 and n must not be 0.
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(n));
    };
    for (int step = 0; step < steps; ++step) {
      // The count before the operation; the cases that add or remove a record do not update it.
      const int n = static_cast<int>(model.size());
      std::string op;
      switch (rnd(11)) {
        case 0: op = "First"; ds->First(); cur = 0; break;
        case 1: op = "Last"; ds->Last(); cur = n - 1; break;
        case 2: {
          const int d = rnd(9) - 4;
          op = "MoveBy " + std::to_string(d);
          ds->MoveBy(d);
          // A move stops at the ends: from index 2, a distance of -4 gives 0. The inner max keeps
          // the upper bound from falling below the lower one on an empty list, which std::clamp
          // does not allow.
          cur = std::clamp(cur + d, 0, std::max(n - 1, 0));
          break;
        }
        case 3:
          if (n > 0) {
            op = "Delete";
            ds->Delete();
            model.erase(model.begin() + cur);
            // The following record moves up into the gap, so cur stays unless the last one went:
            // with 12 rows and cur 11 it becomes 10. Emptying the list gives -1, which the next
            // line raises to 0.
            cur = std::min(cur, static_cast<int>(model.size()) - 1);
            cur = std::max(cur, 0);
          }
          break;
        case 4: {
          op = "Insert";
          // The new record goes in front of the current one and takes over its index, so cur is
          // left as it is.
          ds->Insert();
          id->SetAsInteger(nextId);
          ds->Post();
          model.insert(model.begin() + std::min(cur, n), nextId++);
          break;
        }
        case 5: {
          op = "Append";
          // Goes to the end wherever the cursor stood, so here cur does have to follow.
          ds->Append();
          id->SetAsInteger(nextId);
          ds->Post();
          model.push_back(nextId++);
          cur = static_cast<int>(model.size()) - 1;
          break;
        }
        case 6:
          if (n > 0) {
            op = "Edit";
            ds->Edit();
            ds->FieldByName("V")->SetAsInteger(step);
            // Only V was changed and the model holds IDs, so posting and cancelling must look the
            // same to the checks.
            if (rnd(2)) ds->Post(); else ds->Cancel();
          }
          break;
        case 7:
          if (n > 0) {
            const int k = rnd(n) + 1;
            op = "RecNo " + std::to_string(k);
            ds->SetRecNo(k);
            cur = k - 1;
          }
          break;
        case 8:
          if (n > 0) {
            const int k = rnd(n);
            op = "Locate " + std::to_string(model[static_cast<std::size_t>(k)]);
            ASSERT_TRUE(ds->Locate("ID", model[static_cast<std::size_t>(k)], {}));
            cur = k;
          }
          break;
        case 10:
          op = "Refresh";
          // The model is not touched: a refresh must neither bring back the source rows nor move
          // the current record.
          ds->Refresh();
          break;
        case 9: {
          op = "Insert+Cancel";
          ds->Insert();
          // An ID the model never holds, so a cancelled row left in the list would fail the
          // comparison at once.
          id->SetAsInteger(-1);
          ds->Cancel();
          break;
        }
      }
      const std::string where = "step " + std::to_string(step) + " " + op + " buffers " + std::to_string(bufferCount);
      std::vector<int> ids;
      for (const auto& r : ds->Snapshot()) ids.push_back(r[0].AsInteger());
      ASSERT_EQ(ids, model) << where;
      if (model.empty()) {
        ASSERT_TRUE(ds->IsEmpty()) << where;
        // With no records there is no current ID and no model entry at cur to compare.
        continue;
      }
      ASSERT_EQ(id->AsInteger(), model[static_cast<std::size_t>(cur)]) << where;
      ASSERT_EQ(ds->RecNo(), cur + 1) << where;
      // The link's rows are a contiguous run of the list holding the current record.
      const int rowsShown = link.RecordCount();
      // The window must be as full as the list allows: 7 buffers over 5 records show 5 rows, and 3
      // buffers show 3.
      ASSERT_EQ(rowsShown, std::min(bufferCount, static_cast<int>(model.size()))) << where;
      const int active = link.ActiveRecord();
      ASSERT_GE(active, 0) << where;
      ASSERT_LT(active, rowsShown) << where;
      for (int r = 0; r < rowsShown; ++r) {
        link.SetActiveRecord(r);
        // The link's first row lies active places before the current record: with cur 5 and active
        // 2, rows 0 to 2 are list indexes 3 to 5. A negative result turns into a huge unsigned
        // number and fails the bound check.
        const std::size_t at = static_cast<std::size_t>(cur - active + r);
        ASSERT_LT(at, model.size()) << where;
        ASSERT_EQ(id->AsInteger(), model[at]) << where << " row " << r;
      }
      // Selecting a link row changes which record the fields read, so the real active row is put
      // back before the next step.
      link.SetActiveRecord(active);
    }
  }
}

TEST(DataSetClassInfoTest, PublishedPropertiesByName) {
  // FindProp returns a null pointer for an unpublished name, so the two loops pin down both what
  // is offered and what is kept out.
  const TClassInfo& info = TListDataSet::StaticClass();
  for (const char* name : {"Active", "BeforeOpen", "AfterScroll", "OnCalcFields", "OnFilterRecord", "OnNewRecord",
                           "OnPostError", "OnDeleteError", "OnEditError"})
    EXPECT_NE(info.FindProp(name), nullptr) << name;
  // Filter and Filtered are not published; nor are properties of other data sets.
  for (const char* name : {"Filter", "Filtered", "PictureMasks", "ControlType", "MasterSource", "DataSource"})
    EXPECT_EQ(info.FindProp(name), nullptr) << name;
  EXPECT_NE(TDataSource::StaticClass().FindProp("DataSet"), nullptr);
  EXPECT_NE(TStringField::StaticClass().FindProp("FieldName"), nullptr);
  EXPECT_TRUE(TCurrencyField::StaticClass().InheritsFrom(TFloatField::StaticClass()));
}

}  // namespace

namespace {

TEST_F(ListDataSetTest, SearchingTheSameDataSetFromItsHandlersKeepsTheCursor) {
  AddPersistentFields(ds.get());
  auto* next = component::Create<TStringField>(ds.get());
  next->SetFieldName("NextName");
  next->SetFieldKind(fkCalculated);
  next->SetDataSet(ds.get());
  ds->OnCalcFields = [](TDataSet* d) {
    // For record 5 this looks for ID 6, finds nothing and stores an empty value, hence "Emil>"
    // below.
    d->FieldByName("NextName")->SetAsVariant(d->Lookup("ID", d->FieldByName("ID")->AsInteger() + 1, "Name"));
  };
  // The filter searches its own data set too (a search from inside the
  // filter must not run the filter again), and keeps records 1, 2, 3 and 5.
  ds->OnFilterRecord = [](TDataSet* d, bool& accept) {
    accept = d->Lookup("ID", d->FieldByName("ID")->AsInteger(), "Name").AsString() != "dieter";
  };
  Attach();
  // Three buffers make Open fetch ahead, so the searches run while the window is still being
  // filled.
  link.SetBufferCount(3);
  ds->Open();
  std::vector<std::string> seen;
  for (; !ds->Eof(); ds->Next()) seen.push_back(ds->FieldByName("Name")->AsString() + ">" + next->AsString());
  EXPECT_THAT(seen, ElementsAre("Anna>Bernd", "Bernd>Carla", "Carla>dieter", "Emil>"));
  EXPECT_THAT(LinkRows(), ElementsAre(2, 3, 5));
  // The handlers' searches saw every record; one from browse state sees
  // what the user sees, so record 4 stays hidden, and the cursor stays.
  EXPECT_TRUE(ds->Lookup("ID", 4, "Name").IsNull());
  EXPECT_FALSE(ds->Locate("ID", 4, {}));
  EXPECT_EQ(Id(), 5);
  // Going back fetches record 2 again, and its calculated value must belong to it and not to the
  // record just left.
  EXPECT_TRUE(ds->Locate("ID", 2, {}));
  EXPECT_EQ(next->AsString(), "Carla");
  ds->Next();
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(next->AsString(), "dieter");
}

}  // namespace

namespace {

// Moving the cursor, editing, deleting or closing from inside a record
// handler would rebuild the window in the middle of a fetch: refused, and
// the window the grid shows stays intact.
TEST_F(ListDataSetTest, CursorOperationsFromRecordHandlersAreRefused) {
  // what only labels failures; op is the call made from inside the handler.
  struct Case {
    const char* what;
    std::function<void(TDataSet*)> op;
  } cases[] = {
      {"First", [](TDataSet* d) { d->First(); }},
      {"Last", [](TDataSet* d) { d->Last(); }},
      {"Next", [](TDataSet* d) { d->Next(); }},
      {"Locate", [](TDataSet* d) { d->Locate("ID", 4, {}); }},
      {"Edit", [](TDataSet* d) { d->Edit(); }},
      {"Append", [](TDataSet* d) { d->Append(); }},
      {"Delete", [](TDataSet* d) { d->Delete(); }},
      {"Close", [](TDataSet* d) { d->Close(); }},
      {"ClearRecords", [](TDataSet* d) { static_cast<TListDataSet*>(d)->ClearRecords(); }},
  };
  for (const bool inFilter : {true, false}) {
    for (const Case& c : cases) {
      // Every combination gets its own data set, so damage done by one operation cannot hide or
      // cause a failure in the next.
      auto people = component::MakeOwned<TVectorDataSet>(PeopleColumns(), PeopleRows());
      AddPersistentFields(people.get());
      auto* calc = component::Create<TIntegerField>(people.get());
      calc->SetFieldName("Twice");
      calc->SetFieldKind(fkCalculated);
      calc->SetDataSet(people.get());
      auto source = component::MakeOwned<TDataSource>();
      source->SetDataSet(people.get());
      RecordingLink grid;
      grid.SetDataSource(source.get());
      grid.SetBufferCount(3);
      std::vector<std::string> errors;
      // Catches the refusal inside the handler. Otherwise it would go to the application's
      // exception hook and the texts could not be checked here.
      auto misuse = [&](TDataSet* d) {
        try {
          c.op(d);
        } catch (const EDatabaseError& e) {
          errors.push_back(e.Message());
        }
      };
      // Leaves accept alone, so all records pass and the rows expected below are the same for both
      // handlers.
      if (inFilter)
        people->OnFilterRecord = [&](TDataSet* d, bool&) { misuse(d); };
      else
        people->OnCalcFields = [&](TDataSet* d) {
          // The forbidden call comes before the assignment, so a correct Twice also shows that the
          // refused call left the record being calculated in place.
          misuse(d);
          d->FieldByName("Twice")->SetAsInteger(2 * d->FieldByName("ID")->AsInteger());
        };
      const std::string state = inFilter ? "dsFilter" : "dsCalcFields";
      const std::string where = std::string(c.what) + " from " + state;
      // Opening fills the window and so runs the handlers; the errors checked below are collected
      // during this call.
      people->Open();
      ASSERT_TRUE(people->Active()) << where;
      EXPECT_EQ(people->State(), dsBrowse) << where;
      ASSERT_FALSE(errors.empty()) << where;
      for (const std::string& e : errors)
        EXPECT_EQ(e, "Operation im Zustand " + state + " der Datenmenge nicht ausf\xFChrbar") << where;
      // The handlers must go before the walk below, which fetches records again and would repeat
      // the forbidden call.
      people->OnFilterRecord = nullptr;
      people->OnCalcFields = nullptr;
      std::vector<int> rows;
      for (int i = 0; i < grid.RecordCount(); ++i) {
        grid.SetActiveRecord(i);
        rows.push_back(people->FieldByName("ID")->AsInteger());
      }
      // Back to the first row, so that calc is read for record 1, where twice the ID is 2.
      grid.SetActiveRecord(0);
      EXPECT_THAT(rows, ElementsAre(1, 2, 3)) << where;
      if (!inFilter) {
        EXPECT_EQ(calc->AsInteger(), 2) << where;
      }
      // Compares whole rows, so an edit, append, delete or clear that got through would show up
      // here.
      EXPECT_EQ(people->Snapshot(), PeopleRows()) << where;
      std::vector<int> seen;
      for (people->First(); !people->Eof(); people->Next()) seen.push_back(people->FieldByName("ID")->AsInteger());
      EXPECT_THAT(seen, ElementsAre(1, 2, 3, 4, 5)) << where;
    }
  }
}

}  // namespace
