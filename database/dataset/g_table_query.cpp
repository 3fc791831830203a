/*
 * Filters and sorts the records of a table by building a list of record addresses and handing it
 * to the data set to show. A filter text is compiled into an operation, whose matches are
 * collected with a sort key each, sorted and then shown. With an order but no filter, the list is
 * built from the table's own rows instead. The list belongs to the query while the table only
 * points at it, so much of the code first asks whether the table is showing this very list.
 */
#include "database/dataset/g_table_query.h"

#include "database/dataset/g_table.h"
#include "database/expression/expression_node.h"
#include "database/expression/expression_variables.h"
#include "database/query/table_op.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "platform/component/class_builder.h"

TGTableQuery::TGTableQuery(TGTable* table) : table_(table) {
  list_.SetLinkType(otString);
  // Sort fields read through references: the class of the referenced record.
  sorter_.ReferencedClass = [this](TGdfObjectIDField* field) -> TGdfItemClass* {
    const std::int64_t id = field ? field->GetValue() : 0;
    TGdfTable* t = nullptr;
    GdfItemAddress at;
    if (!table_->FindObject(id, t, at)) return nullptr;
    TGdfItemProvider* p = t->Provider();
    // Another table's provider can stay on the record found. The shown table's own provider is in
    // use by whoever is building keys, so its address is put back.
    if (t != table_->List()) {
      p->SetAddress(at);
      return p->RecordPointer() ? p->ItemClass : nullptr;
    }
    const GdfItemAddress saved = p->Address();
    p->SetAddress(at);
    TGdfItemClass* cls = p->RecordPointer() ? p->ItemClass : nullptr;
    p->SetAddress(saved);
    return cls;
  };
}

TGTableQuery::~TGTableQuery() {
  // The table may still point at list_, which dies with this object, so it has to let go first.
  if (table_ && table_->AddressList() == &list_) table_->TakeAddressList();
  op_.reset();
}

// While the table is loading, the setters that ask this only store their value and run nothing.
bool TGTableQuery::Streaming() const { return table_ && (table_->ComponentState().Contains(csReading) || table_->IsLoading()); }

bool TGTableQuery::Shown() const { return table_ && table_->AddressList() == &list_; }

void TGTableQuery::SetActive(bool value) {
  if (Streaming()) {
    active_ = value;
    return;
  }
  // Set before RunQuery, which does nothing while the query is inactive. If the run throws, the
  // query is switched off again, which also takes its list off the table, and the caller still
  // gets the exception.
  active_ = value;
  if (value) {
    try {
      RunQuery();
    } catch (...) {
      SetActive(false);
      throw;
    }
  } else if (Shown()) {
    table_->SetAddressList(nullptr);
  }
}

void TGTableQuery::SetQueryText(const std::string& text) {
  queryText_ = text;
  if (Streaming()) return;
  RunQuery();
}

void TGTableQuery::SetOrderBy(const std::string& text) {
  orderBy_ = text;
  if (Streaming()) return;
  if (active_ && table_->Active()) SortList(text, table_->AddressList());
}

void TGTableQuery::SetUseLocale(bool value) {
  useLocale_ = value;
  sorter_.SetStringCompareMode(value ? TGItemAdrListSorter::kLocale : TGItemAdrListSorter::kOrdinal);
}

void TGTableQuery::Assign(const TPersistent* source) {
  if (auto* q = dynamic_cast<const TGTableQuery*>(source)) {
    // Copied first, because the two setters below may already sort with it.
    useAllwaysForSort_ = q->useAllwaysForSort_;
    SetQueryText(q->queryText_);
    SetOrderBy(q->orderBy_);
    return;
  }
  TPersistent::Assign(source);
}

void TGTableQuery::ResetQuery() {
  op_.reset();
  list_.Clear();
  sorter_.ClearSortFields();
}

