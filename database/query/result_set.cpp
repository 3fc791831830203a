#include "database/query/result_set.h"

#include <algorithm>

#include "database/schema/storage.h"
#include "database/store/gdf_exception.h"
#include "database/store/packed_record.h"
#include "database/table/field_types.h"
#include "platform/component/class_builder.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

TGdfResultSet::TGdfResultSet(TGdfPersistentObject* classObject) : TGdfIndex(classObject) {}

// A temporary result set of a transaction's storage takes its definition
// with it, unless another opened object still uses that definition.
TGdfResultSet::~TGdfResultSet() {
  filler_.reset();
  TGdfPersistentObject* tmpl = IsTemplate() ? nullptr : ClassObject();
  TGdfStorage* trans = storage_ && storage_->InTransaction() ? storage_ : nullptr;
  if (!tmpl || !trans || ReadOnly()) return;
  try {
    for (TGdfPersistentObject* o : trans->OpenedObjects())
      if (o == this || (o->ClassObject() == tmpl && !o->IsTemplate())) return;
    // The opened copy shares the definition's headers: it lets go of its
    // parts and tells the storage it is closed before the definition goes.
    while (ObjectsCount() > 0) RemoveChild(Child(ObjectsCount() - 1), true);
    trans->CloseObject(this);
    storage_ = nullptr;
    TGdfPersistentObject* parent = tmpl->Parent();
    if (!parent) return;
    doomed_ = parent->ExtractChild(tmpl);
    doomed_->DropObject();
  } catch (const std::exception&) {
    // Closing must not fail; the definition then stays in the storage.
  }
}

void TGdfResultSet::Loaded() {
  TGdfIndex::Loaded();
  if (!Provider() || !Structure()) return;
  SetCompare([this](const GdfItem* a, const GdfItem* b) { return OrderCompare(a, b); });
  // Inner nodes follow the same order: their separators are whole entries,
  // since the index's shortened ones and their comparison follow the order
  // of the fields, not the order asked for.
  OnSeparator = nullptr;
  OnCompareSeparator = nullptr;
  const std::string order = OrderBy();
  SetOrderBy(order);
}

int TGdfResultSet::OrderCompare(const GdfItem* a, const GdfItem* b) const {
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const int r = CompareOnField(order_[i], a, b);
    if (r > 0) return static_cast<int>(i) + 1;
    if (r < 0) return -(static_cast<int>(i) + 1);
  }
  return 0;
}

void TGdfResultSet::KeyText(bool descending, std::string& text) {
  text.clear();
  for (TGdfField* f : order_) {
    if (!text.empty()) text += ",";
    if (f->Hdr()->ixAscending() == descending) text += "DESC ";
    text += f->ObjectName();
  }
}

void TGdfResultSet::SetFiller(std::unique_ptr<TGdfCustomTableOp> filler) {
  filler_ = std::move(filler);
  fillerEnded_ = false;
}

bool TGdfResultSet::FetchNext() {
  if (!FillerActive() || !Provider() || !Structure()) return false;
  if (filler_->Next()) {
    TPageReaderLock lock(reader_);
    TGdfItemClass* s = Structure();
    TGdfColumnSelection* cols = filler_->Columns();
    // Insert: every column null, then the values.
    try {
      ClearKey();
      const int n = cols ? std::min(cols->Count(), s->FieldCount()) : 0;
      for (int i = 0; i < n; ++i) {
        TvNode* e = cols->Column(i)->Expression();
        TGdfField* target = s->Field(i);
        if (!e || !target) continue;
        try {
          if (TGdfField* source = FieldOfNode(e)) {
            const std::uint8_t* p;
            int len;
            if (source->GetData(p, len) && len > 0) target->LoadValue(p, len);
          } else {
            target->SetAsVariant(EvaluateToVariant(*e));
          }
        } catch (const Exception&) {
          // A value that cannot be computed for this row stays null.
          target->LoadValue(nullptr, 0);
        }
      }
      const std::string entry = BuildKeyFromEdit(false);
      GdfItemAddress a;
      AddRecord(reinterpret_cast<const GdfItem*>(entry.data()), a);
      LeavesSorted = order_.empty() ? LeavesSorted : false;
    } catch (...) {
      Provider()->ProviderState = 1;
      throw;
    }
    ListState = 1;
    return true;
  }
  // The filler is exhausted: the rows are in scan order; sorted only when
  // that is not the requested order.
  fillerEnded_ = true;
  std::string scanOrder;
  filler_->KeyText(scanOrder);
  if (scanOrder != OrderBy()) {
    SetOrderBy(OrderBy());
  } else if (!order_.empty()) {
    LeavesSorted = true;
  }
  return false;
}

void TGdfResultSet::FetchAll() {
  while (FillerActive() && !filler_->Done() && FetchNext()) {
  }
  // A filler that reports done before its last Next still ends the fill.
  if (FillerActive()) FetchNext();
}

