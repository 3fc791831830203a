/*
 * Pure arithmetic that picks the palette's edge and spaces its buttons along it.
 */
#include "designer/ui/palette_placement.h"

// Ten buttons make a column of 310, so a height of 429 gives Top and 430 gives Left.
TPalettePlace PalettePlacement(int visibleButtons, int windowHeight, bool maximised, int screenHeight) {
  const int column = 20 + 29 * visibleButtons;  // a column of the buttons, with its margins
  const int height = maximised ? screenHeight : windowHeight;
  return height < column + 120 ? TPalettePlace::Top : TPalettePlace::Left;
}

QPoint PaletteButtonPosition(TPalettePlace place, int n) {
  return place == TPalettePlace::Top ? QPoint(8 + 29 * n, 6) : QPoint(6, 8 + 28 * n);
}

int PaletteDepth(TPalettePlace place) { return place == TPalettePlace::Top ? 38 : 39; }
