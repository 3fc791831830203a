#pragma once
// IdcGridHost: what a cell control (the masked edit, the combo box, the
// date-time picker) needs of the grid it sits in. The grid implements it;
// a control finds it on its parent widget. "Is a grid" is any host,
// "is a library grid" a TdcDBGrid (the edit's grid rules apply only there).
//
// Keys are virtual-key codes (platform/gui/keys.h); modifiers come from the
// event that carried the key.

#include <QColor>
#include <QRect>
#include <Qt>

class QPainter;
class QWidget;
class TField;

class IdcGridHost {
public:
  virtual ~IdcGridHost() = default;

  // The grid's widget (the cell control's parent).
  virtual QWidget* GridWidget() = 0;
  // True for the library's own grid; false for any other grid.
  virtual bool IsLibraryGrid() const = 0;

  // The grid takes the focus and handles the key as its own key-down (the
  // cell editor hands Up, Down, Tab, Enter ... over this way).
  virtual void GridKeyDown(int key, Qt::KeyboardModifiers shift) = 0;
  // Offers the key to the grid's OnKeyDown event; the handler may change it
  // (0 = consumed).
  virtual void GridKeyEvent(int& key, Qt::KeyboardModifiers shift) = 0;
  // The grid's own key-press handling, run before the cell control's;
  // ch set to 0 = consumed.
  virtual void GridKeyPress(char& ch) = 0;

  // dgTabs: Tab moves between cells.
  virtual bool TabOption() const = 0;
  // dgAlwaysShowEditor.
  virtual bool AlwaysShowEditor() const = 0;

  // The grid has the keyboard focus (the control then paints as a cell).
  virtual bool GridHasFocus() const = 0;
  // The grid's font colour (text of a control inside the grid).
  virtual QColor GridFontColor() const = 0;
  // The final colours of a highlighted (or plain) cell control: the grid's
  // DoCalcCellColors decides. background and font hold the proposed colours.
  virtual void CalcCellColors(TField* field, bool highlight, QColor& background, QColor& font) = 0;
};

// A control the grid can draw in a cell without showing it: it paints its
// display text (the field's display text, or its mapped text) into rect.
class IdcCellControl {
public:
  virtual ~IdcCellControl() = default;
  virtual void PaintCopy(QPainter& painter, const QRect& rect) = 0;
};

// The grid a control sits in (its parent widget's host), or nullptr.
IdcGridHost* GridHostOf(const QWidget* control);
// ParentIsGrid: the parent is a grid host.
inline bool ParentIsGrid(const QWidget* control) { return GridHostOf(control) != nullptr; }
// The parent is the library's grid.
bool ParentIsLibraryGrid(const QWidget* control);
