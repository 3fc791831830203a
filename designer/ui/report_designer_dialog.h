#pragma once
// The host component that gives an application the report designer: it
// opens the designer's main window modally on a new or an existing report
// file, with the host's settings, events and lists handed to the window's
// engine before the report is loaded.
//
// The window comes from a factory the designer window registers
// (SetReportDesignerFormFactory); without one there is no designer to
// open and the design operations answer false.

#include <functional>
#include <memory>
#include <string>

#include "designer/data/database_settings.h"
#include "designer/ui/report_printer_dialog.h"

class TControl;
class TField;

enum class TBRDUserSetting {
  AllowSQLEdit, AllowDatasetEdit, QueriesOnlyInExpert, QueriesOnlyInDBSetup, AllowNewCalcFields, AllowBlockEdit,
  AllowScriptEdit
};
using TBRDUserSettings = TEnumSet<TBRDUserSetting>;
enum class TBRDEditorSetting {
  UndoEnabled, SaveBackupFiles, AutoEditAfterInsert, ShowDatafieldListbox, DatafieldsSorted, ShowScriptIndicator
};
using TBRDEditorSettings = TEnumSet<TBRDEditorSetting>;
inline constexpr TBRDUserSettings kDefaultUserSettings{TBRDUserSetting::AllowSQLEdit, TBRDUserSetting::AllowDatasetEdit,
                                                       TBRDUserSetting::AllowBlockEdit, TBRDUserSetting::AllowScriptEdit};
inline constexpr TBRDEditorSettings kDefaultEditorSettings{
    TBRDEditorSetting::AutoEditAfterInsert, TBRDEditorSetting::ShowDatafieldListbox, TBRDEditorSetting::DatafieldsSorted,
    TBRDEditorSetting::ShowScriptIndicator};

using TBRDOnNewReportEvent =
    TEvent<void(TComponent* form, TRuntimeComponentLoader* brd, bool& showExpert, TDataSet*& expertDefaultDataset)>;

class TReportDesignerDialog;

// What the host dialog hands the designer window (after the window read
// BRDESIGN.INI, so these win over the file's values of the same meaning).
struct TReportDesignerHostSettings {
  TBRDUserSettings UserSettings;
  TBRDEditorSettings EditorSettings;
  std::string DefaultSaveDir, DefaultOpenDir;
  std::string ReportFileExtension, DefaultFileFilter, HelpFile;
  const TStrings* FieldDisplayLabels = nullptr;
  const TStrings* IndexDisplayLabels = nullptr;
  const TStrings* DatasetDisplayLabels = nullptr;
  const TStrings* AvailableDatasetNames = nullptr;
  const TStrings* AvailableDatabaseNames = nullptr;
  const TStrings* AvailableTableNames = nullptr;
  std::function<void(TControl*)> AfterReportComponentCreated;
  std::function<void(TField*, bool&)> OnShowDatafield;
  std::function<void(TStream&)> OnSaveReport;
};

// One designer window as the host dialog drives it.
class IReportDesignerForm {
public:
  virtual ~IReportDesignerForm() = default;  // frees the window
  virtual TComponent* Form() const = 0;
  // The window's design engine (BRepDesigner1) and its report.
  virtual TRuntimeComponentLoader* Engine() const = 0;
  virtual TDesignBandReport* Report() const = 0;
  // Settings and events of the host; "&Datenbanken..." only with AllowDatasetEdit.
  virtual void ApplyHostSettings(const TReportDesignerHostSettings& settings) = 0;
  virtual void RefreshDataFieldList() = 0;
  // The name "Speichern" saves under, also the caption.
  virtual void SetReportFileName(const std::string& fileName) = 0;
  virtual void SetDefaultDirs(const std::string& saveDir, const std::string& openDir) = 0;
  // The first activation starts the report wizard.
  virtual void SetStartWizard(bool value) = 0;
  virtual void ShowModal() = 0;
};
using TReportDesignerFormFactory = std::function<std::unique_ptr<IReportDesignerForm>(TComponent* owner)>;
TReportDesignerFormFactory SetReportDesignerFormFactory(TReportDesignerFormFactory factory);

class TReportDesignerDialog : public TReportPrinterDialog {
  TV_CLASS(TReportDesignerDialog)
public:
  explicit TReportDesignerDialog(TComponent* owner);
  ~TReportDesignerDialog() override;

  // Published, after the inherited ones.
  TEvent<void(TControl* control)> AfterReportComponentCreated;
  TEvent<void(TField* field, bool& showField)> OnShowDatafield;
  TBRDOnNewReportEvent OnNewReport;
  TEvent<void(TStream& data)> OnSaveReport;
  TBRDUserSettings UserSettings = kDefaultUserSettings;
  TBRDEditorSettings EditorSettings = kDefaultEditorSettings;
  // Owned; streaming reads into it, assigning a whole object changes nothing.
  TBRDatabaseSettings* SQLSettings() const { return &sqlSettings_; }
  std::string DefaultSaveDir, DefaultOpenDir;  // paths (UTF-8), as the report files' names
  TStrings* FieldDisplayLabels() const { return &lists_[0]; }
  TStrings* IndexDisplayLabels() const { return &lists_[1]; }
  TStrings* DatasetDisplayLabels() const { return &lists_[2]; }
  TStrings* AvailableDatasetNames() const { return &lists_[3]; }
  TStrings* AvailableDatabaseNames() const { return &lists_[4]; }
  TStrings* AvailableTableNames() const { return &lists_[5]; }
  void SetFieldDisplayLabels(TStrings* v) { lists_[0].Assign(v); }
  void SetIndexDisplayLabels(TStrings* v) { lists_[1].Assign(v); }
  void SetDatasetDisplayLabels(TStrings* v) { lists_[2].Assign(v); }
  void SetAvailableDatasetNames(TStrings* v) { lists_[3].Assign(v); }
  void SetAvailableDatabaseNames(TStrings* v) { lists_[4].Assign(v); }
  void SetAvailableTableNames(TStrings* v) { lists_[5].Assign(v); }
  std::string HelpFile;
  const std::string& DefaultFileExtension() const { return defaultFileExtension_; }
  // An empty value is ignored; "*" and what follows keeps at most ten
  // characters after the "*"; a "." is put in front where missing.
  void SetDefaultFileExtension(const std::string& value);
  std::string DefaultFileFilter = "Reports|*.BR2";

  // Always true once the window was shown.
  bool DesignNewReport(const std::string& fileName, bool startWizard);
  // False when loading the existing file failed (the window then stays
  // until the next one is made).
  bool DesignReportFile(const std::string& fileName);

  IReportDesignerForm* DesignerForm() const { return designerForm_.get(); }
  void DefineProperties(TFiler& filer) override;

protected:
  virtual bool CreateDesignerForm();
  void CopyEventsToReport() override;
  void FreeReportForm() override;
  bool EditsReport() const override { return designerForm_ != nullptr; }

private:
  TReportDesignerHostSettings HostSettings() const;
  mutable TStringList lists_[6];
  mutable TBRDatabaseSettings sqlSettings_{this};
  std::string defaultFileExtension_ = ".BR2";
  std::unique_ptr<IReportDesignerForm> designerForm_;
};
