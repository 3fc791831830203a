#pragma once
// What the designer's X probes share: the layers and the settings file the
// designer window needs, the window at the screen's top left, and a main
// that runs a probe in a folder of its own with only the virtual printer.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <string>

#include "database/transaction/system_hooks.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/functions/function_hooks.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/property_dialogs.h"
#include "private_session_bus.h"
#include "report/ui/br_standard_preview.h"
#include "virtual_printer_environment.h"

namespace designerprobe {

// Before the designer window is made: its layers, its settings in folder.
inline void PrepareDesigner(const std::string& folder) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  RegisterReportWindows();
  InstallDesignerUi();
  InstallPropertyDialogs();
  SetDesignerSettingsFileName(folder + "/BRDESIGN.INI");
}

// No window manager places it: it stands where it is put. False when the
// server never showed it.
inline bool ShowAtTopLeft(QWidget& window) {
  window.setGeometry(0, 0, 1000, 700);
  window.show();
  return QTest::qWaitForWindowExposed(&window);
}

// run(folder) with an application, in a temporary folder that is removed
// afterwards; its answer is the probe's exit status.
template <class F>
int RunInOwnFolder(int argc, char** argv, const std::string& prefix, F run) {
  const std::string folder = testsupport::MakeTempDir(prefix);
  testsupport::UseOnlyTheVirtualPrinter(folder);
  int status = 2;
  {
    QApplication app(argc, argv);
    status = run(folder);
  }
  testsupport::RemoveTree(folder);
  return status;
}

}  // namespace designerprobe
