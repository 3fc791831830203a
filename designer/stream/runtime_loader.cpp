#include "designer/stream/runtime_loader.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "designer/stream/dataset_fields.h"
#include "designer/stream/definition_fixups.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/designer_texts.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_classes.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

namespace {

// The designer's query class is stored under the platform's query class.
constexpr std::string_view kDesignerQueryClass = "TBRDWQuery";
constexpr std::string_view kStoredQueryClass = "TQuery";

// Reads a field's content (a blob's bytes, else its text) into memory.
void FieldToStream(TField* field, TMemoryStream& stream) {
  if (!field) throw EReadError("Kein Feld zum Lesen der Definition");
  if (auto* blob = component::DynamicCast<TBlobField>(field))
    blob->SaveToStream(stream);
  else
    stream.WriteString(field->AsString());
  stream.SetPosition(0);
}

// The largest definition file read: far above a report with its pictures,
// low enough that a wrong file costs no memory.
constexpr std::int64_t kMaxDefinitionFileSize = std::int64_t{256} << 20;

// A definition file, read whole: the readers step back and forth, and a
// definition is small. A missing file raises the platform's open error.
std::string DefinitionFile(const std::string& fileName) {
  if (std::optional<std::string> bytes = platform::ReadWholeFile(fileName, kMaxDefinitionFileSize))
    return std::move(*bytes);
  platform::TFileHandle missing(fileName, platform::FileMode::ReadOnly);  // raises EFOpenError
  return {};
}

}  // namespace

void RegisterRuntimeLoaderClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPropertyAddonClasses();
    // Every data module holds the platform's data sources and fields: the
    // loader reads them back whether or not a provider made them known.
    RegisterDataClasses();
    RegisterClasses({&TRuntimeDatamodule::StaticClass(), &TComponentFileHeader::StaticClass()});
  });
}

const TClassInfo& TRuntimeComponentLoader::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TRuntimeComponentLoader>("TRuntimeComponentLoader", &TComponent::StaticClass())
          .Object<TWinControl>("ParentControl", &TRuntimeComponentLoader::ParentControl,
                               &TRuntimeComponentLoader::SetParentControl)
          .Bool("ScriptsEnabled", &TRuntimeComponentLoader::ScriptsEnabled, &TRuntimeComponentLoader::ScriptsEnabled,
                false)
          .Object<TStrings>("RuntimeMessages", [](const TRuntimeComponentLoader& l) { return l.RuntimeMessages(); },
                            &TRuntimeComponentLoader::SetRuntimeMessages)
          .Str("Version", &TRuntimeComponentLoader::Version, &TRuntimeComponentLoader::SetVersion)
          .Stored(false)
          .Bool("UseDatamodules", &TRuntimeComponentLoader::UseDatamodules, &TRuntimeComponentLoader::UseDatamodules,
                false)
          .Event("BeforeOpenDatasets", &TRuntimeComponentLoader::BeforeOpenDatasets)
          .Event("BeforeOpenDataset", &TRuntimeComponentLoader::BeforeOpenDataset)
          .Event("OnCalcFields", &TRuntimeComponentLoader::OnCalcFields)
          .Event("OnDatamoduleLoaded", &TRuntimeComponentLoader::OnDatamoduleLoaded)
          .Build();
  return info;
}

TRuntimeComponentLoader::TRuntimeComponentLoader(TComponent* owner) : TComponent(owner) {
  RegisterRuntimeLoaderClasses();
  addons_ = component::Create<TPropertyAddons>(this);
  CreateDefaultDatamodule();
  header_.reset(new TComponentFileHeader(nullptr));  // freed by the loader
  header_->SetName("Header");
  loader_ = component::Create<TComponentLoader>(this);
  loader_->OnError = [this](TReader& r, const std::string& message, bool& handled) {
    ReaderErrorNoted(r, message, handled, readingDatamodule_);
  };
  loader_->OnSetName = [this](TReader& r, TComponent* c, std::string& name) { ReaderSetName(r, c, name); };
}

TRuntimeComponentLoader::~TRuntimeComponentLoader() {
  if (parentControl_) parentControl_->RemoveFreeNotification(this);
  if (databaseOwner_) databaseOwner_->RemoveFreeNotification(this);
  datamodules_.clear();
}

