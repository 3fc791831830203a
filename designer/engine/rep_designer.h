#pragma once
// The design engine of the report designer: edits the design report on the
// designer's window. Over the run-time editor it reads report files of both
// formats, saves with backups, inserts bands and elements by an add mode
// through the element factory, pastes text and pictures, guards band
// deletion, keeps the data-field list, runs the element popup, shows the
// info line and the font of the selection, zooms, and wires the host's menu
// items and tool buttons. Host controls are reached only through their
// published properties.

#include <memory>
#include <string>
#include <vector>

#include "designer/data/database_settings.h"
#include "designer/elements/design_report_host.h"
#include "designer/engine/hosted_engine.h"
#include "designer/surface/runtime_editor.h"
#include "platform/component/strings.h"

class TBRCtrlFactory;
class TBRDPrinterSettings;
class TBRMenuItems;
class TBRSpeedButtons;
class TDatafieldTree;
class TDataSet;
class TDesignBandReport;
class TField;

using TBRDAfterReportComponentCreated = TEvent<void(TControl* control)>;
using TBRDShowInfoEvent = TEvent<void(TComponent* component, std::string& info)>;
using TBRDEditPropertiesEvent = TEvent<void(TRuntimeComponentLoader* brd, TComponent*& component, bool& editResult)>;
using TBRDesignStateChangedEvent = TEvent<void(TRuntimeComponentLoader* brd, int newState)>;
using TBRDeleteElementEvent = TEvent<void(TRuntimeComponentLoader* brd, TComponent* component, bool& doDelete)>;
using TBRBeforeCopyToClipboardEvent = TEvent<void(const std::vector<TControl*>& components, bool& doCopy)>;
using TBRDShowPopupMenuEvent = TEvent<void(TObject* popupMenu, bool& showMenu)>;
using TBRDOnShowDatafieldEvent = TEvent<void(TField* field, bool& showField)>;
// The new-report command asks the host: ShowExpert false keeps the emptied
// report without the wizard; a data set handed back is the wizard's preset.
using TBRDOnNewReportEvent =
    TEvent<void(TComponent* form, TRuntimeComponentLoader* brd, bool& showExpert, TDataSet*& expertDefaultDataset)>;

// The add modes the element tools set.
enum TBRDAddMode : int {
  amNormal = 0, amBand = 2, amLabel = 3, amDBText = 4, amExpression = 5, amSysData = 6, amShape = 7, amImage = 8,
  amDBImage = 9, amMemo = 10, amRichText = 11, amDBRichText = 12, amSubDetail = 13, amGroup = 14, amChildBand = 15,
  amChart = 16, amCheckBox = 17, amGrid = 18, amDBBarcode = 19, amBarcode = 20
};

class TBRepDesigner : public TRuntimeComponentEditor, public TBRDHostedEngineHooks {
  TV_CLASS(TBRepDesigner)
public:
  explicit TBRepDesigner(TComponent* owner);
  ~TBRepDesigner() override;

