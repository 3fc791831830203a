#pragma once
// Where the designer window's element palette goes: across the top when
// the window (or, maximised, the screen) is too low for a column of its
// visible buttons, else down the left edge; and where its buttons sit.

#include <QPoint>

enum class TPalettePlace { Top, Left };

// visibleButtons: the palette buttons shown; windowHeight: the window's
// height when not maximised; screenHeight: the screen's when maximised.
TPalettePlace PalettePlacement(int visibleButtons, int windowHeight, bool maximised, int screenHeight);

// The top left of the n-th visible button (n from 0) on a palette placed so.
QPoint PaletteButtonPosition(TPalettePlace place, int n);

// The palette's depth across its edge: height at the top, width at the left.
int PaletteDepth(TPalettePlace place);
