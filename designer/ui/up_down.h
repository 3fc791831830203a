#pragma once
// The up-down buttons beside a number edit. Bound to an edit (Associate),
// a click reads the edit's number as the position (a text that is no whole
// number keeps the last position), steps it by Increment within Min and Max
// (past the end it stops there, or wraps to the other end with Wrap) and
// writes the position back as the edit's text. OnClick follows every click,
// so a dialog can instead step an unbound up-down's edit by rules of its own
// (decimal numbers, bounds that depend on the text).

#include <QWidget>

#include "platform/component/class_info.h"

class QToolButton;
class TdcCustomMaskEdit;

enum class TUDBtnType { btNext, btPrev };  // up, down

class TUpDown : public QWidget {
  Q_OBJECT
public:
  explicit TUpDown(QWidget* parent = nullptr);

  TdcCustomMaskEdit* Associate() const { return associate_; }
  // Binds the edit and shows the position in it.
  void SetAssociate(TdcCustomMaskEdit* edit);
  int Min() const { return min_; }
  int Max() const { return max_; }
  // Sets both bounds and pulls the position into them.
  void SetRange(int min, int max);
  int Position() const { return position_; }
  // Clamped to the range; shown in the associated edit.
  void SetPosition(int value);
  int Increment() const { return increment_; }
  void SetIncrement(int value) { increment_ = value; }
  bool Wrap() const { return wrap_; }
  void SetWrap(bool value) { wrap_ = value; }

  // One click on the up (btNext) or down (btPrev) button.
  void Click(TUDBtnType button);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

  TEvent<void(TUpDown* sender, TUDBtnType button)> OnClick;

  QSize sizeHint() const override;

private:
  void ReadAssociate();
  void ShowPosition();

  TdcCustomMaskEdit* associate_ = nullptr;
  QToolButton* up_;
  QToolButton* down_;
  int min_ = 0;
  int max_ = 100;
  int position_ = 0;
  int increment_ = 1;
  bool wrap_ = false;
};