void TGTableQuery::PrepareQuery(const std::string& text, const std::string& order, bool store) {
  op_.reset();
  if (!table_->Structure()) DatabaseError(data::msg::DataSetClosed, table_);
  TGdfItemList* list = table_->OpenedTable();
  database::TScriptParams params;
  std::unique_ptr<TvNode> condition = list->CompileFilter(text, table_->Structure(), &params);
  op_ = std::make_unique<TGdfFilteredTableOp>(list, database::kOpPlan | database::kOpPageOrder, nullptr,
                                              table_->Structure(), std::move(condition), -1,
                                              std::vector<std::string>{});
  op_->TakeParams(std::move(params));
  list_.Clear();
  if (store) {
    queryText_ = text;
    orderBy_ = order;
  }
  // The sort fields must be ready before CollectRecords, which builds keys only when the sorter
  // has key parts.
  if (table_->Active()) sorter_.PrepareSort(&list_, table_, table_->Structure(), useAllwaysForSort_, order);
}

// The old operation is kept until the new one is prepared, so that parameter values carry over by
// name. Values stored by SaveParamValues take precedence and are used once. Without a filter text
// only the order is applied, and with neither text a shown list is removed.
void TGTableQuery::RunQuery() {
  std::unique_ptr<TGdfFilteredTableOp> previous = std::move(op_);
  if (!active_ || !table_->Structure()) return;
  if (!queryText_.empty()) {
    PrepareQuery(queryText_, orderBy_, false);
    if (!saved_.empty()) {
      for (const auto& [name, value] : saved_)
        if (TScriptParam* p = op_->ParamByName(name)) p->SetValue(value);
      saved_.clear();
    } else if (previous) {
      for (int i = 0; i < previous->ParamCount(); ++i) {
        std::string name;
        previous->ParamName(i, name);
        TScriptParam* p = op_->ParamByName(name);
        TScriptParam* old = previous->ParamObject(i);
        if (p && old) p->SetValue(old->GetValue());
      }
    }
    CollectRecords(false);
  } else if (!orderBy_.empty()) {
    SortList(orderBy_, table_->AddressList());
  } else if (Shown()) {
    table_->SetAddressList(nullptr);
  }
}

// Moves the table's provider to the record, so a caller in the middle of a walk must restore its
// position. Keys that can't be read directly need a temporary row, which Release gives back even
// when building the key throws.
std::string TGTableQuery::KeyOf(const GdfItemAddress& address) {
  if (sorter_.Direct()) {
    table_->List()->Provider()->MoveTo(address);
    return sorter_.BuildSortKey();
  }
  table_->AcquireTempRow(address);
  struct Release {
    TGTable* t;
    ~Release() { t->ReleaseTempRow(); }
  } release{table_};
  table_->List()->Provider()->MoveTo(address);
  return sorter_.BuildSortKey();
}

// Returns the number of matches of this run, which is less than the list's length when keep is
// true and entries were there before.
int TGTableQuery::CollectRecords(bool keep) {
  if (!op_) return 0;
  if (!keep) list_.Clear();
  const bool keys = sorter_.KeyPartCount() > 0;
  TGdfItemProvider* p = table_->List()->Provider();
  int n = 0;
  op_->Open();
  while (op_->Next()) {
    const GdfItemAddress a = p->Address();
    const int i = list_.AddAddress(a);
    if (keys) {
      list_.SetLinkText(i, KeyOf(a));
      // KeyOf uses the same provider as the operation, so it is put back on the match before the
      // next step.
      p->MoveTo(a);
    }
    ++n;
  }
  op_->Close();
  if (keys) sorter_.Sort(list_);
  if (active_) table_->SetAddressList(&list_);
  return n;
}

