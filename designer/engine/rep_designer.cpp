/*
 * Drives the report designer: it inserts, edits, copies and deletes the bands and elements of a
 * report, keeps the host's combos, buttons and labels in step with the selection, and loads and
 * saves definitions. Mouse, popup and control events end in methods that open a command scope,
 * mark the report modified and refresh frame and controls. Loading picks a reader by the first two
 * bytes, then restores kept settings, reopens data sets and tells what went wrong. TBRDLoader
 * repeats the load for printing, but reports failure by exception. Dialogs are reached through
 * DesignerDialogs(), whose entries are tested before use.
 */
#include "designer/engine/rep_designer.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "designer/engine/brd_printer_settings.h"
#include "designer/engine/combo_routines.h"
#include "designer/engine/ctrl_factory.h"
#include "designer/data/datafield_tree.h"
#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_bindings.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/designer_routines.h"
#include "designer/stream/designer_texts.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/elements/shared_routines.h"
#include "designer/surface/element_popup.h"
#include "designer/engine/page_measure_word.h"
#include "designer/engine/sync_routines.h"
#include "platform/component/class_builder.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/component/typinfo.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_graphic_controls.h"
#include "report/printer_settings.h"

namespace {

// The stored measures the load just refused, and those the report's paper
// cannot hold, named with the report's file in one message: the report
// opens with the defaults in place of the refused ones, never laid out on
// them, and with the others as the file says.
void ShowRefusedMeasures(TDesignBandReport* report, const std::string& fileName, TMeasureWordUse use) {
  if (!report) return;
  // The message is cp1252 while file names are UTF-8, so the file name is converted; title and
  // component name are used as they are.
  const std::string name = !fileName.empty()              ? text::Utf8ToCp1252(platform::ExtractFileName(fileName))
                           : !report->ReportTitle.empty() ? report->ReportTitle
                                                          : report->Name();
  const std::string word = PageMeasureWord(*report, report->TakeRefusedMeasures(), name, use);
  if (!word.empty()) ShowRuntimeError(word);
}

// The format word as DefinitionFormatWord builds it, low byte first: a definition that starts with
// the bytes 06 04 gives 0x0406.
constexpr int kOlderFormatWord = 0x0406;

// Reads and drops the stored values of settings the engine no longer has.
void DropStored(TFiler& filer, std::initializer_list<const char*> booleans, std::initializer_list<const char*> strings) {
  // With a null writer and false for stored data these names are read but not written back. The
  // value must be read although it is dropped, because the reader goes on from the position behind
  // it.
  for (const char* name : booleans) filer.DefineProperty(name, [](TReader& r) { r.ReadBoolean(); }, nullptr, false);
  for (const char* name : strings) filer.DefineProperty(name, [](TReader& r) { r.ReadString(); }, nullptr, false);
}

// Lets the repaints and whatever else an edit posted run before the next
// command; only the GUI thread pumps its events.
void ProcessPendingMessages() {
  // Off the GUI thread, or with no application object, this does nothing. On it, handlers run
  // inside this call, so callers use it as a last step and hold no state that an event could
  // change.
  if (QCoreApplication* app = QCoreApplication::instance(); app && QThread::currentThread() == app->thread())
    QCoreApplication::processEvents();
}

// Null gives false, so a control's Parent() can be passed without a test.
bool IsPanel(const TControl* c) { return c && (c->Is<TBRCustomBand>() || c->Is<TCustomBandRep>()); }

// The file dialog wants the extension without its point: ".BR2" becomes "BR2". More than ten
// characters are cut off.
std::string ExtensionWithoutPoint(const std::string& ext) {
  std::string e = ext.starts_with(".") ? ext.substr(1) : ext;
  return e.substr(0, std::min<std::size_t>(e.size(), 10));
}

// Weak references to components: an entry reads null once its component
// was freed (a band takes the elements on it along).
class TFreeWatch : public TComponent {
public:
  // Each watched component is asked to notify this object when it is freed. The positions match
  // those of the given list and stay fixed, since an entry is set to null and not taken out.
  explicit TFreeWatch(const std::vector<TControl*>& watched) : TComponent(nullptr), watched_(watched.begin(), watched.end()) {
    for (TComponent* c : watched_) c->FreeNotification(this);
  }
  // Components that outlive the watch must drop it from their notifications, or they would later
  // call an object that is gone.
  ~TFreeWatch() override {
    for (TComponent* c : watched_)
      if (c) c->RemoveFreeNotification(this);
  }
  TComponent* Get(std::size_t i) const { return watched_[i]; }

protected:
  void Notification(TComponent* component, TOperation operation) override {
    TComponent::Notification(component, operation);
    // A removal alone is not enough: the entry is cleared only when the component is really being
    // destroyed, so one that merely changes hands can still be reached through Get.
    if (operation == opRemove && component->IsDestroying())
      for (TComponent*& c : watched_)
        if (c == component) c = nullptr;
  }

private:
  std::vector<TComponent*> watched_;
};

}  // namespace

// --- class information ---------------------------------------------------------------

const TClassInfo& TBRepDesigner::StaticClass() {
  using D = TBRepDesigner;
  // Built once, on the first call. BindHostControls finds FontNameChanged, FontSizeChanged and
  // FontSizeKeyDown by the names registered here, so a renamed method must keep its registered
  // name. The setter of SQLSettings does nothing: assigning the property leaves the engine's own
  // object in place.
  static const TClassInfo info =
      component::ClassBuilder<D>("TBRepDesigner", &TRuntimeComponentEditor::StaticClass())
          .Creatable()
          .Object<TBRDatabaseSettings>("SQLSettings", &D::SQLSettings, [](D&, TBRDatabaseSettings*) {})
          .Int("AddCursor", &D::AddCursor, &D::AddCursor, 0)
          .Bool("AllowBlockEdit", &D::AllowBlockEdit, &D::AllowBlockEdit, false)
          .Bool("AllowNewCalcFields", &D::AllowNewCalcFields, &D::AllowNewCalcFields, false)
          .Bool("AllowSQLEdit", &D::AllowSQLEdit, &D::AllowSQLEdit, true)
          .Bool("AutoEditAfterInsert", &D::AutoEditAfterInsert, &D::AutoEditAfterInsert, true)
          .Object<TStrings>("AvailableDatasetNames", &D::AvailableDatasetNames, &D::SetAvailableDatasetNames)
          .Object<TStrings>("AvailableDatabaseNames", &D::AvailableDatabaseNames, &D::SetAvailableDatabaseNames)
          .Object<TStrings>("AvailableTableNames", &D::AvailableTableNames, &D::SetAvailableTableNames)
          .Str("BackupFileExtension", &D::BackupFileExtension, &D::BackupFileExtension)
          .Int("ComponentFrameColor", &D::ComponentFrameColorValue, &D::ComponentFrameColorValue, clGray,
               &component::ColorIdents())
          .Enum("ComponentFrameStyle", &D::ComponentFrameStyleValue, &D::ComponentFrameStyleValue, component::PenStyleInfo(),
                static_cast<int>(TPenStyle::psDot))
          .Object<TStrings>("DatasetDisplayLabels", &D::DatasetDisplayLabels, &D::SetDatasetDisplayLabels)
          .Str("DefaultFileFilter", &D::DefaultFileFilter, &D::DefaultFileFilter)
          .Str("DefaultOpenDir", &D::DefaultOpenDir, &D::DefaultOpenDir)
          .Str("DefaultSaveDir", &D::DefaultSaveDir, &D::DefaultSaveDir)
          .Object<TComponent>("EditorCombobox", &D::EditorCombobox, &D::SetEditorCombobox)
          .Object<TComponent>("EditorEditControl", &D::EditorEditControl, &D::SetEditorEditControl)
          .Object<TComponent>("EditorTypeLabel", &D::EditorTypeLabel, &D::SetEditorTypeLabel)
          .Object<TStrings>("FieldDisplayLabels", &D::FieldDisplayLabels, &D::SetFieldDisplayLabels)
          .Object<TComponent>("FontComboBox", &D::FontComboBox, &D::SetFontComboBox)
          .Object<TComponent>("FontSizeComboBox", &D::FontSizeComboBox, &D::SetFontSizeComboBox)
          .Object<TStrings>("IndexDisplayLabels", &D::IndexDisplayLabels, &D::SetIndexDisplayLabels)
          .Object<TComponent>("InfoPanel", &D::InfoPanel, &D::SetInfoPanel)
          .Object<TComponent>("InfoXPosLabel", &D::InfoXPosLabel, &D::SetInfoXPosLabel)
          .Object<TComponent>("InfoYPosLabel", &D::InfoYPosLabel, &D::SetInfoYPosLabel)
          .Object<TComponent>("InfoPosLabelDivider", &D::InfoPosLabelDivider, &D::SetInfoPosLabelDivider)
          .Str("ReportFileExtension", &D::ReportFileExtension, &D::ReportFileExtension)
          .Bool("SaveBackupFiles", &D::SaveBackupFiles, &D::SaveBackupFiles, false)
          .Bool("ScriptEditByUser", &D::ScriptEditByUser, &D::ScriptEditByUser, false)
          .Bool("ShowBandNames", &D::ShowBandNamesValue, &D::SetShowBandNames, true)
          .Bool("ShowComponentFrames", &D::ShowComponentFramesValue, &D::ShowComponentFramesValue, false)
          .Bool("ShowDatafieldListbox", &D::ShowDatafieldListbox, &D::SetShowDatafieldListbox, true)
          .Bool("DatafieldsSorted", &D::DatafieldsSorted, &D::DatafieldsSorted, false)
          .Bool("SaveLoadPrinterSetup", &D::SaveLoadPrinterSetup, &D::SaveLoadPrinterSetup, false)
          .Bool("ShowScriptIndicator", &D::ShowScriptIndicatorValue, &D::ShowScriptIndicatorValue, false)
          .Event("AfterReportComponentCreated", &D::AfterReportComponentCreated)
          .Event("OnNewReport", &D::OnNewReport)
          .Event("OnShowInfo", &D::OnShowInfo)
          .Event("OnEditProperties", &D::OnEditProperties)
          .Event("OnDesignStateChanged", &D::OnDesignStateChanged)
          .Event("OnDeleteElement", &D::OnDeleteElement)
          .Event("OnShowPopupMenu", &D::OnShowPopupMenu)
          .Event("OnShowDatafield", &D::OnShowDatafield)
          .Method<void(TObject*)>("FontNameChanged", &D::FontNameChanged)
          .Method<void(TObject*)>("FontSizeChanged", &D::FontSizeChanged)
          .Method<void(TObject*, int&, TShiftState)>("FontSizeKeyDown", &D::FontSizeKeyDown)
          .Method<void(TObject*)>("ElementTypeChanged", &D::ElementTypeChanged)
          .Method<void(TObject*)>("ElementTextChanged", &D::ElementTextChanged)
          .Build();
  return info;
}

