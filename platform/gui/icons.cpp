#include "platform/gui/icons.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QToolButton>

namespace gui {
namespace {

// Where Debian puts icon themes; Qt's own default list may lack it when no
// platform theme adds it.
const char* const kSystemIconFolders[] = {"/usr/share/icons", "/usr/local/share/icons"};

}  // namespace

QString DefaultIconTheme() { return QStringLiteral("breeze"); }

void UseIconTheme() {
  static const bool done = [] {
    QStringList paths = QIcon::themeSearchPaths();
    for (const char* folder : kSystemIconFolders) {
      const QString path = QString::fromLatin1(folder);
      if (!paths.contains(path) && QDir(path).exists()) paths << path;
    }
    QIcon::setThemeSearchPaths(paths);
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == QLatin1String("hicolor")) QIcon::setThemeName(DefaultIconTheme());
    // A desktop theme that lacks a picture borrows it from the default.
    QIcon::setFallbackThemeName(DefaultIconTheme());
    return true;
  }();
  (void)done;
}

bool IconDraws(const QIcon& icon, int size) {
  if (icon.isNull()) return false;
  const QPixmap pixmap = icon.pixmap(size, size);
  return !pixmap.isNull() && !pixmap.size().isEmpty();
}

QIcon GlyphIcon(const QString& glyph) {
  QIcon icon;
  for (const int size : {16, 24, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QGuiApplication::font();
    font.setBold(true);
    // Longer codes get a smaller type so they stay inside the square.
    font.setPixelSize(glyph.size() <= 1 ? size * 3 / 4 : glyph.size() == 2 ? size * 9 / 16 : size * 7 / 16);
    p.setFont(font);
    p.setPen(QGuiApplication::palette().color(QPalette::ButtonText));
    p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, glyph);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon ThemeIcon(const QStringList& names, const QIcon& fallback, const QString& glyph) {
  UseIconTheme();
  for (const QString& name : names) {
    if (!QIcon::hasThemeIcon(name)) continue;
    const QIcon icon = QIcon::fromTheme(name);
    // A theme of SVG files draws nothing without Qt's SVG plug-in.
    if (IconDraws(icon)) return icon;
  }
  if (IconDraws(fallback)) return fallback;
  return GlyphIcon(glyph);
}

QIcon ThemeIcon(const QStringList& names, const QString& glyph) { return ThemeIcon(names, QIcon(), glyph); }

void SetButtonIcon(QToolButton* button, const QIcon& icon) {
  button->setIcon(icon);
  button->setToolButtonStyle(Qt::ToolButtonIconOnly);
}

}  // namespace gui
