#pragma once
// The colour picker of the element dialogs: twenty owner-drawn items,
// "(transparent)", eighteen fixed colours and a custom colour that the
// platform's colour dialog chooses when the user picks the last item.

#include <QComboBox>
#include <QString>

#include "platform/component/graphics.h"

class TbrdColorCombo : public QComboBox {
public:
  static constexpr int kTransparentItem = 0;
  static constexpr int kCustomItem = 19;

  explicit TbrdColorCombo(QWidget* parent = nullptr);

  // The colour an item stands for (white for the transparent and the
  // custom item).
  static TColor TableColor(int item);
  // The custom colour when the last item is selected, else the item's colour.
  TColor ReadSelectedColor() const;
  // Selects the first fixed item of that colour, else makes it the custom
  // colour and selects the last item.
  void WriteSelectedColor(TColor color);
  bool IsTransparentSelected() const { return currentIndex() == kTransparentItem; }
  // True selects the transparent item; False moves from it to white.
  void SelectTransparent(bool value);
  TColor CustomColor() const { return customColor_; }
  const QString& TransparentCaption() const { return transparentCaption_; }

  // Draws one item into rect as the list (editPart false) or the closed
  // combo (editPart true) shows it.
  void DrawItem(QPainter& painter, int item, const QRect& rect, bool editPart) const;
  // The list draws the items as above.
  void showPopup() override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  class TDelegate;
  // The user picked an item: the last one asks for the custom colour.
  void Picked(int item);
  TColor customColor_ = clWhite;
  bool delegateSet_ = false;
  QString transparentCaption_ = QStringLiteral("(transparent)");
};