// --- construction ----------------------------------------------------------------------

TBRepDesigner::TBRepDesigner(TComponent* owner)
    : TRuntimeComponentEditor(owner), TBRDHostedEngineHooks(this),
      menuItems_(std::make_unique<TBRMenuItems>(*this)),
      speedButtons_(std::make_unique<TBRSpeedButtons>(*this)),
      bandNameFont_(std::make_unique<TFont>()) {
  factory_ = CreateControlFactory();
  datafieldTree_ = component::Create<TDatafieldTree>(this);
  // IsDataFieldDragSource knows the tree by this name; with another name, drags from it would no
  // longer be accepted.
  datafieldTree_->SetName("DatafieldListbox");
  bandNameFont_->SetName("MS Sans Serif");
  bandNameFont_->SetHeight(-20);
  bandNameFont_->SetColor(clSilver);
  SetAddMode(amNormal);
  BindFrameDrop();
}

TBRepDesigner::~TBRepDesigner() = default;

void TBRepDesigner::BindFrameDrop() {
  TRuntimeComponentMover* frame = Frame();
  // A frame that is bound already is left alone, so this can be called again whenever the frame
  // may have changed.
  if (!frame || frame == boundFrame_) return;
  boundFrame_ = frame;
  // The frame lies over the selected elements and so receives the drops meant for them; it accepts
  // drags from the data field tree and refuses the others.
  frame->OnDragOver = [this](TObject*, TObject* source, int, int, TDragState, bool& accept) {
    accept = IsDataFieldDragSource(source);
  };
  frame->OnDragDrop = [this](TObject*, TObject* source, int x, int y) {
    if (IsDataFieldDragSource(source)) FrameDrop(x, y);
  };
}

void TBRepDesigner::FrameDrop(int x, int y) {
  TRuntimeComponentMover* frame = Frame();
  if (!frame || SelectedCount() == 0) return;
  // From the frame (which surrounds the selection) to the first selected
  // element, the point DropDataField measures from.
  const TPoint at = SelectedItem(0)->ScreenToClient(frame->ClientToScreen({x, y}));
  DropDataField(at.X, at.Y);
}

TBRCtrlFactory* TBRepDesigner::CreateControlFactory() { return component::Create<TBRDCtrlFactory>(this); }

void TBRepDesigner::DefineProperties(TFiler& filer) {
  TRuntimeComponentEditor::DefineProperties(filer);
  DropStored(filer,
             {"QueriesOnlyInExpert", "QueriesOnlyInDBSetup", "DefaultDatabaseOnly", "DefaultAdoConnectionOnly",
              "SaveImagesInReportFile"},
             {"DefaultDatabaseName", "DefaultAdoConnection"});
}

void TBRepDesigner::Loaded() {
  TRuntimeComponentEditor::Loaded();
  // While the host's form is itself being designed, its controls keep their own handlers and
  // nothing is bound.
  if (IsDesigning()) return;
  BindHostControls();
  UpdateSelectionControls();
}

void TBRepDesigner::AssignNonBlank(TStringList& list, const TStrings* lines) {
  // Null empties the list. lines must not be the list itself, since it is cleared before lines is
  // read. Lines made up of blanks, tabs and line ends are left out, the others are taken over
  // untrimmed.
  list.Clear();
  if (!lines) return;
  for (int i = 0; i < lines->Count(); ++i) {
    const std::string& line = lines->Strings(i);
    if (line.find_first_not_of(" \t\r\n") != std::string::npos) list.Add(line);
  }
}

void TBRepDesigner::SetHostControl(int index, TComponent* control) {
  TComponent*& slot = hostControls_[index];
  if (slot == control) return;
  // The old control keeps notifying the engine: a binding may name it too.
  slot = control;
  // Asks for the notification through which Notification clears the slot when the host frees the
  // control; without it the slot would point at freed memory.
  if (control) control->FreeNotification(this);
}

void TBRepDesigner::Notification(TComponent* component, TOperation operation) {
  TRuntimeComponentEditor::Notification(component, operation);
  // Pointers are dropped only for a component that is being destroyed; one that is just removed
  // from its owner still exists and stays linked.
  if (operation != opRemove || !component || !component->IsDestroying()) return;
  for (TComponent*& c : hostControls_)
    if (c == component) c = nullptr;
  if (component == factory_) factory_ = nullptr;
  if (component == datafieldTree_) datafieldTree_ = nullptr;
  ForgetHostDialog(component);
  // A frame freed with its container is made anew by the editor.
  if (component == boundFrame_) {
    boundFrame_ = nullptr;
    // During the engine's own destruction no new frame is looked for.
    if (!IsDestroying()) BindFrameDrop();
  }
  if (menuItems_) menuItems_->ForgetComponent(component);
  if (speedButtons_) speedButtons_->ForgetComponent(component);
}

// Null when there is no parent control or when it is of another class, so callers test the result.
TDesignBandReport* TBRepDesigner::BReport() const { return component::DynamicCast<TDesignBandReport>(ParentControl()); }
void TBRepDesigner::SetBReport(TDesignBandReport* report) { SetParentControl(report); }

void TBRepDesigner::SetShowBandNames(bool value) {
  showBandNames_ = value;
  // There is no early return for an unchanged value, because SetBandNameFont relies on the
  // repaint.
  if (value && ParentControl()) {
    ParentControl()->Invalidate();
    for (TControl* c : ParentControl()->ControlList()) c->Invalidate();
  }
}

void TBRepDesigner::SetShowDatafieldListbox(bool value) {
  if (showDatafieldListbox_ == value) return;
  showDatafieldListbox_ = value;
  RefreshDatafieldTree();
}

void TBRepDesigner::SetBandNameFont(const TFont* font) {
  bandNameFont_->Assign(font);
  // Setting the flag to the value it has repaints the bands with the new font; with the names
  // hidden there is nothing to repaint.
  SetShowBandNames(showBandNames_);
}

void TBRepDesigner::WriteUndoEnabled(bool value) { TRuntimeComponentEditor::WriteUndoEnabled(value); }

// --- host controls -----------------------------------------------------------------

void TBRepDesigner::BindHostControls() {
  const TClassInfo& cls = ClassType();
  if (TComponent* combo = FontComboBox()) {
    const TMethod own{cls.FindMethod("FontNameChanged"), this};
    const TMethod current = GetMethodProp(combo, "OnChange");
    // The host's own handler is kept so that FontNameChanged can call it first. On a second
    // binding the combo already holds the engine's handler; storing that one would make
    // FontNameChanged call itself without end.
    if (current.Assigned() && !(current == own)) hostFontNameChange_ = current;
    SetMethodPropByName(combo, "OnChange", own);
    auto* items = component::DynamicCast<TStrings>(GetObjectPropByName(combo, "Items"));
    // A list the host filled itself is kept; only an empty one is filled here.
    if (items && items->Count() == 0) FillFontCombo(combo);
  }
  if (TComponent* combo = FontSizeComboBox()) {
    const TMethod own{cls.FindMethod("FontSizeChanged"), this};
    const TMethod current = GetMethodProp(combo, "OnChange");
    // As with the font name: the engine's own handler is not taken for the host's when the
    // controls are bound again.
    if (current.Assigned() && !(current == own)) hostFontSizeChange_ = current;
    SetMethodPropByName(combo, "OnChange", own);
    SetMethodPropByName(combo, "OnKeyDown", TMethod{cls.FindMethod("FontSizeKeyDown"), this});
  }
  speedButtons_->BindControls();
  menuItems_->BindControls();
}

namespace {

void CallHostHandler(const TMethod& method, TObject* sender) {
  // A method without an object to call it on is skipped like an unassigned one.
  if (!method.Assigned() || !method.Data) return;
  TEvent<void(TObject*)> event;
  if (event.SetMethod(method) && event) event(sender);
}

}  // namespace

void TBRepDesigner::FontNameChanged(TObject* sender) {
  // The host's handler runs first and outside the command scope, so the combo's text is read after
  // it and includes what that handler changed.
  CallHostHandler(hostFontNameChange_, sender);
  if (TComponent* combo = FontComboBox()) {
    TCommandScope command(*this);
    ChangeFontName(GetStrPropByName(combo, "Text"));
  }
}

