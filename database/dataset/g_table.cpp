/*
 * Implements a data set over a stored table whose rows can be ordered by one of its indexes, by a
 * temporary index in the system's shadow storage, or by an address list from a query or a
 * callback. SetOrderBy chooses among these. A master source narrows the rows: MasterChanged either
 * fills query parameters or sets a key range on the detail index, with rangeState_ going from 0
 * (none) over 1 (being set) to 2 (applied). Order and range share detailIndex_, tempIndex_,
 * orderBy_ and orderFlag_, and changing one can rewrite the others, so several methods save and
 * restore them.
 */
#include "database/dataset/g_table.h"

#include <algorithm>
#include <cctype>

#include "database/dataset/g_table_query.h"
#include "database/expression/expression_variables.h"
#include "database/query/table_op.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "lists/time_stamp.h"
#include "platform/component/class_builder.h"
#include "platform/text.h"

namespace {

std::string JoinList(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += ';';
    out += p;
  }
  return out;
}

// Recognises the key part that links an index entry to its record, such as the one
// CreateTemporaryIndex appends. It is no sort field, so order texts skip it and a detail range
// stops at it.
bool IsReferencePart(TGdfField* f) {
  return dynamic_cast<TGdfShortReferenceField*>(f) && text::AsciiSameText(f->ObjectName().substr(0, 4), "REF$");
}

}  // namespace

// ---------------------------------------------------------------- TGMasterDataLink

TDataSet* TGMasterDataLink::DetailDataSet() const { return table_; }

void TGMasterDataLink::SetFieldNames(const std::string& names) {
  if (names == fieldNames_) return;
  fieldNames_ = names;
  // Takes the same path as a master being opened, so the new names are resolved and an open detail
  // table follows at once.
  ActiveChanged();
}

void TGMasterDataLink::RebuildFields() {
  fields_.clear();
  // The list stays empty here, which MasterChanged takes to mean that there is no key range to
  // set.
  if (!Active() || !DataSet() || fieldNames_.empty()) return;
  fields_ = DataSet()->GetFieldList(fieldNames_);
}

void TGMasterDataLink::ActiveChanged() {
  try {
    RebuildFields();
  } catch (...) {
    fields_.clear();
    throw;
  }
  // The fields are resolved even for a closed table, but the callbacks move rows and so need an
  // open one that is not being destroyed.
  if (table_->Active() && !table_->IsDestroying()) {
    if (Active()) {
      if (OnMasterChange) OnMasterChange();
    } else if (OnMasterDisable) {
      OnMasterDisable();
    }
  }
}

