#pragma once
// The run-time loader: turns a report definition (header, data module,
// report form, add-ons) into live objects. The report form is read into a
// given root control (ParentControl) whose owner, the host form, owns the
// elements; the data module is the loader's own. The editor and the
// designer's engines derive from it and override its virtual operations.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "designer/stream/component_file_header.h"
#include "designer/stream/component_storage.h"
#include "designer/stream/property_addons.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/stream/runtime_messages.h"
#include "platform/component/control.h"
#include "platform/component/strings.h"

class TDataSet;
class TDataSource;
class TField;

using TOnLoadUserDataEvent = std::function<void(TStream& data)>;

// A data set of the definition just loaded that would not open: the report
// would print it as if it held no records.
struct TDatasetOpenFailure {
  std::string DatasetName;
  std::string TableName;  // empty when the data set names no table
  std::string Reason;     // the database's own message, or the host's reason for it
};
using TDataSetNotifyEvent = TEvent<void(TDataSet* dataSet)>;

// Something the reader passed over, as the stream stored it: a component of
// a class this program does not know (one of a newer version), or a
// property the class does not have or whose value it cannot take. The
// report loaded without it; a save writes the report without it.
struct TSkippedItem {
  std::string Name;       // the component's (for a property, that of the component it belongs to)
  std::string ClassName;  // the component's class
  std::string Property;   // the property, a dotted path included; empty for a whole component
  std::string Reason;     // the reader's reason; empty when the class or property is unknown
};

// What the definition just loaded lost in reading. The data-module section
// could not be read at all (DatamoduleUnread, with the reader's Reason), or
// some of its data sets were passed over (Datasets): the report form loaded
// on, its elements bound to no data set or not to those. Elements holds the
// rest the reader passed over: the report form's elements and the
// properties of any section.
struct TDefinitionReadLoss {
  std::string FileName;  // the file being loaded (UTF-8); empty for a stream or blob
  bool DatamoduleUnread = false;
  std::string Reason;
  std::vector<TSkippedItem> Datasets;
  std::vector<TSkippedItem> Elements;
  // The report lacks data sets: it would print their fields empty.
  bool DatasetsLost() const { return DatamoduleUnread || !Datasets.empty(); }
};

class TRuntimeComponentLoader : public TComponent {
  TV_CLASS(TRuntimeComponentLoader)
public:
  explicit TRuntimeComponentLoader(TComponent* owner);
  ~TRuntimeComponentLoader() override;

  // Published.
  TWinControl* ParentControl() const { return parentControl_; }
  void SetParentControl(TWinControl* value) { WriteParentControl(value); }
  bool ScriptsEnabled = false;
  TStrings* RuntimeMessages() { return &runtimeMessages_; }
  const TStrings* RuntimeMessages() const { return &runtimeMessages_; }
  void SetRuntimeMessages(TStrings* value);  // copies the lines
  // Always "1.59.0"; a value stored in a host form is ignored.
  std::string Version() const { return "1.59.0"; }
  void SetVersion(const std::string&) {}
  bool UseDatamodules = false;
  TEvent<void(TObject*)> BeforeOpenDatasets;
  TDataSetNotifyEvent BeforeOpenDataset;
  TDataSetNotifyEvent OnCalcFields;
  TEvent<void(TObject*)> OnDatamoduleLoaded;  // for hosts; the loader does not fire it
  TOnLoadUserDataEvent OnLoadUserData;

  // Public.

  // A host that knows why a data set of its own cannot open says so: given
  // the data set and the error's message, answers the reason the user reads
  // in the open failure (unset: the message as it is).
  std::function<std::string(TDataSet* dataSet, const std::string& message)> DatasetOpenFailureReason;
  TComponent* DatabaseOwner() const { return databaseOwner_; }
  void SetDatabaseOwner(TComponent* value);
  TPropertyAddons* Addons() const { return addons_; }
  TComponentFileHeader* Header() const { return header_.get(); }
  int DatamoduleCount() const { return static_cast<int>(datamodules_.size()); }
  // Index 0 is always the data module of the current definition.
  TRuntimeDatamodule* DatamoduleAt(int index) const;
  // Paths, as the system spells them (UTF-8); a message that names one
  // takes it through text::Utf8ToCp1252.
  const std::string& FileName() const { return fileName_; }
  const std::string& LoadingFileName() const { return loadingFileName_; }
  TComponentLoader* ComponentLoader() const { return loader_; }

