/*
 * Connects the designer's engine, which knows only hooks and runner functions, to the Qt
 * clipboard, cursor, message boxes and dialogs. One install routine fills the desktop hooks and
 * the dialog table and registers the remaining runners; nothing is shown at that time. Later the
 * engine calls a hook, and the small adapters here convert text, flags or argument order before a
 * dialog opens. The hooks capture nothing, so they work on whatever designer or element the call
 * passes in.
 */
#include "designer/ui/designer_ui.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>

#include "designer/engine/designer_dialogs.h"
#include "designer/stream/designer_hooks.h"
#include "designer/engine/rep_designer.h"
#include "designer/elements/label_report.h"
#include "designer/files/legacy_report_reader.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/runtime_messages.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/ui/gdf_table_edit_form.h"
#include "designer/ui/datafield_list_form.h"
#include "designer/ui/db_setup_form.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/script_edit_form.h"
#include "designer/ui/block_form.h"
#include "designer/ui/brd_expression_builder.h"
#include "designer/ui/property_controls.h"
#include "designer/ui/richtext_property_form.h"
#include "designer/ui/engine_dialogs.h"
#include "designer/ui/input_box.h"
#include "designer/ui/label_printer_setup.h"
#include "designer/ui/report_expert.h"
#include "designer/ui/property_dialogs.h"
#include "designer/ui/report_designer_form.h"
#include "designer/ui/brd_options_form.h"
#include "designer/ui/report_property_form.h"
#include "platform/component/picture.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/help_file.h"
#include "platform/text.h"

namespace {

// Turns a set of buttons into one of the fixed button combinations, the first match winning. The
// larger set has to be tested first: Yes, No and Cancel also satisfies the Yes and No test, which
// would drop Cancel. A set that matches no test keeps MB_OK.
unsigned MessageBoxFlags(TMsgDlgType type, TMsgDlgButtons buttons) {
  unsigned flags = gui::MB_OK;
  auto has = [&](TMsgDlgBtn b) { return buttons.Contains(b); };
  if (has(TMsgDlgBtn::mbAbort) && has(TMsgDlgBtn::mbRetry) && has(TMsgDlgBtn::mbIgnore))
    flags = gui::MB_ABORTRETRYIGNORE;
  else if (has(TMsgDlgBtn::mbYes) && has(TMsgDlgBtn::mbNo) && has(TMsgDlgBtn::mbCancel))
    flags = gui::MB_YESNOCANCEL;
  else if (has(TMsgDlgBtn::mbYes) && has(TMsgDlgBtn::mbNo))
    flags = gui::MB_YESNO;
  else if (has(TMsgDlgBtn::mbRetry) && has(TMsgDlgBtn::mbCancel))
    flags = gui::MB_RETRYCANCEL;
  else if (has(TMsgDlgBtn::mbOK) && has(TMsgDlgBtn::mbCancel))
    flags = gui::MB_OKCANCEL;
  // The icon is added after the buttons because the tests above assign flags and would wipe it
  // out. Yes and No with mtConfirmation ends as MB_YESNO | MB_ICONQUESTION; mtCustom adds no icon.
  switch (type) {
    case TMsgDlgType::mtWarning: flags |= gui::MB_ICONWARNING; break;
    case TMsgDlgType::mtError: flags |= gui::MB_ICONERROR; break;
    case TMsgDlgType::mtInformation: flags |= gui::MB_ICONINFORMATION; break;
    case TMsgDlgType::mtConfirmation: flags |= gui::MB_ICONQUESTION; break;
    case TMsgDlgType::mtCustom: break;
  }
  return flags;
}

}  // namespace

void InstallDesignerUi() {
  designer::TDesktopHooks hooks;
  // The engine's strings are Windows-1252 bytes, Qt's are Unicode, so clipboard text is converted
  // in both directions.
  hooks.GetClipboardText = [] { return text::QStringToCp1252(QGuiApplication::clipboard()->text()); };
  hooks.SetClipboardText = [](const std::string& value) {
    QGuiApplication::clipboard()->setText(text::Cp1252ToQString(value));
  };
  // Qt keeps override cursors on a stack, so every begin needs exactly one end; nested pairs work,
  // a missing end leaves the wait cursor on.
  hooks.BeginBusyCursor = [] { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); };
  hooks.EndBusyCursor = [] { QGuiApplication::restoreOverrideCursor(); };
  hooks.GetClipboardPicture = [](TPicture& picture) {
    const QImage image = QGuiApplication::clipboard()->image();
    // A clipboard without an image gives a null QImage; the picture then stays untouched and the
    // caller gets false.
    if (image.isNull()) return false;
    picture.Bitmap()->SetImage(image);
    return true;
  };
  // The struct is moved away here, so a further desktop hook has to be set above this line.
  designer::SetDesktopHooks(std::move(hooks));
  InstallCatcherWatch();
  gui::InstallHelpKey();
  ShowMessageHook = [](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    // Over the window that asks (the modal designer or its dialog).
    QWidget* over = gui::ActiveOwnerWindow();
    return gui::MessageBox(text, MessageBoxFlags(type, buttons), over);
  };
  SetLabelPrinterSetupRunner(RunLabelPrinterSetup);
  SetDesignerInputBoxHook(RunDesignerInputBox);
  InstallEngineDialogs();
  InstallLegacyReportReader();
  DesignerDialogs().DatafieldWindow = ShowDatafieldWindow;
  DesignerDialogs().SetDatafieldWindowBounds = SetDatafieldWindowBounds;
  DesignerDialogs().DatafieldWindowGeometry = DatafieldWindowGeometryOf;
  DesignerDialogs().MoveDatafieldWindow = MoveDatafieldWindow;
  // The adapter swaps the arguments: the hook passes the designer first, the script editor takes
  // the element first.
  DesignerDialogs().ScriptEditor = [](TBRepDesigner& designer, TControl* element) {
    EditElementScripts(element, designer);
  };
  DesignerDialogs().ElementSettings = [](TBRepDesigner& designer, TControl* element) {
    EditElementSettings(designer, element);
  };
  // The report is fetched when the dialog is opened, not at installation, so it is the one the
  // designer holds at that moment.
  DesignerDialogs().DatasetSetup = [](TBRepDesigner& designer) { EditReportDatasets(designer, designer.BReport()); };
  SetGdfTableEditRunner(RunGdfTableEditForm);
  DesignerDialogs().NewReportWithWizard = [](TBRepDesigner& designer) { return NewReportWithWizard(designer); };
  InstallPropertyDialogs();
  SetExpressionBuilderRunner([](TBRepDesigner* designer, std::string& expr) {
    return ExecuteDesignerExpressionBuilder("", expr, designer, nullptr);
  });
  SetRichTextPropertyEditor(EditRichTextProperties);
  DesignerDialogs().OptionsDialog = [](TBRepDesigner& designer) { EditDesignerOptions(designer.BReport(), designer); };
  DesignerDialogs().ReportSettings = [](TBRepDesigner& designer) {
    EditReportProperties(designer, designer.BReport());
  };
  // Each call makes a new form and hands its ownership to the caller. The written return type
  // converts the pointer to the concrete form into one to the interface.
  SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
}
