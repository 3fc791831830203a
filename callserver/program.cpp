#include "callserver/program.h"

#include <QApplication>
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/gui_ui.h"
#include "callserver/program_globals.h"
#include "callserver/ui_services.h"
#include "lists/user_prefix.h"
#include "platform/error_output.h"
#include "platform/datetime.h"
#include "platform/display.h"
#include "platform/format.h"
#include "platform/process_signals.h"

namespace callserver {

bool WantHeadless() {
  if (const char* h = std::getenv("TELVANTO_HEADLESS"); h && *h) return std::string(h) != "0";
  // A platform named by the user (offscreen, vnc, ...) is used as it is.
  if (const char* qpa = std::getenv("QT_QPA_PLATFORM"); qpa && *qpa) return false;
  // DISPLAY set but nobody answering there must not abort an unattended
  // server inside Qt: it runs without windows.
  if (platform::DisplayReachable()) return false;
  if (const char* display = std::getenv("DISPLAY"); display && *display)
    platform::WriteErrorLine(TMessageText::FromUtf8(std::string("Anzeige ") + display +
                                                    " nicht erreichbar: Telvanto l\xc3\xa4uft ohne Fenster"));
  return true;
}

int RunTelvanto(int argc, char** argv) {
  // A table append beyond the file-size limit fails whole and is retried;
  // the signal would end the program in the middle of the line.
  platform::IgnoreFileSizeSignal();
  // Unit initialisations: user prefix, two-digit years, command line.
  InitUserPrefix();
  int year = 0, month = 0, day = 0;
  DecodeDate(Now(), year, month, day);
  SetTwoDigitYearCenturyWindow(year - 1990);
  std::vector<std::string> args(argv, argv + argc);
  InitProgramGlobals(args);

  const bool headless = WantHeadless();
  std::unique_ptr<QCoreApplication> app;
  if (headless)
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("Telvanto"));
  if (!headless) static_cast<QApplication*>(app.get())->setQuitOnLastWindowClosed(false);
  // A shutdown that hangs (a CAPI call that never returns) still ends the
  // program within 2 s of SIGTERM.
  const platform::TTerminateSignals signals(std::chrono::milliseconds(1700), kExitOk);

  // The tray main form first, then the data module, then the engine.
  std::unique_ptr<TGuiUi> gui;
  if (!headless) {
    gui = std::make_unique<TGuiUi>();
    SetUi(gui.get());
  }
  int rc = kExitOk;
  {
    auto dm = std::make_unique<TDMCallCenter>();
    if (dm->TerminateRequested()) {
      rc = dm->CreateResult() == TDMCallCenter::TCreateResult::Refused ? kExitSecondInstance : kExitNotRegistered;
    } else {
      auto engine = std::make_unique<TfMain>(*dm);
      if (dm->TerminateRequested()) {
        rc = kExitIncomplete;
      } else {
        if (gui) gui->AttachEngine(*engine);
        platform::WriteErrorLine("bereit (Instanz " + std::to_string(InstanceNumber) + ", " +
                                 (engine->Active() ? "aktiv" : "inaktiv") + ")");
        // Asked to end while still starting: no message loop to end.
        if (!platform::TerminateRequested()) rc = app->exec();
      }
      // Reverse order of creation: window, engine (timer, hang-up, lines,
      // open log record), then the data module (plug-ins, tables, settings).
      if (gui) gui->DetachEngine();
      engine.reset();
    }
    dm.reset();
  }
  SetUi(nullptr);
  gui.reset();
  return rc;
}

}  // namespace callserver
