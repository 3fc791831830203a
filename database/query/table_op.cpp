/*
 * Supplies rows one at a time by moving a list's cursor, so that a consumer such as a result set
 * can read column values from the row the cursor stands on. The base operation yields nothing, and
 * the basic one walks its list as the list orders itself. The filtered one treats its condition as
 * a conjunction: a plan picks an identity lookup or an index range, Open turns that plan into a
 * start position with the values then in force, and Next advances, positions the record and tests
 * it. The plan is kept between openings, while the scan state is rebuilt by Open. After the last
 * row, the key text tells the consumer which order the rows came in.
 */
#include "database/query/table_op.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "database/expression/expression_operators.h"
#include "database/expression/expression_variables.h"
#include "database/query/field_filter_nodes.h"
#include "database/schema/item_provider.h"
#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/store/change_counter.h"
#include "database/store/file_format.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

namespace {
// The list itself when it is an index of its own (not a table), else nullptr.
TGdfIndex* OwnIndex(TGdfItemList* list) {
  auto* ix = dynamic_cast<TGdfIndex*>(list);
  return ix && !dynamic_cast<TGdfTable*>(list) ? ix : nullptr;
}
}  // namespace

// ---- TGdfCustomTableOp ----

TGdfCustomTableOp::~TGdfCustomTableOp() = default;

// Leaves the text empty when no index gave the rows their order. TGdfResultSet::FetchNext compares
// this text with the order asked for after the last row and sorts when they differ.
void TGdfCustomTableOp::KeyText(std::string& text) {
  text.clear();
  if (keyIndex_) keyIndex_->KeyText(false, text);
}

void TGdfCustomTableOp::Close() {}
void TGdfCustomTableOp::Open() {}
bool TGdfCustomTableOp::Next() { return false; }

// Parameters are numbered by their place in the container, so the name is found by walking i steps
// from its beginning. An index out of range leaves the name empty.
void TGdfCustomTableOp::ParamName(int i, std::string& name) const {
  name.clear();
  if (i < 0 || i >= ParamCount()) return;
  name = std::next(params_.begin(), i)->first;
}

TScriptParam* TGdfCustomTableOp::ParamObject(int i) const {
  if (i < 0 || i >= ParamCount()) return nullptr;
  return std::next(params_.begin(), i)->second.get();
}

TScriptParam* TGdfCustomTableOp::ParamByName(const std::string& name) const {
  if (params_.empty()) return nullptr;
  auto it = params_.find(name);
  return it == params_.end() ? nullptr : it->second.get();
}

// ---- TGdfBasicTableOp ----

TGdfBasicTableOp::TGdfBasicTableOp(TGdfItemList* list, TGdfItemClass* itemClass, int highIndex,
                                   const std::vector<std::string>& names)
    : list_(list), itemClass_(itemClass ? itemClass : (list ? list->ItemClass() : nullptr)) {
  columns_ = std::make_unique<TGdfColumnSelection>(itemClass_, highIndex, names);
}

TGdfBasicTableOp::~TGdfBasicTableOp() {
  // A list the operation does not own stays open for its other users; an owned one is given up
  // through its storage.
  if (ownsList_ && list_ && list_->Storage()) list_->Storage()->Forget(list_);
}

void TGdfBasicTableOp::Close() { opened_ = false; }

void TGdfBasicTableOp::Open() {
  columns_->EnsureNames();
  opened_ = true;
  if (!list_) {
    done_ = true;
    return;
  }
  // First already puts the cursor on the first row, so firstFetch_ makes the first Next report
  // that row instead of moving past it.
  list_->First();
  done_ = false;
  firstFetch_ = true;
  TGdfIndex* own = OwnIndex(list_);
  keyIndex_ = own ? own : list_->ActiveIndex();
}

bool TGdfBasicTableOp::Next() {
  if (!list_) {
    done_ = true;
    return false;
  }
  // Tested before opened_, so a finished operation stays finished even after Close; it takes an
  // explicit Open to run again.
  if (done_) return false;
  if (!opened_) Open();
  if (firstFetch_)
    firstFetch_ = false;
  else
    list_->Next();
  done_ = list_->EofFlag;
  return !done_;
}

// ---- TGdfFilteredTableOp ----