void TGdfResultSet::SetKeyOrder(const std::vector<TGdfField*>& fields, const std::vector<bool>& ascending) {
  // A read-only view orders by the stored directions.
  if (!ReadOnly())
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i]->Hdr()->ixAscending() != ascending[i]) fields[i]->Hdr()->SetixAscending(ascending[i]);
  order_ = fields;
}

void TGdfResultSet::SetOrderBy(const std::string& text) {
  FetchAll();
  if (OrderBy() != text) Hdr()->SetOrderBy(text);
  errorText_.clear();
  std::vector<TGdfField*> fields;
  std::vector<bool> ascending;
  TGdfItemClass* s = Structure();
  std::size_t pos = 0;
  while (s && pos < text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string::npos) end = text.size();
    const std::string raw = text::Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (raw.empty()) continue;
    bool asc = true;
    const std::string name = CutKeyDirection(raw, asc);
    TGdfField* f = s->FieldByName(name);
    if (!f) {
      errorText_ = "Unknown Field " + name;
      break;
    }
    fields.push_back(f);
    ascending.push_back(asc);
  }
  bool changed = fields.size() != order_.size();
  for (std::size_t i = 0; !changed && i < fields.size(); ++i)
    changed = fields[i] != order_[i] || fields[i]->Hdr()->ixAscending() != ascending[i];
  if (changed) SetKeyOrder(fields, ascending);
  if (!reader_ || IsTemplate() || ReadOnly()) return;
  const bool wantSorted = !order_.empty();
  if (!changed && (LeavesSorted == wantSorted || (!wantSorted && !HasTree()))) return;
  TPageReaderLock lock(reader_);
  DropTree(false);
  if (wantSorted && Hdr()->CountIt() > 1) {
    SortLeaves();
    ++sortCount_;
  }
  LeavesSorted = wantSorted;
  MoveTo(BeforeFirstAddress);
}

void TGdfResultSet::Clear() {
  TGdfIndex::Clear();
  SetOrderBy(OrderBy());
}

void TGdfResultSet::MoveTo(const GdfItemAddress& address) {
  if (Provider()) Provider()->SetAddress(address);
}

// The last end needs every row; the first only one.
void TGdfResultSet::MoveToEnd(bool last) {
  if (last)
    FetchAll();
  else if (Hdr()->CountIt() == 0 && FillerActive())
    FetchNext();
  TPageReaderLock lock(reader_);
  GdfItemAddress a;
  last ? LastItem(a) : FirstItem(a);
  MoveTo(a);
  EofFlag = BofFlag = a.IsNil();
}

void TGdfResultSet::First() { MoveToEnd(false); }

void TGdfResultSet::Last() { MoveToEnd(true); }

void TGdfResultSet::Next() {
  if (!Provider()) return;
  const GdfItemAddress from = Provider()->Address();
  GdfItemAddress a = from;
  {
    TPageReaderLock lock(reader_);
    NextItem(a);
  }
  if (a.IsNil() && FillerActive() && !(from.IsNil() && !(from == BeforeFirstAddress))) {
    // The end of what is fetched: one more row, then on from where we were.
    if (FetchNext()) {
      TPageReaderLock lock(reader_);
      a = from;
      NextItem(a);
    }
  }
  MoveTo(a);
  EofFlag = a.IsNil();
}

void TGdfResultSet::Prior() {
  if (!Provider()) return;
  GdfItemAddress a = Provider()->Address();
  {
    TPageReaderLock lock(reader_);
    PriorItem(a);
  }
  MoveTo(a);
  BofFlag = a.IsNil();
}

void TGdfResultSet::FetchItem(TGdfItemProvider* provider, bool force) { TGdfItemList::FetchItem(provider, force); }

TGdfResultSet* TGdfResultSet::Create(TGdfStorage& storage, const std::string& name,
                                     std::unique_ptr<TGdfCustomTableOp> filler, const std::string& orderBy) {
  if (!filler) throw EGdfException("No filler for result set %s", kCodeOrdinary, name.c_str());
  filler->Open();
  TGdfColumnSelection* cols = filler->Columns();
  std::string fields;
  if (cols) {
    cols->EnsureNames();
    for (int i = 0; i < cols->Count(); ++i) {
      const TGdfColumn* c = cols->Column(i);
      fields += c->FieldClass + " " + cols->ColumnNames()[static_cast<std::size_t>(i)] + ";";
    }
  }
  storage.ExecuteDDL("create TGdfResultSet " + name + " [AllowDuplicates=True] (TGdfIndexObject IDX$Order (" +
                     fields + "));");
  auto* rs = dynamic_cast<TGdfResultSet*>(storage.OpenObject(name));
  if (!rs) throw EGdfException("Result set %s could not be opened", kCodeOrdinary, name.c_str());
  rs->SetOrderBy(orderBy);
  rs->SetFiller(std::move(filler));
  return rs;
}

const TClassInfo& TGdfResultSet::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGdfResultSet>("TGdfResultSet", &TGdfIndex::StaticClass()).Build();
  return info;
}