void TGMasterDataLink::RecordChanged(TField* field) {
  // In dsSetKey the master's fields hold search values rather than a record, so there is nothing
  // to follow.
  if (!DataSource() || DataSource()->State() == dsSetKey || !table_->Active()) return;
  // A null field stands for the whole record and passes; a single field counts only when it is one
  // of the link fields.
  if (field && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
  if (OnMasterChange) OnMasterChange();
}

void TGMasterDataLink::CheckBrowseMode() {
  // Settles a detail record still being edited, so that it is finished under the master record it
  // belongs to.
  if (table_->Active() && (table_->State() == dsEdit || table_->State() == dsInsert)) table_->CheckBrowseMode();
}

// ---------------------------------------------------------------- TGTable

TGTable::TGTable(TComponent* owner)
    : TGDataSet(owner), link_(std::make_unique<TGMasterDataLink>(this)), query_(std::make_unique<TGTableQuery>(this)) {
  link_->OnMasterChange = [this] {
    // MasterChanged may insert a scratch record into the table to set the range, so a pending edit
    // has to end first.
    if (State() == dsEdit || State() == dsInsert) CheckBrowseMode();
    MasterChanged();
  };
  link_->OnMasterDisable = [this] { CancelDetailRange(); };
}

TGTable::~TGTable() {
  try {
    Close();
  } catch (...) {
    // being freed: nothing to report to
  }
  // A separate try block, so that a failing Close does not keep the temporary index from being
  // dropped.
  try {
    DropTemporaryIndex();
  } catch (...) {
    // being freed: the temporary index lives no longer than the table
  }
  // Detached before the query goes, because the link's callbacks lead to MasterChanged, which uses
  // query_.
  link_->SetDataSource(nullptr);
  query_.reset();
}

void TGTable::SetTableQuery(TGTableQuery* query) {
  // The table keeps its own query object and just assigns from the one passed; null or the own
  // object changes nothing.
  if (query && query != query_.get()) query_->Assign(query);
}

void TGTable::Loaded() { TGDataSet::Loaded(); }

TGdfTable* TGTable::OpenedTable() {
  if (!List()) return nullptr;
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (!table) throw EConvertError("Ung\xFCltige Typumwandlung");
  // Moves the provider to the current record, so that the caller reads that record's stored
  // fields.
  table->Provider()->MoveTo(CurrentAddress());
  return table;
}

bool TGTable::AcceptList(TGdfItemList* list) {
  return dynamic_cast<TGdfTable*>(list) != nullptr && TGDataSet::AcceptList(list);
}

void TGTable::ListRefused() { DatabaseErrorFmt("Tabellenname %s bezeichnet keinen TGdfTable", {TableName()}); }

void TGTable::SetTableName(const std::string& name) {
  // An order names fields of the old table, so it goes when the name really changes; setting the
  // same name again keeps it.
  if (name != TableName()) {
    orderBy_.clear();
    orderFlag_ = false;
  }
  // While properties are being loaded just the name is taken. Otherwise the cursor is closed and
  // the index pointers are given up, since they belong to the old table.
  if (!IsStreaming()) {
    Close();
    DropTemporaryIndex();
    detailIndex_ = nullptr;
  }
  TGDataSet::SetTableName(name);
}

// ---------------------------------------------------------------- order texts

std::string TGTable::IndexOrderText(TGdfIndex* index) {
  if (!index) return {};
  std::vector<std::string> fields, desc;
  for (TGdfField* f : index->KeyOrder()) {
    if (IsReferencePart(f)) continue;
    fields.push_back(f->ObjectName());
    if (!f->Hdr()->ixAscending()) desc.push_back(f->ObjectName());
  }
  // Keys NAME ascending and DATE descending give "NAME;DATE|DATE". The bar is written even when
  // nothing descends, as in "NAME|".
  return JoinList(fields) + "|" + JoinList(desc);
}

// The requested fields must be the leading key fields of the index; with
// directions, the requested descending fields must be exactly those of the
// requested fields that the index sorts descending. Names are compared
// whole (not as substrings of the descending list).
bool TGTable::OrderMatches(const std::string& requested, const std::string& indexOrder, bool withDirections) {
  const std::string r = text::AnsiUpper(requested), x = text::AnsiUpper(indexOrder);
  const std::size_t rb = r.find('|'), xb = x.find('|');
  const std::vector<std::string> rf = SplitFieldNames(std::string_view(r).substr(0, rb));
  const std::vector<std::string> xf = SplitFieldNames(std::string_view(x).substr(0, xb));
  // "A;B" fits an index on A;B;C, but not one on B;A or on A alone. A request without fields fits
  // no index, so SetOrderBy goes on to MakeTemporaryIndex, which then removes the order.
  if (rf.empty() || rf.size() > xf.size() || !std::equal(rf.begin(), rf.end(), xf.begin())) return false;
  if (!withDirections) return true;
  const std::vector<std::string> rd =
      rb == std::string::npos ? std::vector<std::string>{} : SplitFieldNames(std::string_view(r).substr(rb + 1));
  const std::vector<std::string> xd =
      xb == std::string::npos ? std::vector<std::string>{} : SplitFieldNames(std::string_view(x).substr(xb + 1));
  // For "A;B|B" against "A;B;C|B;C" this collects B alone, as C was not requested, and the orders
  // match. "A;B" without a descending part would not. The comparison also expects the descending
  // names in the order of the requested fields.
  std::vector<std::string> expected;
  for (const std::string& f : rf)
    if (std::find(xd.begin(), xd.end(), f) != xd.end()) expected.push_back(f);
  return rd == expected;
}

// ---------------------------------------------------------------- indexes

void TGTable::CollectIndexes(std::vector<TGdfIndex*>& list) {
  list.clear();
  TGdfItemList* l = List();
  if (!l) return;
  for (int i = 0; i < l->IndexCount(); ++i) {
    TGdfIndex* ix = l->GetIndex(i);
    if (!ix || ix == tempIndex_) continue;
    TGdfItemClass* cls = ix->CoveredClass();
    if (!cls) continue;
    // An index is usable when it covers the tested class or one of its ancestors. SetOrderBy
    // applies the same rule when it looks for a fitting index.
    TGdfItemClass* own = restrictToStructure_ ? Structure() : l->ItemClass();
    if (own && own->InheritsFrom(cls)) list.push_back(ix);
  }
}

void TGTable::SetIndex(TGdfIndex* index) {
  // With a detail index set, null means going back to it, not to the unindexed table.
  if (!index) index = detailIndex_;
  // Another index would lose the detail range, so its order is requested as text instead, and
  // SetOrderBy sorts within the range.
  if (detailIndex_ && index != detailIndex_ && index != tempIndex_) {
    SetOrderBy(IndexOrderText(index));
    return;
  }
  if (auto* t = dynamic_cast<TGdfTable*>(List())) t->SetActiveIndex(index);
  TGDataSet::SetIndex(index);
  // Done after the switch: once Index() answers the new index, DropTemporaryIndex has no reason to
  // call SetIndex again.
  if (tempIndex_ && tempIndex_ != index) DropTemporaryIndex();
  // On an open table an explicitly requested order keeps its text; in other cases the text follows
  // the index.
  if (index && (!orderFlag_ || !Active())) orderBy_ = IndexOrderText(index);
}

void TGTable::DropTemporaryIndex() {
  if (!tempIndex_) return;
  TGdfIndex* ix = tempIndex_;
  // Cleared before the other steps, so that the SetIndex call at the end does not come back here
  // for the same index.
  tempIndex_ = nullptr;
  orderFlag_ = false;
  const bool wasIndex = Index() == ix;
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (table && table->ActiveIndex() == ix) table->SetActiveIndex(nullptr);
  ix->Unbind();
  // The object is freed before the drop statement runs, which is why its name is kept separately
  // in tempIndexName_.
  ownedTempIndex_.reset();
  if (SystemExists()) {
    if (TGdfStorage* tmp = GetSystem().ShadowStorage()) {
      try {
        tmp->ExecuteDDL("drop " + tempIndexName_);
      } catch (const std::exception&) {
        // a temporary object that cannot be dropped goes with the shadow store
      }
    }
  }
  tempIndexName_.clear();
  if (wasIndex) {
    // Cleared first, because SetIndex(nullptr) falls back to the detail index and would otherwise
    // select the freed object.
    if (detailIndex_ == ix) detailIndex_ = nullptr;
    SetIndex(nullptr);
  }
}

// Answers nullptr when the list is no table, the shadow storage is missing, a field is unknown or
// the index does not bind. On success ownedTempIndex_ owns the object, but the caller still has to
// fill it with Rebuild and set tempIndex_.
TGdfIndex* TGTable::CreateTemporaryIndex(const std::string& name,
                                         const std::vector<std::pair<std::string, bool>>& keys) {
  auto* table = dynamic_cast<TGdfTable*>(List());
  TGdfItemClass* cls = Structure();
  if (!table || !cls) return nullptr;
  TGdfStorage* tmp = GetSystem().ShadowStorage();
  if (!tmp) return nullptr;
  std::string fields;
  for (const auto& [fieldName, descending] : keys) {
    TGdfField* f = cls->FieldByName(fieldName);
    if (!f) return nullptr;
    fields += f->ClassName() + " " + f->ObjectName() + " [ixAscending=" + (descending ? "False" : "True") + "];";
  }
  tmp->ExecuteDDL("create TGdfIndex " + name + " (TGdfIndexObject IDX$Order [BaseObjectClass=" + cls->ObjectName() +
                  "] (" + fields + "TGdfShortReferenceField REF$" + table->ObjectName() + " ));");
  TGdfPersistentObject* opened = tmp->OpenObject(name);
  std::unique_ptr<TGdfPersistentObject> owned = tmp->ExtractOpened(opened);
  auto* ix = dynamic_cast<TGdfIndex*>(owned.get());
  if (!ix || !ix->Bind(table, cls)) {
    // Released before the statement that drops it, in the same order as in DropTemporaryIndex.
    owned.reset();
    tmp->ExecuteDDL("drop " + name);
    return nullptr;
  }
  ownedTempIndex_ = std::move(owned);
  tempIndexName_ = name;
  return ix;
}

bool TGTable::MakeTemporaryIndex(const std::string& requested) {
  // Copied first, because DropTemporaryIndex can rewrite orderBy_, which the argument may refer
  // to.
  const std::string text = requested;
  DropTemporaryIndex();
  const std::size_t bar = text.find('|');
  const std::vector<TField*> fields = GetFieldList(text.substr(0, bar));
  const std::vector<TField*> desc =
      bar == std::string::npos ? std::vector<TField*>{} : GetFieldList(text.substr(bar + 1));
  std::vector<std::pair<std::string, bool>> keys;
  // "A;B|B" gives the pairs (A, false) and (B, true). Fields are compared as objects, so the
  // spelling of a name plays no part.
  for (TField* f : fields)
    keys.emplace_back(f->FieldName(), std::find(desc.begin(), desc.end(), f) != desc.end());
  TGdfIndex* ix = nullptr;
  if (!keys.empty()) {
    const std::string name =
        "IDX$" + IntToAlphabetDigits(lists::kBase32Alphabet, 31, NextTimeStamp());
    ix = CreateTemporaryIndex(name, keys);
    if (ix) {
      auto* table = dynamic_cast<TGdfTable*>(List());
      if (rangeState_ == 2 && detailIndex_) {
        // Filled through the detail index: the range's records only.
        table->SetActiveIndex(detailIndex_);
        ix->Rebuild(false);
      } else {
        ix->Rebuild(true);
      }
      // Set before SetIndex is called: with a detail index present, SetIndex would otherwise take
      // ix for a foreign index and turn it into another order request.
      tempIndex_ = ix;
      orderFlag_ = true;
      SetIndex(ix);
      // With orderFlag_ set, SetIndex leaves the text of an open table alone, so it is taken from
      // the index here; a request "NAME" then reads "NAME|".
      orderBy_ = IndexOrderText(ix);
      orderFlag_ = true;
      return true;
    }
  }
  // Reached when no index could be made and also for an empty request, which is how an order is
  // removed. The table falls back to the detail index, or to none.
  orderBy_.clear();
  orderFlag_ = false;
  SetIndex(nullptr);
  return false;
}

void TGTable::SetOrderBy(const std::string& requested) {
  // A copy: callers pass OrderBy itself, which the steps below rewrite.
  const std::string text = requested;
  // Applied when the cursor opens: the order's fields exist only then.
  if (IsStreaming() || !List() || !IsCursorOpen()) {
    orderBy_ = text;
    orderFlag_ = !text.empty();
    return;
  }
  if (!text.empty() && Active()) CheckBrowseMode();
  if (query_->Active()) {
    query_->SetOrderBy(text);
  } else {
    // The old list is taken off before the callback runs, so that a list found afterwards is the
    // one now in force.
    TaItemAdrList* previous = TakeAddressList();
    if (OnOrderByChange) OnOrderByChange(this, text, previous);
  }
  // An address list carries its own order, so no index is needed for it.
  if (AddressList()) {
    DropTemporaryIndex();
    orderBy_ = text;
    orderFlag_ = true;
    return;
  }
  // Within a detail range the choice is between the detail index itself, if it already sorts as
  // requested, and a temporary index; the table's other indexes do not carry the range.
  if (detailIndex_) {
    if (OrderMatches(text, IndexOrderText(detailIndex_), true)) {
      orderFlag_ = false;
      SetIndex(detailIndex_);
      return;
    }
    MakeTemporaryIndex(text);
    return;
  }
  auto* table = dynamic_cast<TGdfTable*>(List());
  // The first fitting index of the table wins, so a temporary one is built just when none fits.
  for (int i = 0; table && i < table->IndexCount(); ++i) {
    TGdfIndex* ix = table->GetIndex(i);
    if (!ix || ix == tempIndex_ || !ix->CoveredClass()) continue;
    TGdfItemClass* own = restrictToStructure_ ? Structure() : table->ItemClass();
    if (!own || !own->InheritsFrom(ix->CoveredClass())) continue;
    if (OrderMatches(text, IndexOrderText(ix), true)) {
      // Cleared first, so that SetIndex replaces orderBy_ with the full order text of the index.
      orderFlag_ = false;
      SetIndex(ix);
      return;
    }
  }
  MakeTemporaryIndex(text);
}

void TGTable::SetRestrictToStructure(bool value) {
  if (value == restrictToStructure_) return;
  restrictToStructure_ = value;
  SetCheckStructure(value);
  if (State() == dsBrowse) {
    try {
      // The current record may lie outside the structure now. The exact resync then fails, and the
      // cursor goes to the first row.
      Resync({rmExact});
    } catch (const EDatabaseError&) {
      First();
    }
  }
}

void TGTable::SetOnFilterRecord(std::function<void(TDataSet* dataSet, bool& accept)> handler) {
  OnFilterRecord = std::move(handler);
  // Setting a handler turns filtering on; removing it leaves Filtered as it is.
  if (OnFilterRecord) SetFiltered(true);
}

bool TGTable::RecordInStructure() {
  if (!restrictToStructure_) return true;
  TGdfItemList* l = List();
  if (!l || !Structure()) return false;
  TGdfItemProvider* p = l->Provider();
  // Moves the provider as a side effect. A record without a record pointer counts as outside the
  // structure.
  p->MoveTo(CursorAddress());
  TGdfItemClass* cls = p->RecordPointer() ? p->ItemClass : nullptr;
  return cls && cls->InheritsFrom(Structure());
}

// ---------------------------------------------------------------- open / close

void TGTable::OpenData() {
  ClearRecordBuffers();
  detailIndex_ = nullptr;
  {
    // Selecting the index by name can overwrite the order through SetIndex, so text and flag are
    // put back afterwards.
    const std::string order = orderBy_;
    const bool flag = orderFlag_;
    if (!IndexName().empty()) SetIndexName(IndexName());
    orderBy_ = order;
    orderFlag_ = flag;
  }
  // Without a query, range and order are set before the inherited OpenData. With one, the
  // inherited step comes first, and the query then collects its rows and takes the master's
  // values.
  if (!query_->Active()) {
    MasterChanged();
    if (orderFlag_) SetOrderBy(orderBy_);
  }
  TGDataSet::OpenData();
  if (query_->Active()) {
    // The query gets the order before it runs, so the SetOrderBy below is needed only when the
    // list shown is not the query's own.
    query_->orderBy_ = orderBy_;
    query_->RunQuery();
    MasterChanged();
    if (orderFlag_ && AddressList() != &query_->List()) SetOrderBy(orderBy_);
  }
}

void TGTable::InternalClose() {
  if (tempIndex_) {
    // Dropping the index resets the flag and can rewrite the text. Both are restored, so that the
    // next OpenData builds the order again.
    const std::string order = orderBy_;
    const bool flag = orderFlag_;
    DropTemporaryIndex();
    orderBy_ = order;
    orderFlag_ = flag;
  }
  if (detailIndex_) detailIndex_->ClearRange();
  detailIndex_ = nullptr;
  rangeState_ = 0;
  emptyRange_ = false;
  if (auto* t = dynamic_cast<TGdfTable*>(List())) t->SetActiveIndex(nullptr);
  query_->ResetQuery();
  TGDataSet::InternalClose();
}

void TGTable::CloseForReconnect() {
  // Saved now, because closing runs InternalClose, which resets the query.
  if (Active() && query_->Active()) query_->SaveParamValues();
  TGDataSet::CloseForReconnect();
}

void TGTable::FreeList() {
  // The temporary index is bound to the opened table: it goes first.
  DropTemporaryIndex();
  detailIndex_ = nullptr;
  rangeState_ = 0;
  TGDataSet::FreeList();
}

// ---------------------------------------------------------------- master-detail

void TGTable::SetMasterSource(TDataSource* source) {
  // Circular when the source's data set, or one of its masters, is this table.
  for (TDataSource* s = source; s;) {
    TDataSet* ds = s->DataSet();
    if (!ds) break;
    if (ds == this) DatabaseError(data::msg::CircularDataLink, this);
    s = ds->GetDataSource();
  }
  link_->SetDataSource(source);
}

void TGTable::SetMasterFields(const std::string& text) {
  // Without master fields there is nothing to link, so the detail fields are cleared too.
  if (text.empty()) SetDetailFields(std::string());
  link_->SetFieldNames(text);
}

void TGTable::SetDetailFields(const std::string& text) {
  detailFields_ = text;
  // Cleared first, because SetIndex turns the choice of another index into an order request as
  // long as a detail index is set.
  detailIndex_ = nullptr;
  if (!IsCursorOpen() || IsStreaming()) return;
  // Directions are ignored, since a range needs just the leading key fields. An empty text takes
  // the current index as it is.
  if (text.empty() || OrderMatches(text, IndexFieldNames(), false)) {
    detailIndex_ = Index();
    return;
  }
  try {
    SetIndexFieldNames(text);
  } catch (...) {
    // Names that cannot be served by an index are not kept, so a later range does not try them
    // again.
    detailFields_.clear();
    throw;
  }
  detailIndex_ = Index();
}

void TGTable::GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) {
  masterFields.clear();
  detailFields.clear();
  TDataSource* src = MasterSource();
  if (src && src->DataSet() && !link_->FieldNames().empty())
    masterFields = src->DataSet()->GetFieldList(link_->FieldNames());
  if (!detailFields_.empty()) detailFields = GetFieldList(detailFields_);
}