namespace {

// One conjunct read as "field, comparison, value". Mask combines the cmLess, cmEqual and cmGreater
// bits: cmEqual with cmGreater means at least the value, and cmLess with cmGreater means unequal.
struct TCompareInfo {
  TGdfField* Field = nullptr;
  std::uint8_t Mask = 0;
  TvNode* Value = nullptr;
  // 1 integer, 2 string, 3 float, 4 object identifier.
  int Kind = 0;
};

// A typed comparison of a record field with a value. The generic TfComp is
// left out: its Null and empty-text rules accept records no key range holds.
bool ReadCompare(TvNode* n, TCompareInfo& info) {
  if (!n || n->Children.size() < 2) return false;
  if (n->InheritsFrom(&TifComp::ClassInfo))
    info.Kind = 1;
  else if (n->InheritsFrom(&TsfComp::ClassInfo))
    info.Kind = 2;
  else if (n->InheritsFrom(&TdfComp::ClassInfo))
    info.Kind = 3;
  else if (n->InheritsFrom(&ToidfComp::ClassInfo))
    info.Kind = 4;
  else
    return false;
  // The casts to TfComp depend on the class checks above having accepted the node.
  info.Field = static_cast<TfComp*>(n)->Field();
  info.Mask = static_cast<TfComp*>(n)->CompareMask;
  info.Value = n->Child(1);
  return info.Field != nullptr && info.Value != nullptr;
}

// Whether the subtree reads a field through the provider.
bool ReadsProvider(TvNode* n, TGdfItemProvider* provider) {
  if (!n) return false;
  if (n->InheritsFrom(&TndField::ClassInfo)) {
    TGdfField* f = FieldOfNode(n);
    // A field that cannot be resolved counts as read through the provider. Its value might change
    // from record to record, so it must not become a key.
    if (!f || f->Provider() == provider) return true;
  }
  if (n->InheritsFrom(&TndItemProvider::ClassInfo)) return true;
  for (auto& c : n->Children)
    if (ReadsProvider(c.get(), provider)) return true;
  return false;
}

// Moves slot on to the next live slot of a checked block and gives its item;
// false, with slot on the block's last, when none is left.
inline bool NextLiveSlot(GdfItemBlock* block, std::uint32_t page, int& slot, GdfItem*& item) {
  // The search begins after slot, so -1 starts a block from its first slot. With four slots, slot
  // 1 and a dead slot 2, the result is slot 3.
  const int count = SlotCount(block);
  for (int s = slot + 1; s < count; ++s) {
    if (GdfItem* it = TGdfPageList::CheckedItem(block, s, page)) {
      slot = s;
      item = it;
      return true;
    }
  }
  slot = count - 1;
  return false;
}

bool SameName(const TGdfField* a, const TGdfField* b) { return text::AsciiSameText(a->ObjectName(), b->ObjectName()); }

}  // namespace

TGdfFilteredTableOp::TGdfFilteredTableOp(TGdfItemList* list, int flags, TGdfIndex* index, TGdfItemClass* itemClass,
                                         std::unique_ptr<TvNode> condition, int highIndex,
                                         const std::vector<std::string>& names)
    : TGdfBasicTableOp(list, itemClass, highIndex, names), flags_(flags), givenIndex_(index) {
  // The condition is wrapped so that its root is a TbAnd in all cases. Planning and evaluation can
  // then take the root's children as the conjuncts, and no condition becomes an empty conjunction.
  if (!condition)
    condition_ = TbAnd::Create();
  else if (condition->InheritsFrom(&TbAnd::ClassInfo))
    condition_ = std::move(condition);
  else
    condition_ = TbAnd::Create(std::move(condition));
  table_ = dynamic_cast<TGdfTable*>(list);
  if (!table_)
    if (auto* idx = dynamic_cast<TGdfIndex*>(list)) table_ = idx->Table();
  // The table can hold records of several classes under one root. When the class asked for is not
  // the base structure itself, Next must check the class of each record it positions.
  if (table_ && itemClass_ && table_->BaseStructure() &&
      itemClass_->RootClass() == table_->BaseStructure()->RootClass() && itemClass_ != table_->BaseStructure())
    restrictClass_ = true;
}

TGdfFilteredTableOp::~TGdfFilteredTableOp() = default;

TGdfItemList* TGdfFilteredTableOp::Scanned() const { return scanIndex_ ? scanIndex_ : list_; }

bool TGdfFilteredTableOp::Eval(TvNode* node) const {
  // A node marked ValueReady is not evaluated again; its stored value is used as it is.
  if (!node->ValueReady) node->Evaluate();
  return node->Value.B;
}

bool TGdfFilteredTableOp::EvalAll(const std::vector<TvNode*>& nodes) const {
  // Stops at the first conjunct that is false, and an empty list passes. An exception goes through
  // to Next, which decides what it means for the record.
  for (TvNode* n : nodes)
    if (!Eval(n)) return false;
  return true;
}

std::vector<TGdfFilteredTableOp::TFieldCompare> TGdfFilteredTableOp::CollectComparisons() {
  std::vector<TFieldCompare> out;
  TGdfItemProvider* provider = table_->Provider();
  for (auto& child : condition_->Children) {
    TCompareInfo info;
    if (!ReadCompare(child.get(), info)) continue;
    // A value used as a key must stay fixed for the whole scan, so a comparison of two fields of
    // the same record is left to the per-record test.
    if (info.Field->Provider() != provider || ReadsProvider(info.Value, provider)) continue;
    // A constant that gives no key value stays in the per-record condition.
    if (info.Value->IsConstant() && !KeyValue(child.get(), info.Field, scratch_)) continue;
    out.push_back({child.get(), info.Field, info.Mask, info.Kind});
  }
  return out;
}

