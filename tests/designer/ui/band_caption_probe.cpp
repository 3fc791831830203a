// The designer window on a real display, for xvfb_band_caption.sh: a list's
// detail band as the report wizard makes it, its first data field at the
// band's left edge. The screen is grabbed from the X server with the band's
// type caption and without it; the pixels under every element must be the
// same in both, and the caption must show beside the elements. Both
// pictures go to the folder named by the argument. Exit status 0 when all
// holds, 1 when not, 2 on a wrong start.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <string>
#include <vector>

#include "designer/elements/design_bands.h"
#include "designer/elements/design_elements.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/design_surface.h"
#include "designer/ui/report_designer_form.h"
#include "tests/designer/support/caption_switch_band.h"
#include "tests/designer/ui/designer_probe.h"

using designertest::TCaptionSwitchBand;

namespace {

// What the X server shows of the screen after surface has painted. The
// server takes the painted picture in its own time (on a loaded machine a
// grab came before it): the screen is grabbed until it holds still, and,
// given a picture it must differ from, until it does (2 s at most; a screen
// that never changes is then the answer).
QImage Screen(QWidget& surface, const QImage& before = {}) {
  surface.repaint();
  const auto grab = [&] {
    QCoreApplication::processEvents();
    return surface.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  };
  QImage shot = grab();
  for (int i = 0; i < 40; ++i) {
    QTest::qWait(50);
    const QImage again = grab();
    const bool still = again == shot;
    shot = again;
    if (still && (before.isNull() || shot != before)) break;
  }
  return shot;
}

int Run(const std::string& folder, const std::string& pictures) {
  designerprobe::PrepareDesigner(folder);
  auto owner = component::MakeOwned<TForm>();
  owner->SetName("HostForm");
  TReportDesignerForm window(owner.get());
  if (!designerprobe::ShowAtTopLeft(window)) return 2;

  auto* band = component::Create<TCaptionSwitchBand>(window.Form());
  band->SetName("Detail");
  band->SetParent(window.BandReport());
  band->SetHeight(25);
  std::vector<TControl*> elements;
  int left = 0;
  for (const char* field : {"CallFrom", "CallTo", "Duration"}) {
    auto* label = component::Create<TBRDesignLabel>(window.Form());
    label->SetName(field);
    label->SetParent(band);
    label->SetCaption(field);
    label->SetBounds(left, 0, 110, 21);
    left += 120;
    elements.push_back(label);
  }
  // No meta object of its own: found by name.
  auto* surface = dynamic_cast<TDesignSurface*>(window.findChild<QWidget*>("DesignSurface"));
  if (!surface) {
    std::fprintf(stderr, "no design surface\n");
    return 2;
  }
  const auto onScreen = [surface](TControl* control) {
    const QRect r = surface->ControlRect(control);
    return QRect(surface->mapToGlobal(r.topLeft()), r.size());
  };
  const QRect bandRect = onScreen(band);
  if (bandRect.isEmpty()) {
    std::fprintf(stderr, "the band is not on the design surface\n");
    return 2;
  }

  const QImage on = Screen(*surface);
  band->ShowCaption = false;
  // The surface paints from its picture of the tree: the band is drawn anew.
  band->Invalidate();
  const QImage off = Screen(*surface, on);
  const QRect shown = bandRect.adjusted(-6, -6, 6, 6);
  on.copy(shown).scaled(shown.size() * 3).save(QString::fromStdString(pictures + "/band-caption-on.png"));
  off.copy(shown).scaled(shown.size() * 3).save(QString::fromStdString(pictures + "/band-caption-off.png"));
  on.save(QString::fromStdString(pictures + "/designer-window.png"));

  int failures = 0;
  for (TControl* element : elements) {
    const QRect r = onScreen(element);
    int differing = 0, dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x) {
        if (on.pixel(x, y) != off.pixel(x, y)) ++differing;
        if (qGray(on.pixel(x, y)) < 96) ++dark;
      }
    std::printf("%s: %d of %d pixels differ with the caption, %d dark\n", element->Name().c_str(), differing,
                r.width() * r.height(), dark);
    if (differing != 0 || dark < 10) ++failures;
  }
  QRect caption;
  for (int y = 0; y < on.height(); ++y)
    for (int x = 0; x < on.width(); ++x)
      if (on.pixel(x, y) != off.pixel(x, y)) caption |= QRect(x, y, 1, 1);
  std::printf("caption at %d,%d %dx%d in the band at %d,%d %dx%d\n", caption.x(), caption.y(), caption.width(),
              caption.height(), bandRect.x(), bandRect.y(), bandRect.width(), bandRect.height());
  if (caption.width() < 20 || !bandRect.contains(caption)) ++failures;
  for (TControl* element : elements)
    if (onScreen(element).intersects(caption)) ++failures;
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <picture folder>\n", argv[0]);
    return 2;
  }
  return designerprobe::RunInOwnFolder(argc, argv, "tv-band-caption-",
                                       [&](const std::string& folder) { return Run(folder, argv[1]); });
}