  // The add-on store's flag of component (lock flags).
  bool IsAddonFlagSet(const TComponent* component, std::string_view name) const;
  // Re-creates the fields of the closed data sets of data module 0 and opens
  // them; a data set that will not open keeps fields labelled from labels,
  // stays closed and is listed in OpenFailures.
  void ReopenDatasets(const TStrings* labels);
  // The data sets the last ReopenDatasets could not open, in data-module
  // order; ReportName is the file being loaded then (empty for a stream).
  const std::vector<TDatasetOpenFailure>& OpenFailures() const { return openFailures_; }
  const std::string& OpenFailuresReport() const { return openFailuresReport_; }
  // Set when the last load lost something in reading (cleared by the next
  // load, or once the hosts let a save write the report without it).
  const std::optional<TDefinitionReadLoss>& ReadLoss() const { return readLoss_; }
  void ForgetReadLoss() { readLoss_.reset(); }
  // The reader's error event of every section read for this loader:
  // ReaderError decides, and what it lets the reader pass over is noted in
  // ReadLoss, a component as a lost data set while datasets is set.
  void ReaderErrorNoted(TReader& reader, const std::string& message, bool& handled, bool datasets);

  // Virtual operations, in the order the designer's classes know them.
  virtual void HookLoadedDatasets(TComponent* root);
  virtual void WriteParentControl(TWinControl* value);
  virtual void CreateDefaultDatamodule();
  virtual void ReaderError(TReader& reader, const std::string& message, bool& handled);
  virtual void ReaderSetName(TReader& reader, TComponent* component, std::string& name);
  virtual void ReadFormStream(TStream& stream);
  virtual void ReadFormFile(const std::string& fileName);
  virtual void ReadFormBlob(TField* blobField);
  virtual void ReadDatamoduleStream(TStream& stream);
  virtual void ReadHeaderStream(TStream& stream);
  virtual void LoadReportStream(TStream& stream);
  virtual void LoadReportBlob(TField* blobField);
  virtual void LoadReportFile(const std::string& fileName);
  virtual void ClearReportControls();
  virtual void ResetDatamodules();
  virtual void ClearAll();
  virtual void CollectDataSources(std::vector<TDataSource*>& list, TComponent* owner);
  virtual void ListDataSources(std::vector<TDataSource*>& list);

protected:
  void Notification(TComponent* component, TOperation operation) override;
  // The engines set the current file themselves after a save or a failed load.
  void SetFileName(const std::string& name) { fileName_ = name; }
  // The text fix-ups of reading, applied to the data module's, the form's
  // and the add-ons' text.
  void ApplyReadFixups(TMemoryStream& text);
  // After the add-ons were read: their references to the form that saved
  // them point to the loader's owner (with a database owner).
  void RedirectAddonReferences(TComponent* root);

private:
  // Reads the file whole and hands it to read (a virtual reader); FileName
  // and LoadingFileName follow.
  void ReadFromFile(const std::string& fileName, void (TRuntimeComponentLoader::*read)(TStream&));

  TWinControl* parentControl_ = nullptr;
  TComponent* databaseOwner_ = nullptr;
  TPropertyAddons* addons_ = nullptr;  // owned
  TComponentLoader* loader_ = nullptr;  // owned
  std::unique_ptr<TComponentFileHeader, component::ComponentDeleter> header_;
  std::vector<std::unique_ptr<TRuntimeDatamodule, component::ComponentDeleter>> datamodules_;
  TStringList runtimeMessages_;
  std::string fileName_, loadingFileName_;
  // The name the data module had in the stream, when the reader had to
  // give it another (Name_n) because that one was taken.
  std::string datamoduleStoredName_;
  std::vector<TDatasetOpenFailure> openFailures_;
  std::string openFailuresReport_;
  std::optional<TDefinitionReadLoss> readLoss_;
  bool readingDatamodule_ = false;
};

// The message of failures when loading report (a file name or a title):
// for each data set "Fehler beim Öffnen der Tabelle %s" from messages (key
// "Error opening database"), the data set's name and the reason.
std::string DatasetOpenFailureText(const TStrings& messages, const std::string& report,
                                   const std::vector<TDatasetOpenFailure>& failures);

// What the hosts say of a read loss: report names the report (a file name
// or a title, UTF-8). The load's text names what is missing, that the
// report opened without it, and how to mend it. The print's: a report
// without its data sets is not printed, as it would print their fields
// empty (DatasetsLost); any other is printed without what is missing. The
// save's asks whether target (UTF-8) is to be written without it.
TMessageText ReadLossLoadText(const std::string& report, const TDefinitionReadLoss& loss);
TMessageText ReadLossPrintText(const std::string& report, const TDefinitionReadLoss& loss);
TMessageText ReadLossSaveQuestion(const std::string& report, const std::string& target, const TDefinitionReadLoss& loss);

// Registers the classes of the run-time layer's own roots for streaming.
void RegisterRuntimeLoaderClasses();
