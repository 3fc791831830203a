#pragma once
// The marks of the designer's ruler for a report's units and zoom at a
// screen resolution: where each line goes, with which pen, and the numbers.
// The ruler panel (designer/ui) draws them.

#include <string>
#include <vector>

struct TRulerMark {
  enum TPenKind { Major, Minor, Character };
  int X = 0;
  int Y1 = 0, Y2 = 0;  // the line from (X, Y1) to (X, Y2)
  TPenKind Pen = Minor;
  std::string Text;    // the number written at (TextX, TextY), if any
  int TextX = 0, TextY = 0;
};

// units: the report's Units (0 millimetres, 1 inches, 3 characters; others
// have no marks); zoom in percent; ppi the screen's pixels per inch; width and
// height of the ruler in pixels. Minor marks need a zoom of 50 or more.
std::vector<TRulerMark> RulerMarks(int units, int zoom, int ppi, int width, int height);