  // Published. SQLSettings: owned; streaming reads into it, assigning a
  // whole object changes nothing.
  TBRDatabaseSettings* SQLSettings() const { return &sqlSettings_; }
  TBRDAfterReportComponentCreated AfterReportComponentCreated;
  TBRDOnNewReportEvent OnNewReport;
  TBRDShowInfoEvent OnShowInfo;
  TBRDEditPropertiesEvent OnEditProperties;
  TBRDesignStateChangedEvent OnDesignStateChanged;
  TBRDeleteElementEvent OnDeleteElement;
  TBRBeforeCopyToClipboardEvent OnBeforeCopyToClipboard;
  TBRDShowPopupMenuEvent OnShowPopupMenu;
  TBRDOnShowDatafieldEvent OnShowDatafield;
  TCursor AddCursor = crDefault;
  bool AllowBlockEdit = false;
  bool AllowNewCalcFields = false;
  bool AllowSQLEdit = true;
  bool AutoEditAfterInsert = true;
  std::string BackupFileExtension = ".BAK";
  std::string ReportFileExtension = ".BR2";
  std::string DefaultFileFilter;
  std::string DefaultOpenDir, DefaultSaveDir;  // paths (UTF-8), as every file name here
  bool SaveBackupFiles = false;
  bool ScriptEditByUser = false;
  bool DatafieldsSorted = false;
  bool ShowScriptIndicatorValue = false;
  TColor ComponentFrameColorValue = clGray;
  TPenStyle ComponentFrameStyleValue = TPenStyle::psDot;
  bool ShowComponentFramesValue = false;
  bool ShowBandNamesValue() const { return showBandNames_; }
  void SetShowBandNames(bool value);
  bool ShowDatafieldListbox() const { return showDatafieldListbox_; }
  void SetShowDatafieldListbox(bool value);
  TFont* BandNameFontValue() const { return bandNameFont_.get(); }
  void SetBandNameFont(const TFont* font);
  // Assigning copies the lines (the first three drop blank ones).
  TStrings* AvailableDatasetNames() const { return &lists_[0]; }
  TStrings* AvailableDatabaseNames() const { return &lists_[1]; }
  TStrings* AvailableTableNames() const { return &lists_[2]; }
  TStrings* FieldDisplayLabels() const { return &lists_[3]; }
  TStrings* IndexDisplayLabels() const { return &lists_[4]; }
  TStrings* DatasetDisplayLabels() const { return &lists_[5]; }
  void SetAvailableDatasetNames(const TStrings* v) { AssignNonBlank(lists_[0], v); }
  void SetAvailableDatabaseNames(const TStrings* v) { AssignNonBlank(lists_[1], v); }
  void SetAvailableTableNames(const TStrings* v) { AssignNonBlank(lists_[2], v); }
  void SetFieldDisplayLabels(const TStrings* v) { lists_[3].Assign(v); }
  void SetIndexDisplayLabels(const TStrings* v) { lists_[4].Assign(v); }
  void SetDatasetDisplayLabels(const TStrings* v) { lists_[5].Assign(v); }
  // The host's controls (references; freed controls are forgotten).
  TComponent* EditorCombobox() const { return hostControls_[0]; }
  TComponent* EditorEditControl() const { return hostControls_[1]; }
  TComponent* EditorTypeLabel() const { return hostControls_[2]; }
  TComponent* FontComboBox() const { return hostControls_[3]; }
  TComponent* FontSizeComboBox() const { return hostControls_[4]; }
  TComponent* InfoPanel() const { return hostControls_[5]; }
  TComponent* InfoXPosLabel() const { return hostControls_[6]; }
  TComponent* InfoYPosLabel() const { return hostControls_[7]; }
  TComponent* InfoPosLabelDivider() const { return hostControls_[8]; }
  void SetEditorCombobox(TComponent* c) { SetHostControl(0, c); }
  void SetEditorEditControl(TComponent* c) { SetHostControl(1, c); }
  void SetEditorTypeLabel(TComponent* c) { SetHostControl(2, c); }
  void SetFontComboBox(TComponent* c) { SetHostControl(3, c); }
  void SetFontSizeComboBox(TComponent* c) { SetHostControl(4, c); }
  void SetInfoPanel(TComponent* c) { SetHostControl(5, c); }
  void SetInfoXPosLabel(TComponent* c) { SetHostControl(6, c); }
  void SetInfoYPosLabel(TComponent* c) { SetHostControl(7, c); }
  void SetInfoPosLabelDivider(TComponent* c) { SetHostControl(8, c); }
  TBRMenuItems* MenuItems() const { return menuItems_.get(); }
  TBRSpeedButtons* SpeedButtons() const { return speedButtons_.get(); }
  // The edited report: ParentControl as a design report.
  TDesignBandReport* BReport() const;
  void SetBReport(TDesignBandReport* report);

  // Public.
  TBRCtrlFactory* Factory() const { return factory_; }
  TDatafieldTree* DatafieldTree() const { return datafieldTree_; }
  int AddMode() const { return addMode_; }
  // Set by the host while an element tool is pressed with Shift.
  bool KeepAddMode = false;

