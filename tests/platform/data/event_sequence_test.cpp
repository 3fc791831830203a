// The order in which the data set's own events and the data events of a
// link arrive, in one log, for scrolling, editing, inserting, posting,
// cancelling and deleting; and the state each handler sees.

#include "test_support.h"

using namespace datatest;
using ::testing::ElementsAre;

namespace {

class EventSequenceTest : public DataSetFixture {
protected:
  // Data set events go into the link's log, so both kinds interleave; each
  // entry carries the state the data set is in when it fires ("AfterEdit@dsEdit").
  void HookIntoLinkLog() {
    const auto note = [this](TDataSet* d, const char* name) {
      link.events.push_back(std::string(name) + "@" + data::StateName(d->State()));
    };
    HookNotifyEvents(note);
    ds->OnNewRecord = [note](TDataSet* d) { note(d, "OnNewRecord"); };
  }
};

TEST_F(EventSequenceTest, OpenScrollAndClose) {
  HookIntoLinkLog();
  Attach();
  ds->Open();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeOpen@dsInactive", "Active", "AfterOpen@dsBrowse", "AfterScroll@dsBrowse"));
  ds->Next();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "Scrolled(1)", "AfterScroll@dsBrowse"));
  ds->Last();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "DataSetChanged", "AfterScroll@dsBrowse"));
  ds->Next();  // Last left Eof set: nothing moves, only BeforeScroll runs
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse"));
  ds->MoveBy(-2);  // the one-row link moved two records
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "Scrolled(-2)", "AfterScroll@dsBrowse"));
  ds->MoveBy(3);  // one record short of the end: Eof is set, the scroll still reported
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "Scrolled(2)", "AfterScroll@dsBrowse"));
  EXPECT_TRUE(ds->Eof());
  EXPECT_EQ(Id(), 5);
  ds->SetRecNo(1);
  EXPECT_THAT(link.Take(), ElementsAre("BeforeScroll@dsBrowse", "DataSetChanged", "AfterScroll@dsBrowse"));
  ds->Close();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeClose@dsBrowse", "Inactive", "AfterClose@dsInactive"));
}

TEST_F(EventSequenceTest, EditAndPost) {
  HookIntoLinkLog();
  Attach();
  ds->Open();
  ds->Next();
  link.Take();
  ds->Edit();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeEdit@dsBrowse", "Editing", "RecordChanged(-)", "AfterEdit@dsEdit"));
  ds->FieldByName("Name")->SetAsString("Berta");
  EXPECT_THAT(link.Take(), ElementsAre("RecordChanged(Name)"));
  ds->Post();
  // The link writes its control's value first, then the post runs and the
  // window is refreshed from the list.
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "BeforePost@dsEdit", "NotEditing", "DataSetChanged",
                                       "AfterPost@dsBrowse"));
  EXPECT_EQ(ds->Snapshot()[1][1].AsString(), "Berta");
}

TEST_F(EventSequenceTest, EditThenScrollPostsOnTheWay) {
  HookIntoLinkLog();
  Attach();
  ds->Open();
  ds->Edit();
  ds->FieldByName("Name")->SetAsString("Anne");
  link.Take();
  ds->Next();
  // CheckBrowseMode collects the control's value, sees the change and posts
  // (which collects once more) before the scroll starts.
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "UpdateData", "BeforePost@dsEdit", "NotEditing", "DataSetChanged",
                                       "AfterPost@dsBrowse", "BeforeScroll@dsBrowse", "Scrolled(1)",
                                       "AfterScroll@dsBrowse"));
  EXPECT_EQ(ds->Posts(), 1);
  ds->Edit();
  link.Take();
  ds->Prior();  // unmodified: cancelled, not posted
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "BeforeCancel@dsEdit", "NotEditing", "DataSetChanged",
                                       "AfterCancel@dsBrowse", "BeforeScroll@dsBrowse", "Scrolled(-1)",
                                       "AfterScroll@dsBrowse"));
  EXPECT_EQ(ds->Posts(), 1);
}

TEST_F(EventSequenceTest, InsertPostAndCancel) {
  HookIntoLinkLog();
  Attach();
  ds->Open();
  ds->MoveBy(2);
  link.Take();
  ds->Insert();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeInsert@dsBrowse", "BeforeScroll@dsBrowse", "Editing",
                                       "OnNewRecord@dsInsert", "DataSetChanged", "AfterInsert@dsInsert",
                                       "AfterScroll@dsInsert"));
  ds->FieldByName("ID")->SetAsInteger(10);
  EXPECT_THAT(link.Take(), ElementsAre("RecordChanged(ID)"));
  ds->Post();
  EXPECT_THAT(link.Take(), ElementsAre("UpdateData", "BeforePost@dsInsert", "NotEditing", "DataSetChanged",
                                       "AfterPost@dsBrowse"));
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 10, 3, 4, 5));

  ds->Append();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeInsert@dsBrowse", "BeforeScroll@dsBrowse", "Editing",
                                       "OnNewRecord@dsInsert", "DataSetChanged", "AfterInsert@dsInsert",
                                       "AfterScroll@dsInsert"));
  ds->Cancel();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeCancel@dsInsert", "BeforeScroll@dsInsert", "NotEditing",
                                       "DataSetChanged", "AfterCancel@dsBrowse", "AfterScroll@dsBrowse"));
  EXPECT_THAT(Ids(), ElementsAre(1, 2, 10, 3, 4, 5));
  EXPECT_EQ(Id(), 5);  // a cancelled append leaves the cursor at the end
}

