/*
 * Chooses the pens, colours and font of the design view and draws its measuring grid.
 * BRDesignStyle picks one style for the whole process from the screen's colour depth, and the font
 * selection and the ruler painting both read it. PaintBRRuler turns a unit and a zoom into pixel
 * steps and leaves the lines and numbers to RulerPainter.
 */
#include "report/br_design_view.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "platform/printing/canvas.h"

// Up to 256 colours get plain greys; a larger or negative count, such as the -1 for an unknown
// screen, keeps the defaults of TBRDesignStyle.
TBRDesignStyle BRDesignStyleForColors(long long colors) {
  TBRDesignStyle s;
  if (colors >= 0 && colors <= 256) {
    s.RulerMinorStyle = TPenStyle::psDot;
    s.RulerMajorStyle = TPenStyle::psSolid;
    s.RulerMinorColor = 0xC0C0C0;
    s.RulerMajorColor = 0xC0C0C0;
    s.RulerFontColor = 0xC0C0C0;
    s.MarginStyle = TPenStyle::psDash;
    s.MarginColor = 0x808080;
    s.OutlineStyle = TPenStyle::psSolid;
    s.OutlineColor = 0x808080;
  }
  return s;
}

// Worked out on the first call and then kept, so a later change of screen has no effect. A depth
// of 8 gives 1 << 8 = 256 colours and so the greys. Without a GUI application there is no screen
// to ask.
const TBRDesignStyle& BRDesignStyle() {
  static const TBRDesignStyle style = [] {
    long long colors = -1;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      if (const QScreen* screen = QGuiApplication::primaryScreen(); screen && screen->depth() < 31)
        colors = 1LL << screen->depth();
    return BRDesignStyleForColors(colors);
  }();
  return style;
}

void SelectBRRulerFont(printing::TCanvas& canvas) {
  const TBRDesignStyle& s = BRDesignStyle();
  canvas.Font().SetName(s.RulerFontName);
  canvas.Font().SetSize(s.RulerFontSize);
  canvas.Font().SetColor(s.RulerFontColor);
  canvas.Font().SetStyle({});
}

namespace {

struct RulerPainter {
  printing::TCanvas& canvas;
  int width, height;
  bool labels;

  void Pen(bool major) const {
    const TBRDesignStyle& s = BRDesignStyle();
    canvas.Pen().SetWidth(1);
    canvas.Pen().SetStyle(major ? s.RulerMajorStyle : s.RulerMinorStyle);
    canvas.Pen().SetColor(major ? s.RulerMajorColor : s.RulerMinorColor);
  }
  void Vertical(int x) const {
    canvas.MoveTo(x, 0);
    canvas.LineTo(x, height);
  }
  void Horizontal(int y) const {
    canvas.MoveTo(0, y);
    canvas.LineTo(width, y);
  }
  void Label(int x, int y, const std::string& text) const {
    if (labels) canvas.TextOut(x, y, text);
  }
};

}  // namespace

// Width and height are pixels at the given zoom, a percentage. Pixels and Native have no ruler,
// and zoom is a divisor below, so zero must not get past the first line. The canvas keeps the
// ruler font and the clear brush afterwards.
void PaintBRRuler(printing::TCanvas& canvas, TBRUnit units, int width, int height, int zoom, double fontSize,
                  bool labels) {
  if (units == TBRUnit::Pixels || units == TBRUnit::Native || zoom <= 0) return;
  constexpr double ppi = kBRScreenPixelsPerInch;
  const double z = zoom / 100.0;
  SelectBRRulerFont(canvas);
  canvas.Brush().SetStyle(TBrushStyle::bsClear);
  RulerPainter r{canvas, width, height, labels};
  switch (units) {
    case TBRUnit::Inches: {
      // Lines stand a quarter inch apart and every fourth is major. A width of 2 * ppi at zoom 200
      // gives 2 / 200 * 400 = 4 lines, so one inch fills it.
      const double step = ppi / 4 * z;
      const bool minor = zoom >= 50;
      const int across = BRRound(width / ppi / zoom * 400), down = BRRound(height / ppi / zoom * 400);
      for (int i = 1; i <= across; ++i) {
        const bool major = i % 4 == 0;
        if (!major && !minor) continue;
        // Multiplied anew for each line, so that cutting to whole pixels does not add up across
        // the ruler.
        const int x = static_cast<int>(std::trunc(i * step));
        r.Pen(major);
        r.Vertical(x);
        if (major) r.Label(x + 2, 0, std::to_string(i / 4));
      }
      for (int i = 1; i <= down; ++i) {
        const bool major = i % 4 == 0;
        if (!major && !minor) continue;
        const int y = static_cast<int>(std::trunc(i * step));
        r.Pen(major);
        r.Horizontal(y);
        if (major) r.Label(0, y + 2, std::to_string(i / 4));
      }
      break;
    }
    case TBRUnit::MM: {
      // An inch has 5.08 half centimetres, so lines stand 5 mm apart and the numbers count
      // centimetres. At zoom 100 a width of one inch gives 5 lines, with the second and fourth
      // labelled 1 and 2. Below zoom 60 the numbers go along with the minor lines.
      const double step = 1 / (5.08 / ppi / zoom * 100);
      const bool minor = zoom >= 60;
      const int across = BRRound(width * 5.08 / ppi / zoom * 100), down = BRRound(height * 5.08 / ppi / zoom * 100);
      for (int i = 1; i <= across; ++i) {
        const bool major = i % 2 == 0;
        if (!major && !minor) continue;
        const int x = static_cast<int>(std::trunc(i * step));
        r.Pen(major);
        r.Vertical(x);
        if (major && minor) r.Label(x + 2, 0, std::to_string(i / 2));
      }
      for (int i = 1; i <= down; ++i) {
        const bool major = i % 2 == 0;
        if (!major && !minor) continue;
        const int y = static_cast<int>(std::trunc(i * step));
        r.Pen(major);
        r.Horizontal(y);
        if (major && minor) r.Label(0, y + 2, std::to_string(i / 2));
      }
      break;
    }
    case TBRUnit::Characters: {
      // The sign of the font size is ignored, and 0 counts as 12.
      const double s = std::fabs(fontSize) > 0 ? std::fabs(fontSize) : 12;
      // Dividing by 2.54 instead of 25.4 makes dx ten characters wide, hence the labels i * 10; dy
      // is a single text line.
      const double dx = CharacterWidthMM(s) * ppi / 2.54 * z, dy = CharacterHeightMM(s) * ppi / 25.4 * z;
      canvas.Pen().SetWidth(1);
      canvas.Pen().SetStyle(TPenStyle::psDot);
      canvas.Pen().SetColor(BRDesignStyle().RulerMajorColor);
      // With dx at 0 the position would never reach width and the loop would not end.
      for (int i = 1; dx > 0 && i * dx < width; ++i) {
        const int x = static_cast<int>(std::trunc(i * dx));
        r.Vertical(x);
        r.Label(x + 2, 0, std::to_string(i * 10));
      }
      for (int j = 1; dy > 0 && j * dy < height; ++j) {
        const int y = static_cast<int>(std::trunc(j * dy));
        r.Horizontal(y);
        r.Label(0, y + 2, std::to_string(j));
      }
      break;
    }
    default: break;
  }
  // Keeps the dotted or dashed ruler pen from carrying over into what is drawn next.
  canvas.Pen().SetStyle(TPenStyle::psSolid);
}
