/*
 * Overrides the notification methods of a data link so that each call appends one text, with its
 * argument or the link's state, to a list that tests read and empty between actions.
 */
#pragma once
// A data link that logs the data events it receives, one text per event.

#include <string>
#include <utility>
#include <vector>

#include "platform/data/data_link.h"
#include "platform/data/field.h"

namespace datatest {

class RecordingLink : public TDataLink {
public:
  std::vector<std::string> events;
  // Leaves an empty list behind, so the next call returns only later events.
  std::vector<std::string> Take() { return std::exchange(events, {}); }

protected:
  void ActiveChanged() override { events.push_back(Active() ? "Active" : "Inactive"); }
  void DataSetChanged() override { events.push_back("DataSetChanged"); }
  void DataSetScrolled(int distance) override { events.push_back("Scrolled(" + std::to_string(distance) + ")"); }
  void LayoutChanged() override { events.push_back("LayoutChanged"); }
  void EditingChanged() override { events.push_back(Editing() ? "Editing" : "NotEditing"); }
  void RecordChanged(TField* field) override {
    // A null field is logged as "RecordChanged(-)".
    events.push_back("RecordChanged(" + (field ? field->FieldName() : std::string("-")) + ")");
  }
  void UpdateData() override { events.push_back("UpdateData"); }
  void FocusControl(TField*& field) override {
    events.push_back("FocusControl(" + field->FieldName() + ")");
    // Cleared only after the name has been logged, because the text needs the field.
    field = nullptr;
  }
};

}  // namespace datatest
