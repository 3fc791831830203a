#pragma once
// TGTable: the data set over one table of the object database. Beyond
// TGDataSet it orders by any list of fields (OrderBy: an index that serves
// the order, else a temporary "IDX$" index in the system's temporary
// storage), restricts the rows to one item class (RestrictToStructure) and
// follows a master data set through a range on its detail index.
//
// Order text: sort fields separated by ";", optionally "|" and the sort
// fields that sort descending ("Name;Date|Date").

#include <memory>
#include <string>
#include <vector>

#include "database/dataset/g_data_set.h"
#include "database/dataset/g_table_query.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"

class TGdfTable;
class TGTable;
class TGTableQuery;

using TOnOrderByChangeNotify = TEvent<void(TGDataSet* sender, const std::string& newOrder, TaItemAdrList* refList)>;

// The link between the master's data source and a detail table.
class TGMasterDataLink : public TDetailDataLink {
public:
  // Ends the detail table's edit before the master moves.
  explicit TGMasterDataLink(TGTable* table) : table_(table) { SetChecksBrowseMode(true); }
  TDataSet* DetailDataSet() const override;
  const std::string& FieldNames() const { return fieldNames_; }
  void SetFieldNames(const std::string& names);
  // The master data set's fields named by FieldNames.
  const std::vector<TField*>& Fields() const { return fields_; }

  std::function<void()> OnMasterChange;
  std::function<void()> OnMasterDisable;

protected:
  void ActiveChanged() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;
  void CheckBrowseMode() override;

private:
  void RebuildFields();
  TGTable* table_;
  std::string fieldNames_;
  std::vector<TField*> fields_;
};

class TGTable : public TGDataSet {
  TV_CLASS(TGTable)
public:
  explicit TGTable(TComponent* owner);
  ~TGTable() override;

  const std::string& DetailFields() const { return detailFields_; }
  void SetDetailFields(const std::string& text);
  std::string MasterFields() const { return link_->FieldNames(); }
  void SetMasterFields(const std::string& text);
  TDataSource* MasterSource() const { return link_->DataSource(); }
  void SetMasterSource(TDataSource* source);
  const std::string& OrderBy() const { return orderBy_; }
  void SetOrderBy(const std::string& text);
  void SetTableName(const std::string& name) override;
  bool RestrictToStructure() const { return restrictToStructure_; }
  void SetRestrictToStructure(bool value);
  TGTableQuery* TableQuery() const { return query_.get(); }
  // Copies the given query's settings (the table keeps its own query).
  void SetTableQuery(TGTableQuery* query);
  TOnOrderByChangeNotify OnOrderByChange;
  // Assigns the filter handler; an assigned handler switches Filtered on.
  void SetOnFilterRecord(std::function<void(TDataSet* dataSet, bool& accept)> handler);

  // The opened table with its provider on the current address.
  TGdfTable* OpenedTable();
  // The order text of an index ("" for none).
  static std::string IndexOrderText(TGdfIndex* index);
  // Whether an index order serves a requested order (see the .cpp).
  static bool OrderMatches(const std::string& requested, const std::string& indexOrder, bool withDirections);
  TGdfIndex* DetailIndex() const { return detailIndex_; }
  TGdfIndex* TemporaryIndex() const { return tempIndex_; }
  int DetailRangeState() const { return rangeState_; }
  bool OrderFlag() const { return orderFlag_; }

  TDataSource* GetDataSource() const override { return MasterSource(); }
  void GetDetailLinkFields(std::vector<TField*>& masterFields, std::vector<TField*>& detailFields) override;
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override;
  bool Locate(const std::string& keyFields, const Variant& keyValues, TLocateOptions options) override;

  void MasterChanged();
  void CancelDetailRange();

protected:
  void CloseForReconnect() override;
  void CollectIndexes(std::vector<TGdfIndex*>& list) override;
  bool RecordInStructure() override;
  void ApplyFilterSuffix() override;
  void OpenData() override;
  void SetIndex(TGdfIndex* index) override;
  void DataChanged() override;
  bool AcceptList(TGdfItemList* list) override;
  void ListRefused() override;
  void InternalClose() override;
  void FreeList() override;
  void InternalPost() override;
  void InternalGotoBookmark(const TBookmark& bookmark) override;
  bool AcceptRecord(const GdfItemAddress& address) override;
  bool CurrentVisible(const GdfItemAddress& address) override;
  void Loaded() override;

private:
  friend class TGMasterDataLink;
  void BeginDetailRange();
  void ApplyMasterValues(const std::vector<TField*>& masterFields);
  void EndDetailRange();
  void DropTemporaryIndex();
  // Creates the temporary index for an order; false when none was made.
  bool MakeTemporaryIndex(const std::string& text);
  TGdfIndex* CreateTemporaryIndex(const std::string& name, const std::vector<std::pair<std::string, bool>>& keys);
  bool InDetailRange(const GdfItemAddress& address, int& where);
  // The entry (whole key) steps entries before the record's entry in the
  // index, moving no further than the first entry and then one on; empty
  // when the record has no entry.
  static std::string KeyBefore(TGdfIndex& index, const GdfItemAddress& record, int steps);

  friend class TGTableQuery;
  std::unique_ptr<TGMasterDataLink> link_;
  std::unique_ptr<TGTableQuery> query_;
  TGdfIndex* detailIndex_ = nullptr;
  TGdfIndex* tempIndex_ = nullptr;
  std::unique_ptr<TGdfPersistentObject> ownedTempIndex_;
  std::string tempIndexName_;
  bool orderFlag_ = false;
  int rangeState_ = 0;
  // The master's leading key value is null: the range holds nothing.
  bool emptyRange_ = false;
  std::string savedOrder_;
  std::string detailFields_;
  std::string orderBy_;
  bool restrictToStructure_ = false;
};