void TBRepDesigner::FontSizeChanged(TObject* sender) {
  CallHostHandler(hostFontSizeChange_, sender);
  TComponent* combo = FontSizeComboBox();
  if (!combo) return;
  const std::string text = GetStrPropByName(combo, "Text");
  char* end = nullptr;
  errno = 0;
  const long size = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number. "12" passes, "12x" stops at the x. Empty text needs its own
  // test, since strtol then leaves end on the closing zero. The range test matters where long has
  // 64 bits: 3000000000 raises no ERANGE there but does not fit an int.
  if (text.empty() || *end != '\0' || errno == ERANGE || size < INT32_MIN || size > INT32_MAX) return;
  TCommandScope command(*this);
  ChangeFontSize(static_cast<int>(size));
}

void TBRepDesigner::FontSizeKeyDown(TObject* sender, int& key, TShiftState) {
  // 13 is the Enter key: it applies the typed size at once, and other keys are left to the combo.
  if (key != 13) return;
  FontSizeChanged(sender);
  key = 0;  // the focus stays in the combo
}

void TBRepDesigner::ShowFontOfSelection() {
  TComponent* nameCombo = FontComboBox();
  TComponent* sizeCombo = FontSizeComboBox();
  const TFont* font = nullptr;
  const int count = SelectedCount();
  // The first selected element sets the font to show; with nothing selected it is the font of the
  // report.
  if (count > 0)
    font = GetFontProp(SelectedItem(0));
  else if (ParentControl())
    font = ParentControl()->Font();
  if (!font) return;
  TBRSpeedButtons& b = *speedButtons_;
  const auto styleDown = [&](const char* prop, TFontStyle style, bool keepUnlessMissing) {
    TComponent* button = b.Control(prop);
    if (!button) return;
    // In this mode a button is only let up, when the first element's font lacks the style, and is
    // not pressed down.
    if (keepUnlessMissing) {
      if (!font->Style().Contains(style)) SetControlDown(button, false);
    } else {
      SetControlDown(button, font->Style().Contains(style));
    }
  };
  if (count > 1) {
    // With several elements only differences are shown: a name or size that differs from the first
    // element's blanks its combo, and equal ones leave it as it stands. Elements without a font
    // are passed over.
    for (int i = 1; i < count; ++i) {
      const TFont* other = GetFontProp(SelectedItem(i));
      if (!other) continue;
      if (nameCombo && other->Name() != font->Name()) SetStrPropByName(nameCombo, "Text", "");
      if (sizeCombo && other->Size() != font->Size()) SetStrPropByName(sizeCombo, "Text", "");
    }
    styleDown("FontBold", TFontStyle::fsBold, true);
    styleDown("FontItalic", TFontStyle::fsItalic, true);
    styleDown("FontUnderline", TFontStyle::fsUnderline, true);
    return;
  }
  if (nameCombo) {
    auto* items = component::DynamicCast<TStrings>(GetObjectPropByName(nameCombo, "Items"));
    const int index = items ? items->IndexOf(font->Name()) : -1;
    SetIntPropByName(nameCombo, "ItemIndex", index);
    // The name is written as text after the index was set, so that a font missing from the list is
    // still shown.
    if (index < 0) SetStrPropByName(nameCombo, "Text", font->Name());
  }
  if (sizeCombo) SetStrPropByName(sizeCombo, "Text", std::to_string(font->Size()));
  styleDown("FontBold", TFontStyle::fsBold, false);
  styleDown("FontItalic", TFontStyle::fsItalic, false);
  styleDown("FontUnderline", TFontStyle::fsUnderline, false);
}

void TBRepDesigner::UpdateSelectionControls() {
  // Brings the host's controls in line with the selection. SelectionChanged calls it, and so must
  // code that changes fonts, frees elements or loads a report without a change of selection.
  const int count = SelectedCount();
  ShowFontOfSelection();
  menuItems_->EnableBySelection(count);
  speedButtons_->EnableBySelection(count);
  speedButtons_->ReleaseTextAlignButtons();
  SyncInlineEditor(EditorEditControl(), EditorCombobox(), EditorTypeLabel(), this);
}

void TBRepDesigner::ShowInfo() {
  TComponent* panel = InfoPanel();
  TComponent* xLabel = InfoXPosLabel();
  TComponent* yLabel = InfoYPosLabel();
  TComponent* divider = InfoPosLabelDivider();
  // Only a single selected element has a position to show. Otherwise the labels are emptied, and
  // OnShowInfo is still called, with a null element, so that the host can clear its own display;
  // the text it returns is not used.
  if (SelectedCount() != 1) {
    SetStrPropByName(panel, "Caption", "");
    SetStrPropByName(xLabel, "Caption", "");
    SetStrPropByName(yLabel, "Caption", "");
    SetBoolPropIfAssigned(divider, "Visible", false);
    std::string info;
    if (OnShowInfo) OnShowInfo(nullptr, info);
    return;
  }
  TControl* element = SelectedItem(0);
  auto* report = component::DynamicCast<TCustomBandRep>(ParentControl());
  if (auto* printable = component::DynamicCast<TBRPrintable>(element)) {
    std::string suffix;
    // Without a band report as parent the positions are shown in millimetres. Pixels and native
    // units get no suffix.
    const TBRUnit units = report ? report->Units : TBRUnit::MM;
    if (units == TBRUnit::MM) suffix = " mm";
    if (units == TBRUnit::Inches) suffix = " Inches";
    if (units == TBRUnit::Characters) suffix = " Chars";
    const auto position = [&](int pixels, bool horizontal) {
      const double value = ConvertUnitValue(report, TBRUnit::Pixels, units, horizontal, pixels);
      // Shows the pixel count first and the converted value, with two decimals and its suffix, in
      // brackets after it. The direction is passed along because the conversion is asked for
      // separately across and down.
      return std::to_string(pixels) + " (" + FormatFloat("0.00", value) + suffix + ")";
    };
    SetBoolPropIfAssigned(divider, "Visible", true);
    SetStrPropByName(xLabel, "Caption", position(printable->Left(), true));
    SetStrPropByName(yLabel, "Caption", position(printable->Top(), false));
  } else {
    SetStrPropByName(xLabel, "Caption", "");
    SetStrPropByName(yLabel, "Caption", "");
    SetBoolPropIfAssigned(divider, "Visible", false);
  }
  std::string info = DescribeElement(this, element);
  // The handler may change the text, so the panel's caption is set after it.
  if (OnShowInfo) OnShowInfo(element, info);
  SetStrPropByName(panel, "Caption", info);
}

void TBRepDesigner::SelectionChanged(TObject* sender) {
  TRuntimeComponentEditor::SelectionChanged(sender);
  UpdateSelectionControls();
  ShowInfo();
}

void TBRepDesigner::SelectionResized(TObject* sender) {
  TRuntimeComponentEditor::SelectionResized(sender);
  // Moving or sizing leaves fonts and button states as they are, so only the position display is
  // renewed.
  ShowInfo();
}

// --- zoom, printer, text alignment ----------------------------------------------------------

int TBRepDesigner::GetZoom() const {
  auto* report = component::DynamicCast<TBRBasePanel>(ParentControl());
  // Without a report the zoom reads as 100, the unscaled size.
  return report ? report->Zoom() : 100;
}

void TBRepDesigner::SetZoom(int percent) {
  // Values up to 10 are ignored, larger ones are capped at 300: 10 changes nothing, 11 is taken as
  // it is, 500 becomes 300.
  if (percent <= 10) return;
  auto* report = component::DynamicCast<TBRBasePanel>(ParentControl());
  if (!report) return;
  report->WriteZoom(std::min(percent, 300));
  // The elements have new places and sizes on the screen, and the frame around the selection has
  // to follow them.
  RefreshSelectionFrame();
}

void TBRepDesigner::RefreshSelectionFrame() { RefreshFrame(); }

void TBRepDesigner::PrinterSetup() {
  TDesignBandReport* report = BReport();
  if (!report || !DesignerDialogs().PrinterSetup) return;
  DesignerDialogs().PrinterSetup(*report);
  // Cancelled or not, the report's printer is the one its fonts and pages
  // are measured on from now on.
  TBRPrinterObject& current = TBRPrinterObject::Global();
  // The printer is selected anew only if it differs from the current one.
  if (current.PrinterIndex != report->PrinterSettings.PrinterIndex)
    current.SelectPrinter(report->PrinterSettings.PrinterIndex);
  // The font list is filled again for the printer now selected, even if the combo already has
  // entries.
  if (TComponent* combo = FontComboBox()) FillFontCombo(combo);
  BindHostControls();
}

void TBRepDesigner::TextAlign(const char* button, void (TRuntimeComponentEditor::*align)()) {
  // Lets up the other two buttons of the three: for "TextCenter" these are left and right. The
  // names are compared as text through string_view; comparing the pointers would depend on how the
  // literals are stored.
  for (const char* other : {"TextLeftAlign", "TextRightAlign", "TextCenter"})
    if (std::string_view(other) != button) SetControlDown(speedButtons_->Control(other), false);
  TCommandScope command(*this);
  MarkModified(true);
  (this->*align)();
}

void TBRepDesigner::TextAlignLeft() { TextAlign("TextLeftAlign", &TRuntimeComponentEditor::AlignTextLeft); }
void TBRepDesigner::TextAlignRight() { TextAlign("TextRightAlign", &TRuntimeComponentEditor::AlignTextRight); }
void TBRepDesigner::TextAlignCenter() { TextAlign("TextCenter", &TRuntimeComponentEditor::AlignTextCenter); }

// --- add modes and insertion -------------------------------------------------------------------

