/*
 * Implements the providers through which the designer creates, edits, names, opens and describes
 * datasets. A provider enters a shared list when constructed and leaves it when destroyed; lookups
 * walk that list for the provider whose dataset class fits a component. Creating or editing a
 * dataset needs a runtime editor set beforehand and throws without one. That editor also supplies
 * message texts, with the designer's own texts as fallback.
 */
#include "designer/data/dataset_interface.h"

#include <algorithm>

#include "database/store/gdf_exception.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/designer_texts.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_messages.h"
#include "designer/surface/runtime_editor.h"
#include "lists/text_utils.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_classes.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/db.h"
#include "platform/text.h"

namespace {

// The list is built on first use, so a provider constructed during static initialisation already
// finds it. It holds plain pointers and owns none of them; their order decides which provider a
// lookup finds first.
std::vector<TbrbaseDatasetInterface*>& Providers() {
  static std::vector<TbrbaseDatasetInterface*> list;
  return list;
}

constexpr const char* kNoEditor = "RuntimeEditor not assigned!";

// The database part of a description: long names keep their first 3 and
// last 12 bytes.
std::string ShortDatabaseName(const std::string& d) {
  // A longer name shrinks to 3 + 3 + 12 = 18 bytes, the same limit: "C:\data\projects\sales.db"
  // (25 bytes) becomes "C:\...cts\sales.db".
  if (d.size() <= 18) return d;
  return d.substr(0, 3) + "..." + d.substr(d.size() - 12);
}

}  // namespace

const TClassInfo& TbrbaseDatasetInterface::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TbrbaseDatasetInterface>("TbrbaseDatasetInterface", &TComponent::StaticClass())
          .Str("MenuTitle", &TbrbaseDatasetInterface::MenuTitle, &TbrbaseDatasetInterface::SetMenuTitle)
          .Event("AfterDatasetCreated", &TbrbaseDatasetInterface::AfterDatasetCreated)
          .Event("AfterDatasourceCreated", &TbrbaseDatasetInterface::AfterDatasourceCreated)
          .Event("OnDatasetEdit", &TbrbaseDatasetInterface::OnDatasetEdit)
          .Build();
  return info;
}

const TClassInfo& TbrbaseTableInterface::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TbrbaseTableInterface>("TbrbaseTableInterface", &TbrbaseDatasetInterface::StaticClass())
          .Bool("ReadOnly", &TbrbaseTableInterface::ReadOnly, &TbrbaseTableInterface::ReadOnly, false)
          .Build();
  return info;
}

TbrbaseDatasetInterface::TbrbaseDatasetInterface(TComponent* owner) : TComponent(owner) {
  auto& list = Providers();
  // Lists only the pointer; the dataset and data source classes are registered by
  // RegisterDatasetInterface.
  if (std::find(list.begin(), list.end(), this) == list.end()) list.push_back(this);
}

TbrbaseTableInterface::TbrbaseTableInterface(TComponent* owner) : TbrbaseDatasetInterface(owner) {
  SetMenuTitle("Table");
}

TbrbaseDatasetInterface::~TbrbaseDatasetInterface() {
  // Repeats the removal made in BeforeDestruction, which is harmless because removing an unlisted
  // pointer changes nothing. Clearing the editor then withdraws this object's free notification
  // from it.
  UnregisterDatasetInterface(this);
  SetRuntimeEditor(nullptr);
}

void TbrbaseDatasetInterface::BeforeDestruction() {
  // Leaves the list before the destructors run, so lookups made during destruction cannot return
  // this provider.
  UnregisterDatasetInterface(this);
  TComponent::BeforeDestruction();
}

void TbrbaseDatasetInterface::SetRuntimeEditor(TRuntimeComponentEditor* editor) {
  if (editor == runtimeEditor_) return;
  // The old editor must drop its notification before the pointer changes, or it would keep a
  // reference to this provider. The new one is asked to report its end, which Notification answers
  // by clearing runtimeEditor_.
  if (runtimeEditor_) runtimeEditor_->RemoveFreeNotification(this);
  runtimeEditor_ = editor;
  if (runtimeEditor_) runtimeEditor_->FreeNotification(this);
}

void TbrbaseDatasetInterface::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation == opRemove && component == runtimeEditor_) runtimeEditor_ = nullptr;
}

std::string TbrbaseDatasetInterface::RuntimeText(const std::string& key) const {
  if (runtimeEditor_) {
    const TStrings* messages = runtimeEditor_->RuntimeMessages();
    if (messages->IndexOfName(key) >= 0) return messages->Values(key);
  }
  return DesignerRuntimeText(key);
}

