#pragma once
// Shared fixture: a five-record data set with a data source and a recording
// data link, and a log of the data set's events.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/datetime.h"
#include "vector_dataset.h"

namespace datatest {

inline std::vector<ColumnDef> PeopleColumns() {
  return {{"ID", ftInteger}, {"Name", ftString, 10}, {"Amount", ftFloat}, {"Active", ftBoolean}, {"Born", ftDateTime}};
}

inline std::vector<std::vector<Variant>> PeopleRows() {
  return {
      {1, "Anna", 10.5, true, Variant::FromDateTime(EncodeDate(1980, 1, 2))},
      {2, "Bernd", 20.0, false, Variant::FromDateTime(EncodeDate(1975, 5, 6))},
      {3, "Carla", 30.25, true, Variant::Null()},
      {4, "dieter", Variant::Null(), false, Variant::FromDateTime(EncodeDate(1990, 12, 24))},
      {5, "Emil", 50.0, true, Variant::FromDateTime(EncodeDate(2000, 2, 29))},
  };
}

// Persistent fields for the people columns, owned by the data set.
inline void AddPersistentFields(TVectorDataSet* ds) {
  for (const ColumnDef& c : PeopleColumns()) {
    TField* f = data::DefaultFieldClass(c.type)(ds);
    if (c.size) f->SetSize(c.size);
    f->SetFieldName(c.name);
    f->SetDataSet(ds);
  }
}

class DataSetFixture : public ::testing::Test {
protected:
  component::Owned<TVectorDataSet> ds = component::MakeOwned<TVectorDataSet>(PeopleColumns(), PeopleRows());
  component::Owned<TDataSource> src = component::MakeOwned<TDataSource>();
  RecordingLink link;
  std::vector<std::string> log;

  void Attach() {
    src->SetDataSet(ds.get());
    link.SetDataSource(src.get());
  }
  // Every Before/After event of the data set calls note with its name.
  template <class Note>
  void HookNotifyEvents(Note note) {
    auto add = [note](TDataSetNotifyEvent& e, const char* name) {
      e = [note, name](TDataSet* d) { note(d, name); };
    };
    add(ds->BeforeOpen, "BeforeOpen");
    add(ds->AfterOpen, "AfterOpen");
    add(ds->BeforeClose, "BeforeClose");
    add(ds->AfterClose, "AfterClose");
    add(ds->BeforeInsert, "BeforeInsert");
    add(ds->AfterInsert, "AfterInsert");
    add(ds->BeforeEdit, "BeforeEdit");
    add(ds->AfterEdit, "AfterEdit");
    add(ds->BeforePost, "BeforePost");
    add(ds->AfterPost, "AfterPost");
    add(ds->BeforeCancel, "BeforeCancel");
    add(ds->AfterCancel, "AfterCancel");
    add(ds->BeforeDelete, "BeforeDelete");
    add(ds->AfterDelete, "AfterDelete");
    add(ds->BeforeScroll, "BeforeScroll");
    add(ds->AfterScroll, "AfterScroll");
  }
  void HookEvents() {
    HookNotifyEvents([this](TDataSet*, const char* name) { log.push_back(name); });
  }
  std::vector<std::string> TakeLog() { return std::exchange(log, {}); }
  int Id() { return ds->FieldByName("ID")->AsInteger(); }
  std::vector<int> Ids() {
    std::vector<int> out;
    for (const auto& r : ds->Snapshot()) out.push_back(r[0].AsInteger());
    return out;
  }
  // IDs of the rows in the link's slice of the buffer window.
  std::vector<int> LinkRows() {
    std::vector<int> out;
    const int saved = link.ActiveRecord();
    for (int i = 0; i < link.RecordCount(); ++i) {
      link.SetActiveRecord(i);
      out.push_back(Id());
    }
    link.SetActiveRecord(saved);
    return out;
  }
};

using Strings = std::vector<std::string>;

// Runs f and returns the message of the E it raised ("" when none).
template <class E = EDatabaseError, class F>
std::string DbError(F&& f) {
  try {
    f();
  } catch (const E& e) {
    return e.Message();
  }
  return {};
}

}  // namespace datatest
