/*
 * Publishes the designer's settings to a host application and runs the designer window for it.
 * Both design operations go through CreateDesignerForm, which drops the former window, asks the
 * registered factory for a new one, points the base's current form, engine and report at it and
 * hands over the host settings; only then is a file loaded or the window shown. designerForm_ owns
 * the window while the base merely points into it, so the base's pointers are cleared before the
 * window is destroyed. The window in turn gets pointers to the lists of this component and
 * callbacks that capture it, so the component has to outlive its window.
 */
#include "designer/ui/report_designer_dialog.h"

#include "designer/stream/designer_hooks.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/files.h"

namespace {

// The slot is a function-local static, so it is constructed on first use and a registration made
// during static initialisation finds it ready.
TReportDesignerFormFactory& Factory() {
  static TReportDesignerFormFactory factory;
  return factory;
}

// The names stand in the order of the TBRDUserSetting enumerators. The table holds no ordinals, so
// position is the only link between the two: a new member goes to the same place in both.
const TEnumInfo& UserSettingInfo() {
  static const TEnumInfo info{"TBRDUserSetting",
                              {"AllowSQLEdit", "AllowDatasetEdit", "QueriesOnlyInExpert", "QueriesOnlyInDBSetup",
                               "AllowNewCalcFields", "AllowBlockEdit", "AllowScriptEdit"}};
  return info;
}

// Same rule as above: the order follows TBRDEditorSetting.
const TEnumInfo& EditorSettingInfo() {
  static const TEnumInfo info{"TBRDEditorSetting",
                              {"UndoEnabled", "SaveBackupFiles", "AutoEditAfterInsert", "ShowDatafieldListbox",
                               "DatafieldsSorted", "ShowScriptIndicator"}};
  return info;
}

// The folder part of a file name, "" when it has none.
std::string FolderOf(const std::string& fileName) { return platform::ExtractFilePath(fileName); }

}  // namespace

// The swap leaves the previous factory in the parameter, which is returned. A caller can thus put
// it back later, and passing an empty function removes the designer.
TReportDesignerFormFactory SetReportDesignerFormFactory(TReportDesignerFormFactory factory) {
  std::swap(Factory(), factory);
  return factory;
}

// The class description is built on the first call and shared from then on. The two set properties
// name the same constants as their defaults that initialise the fields in the header; both places
// must keep using them, or the declared default and a fresh component would differ.
const TClassInfo& TReportDesignerDialog::StaticClass() {
  using D = TReportDesignerDialog;
  static const TClassInfo info =
      component::ClassBuilder<D>("TReportDesignerDialog", &TReportPrinterDialog::StaticClass())
          .Creatable()
          .Event("AfterReportComponentCreated", &D::AfterReportComponentCreated)
          .Event("OnShowDatafield", &D::OnShowDatafield)
          .Event("OnNewReport", &D::OnNewReport)
          .Event("OnSaveReport", &D::OnSaveReport)
          .Set("UserSettings", &D::UserSettings, &D::UserSettings, UserSettingInfo(),
               static_cast<std::int64_t>(kDefaultUserSettings.Bits()))
          .Set("EditorSettings", &D::EditorSettings, &D::EditorSettings, EditorSettingInfo(),
               static_cast<std::int64_t>(kDefaultEditorSettings.Bits()))
          .Object<TBRDatabaseSettings>("SQLSettings", &D::SQLSettings, [](D&, TBRDatabaseSettings*) {})
          .Str("DefaultSaveDir", &D::DefaultSaveDir, &D::DefaultSaveDir)
          .Str("DefaultOpenDir", &D::DefaultOpenDir, &D::DefaultOpenDir)
          .Object<TStrings>("FieldDisplayLabels", &D::FieldDisplayLabels, &D::SetFieldDisplayLabels)
          .Object<TStrings>("IndexDisplayLabels", &D::IndexDisplayLabels, &D::SetIndexDisplayLabels)
          .Object<TStrings>("DatasetDisplayLabels", &D::DatasetDisplayLabels, &D::SetDatasetDisplayLabels)
          .Object<TStrings>("AvailableDatasetNames", &D::AvailableDatasetNames, &D::SetAvailableDatasetNames)
          .Object<TStrings>("AvailableDatabaseNames", &D::AvailableDatabaseNames, &D::SetAvailableDatabaseNames)
          .Object<TStrings>("AvailableTableNames", &D::AvailableTableNames, &D::SetAvailableTableNames)
          .Str("HelpFile", &D::HelpFile, &D::HelpFile)
          .Str("DefaultFileExtension", &D::DefaultFileExtension, &D::SetDefaultFileExtension)
          .Str("DefaultFileFilter", &D::DefaultFileFilter, &D::DefaultFileFilter)
          .Build();
  return info;
}