TEST_F(EventSequenceTest, Delete) {
  HookIntoLinkLog();
  Attach();
  ds->Open();
  link.Take();
  ds->Delete();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeDelete@dsBrowse", "BeforeScroll@dsBrowse", "DataSetChanged",
                                       "AfterDelete@dsBrowse", "AfterScroll@dsBrowse"));
  ds->Edit();
  link.Take();
  ds->FieldByName("Name")->SetAsString("Weg");
  link.Take();
  ds->Delete();  // deleting in edit state drops the edit, posts nothing and deletes the record
  EXPECT_THAT(link.Take(), ElementsAre("BeforeDelete@dsEdit", "BeforeScroll@dsEdit", "NotEditing", "DataSetChanged",
                                       "AfterDelete@dsBrowse", "AfterScroll@dsBrowse"));
  EXPECT_THAT(Ids(), ElementsAre(3, 4, 5));
  EXPECT_EQ(ds->Posts(), 0);
}

// A grid-sized link: moving inside the window scrolls by 0, leaving it by
// the number of rows the window moved; an insert inside the window and its
// post redraw the window around the new record.
TEST_F(EventSequenceTest, GridLinkScrollsItsWindow) {
  HookIntoLinkLog();
  Attach();
  link.SetBufferCount(3);
  ds->Open();
  link.Take();
  struct Step {
    int move;
    std::vector<std::string> events;
    std::vector<int> rows;
  } steps[] = {
      {2, {"BeforeScroll@dsBrowse", "Scrolled(0)", "AfterScroll@dsBrowse"}, {1, 2, 3}},
      {2, {"BeforeScroll@dsBrowse", "Scrolled(2)", "AfterScroll@dsBrowse"}, {3, 4, 5}},
      {-4, {"BeforeScroll@dsBrowse", "Scrolled(-2)", "AfterScroll@dsBrowse"}, {1, 2, 3}},
  };
  for (const Step& s : steps) {
    ds->MoveBy(s.move);
    EXPECT_EQ(link.Take(), s.events) << "move " << s.move;
    EXPECT_EQ(LinkRows(), s.rows) << "move " << s.move;
  }
  ds->MoveBy(1);
  link.Take();
  ds->Insert();
  EXPECT_THAT(link.Take(), ElementsAre("BeforeInsert@dsBrowse", "BeforeScroll@dsBrowse", "Editing",
                                       "OnNewRecord@dsInsert", "DataSetChanged", "AfterInsert@dsInsert",
                                       "AfterScroll@dsInsert"));
  EXPECT_EQ(link.ActiveRecord(), 1);
  ds->FieldByName("ID")->SetAsInteger(7);
  ds->Post();
  EXPECT_THAT(link.Take(), ElementsAre("RecordChanged(ID)", "UpdateData", "BeforePost@dsInsert", "NotEditing",
                                       "DataSetChanged", "AfterPost@dsBrowse"));
  EXPECT_EQ(Id(), 7);
  EXPECT_THAT(LinkRows(), ElementsAre(1, 7, 2));
}

// The temporary states: the filter handler runs in the filter state, the
// calculation in the calc-fields state; neither is reported to the links.
TEST_F(EventSequenceTest, HandlersSeeTheirTemporaryStates) {
  AddPersistentFields(ds.get());
  auto* calc = component::Create<TIntegerField>(ds.get());
  calc->SetFieldName("Twice");
  calc->SetFieldKind(fkCalculated);
  calc->SetDataSet(ds.get());
  std::vector<std::string> seen;
  ds->OnFilterRecord = [&](TDataSet* d, bool& accept) {
    seen.push_back(std::string("filter@") + data::StateName(d->State()));
    accept = d->FieldByName("ID")->AsInteger() != 2;
  };
  ds->OnCalcFields = [&](TDataSet* d) {
    seen.push_back(std::string("calc@") + data::StateName(d->State()));
    d->FieldByName("Twice")->SetAsInteger(2 * d->FieldByName("ID")->AsInteger());
  };
  Attach();
  ds->Open();
  EXPECT_THAT(seen, ElementsAre("filter@dsFilter", "calc@dsCalcFields"));
  EXPECT_THAT(link.Take(), ElementsAre("Active"));
  seen.clear();
  ds->Next();  // record 2 is filtered out
  EXPECT_THAT(seen, ElementsAre("filter@dsFilter", "filter@dsFilter", "calc@dsCalcFields"));
  EXPECT_THAT(link.Take(), ElementsAre("Scrolled(1)"));
  EXPECT_EQ(Id(), 3);
  EXPECT_EQ(calc->AsInteger(), 6);
  seen.clear();
  // In edit state the filter is not asked. Edit calculates the record in
  // the calc-fields state; a field change recalculates the edit buffer in
  // place, so the handler sees the edit state.
  ds->Edit();
  ds->FieldByName("ID")->SetAsInteger(2);
  EXPECT_THAT(seen, ElementsAre("calc@dsCalcFields", "calc@dsEdit"));
  EXPECT_EQ(calc->AsInteger(), 4);
  EXPECT_EQ(ds->State(), dsEdit);
  ds->Cancel();
  EXPECT_EQ(ds->State(), dsBrowse);
  EXPECT_EQ(calc->AsInteger(), 6);
}

}  // namespace
