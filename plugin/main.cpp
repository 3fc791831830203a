#include <QCoreApplication>

#include "platform/error_output.h"
#include "platform/gui/qt_translations.h"
#include "plugin/tlk_report_program.h"

// Qt's buttons and dialogs speak German from the application's start on.
static void InstallTranslations() { gui::InstallQtTranslations(); }
Q_COREAPP_STARTUP_FUNCTION(InstallTranslations)

int main(int argc, char** argv) {
  platform::SetProgramName("TlkReport");
  RegisterTlkReportLayers();
  return RunTlkReport(argc, argv);
}