// Chooses the access path without touching the cursor. planMode_ is 1 for equality, 2 for a lower
// bound, 0 for an upper bound and -1 for no plan. Only the conjuncts to use are stored, not their
// key bytes, because values such as parameters may change between openings.
void TGdfFilteredTableOp::Plan() {
  planned_ = true;
  planIdentity_ = false;
  planIndex_ = nullptr;
  planMode_ = -1;
  planField_ = nullptr;
  filter_.clear();
  keyCount_ = 0;
  if (!table_ || !table_->Provider()) return;
  candidates_.clear();
  // A given index is the sole candidate; if it is unusable or belongs to another table, nothing
  // replaces it.
  if (givenIndex_) {
    if (givenIndex_->Usable() && givenIndex_->Table() == table_) candidates_.push_back(givenIndex_);
  } else {
    for (int i = 0; i < table_->IndexCount(); ++i) {
      TGdfIndex* ix = table_->GetIndex(i);
      // The index must cover the class asked for or one of its ancestors, otherwise records of
      // that class could be absent from it and rows would be lost.
      if (ix && ix->Usable() && ix->CoveredClass() && itemClass_ && itemClass_->InheritsFrom(ix->CoveredClass()))
        candidates_.push_back(ix);
    }
  }
  if (condition_->IsConstant()) return;
  const std::vector<TFieldCompare> comps = CollectComparisons();
  // Tried from the narrowest range to the widest, and the first plan found is kept.
  if (PlanEquality(comps) || PlanBound(comps, 2) || PlanBound(comps, 0)) return;
}

bool TGdfFilteredTableOp::PlanEquality(const std::vector<TFieldCompare>& comps) {
  std::vector<const TFieldCompare*> eqs;
  for (const TFieldCompare& c : comps)
    if (c.Mask == cmEqual) eqs.push_back(&c);
  if (eqs.empty()) return false;
  // An equality on the record's own identifier field wins over any index, since it selects at most
  // one record through the storage's identity index.
  for (const TFieldCompare* c : eqs) {
    TGdfItemClass* owner = c->Field->ItemClass();
    if (c->Kind == 4 && owner && owner->ThisIDField() && SameName(owner->ThisIDField(), c->Field) &&
        table_->Storage() &&
        table_->Storage()->IdIndex()) {
      planIdentity_ = true;
      planMode_ = 1;
      filter_.push_back(c->Node);
      keyCount_ = 1;
      return true;
    }
  }
  TGdfIndex* best = nullptr;
  std::vector<TvNode*> bestFilter;
  for (TGdfIndex* ix : candidates_) {
    std::vector<TvNode*> f;
    // Only an unbroken run of leading key fields can form a key prefix. With the key order A, B, C
    // and equalities on A and C, the run ends at B, so the filter holds A alone and C is tested
    // per record.
    for (TGdfField* kf : ix->KeyOrder()) {
      const TFieldCompare* hit = nullptr;
      for (const TFieldCompare* c : eqs)
        if (SameName(c->Field, kf)) {
          hit = c;
          break;
        }
      if (!hit) break;
      f.push_back(hit->Node);
    }
    // The longest prefix wins; on a tie the earlier candidate stays.
    if (f.size() > bestFilter.size()) {
      best = ix;
      bestFilter = std::move(f);
    }
  }
  if (!best) return false;
  planIndex_ = best;
  planMode_ = 1;
  filter_ = std::move(bestFilter);
  keyCount_ = filter_.size();
  return true;
}

// The lower bound a LIKE with a literal prefix was rewritten to, when its
// LIKE partner is in the conjunction too: a text that matches the LIKE
// starts with the prefix, so the bound adds nothing to the row set.
bool TGdfFilteredTableOp::IsLikeLowerBound(TvNode* node) const {
  TCompareInfo info;
  if (!ReadCompare(node, info) || info.Kind != 2 || info.Mask != (cmEqual | cmGreater)) return false;
  if (!info.Value->IsConstant() || info.Value->Value.Kind != nkString) return false;
  const std::string& prefix = info.Value->Value.S;
  // A prefix that itself contains a wildcard or an escape character cannot be compared with the
  // pattern byte by byte, so it is not recognized.
  if (prefix.empty() || prefix.find_first_of("%_\\") != std::string::npos) return false;
  for (auto& child : condition_->Children) {
    TvNode* n = child.get();
    if (!n->InheritsFrom(&TsfLikeNoOpt::ClassInfo) || n->Children.size() < 2) continue;
    if (FieldOfNode(n->Child(0)) != info.Field) continue;
    TvNode* pattern = n->Child(1);
    if (!pattern->IsConstant() || pattern->Value.Kind != nkString) continue;
    const std::string& p = pattern->Value.S;
    // The pattern must go on with a wildcard right after the prefix. For the prefix "ab", the
    // pattern "ab%c" qualifies, while "abc%" and plain "ab" do not.
    if (p.size() > prefix.size() && p.compare(0, prefix.size(), prefix) == 0 &&
        (p[prefix.size()] == '%' || p[prefix.size()] == '_'))
      return true;
  }
  return false;
}

// Index order is byte order for texts and identifiers, while their
// comparisons follow the locale and signed numbers: only equality bounds a
// range on them, and the lower bound of a rewritten LIKE prefix, whose
// case-sensitive LIKE partner keeps the rows exact.
bool TGdfFilteredTableOp::BoundAllowed(const TFieldCompare& c) const {
  if (c.Kind == 1 || c.Kind == 3) return true;
  return IsLikeLowerBound(c.Node);
}