void TGTableQuery::SortList(const std::string& order, TaItemAdrList* list) {
  if (!table_->Active()) return;
  const bool needed = sorter_.PrepareSort(list, table_, table_->Structure(), useAllwaysForSort_, order);
  const GdfItemAddress remembered = table_->CurrentAddress();
  TGdfItemList* stored = table_->List();
  TGdfItemProvider* p = stored->Provider();
  bool disabled = false;
  if (list == &list_) {
    // Runs backwards so that deleting an entry shifts only those already visited: removing entry 1
    // of 3 leaves entry 0 still to come at its place.
    for (int i = list_.Count() - 1; i >= 0; --i) {
      const GdfItemAddress a = list_.GetAddress(i);
      p->SetAddress(a);
      if (p->RecordPointer())
        list_.SetLinkText(i, KeyOf(a));
      else
        list_.Delete(i);  // gone: the entry goes too
    }
  } else if (needed) {
    list_.Clear();
    // Walks the data set when keys need its current row or another list is in force. Otherwise the
    // stored items are read directly.
    if (!sorter_.Direct() || list) {
      table_->DisableControls();
      disabled = true;
      for (table_->First(); !table_->Eof(); table_->Next()) {
        const GdfItemAddress a = table_->CurrentAddress();
        const int i = list_.AddAddress(a);
        list_.SetLinkText(i, sorter_.Direct() ? KeyOf(a) : sorter_.BuildSortKey());
      }
    } else {
      GdfItemAddress a = BeforeFirstAddress;
      for (;;) {
        {
          // The lock covers only the step to the next item and is released before the key is
          // built.
          TPageReaderLock lock(stored->PageReader());
          if (!stored->NextItem(a)) break;
        }
        p->SetAddress(a);
        const int i = list_.AddAddress(a);
        list_.SetLinkText(i, sorter_.BuildSortKey());
      }
    }
  }
  if (needed) {
    sorter_.Sort(list_);
    if (active_) {
      table_->SetAddressList(&list_);
      // The former record is selected again only if it is still in the new list.
      if (IsRecordAddress(remembered) && list_.IndexOfAddress(remembered) >= 0) table_->GotoRecord(remembered);
    }
  } else if (active_ && list != &list_) {
    list_.Clear();
    table_->SetAddressList(list);
  }
  if (disabled) table_->EnableControls();
}

void TGTableQuery::SaveParamValues() {
  saved_.clear();
  if (!op_ || op_->ParamCount() == 0) return;
  for (int i = 0; i < op_->ParamCount(); ++i) {
    std::string name;
    op_->ParamName(i, name);
    if (TScriptParam* p = op_->ParamObject(i)) saved_[name] = p->GetValue();
  }
}

// On return, position is the entry's new place, or -1 when its key compares equal and nothing
// moved. It is left alone when the list isn't shown, has no sort keys or doesn't contain the
// position.
void TGTableQuery::ResortEntry(int& position) {
  if (!Shown() || sorter_.KeyPartCount() == 0 || position < 0 || position >= list_.Count()) return;
  const GdfItemAddress a = list_.GetAddress(position);
  const std::string old = list_.GetLinkText(position);
  const std::string key = KeyOf(a);
  if (!old.empty() && sorter_.CompareKeys(key, old) == 0) {
    position = -1;
    return;
  }
  // The entry leaves before the search so that it isn't counted. With ascending keys A, C, E,
  // changing A to D leaves C, E, and D goes in at 1; searching first would have given 2.
  list_.Delete(position);
  const int at = sorter_.FindSortPosition(list_, key);
  TItemAdrRec rec;
  rec.Address = a;
  rec.Text = std::make_shared<const std::string>(key);
  list_.Insert(at, rec, false);
  position = at;
}

const TClassInfo& TGTableQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGTableQuery>("TGTableQuery", &TPersistent::StaticClass())
          .Bool("Active", &TGTableQuery::Active, &TGTableQuery::SetActive, false)
          .Str("OrderBy", &TGTableQuery::OrderBy, &TGTableQuery::SetOrderBy)
          .Str("QueryText", &TGTableQuery::QueryText, &TGTableQuery::SetQueryText)
          .Bool("UseAllwaysForSort", &TGTableQuery::UseAllwaysForSort, &TGTableQuery::SetUseAllwaysForSort, false)
          .Bool("UseLocale", &TGTableQuery::UseLocale, &TGTableQuery::SetUseLocale, false)
          .Build();
  return info;
}
