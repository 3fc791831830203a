// Button pictures: the icon theme is found without a desktop, a theme picture
// wins, the program's own picture stands in for a missing one, and a drawn
// text is the last resort, so no button goes blank.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QToolButton>

#include "platform/gui/icons.h"

// The binary's QApplication comes from the environment in gui_test.cpp.

namespace {

// Pixels that are not fully transparent: a picture, not an empty square.
int InkedPixels(const QIcon& icon) {
  const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y)) > 0) ++inked;
  return inked;
}

TEST(IconsTest, ThemeIsSetWithoutAPlatformTheme) {
  gui::UseIconTheme();
  EXPECT_FALSE(QIcon::themeName().isEmpty());
  EXPECT_EQ(QIcon::fallbackThemeName(), gui::DefaultIconTheme());
  EXPECT_TRUE(QIcon::themeSearchPaths().contains("/usr/share/icons"));
}

TEST(IconsTest, StandardPicturesComeFromTheTheme) {
  for (const char* name : {"document-open", "document-save", "document-print", "edit-cut", "edit-copy", "edit-paste",
                           "zoom-in", "align-horizontal-left"}) {
    const QIcon icon = gui::ThemeIcon({name}, "X");
    EXPECT_EQ(icon.name(), name);
    EXPECT_GT(InkedPixels(icon), 10) << name;
  }
}

TEST(IconsTest, FirstNameTheThemeHasWins) {
  EXPECT_EQ(gui::ThemeIcon({"no-such-picture-at-all", "edit-copy", "edit-cut"}, "X").name(), "edit-copy");
}

TEST(IconsTest, OwnPictureStandsInForAMissingThemePicture) {
  QPixmap own(16, 16);
  own.fill(Qt::red);
  const QIcon fallback(own);
  const QIcon icon = gui::ThemeIcon({"no-such-picture-at-all"}, fallback, "X");
  EXPECT_EQ(icon.cacheKey(), fallback.cacheKey());
}

TEST(IconsTest, GlyphIsTheLastResort) {
  struct Case {
    QIcon fallback;
    const char* glyph;
  };
  // No theme picture and no (or an empty) own picture: the text is drawn.
  for (const Case& c : {Case{QIcon(), "Sys"}, Case{QIcon(":/no/such/file.svg"), "A"}, Case{QIcon(), "DRT"}}) {
    const QIcon icon = gui::ThemeIcon({"no-such-picture-at-all"}, c.fallback, c.glyph);
    EXPECT_TRUE(gui::IconDraws(icon)) << c.glyph;
    EXPECT_GT(InkedPixels(icon), 5) << c.glyph;
  }
  EXPECT_FALSE(gui::IconDraws(QIcon()));
  EXPECT_FALSE(gui::IconDraws(QIcon(":/no/such/file.svg")));
}

TEST(IconsTest, ButtonShowsOnlyThePictureAndKeepsItsText) {
  QToolButton button;
  button.setText("&Close");
  gui::SetButtonIcon(&button, gui::ThemeIcon({"window-close"}, "x"));
  EXPECT_EQ(button.toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_EQ(button.text(), "&Close");
  EXPECT_EQ(button.icon().name(), "window-close");
}

}  // namespace