void TRuntimeComponentLoader::SetRuntimeMessages(TStrings* value) {
  if (value) runtimeMessages_.Assign(value);
}

void TRuntimeComponentLoader::SetDatabaseOwner(TComponent* value) {
  if (databaseOwner_ == value) return;
  if (databaseOwner_) databaseOwner_->RemoveFreeNotification(this);
  databaseOwner_ = value;
  if (value) value->FreeNotification(this);
}

TRuntimeDatamodule* TRuntimeComponentLoader::DatamoduleAt(int index) const {
  if (index < 0 || index >= DatamoduleCount())
    throw EListError("Listenindex \xFC" "berschreitet das Maximum (" + std::to_string(index) + ")");
  return datamodules_[static_cast<std::size_t>(index)].get();
}

bool TRuntimeComponentLoader::IsAddonFlagSet(const TComponent* component, std::string_view name) const {
  return addons_ && addons_->GetBoolValue(component, name);
}

void TRuntimeComponentLoader::Notification(TComponent* component, TOperation operation) {
  TComponent::Notification(component, operation);
  if (operation != opRemove || (component != parentControl_ && component != databaseOwner_)) return;
  if (!component->IsDestroying()) {
    FreeNotification(component);  // only re-owned: keep hearing of it
    return;
  }
  if (component == parentControl_) WriteParentControl(nullptr);
  if (component == databaseOwner_) databaseOwner_ = nullptr;
}

// --- virtual operations --------------------------------------------------------

void TRuntimeComponentLoader::HookLoadedDatasets(TComponent* root) {
  if (!root) return;
  for (TComponent* c : std::vector<TComponent*>(root->ComponentList())) {
    auto* dataSet = component::DynamicCast<TDataSet>(c);
    if (!dataSet) continue;
    dataSet->OnCalcFields = OnCalcFields;
    if (BeforeOpenDataset) BeforeOpenDataset(dataSet);
  }
  if (BeforeOpenDatasets) BeforeOpenDatasets(root);
}

void TRuntimeComponentLoader::WriteParentControl(TWinControl* value) {
  if (parentControl_ == value) return;
  if (parentControl_) parentControl_->RemoveFreeNotification(this);
  parentControl_ = value;
  if (value) value->FreeNotification(this);
}

void TRuntimeComponentLoader::CreateDefaultDatamodule() {
  std::unique_ptr<TRuntimeDatamodule, component::ComponentDeleter> module(new TRuntimeDatamodule(nullptr));
  try {
    module->SetName("RuntimeDatamodule");
  } catch (const Exception&) {
    // An unnamed module still works; references get it by the reader's rule.
  }
  datamodules_.insert(datamodules_.begin(), std::move(module));
}

void TRuntimeComponentLoader::ReaderError(TReader&, const std::string&, bool& handled) { handled = true; }

void TRuntimeComponentLoader::ReaderErrorNoted(TReader& reader, const std::string& message, bool& handled,
                                               bool datasets) {
  ReaderError(reader, message, handled);
  // What is passed over is lost to the report and to a save: noted, so
  // that the hosts can say what. An error not handled fails the read.
  const TReader::TSkippedComponent* component = reader.SkippedComponent();
  const TReader::TSkippedProperty* property = reader.SkippedProperty();
  if (!handled || (!component && !property)) return;
  if (!readLoss_) readLoss_ = TDefinitionReadLoss{loadingFileName_};
  if (component)
    (datasets ? readLoss_->Datasets : readLoss_->Elements)
        .push_back({component->Name, component->ClassName, {}, component->UnknownClass ? std::string() : message});
  else
    readLoss_->Elements.push_back({property->ComponentName, property->ClassName, property->Name,
                                   property->UnknownProperty ? std::string() : property->Reason});
}

void TRuntimeComponentLoader::ReaderSetName(TReader&, TComponent*, std::string& name) {
  if (name.empty()) return;
  name = UniqueComponentName(parentControl_ ? parentControl_->Owner() : nullptr, name, true);
}

