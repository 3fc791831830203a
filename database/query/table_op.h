#pragma once
// Table operations: the executors of queries. A basic operation walks a
// list (table, index or result set) in its own order; a filtered operation
// evaluates a compiled condition on every record and first plans the scan:
// it picks an index whose leading key fields the condition constrains,
// positions the index at the start of the qualifying range and stops at its
// end, or answers an identity equality with one "$ID" lookup. Without a
// plan it can visit the pages the cache already holds before the others.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/expression/arithmetic_vocabulary.h"
#include "database/query/column_selection.h"
#include "database/store/item_address.h"

class TGdfItemList;
class TGdfItemClass;
class TGdfIndex;
class TGdfTable;
class TGdfField;
class TGdfItemProvider;
class TScriptParam;
class TvNode;

namespace database {
// Flags of a filtered operation.
constexpr int kOpPlan = 0x01;          // plan an index range
constexpr int kOpPageOrder = 0x02;     // scan cached pages first
constexpr int kOpDescending = 0x04;
constexpr int kOpIncludeStart = 0x08;  // the positioned entry is the first candidate
constexpr int kOpFirstHitOnly = 0x10;
constexpr int kOpStopAtMiss = 0x20;    // a miss after a hit ends the scan
constexpr int kOpHitNotSeen = 0x40;    // misses before the first hit do not end it
}  // namespace database

class TGdfCustomTableOp {
public:
  TGdfCustomTableOp() = default;
  virtual ~TGdfCustomTableOp();
  TGdfCustomTableOp(const TGdfCustomTableOp&) = delete;
  TGdfCustomTableOp& operator=(const TGdfCustomTableOp&) = delete;

  // The key text of the order in which rows come (empty: no index order).
  virtual void KeyText(std::string& text);
  virtual void Close();
  virtual void Open();
  // Moves to the next row; false at the end.
  virtual bool Next();

  std::string KeyText() {
    std::string t;
    KeyText(t);
    return t;
  }

  // The query's parameters, by name.
  int ParamCount() const { return static_cast<int>(params_.size()); }
  TScriptParam* ParamAt(int i) const { return ParamObject(i); }
  // Empty when i is out of range.
  void ParamName(int i, std::string& name) const;
  // nullptr when i is out of range.
  TScriptParam* ParamObject(int i) const;
  // nullptr when there are no parameters or none of the name.
  TScriptParam* ParamByName(const std::string& name) const;
  // Takes over the parameters of the compile that built the condition.
  void TakeParams(database::TScriptParams params) { params_ = std::move(params); }

  TGdfColumnSelection* Columns() const { return columns_.get(); }
  bool Done() const { return done_; }

protected:
  std::unique_ptr<TGdfColumnSelection> columns_;
  // The index whose key text describes the scan order.
  TGdfIndex* keyIndex_ = nullptr;
  database::TScriptParams params_;
  bool done_ = false;
};

class TGdfBasicTableOp : public TGdfCustomTableOp {
public:
  // itemClass nullptr: the list's class. names[0..highIndex] are column
  // texts compiled over that class.
  TGdfBasicTableOp(TGdfItemList* list, TGdfItemClass* itemClass, int highIndex, const std::vector<std::string>& names);
  ~TGdfBasicTableOp() override;

  void Close() override;
  void Open() override;
  bool Next() override;

  TGdfItemList* List() const { return list_; }
  TGdfItemClass* ItemClass() const { return itemClass_; }
  // An owned list is closed in its storage with the operation.
  void SetOwnsList(bool value) { ownsList_ = value; }
  bool Opened() const { return opened_; }

protected:
  TGdfItemList* list_;
  TGdfItemClass* itemClass_;
  bool ownsList_ = false;
  bool opened_ = false;
  bool firstFetch_ = false;
};

class TGdfFilteredTableOp : public TGdfBasicTableOp {
public:
  // condition nullptr: every record. index: the only candidate index
  // (nullptr: every attached index of the table).
  TGdfFilteredTableOp(TGdfItemList* list, int flags, TGdfIndex* index, TGdfItemClass* itemClass,
                      std::unique_ptr<TvNode> condition, int highIndex, const std::vector<std::string>& names);
  ~TGdfFilteredTableOp() override;

  void Close() override;
  void Open() override;
  bool Next() override;

  // Chooses the index range or identity lookup (run by Open with flags 1
  // and 2 when no plan exists).
  void Plan();
  // Positions the planned scan; field: the planned comparison's field,
  // whose opposite bound in the remaining condition then ends the range.
  void Position(TGdfField* field);

