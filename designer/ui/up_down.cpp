#include "designer/ui/up_down.h"

#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>

#include "controls/mask_edit.h"

TUpDown::TUpDown(QWidget* parent) : QWidget(parent), up_(new QToolButton(this)), down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  up_->setObjectName(QStringLiteral("UpButton"));
  down_->setObjectName(QStringLiteral("DownButton"));
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up_, down_}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(16);
    layout->addWidget(b);
  }
  connect(up_, &QToolButton::clicked, this, [this] { Click(TUDBtnType::btNext); });
  connect(down_, &QToolButton::clicked, this, [this] { Click(TUDBtnType::btPrev); });
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QSize TUpDown::sizeHint() const { return {16, 22}; }

void TUpDown::SetAssociate(TdcCustomMaskEdit* edit) {
  associate_ = edit;
  ShowPosition();
}

void TUpDown::SetRange(int min, int max) {
  min_ = min;
  max_ = std::max(min, max);
  SetPosition(position_);
}

void TUpDown::SetPosition(int value) {
  position_ = std::clamp(value, min_, max_);
  ShowPosition();
}

void TUpDown::ShowPosition() {
  if (associate_) associate_->SetText(std::to_string(position_));
}

void TUpDown::ReadAssociate() {
  if (!associate_) return;
  const std::string text = associate_->Text();
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc{} && end == text.data() + text.size() && !text.empty()) position_ = std::clamp(value, min_, max_);
}

void TUpDown::Click(TUDBtnType button) {
  if (!isEnabled()) return;
  ReadAssociate();
  const long long step = button == TUDBtnType::btNext ? increment_ : -static_cast<long long>(increment_);
  long long next = position_ + step;
  if (next > max_)
    next = wrap_ ? min_ : max_;
  else if (next < min_)
    next = wrap_ ? max_ : min_;
  position_ = static_cast<int>(next);
  ShowPosition();
  if (OnClick) OnClick(this, button);
}
