// A report window in a process of its own, for the tests that need it run
// by another user (the user nobody, who may not write in a data folder of
// root's). It takes commands on standard input, one per line, and answers
// each on standard output with lines ending in "END":
//
//   execute               Execute on the window: "OK" or "FAILED <text>",
//                         then "BOX <text>" for each message box it brought
//   print REPORT          "Drucken" on the report: its boxes, then
//                         "STATUS <status line>"
//   preview REPORT        "Vorschau": its boxes, and "PREVIEW" when a
//                         preview window came up (it is closed at once)
//   designer-print REPORT "Bearbeiten", the designer's print, the designer
//                         closed: its boxes, "DESIGNER" when it came up
//   done                  "Fertig"
//
// Texts are UTF-8, their line breaks written as "\n".
//
//   report_window_child DATA-FOLDER PDF-FOLDER [--as-nobody]
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "database/transaction/gdf_system.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/report_designer_form.h"
#include "platform/exception.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "plugin/print_telvanto.h"
#include "plugin/tlk_report_application.h"
#include "plugin/tlk_report_program.h"
#include "report/ui/br_standard_preview.h"
#include "virtual_printer_environment.h"

namespace {

constexpr uid_t kNobody = 65534;

std::string OneLine(std::string text) {
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.replace(at, 1, "\\n");
  return text;
}

void Say(const std::string& line) { std::printf("%s\n", OneLine(line).c_str()); }

// Runs action while a timer hands each modal window that comes up to seen
// and closes it.
void WithModals(const std::function<void()>& action, const std::function<void(QWidget&)>& seen) {
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      seen(*modal);
      modal->close();
    }
  });
  closer.start(50);
  action();
  closer.stop();
}

class TChild {
public:
  explicit TChild(const std::string& dataFolder) : window_(dataFolder) {}

  void Run(const std::string& command, const std::string& report) {
    boxes_.clear();
    if (command == "execute") {
      try {
        ExecuteReportWindow(&window_);
        Say("OK");
      } catch (const std::exception& e) {
        Say("FAILED " + ExceptionTextUtf8(e));
      }
      // A box comes once the call has been answered.
      QCoreApplication::processEvents();
    } else if (command == "print") {
      Select(report);
      WithModals([&] { Button("btnPrint")->click(); }, [](QWidget&) {});
    } else if (command == "preview") {
      Select(report);
      bool previewed = false;
      WithModals([&] { Button("btnPreview")->click(); },
                 [&](QWidget& modal) { previewed = previewed || dynamic_cast<TBRStandardPreview*>(&modal); });
      if (previewed) boxes_.push_back("PREVIEW");
    } else if (command == "designer-print") {
      Select(report);
      bool designed = false;
      WithModals([&] { Button("btnEdit")->click(); },
                 [&](QWidget& modal) {
                   auto* designer = dynamic_cast<TReportDesignerForm*>(&modal);
                   if (!designer || designed) return;
                   designed = true;
                   designer->BandReport()->ShowProgressWindow = false;
                   const std::size_t before = boxes_.size();
                   designer->Action("FilePrint")->trigger();
                   // The print ends with a box: where it went, or why not.
                   if (!QTest::qWaitFor([&] { return boxes_.size() > before; }, 20000)) boxes_.push_back("(no word)");
                 });
      if (designed) boxes_.push_back("DESIGNER");
    } else if (command == "done") {
      Button("BitBtn1")->click();
    } else {
      Say("UNKNOWN " + command);
    }
    for (const std::string& box : boxes_) Say(box == "PREVIEW" || box == "DESIGNER" ? box : "BOX " + box);
    if (command == "print") Say("STATUS " + text::QStringToUtf8(window_.StatusText()));
    Say("END");
    std::fflush(stdout);
  }

  // What each message box said.
  std::vector<std::string>& Boxes() { return boxes_; }

private:
  QPushButton* Button(const char* name) { return window_.findChild<QPushButton*>(QString::fromLatin1(name)); }
  void Select(const std::string& report) {
    const auto found = window_.RepAuswahl()->findItems(text::Utf8ToQString(report), Qt::MatchExactly);
    if (!found.isEmpty()) window_.RepAuswahl()->setCurrentItem(found.front());
  }

  TfPrintTelvanto window_;
  std::vector<std::string> boxes_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s DATA-FOLDER PDF-FOLDER [--as-nobody]\n", argv[0]);
    return 2;
  }
  const bool asNobody = argc > 3 && std::string(argv[3]) == "--as-nobody";
  testsupport::UseOnlyTheVirtualPrinter(argv[2]);
  RegisterTlkReportLayers();
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  if (asNobody && ::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 3;
  // As the program does on a screen: messages and errors are message boxes.
  InstallDesignerUi();
  gui::InstallMessageBoxExceptionHook();
  auto oldFactory = SetReportDesignerFormFactory(
      [](TComponent* owner) -> std::unique_ptr<IReportDesignerForm> { return std::make_unique<TReportDesignerForm>(owner); });
  {
    TChild child(argv[1]);
    gui::ScopedMessageBoxHook hook([&child](const gui::MessageBoxRequest& r) {
      child.Boxes().push_back(text::QStringToUtf8(r.ShownText()));
      return gui::IDOK;
    });
    std::string line;
    while (std::getline(std::cin, line)) {
      const std::size_t space = line.find(' ');
      child.Run(line.substr(0, space), space == std::string::npos ? std::string() : line.substr(space + 1));
    }
  }
  SetReportDesignerFormFactory(std::move(oldFactory));
  ShutdownSystem();
  return 0;
}
