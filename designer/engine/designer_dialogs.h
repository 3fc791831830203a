#pragma once
// The windows the design engine opens, as one table of replaceable slots:
// InstallDesignerUi() fills them with the designer's dialogs, tests script
// them. An empty slot means the window is not there: the engine then does
// what a cancelled window does.

#include <functional>
#include <string>

#include "platform/component/control.h"
#include "platform/component/graphics.h"

class TBRepDesigner;
class TComponent;
class TControl;
class TDesignBandReport;
class TStream;
class TStrings;
class TbrdPopupMenu;

// What a file dialog is asked for; FileName comes back with the choice.
// InitialDir and FileName are paths as the system spells them (UTF-8).
struct TDesignerFileDialog {
  bool Save = false;
  std::string InitialDir;
  std::string DefaultExt;  // without the point
  std::string Filter;      // "Reports|*.BR2"
  std::string FileName;
  bool FileMustExist = false;
  bool PathMustExist = false;
  bool OverwritePrompt = false;
  TComponent* Owner = nullptr;
};

// The data-field list window and what it is placed against. Window is its
// bounds; the designer window's top and width, its client size, whether it
// is maximised and the screen's width come in the same coordinates.
struct TDatafieldWindowGeometry {
  TRect Window;
  int DesignerTop = 0;
  int DesignerWidth = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  bool Maximised = false;
  int ScreenWidth = 0;
};

// The element popup menu for one element.
struct TDesignerPopupRequest {
  TControl* Element = nullptr;
  int GroupNumber = 0;
  int SelectedCount = 0;
  const TStrings* RuntimeMessages = nullptr;
  bool ScriptEntry = false;
  int X = 0, Y = 0;  // screen position
  // The menu the host was handed, which receives the choice.
  TbrdPopupMenu* Menu = nullptr;
};

struct TDesignerDialogs {
  std::function<bool(TDesignerFileDialog& dialog)> FileDialog;
  // The colour of the selection; true on OK.
  std::function<bool(TColor& color)> ColorDialog;
  // Answers the chosen command (0 to 8), -1 when none was chosen.
  std::function<int(const TDesignerPopupRequest& request)> ElementPopup;
  // The data-field text dialog for the whole selection.
  std::function<void(TBRepDesigner& designer)> SeveralElementsDialog;
  std::function<void(TBRepDesigner& designer, TControl* element)> ElementSettings;
  std::function<void(TBRepDesigner& designer, TControl* element)> ScriptEditor;
  std::function<void(TBRepDesigner& designer)> DatasetSetup;
  std::function<void(TBRepDesigner& designer)> ReportSettings;
  // The floating data-field list: shown or hidden after its tree changed.
  std::function<void(TBRepDesigner& designer, bool visible)> DatafieldWindow;
  // Its geometry (the window is made, hidden, when first asked for); false
  // when there is none. And the move to a new top left.
  std::function<bool(TBRepDesigner& designer, TDatafieldWindowGeometry& geometry)> DatafieldWindowGeometry;
  std::function<void(TBRepDesigner& designer, int left, int top)> MoveDatafieldWindow;
  // Its bounds, frame included, as the settings file keeps them.
  std::function<void(TBRepDesigner& designer, const TRect& bounds)> SetDatafieldWindowBounds;
  // Reads a definition of the older format into report; false when it
  // cannot.
  std::function<bool(TStream& stream, TDesignBandReport& report, TComponent* owner, const std::string& fileName)>
      ReadOlderFormat;
  // The report's printer setup dialog; true when accepted.
  std::function<bool(TDesignBandReport& report)> PrinterSetup;
  // The fonts of the screen, then those of the current printer.
  std::function<void(TStrings& fonts)> ListFonts;
  // The designer's new-report command: empties the report, lets the host
  // preset a data set (OnNewReport) and runs the report wizard; true when
  // the wizard ended with OK (the report is then marked modified). Empty:
  // the caller empties the report itself, as after a cancelled wizard.
  std::function<bool(TBRepDesigner& designer)> NewReportWithWizard;
  // The property dialog of one element, the designer window's answer to
  // the engine's property request; changed: the user accepted edits. The
  // element may be replaced (a band of another class).
  std::function<void(TBRepDesigner& designer, TControl*& element, bool& changed)> PropertyDialog;
  // The frame dialog for the selected elements ("Rahmen setzen").
  std::function<void(TBRepDesigner& designer)> FrameDialog;
  // The designer's options dialog.
  std::function<void(TBRepDesigner& designer)> OptionsDialog;
};

TDesignerDialogs& DesignerDialogs();
// Installs dialogs and answers the ones installed before.
TDesignerDialogs SetDesignerDialogs(TDesignerDialogs dialogs);