bool TGdfFilteredTableOp::PlanBound(const std::vector<TFieldCompare>& comps, int mode) {
  const std::uint8_t want = mode == 2 ? cmGreater : cmLess;
  for (const TFieldCompare& c : comps) {
    // An unequal comparison carries both direction bits yet bounds nothing, so it is excluded
    // first. A plain equality has neither bit and drops out at the second test.
    if (c.Mask == (cmLess | cmGreater) || !(c.Mask & want) || !BoundAllowed(c)) continue;
    for (TGdfIndex* ix : candidates_) {
      // Entries are sorted by the leading key field first, so a bound on a later field would not
      // give one contiguous range.
      if (ix->KeyOrder().empty() || !SameName(ix->KeyOrder().front(), c.Field)) continue;
      planIndex_ = ix;
      planMode_ = mode;
      planField_ = c.Field;
      filter_ = {c.Node};
      keyCount_ = 1;
      return true;
    }
  }
  return false;
}

bool TGdfFilteredTableOp::KeyValue(TvNode* compare, TGdfField* keyField, std::string& out) const {
  out.clear();
  if (!compare || compare->Children.size() < 2) return false;
  TvNode* v = compare->Child(1);
  try {
    // The value may still have to be computed, and that can fail. The failure is reported as "no
    // key", so the caller falls back instead of failing the scan.
    NeedValue(v);
  } catch (const std::exception&) {
    return false;
  }
  // Each field class takes only the value kinds it stores; the bytes are
  // the index's key form of the value.
  const NodeValue& x = v->Value;
  if (dynamic_cast<TGdfIntegerField*>(keyField)) {
    if (x.Kind != nkInteger) return false;
    out = KeyValueBytes(x);
    return true;
  }
  if (dynamic_cast<TGdfFloatField*>(keyField)) {
    double d;
    if (x.Kind == nkDouble)
      d = x.D;
    else if (x.Kind == nkExtended)
      d = static_cast<double>(x.X);
    else if (x.Kind == nkInteger)
      d = x.I;
    else
      return false;
    // Every number compares "equal" to NaN, which sorts last in the index.
    if (std::isnan(d)) return false;
    // Whatever number kind came in, the key is built from a double, so the integer 5 and the
    // double 5.0 give the same bytes.
    NodeValue stored(nkDouble);
    stored.D = d;
    out = KeyValueBytes(stored);
    return true;
  }
  if (dynamic_cast<TGdfCharField*>(keyField)) {
    // An empty text also matches records without a value, which no key holds.
    if (x.Kind != nkString || x.S.empty() || x.S.find('\0') != std::string::npos) return false;
    out = KeyValueBytes(x);
    return true;
  }
  if (dynamic_cast<TGdfObjectIDField*>(keyField)) {
    if (x.Kind != nkObjectID && x.Kind != nkInt64) return false;
    if (x.I64 == 0) return false;  // a null identity reads as 0
    // A plain 64-bit integer is accepted too, but must be rewrapped as an identifier so that its
    // key bytes take the identifier form.
    NodeValue stored(nkObjectID);
    stored.I64 = x.I64;
    out = KeyValueBytes(stored);
    return true;
  }
  return false;
}

// Falls back to a scan without index or identity lookup, in which the whole condition is tested.
// The plan itself is left alone, so the next Open tries to position again with the values it then
// finds.
void TGdfFilteredTableOp::Unplan() {
  scanIndex_ = nullptr;
  scanIdentity_ = false;
  scanFilter_.clear();
  scanRemaining_.clear();
  scanFlags_ = flags_ & ~kOpPlan;
}

