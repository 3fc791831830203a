#pragma once
// Pictures for buttons and menu items: the desktop's icon theme where a
// standard picture fits, the program's own pictures otherwise.

#include <QIcon>
#include <QString>
#include <QStringList>

class QToolButton;

namespace gui {

// Makes the installed icon themes findable; runs once, later calls do nothing.
// Without a platform theme (offscreen, bare window managers) Qt knows no
// theme at all: then breeze is the theme; it is always the fallback.
void UseIconTheme();

// The name of the theme used when the desktop names none.
QString DefaultIconTheme();

// The first of `names` the theme can draw; else `fallback` when it draws;
// else a picture of `glyph`. Never null.
QIcon ThemeIcon(const QStringList& names, const QIcon& fallback, const QString& glyph);
QIcon ThemeIcon(const QStringList& names, const QString& glyph);

// A picture of a short text: the last resort, so a button never goes blank.
QIcon GlyphIcon(const QString& glyph);

// True when the icon yields a non-empty picture at the given size.
bool IconDraws(const QIcon& icon, int size = 16);

// Gives a tool button its picture and shows only that; the text stays the
// button's text (its mnemonic, and what screen readers say) and the hint
// explains it.
void SetButtonIcon(QToolButton* button, const QIcon& icon);

}  // namespace gui