void TGTable::MasterChanged() {
  if (!link_->Active()) return;
  // Kept to return to the same record after the rows change, rather than stay on the first one.
  const GdfItemAddress remembered = CurrentAddress();
  TGdfFilteredTableOp* op = query_->Active() ? query_->Operation() : nullptr;
  // A query with parameters takes the master's values by name. In all other cases the link fields
  // set a key range on the detail index.
  if (op && op->ParamCount() > 0) {
    TDataSet* master = link_->DataSet();
    if (master && master->Active()) {
      try {
        for (int i = 0; i < op->ParamCount(); ++i) {
          std::string name;
          op->ParamName(i, name);
          // A parameter without a master field of its name keeps its value.
          if (TField* f = master->FindField(name))
            if (TScriptParam* p = op->ParamObject(i)) p->SetValue(f->AsVariant());
        }
        query_->CollectRecords(false);
      } catch (const std::exception&) {
        // A master record the query cannot take: no detail rows.
        query_->List().Clear();
        SetAddressList(&query_->List());
      }
    } else {
      // Without an open master there are no values to select by, so an empty list is shown.
      query_->List().Clear();
      SetAddressList(&query_->List());
    }
    if (State() == dsBrowse && IsRecordAddress(remembered)) GotoRecord(remembered);
    return;
  }
  if (link_->Fields().empty()) return;
  BeginDetailRange();
  ApplyMasterValues(link_->Fields());
  EndDetailRange();
  if (State() == dsBrowse && IsRecordAddress(remembered)) GotoRecord(remembered);
}