void TBRepDesigner::ApplyAddCursor(bool again) {
  const TCursor cursor = addMode_ != amNormal ? AddCursor : crDefault;
  // Every element wears the cursor already unless new ones came.
  if (cursor == appliedCursor_ && !again) return;
  appliedCursor_ = cursor;
  if (TWinControl* report = ParentControl()) {
    report->SetCursor(cursor);
    // Goes down two levels: the controls on the report, and the elements on those that can hold
    // controls.
    for (TControl* band : report->ControlList()) {
      band->SetCursor(cursor);
      if (auto* panel = component::DynamicCast<TWinControl>(band))
        for (TControl* element : panel->ControlList()) element->SetCursor(cursor);
    }
  }
  SetCursor(cursor);
}

void TBRepDesigner::SetAddMode(int mode) {
  if (mode == addMode_) return;
  // The mode is stored before the handler and the cursor code run, as both are to see the new one.
  // A handler that sets the same mode again returns at once.
  addMode_ = mode;
  if (OnDesignStateChanged) OnDesignStateChanged(this, mode);
  ApplyAddCursor();
  if (mode == amNormal && speedButtons_) SetControlDown(speedButtons_->Control("NormalDesign"), true);
  SetForwardMouseEvents(mode != amNormal);
}

void TBRepDesigner::ControlLeftClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) {
  TRuntimeComponentEditor::ControlLeftClicked(control, button, shift, x, y);
  if (addMode_ == amNormal) return;
  TCommandScope command(*this);
  // The range test needs the band modes from amSubDetail to amChildBand to stay next to one
  // another: an element mode placed between them would insert a band.
  if (addMode_ == amBand || (addMode_ >= amSubDetail && addMode_ <= amChildBand)) {
    InsertBand(addMode_);
    // A band ends the add mode in every case; KeepAddMode applies to elements only.
    SetAddMode(amNormal);
    return;
  }
  InsertElement(component::DynamicCast<TControl>(control), x, y);
  if (KeepAddMode)
    ApplyAddCursor(true);
  else
    SetAddMode(amNormal);
}

void TBRepDesigner::InsertBand(int mode) {
  TWinControl* report = ParentControl();
  if (!report || !factory_) return;
  MarkModified(true);
  TBRCustomBand* band = nullptr;
  switch (mode) {
    case amSubDetail: band = factory_->AddSubDetail(report, -1); break;
    case amChildBand: band = factory_->AddChildBand(report, -1); break;
    case amGroup: band = factory_->AddGroup(report, -1); break;
    // amBand, like every mode not named above, starts as a title band; its type can be changed in
    // its properties.
    default: band = factory_->AddBand(report, TBRBandType::rbTitle, -1); break;
  }
  // The factory named it "Band1": that name would block "BAND1".
  band->SetName("");
  band->SetName(UniqueComponentName(band->Owner(), "BAND", false));
  SetStrPropByName(band, "Caption", "");
  FinishInsertion(band);
}

void TBRepDesigner::InsertElement(TControl* clicked, int x, int y) {
  if (!clicked || !factory_) return;
  TWinControl* target = nullptr;
  TPoint p{x, y};
  // A click on a band or on the report itself gives the place directly. A click on an element puts
  // the new one beside it on the same parent, with the point converted by way of the screen: (5,
  // 5) on an element at (30, 10) becomes (35, 15) on a borderless band.
  if (clicked->Is<TBRCustomBand>() || clicked == ParentControl()) {
    target = static_cast<TWinControl*>(clicked);
  } else if (clicked->Parent()) {
    target = clicked->Parent();
    p = target->ScreenToClient(clicked->ClientToScreen(p));
  }
  if (!target) return;
  const bool needsData = addMode_ == amDBText || addMode_ == amDBImage || addMode_ == amDBRichText;
  TDataSource* source = nullptr;
  if (needsData) {
    source = FirstDataSource(this);
    // Without a data source no data element is made. This is tested before the report is marked
    // and the selection cleared, so such a click leaves both as they were.
    if (!source) return;
  }
  MarkModified(true);
  ClearSelection();
  TBRPrintable* element = nullptr;
  switch (addMode_) {
    case amLabel: element = factory_->AddLabel(target, p.X, p.Y); break;
    case amDBText: element = factory_->AddDBText(target, p.X, p.Y); break;
    case amExpression: element = factory_->AddExpression(target, p.X, p.Y); break;
    case amSysData: element = factory_->AddSysData(target, p.X, p.Y); break;
    case amShape: element = factory_->AddShape(target, p.X, p.Y); break;
    case amImage: element = factory_->AddImage(target, p.X, p.Y); break;
    case amDBImage: element = factory_->AddDBImage(target, p.X, p.Y); break;
    case amMemo: element = factory_->AddMemo(target, p.X, p.Y); break;
    case amRichText: element = factory_->AddRichText(target, p.X, p.Y); break;
    case amDBRichText: element = factory_->AddDBRichText(target, p.X, p.Y); break;
    default: return;  // the extra-element registry of this program is empty
  }
  // The first data source in the list serves as the starting choice, which the property dialog can
  // change.
  if (source) SetObjectPropByName(element, "Dataset", source->DataSet());
  FinishInsertion(element);
}

bool TBRepDesigner::FinishInsertion(TControl* element) {
  if (AfterReportComponentCreated) AfterReportComponentCreated(element);
  if (AutoEditAfterInsert) {
    // EditElementProperties takes its argument by reference; the copy keeps element itself
    // unchanged for the steps below.
    TComponent* edited = element;
    // A refused or cancelled edit takes the new element away again. The same happens when no
    // OnEditProperties handler is set, because EditElementProperties then returns false.
    if (!EditElementProperties(edited)) {
      element->Free();
      UpdateSelectionControls();
      return false;
    }
  }
  ClearSelection();
  SelectComponent(element);
  return true;
}

// --- properties --------------------------------------------------------------------------

bool TBRepDesigner::EditElementProperties(TComponent*& element) {
  if (!element) return false;
  // With several elements selected the common dialog is used and element is ignored. The answer is
  // true whatever was done there, so the caller cannot tell a cancelled dialog from an accepted
  // one.
  if (SelectedCount() > 1) {
    if (DesignerDialogs().SeveralElementsDialog) DesignerDialogs().SeveralElementsDialog(*this);
    return true;
  }
  bool result = false;
  if (OnEditProperties) OnEditProperties(this, element, result);
  // result starts as false, so a missing handler counts as a cancelled edit, and the report is not
  // marked.
  if (!result) return false;
  MarkModified(true);
  if (auto* c = component::DynamicCast<TControl>(element)) {
    c->Invalidate();
    // The parent is repainted as well, because an element that shrank or moved uncovers a part of
    // it.
    if (c->Parent()) c->Parent()->Invalidate();
  }
  RefreshFrame();
  UpdateSelectionControls();
  ProcessPendingMessages();
  return true;
}

void TBRepDesigner::EditSelectedProperties() {
  if (SelectedCount() == 0) return;
  TCommandScope command(*this);
  TComponent* element = SelectedItem(0);
  EditElementProperties(element);
}

void TBRepDesigner::ControlDoubleClicked(TObject* control) {
  TRuntimeComponentEditor::ControlDoubleClicked(control);
  auto* element = component::DynamicCast<TComponent>(control);
  // The BlockEdit flag keeps the double click from opening the properties, as it does for popup
  // commands 0 and 1.
  if (!element || IsAddonFlagSet(element, "BlockEdit")) return;
  TCommandScope command(*this);
  EditElementProperties(element);
}

void TBRepDesigner::EditDatabases() {
  if (DesignerDialogs().DatasetSetup) DesignerDialogs().DatasetSetup(*this);
  // The dialog may have added, closed or removed data sets, while the tree holds plain pointers to
  // their sources and fields; it is filled again whatever the dialog's outcome.
  RefreshDatafieldTree();
}

void TBRepDesigner::EditReportOptions() {
  if (DesignerDialogs().ReportSettings) DesignerDialogs().ReportSettings(*this);
}

// --- popup menu -------------------------------------------------------------------------

void TBRepDesigner::ControlRightClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) {
  TRuntimeComponentEditor::ControlRightClicked(control, button, shift, x, y);
  auto* element = component::DynamicCast<TControl>(control);
  if (!element || !DesignerDialogs().ElementPopup) return;
  TDesignerPopupRequest request;
  request.Element = element;
  request.GroupNumber = static_cast<int>(Addons()->GetIntValue(element, "GroupID"));
  request.SelectedCount = SelectedCount();
  request.RuntimeMessages = RuntimeMessages();
  request.ScriptEntry = ScriptsEnabled && ScriptEditByUser;
  const TPoint screen = element->ClientToScreen({x, y});
  request.X = screen.X;
  request.Y = screen.Y;
  // The menu lives on the stack and the request points to it, so ElementPopup must return the
  // chosen command before this method ends and must not keep the request.
  TbrdPopupMenu menu;
  request.Menu = &menu;
  bool show = true;
  // The host may change the menu before it appears, or prevent it by setting show to false.
  if (OnShowPopupMenu) OnShowPopupMenu(&menu, show);
  if (!show) return;
  const int command = DesignerDialogs().ElementPopup(request);
  // A negative number means that nothing was chosen.
  if (command >= 0) RunPopupCommand(element, command);
}

