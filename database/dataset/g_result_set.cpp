/*
 * Presents a result set as a data set: table names get the RESULT$ prefix, and the order text is
 * kept here and handed to the list, again at each opening.
 */
#include "database/dataset/g_result_set.h"

#include "database/query/result_set.h"
#include "lists/text_utils.h"
#include "platform/component/class_builder.h"

TGResultSet::TGResultSet(TComponent* owner) : TGDataSet(owner) { worksWithoutDatabase_ = true; }

TGResultSet::~TGResultSet() {
  try {
    Close();
  } catch (...) {
    // being freed: nothing to report to
  }
}

void TGResultSet::SetTableName(const std::string& name) {
  if (name.empty() || HasPrefixText("RESULT$", name))
    TGDataSet::SetTableName(name);
  else
    TGDataSet::SetTableName("RESULT$" + name);
}

void TGResultSet::SetOrderBy(const std::string& text) {
  orderBy_ = text;
  if (auto* rs = dynamic_cast<TGdfResultSet*>(List())) {
    // A pending edit is settled before the rows are reordered, and the cursor then starts again at
    // the first row.
    if (Active()) CheckBrowseMode();
    rs->SetOrderBy(text);
    if (State() == dsBrowse) First();
  } else if (List()) {
    // A list of another class takes no order, so the text is not kept.
    orderBy_.clear();
  }
}

void TGResultSet::OpenData() {
  TGDataSet::OpenData();
  // An order set before the list existed takes effect here.
  if (!orderBy_.empty()) SetOrderBy(orderBy_);
}

void TGResultSet::DataChanged() {
  // The rows are fetched again by the fetch that noticed the change.
  TGDataSet::DataChanged();
}

const TClassInfo& TGResultSet::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TGResultSet>("TGResultSet", &TGDataSet::StaticClass())
                                     .Creatable()
                                     .Str("OrderBy", &TGResultSet::OrderBy, &TGResultSet::SetOrderBy)
                                     .Build();
  return info;
}