void TGTable::BeginDetailRange() {
  // A repeated call does nothing, so ApplyMasterValues can call this again after MasterChanged
  // without disabling the controls twice.
  if (rangeState_ == 1) return;
  rangeState_ = 1;
  DisableControls();
  TakeAddressList();
  // The order is kept for EndDetailRange when it was requested explicitly or no detail index
  // exists yet. Otherwise the text just describes the detail index and needs no restoring.
  savedOrder_ = orderFlag_ || !detailIndex_ ? orderBy_ : std::string();
  if (detailIndex_) {
    SetIndex(detailIndex_);
  } else {
    SetDetailFields(detailFields_);
    if (detailIndex_ && Index() != detailIndex_) SetIndex(detailIndex_);
  }
}

void TGTable::ApplyMasterValues(const std::vector<TField*>& masterFields) {
  BeginDetailRange();
  if (!detailIndex_) return;
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (!table) return;
  emptyRange_ = false;
  const std::vector<TGdfField*>& keyOrder = detailIndex_->KeyOrder();
  // The master's values go into a scratch record from which the range is set. It is cancelled on
  // both paths, so nothing is stored.
  table->Insert(nullptr);
  try {
    // Master fields and index keys pair up by position. With two master fields and an index on
    // A;B;C, A and B get values and C is left open.
    for (std::size_t i = 0; i < masterFields.size() && i < keyOrder.size(); ++i) {
      if (IsReferencePart(keyOrder[i])) break;
      TGdfField* key = table->FieldByName(keyOrder[i]->ObjectName());
      if (!key) break;
      TField* m = masterFields[i];
      // A null in the first field means that there are no detail rows at all, which emptyRange_
      // records. A null in a later field becomes a cleared key within the range.
      if (m->IsNull()) {
        key->Clear();
        if (i == 0) emptyRange_ = true;
        continue;
      }
      auto* mid = dynamic_cast<TGObjectIDField*>(m);
      auto* kid = dynamic_cast<TGdfObjectIDField*>(key);
      if (mid && kid)
        kid->SetValue(mid->AsID());
      else
        key->SetAsVariant(m->AsVariant());
    }
    detailIndex_->SetRange(true);
  } catch (...) {
    table->Cancel();
    throw;
  }
  table->Cancel();
}