void TBRepDesigner::RunPopupCommand(TControl* element, int command) {
  TCommandScope scope(*this);
  // Commands 0 and 4 to 8 change the report directly and are marked here. Command 1 marks it in
  // its own branch, and 2 and 3 leave that to the dialogs they open.
  if (command == 0 || (command >= 4 && command <= 8)) MarkModified(true);
  const bool blockEdit = IsAddonFlagSet(element, "BlockEdit");
  switch (command) {
    case 0:
      if (blockEdit) break;
      // An element that publishes EditorEnabled has that property switched in place of Enabled,
      // which then stays as it is.
      if (HasPublishedProp(element, "EditorEnabled"))
        SetBoolPropByName(element, "EditorEnabled", !GetBoolPropByName(element, "EditorEnabled"));
      else
        SetBoolPropByName(element, "Enabled", !GetBoolPropByName(element, "Enabled"));
      element->Invalidate();
      break;
    case 1: {
      if (blockEdit) break;
      MarkModified(true);
      TComponent* edited = element;
      // After an edit of several elements the selection is kept; otherwise the edited element
      // becomes the only one selected.
      if (EditElementProperties(edited) && SelectedCount() <= 1) {
        ClearSelection();
        SelectComponent(element);
      }
      break;
    }
    case 2:
      if (DesignerDialogs().ElementSettings) DesignerDialogs().ElementSettings(*this, element);
      break;
    case 3:
      if (DesignerDialogs().ScriptEditor) DesignerDialogs().ScriptEditor(*this, element);
      break;
    case 4: BringSelectionToFront(); break;
    case 5: SendSelectionToBack(); break;
    case 6: GroupSelection(); break;
    case 7:
      // Group 0 stands for no group. Command 7 takes just this element out of its group and the
      // selection, command 8 does it for the whole selection.
      Addons()->SetIntValue(element, "GroupID", 0);
      if (Frame()) Frame()->RemoveFromSelection(element);
      RefreshFrame();
      break;
    case 8:
      // Works on a copy of the selection, and a missing list counts as empty.
      for (TControl* c : std::vector<TControl*>(SelectionList() ? *SelectionList() : std::vector<TControl*>{}))
        Addons()->SetIntValue(c, "GroupID", 0);
      DeselectAll();
      RefreshFrame();
      break;
    default: break;
  }
}

// --- clipboard and deletion -----------------------------------------------------------------

TWinControl* TBRepDesigner::InsertionParent() {
  // Pasted elements go onto the selected band, beside a selected element on its parent, or
  // straight onto the report when nothing is selected.
  if (SelectedCount() == 0) return ParentControl();
  TControl* first = SelectedItem(0);
  if (first->Is<TBRCustomBand>()) return static_cast<TWinControl*>(first);
  return first->Parent();
}

void TBRepDesigner::CopySelection() {
  if (SelectedCount() == 0) return;
  if (OnBeforeCopyToClipboard) {
    // The host can stop the copy; the paste controls are then not enabled either.
    bool doCopy = true;
    OnBeforeCopyToClipboard(*SelectionList(), doCopy);
    if (!doCopy) return;
  }
  SetBoolPropIfAssigned(menuItems_->Control("PasteFromClipboard"), "Enabled", true);
  SetBoolPropIfAssigned(speedButtons_->Control("PasteFromClipboard"), "Enabled", true);
  TRuntimeComponentEditor::CopySelection();
}

void TBRepDesigner::PasteComponents() {
  const std::string text = designer::ClipboardText();
  // Text that starts with "object" is taken for components in text form and is left to the base
  // class. Everything after this branch turns foreign clipboard content into a new element.
  if (text.starts_with("object")) {
    TRuntimeComponentEditor::PasteComponents();
    return;
  }
  TWinControl* target = InsertionParent();
  if (!target || !factory_) return;
  TPicture picture;
  // A picture is asked for only when the clipboard holds no text, so text wins where both are
  // offered.
  const bool hasPicture = text.empty() && designer::ClipboardPicture(picture);
  if (text.empty() && !hasPicture) return;
  TCommandScope command(*this);
  MarkModified(true);
  ClearSelection();
  TBRPrintable* element = nullptr;
  // Text with a line break becomes a memo, a single line becomes a label that sizes itself.
  if (!text.empty() && text.find("\r\n") != std::string::npos) {
    element = factory_->AddMemo(target, 0, 0);
    if (auto* lines = component::DynamicCast<TStrings>(GetObjectPropByName(element, "Lines"))) lines->SetText(text);
  } else if (!text.empty()) {
    element = factory_->AddLabel(target, 0, 0);
    SetStrPropByName(element, "Caption", text);
    SetBoolPropByName(element, "AutoSize", true);
  } else {
    element = factory_->AddImage(target, 0, 0);
    SetObjectPropByName(element, "Picture", &picture);
    // The image is made no larger than the control it goes on: a picture 800 wide on a band 700
    // wide gets a width of 700.
    element->SetWidth(std::min(picture.Width(), target->Width()));
    element->SetHeight(std::min(picture.Height(), target->Height()));
  }
  // The host is told of the new element as after an insertion, but no property dialog opens here,
  // whatever AutoEditAfterInsert says.
  if (AfterReportComponentCreated) AfterReportComponentCreated(element);
  SelectComponent(element);
  if (TDesignBandReport* report = BReport()) report->RefreshElementCaptions();
}

void TBRepDesigner::DeleteSelection() {
  if (SelectedCount() == 0) return;
  // A copy, because DeselectAll below empties the list the loop would run over.
  const std::vector<TControl*> selection = *SelectionList();
  TControl* first = selection.front();
  const TStrings& messages = *RuntimeMessages();
  // The question is asked only for bands and only when no OnDeleteElement handler is set; with a
  // handler the host decides element by element. For several bands the BlockDelete flags are
  // looked at later, in the loop.
  if (!OnDeleteElement && first->Is<TBRCustomBand>()) {
    if (selection.size() == 1) {
      if (IsAddonFlagSet(first, "BlockDelete") || !ConfirmRuntimeMessage(messages, "Delete band")) return;
    } else if (!ConfirmRuntimeMessage(messages, "Delete selected bands")) {
      return;
    }
  }
  TCommandScope command(*this);
  MarkModified(true);
  // Weak references: a band takes the elements on it along, and each
  // element goes once.
  TFreeWatch watch(selection);
  // The selection is given up before anything is freed, so that the frame does not hold on to
  // freed elements.
  DeselectAll();
  for (std::size_t i = 0; i < selection.size(); ++i) {
    auto* element = static_cast<TControl*>(watch.Get(i));
    // Null means that the element already went together with its band. One that is flagged
    // BlockDelete is passed over, and the others are still deleted.
    if (!element || IsAddonFlagSet(element, "BlockDelete")) continue;
    if (OnDeleteElement) {
      bool doDelete = true;
      OnDeleteElement(this, element, doDelete);
      // The handler may have freed the element itself; the second look at the watch keeps it from
      // being freed twice.
      if (!doDelete || !watch.Get(i)) continue;
    }
    if (element->Is<TBRCustomBand>() && element->Owner()) {
      // Components that name this band as their ParentBand are detached first, or they would point
      // at a freed band. Free has to wait until the loop is done, since it changes the list being
      // walked.
      for (TComponent* c : element->Owner()->ComponentList())
        if (c != element && HasPublishedProp(c, "ParentBand") && GetObjectPropByName(c, "ParentBand") == element)
          SetObjectPropByName(c, "ParentBand", nullptr);
    }
    element->Free();
  }
  DeselectAll();
  UpdateSelectionControls();
}

// --- data fields ----------------------------------------------------------------------------

bool TBRepDesigner::IsFieldShown(TField* field) const {
  // Hidden fields and those whose name starts with "__" are left out before the host is asked, so
  // OnShowDatafield can hide further fields but cannot bring these back.
  if (!field || !field->Visible() || field->FieldName().starts_with("__")) return false;
  bool show = true;
  if (OnShowDatafield) OnShowDatafield(field, show);
  return show;
}