void TRuntimeComponentLoader::ApplyReadFixups(TMemoryStream& text) {
  std::string s = text.DataString();
  const std::string original = s;
  TRuntimeDatamodule* module = datamodules_.empty() ? nullptr : datamodules_.front().get();
  if (module && !datamoduleStoredName_.empty() && module->Name() != datamoduleStoredName_)
    s = designer::ReplaceReferenceRoot(s, datamoduleStoredName_, module->Name());
  if (databaseOwner_) s = designer::ReplaceReferenceOwner(s, "DatabaseOwner", databaseOwner_->Name());
  s = designer::ReplaceObjectClass(s, kDesignerQueryClass, kStoredQueryClass);
  if (s == original) return;
  text.Clear();
  text.WriteString(s);
  text.SetPosition(0);
}

void TRuntimeComponentLoader::ReadHeaderStream(TStream& stream) {
  designer::THourglass hourglass;
  loader_->BeforeComponentRead = nullptr;  // the header is the host's text, never rewritten
  loader_->AfterComponentRead = nullptr;
  loader_->ReadComponentStream(header_.get(), stream);
  if (OnLoadUserData && !header_->UserData.empty()) {
    TMemoryStream data(header_->UserData);
    OnLoadUserData(data);
  }
}

void TRuntimeComponentLoader::ReadDatamoduleStream(TStream& stream) {
  designer::THourglass hourglass;
  TRuntimeDatamodule* module = DatamoduleAt(0);
  module->SetName({});
  datamoduleStoredName_.clear();
  struct Reading {
    bool& flag;
    explicit Reading(bool& f) : flag(f) { flag = true; }
    ~Reading() { flag = false; }
  } reading{readingDatamodule_};
  loader_->BeforeComponentRead = [this](TMemoryStream& text) {
    datamoduleStoredName_ = designer::RootNameOfText(text.DataString());
    ApplyReadFixups(text);
  };
  loader_->AfterComponentRead = [this](TComponent* root) { HookLoadedDatasets(root); };
  loader_->ReadComponentStream(module, stream);
}

void TRuntimeComponentLoader::ReadFormStream(TStream& stream) {
  if (!parentControl_) throw EReadError("Kein Zielsteuerelement zum Lesen des Formulars");
  designer::THourglass hourglass;
  struct TrackAgain {
    TPropertyAddons* addons;
    ~TrackAgain() { addons->SetTrackRemovals(true); }
  } trackAgain{addons_};
  loader_->BeforeComponentRead = [this](TMemoryStream& text) { ApplyReadFixups(text); };
  loader_->AfterComponentRead = nullptr;
  // Cleared before the form: the lock flags and groups that older
  // definitions keep in the elements themselves become add-ons while it is
  // read, and stay.
  addons_->Clear();
  loader_->ReadComponentStream(parentControl_, stream);
  if (stream.Position() < stream.Size()) {
    loader_->AfterComponentRead = [this](TComponent* root) { RedirectAddonReferences(root); };
    struct Unhook {
      TComponentLoader* loader;
      ~Unhook() { loader->AfterComponentRead = nullptr; }
    } unhook{loader_};
    loader_->ReadComponentStream(addons_, stream);
    addons_->RemoveOrphans();
  }
}

void TRuntimeComponentLoader::RedirectAddonReferences(TComponent* root) {
  if (!databaseOwner_ || !Owner()) return;
  std::vector<std::string> names;
  GetFixupReferenceNames(root, names);
  for (const std::string& name : names)
    if (!component::SameText(name, databaseOwner_->Name())) RedirectFixupReferences(root, name, Owner()->Name());
}

void TRuntimeComponentLoader::ReadFromFile(const std::string& fileName, void (TRuntimeComponentLoader::*read)(TStream&)) {
  TMemoryStream stream(DefinitionFile(fileName));
  loadingFileName_ = fileName;
  struct Clear {
    std::string& name;
    ~Clear() { name.clear(); }
  } clear{loadingFileName_};
  (this->*read)(stream);
  fileName_ = fileName;
}

void TRuntimeComponentLoader::ReadFormFile(const std::string& fileName) {
  ReadFromFile(fileName, &TRuntimeComponentLoader::ReadFormStream);
}

void TRuntimeComponentLoader::ReadFormBlob(TField* blobField) {
  TMemoryStream stream;
  FieldToStream(blobField, stream);
  ReadFormStream(stream);
}