// Turns the plan into a concrete scan: the key bytes, the start entry, the direction, and the
// split of the conjuncts into those that bound the range (scanFilter_) and those merely tested on
// its records (scanRemaining_).
void TGdfFilteredTableOp::Position(TGdfField* field) {
  scanIndex_ = nullptr;
  scanIdentity_ = false;
  scanFilter_ = filter_;
  scanRemaining_.clear();
  for (auto& child : condition_->Children)
    if (std::find(filter_.begin(), filter_.end(), child.get()) == filter_.end()) scanRemaining_.push_back(child.get());
  if (planIdentity_) {
    TCompareInfo info;
    std::string id;
    if (filter_.empty() || !ReadCompare(filter_.front(), info) || !KeyValue(filter_.front(), info.Field, id)) {
      Unplan();
      return;
    }
    // Set before the lookup on purpose: an identity that is not found, or that belongs to a record
    // of another class, gives an empty result and not a scan of the table.
    scanIdentity_ = true;
    foundValid_ = false;
    GdfItemAddress a;
    if (table_->Storage()->LookupObjectID(id, a)) {
      TPageReaderLock lock(table_->PageReader());
      GdfItem* item = table_->ItemAt(a);
      // The length is checked before the class address is read from the item, because a shorter
      // item has no complete record header.
      if (item && ItemLength(item) >= kRecordHeader) {
        TGdfItemClass* cls = table_->ResolveClass(GdfItemAddress::Load(item + 3));
        if (cls && (!itemClass_ || cls->InheritsFrom(itemClass_))) {
          found_ = a;
          foundValid_ = true;
        }
      }
    }
    return;
  }
  if (!planIndex_) {
    Unplan();
    return;
  }
  // The key from the filter's values; a value that gives none (a parameter
  // found Null, an empty text) makes the scan unplanned.
  const std::vector<TGdfField*>& keys = planIndex_->KeyOrder();
  std::vector<std::string> bytes;
  for (std::size_t i = 0; i < keyCount_ && i < keys.size(); ++i) {
    if (!KeyValue(filter_[i], keys[i], bytes.emplace_back())) {
      Unplan();
      return;
    }
  }
  const std::string key = planIndex_->PrefixKey(bytes);
  const GdfItem* k = reinterpret_cast<const GdfItem*>(key.data());
  scanIndex_ = planIndex_;
  TGdfIndex* ix = planIndex_;
  TPageReaderLock lock(ix->PageReader());
  // Moves past the whole run of entries equal to the key. It ends at the first different entry, or
  // at nil when the run reaches the end of the index.
  auto skipEqual = [&](GdfItemAddress& a) {
    while (!a.IsNil()) {
      const GdfItem* e = ix->ItemAt(a);
      if (!e || ix->KeyCompare(e, k) != 0) break;
      ix->NextItem(a);
    }
  };
  // Relies on Locate landing on the first entry that is not before the key. Excluding the bound
  // then means stepping over the equal run.
  auto forward = [&](bool inclusive) {
    GdfItemAddress a;
    ix->Locate(k, a, true);
    if (!inclusive) skipEqual(a);
    start_ = a;
    descending_ = false;
  };
  // Finds the last entry of a range that ends at the key. With entries 3, 5, 5, 8 and key 5, the
  // inclusive form skips to 8 and steps back to the second 5; the exclusive form steps from the
  // first 5 back to 3. When the position is past the end there is no entry to step back from, so
  // the last item is taken.
  auto backward = [&](bool inclusive) {
    GdfItemAddress a;
    ix->Locate(k, a, true);
    if (inclusive) skipEqual(a);
    if (a.IsNil() && !(a == BeforeFirstAddress))
      ix->LastItem(a);
    else
      ix->PriorItem(a);
    start_ = a;
    descending_ = true;
  };
  TCompareInfo first;
  ReadCompare(filter_.front(), first);
  const bool withEqual = (first.Mask & cmEqual) != 0;
  // A descending leading key field holds the greater values first.
  const bool keyDescending = !keys.front()->Hdr()->ixAscending();
  // Equal entries are read forward. For "field > 5" an ascending index is read forward from the
  // first entry above 5. A descending one holding 8, 5, 3 is read backward from 8, since the
  // greater values lie towards its front.
  if (planMode_ == 1)
    forward(true);
  else if ((planMode_ == 2) != keyDescending)
    forward(withEqual);
  else
    backward(withEqual);
  // The entries matching the filter lie together in the index, so the first miss can end the scan.
  // Of the caller's flags only the first-hit one is carried over.
  scanFlags_ = kOpIncludeStart | kOpStopAtMiss | (descending_ ? kOpDescending : 0) | (flags_ & kOpFirstHitOnly);
  // The opposite bound on the same field ends the range too.
  if (field && planMode_ != 1) {
    const std::uint8_t opposite = planMode_ == 2 ? cmLess : cmGreater;
    // With "field >= 3" and "field < 7" the scan starts at 3 and would otherwise run to the end of
    // the index. Moving the second conjunct from the tested ones to the filter makes the entry 7
    // end it.
    for (auto it = scanRemaining_.begin(); it != scanRemaining_.end(); ++it) {
      TCompareInfo info;
      // Limited to integers and floats because text and identifier comparisons do not follow the
      // index's byte order; a miss there would not prove that the range is over.
      if (!ReadCompare(*it, info) || info.Field != field || (info.Kind != 1 && info.Kind != 3)) continue;
      if (info.Mask == (cmLess | cmGreater) || !(info.Mask & opposite)) continue;
      if (ReadsProvider(info.Value, table_->Provider())) continue;
      scanFilter_.push_back(*it);
      scanRemaining_.erase(it);
      break;
    }
  }
}

void TGdfFilteredTableOp::Close() {
  opened_ = false;
  cached_.clear();
}