TReportDesignerDialog::TReportDesignerDialog(TComponent* owner) : TReportPrinterDialog(owner) {}

TReportDesignerDialog::~TReportDesignerDialog() {
  // A window kept after a failed load goes here, and the base must not
  // reach it afterwards.
  if (designerForm_) {
    // ReportForm() can be null or another form by now, so the base is only cleared while it still
    // points at this window's form.
    if (TComponent* form = ReportForm(); form && form == designerForm_->Form()) {
      form->RemoveFreeNotification(this);
      SetCurrentForm(nullptr, nullptr, nullptr);
    }
  }
  // Reset in the body, while lists_ and the event members that HostSettings passed to the window
  // still exist.
  designerForm_.reset();
}

// The legacy names get a reader but no writer, so they are accepted from old streams and not
// stored again.
void TReportDesignerDialog::DefineProperties(TFiler& filer) {
  TReportPrinterDialog::DefineProperties(filer);
  // Older hosts stored single Booleans; a true one adds its member.
  const std::pair<const char*, TBRDUserSetting> user[] = {
      {"AllowSQLEdit", TBRDUserSetting::AllowSQLEdit},
      {"QueriesOnlyInExpert", TBRDUserSetting::QueriesOnlyInExpert},
      {"QueriesOnlyInDBSetup", TBRDUserSetting::QueriesOnlyInDBSetup},
      {"AllowNewCalcFields", TBRDUserSetting::AllowNewCalcFields},
      {"AllowBlockEdit", TBRDUserSetting::AllowBlockEdit}};
  for (const auto& [name, member] : user)
    filer.DefineProperty(
        name, [this, member = member](TReader& r) { if (r.ReadBoolean()) UserSettings.Include(member); }, nullptr, false);
  const std::pair<const char*, TBRDEditorSetting> editor[] = {
      {"UndoEnabled", TBRDEditorSetting::UndoEnabled},
      {"SaveBackupFiles", TBRDEditorSetting::SaveBackupFiles},
      {"AutoEditAfterInsert", TBRDEditorSetting::AutoEditAfterInsert},
      {"ShowDatafieldListbox", TBRDEditorSetting::ShowDatafieldListbox}};
  for (const auto& [name, member] : editor)
    filer.DefineProperty(
        name, [this, member = member](TReader& r) { if (r.ReadBoolean()) EditorSettings.Include(member); }, nullptr,
        false);
  // These values have no counterpart any more. They are still read and dropped, because the reader
  // has to move past the value to reach the next property.
  for (const char* name : {"SaveImagesInReportFile", "DefaultDatabaseOnly", "DefaultAdoConnectionOnly"})
    filer.DefineProperty(name, [](TReader& r) { r.ReadBoolean(); }, nullptr, false);
}

// Examples: "*.BR2" loses the star and gives ".BR2", "br2" gives ".br2", and "*" alone keeps the
// former extension, as does an empty value.
void TReportDesignerDialog::SetDefaultFileExtension(const std::string& value) {
  if (value.empty()) return;
  std::string ext = value;
  if (ext[0] == '*') ext = ext.substr(1, 10);
  if (ext.empty()) return;  // "*" alone names no extension
  if (ext[0] != '.') ext = "." + ext;
  defaultFileExtension_ = ext;
}

// The list members are pointers into this component, not copies, so the result is usable only as
// long as the component lives.
TReportDesignerHostSettings TReportDesignerDialog::HostSettings() const {
  TReportDesignerHostSettings s;
  s.UserSettings = UserSettings;
  s.EditorSettings = EditorSettings;
  s.DefaultSaveDir = DefaultSaveDir;
  s.DefaultOpenDir = DefaultOpenDir;
  s.ReportFileExtension = defaultFileExtension_;
  s.DefaultFileFilter = DefaultFileFilter;
  s.HelpFile = HelpFile;
  s.FieldDisplayLabels = &lists_[0];
  s.IndexDisplayLabels = &lists_[1];
  s.DatasetDisplayLabels = &lists_[2];
  s.AvailableDatasetNames = &lists_[3];
  s.AvailableDatabaseNames = &lists_[4];
  s.AvailableTableNames = &lists_[5];
  // A callback is filled in only when the host set the event, so the window can tell an unused
  // event by its empty function.
  if (AfterReportComponentCreated) s.AfterReportComponentCreated = [this](TControl* c) { AfterReportComponentCreated(c); };
  if (OnShowDatafield) s.OnShowDatafield = [this](TField* f, bool& show) { OnShowDatafield(f, show); };
  if (OnSaveReport) s.OnSaveReport = [this](TStream& data) { OnSaveReport(data); };
  return s;
}