void TRuntimeComponentLoader::LoadReportStream(TStream& stream) {
  ClearAll();
  ReadHeaderStream(stream);
  // Read as far as it is understood: what the reader passes over is noted
  // in the read loss, and the hosts say so.
  const std::size_t headerLosses = readLoss_ ? readLoss_->Elements.size() : 0;
  try {
    ReadDatamoduleStream(stream);
  } catch (const Exception& e) {
    // A damaged data module: the report form still loads, its elements
    // unbound; the hosts tell the user, and a save asks first. A module
    // that was read but whose data set failed to open holds its data sets:
    // that failure is the data set's, told when they are opened again.
    if (DatamoduleAt(0)->ComponentList().empty()) {
      if (!readLoss_) readLoss_ = TDefinitionReadLoss{loadingFileName_};
      readLoss_->DatamoduleUnread = true;
      readLoss_->Reason = e.Message();
      // Nothing of the module is there: what it lost on the way is no news.
      readLoss_->Datasets.clear();
      readLoss_->Elements.resize(headerLosses);
    }
  }
  ReadFormStream(stream);
  // The module keeps no reader's suffix: Name_n becomes Name, or Name and
  // the smallest number no form or data module bears.
  TRuntimeDatamodule* module = DatamoduleAt(0);
  const std::string name = module->Name();
  const auto underscore = name.find('_');
  if (underscore == std::string::npos) return;
  std::string base = name.substr(0, underscore);
  while (!base.empty() && base.back() >= '0' && base.back() <= '9') base.pop_back();
  if (base.empty()) return;
  std::string plain = base;
  for (int n = 1; component::FindFormOrDatamodule(plain); ++n) plain = base + std::to_string(n);
  module->SetName(plain);
}

void TRuntimeComponentLoader::LoadReportBlob(TField* blobField) {
  TMemoryStream stream;
  FieldToStream(blobField, stream);
  LoadReportStream(stream);
}

void TRuntimeComponentLoader::LoadReportFile(const std::string& fileName) {
  ReadFromFile(fileName, &TRuntimeComponentLoader::LoadReportStream);
}

void TRuntimeComponentLoader::ClearReportControls() {
  if (!parentControl_) return;
  while (parentControl_->ControlCount() > 0) parentControl_->Controls(parentControl_->ControlCount() - 1)->Free();
}

void TRuntimeComponentLoader::ResetDatamodules() {
  datamodules_.clear();
  CreateDefaultDatamodule();
}

void TRuntimeComponentLoader::ClearAll() {
  ClearReportControls();
  ResetDatamodules();
  openFailures_.clear();
  openFailuresReport_.clear();
  readLoss_.reset();
}

void TRuntimeComponentLoader::CollectDataSources(std::vector<TDataSource*>& list, TComponent* owner) {
  if (!owner) return;
  for (TComponent* c : owner->ComponentList()) {
    auto* source = component::DynamicCast<TDataSource>(c);
    if (!source || source->Name().starts_with("__") || !source->DataSet()) continue;
    if (std::find(list.begin(), list.end(), source) == list.end()) list.push_back(source);
  }
}

void TRuntimeComponentLoader::ListDataSources(std::vector<TDataSource*>& list) {
  for (auto& module : datamodules_) CollectDataSources(list, module.get());
  if (UseDatamodules)
    for (TComponent* c : component::GlobalComponents())
      if (c->Is<TDataModule>()) CollectDataSources(list, c);
  CollectDataSources(list, databaseOwner_);
}