// Rebuilds the scan state. The order of the steps matters: Position settles the index and the
// conjunct lists, OrderEvaluation depends on which path was chosen, and StartScan copies the start
// entry and sets pageOrder_, which the choice of keyIndex_ below reads.
void TGdfFilteredTableOp::Open() {
  columns_->EnsureNames();
  hits_ = 0;
  done_ = false;
  opened_ = true;
  if (!list_) {
    done_ = true;
    return;
  }
  scanFlags_ = flags_;
  scanIndex_ = nullptr;
  scanIdentity_ = false;
  scanFilter_.clear();
  scanRemaining_.clear();
  // A plan may change the order in which rows arrive, so it is made only when the caller set both
  // flags. Later openings reuse it.
  if ((flags_ & (kOpPlan | kOpPageOrder)) == (kOpPlan | kOpPageOrder) && !planned_) Plan();
  if (planned_ && (planIndex_ || planIdentity_)) Position(planField_);
  // Without kOpHitNotSeen a stop-at-miss scan may end at its very first record; with it, misses
  // before the first hit are passed over.
  hitSeen_ = !(flags_ & kOpHitNotSeen);
  if (!scanIndex_) descending_ = (scanFlags_ & kOpDescending) != 0;
  // Moving the table's cursor abandons an edit, once for the whole scan.
  if (table_ && table_->ListState != 1) table_->Cancel();
  OrderEvaluation();
  StartScan();
  // What the scanned list is, looked up once for every step.
  TGdfItemList* scanned = Scanned();
  scanShape_.Index = OwnIndex(scanned);
  scanShape_.Entries = scanShape_.Index && scanShape_.Index->Table();
  scanShape_.Records = scanShape_.Entries ? scanShape_.Index->Table() : dynamic_cast<TGdfTable*>(scanned);
  scanShape_.Provider = scanShape_.Records ? scanShape_.Records->Provider() : scanned->Provider();
  // A list without a cursor (a definition, not an opened list) has no rows.
  if (!scanShape_.Provider && !scanIdentity_) done_ = true;
  // Must name the order the rows really arrive in, because KeyText reports it. Page order follows
  // no key and a single record needs none, so both give nullptr.
  if (scanIndex_)
    keyIndex_ = scanIndex_;
  else if (pageOrder_ || scanIdentity_)
    keyIndex_ = nullptr;
  else if (TGdfIndex* own = OwnIndex(list_))
    keyIndex_ = own;
  else
    keyIndex_ = list_->ActiveIndex();
}

namespace {
// Cheap comparisons first; the conjunction's value does not depend on the
// order, only the work does.
int EvaluationCost(TvNode* n) {
  if (n->InheritsFrom(&TifComp::ClassInfo) || n->InheritsFrom(&TdfComp::ClassInfo)) return 0;
  if (n->InheritsFrom(&ToidfComp::ClassInfo)) return 1;
  if (n->InheritsFrom(&TsfComp::ClassInfo)) return 2;
  if (n->InheritsFrom(&TsfLike::ClassInfo)) return 3;
  return 4;
}
}  // namespace

void TGdfFilteredTableOp::OrderEvaluation() {
  auto order = [](std::vector<TvNode*>& nodes) {
    // The stable sort keeps conjuncts of equal cost in the order they were written.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](TvNode* a, TvNode* b) { return EvaluationCost(a) < EvaluationCost(b); });
  };
  order(scanRemaining_);
  evalAll_.clear();
  // With flag 0x20 a miss ends the scan while an error skips the record:
  // the conjunction is evaluated as written.
  wholeCondition_ = scanIndex_ || scanIdentity_ || (scanFlags_ & kOpStopAtMiss) || condition_->IsConstant();
  if (wholeCondition_) return;
  // A lower bound derived from a LIKE is useful for an index range alone. Here its LIKE partner is
  // tested anyway and implies it, so it is left out.
  for (auto& child : condition_->Children)
    if (!IsLikeLowerBound(child.get())) evalAll_.push_back(child.get());
  order(evalAll_);
}

// Picks the start by the kind of scan: nothing for an identity, the located entry for an index
// range, the cached pages for page order, the list's own position without kOpPlan, and otherwise
// the end of the list from which the direction leads inward.
void TGdfFilteredTableOp::StartScan() {
  firstPending_ = true;
  pageOrder_ = false;
  inChain_ = false;
  exhausted_ = false;
  cached_.clear();
  cachedPos_ = 0;
  page_ = kNoPage;
  slot_ = -1;
  includeStart_ = false;
  if (scanIdentity_) return;
  if (scanIndex_) {
    at_ = start_;
    includeStart_ = true;
    return;
  }
  // When no page of the list is in the cache, pageOrder_ stays false and Advance steps along the
  // chain.
  if (scanFlags_ & kOpPageOrder) {
    CollectCachedPages();
    if (!cached_.empty()) {
      pageOrder_ = true;
      return;
    }
    at_ = BeforeFirstAddress;
    return;
  }
  if (!(scanFlags_ & kOpPlan)) {
    // From where the list stands.
    if (TGdfIndex* own = OwnIndex(list_))
      at_ = own->EntryAddress();
    else
      at_ = list_->Provider() ? list_->Provider()->Address() : BeforeFirstAddress;
    includeStart_ = (scanFlags_ & kOpIncludeStart) != 0;
    return;
  }
  at_ = descending_ ? NilItemAddress : BeforeFirstAddress;
}

void TGdfFilteredTableOp::CollectCachedPages() {
  TGdfPageReader* reader = list_->PageReader();
  if (!reader) return;
  const GdfItemAddress owner = list_->OwnAddress();
  // The link to the next page is copied together with the page number, so a later pass can step
  // over the page without reading it again.
  reader->VisitPages(0, [&](TGdfPageReader*, TGdfCacheBlock* block, int) {
    const std::uint8_t* p = block->Buffer;
    if (!p || block->Page == kNoPage) return;
    if (GdfItemAddress::Load(p + kListOwner) == owner && !(p[kPageFlagsOffset] & kPageNotInChain))
      cached_.push_back({block->Page, GetU32(p + kListNext)});
  });
  // The sorting serves two uses: pages are read in ascending order, and CachedPage finds them by
  // binary search.
  std::sort(cached_.begin(), cached_.end(), [](const TCachedPage& a, const TCachedPage& b) { return a.Page < b.Page; });
}

