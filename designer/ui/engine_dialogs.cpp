/*
 * Puts windows behind the design engine's dialog table. InstallEngineDialogs copies the current
 * table, replaces four entries with lambdas and stores the copy back, so entries it does not set
 * keep what they held. The file and colour lambdas translate the engine's values into a request
 * and write the answer back only when a choice was made; otherwise they return false and leave the
 * caller's value as it was.
 */
#include "designer/ui/engine_dialogs.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include "designer/elements/design_report.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/stream/designer_hooks.h"
#include "designer/ui/element_popup_menu.h"
#include "platform/component/picture.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/canvas.h"
#include "report/ui/br_print_dialog.h"

void InstallEngineDialogs() {
  TDesignerDialogs d = DesignerDialogs();
  d.FileDialog = [](TDesignerFileDialog& dialog) {
    gui::FileDialogRequest request;
    request.save = dialog.Save;
    request.filter = dialog.Filter;
    request.defaultExt = dialog.DefaultExt;
    request.fileName = dialog.FileName;
    request.initialDir = dialog.InitialDir;
    const gui::FileDialogResult result = gui::ExecuteFileDialog(request);
    if (!result.ok) return false;
    dialog.FileName = result.fileName;
    return true;
  };
  d.ColorDialog = [](TColor& color) {
    gui::ColorDialogRequest request;
    request.color = printing::ToQColor(color);
    const gui::ColorDialogResult result = gui::ExecuteColorDialog(request);
    if (!result.ok || !result.color.isValid()) return false;
    // A TColor built here holds red in the low byte, then green, then blue: red 255, green 128,
    // blue 0 gives 255 + 128 * 256 = 33023.
    color = static_cast<TColor>(result.color.red() | (result.color.green() << 8) | (result.color.blue() << 16));
    return true;
  };
  d.ElementPopup = [](const TDesignerPopupRequest& request) {
    TbrdPopupMenu own;
    return ShowElementPopupMenu(request.Menu ? *request.Menu : own, request.Element, request.GroupNumber, request.ScriptEntry,
                                *request.RuntimeMessages, request.SelectedCount, request.Y, request.X);
  };
  d.PrinterSetup = [](TDesignBandReport& report) {
    TBRPrintDialog dialog;
    return report.RunPrinterSetupDialog(dialog);
  };
  SetDesignerDialogs(std::move(d));
}