void TRuntimeComponentLoader::ReopenDatasets(const TStrings* labels) {
  openFailures_.clear();
  openFailuresReport_ = loadingFileName_;
  TRuntimeDatamodule* module = DatamoduleAt(0);
  const std::vector<TComponent*> components = module->ComponentList();
  for (auto it = components.rbegin(); it != components.rend(); ++it) {
    auto* dataSet = component::DynamicCast<TDataSet>(*it);
    if (!dataSet || dataSet->Owner() != module || dataSet->Active()) continue;
    // A closed data set prints as an empty one: the hosts must hear why.
    const auto fail = [&](const std::string& message) {
      std::string reason = message;
      if (DatasetOpenFailureReason) {
        try {
          reason = DatasetOpenFailureReason(dataSet, message);
        } catch (const std::exception& e) {
          // The database's message still says what went wrong.
          reason = message + "\n" + ExceptionTextCp1252(e);
        }
      }
      TDatasetOpenFailure failure{dataSet->Name(), {}, reason};
      if (HasPublishedProp(dataSet, "TableName")) failure.TableName = GetStrPropByName(dataSet, "TableName");
      openFailures_.insert(openFailures_.begin(), std::move(failure));
    };
    try {
      for (int i = dataSet->Fields().Count(); i-- > 0;)
        if (dataSet->Fields()[i]->FieldKind() == fkData) dataSet->Fields()[i]->Free();
      CreateFieldsWithLabels(dataSet, nullptr);
      try {
        dataSet->Open();
      } catch (const Exception& e) {
        fail(e.Message());
        while (dataSet->Fields().Count() > 0) dataSet->Fields()[dataSet->Fields().Count() - 1]->Free();
        CreateFieldsWithLabels(dataSet, labels);
      }
    } catch (const Exception& e) {
      // One data set that cannot be prepared does not keep the others closed.
      if (openFailures_.empty() || openFailures_.front().DatasetName != dataSet->Name()) fail(e.Message());
    }
  }
}

std::string DatasetOpenFailureText(const TStrings& messages, const std::string& report,
                                   const std::vector<TDatasetOpenFailure>& failures) {
  // A host's own texts may lack the key: the designer's text stands in.
  TStringList defaults;
  const TStrings* texts = &messages;
  if (messages.IndexOfName("Error opening database") < 0) {
    AssignDesignerRuntimeTexts(defaults);
    texts = &defaults;
  }
  std::string text = "Report " + report + ":";
  for (const TDatasetOpenFailure& f : failures) {
    text += "\n\n" + RuntimeMessageText(*texts, "Error opening database",
                                        f.TableName.empty() ? f.DatasetName : f.TableName);
    text += "\nDatenmenge: " + f.DatasetName;
    if (!f.Reason.empty()) text += "\n" + f.Reason;
  }
  return text;
}

namespace {

// Names and messages of the stream (stored code page) in a text made in UTF-8.
std::string Shown(const std::string& cp1252) { return text::Cp1252ToUtf8(cp1252); }

// A component passed over by its name and class: "PhoneLog (Klasse TGTablx".
std::string SkippedNameAndClass(const TSkippedItem& c) {
  return (c.Name.empty() ? std::string("(ohne Namen)") : Shown(c.Name)) + " (Klasse " + Shown(c.ClassName);
}

// One item passed over: a component by its name and class, a property by
// its name and its component's; and why.
std::string SkippedLine(const TSkippedItem& c) {
  if (c.Property.empty()) {
    if (c.Reason.empty()) return SkippedNameAndClass(c) + ", die dieses Programm nicht kennt)";
    return SkippedNameAndClass(c) + "): " + Shown(c.Reason);
  }
  const std::string line = "Eigenschaft " + Shown(c.Property) + " von " + SkippedNameAndClass(c) + ")";
  return c.Reason.empty() ? line + ", die dieses Programm nicht kennt" : line + ": " + Shown(c.Reason);
}

// "Es fehlt:" or "Es fehlen:" and a line for each item.
std::string MissingLines(const std::vector<TSkippedItem>& items) {
  std::string text = items.size() == 1 ? "Es fehlt:" : "Es fehlen:";
  for (const TSkippedItem& c : items) text += "\n" + SkippedLine(c);
  return text;
}

// What the report lacks: its data sets (not read, or which), then its
// elements and properties.
std::string MissingText(const TDefinitionReadLoss& loss) {
  std::string text;
  if (loss.DatamoduleUnread)
    text = "Die Datenmengen der Reportdatei können nicht gelesen werden.\n" +
           (loss.Reason.empty() ? std::string("(ohne Angabe des Grundes)") : Shown(loss.Reason));
  else if (!loss.Datasets.empty())
    text = "Die Datenmengen der Reportdatei können nur zum Teil gelesen werden. " + MissingLines(loss.Datasets);
  if (!loss.Elements.empty())
    text += (text.empty() ? "" : "\n\n") +
            std::string("Elemente und Eigenschaften der Reportdatei können nur zum Teil gelesen werden. ") +
            MissingLines(loss.Elements);
  return text;
}

// Where a report file of a newer version is best used: there.
constexpr const char* kNewerVersion = "Stammt die Reportdatei aus einer neueren Programmversion, ";

}  // namespace