  // Files.
  bool OpenReport(const std::string& fileName);
  bool SaveReport(const std::string& fileName);
  bool SaveReportAs(const std::string& fileName);
  bool WriteReportStream(TStream& stream);
  bool TryLoadBlob(TField* blobField);
  bool SaveReportBlob(TField* blobField);
  bool ConfirmDiscardChanges();
  // The backup a save with SaveBackupFiles makes: the name with
  // BackupFileExtension; empty when that is the name itself.
  std::string BackupFileName(const std::string& fileName) const;
  // Removes in folder what saves that were killed left behind: the
  // designer's temporary files of fileName and of the report and backup
  // files, made before this program started and held by no running save.
  void RemoveSaveLeftovers(const std::string& folder, const std::string& fileName = {}) const;
  // The name "Speichern" saves under: the designer window sets it for a new
  // report of a given name, and clears it for "&Neu".
  using TRuntimeComponentLoader::SetFileName;

  // Editing commands.
  int GetZoom() const;
  void SetZoom(int percent);
  void PrinterSetup();
  void TextAlignLeft();
  void TextAlignRight();
  void TextAlignCenter();
  void SetAddMode(int mode);
  void EditSelectedProperties();
  bool EditElementProperties(TComponent*& element);
  void EditDatabases();
  void EditReportOptions();
  void RefreshDatafieldTree();
  // The data-field list window: first placed at the designer window's top
  // right; after the designer window was resized, brought back to where
  // at least 15 pixels of it can be reached.
  void PlaceDatafieldList();
  void KeepDatafieldListVisible();
  // Puts the list where the settings file has it (bounds with its frame).
  void SetDatafieldListBounds(const TRect& bounds);
  // The list window's caption: the runtime text "Datafield".
  std::string DatafieldListCaption() const;
  void RefreshSelectionFrame();
  void PrepareQuerySQL(TDataSet* query);
  // The selection-dependent controls: font display, enabling, element editor.
  void UpdateSelectionControls();
  // Binds the host's font combos, menu items and tool buttons.
  void BindHostControls();
  // The host's font combos changed (their "OnChange" is bound to these).
  void FontNameChanged(TObject* sender);
  void FontSizeChanged(TObject* sender);
  void FontSizeKeyDown(TObject* sender, int& key, TShiftState shift);
  // A field shown in field lists: visible, not "__", not vetoed.
  bool IsFieldShown(TField* field) const;

