#include <QCoreApplication>

#include "callserver/program.h"
#include "platform/error_output.h"
#include "platform/gui/qt_translations.h"

// Qt's buttons and dialogs speak German from the application's start on.
static void InstallTranslations() { gui::InstallQtTranslations(); }
Q_COREAPP_STARTUP_FUNCTION(InstallTranslations)

int main(int argc, char** argv) {
  platform::SetProgramName("telvanto");
  return callserver::RunTelvanto(argc, argv);
}
