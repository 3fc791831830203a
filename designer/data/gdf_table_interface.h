#pragma once
// The provider of the object database's tables: report tables are TGTable
// data sets, edited in the table dialog (database, table, item class,
// index, master with linked fields, filter, table query, sort order). The
// dialog is a window of the designer's windows (SetGdfTableEditRunner); the
// steps it runs on the table are here, as plain functions over its values,
// with the pairing of linked fields and the index list.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "designer/data/dataset_interface.h"

class TDataSet;
class TDataSource;
class TGTable;

class TBRDesignGDFTableInterface : public TbrbaseTableInterface {
  TV_CLASS(TBRDesignGDFTableInterface)
public:
  explicit TBRDesignGDFTableInterface(TComponent* owner);

  // Published.
  std::string DatabaseName;          // offered first in the dialog
  bool DefaultDatabaseOnly = false;  // the dialog offers DatabaseName alone
  std::string SessionName;           // stored, not used

  // The table dialog over the table (EditGdfTable).
  bool ExecuteEditDialog(TComponent* owner, TDataSet* dataSet, bool readOnly) override;
  const TClassInfo& DatasetClass() const override;
};

// What the table dialog is opened with.
struct TGdfTableEditRequest {
  TComponent* Owner = nullptr;
  TGTable* Table = nullptr;
  std::string Caption;
  TBRDesignGDFTableInterface* Provider = nullptr;
  bool ReadOnly = false;
  // The report's data sources (the master candidates, the table's own left out).
  std::vector<TDataSource*> DataSources;
};
// Runs the dialog: true when the user accepted. Without a runner (no
// windows) nothing is edited and the answer is false.
using TGdfTableEditRunner = std::function<bool(const TGdfTableEditRequest& request)>;
TGdfTableEditRunner SetGdfTableEditRunner(TGdfTableEditRunner runner);
// Runs the table dialog for table (not through its data source, so a table
// without one is edited too).
bool EditGdfTable(const TGdfTableEditRequest& request);

// The dialog's values, as it shows them and as OK applies them.
struct TGdfTableEditValues {
  std::string Name;
  std::string DatabaseText;
  bool DatabaseEnabled = true;
  std::string TableName;
  std::string ClassName;
  std::optional<std::string> IndexName;  // the chosen index's name
  TDataSource* Master = nullptr;         // none chosen
  std::string LinkText;                  // master fields as display labels
  std::string Filter;
  std::string QueryText;
  std::string OrderBy;
  bool SortUseLocale = false;
};

// Before the dialog: a closed table gets its fields anew (labelled from the
// provider) and is opened when it names a table; errors are ignored.
void PrepareGdfTable(TGTable& table, const TBRDesignGDFTableInterface& provider);
// The dialog's values of the table (master and links from its master source).
TGdfTableEditValues GdfTableValues(const TGTable& table);
// OK: the values go into the table in the dialog's order; filter, query
// text and sort-order errors go to the application's exception hook and the
// next step runs; the table is opened at the end (OpenDataset).
void ApplyGdfTableEdit(TGTable& table, const TGdfTableEditValues& values, TBRDesignGDFTableInterface& provider);

// The index list of a probe table: (display text, index name) per index,
// the display text the provider's label, else primaryText for the unnamed
// index, else the name. Empty without a table name.
std::vector<std::pair<std::string, std::string>> GdfIndexChoices(TGTable& probe, const TStrings& indexLabels,
                                                                 const std::string& primaryText);

// The pairing of linked fields: the detail fields of the chosen index, in
// order, each paired with one master field label.
class TFieldLinkPairing {
public:
  // detailLabels and currentLinks are ";" lists; a link that is a master
  // label is taken while detail fields remain unpaired.
  void Setup(const std::string& detailLabels, const TDataSet* master, const std::string& currentLinks);
  const std::vector<std::string>& DetailFields() const { return details_; }
  const std::vector<std::string>& MasterLabels() const { return masters_; }
  const std::vector<std::string>& Chosen() const { return chosen_; }
  // "detail -> master" per chosen pair.
  std::vector<std::string> PairLines() const;
  // The master labels not chosen yet.
  std::vector<std::string> Offered() const;
  // The next unpaired detail field ("" when all are paired).
  std::string NextDetail() const;
  bool CanAdd() const { return chosen_.size() < details_.size(); }
  bool CanClear() const { return !chosen_.empty(); }
  // Pairs the next detail field with masterLabel (ignored when it is not
  // offered or nothing is left to pair).
  void Add(const std::string& masterLabel);
  void Clear() { chosen_.clear(); }
  // The chosen master labels joined with ";".
  std::string Result() const;

private:
  std::vector<std::string> details_, masters_, chosen_;
};

// A ";" list split at every ";" (an empty text has no parts).
std::vector<std::string> SplitSemicolonList(const std::string& list);