void TbrbaseDatasetInterface::ShowRuntimeText(const std::string& key, const std::string& arg) const {
  // An engine without the key (a host that set texts of its own) still
  // shows the designer's text rather than an unknown-key message.
  if (runtimeEditor_ && runtimeEditor_->RuntimeMessages()->IndexOfName(key) >= 0) {
    ShowRuntimeMessage(*runtimeEditor_->RuntimeMessages(), key, arg);
    return;
  }
  TStringList defaults;
  AssignDesignerRuntimeTexts(defaults);
  ShowRuntimeMessage(defaults, key, arg);
}

bool TbrbaseDatasetInterface::EditDataset(TComponent* owner, TDataSet* dataSet, bool readOnly) {
  if (!runtimeEditor_) throw Exception(kNoEditor);
  // The dataset needs a name before the dialog opens, because oldName is what the parameter
  // prompts are later renamed from.
  if (dataSet->Name().empty()) dataSet->SetName(UniqueComponentName(dataSet->Owner(), "Dataset", false));
  const std::string oldName = dataSet->Name();
  // A handler that leaves result alone counts as no change: the design is not marked modified. An
  // assigned handler replaces the built-in dialog entirely.
  bool result = false;
  if (OnDatasetEdit)
    OnDatasetEdit(owner, dataSet, readOnly, result);
  else
    result = ExecuteEditDialog(owner, dataSet, readOnly);
  // The dialog may have ended the engine's life (it listens for that).
  if (result && runtimeEditor_) runtimeEditor_->MarkModified(true);
  if (dataSet->Name().empty()) dataSet->SetName(UniqueComponentName(dataSet->Owner(), "Dataset", false));
  // Compares names whatever the result was, so a name changed during an edit that returned false
  // still reaches the module's prompts.
  if (dataSet->Name() != oldName)
    if (auto* module = dynamic_cast<TRuntimeDatamodule*>(dataSet->Owner()))
      module->RenameParamPrompts(oldName, dataSet->Name());
  return result;
}

TDataSet* TbrbaseDatasetInterface::CreateDataset(TComponent* owner) {
  if (!runtimeEditor_) throw Exception(kNoEditor);
  TPersistent* created = DatasetClass().CreateInstance(owner);
  auto* dataSet = dynamic_cast<TDataSet*>(created);
  if (!dataSet) {
    // An instance of the wrong class is released before the throw, since no caller will receive
    // it.
    if (auto* c = dynamic_cast<TComponent*>(created)) c->Free();
    throw Exception("Eine Datenmenge der Klasse " + DatasetClass().Name() + " kann nicht angelegt werden");
  }
  if (AfterDatasetCreated) AfterDatasetCreated(dataSet);
  return dataSet;
}

TDataSet* TbrbaseTableInterface::CreateDataset(TComponent* owner) {
  TDataSet* dataSet = TbrbaseDatasetInterface::CreateDataset(owner);
  // Runs after the base method and so after AfterDatasetCreated: the provider's ReadOnly overrides
  // what that handler set on the dataset.
  SetBoolPropByName(dataSet, "ReadOnly", ReadOnly);
  return dataSet;
}

TDataSource* TbrbaseDatasetInterface::CreateDataSource(TDataSet* dataSet) {
  // The source shares the dataset's owner; with a null dataset it has no owner.
  TPersistent* created = DataSourceClass().CreateInstance(dataSet ? dataSet->Owner() : nullptr);
  auto* source = dynamic_cast<TDataSource*>(created);
  if (!source) {
    delete created;
    throw Exception("Eine Datenquelle der Klasse " + DataSourceClass().Name() + " kann nicht angelegt werden");
  }
  // Linked before the event fires, so the handler already sees the source with its dataset.
  source->SetDataSet(dataSet);
  if (AfterDatasourceCreated) AfterDatasourceCreated(source);
  return source;
}

const TClassInfo& TbrbaseDatasetInterface::DataSourceClass() const { return TDataSource::StaticClass(); }

std::string TbrbaseDatasetInterface::DescribeDataset(const TDataSet* dataSet) {
  std::string text = dataSet->Name();
  const bool hasTable = HasPublishedProp(dataSet, "Tablename");
  // A dataset "Orders" on table "orders.db" gives "Orders", a tab and "C:\data\orders.db" for the
  // database "C:\data", or "SALES:orders.db" for the alias "SALES". The name is converted to
  // cp1252 before it is shortened, so the byte cut cannot split a character.
  if (hasTable && HasPublishedProp(dataSet, "DatabaseName")) {
    // A database file kept beyond cp1252 (as its UTF-8 bytes) shows with "?" in this engine text.
    const std::string d =
        ShortDatabaseName(text::Utf8ToCp1252(text::StoredPathToUtf8(GetStrPropByName(dataSet, "DatabaseName"))));
    // A path names its table after its own separator; an alias after ":".
    const char* separator = d.find('\\') != std::string::npos ? "\\" : d.find('/') != std::string::npos ? "/" : ":";
    text += "\t" + d + separator + GetStrPropByName(dataSet, "Tablename");
  } else if (hasTable) {
    text += "\t" + GetStrPropByName(dataSet, "Tablename");
  }
  if (!dataSet->Active()) text += " (closed)";
  return text;
}