// Runs for plain printing too, where there is no designer window and the base's part is all there
// is to do.
void TReportDesignerDialog::CopyEventsToReport() {
  TReportPrinterDialog::CopyEventsToReport();
  if (designerForm_) designerForm_->ApplyHostSettings(HostSettings());
}

// With a designer window the form belongs to designerForm_, so the base's way of freeing it is
// used only without one.
void TReportDesignerDialog::FreeReportForm() {
  if (!designerForm_) {
    TReportPrinterDialog::FreeReportForm();
    return;
  }
  // The preview lets go of its printer and the base of its pointers before the window, which owns
  // the objects behind them, is destroyed.
  if (BRPreview) BRPreview->AttachPrinter(nullptr);
  SetCurrentForm(nullptr, nullptr, nullptr);
  designerForm_.reset();
}

bool TReportDesignerDialog::CreateDesignerForm() {
  if (!Factory()) return false;
  {
    // The inner block ends the hourglass before the host's event below runs.
    designer::THourglass busy;
    // This also removes a window that a failed load left behind.
    FreeReportForm();
    designerForm_ = Factory()(Owner());
    if (!designerForm_) return false;
    SetCurrentForm(designerForm_->Form(), designerForm_->Engine(), designerForm_->Report());
    CopyEventsToReport();
  }
  // Raised after the settings were applied, so what the handler changes on the engine stands. The
  // field list is refreshed afterwards and takes the handler's changes into account.
  if (AfterReportFormCreated) AfterReportFormCreated(designerForm_->Form(), designerForm_->Engine());
  designerForm_->RefreshDataFieldList();
  return true;
}

bool TReportDesignerDialog::DesignNewReport(const std::string& fileName, bool startWizard) {
  return Operation([&] {
    if (!CreateDesignerForm()) return false;
    if (!fileName.empty()) {
      designerForm_->SetReportFileName(fileName);
      const std::string folder = FolderOf(fileName);
      // A directory the host left empty falls back to the folder of the file; one that is set
      // wins. This replaces the bare values that CreateDesignerForm already passed on.
      designerForm_->SetDefaultDirs(DefaultSaveDir.empty() ? folder : DefaultSaveDir,
                                    DefaultOpenDir.empty() ? folder : DefaultOpenDir);
    }
    if (UsePrinterSettings && Report()) CopyPrinterSettingsToReport(*PrinterSettings(), *Report());
    // The handler gets the caller's wish by reference and may turn the wizard on or off.
    bool showExpert = startWizard;
    if (OnNewReport) {
      TDataSet* expertDefault = nullptr;
      OnNewReport(designerForm_->Form(), designerForm_->Engine(), showExpert, expertDefault);
    }
    // Must precede ShowModal, since the window looks for this mark when it is shown.
    designerForm_->SetStartWizard(showExpert);
    designerForm_->ShowModal();
    FreeReportForm();
    return true;
  });
}

bool TReportDesignerDialog::DesignReportFile(const std::string& fileName) {
  // A name that holds something else (a folder, a pipe) is not a new report:
  // its load says why it cannot be read.
  if (fileName.empty() || !platform::PathExists(fileName)) return DesignNewReport(fileName, false);
  return Operation([&] {
    if (!CreateDesignerForm()) return false;
    // Returns without FreeReportForm, so the window and the base's pointers to it stay until the
    // next creation or the destructor. The name and the directories are set only after a
    // successful load.
    if (!LoadFromFile(fileName)) return false;
    designerForm_->SetReportFileName(fileName);
    const std::string folder = FolderOf(fileName);
    designerForm_->SetDefaultDirs(DefaultSaveDir.empty() ? folder : DefaultSaveDir,
                                  DefaultOpenDir.empty() ? folder : DefaultOpenDir);
    designerForm_->ShowModal();
    FreeReportForm();
    return true;
  });
}
