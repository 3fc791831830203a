#pragma once
// Shared set-up of the rich-text control tests: offscreen application, the
// virtual PDF printer alone (writing into a temporary folder), answering
// modal dialogs from the event loop.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/printing/printer_list.h"
#include "qt_app.h"

namespace richtest {

inline const QTemporaryDir& PdfDir() {
  static QTemporaryDir dir;
  return dir;
}

inline void SetUpRichEnvironment() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
  setenv("TELVANTO_PDF_DIR", PdfDir().path().toLocal8Bit().constData(), 1);
  controlstest::App();
  printing::PrinterList::Refresh();
}

// As a first member of a fixture: the environment exists before widget members.
struct Env {
  Env() { SetUpRichEnvironment(); }
};

// Runs fn on the modal widget once it is shown (polling the event loop).
inline void WhenModal(std::function<void(QWidget*)> fn, int tries = 200) {
  QTimer::singleShot(10, [fn = std::move(fn), tries] {
    if (QWidget* w = QApplication::activeModalWidget()) {
      fn(w);
      return;
    }
    if (tries > 0) WhenModal(fn, tries - 1);
  });
}

inline std::string RunTool(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

}  // namespace richtest