  int Flags() const { return flags_; }
  int ScanFlags() const { return scanFlags_; }
  // The index the current scan runs over (nullptr: the list itself).
  TGdfIndex* PlannedIndex() const { return scanIndex_; }
  // The index the plan chose (kept when values made a scan unplanned).
  TGdfIndex* PlanIndex() const { return planIndex_; }
  // 0 upper bound, 1 equality, 2 lower bound, -1 no index plan.
  int PlanMode() const { return planMode_; }
  // The current scan is one "$ID" lookup.
  bool IdentityLookup() const { return scanIdentity_; }
  bool PlanMade() const { return planned_; }
  // Comparisons that make the index filter of the current scan.
  int FilterCount() const { return static_cast<int>(scanFilter_.size()); }
  std::int64_t HitCount() const { return hits_; }
  TvNode* Condition() const { return condition_.get(); }
  // The table whose records the condition reads (nullptr for other lists).
  TGdfTable* Table() const { return table_; }

private:
  struct TFieldCompare {
    TvNode* Node;
    TGdfField* Field;
    std::uint8_t Mask;
    int Kind;
  };
  std::vector<TFieldCompare> CollectComparisons();
  bool PlanEquality(const std::vector<TFieldCompare>& comps);
  bool PlanBound(const std::vector<TFieldCompare>& comps, int mode);
  bool BoundAllowed(const TFieldCompare& c) const;
  bool IsLikeLowerBound(TvNode* node) const;
  // The stored key bytes of a comparison's value for a key field; false
  // when the value gives none.
  bool KeyValue(TvNode* compare, TGdfField* keyField, std::string& out) const;
  void Unplan();
  void StartScan();
  void OrderEvaluation();
  bool Step(TGdfItemList* list, GdfItemAddress& address, std::uint8_t*& item);
  bool Advance(GdfItemAddress& address, std::uint8_t*& item);
  bool AdvancePageOrder(GdfItemAddress& address, std::uint8_t*& item);
  bool PositionRecord(const GdfItemAddress& address, std::uint8_t* raw);
  void CollectCachedPages();
  bool Eval(TvNode* node) const;
  bool EvalAll(const std::vector<TvNode*>& nodes) const;
  TGdfItemList* Scanned() const;

  int flags_;
  int scanFlags_ = 0;
  TGdfIndex* givenIndex_;
  std::unique_ptr<TvNode> condition_;
  TGdfTable* table_ = nullptr;
  // Only records of the operation's class (a sub-class of the table's).
  bool restrictClass_ = false;
  // Plan (made once; the conjunction keeps every node).
  bool planned_ = false;
  std::vector<TGdfIndex*> candidates_;
  bool planIdentity_ = false;
  TGdfIndex* planIndex_ = nullptr;
  int planMode_ = -1;
  TGdfField* planField_ = nullptr;
  std::vector<TvNode*> filter_;  // key comparisons in key order
  std::size_t keyCount_ = 0;
  std::string scratch_;
  // The current scan.
  TGdfIndex* scanIndex_ = nullptr;
  bool scanIdentity_ = false;
  std::vector<TvNode*> scanFilter_;     // the scan condition of an index scan
  std::vector<TvNode*> scanRemaining_;  // evaluated on each record it passes
  // An unplanned scan evaluates the conjunction's children cheapest first.
  bool wholeCondition_ = true;
  std::vector<TvNode*> evalAll_;
  std::uint64_t stamp_ = 0;  // the change counter at the start of the Next call
  struct TScanShape {
    TGdfIndex* Index = nullptr;       // the scanned list as an index
    bool Entries = false;             // index entries that name table records
    TGdfTable* Records = nullptr;     // the table whose records the scan reads
    TGdfItemProvider* Provider = nullptr;
  };
  TScanShape scanShape_;
  GdfItemAddress found_ = NilItemAddress;
  bool foundValid_ = false;
  bool descending_ = false;
  bool firstPending_ = false;
  bool includeStart_ = false;
  GdfItemAddress at_ = NilItemAddress;
  GdfItemAddress start_ = NilItemAddress;
  bool hitSeen_ = true;
  std::int64_t hits_ = 0;
  // Page-order scan: cached pages (sorted) with their next links, then the
  // chain from FirstPg without them.
  struct TCachedPage {
    std::uint32_t Page;
    std::uint32_t Next;
  };
  // The cached page's entry (visited already), nullptr for another page.
  const TCachedPage* CachedPage(std::uint32_t page) const;
  bool pageOrder_ = false;
  std::vector<TCachedPage> cached_;
  std::size_t cachedPos_ = 0;
  bool inChain_ = false;
  bool exhausted_ = false;
  std::uint32_t page_ = 0xFFFFFFFF;
  int slot_ = -1;
};