std::string TbrbaseDatasetInterface::SuggestDatasetName(const TDataSet* dataSet) {
  if (HasPublishedProp(dataSet, "Tablename"))
    return SanitizeComponentName(FileNameWithoutExt(GetStrPropByName(dataSet, "Tablename")));
  return SanitizeComponentName(menuTitle_);
}

void TbrbaseDatasetInterface::RenameDataset(TDataSet* dataSet, const std::string& newName) {
  // Declared outside the try so that the error message can show the name actually attempted,
  // including a generated one.
  std::string name = newName;
  try {
    if (text::Trim(name).empty())
      name = UniqueComponentName(dataSet->Owner(), IsTableProvider() ? RuntimeText("DefaultTableName") : "Query", false);
    // Must be read before the rename, because the module needs the old name to find its
    // expressions. The new one is read back from the dataset.
    const std::string oldName = dataSet->Name();
    RenameDatasetComponent(dataSet, name);
    if (auto* module = dynamic_cast<TRuntimeDatamodule*>(dataSet->Owner()))
      module->RenameExpressionSQL(oldName, dataSet->Name());
  } catch (const std::exception&) {
    ShowRuntimeText("RenameError", name);
  }
}

bool TbrbaseDatasetInterface::OpenDataset(TDataSet* dataSet) {
  // Database and GDF errors show their own text; other standard exceptions go to HandleException
  // and then a general message. The specific handlers stand first because a std::exception handler
  // ahead of them would take any type derived from it. The caller learns of these failures only
  // through the false result.
  try {
    dataSet->Open();
    return true;
  } catch (const EDatabaseError& e) {
    ShowRuntimeError(ExceptionText(e));
  } catch (const EGdfException& e) {
    ShowRuntimeError(ExceptionText(e));
  } catch (const std::exception& e) {
    HandleException(e);
    ShowRuntimeText("Error activating query", {});
  }
  try {
    dataSet->Close();
  } catch (const std::exception&) {
    // it did not open; what is left to close does not matter
  }
  return false;
}

const std::vector<TbrbaseDatasetInterface*>& DatasetInterfaceList() { return Providers(); }

void RegisterDatasetInterface(TbrbaseDatasetInterface* provider) {
  auto& list = Providers();
  // A provider normally listed itself in its constructor; the check avoids a second entry and lets
  // one that was unregistered return at the end of the list.
  if (std::find(list.begin(), list.end(), provider) == list.end()) list.push_back(provider);
  RegisterDataClasses();
  RegisterClasses({&provider->DatasetClass(), &provider->DataSourceClass()});
}

void UnregisterDatasetInterface(TbrbaseDatasetInterface* provider) {
  auto& list = Providers();
  list.erase(std::remove(list.begin(), list.end(), provider), list.end());
}

TbrbaseDatasetInterface* FindDatasetInterface(const TComponent* component) {
  if (!component) return nullptr;
  // The first fit in list order wins. If one provider's dataset class derives from another's, a
  // component of the derived class goes to whichever was listed earlier.
  for (TbrbaseDatasetInterface* p : Providers())
    if (!p->IsDestroying() && component->InheritsFrom(p->DatasetClass())) return p;
  return nullptr;
}

TbrbaseDatasetInterface* FindDatasetInterfaceOfKind(const TComponent*) { return nullptr; }

std::string DatasetDisplayName(const TComponent* component) {
  if (!component) return {};
  auto* dataSet = dynamic_cast<const TDataSet*>(component);
  // Needs both a provider and a real TDataSet; a component lacking either shows its plain name.
  if (TbrbaseDatasetInterface* provider = FindDatasetInterface(component); provider && dataSet)
    return provider->DescribeDataset(dataSet);
  return component->Name();
}

std::string SanitizeComponentName(const std::string& s) {
  std::string out;
  // Works byte by byte: spaces become underscores and anything else outside ASCII letters, digits
  // and "_" is dropped, so "Sales 2-A" gives "Sales_2A". The result can be empty, may begin with a
  // digit and is not checked for uniqueness.
  for (char c : s) {
    if (c == ' ')
      out += '_';
    else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_')
      out += c;
  }
  return out;
}