const TGdfFilteredTableOp::TCachedPage* TGdfFilteredTableOp::CachedPage(std::uint32_t page) const {
  auto it = std::lower_bound(cached_.begin(), cached_.end(), page,
                             [](const TCachedPage& c, std::uint32_t p) { return c.Page < p; });
  return it != cached_.end() && it->Page == page ? &*it : nullptr;
}

// Works in two phases: the cached pages by number, then the chain from its first page without the
// pages already visited. For the chain 4, 9, 2, 7 with 2 and 9 cached, the rows come from 2, 9, 4,
// 7: after 4, the stored links lead over 9 and 2 to 7. page_ and slot_ carry the position from one
// call to the next.
bool TGdfFilteredTableOp::AdvancePageOrder(GdfItemAddress& address, GdfItem*& item) {
  TGdfItemList* l = list_;
  std::int64_t hops = 0;
  // A damaged chain may cycle; the bound is read only when the scan leaves
  // a page, not on every step inside one.
  auto tooFar = [&] {
    return ++hops > static_cast<std::int64_t>(l->CountPg()) + static_cast<std::int64_t>(cached_.size()) + 4;
  };
  auto skipVisited = [&](std::uint32_t page) {
    // A run of pages visited already is passed over through their links.
    while (page != kNoPage) {
      const TCachedPage* visited = CachedPage(page);
      if (!visited) break;
      page = visited->Next;
      if (tooFar()) return kNoPage;
    }
    return page;
  };
  while (!exhausted_) {
    if (page_ == kNoPage) {
      if (!inChain_ && cachedPos_ < cached_.size()) {
        page_ = cached_[cachedPos_++].Page;
      } else if (!inChain_) {
        inChain_ = true;
        page_ = skipVisited(l->FirstPg());
      }
      slot_ = -1;
      if (page_ == kNoPage) {
        exhausted_ = true;
        break;
      }
    }
    std::uint8_t* buffer;
    GdfItemBlock* block = l->WalkBlock(page_, buffer);
    // A cached page that cannot be read is passed over, since the next one is known from the
    // collected list. In the chain the way onward is stored in the page itself, so the scan has to
    // end.
    if (!block) {
      if (inChain_) {
        exhausted_ = true;
        break;
      }
      page_ = kNoPage;
      continue;
    }
    if (NextLiveSlot(block, page_, slot_, item)) {
      address = {page_, static_cast<std::uint16_t>(slot_)};
      return true;
    }
    if (inChain_) {
      const std::uint32_t next = GetU32(buffer + kListNext);
      if (tooFar()) {
        exhausted_ = true;
        break;
      }
      page_ = skipVisited(next);
    } else {
      page_ = kNoPage;
    }
    slot_ = -1;
  }
  return false;
}

// One step along the list's chain (downward when descending), as NextItem
// and PriorItem walk it; a damaged chain ends the scan.
bool TGdfFilteredTableOp::Step(TGdfItemList* l, GdfItemAddress& a, GdfItem*& item) {
  std::uint32_t page;
  int slot;
  if (!descending_) {
    if (a == BeforeFirstAddress) {
      page = l->FirstPg();
      slot = -1;
    } else if (a.IsNil()) {
      return false;
    } else {
      page = a.Page;
      // The slot number 0xFFFF stands for the place before a page's first slot. Going up, it makes
      // the page start at slot 0; going down, nothing on that page is left.
      slot = a.Slot == 0xFFFF ? -1 : a.Slot;
    }
  } else {
    if (a == BeforeFirstAddress) return false;
    if (a.IsNil()) {
      page = l->LastPg();
      slot = 0x10000;
    } else {
      page = a.Page;
      slot = a.Slot == 0xFFFF ? -1 : a.Slot;
    }
  }
  std::int64_t hops = 0;
  while (page != kNoPage) {
    std::uint8_t* buffer;
    GdfItemBlock* b = l->WalkBlock(page, buffer);
    if (!b) break;
    if (!descending_) {
      if (NextLiveSlot(b, page, slot, item)) {
        a = {page, static_cast<std::uint16_t>(slot)};
        return true;
      }
      page = GetU32(buffer + kListNext);
      slot = -1;
    } else {
      // The value 0x10000 lies above any slot number and is cut down to the block's count, so a
      // page of five slots is entered at slot 4. Coming from slot 3, the search begins at 2.
      for (int s = std::min(slot, static_cast<int>(SlotCount(b))) - 1; s >= 0; --s)
        if (GdfItem* it = TGdfPageList::CheckedItem(b, s, page)) {
          a = {page, static_cast<std::uint16_t>(s)};
          item = it;
          return true;
        }
      page = GetU32(buffer + kListPrev);
      slot = 0x10000;
    }
    if (++hops > static_cast<std::int64_t>(l->CountPg()) + 1) break;  // a cycle in a damaged chain
  }
  // The address is left beyond the end in the direction of travel, where a further Step returns
  // false at once.
  a = descending_ ? BeforeFirstAddress : NilItemAddress;
  return false;
}