void TGTable::EndDetailRange() {
  if (rangeState_ == 1) {
    if (detailIndex_) {
      // Set before SetOrderBy, because MakeTemporaryIndex limits the index to the range's records
      // just in state 2.
      rangeState_ = 2;
      if (!savedOrder_.empty()) SetOrderBy(savedOrder_);
    } else {
      // Without a detail index the master does not restrict the rows.
      rangeState_ = 0;
    }
    EnableControls();
  }
  if (State() == dsBrowse) First();
}

void TGTable::CancelDetailRange() {
  if (rangeState_ == 0) return;
  if (detailIndex_) detailIndex_->ClearRange();
  detailIndex_ = nullptr;
  rangeState_ = 0;
  emptyRange_ = false;
  // The temporary index may hold just the range's records, so the order is applied anew to the
  // whole table. With detailIndex_ cleared, the table's own indexes are considered again.
  if (tempIndex_) SetOrderBy(orderBy_);
  if (State() == dsBrowse) {
    try {
      Resync({});
    } catch (const EDatabaseError&) {
      First();
    }
  }
}

// Where a record stands against the applied detail range: 0 inside, -1
// below (or not in the index), 1 above.
bool TGTable::InDetailRange(const GdfItemAddress& address, int& where) {
  where = 0;
  if (rangeState_ != 2 || !detailIndex_) return true;
  if (emptyRange_) {
    where = -1;
    return false;
  }
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (!table) return true;
  // Looking up the record activates the detail index, so the index in use is noted here and
  // activated again at the end.
  TGdfIndex* active = table->ActiveIndex();
  table->Provider()->SetAddress(address);
  detailIndex_->Activate();
  const GdfItemAddress entry = detailIndex_->EntryAddress();
  int r = -2;
  {
    // The lock is held until CheckRange has finished with the item pointer that ItemAt returned.
    TPageReaderLock lock(detailIndex_->PageReader());
    const GdfItem* e = IsRecordAddress(entry) ? detailIndex_->ItemAt(entry) : nullptr;
    r = detailIndex_->CheckRange(e);
  }
  if (active && active != detailIndex_) active->Activate();
  where = r == 1 ? 1 : (r == 0 ? 0 : -1);
  return where == 0;
}