  // Overrides of the loader and editor.
  void DefineProperties(TFiler& filer) override;
  void Loaded() override;
  void HookLoadedDatasets(TComponent* root) override;
  void LoadReportStream(TStream& stream) override;
  void ClearAll() override;
  void ListDataSources(std::vector<TDataSource*>& list) override;
  TWinControl* InsertionParent() override;
  void SelectionChanged(TObject* sender) override;
  void ControlLeftClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) override;
  void SelectionResized(TObject* sender) override;
  void ControlDoubleClicked(TObject* control) override;
  void ControlRightClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) override;
  void WriteUndoEnabled(bool value) override;
  void CopySelection() override;
  void PasteComponents() override;
  void DeleteSelection() override;

  // Added operations.
  virtual TBRCtrlFactory* CreateControlFactory();
  virtual bool IsDataFieldDragSource(TObject* source) const;
  virtual void DropDataField(int x, int y);
  virtual void ElementTypeChanged(TObject* sender);
  virtual void ElementTextChanged(TObject* sender);
  virtual bool TryLoadStream(TStream& stream);

  // The design report's host.
  bool IsDesignEngine() const override { return true; }
  bool ShowBandNames() const override { return showBandNames_; }
  const TFont& BandNameFont() const override { return *bandNameFont_; }
  bool ShowScriptIndicator() const override { return ShowScriptIndicatorValue; }
  bool ShowComponentFrames() const override { return ShowComponentFramesValue; }
  TColor ComponentFrameColor() const override { return ComponentFrameColorValue; }
  TPenStyle ComponentFrameStyle() const override { return ComponentFrameStyleValue; }
  void DropDataFieldElement(TComponent* owner, TWinControl* band, int x, int y) override;
  void BringSelectionFrameToFront() override;
  void CutSelection() override { Cut(); }

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  static void AssignNonBlank(TStringList& list, const TStrings* lines);
  void SetHostControl(int index, TComponent* control);
  // Marks, selects, and asks for the properties of a new element; false
  // when it was freed again.
  bool FinishInsertion(TControl* element);
  void InsertBand(int mode);
  void InsertElement(TControl* clicked, int x, int y);
  void ApplyAddCursor(bool again = false);
  // Releases the other two text-alignment buttons and aligns.
  void TextAlign(const char* button, void (TRuntimeComponentEditor::*align)());
  void ShowFontOfSelection();
  void ShowInfo();
  void RunPopupCommand(TControl* element, int command);
  // A definition read into a cleared report: answers false after the
  // failure was shown.
  // WriteReportStream's work: the reason it failed, empty on success.
  std::string WriteReportStreamError(TStream& stream);
  bool LoadFailed(const std::string& key, const std::string& fileName, const std::string& reason = {});
  void ResetToNewReport();
  // A report loaded without what the reader passed over: the name its
  // messages give it (the file, else the title; UTF-8), and the question
  // before a save writes it so (target: where to, UTF-8); true to save.
  std::string ReadLossReportName() const;
  bool ConfirmSaveDespiteReadLoss(const std::string& target);
  // The selection frame takes drags from the data-field list and drops them
  // on the first selected element's panel.
  void BindFrameDrop();
  void FrameDrop(int x, int y);

  TBRCtrlFactory* factory_ = nullptr;  // owned as a component
  TDatafieldTree* datafieldTree_ = nullptr;  // owned as a component
  std::unique_ptr<TBRMenuItems> menuItems_;
  std::unique_ptr<TBRSpeedButtons> speedButtons_;
  std::unique_ptr<TFont> bandNameFont_;
  mutable TBRDatabaseSettings sqlSettings_{this};
  mutable TStringList lists_[6];
  TComponent* hostControls_[9] = {};
  int addMode_ = -1;
  TCursor appliedCursor_ = crDefault;
  bool showBandNames_ = true;
  bool showDatafieldListbox_ = true;
  // The host's own change handlers of the font combos, called first.
  TMethod hostFontNameChange_, hostFontSizeChange_;
  bool loadMessageShown_ = false;
  TComponent* boundFrame_ = nullptr;
  bool datafieldListPlaced_ = false;
};

// The loader of the hidden print form: reads report files of both formats
// into its design report, without editing.
class TBRDLoader : public TRuntimeComponentLoader, public TBRDHostedEngineHooks {
  TV_CLASS(TBRDLoader)
public:
  explicit TBRDLoader(TComponent* owner);

  TOnLoadUserDataEvent OnLoadReport;
  TDesignBandReport* BReport() const;
  void SetBReport(TDesignBandReport* report);

  void DefineProperties(TFiler& filer) override;
  void HookLoadedDatasets(TComponent* root) override;
  void LoadReportStream(TStream& stream) override;
  void ClearAll() override;

  bool IsDesignEngine() const override { return false; }
  bool ShowBandNames() const override { return false; }
  const TFont& BandNameFont() const override { return font_; }
  bool ShowScriptIndicator() const override { return false; }
  bool ShowComponentFrames() const override { return false; }
  TColor ComponentFrameColor() const override { return clGray; }
  TPenStyle ComponentFrameStyle() const override { return TPenStyle::psDot; }
  void DropDataFieldElement(TComponent*, TWinControl*, int, int) override {}
  void BringSelectionFrameToFront() override {}
  void CopySelection() override {}
  void CutSelection() override {}
  void PasteComponents() override {}

protected:
  void Notification(TComponent* component, TOperation operation) override;

private:
  TFont font_;
};

// The first 16-bit word (little-endian) of stream; the position stays.
int DefinitionFormatWord(TStream& stream);