void TBRepDesigner::ListDataSources(std::vector<TDataSource*>& list) {
  TRuntimeComponentEditor::ListDataSources(list);
  TRuntimeDatamodule* module = DatamoduleAt(0);
  // Runs from the back so that erasing an entry does not shift those still to be checked. The data
  // set is used untested: the inherited list must hold only sources that have one.
  for (std::size_t i = list.size(); i-- > 0;) {
    TDataSet* dataSet = list[i]->DataSet();
    bool keep = true;
    if (AvailableDatasetNames()->Count() > 0) {
      const std::string owned =
          (dataSet->Owner() ? dataSet->Owner()->Name() : std::string()) + "." + dataSet->Name();
      // An empty list of names admits every data set. Otherwise the bare name or the name with its
      // owner must be listed: Orders on Data is found as "Orders" or as "Data.Orders".
      keep = ListContainsText(*AvailableDatasetNames(), dataSet->Name()) ||
             ListContainsText(*AvailableDatasetNames(), owned);
    }
    // A closed data set of the report's own first module stays listed without a look at its
    // fields. Any other one needs at least one field that may be shown, and the search stops at
    // the first.
    if (keep && !(dataSet->Owner() == module && !dataSet->Active())) {
      keep = false;
      for (int f = 0; f < dataSet->Fields().Count() && !keep; ++f) keep = IsFieldShown(dataSet->Fields()[f]);
    }
    if (!keep) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void TBRepDesigner::RefreshDatafieldTree() {
  if (!datafieldTree_) return;
  auto& dialogs = DesignerDialogs();
  if (!showDatafieldListbox_) {
    // With the list switched off the window is hidden and the nodes stay as they were; switching
    // it on fills them again.
    if (dialogs.DatafieldWindow) dialogs.DatafieldWindow(*this, false);
    return;
  }
  std::vector<TDataSource*> sources;
  ListDataSources(sources);
  std::vector<TDatafieldNode> nodes;
  for (TDataSource* source : sources) {
    TDataSet* dataSet = source->DataSet();
    TDatafieldNode top;
    // A display label given for the data set's name takes the place of the name; both are shown in
    // capitals.
    std::string label = DatasetDisplayLabels()->Values(dataSet->Name());
    if (label.empty()) label = dataSet->Name();
    top.Caption = text::AnsiUpper(label);
    // Source and field pointers are not owned by the tree. Whatever frees or replaces data sets
    // must call this method again before the tree is used.
    top.Source = source;
    for (int f = 0; f < dataSet->Fields().Count(); ++f) {
      TField* field = dataSet->Fields()[f];
      if (!IsFieldShown(field)) continue;
      top.Children.push_back({field->DisplayLabel(), nullptr, field, {}});
    }
    // The stable sort leaves fields with equal captions in the order of the data set.
    if (DatafieldsSorted)
      std::stable_sort(top.Children.begin(), top.Children.end(),
                       [](const TDatafieldNode& a, const TDatafieldNode& b) { return text::AnsiCompareText(a.Caption, b.Caption) < 0; });
    nodes.push_back(std::move(top));
  }
  datafieldTree_->SetNodes(std::move(nodes));
  const bool visible = !datafieldTree_->Empty();
  // The window is placed once, before it first appears with content; after that it stays where the
  // user puts it.
  if (visible && !datafieldListPlaced_) PlaceDatafieldList();
  if (dialogs.DatafieldWindow) dialogs.DatafieldWindow(*this, visible);
}

void TBRepDesigner::PlaceDatafieldList() {
  const auto& dialogs = DesignerDialogs();
  TDatafieldWindowGeometry g;
  // The list counts as placed only once its geometry is known, so after a failure the next filling
  // tries again.
  if (!dialogs.DatafieldWindowGeometry || !dialogs.DatafieldWindowGeometry(*this, g)) return;
  datafieldListPlaced_ = true;
  const int width = g.Window.Right - g.Window.Left;
  // Puts the window 20 pixels from the right edge: with a designer 1000 wide and a list 200 wide
  // the left side is 780. A designer top of 50 gives a top of 110; maximised, the screen's width
  // is used and the top is 60.
  const int left = (g.Maximised ? g.ScreenWidth : g.DesignerWidth) - width - 20;
  const int top = (g.Maximised ? 0 : g.DesignerTop) + 60;
  if (dialogs.MoveDatafieldWindow) dialogs.MoveDatafieldWindow(*this, left, top);
}

void TBRepDesigner::SetDatafieldListBounds(const TRect& bounds) {
  // Where the user left it: the first filling does not move it again.
  datafieldListPlaced_ = true;
  if (DesignerDialogs().SetDatafieldWindowBounds) DesignerDialogs().SetDatafieldWindowBounds(*this, bounds);
}

void TBRepDesigner::KeepDatafieldListVisible() {
  const auto& dialogs = DesignerDialogs();
  TDatafieldWindowGeometry g;
  if (!dialogs.DatafieldWindowGeometry || !dialogs.DatafieldWindowGeometry(*this, g)) return;
  int left = g.Window.Left, top = g.Window.Top;
  // At least 15 pixels stay within reach: in a client area 800 wide a left side of 900 becomes
  // 785. Downwards the limit does not go below 60, so in an area 50 high a top of 100 becomes 60
  // and not 35.
  if (left > g.ClientWidth - 15) left = g.ClientWidth - 15;
  if (top > g.ClientHeight - 15) top = std::max(g.ClientHeight - 15, 60);
  if ((left != g.Window.Left || top != g.Window.Top) && dialogs.MoveDatafieldWindow)
    dialogs.MoveDatafieldWindow(*this, left, top);
}

std::string TBRepDesigner::DatafieldListCaption() const { return RuntimeMessageText(*RuntimeMessages(), "Datafield"); }

bool TBRepDesigner::IsDataFieldDragSource(TObject* source) const {
  auto* c = component::DynamicCast<TControl>(source);
  // The tree is known by the name the constructor gave it, without regard to case; another control
  // of that name would be accepted too.
  return c && component::SameText(c->Name(), "DatafieldListbox");
}

void TBRepDesigner::DropDataField(int x, int y) {
  if (SelectedCount() == 0) return;
  TControl* first = SelectedItem(0);
  // x and y count from the first selected element. A band or the report takes them as they are.
  // For an element its own place is added: (5, 3) on an element at (40, 10) is (45, 13) on its
  // parent. An element whose parent is neither gets nothing.
  if (IsPanel(first)) {
    DropDataFieldElement(Owner(), static_cast<TWinControl*>(first), x, y);
  } else if (IsPanel(first->Parent())) {
    DropDataFieldElement(Owner(), first->Parent(), x + first->Left(), y + first->Top());
  }
}

void TBRepDesigner::DropDataFieldElement(TComponent*, TWinControl* band, int x, int y) {
  TField* field = datafieldTree_ ? datafieldTree_->SelectedField() : nullptr;
  // Without a selected field, as when a data set's own node is dragged, the drop does nothing.
  if (!field || !band || !factory_) return;
  TCommandScope command(*this);
  // Graphic fields become an image, all other types a text element.
  const bool graphic = field->DataType() == TFieldType::ftGraphic;
  TBRPrintable* element = graphic ? factory_->AddDBImage(band, x, y) : factory_->AddDBText(band, x, y);
  try {
    SetObjectPropByName(element, "Dataset", field->DataSet());
    SetStrPropByName(element, "Datafield", field->FieldName());
    SetStrPropByName(element, "Caption", field->DisplayLabel());
    SetBoolPropByName(element, "AutoSize", true);
    element->SetHeight(20);
    element->SetWidth(60);
    MarkModified(true);
    if (AfterReportComponentCreated) AfterReportComponentCreated(element);
  } catch (...) {
    // An element that could not be set up is taken away again before the error goes on to the
    // caller.
    element->Free();
    throw;
  }
  ClearSelection();
  SelectComponent(element);
}

// --- element editor ------------------------------------------------------------------------

void TBRepDesigner::ElementTypeChanged(TObject*) {
  TCommandScope command(*this);
  // The combo's choice is applied to the selection first; the frame is then drawn around what came
  // of it.
  ApplyInlineCombo(this, EditorCombobox());
  RefreshFrame();
  MarkModified(true);
}

void TBRepDesigner::ElementTextChanged(TObject*) {
  if (SelectedCount() == 0 || !EditorEditControl()) return;
  TControl* element = SelectedItem(0);
  const std::string value = GetStrPropByName(EditorEditControl(), "Text");
  TCommandScope command(*this);
  if (auto* expr = component::DynamicCast<TBRDesignExpr>(element)) {
    // Equal text ends here, before the report is marked: filling the edit control with the
    // element's own text is no change by the user. The same holds for the caption below.
    if (expr->Expression() == value) return;
    MarkModified(true);
    expr->SetExpression(value);
    // For an expression the edited text is the expression, and the caption only repeats it on the
    // design surface.
    expr->ShowExpressionAsCaption();
  } else {
    if (GetStrPropByName(element, "Caption") == value) return;
    MarkModified(true);
    SetStrPropByName(element, "Caption", value);
  }
  RefreshFrame();
}

// --- loading --------------------------------------------------------------------------------

int DefinitionFormatWord(TStream& stream) {
  const auto start = stream.Position();
  std::uint8_t bytes[2] = {0, 0};
  const auto read = stream.Read(bytes, 2);
  // The position is put back, so the reader that is chosen next starts at the same byte.
  stream.SetPosition(start);
  // -1 lies below every real format word; callers use it to tell a stream that is too short.
  if (read < 2) return -1;
  return bytes[0] | (bytes[1] << 8);
}

namespace {

// What a load keeps of the report before it and puts back after it.
class TLoadGuard {
public:
  // The automatic preparation is always noted, the printer settings only when the caller wants to
  // keep them. A null report makes both steps empty.
  TLoadGuard(TDesignBandReport* report, bool keepPrinter) : report_(report), keepPrinter_(keepPrinter && report) {
    if (!report_) return;
    prepare_ = report_->PrepareAutomatically;
    if (keepPrinter_) printer_.Assign(&report_->PrinterSettings);
  }
  // Has to be called after the load: the guard's destruction puts nothing back.
  void Restore() {
    if (!report_) return;
    report_->PrepareAutomatically = prepare_;
    if (keepPrinter_) report_->PrinterSettings.Assign(&printer_);
  }

private:
  TDesignBandReport* report_;
  bool keepPrinter_;
  bool prepare_ = false;
  TBandRepPrinterSettings printer_;
};

// Why a stream shorter than the format word is no report; "Datei" when it
// comes from a file, else "Definition" (a blob, a stream of the host).
std::string TooShortForAReport(TStream& stream, bool fromFile) {
  // Counts from the current position, which DefinitionFormatWord has put back. Nothing left gives
  // "Datei ist leer", a single byte gives "Datei zu kurz (1 Byte)".
  const std::int64_t left = std::max<std::int64_t>(stream.Remaining(), 0);
  const std::string what = fromFile ? "Datei" : "Definition";
  return left == 0 ? what + " ist leer" : what + " zu kurz (" + std::to_string(left) + " Byte)";
}

// Hands an older-format definition to the installed reader; false when none
// is installed or it fails.
bool ReadOlderFormatReport(TStream& stream, TDesignBandReport* report, TComponent* owner, const std::string& fileName) {
  const auto& read = DesignerDialogs().ReadOlderFormat;
  try {
    // An Exception from the reader counts as a failed read and its text is lost; exceptions of
    // other types pass through.
    return read && report && read(stream, *report, owner, fileName);
  } catch (const Exception&) {
    return false;
  }
}

// The string-list property "SQL" of a data set; null when it has none.
TStrings* SqlLinesOf(TComponent* dataSet) {
  if (!dataSet || !HasPublishedProp(dataSet, "SQL")) return nullptr;
  try {
    return component::DynamicCast<TStrings>(GetObjectPropByName(dataSet, "SQL"));
  } catch (const Exception&) {
    return nullptr;  // an "SQL" that is no list of lines
  }
}

bool HasInlineExpressions(const TStrings& lines) {
  // "%%" anywhere in a line marks SQL that holds expressions.
  for (int i = 0; i < lines.Count(); ++i)
    if (lines.Strings(i).find("%%") != std::string::npos) return true;
  return false;
}

// The SQL of the data sets just read: the text with expressions comes from
// the module's expression SQL (or is remembered there), and the data set
// opens with the expressions' values.
void HookDatasetSql(TComponent* root, TRuntimeDatamodule* module, TCustomBandRep* report) {
  if (!root || !module) return;
  TStrings& expressionSql = *module->ExpressionSQL();
  // Walks a copy of the component list, so the calls inside the loop may change the original.
  for (TComponent* c : std::vector<TComponent*>(root->ComponentList())) {
    if (!c->Is<TDataSet>()) continue;
    TStrings* sql = SqlLinesOf(c);
    if (!sql) continue;
    // A data set without a name cannot be looked up and counts as not remembered.
    const int line = c->Name().empty() ? -1 : expressionSql.IndexOfName(c->Name());
    // Remembered SQL replaces what the data set brought along. If there is none, the text is
    // remembered while it still holds its expressions; after the expansion below only their values
    // would be left to store.
    if (line >= 0)
      sql->SetText(UnescapeLineBreaks(expressionSql.ValueFromIndex(line)));
    else if (HasInlineExpressions(*sql))
      module->StoreExpressionSQL(c, *sql);
    ExpandInlineExpressions(report, *sql);
  }
}

}  // namespace

void TBRepDesigner::LoadReportStream(TStream& stream) {
  TDesignBandReport* report = BReport();
  // The stored printer setup is taken over only with SaveLoadPrinterSetup on; otherwise the report
  // keeps the printer settings it had.
  TLoadGuard guard(report, !SaveLoadPrinterSetup);
  struct BackToNormal {
    TBRepDesigner& d;
    // The destructor also runs when the load throws, so the add mode ends in either case.
    ~BackToNormal() { d.SetAddMode(amNormal); }
  } backToNormal{*this};
  // Tells LoadFailed whether the user has already seen a message about this load.
  loadMessageShown_ = false;
  // The result is dropped on purpose: refusals left by an earlier read are not to be reported with
  // this one.
  if (report) report->TakeRefusedMeasures();
  const int word = DefinitionFormatWord(stream);
  // Words above 0x0406 belong to the current format. Everything else, -1 for a short stream
  // included, goes into the other branch.
  if (word > kOlderFormatWord) {
    TRuntimeComponentEditor::LoadReportStream(stream);
  } else {
    // The inherited load is not run in this branch, so the old report is cleared here.
    ClearAll();
    // A stream too short for the format word holds no definition of either
    // format: the older reader is not asked, the message says why.
    const std::string reason = word < 0 ? TooShortForAReport(stream, !LoadingFileName().empty()) : std::string();
    const bool ok = reason.empty() && ReadOlderFormatReport(stream, report, Owner(), LoadingFileName());
    if (!ok) {
      const std::string text = FileMessageText("Error loading report.", LoadingFileName(), reason);
      ShowDesignerMessage(text, TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
      // Set before the throw, so that OpenReport does not show a second message for the same
      // failure.
      loadMessageShown_ = true;
      throw EReadError(text);
    }
  }
  // Put back once the definition has been read, before the data sets are opened and the captions
  // refreshed.
  guard.Restore();
  ShowRefusedMeasures(report, LoadingFileName(), TMeasureWordUse::Opened);
  ReopenDatasets(FieldDisplayLabels());
  RefreshDatafieldTree();
  if (TComponent* combo = FontComboBox()) FillFontCombo(combo);
  stream.SetPosition(0);
  if (report) report->RefreshElementCaptions();
  // The report opens for editing all the same; the user hears which table
  // it cannot reach, rather than finding "(closed)" under "Datenbanken...".
  if (!OpenFailures().empty()) {
    const std::string& file = OpenFailuresReport();
    const std::string name = !file.empty() ? text::Utf8ToCp1252(platform::ExtractFileName(file))
                             : report && !report->ReportTitle.empty() ? report->ReportTitle
                                                                      : report ? report->Name() : std::string();
    // The text is cp1252, so the file name was converted above, while title and component name go
    // in unchanged.
    ShowRuntimeError(DatasetOpenFailureText(*RuntimeMessages(), name, OpenFailures()));
  }
  // Opened without what the reader passed over: said now, and asked again
  // before a save.
  if (const auto& loss = ReadLoss()) ShowRuntimeError(ReadLossLoadText(ReadLossReportName(), *loss));
}

// The name is returned in UTF-8: the stored file name already is, title and component name are
// converted from cp1252.
std::string TBRepDesigner::ReadLossReportName() const {
  if (const auto& loss = ReadLoss(); loss && !loss->FileName.empty()) return loss->FileName;
  const TDesignBandReport* report = BReport();
  return text::Cp1252ToUtf8(report && !report->ReportTitle.empty() ? report->ReportTitle
                            : report                               ? report->Name()
                                                                   : std::string());
}

bool TBRepDesigner::ConfirmSaveDespiteReadLoss(const std::string& target) {
  // Without a read loss the save goes on unasked; with one, every answer but Yes stops it.
  if (!ReadLoss()) return true;
  const TMessageText text = ReadLossSaveQuestion(ReadLossReportName(), target, *ReadLoss());
  const TMsgDlgButtons buttons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo};
  const int answer = ShowDesignerMessage(text, TMsgDlgType::mtConfirmation, buttons);
  return answer == mrYes;
}

void TBRepDesigner::ClearAll() {
  // The selection goes first, since resetting the report frees the elements it points to.
  DeselectAll();
  if (TDesignBandReport* report = BReport()) report->ResetReport();
  TRuntimeComponentEditor::ClearAll();
}

void TBRepDesigner::HookLoadedDatasets(TComponent* root) {
  TRuntimeComponentEditor::HookLoadedDatasets(root);
  // Data sets on a data module use that module's expression SQL; those on any other root use the
  // first module's.
  auto* module = component::DynamicCast<TRuntimeDatamodule>(root);
  HookDatasetSql(root, module ? module : DatamoduleAt(0), BReport());
}

void TBRepDesigner::PrepareQuerySQL(TDataSet* query) {
  TStrings* sql = SqlLinesOf(query);
  if (!sql) return;
  auto* module = component::DynamicCast<TRuntimeDatamodule>(query->Owner());
  if (!module) module = DatamoduleAt(0);
  if (!module) return;
  // Text with expressions is remembered before it is expanded. Text without them deletes the
  // remembered line, because HookDatasetSql would otherwise put the old SQL back at the next load.
  if (HasInlineExpressions(*sql)) {
    module->StoreExpressionSQL(query, *sql);
    ExpandInlineExpressions(BReport(), *sql);
  } else if (const int line = query->Name().empty() ? -1 : module->ExpressionSQL()->IndexOfName(query->Name()); line >= 0) {
    module->ExpressionSQL()->Delete(line);
  }
}

bool TBRepDesigner::TryLoadStream(TStream& stream) {
  try {
    LoadReportStream(stream);
    return true;
  } catch (const std::exception&) {
    // A load that broke off may leave half a report behind, so the designer falls back to an empty
    // one. The error's text is not passed on; the caller only gets false.
    ResetToNewReport();
    return false;
  }
}

bool TBRepDesigner::TryLoadBlob(TField* blobField) {
  try {
    LoadReportBlob(blobField);
    return true;
  } catch (const std::exception&) {
    ResetToNewReport();
    return false;
  }
}

void TBRepDesigner::ResetToNewReport() {
  try {
    ClearAll();
  } catch (const std::exception&) {
    // Cleared as far as it went: still a new report without a file.
  }
  // The empty report must not carry the name of the file that could not be loaded.
  SetFileName({});
  MarkModified(false);
  SetAddMode(amNormal);
}

bool TBRepDesigner::LoadFailed(const std::string& key, const std::string& fileName, const std::string& reason) {
  // Always returns false, so that callers can return its result directly. The message is left out
  // when LoadReportStream has shown one already.
  const bool shown = loadMessageShown_;
  ResetToNewReport();
  if (!shown) ShowRuntimeError(RuntimeFileMessageText(*RuntimeMessages(), key, fileName, reason));
  return false;
}

bool TBRepDesigner::OpenReport(const std::string& fileName) {
  std::string name = fileName;
  if (name.empty()) {
    TDesignerFileDialog dialog;
    dialog.InitialDir = DefaultOpenDir;
    dialog.DefaultExt = ExtensionWithoutPoint(ReportFileExtension);
    dialog.Filter = "Reports|*" + ReportFileExtension;
    dialog.FileMustExist = true;
    dialog.PathMustExist = true;
    dialog.Owner = Owner();
    // A cancelled dialog leaves the open report untouched.
    if (!DesignerDialogs().FileDialog || !DesignerDialogs().FileDialog(dialog)) return false;
    name = dialog.FileName;
  }
  // Only what is not there is "not found"; the reader says why it will not
  // read anything else.
  if (!platform::PathExists(name)) return LoadFailed("Reportfile not found", name);
  // Cleared here as well, because LoadReportFile can fail before it reaches LoadReportStream; a
  // mark left from an earlier load would then swallow the message.
  loadMessageShown_ = false;
  try {
    LoadReportFile(name);
  } catch (const std::exception& e) {
    return LoadFailed("Error in reportfile", name, ExceptionTextCp1252(e));
  }
  // Name and modified mark are set after the load has succeeded, since the load itself clears and
  // changes the report.
  SetFileName(name);
  MarkModified(false);
  return true;
}

bool TBRepDesigner::WriteReportStream(TStream& stream) { return WriteReportStreamError(stream).empty(); }

std::string TBRepDesigner::WriteReportStreamError(TStream& stream) {
  std::string error;
  try {
    if (TDesignBandReport* report = BReport()) Header()->ReportTitle = report->ReportTitle;
    // Header, data module and form follow one another in a single stream; this order is the layout
    // of the definition.
    SaveHeaderStream(stream);
    SaveDatamoduleStream(stream);
    SaveFormStream(stream);
  } catch (const std::exception& e) {
    error = ExceptionTextCp1252(e);
    if (error.empty()) error = "?";
  }
  // Rewound even after an error, so that the next reader starts at the beginning.
  stream.SetPosition(0);
  return error;
}

bool TBRepDesigner::SaveReport(const std::string& fileName) {
  std::string name = fileName;
  if (name.empty()) {
    TDesignerFileDialog dialog;
    dialog.Save = true;
    dialog.InitialDir = DefaultSaveDir;
    dialog.DefaultExt = ExtensionWithoutPoint(ReportFileExtension);
    dialog.Filter = "Reports|*" + dialog.DefaultExt;
    dialog.OverwritePrompt = true;
    dialog.PathMustExist = true;
    dialog.Owner = Owner();
    if (!DesignerDialogs().FileDialog || !DesignerDialogs().FileDialog(dialog)) return false;
    name = dialog.FileName;
  }
  // Asked before anything is written; a refusal leaves file and report as they were.
  if (!ConfirmSaveDespiteReadLoss(name)) return false;
  // The definition is complete in memory before any file is touched; the
  // mark stays until the new file is in place.
  TMemoryStream data;
  // The mark is put back after the writing, whether it succeeded or not, so that building the
  // definition in memory does not count as a change or as a save.
  const bool wasModified = Modified();
  if (const std::string error = WriteReportStreamError(data); !error.empty()) {
    MarkModified(wasModified);
    ShowRuntimeError(RuntimeFileMessageText(*RuntimeMessages(), "Write Error", name, error));
    return false;
  }
  MarkModified(wasModified);
  try {
    RemoveSaveLeftovers(platform::ExtractFilePath(platform::ResolvePath(name)), platform::ExtractFileName(name));
    // The new file is written beside the old one and on the disk before the
    // backup is made and it takes the name: a save stopped at any point
    // leaves the old or the new report under the name.
    platform::TAtomicFile file(name);
    file.Write(data.DataString());
    // An empty backup name stands for no backup: either backups are switched off or BackupFileName
    // found the name to be the file's own.
    file.Commit(SaveBackupFiles ? BackupFileName(name) : std::string());
  } catch (const std::exception& e) {
    ShowRuntimeError(RuntimeFileMessageText(*RuntimeMessages(), "Write Error", name, platform::FileErrorReason(e)));
    return false;
  }
  SetFileName(name);
  MarkModified(false);
  // The file now holds what the designer shows: nothing more to warn of.
  ForgetReadLoss();
  return true;
}

std::string TBRepDesigner::BackupFileName(const std::string& fileName) const {
  // Only the last extension is exchanged: "Sales.BR2" gives "Sales.BAK". For "Sales.bak" the
  // result differs in case alone and counts as the same file.
  const std::string backup = std::filesystem::path(fileName).replace_extension(BackupFileExtension).string();
  // A backup name equal to the file's own makes no backup.
  return component::SameText(backup, fileName) ? std::string() : backup;
}

void TBRepDesigner::RemoveSaveLeftovers(const std::string& folder, const std::string& fileName) const {
  for (const std::string& mask : {fileName, "*" + ReportFileExtension, "*" + BackupFileExtension})
    if (!mask.empty() && mask != "*") platform::RemoveStaleSaveFiles(folder, mask);
}

bool TBRepDesigner::SaveReportAs(const std::string& fileName) {
  namespace fs = std::filesystem;
  TDesignerFileDialog dialog;
  dialog.Save = true;
  const fs::path path(fileName);
  // The dialog starts in the folder of the present file, or in DefaultSaveDir when the name has no
  // folder.
  dialog.InitialDir = path.has_parent_path() ? path.parent_path().string() : DefaultSaveDir;
  dialog.FileName = path.filename().string();
  dialog.DefaultExt = ExtensionWithoutPoint(ReportFileExtension);
  dialog.Filter = "Reports|*" + dialog.DefaultExt;
  dialog.OverwritePrompt = true;
  dialog.PathMustExist = true;
  dialog.Owner = Owner();
  if (!DesignerDialogs().FileDialog || !DesignerDialogs().FileDialog(dialog)) return false;
  // The name is chosen now, so SaveReport does not ask for one; the question about a read loss
  // still comes there.
  return SaveReport(dialog.FileName);
}

bool TBRepDesigner::SaveReportBlob(TField* blobField) {
  if (!ConfirmSaveDespiteReadLoss(blobField ? "im Feld " + text::Cp1252ToUtf8(blobField->FieldName()) : std::string()))
    return false;
  try {
    TMemoryStream data;
    // The definition is complete in memory before the field is touched, so a failed write leaves
    // the field's content alone.
    if (!WriteReportStream(data)) return false;
    if (!blobField) return false;
    // A blob field takes the bytes as a stream, any other field the same bytes as a string.
    if (auto* blob = component::DynamicCast<TBlobField>(blobField))
      blob->LoadFromStream(data);
    else
      blobField->SetAsString(data.DataString());
    // The field now holds what the designer shows, so the loss is no longer asked about.
    ForgetReadLoss();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TBRepDesigner::ConfirmDiscardChanges() {
  if (!Modified()) return true;
  const std::string text = RuntimeMessageText(*RuntimeMessages(), "Report not saved");
  const int answer = ShowDesignerMessage(text, TMsgDlgType::mtConfirmation, {TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel});
  // True means go on: nothing was changed, or the user gave the changes up with OK.
  return answer == mrOk;
}

// --- host interface -----------------------------------------------------------------------

void TBRepDesigner::BringSelectionFrameToFront() {
  if (Frame()) Frame()->BringToFront();
}

// --- loader of the print form -----------------------------------------------------------------

const TClassInfo& TBRDLoader::StaticClass() {
  using L = TBRDLoader;
  static const TClassInfo info = component::ClassBuilder<L>("TBRDLoader", &TRuntimeComponentLoader::StaticClass())
                                     .Creatable()
                                     .Bool("SaveLoadPrinterSetup", &L::SaveLoadPrinterSetup, &L::SaveLoadPrinterSetup, false)
                                     .Build();
  return info;
}

TBRDLoader::TBRDLoader(TComponent* owner) : TRuntimeComponentLoader(owner), TBRDHostedEngineHooks(this) {
  OnLoadUserData = [this](TStream& data) {
    // OnLoadReport is looked at when the data arrives, so the host can assign it after the loader
    // was made.
    if (OnLoadReport) OnLoadReport(data);
  };
}

TDesignBandReport* TBRDLoader::BReport() const { return component::DynamicCast<TDesignBandReport>(ParentControl()); }
void TBRDLoader::SetBReport(TDesignBandReport* report) { SetParentControl(report); }

void TBRDLoader::DefineProperties(TFiler& filer) {
  TRuntimeComponentLoader::DefineProperties(filer);
  DropStored(filer, {}, {"DefaultDatabaseName", "DefaultAdoConnection"});
}

void TBRDLoader::HookLoadedDatasets(TComponent* root) {
  TRuntimeComponentLoader::HookLoadedDatasets(root);
  auto* module = component::DynamicCast<TRuntimeDatamodule>(root);
  HookDatasetSql(root, module ? module : DatamoduleAt(0), BReport());
}

void TBRDLoader::LoadReportStream(TStream& stream) {
  TDesignBandReport* report = BReport();
  TLoadGuard guard(report, !SaveLoadPrinterSetup);
  if (report) report->TakeRefusedMeasures();
  const int word = DefinitionFormatWord(stream);
  // Too short for the format word: said in the design engine's words.
  if (word < 0) throw EReadError(TooShortForAReport(stream, !LoadingFileName().empty()));
  // Only the exact older word goes to the older reader here; every other word is left to the
  // inherited load.
  if (word != kOlderFormatWord) {
    TRuntimeComponentLoader::LoadReportStream(stream);
  } else {
    ClearAll();
    const bool ok = ReadOlderFormatReport(stream, report, Owner(), LoadingFileName());
    // Nothing is shown to the user at this point: the caller of the print load receives the reason
    // as an exception.
    if (!ok) throw EReadError("Error loading report.");
  }
  guard.Restore();
  // The report goes straight to print, so the message ends with whether it will be printed rather
  // than with its being opened.
  ShowRefusedMeasures(report, LoadingFileName(), TMeasureWordUse::Printed);
  ReopenDatasets(nullptr);
}

void TBRDLoader::ClearAll() {
  // The report's own settings are reset before the inherited part clears the rest, in the same
  // order as in the designer.
  if (TDesignBandReport* report = BReport()) report->ResetReport();
  TRuntimeComponentLoader::ClearAll();
}

void TBRDLoader::Notification(TComponent* component, TOperation operation) {
  TRuntimeComponentLoader::Notification(component, operation);
  // A host dialog that is being destroyed is dropped, so print offsets are no longer read from its
  // settings.
  if (operation == opRemove && component && component->IsDestroying()) ForgetHostDialog(component);
}
