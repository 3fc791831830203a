#pragma once
// Data-set providers: each database layer contributes a component that
// creates data sets and data sources of its kind, describes them in the
// designer's lists and edits one in its own dialog. Live providers are
// listed in DatasetInterfaceList in creation order; the designer's dialogs
// find the provider of a data set through it.
//
// A provider class registers itself at the end of its constructor
// (RegisterDatasetInterface), when its DatasetClass can be asked; the base
// constructor only lists it.

#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/strings.h"

class TDataSet;
class TDataSource;
class TRuntimeComponentEditor;

using TOnDatasetEditEvent = TEvent<void(TComponent* owner, TDataSet* dataset, bool readOnly, bool& result)>;

class TbrbaseDatasetInterface : public TComponent {
  TV_CLASS(TbrbaseDatasetInterface)
public:
  explicit TbrbaseDatasetInterface(TComponent* owner);
  ~TbrbaseDatasetInterface() override;

  // Published.
  const std::string& MenuTitle() const { return menuTitle_; }
  void SetMenuTitle(const std::string& value) { menuTitle_ = value; }
  TEvent<void(TDataSet* dataSet)> AfterDatasetCreated;
  TEvent<void(TObject* sender)> AfterDatasourceCreated;
  // Replaces the provider's own dialog when set.
  TOnDatasetEditEvent OnDatasetEdit;

  // Filled by the data-set setup each time it opens. The engine dies after
  // every showing of the designer; the provider forgets it then.
  TRuntimeComponentEditor* RuntimeEditor() const { return runtimeEditor_; }
  void SetRuntimeEditor(TRuntimeComponentEditor* editor);
  TStringList FieldDisplayLabels;      // field name = display label
  TStringList AvailableDatabaseNames;
  TStringList AvailableTableNames;     // kept; the providers here do not read it
  TStringList IndexDisplayLabels;      // index name = display label

  // Virtual operations, in the order the designer's classes know them.
  virtual bool ExecuteEditDialog(TComponent* owner, TDataSet* dataSet, bool readOnly) = 0;
  // Raises "RuntimeEditor not assigned!" without an engine.
  virtual bool EditDataset(TComponent* owner, TDataSet* dataSet, bool readOnly);
  virtual TDataSet* CreateDataset(TComponent* owner);
  virtual TDataSource* CreateDataSource(TDataSet* dataSet);
  // Name, TAB, database and table name; " (closed)" for a closed data set.
  virtual std::string DescribeDataset(const TDataSet* dataSet);
  virtual const TClassInfo& DatasetClass() const = 0;
  virtual const TClassInfo& DataSourceClass() const;
  virtual std::string SuggestDatasetName(const TDataSet* dataSet);

  // Renames the data set (a blank name gives the next free default name);
  // a failure shows "RenameError" and keeps the old name. Never raises.
  void RenameDataset(TDataSet* dataSet, const std::string& newName);
  // Opens the data set; false (shown, and the data set left closed) when
  // it will not open.
  bool OpenDataset(TDataSet* dataSet);
  // The engine's runtime text of key, else the designer's default.
  std::string RuntimeText(const std::string& key) const;

protected:
  // Table providers name blank data sets after "DefaultTableName".
  virtual bool IsTableProvider() const { return false; }
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;

private:
  void ShowRuntimeText(const std::string& key, const std::string& arg) const;

  std::string menuTitle_ = "Dataset";
  TRuntimeComponentEditor* runtimeEditor_ = nullptr;
};

// A provider of tables: what it creates is read-only when it is.
class TbrbaseTableInterface : public TbrbaseDatasetInterface {
  TV_CLASS(TbrbaseTableInterface)
public:
  explicit TbrbaseTableInterface(TComponent* owner);
  bool ReadOnly = false;
  TDataSet* CreateDataset(TComponent* owner) override;

protected:
  bool IsTableProvider() const override { return true; }
};

// The live providers, in creation order.
const std::vector<TbrbaseDatasetInterface*>& DatasetInterfaceList();
// Lists the provider (once) and registers its data-set and data-source
// classes, and the framework's field classes, for streaming.
void RegisterDatasetInterface(TbrbaseDatasetInterface* provider);
void UnregisterDatasetInterface(TbrbaseDatasetInterface* provider);
// The first provider whose data sets the component is one of (derived
// classes count); null.
TbrbaseDatasetInterface* FindDatasetInterface(const TComponent* component);
// Only a query provider with parameter prompts would answer; there is none.
TbrbaseDatasetInterface* FindDatasetInterfaceOfKind(const TComponent* component);
// Its provider's description, else the component's name.
std::string DatasetDisplayName(const TComponent* component);
// Blanks become "_"; digits, ASCII letters and "_" remain; the rest goes.
std::string SanitizeComponentName(const std::string& s);