TMessageText ReadLossLoadText(const std::string& report, const TDefinitionReadLoss& loss) {
  std::string text = "Report " + report + ": " + MissingText(loss) + "\n\n";
  if (loss.DatamoduleUnread)
    text += "Der Report ist ohne seine Datenmengen geöffnet; seine Felder sind an keine Tabelle gebunden. "
            "Bitte stellen Sie die Reportdatei aus einer Sicherung wieder her, oder legen Sie die Datenmengen neu "
            "an, bevor Sie den Report speichern.";
  else if (loss.DatasetsLost())
    text += std::string("Der Report ist ohne sie geöffnet; was an sie gebunden ist, bleibt leer. ") + kNewerVersion +
            "bearbeiten Sie sie bitte dort. Sonst stellen Sie sie aus einer Sicherung wieder her, oder legen Sie die "
            "fehlenden Datenmengen neu an, bevor Sie den Report speichern.";
  else
    text += std::string("Der Report ist ohne diese Teile geöffnet und wird ohne sie gedruckt. ") + kNewerVersion +
            "bearbeiten Sie sie bitte dort. Sonst stellen Sie die Reportdatei aus einer Sicherung wieder her; "
            "speichern Sie den Report hier, fehlen diese Teile auch in der Datei.";
  return TMessageText::FromUtf8(std::move(text));
}

TMessageText ReadLossPrintText(const std::string& report, const TDefinitionReadLoss& loss) {
  std::string text = "Report " + report + (loss.DatasetsLost() ? " wird nicht gedruckt: " : " wird unvollständig gedruckt: ") +
                     MissingText(loss) + "\n\n";
  if (loss.DatamoduleUnread)
    text += "Ohne sie würde der Report nur leere Felder drucken. Bitte stellen Sie die Reportdatei aus einer "
            "Sicherung wieder her, oder öffnen Sie den Report im Designer und legen Sie die Datenmengen neu an.";
  else if (loss.DatasetsLost())
    text += std::string("Ohne sie würde der Report ihre Felder leer drucken. ") + kNewerVersion +
            "drucken Sie sie bitte dort. Sonst stellen Sie sie aus einer Sicherung wieder her, oder öffnen Sie den "
            "Report im Designer und legen Sie die fehlenden Datenmengen neu an.";
  else
    text += std::string("Der Ausdruck enthält diese Teile nicht. ") + kNewerVersion +
            "drucken Sie sie bitte dort; sonst stellen Sie die Reportdatei aus einer Sicherung wieder her.";
  return TMessageText::FromUtf8(std::move(text));
}

TMessageText ReadLossSaveQuestion(const std::string& report, const std::string& target,
                                  const TDefinitionReadLoss& loss) {
  std::string text;
  if (loss.DatamoduleUnread) {
    text = "Die Datenmengen des Reports " + report + " konnten beim Öffnen nicht gelesen werden. Wird der Report "
           "jetzt gespeichert, enthält die Datei " + target + " sie nicht mehr, und seine Felder bleiben leer.";
  } else if (!loss.Datasets.empty()) {
    const bool one = loss.Datasets.size() == 1;
    std::string names;
    for (const TSkippedItem& c : loss.Datasets) names += (names.empty() ? "" : ", ") + SkippedNameAndClass(c) + ")";
    text = std::string(one ? "Die Datenmenge " : "Die Datenmengen ") + names + " des Reports " + report +
           (one ? " konnte" : " konnten") + " beim Öffnen nicht gelesen werden. Wird der Report jetzt gespeichert, "
           "enthält die Datei " + target + " sie nicht mehr, und ihre Felder bleiben leer.";
  }
  if (!loss.Elements.empty())
    text += (text.empty() ? "" : "\n\n") + std::string("Vom Report ") + report +
            " konnte beim Öffnen nicht alles gelesen werden. " + MissingLines(loss.Elements) +
            "\nWird der Report jetzt gespeichert, enthält die Datei " + target + " diese Teile nicht mehr.";
  return TMessageText::FromUtf8(text + "\n\nTrotzdem speichern?");
}