bool TGdfFilteredTableOp::Advance(GdfItemAddress& address, GdfItem*& item) {
  if (pageOrder_) return AdvancePageOrder(address, item);
  TGdfItemList* l = Scanned();
  if (firstPending_) {
    firstPending_ = false;
    // The start entry itself is offered once. If its slot no longer holds a live item, the code
    // below steps on from the same address.
    if (includeStart_ && !at_.IsNil()) {
      std::uint8_t* buffer;
      GdfItemBlock* b = l->WalkBlock(at_.Page, buffer);
      if (GdfItem* it = b ? TGdfPageList::CheckedItem(b, at_.Slot, at_.Page) : nullptr) {
        address = at_;
        item = it;
        return true;
      }
    }
  }
  GdfItemAddress a = at_;
  const bool found = Step(l, a, item);
  at_ = a;
  if (found) address = a;
  return found;
}

// Puts the table's cursor on a record whose item the scan holds.
bool TGdfFilteredTableOp::PositionRecord(const GdfItemAddress& address, GdfItem* raw) {
  if (!raw) return false;
  // Forwarded and logged records go through the table.
  GdfItem* item = (raw[2] & 1) ? table_->ResolveItem(raw) : raw;
  if (!item || ItemLength(item) < kRecordHeader) return false;
  // The address first, then the table resolves the record and its class
  // as for every fetch of its own.
  TGdfItemProvider* p = table_->Provider();
  // stamp_ is the change counter that Next read after locking the reader, so the records
  // positioned during one call share it.
  p->SetResolvedAddress(address, item, ItemLength(item), stamp_);
  table_->ResolveFetched(p, item);
  return true;
}

bool TGdfFilteredTableOp::Next() {
  if (done_) return false;
  if (!opened_) Open();
  // Open can itself finish the scan, for instance when there is no list or the scanned list has no
  // provider.
  if (done_) return false;
  if (scanIdentity_) {
    // An identity selects one record at most, so the scan is over whatever the test below says.
    // The whole condition is evaluated, as no conjunct has been checked against the record yet.
    done_ = true;
    if (!foundValid_) return false;
    table_->Provider()->SetAddress(found_);
    bool ok = false;
    try {
      ok = Eval(condition_.get());
    } catch (const std::exception&) {
      ok = false;
    }
    if (ok) ++hits_;
    return ok;
  }
  // A condition that is constantly false needs no record to be read.
  if (condition_->IsConstant() && !condition_->Value.B) {
    done_ = true;
    return false;
  }
  TGdfItemList* scanned = Scanned();
  TGdfIndex* scannedIndex = scanShape_.Index;
  const bool entries = scanShape_.Entries;
  TGdfTable* records = scanShape_.Records;
  TGdfItemProvider* provider = scanShape_.Provider;
  // Item pointers stay valid while the reader is locked.
  TPageReaderLock lock(scanned->PageReader());
  stamp_ = ChangeCounter();
  for (;;) {
    GdfItemAddress a;
    GdfItem* item = nullptr;
    if (!Advance(a, item)) {
      if (descending_)
        scanned->BofFlag = true;
      else
        scanned->EofFlag = true;
      done_ = true;
      return false;
    }
    if (entries) {
      // An index entry only refers to its record. The condition reads the table's fields, so the
      // record must be found and put under the table's cursor before the test.
      const GdfItemAddress rec = scannedIndex->EntryRecord(item);
      if (rec.IsNil() || records != table_) continue;
      std::uint8_t* buffer;
      GdfItemBlock* b = table_->WalkBlock(rec.Page, buffer);
      if (!b || !PositionRecord(rec, TGdfPageList::CheckedItem(b, rec.Slot, rec.Page))) continue;
    } else if (records == table_ && table_) {
      if (!PositionRecord(a, item)) continue;
    } else if (provider) {
      provider->SetAddress(a);
    }
    if (restrictClass_ && (!provider->ItemClass || !provider->ItemClass->InheritsFrom(itemClass_))) continue;
    bool pass;
    try {
      if (scanIndex_)
        pass = EvalAll(scanFilter_);
      else if (wholeCondition_)
        pass = Eval(condition_.get());
      else
        pass = EvalAll(evalAll_);
    } catch (const std::exception&) {
      continue;  // a record whose condition fails to evaluate is skipped
    }
    if (!pass) {
      // In an index range this is the normal end, reached at the first entry outside the bounds. A
      // record skipped because of an error does not get here and so does not end the scan.
      if (hitSeen_ && (scanFlags_ & kOpStopAtMiss)) {
        done_ = true;
        return false;
      }
      continue;
    }
    if (scanIndex_ && !scanRemaining_.empty()) {
      bool ok;
      try {
        ok = EvalAll(scanRemaining_);
      } catch (const std::exception&) {
        ok = false;
      }
      // A miss on these conjuncts says nothing about the following entries, which may still lie in
      // the range, so the scan goes on.
      if (!ok) continue;
    }
    // The record was positioned through the table; the index's own cursor must follow to the entry
    // it came from.
    if (entries) scannedIndex->PositionAtEntry(a);
    // The row found is still returned; it is the next call that reports the end.
    if (scanFlags_ & kOpFirstHitOnly) done_ = true;
    hitSeen_ = true;
    ++hits_;
    return true;
  }
}
