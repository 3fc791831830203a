#pragma once
// A small stand-in for the grid that hosts the date-time picker as the cell
// editor of one date-time column, doing the grid's own steps: it shows the
// picker over the current cell, passes typed keys and Alt+Down to it, takes
// back the keys the picker hands over, and draws the cell through PaintCopy
// while the picker is hidden.

#include <QKeyEvent>
#include <QPainter>
#include <QWidget>

#include <string>
#include <vector>

#include "controls/date_time_picker.h"
#include "controls/grid_host.h"
#include "platform/data/data_source.h"
#include "platform/gui/keys.h"

namespace pickertest {

class TestGridHost : public QWidget, public IdcGridHost {
public:
  explicit TestGridHost(TDataSource* source, std::string field, QWidget* parent = nullptr)
      : QWidget(parent), source_(source), field_(std::move(field)) {
    setFocusPolicy(Qt::StrongFocus);
    resize(320, 120);
  }

  // The current cell of the one date-time column.
  QRect CellRect() const { return {60, 20, 160, 22}; }

  // Shows the cell control: creates the picker on first need, binds it and
  // lays it over the current cell (hidden until the cell is drawn selected).
  TdcDBDateTimePicker* ShowCellControl() {
    if (!picker_) {
      picker_ = new TdcDBDateTimePicker(this);
      picker_->SetBorderStyle(TdcBorderStyle::bsNone);
    }
    picker_->hide();
    picker_->SetDataSource(source_);
    picker_->SetDataField(field_);
    TField* f = picker_->Field();
    picker_->SetReadOnly(f && f->ReadOnly());
    picker_->setGeometry(CellRect());
    return picker_;
  }
  // The current cell drawn as selected shows the control.
  void ShowControlInCell() {
    if (picker_) picker_->show();
  }
  TdcDBDateTimePicker* Picker() const { return picker_; }

  // IdcGridHost
  QWidget* GridWidget() override { return this; }
  bool IsLibraryGrid() const override { return true; }
  void GridKeyDown(int key, Qt::KeyboardModifiers) override {
    handedBack.push_back(key);
    setFocus(Qt::OtherFocusReason);
  }
  void GridKeyEvent(int& key, Qt::KeyboardModifiers) override { offered.push_back(key); }
  void GridKeyPress(char&) override {}
  bool TabOption() const override { return tabs; }
  bool AlwaysShowEditor() const override { return alwaysShowEditor; }
  bool GridHasFocus() const override { return hasFocus(); }
  QColor GridFontColor() const override { return Qt::black; }
  void CalcCellColors(TField*, bool, QColor&, QColor&) override {}

  std::vector<int> handedBack;
  std::vector<int> offered;
  bool tabs = true;
  bool alwaysShowEditor = false;
  int copiesPainted = 0;

protected:
  void keyPressEvent(QKeyEvent* e) override {
    const int vk = gui::VirtualKeyOf(*e);
    if (!picker_) return;
    if (vk == gui::VK_DOWN && (e->modifiers() & Qt::AltModifier)) {
      // Alt+Down on a cell with a visible edit control opens its drop-down.
      ShowControlInCell();
      picker_->setFocus(Qt::OtherFocusReason);
      gui::PostKeyWithShift(picker_, gui::VK_DOWN, gui::VK_MENU);
      return;
    }
    if (gui::IsTypingKey(vk) || vk == gui::VK_F2 || vk == gui::VK_RETURN) {
      ShowControlInCell();
      picker_->setFocus(Qt::OtherFocusReason);
      if (gui::IsTypingKey(vk)) {
        QKeyEvent copy(QEvent::KeyPress, e->key(), e->modifiers(), e->text());
        QCoreApplication::sendEvent(picker_, &copy);
      }
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.setPen(Qt::gray);
    p.drawRect(CellRect().adjusted(-1, -1, 0, 0));
    if (picker_ && !picker_->isVisible()) {
      picker_->PaintCopy(p, CellRect());
      ++copiesPainted;
    }
  }

private:
  TDataSource* source_;
  std::string field_;
  TdcDBDateTimePicker* picker_ = nullptr;
};

}  // namespace pickertest
