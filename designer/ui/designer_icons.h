#pragma once
// The pictures of the designer's bar and palette buttons, by the button's
// command name ("Open", "NewLabel", ...).

#include <QIcon>
#include <QString>



// The picture of the command: a standard one from the icon theme, the
// designer's own for the report elements and bands, else the glyph drawn.
QIcon DesignerButtonIcon(const QString& command, const QString& glyph);

// True for the commands that have a picture of their own or of the theme.
bool HasDesignerButtonIcon(const QString& command);