bool TGTable::CurrentVisible(const GdfItemAddress& address) {
  int where = 0;
  return InDetailRange(address, where);
}

bool TGTable::AcceptRecord(const GdfItemAddress& address) {
  // For an empty range every record is refused here, whatever the index holds.
  if (emptyRange_ && rangeState_ == 2) return false;
  return TGDataSet::AcceptRecord(address);
}

void TGTable::InternalGotoBookmark(const TBookmark& bookmark) {
  TGDataSet::InternalGotoBookmark(bookmark);
  const GdfItemAddress a = CursorAddress();
  if (!IsRecordAddress(a) || rangeState_ != 2 || !detailIndex_) return;
  int where = 0;
  // A bookmark outside the range must not leave the cursor on a hidden record: from above it goes
  // past the end, from below before the first row.
  if (!InDetailRange(a, where)) SetCursor(where > 0 ? NilItemAddress : BeforeFirstAddress, 0);
}

// ---------------------------------------------------------------- the rest

int TGTable::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
  const int own = TGDataSet::CompareBookmarks(a, b);
  if (own == 0) return own;
  // With an address list the positions in the list decide, as the rows follow it and not an index.
  if (TaItemAdrList* l = AddressList()) {
    const int ia = l->IndexOfAddress(BookmarkAddress(a)), ib = l->IndexOfAddress(BookmarkAddress(b));
    return ib < ia ? 1 : -1;
  }
  TGdfIndex* ix = Index();
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (!ix || !table) return own;
  // The index keys of both records decide; equal keys keep the address order.
  auto keyOf = [&](const TBookmark& bm, std::string& key) {
    const GdfItemAddress at = BookmarkAddress(bm);
    // A deleted record has no key to read; the inherited comparison then stands.
    if (!RecordExists(at)) return false;
    table->Provider()->SetAddress(at);
    key = ix->KeyFromTable();
    return true;
  };
  std::string ka, kb;
  const bool ha = keyOf(a, ka), hb = keyOf(b, kb);
  if (ha && hb) {
    const int r = ix->KeyCompare(reinterpret_cast<const GdfItem*>(ka.data()), reinterpret_cast<const GdfItem*>(kb.data()));
    if (r != 0) return r < 0 ? -1 : 1;
  }
  return own;
}

