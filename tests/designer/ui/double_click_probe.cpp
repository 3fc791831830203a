// The designer window on a real display, for xvfb_double_click.sh: a report
// with one band and one label, the window at the screen's top left. It
// prints "AT x y" (screen pixels) for the target named by its argument,
// then waits for the property dialog a double click there opens, prints
// "DIALOG <object name>" and closes it. Exit status 0 when a dialog came,
// 1 when none came within the time-out, 2 on a wrong start.
//   element  the label
//   band     the band beside the label
//   panel    the status line's free panel (the selected label's properties)
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/report_designer_form.h"
#include "tests/designer/ui/designer_probe.h"

namespace {

constexpr int kTimeoutMs = 8000;

int Run(const std::string& target, const std::string& folder) {
  designerprobe::PrepareDesigner(folder);
  auto owner = component::MakeOwned<TForm>();
  owner->SetName("HostForm");
  TReportDesignerForm window(owner.get());
  if (!designerprobe::ShowAtTopLeft(window)) return 2;

  auto* band = component::Create<TBRDesignBand>(window.Form());
  band->SetName("Detail");
  band->SetParent(window.BandReport());
  band->SetHeight(120);
  auto* label = component::Create<TBRDesignLabel>(window.Form());
  label->SetName("Label1");
  label->SetParent(band);
  label->SetBounds(40, 20, 200, 30);
  QTest::qWait(100);

  QPoint point;
  if (target == "panel") {
    window.BRepDesigner1()->ChangeSelection(true, label);
    QTest::qWait(50);
    auto* panel = window.findChild<QWidget*>("StatusFreePanel");
    if (!panel || !panel->isVisible()) {
      std::fprintf(stderr, "no status line panel\n");
      return 2;
    }
    point = panel->mapToGlobal(panel->rect().center());
  } else {
    // No meta object of its own: found by name.
    auto* surface = dynamic_cast<TDesignSurface*>(window.findChild<QWidget*>("DesignSurface"));
    if (!surface) {
      std::fprintf(stderr, "no design surface\n");
      return 2;
    }
    const QRect rect = surface->ControlRect(target == "band" ? static_cast<TControl*>(band) : label);
    if (rect.isEmpty()) {
      std::fprintf(stderr, "the %s is not on the design surface\n", target.c_str());
      return 2;
    }
    const QPoint local = target == "band" ? QPoint(rect.left() + 400, rect.top() + 80) : rect.center();
    point = surface->mapToGlobal(local);
  }
  std::printf("AT %d %d\n", point.x(), point.y());
  std::fflush(stdout);

  QString seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    seen = dialog->objectName();
    dialog->reject();
  });
  poll.start(20);
  QTimer::singleShot(kTimeoutMs, [] { QApplication::exit(1); });
  QTimer done;
  QObject::connect(&done, &QTimer::timeout, [&] {
    if (!seen.isEmpty() && !QApplication::activeModalWidget()) QApplication::exit(0);
  });
  done.start(20);
  const int status = QApplication::exec();
  if (!seen.isEmpty()) std::printf("DIALOG %s\n", seen.toUtf8().constData());
  std::fflush(stdout);
  return seen.isEmpty() ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s element|band|panel\n", argv[0]);
    return 2;
  }
  return designerprobe::RunInOwnFolder(argc, argv, "tv-double-click-",
                                       [&](const std::string& folder) { return Run(argv[1], folder); });
}
