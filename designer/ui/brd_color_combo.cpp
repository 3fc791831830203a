/*
 * A combo box that picks a colour from a fixed table, a transparent entry or a custom colour
 * chosen in a dialog. The entries hold only numbers as text; DrawItem paints them both in the
 * list, through the delegate, and in the closed box, through paintEvent. The selection is the
 * current index, and customColor_ supplies the colour when that index is the custom item.
 */
#include "designer/ui/brd_color_combo.h"

#include <QPainter>
#include <QStyledItemDelegate>
#include <QStylePainter>

#include "platform/gui/rich_dialogs.h"
#include "platform/printing/canvas.h"

namespace {

// The position is the item number, so reordering changes what an index means; SelectTransparent
// relies on white at 17. Of repeated colours the lowest position from 1 on is selected: silver
// gives 6, not 9 or 15.
constexpr TColor kTable[] = {clWhite, clAqua,   clBlack,  clBlue,   clGray,   clFuchsia, clSilver,
                             clGreen, clLime,   clSilver, clMaroon, clNavy,   clOlive,   clPurple,
                             clRed,   clSilver, clTeal,   clWhite,  clYellow, clWhite};
constexpr int kItemHeight = 16;

}  // namespace

class TbrdColorCombo::TDelegate : public QStyledItemDelegate {
public:
  explicit TDelegate(TbrdColorCombo& combo) : QStyledItemDelegate(&combo), combo_(combo) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    combo_.DrawItem(*painter, index.row(), option.rect, false);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return {QStyledItemDelegate::sizeHint(option, index).width(), kItemHeight};
  }

private:
  TbrdColorCombo& combo_;
};

TbrdColorCombo::TbrdColorCombo(QWidget* parent) : QComboBox(parent) {
  // The entries are drawn, not shown as text; their numbers are made once.
  static const QStringList items = [] {
    QStringList numbers;
    for (int i = 0; i <= kCustomItem; ++i) numbers << QString::number(i);
    return numbers;
  }();
  addItems(items);
  setMaxVisibleItems(20);
  // Qt sends activated only for a choice by the user, so setting the index in code never opens the
  // dialog, while picking the custom item again does.
  connect(this, &QComboBox::activated, this, [this](int item) { Picked(item); });
}

// Any index outside the table, including -1 for no selection, gives white.
TColor TbrdColorCombo::TableColor(int item) {
  return item >= 0 && item < static_cast<int>(std::size(kTable)) ? kTable[item] : clWhite;
}

TColor TbrdColorCombo::ReadSelectedColor() const {
  return currentIndex() == kCustomItem ? customColor_ : TableColor(currentIndex());
}

void TbrdColorCombo::WriteSelectedColor(TColor color) {
  for (int i = 1; i < kCustomItem; ++i)
    if (kTable[i] == color) {
      setCurrentIndex(i);
      return;
    }
  customColor_ = color;
  setCurrentIndex(kCustomItem);
  // If the custom item was already current, setting the index changes nothing, so the new colour
  // needs its own repaint.
  update();
}

// Switching off changes the selection only if the transparent item is current; a chosen colour is
// kept.
void TbrdColorCombo::SelectTransparent(bool value) {
  if (value)
    setCurrentIndex(kTransparentItem);
  else if (currentIndex() == kTransparentItem)
    setCurrentIndex(17);  // white
}

void TbrdColorCombo::Picked(int item) {
  if (item != kCustomItem) return;
  const gui::ColorDialogResult chosen = gui::ExecuteColorDialog({printing::ToQColor(customColor_), this});
  if (!chosen.ok) return;
  const QColor c = chosen.color;
  // TColor keeps red in the lowest byte: red 255, green 128, blue 0 gives 255 + 32768 = 33023.
  customColor_ = static_cast<TColor>(c.red() | (c.green() << 8) | (c.blue() << 16));
  update();
}

// The custom item appears as "..." in the list but as its colour in the closed box, which editPart
// tells apart. A negative item leaves just the white background.
void TbrdColorCombo::DrawItem(QPainter& painter, int item, const QRect& rect, bool editPart) const {
  painter.save();
  painter.fillRect(rect, Qt::white);
  const QColor fill = printing::ToQColor(item == kCustomItem && editPart ? customColor_ : TableColor(item));
  painter.setPen(Qt::black);
  QFont font = this->font();
  if (item == kTransparentItem || (item == kCustomItem && !editPart)) {
    font.setBold(item == kCustomItem);
    painter.setFont(font);
    const QString caption = item == kTransparentItem ? transparentCaption_ : QStringLiteral("...");
    painter.drawText(QPoint(rect.left() + 4, rect.top() + 1 + QFontMetrics(font).ascent()), caption);
  } else if (item >= 0) {
    const QRect box = rect.adjusted(2, 2, -2, -2);
    painter.setBrush(fill);
    // The outline adds a pixel to the right and bottom, hence the smaller rectangle: a 16 pixel
    // row leaves a box of 12, drawn with height 11.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
  }
  painter.restore();
}

void TbrdColorCombo::showPopup() {
  // The list is made when it is first opened, not with every dialog.
  if (!delegateSet_) {
    setItemDelegate(new TDelegate(*this));  // owned by the combo
    delegateSet_ = true;
  }
  QComboBox::showPopup();
}

void TbrdColorCombo::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  option.currentText.clear();
  painter.drawComplexControl(QStyle::CC_ComboBox, option);
  const QRect edit = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
  DrawItem(painter, currentIndex(), edit, true);
}