bool TGTable::Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) {
  return TGDataSet::Locate(keyFields, keyValues, options);
}

// "ORDER BY 'text'" after the filter's ";" orders the table; any other
// suffix is ignored.
void TGTable::ApplyFilterSuffix() {
  const std::string& suffix = FilterSuffix();
  std::size_t pos = 0;
  auto skipBlanks = [&] {
    while (pos < suffix.size() && static_cast<unsigned char>(suffix[pos]) <= ' ') ++pos;
  };
  auto word = [&]() {
    skipBlanks();
    const std::size_t start = pos;
    while (pos < suffix.size() && (std::isalnum(static_cast<unsigned char>(suffix[pos])) || suffix[pos] == '_')) ++pos;
    return text::AnsiUpper(suffix.substr(start, pos - start));
  };
  // Both words are read in turn and in any letter case. Each call moves pos on, so BY is looked
  // for just after ORDER.
  if (word() != "ORDER" || word() != "BY") return;
  skipBlanks();
  if (pos >= suffix.size() || (suffix[pos] != '\'' && suffix[pos] != '"')) return;
  const char quote = suffix[pos++];
  std::string literal;
  for (;;) {
    if (pos >= suffix.size()) return;  // unterminated: not a literal
    if (suffix[pos] == quote) {
      // A doubled quote stands for one quote character: 'A''B' reads as A'B. A single one ends the
      // text, and whatever follows it is ignored.
      if (pos + 1 < suffix.size() && suffix[pos + 1] == quote) {
        literal += quote;
        pos += 2;
        continue;
      }
      break;
    }
    literal += suffix[pos++];
  }
  SetOrderBy(literal);
}

void TGTable::InternalPost() {
  TGDataSet::InternalPost();
  if (query_->Active() && query_->Shown()) {
    // Record numbers count from 1 and list positions from 0, so row 5 is entry 4. The new values
    // can move the entry, so the cursor takes its row from the position after ResortEntry; a
    // negative one leaves it alone.
    int position = CursorRecNo() - 1;
    query_->ResortEntry(position);
    if (position >= 0) SetCursor(CursorAddress(), position + 1);
  }
}

