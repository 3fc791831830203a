#pragma once
// TGTableQuery: the query every TGTable owns. While active, the table shows
// the query's own address list instead of its order: the records that
// satisfy QueryText (a condition of the query language, which may hold
// parameters), sorted by OrderBy through sort keys kept as the entries'
// link texts.

#include <map>
#include <memory>
#include <string>

#include "database/dataset/g_item_adr_list_sorter.h"
#include "database/store/item_adr_list.h"
#include "platform/component/component.h"
#include "platform/variant.h"

class TGTable;
class TGdfFilteredTableOp;

class TGTableQuery : public TPersistent {
  TV_CLASS(TGTableQuery)
public:
  explicit TGTableQuery(TGTable* table);
  ~TGTableQuery() override;

  bool Active() const { return active_; }
  void SetActive(bool value);
  TGTable* Table() const { return table_; }
  const std::string& OrderBy() const { return orderBy_; }
  void SetOrderBy(const std::string& text);
  const std::string& QueryText() const { return queryText_; }
  void SetQueryText(const std::string& text);
  bool UseAllwaysForSort() const { return useAllwaysForSort_; }
  void SetUseAllwaysForSort(bool value) { useAllwaysForSort_ = value; }
  bool UseLocale() const { return useLocale_; }
  void SetUseLocale(bool value);
  // Copies UseAllwaysForSort, QueryText and OrderBy from another query.
  void Assign(const TPersistent* source) override;

  // Used by the table.
  TaItemAdrList& List() { return list_; }
  TGdfFilteredTableOp* Operation() const { return op_.get(); }
  TGItemAdrListSorter& Sorter() { return sorter_; }
  void PrepareQuery(const std::string& text, const std::string& order, bool store);
  void RunQuery();
  // The records of the operation into the own list (emptied unless keep);
  // the number of records.
  int CollectRecords(bool keep);
  void SortList(const std::string& order, TaItemAdrList* list);
  void SaveParamValues();
  bool HasSavedValues() const { return !saved_.empty(); }
  // Moves the entry at position to its sorted place after a post; position
  // becomes the new place, or -1 when the entry stays.
  void ResortEntry(int& position);
  void ResetQuery();
  // Whether the table shows the query's list.
  bool Shown() const;

private:
  friend class TGTable;
  std::string KeyOf(const GdfItemAddress& address);
  bool Streaming() const;

  TGTable* table_;
  bool active_ = false;
  std::string orderBy_;
  std::string queryText_;
  bool useAllwaysForSort_ = false;
  bool useLocale_ = false;
  std::unique_ptr<TGdfFilteredTableOp> op_;
  TaItemAdrList list_{nullptr};
  TGItemAdrListSorter sorter_;
  std::map<std::string, Variant> saved_;
};