void TGTable::DataChanged() {
  TGDataSet::DataChanged();
  if (query_->Active() && query_->Shown() && IsCursorOpen()) {
    // The rows are collected again below, so the record is remembered by address rather than by
    // row number.
    const GdfItemAddress shown = CursorAddress();
    if (link_->Active()) {
      MasterChanged();
    } else {
      TakeAddressList();
      query_->RunQuery();
      if (!AddressList()) SetAddressList(nullptr);
    }
    if (IsRecordAddress(shown)) GotoRecord(shown);
  }
  if (!tempIndex_ || !IsCursorOpen()) return;
  auto* table = dynamic_cast<TGdfTable*>(List());
  if (!table) return;
  // The record under the cursor may be gone: then the cursor moves to the
  // record whose key stood BufferCount - 1 entries before it in the old
  // order, or to the first record when fewer stood there. The key, not the
  // address, is kept: that entry may be the deleted record's own.
  const GdfItemAddress current = CursorAddress();
  GdfItemAddress target = current;
  std::string keptKey;
  table->SetActiveIndex(nullptr);
  // Read before the rebuild, while the old entries, the deleted record's among them, are still in
  // the index.
  if (IsRecordAddress(current) && !RecordExists(current)) keptKey = KeyBefore(*tempIndex_, current, BufferCount());
  // Makes the same choice as MakeTemporaryIndex, so the rebuilt index again covers just the range
  // when one is applied.
  if (rangeState_ == 2 && detailIndex_) {
    table->SetActiveIndex(detailIndex_);
    tempIndex_->Rebuild(false);
  } else {
    tempIndex_->Rebuild(true);
  }
  table->SetActiveIndex(tempIndex_);
  if (!keptKey.empty()) {
    GdfItemAddress at;
    {
      TPageReaderLock lock(tempIndex_->PageReader());
      tempIndex_->FindKey(reinterpret_cast<const GdfItem*>(keptKey.data()), at);
    }
    // Puts index and table on the entry found for the kept key, so that the table's current
    // address can serve as the new target.
    tempIndex_->PositionAtEntry(at);
    tempIndex_->SyncTables();
    target = table->CurrentAddress();
  }
  SetCursor(target, 0);
  // The rebuild can shift rows, so the old row number no longer holds.
  PositionUnknown();
}

std::string TGTable::KeyBefore(TGdfIndex& index, const GdfItemAddress& record, int steps) {
  TPageReaderLock lock(index.PageReader());
  // The index usually still stands on the record's entry; else it is searched.
  GdfItemAddress at = index.EntryAddress();
  const GdfItem* e = IsRecordAddress(at) ? index.ItemAt(at) : nullptr;
  // An entry for another record is no use as a start; the index is then searched from its first
  // item, and an empty result means that the record has no entry.
  if (!e || !(index.EntryRecord(e) == record)) {
    for (e = index.FirstItem(at); e && !(index.EntryRecord(e) == record); e = index.NextItem(at)) {
    }
    if (!e) return {};
  }
  // Back by steps entries (no further than before the first), then one on.
  for (int k = 0; k < steps; ++k) index.PriorItem(at);
  // With entries k1 to k9, the record at k6 and 3 steps, going back reaches k3 and this step gives
  // k4, two entries before the record. From k2 it ends before the first entry and gives k1.
  e = index.NextItem(at);
  // Returned as a copy, since the lock on the pages ends with this method.
  return e ? std::string(reinterpret_cast<const char*>(e), ItemLength(e)) : std::string();
}

const TClassInfo& TGTable::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGTable>("TGTable", &TGDataSet::StaticClass())
          .Creatable()
          .Str("DetailFields", &TGTable::DetailFields, &TGTable::SetDetailFields)
          .Str("MasterFields", &TGTable::MasterFields, &TGTable::SetMasterFields)
          .Object<TDataSource>("MasterSource", &TGTable::MasterSource, &TGTable::SetMasterSource)
          .Str("OrderBy", &TGTable::OrderBy, &TGTable::SetOrderBy)
          .Bool("RestrictToStructure", &TGTable::RestrictToStructure, &TGTable::SetRestrictToStructure, false)
          .Object<TGTableQuery>("TableQuery", &TGTable::TableQuery, &TGTable::SetTableQuery)
          .Event("OnOrderByChange", &TGTable::OnOrderByChange)
          .Str("Filter", &TGTable::Filter, &TGTable::SetFilter)
          .Bool("Filtered", &TGTable::Filtered, &TGTable::SetFiltered, false)
          .Build();
  return info;
}
