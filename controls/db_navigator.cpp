/*
 * Builds a row of ten tool buttons that act on the data set behind a data link. A click goes
 * through a guard to BtnClick, which raises BeforeAction, calls the data set and raises OnClick.
 * In the other direction the link reports changes of position, edit state and activity, and the
 * navigator enables or greys its buttons from them. The buttons hold no state of their own: what
 * can be pressed is worked out again from the link on each report.
 */
#include "controls/db_navigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "controls/grid_messages.h"
#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/text.h"

// Passes the link's protected notifications on to the navigator. The navigator owns the link, so
// nav_ is a plain back pointer and outlives it.
class TNavDataLink : public TDataLink {
public:
  explicit TNavDataLink(TDBNavigator* nav) : nav_(nav) {}

protected:
  void EditingChanged() override { nav_->EditingChanged(); }
  void DataSetChanged() override { nav_->DataChanged(); }
  void ActiveChanged() override { nav_->ActiveChanged(); }

private:
  TDBNavigator* nav_;
};

namespace {
struct ButtonInfo {
  const char* name;
  const char* face;
  const char* hint;  // cp1252
};
// The order must be that of TNavigateBtn, because the constructor casts the row index to the enum:
// row 5, "Delete", becomes nbDelete. The faces are UTF-8 and the hints cp1252, hence the two
// converters.
constexpr ButtonInfo kButtons[] = {
    {"First", "|\xE2\x97\x80", "Erster Datensatz"},
    {"Prior", "\xE2\x97\x80", "Einen Datensatz zur\xFC" "ck"},
    {"Next", "\xE2\x96\xB6", "Einen Datensatz weiter"},
    {"Last", "\xE2\x96\xB6|", "Letzter Datensatz"},
    {"Insert", "+", "Datensatz einf\xFCgen"},
    {"Delete", "\xE2\x88\x92", "Datensatz l\xF6schen"},
    {"Edit", "\xE2\x96\xB2", "Datensatz bearbeiten"},
    {"Post", "\xE2\x9C\x93", "\xC4nderungen best\xE4tigen"},
    {"Cancel", "\xE2\x9C\x97", "\xC4nderungen aufheben"},
    {"Refresh", "\xE2\x86\xBB", "Daten aktualisieren"},
};
constexpr const char* kDeleteQuestion = "Datensatz l\xF6schen?";
}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent), link_(std::make_unique<TNavDataLink>(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (int i = 0; i < 10; ++i) {
    auto* b = new QToolButton(this);
    b->setObjectName(QString::fromLatin1(kButtons[i].name));
    b->setText(QString::fromUtf8(kButtons[i].face));
    b->setToolTip(text::Cp1252ToQString(kButtons[i].hint));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A click leaves the focus where it is. An editor that posts on losing the focus, as
    // TdcDBRichEdit does, would otherwise post before Cancel could run.
    b->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(b);
    buttons_[static_cast<std::size_t>(i)] = b;
    QObject::connect(b, &QToolButton::clicked, this,
                     [this, i] { GuardedCall([this, i] { BtnClick(static_cast<TNavigateBtn>(i)); }); });
  }
  ActiveChanged();
}

// Detaches while the members still exist, so that a notification caused by it finds a whole
// navigator.
TDBNavigator::~TDBNavigator() { link_->SetDataSource(nullptr); }

TDataSource* TDBNavigator::DataSource() const { return link_->DataSource(); }

void TDBNavigator::SetDataSource(TDataSource* source) {
  link_->SetDataSource(source);
  ActiveChanged();
}

void TDBNavigator::SetVisibleButtons(TButtonSet buttons) {
  visible_ = buttons;
  for (int i = 0; i < 10; ++i) buttons_[static_cast<std::size_t>(i)]->setVisible(buttons.Contains(static_cast<TNavigateBtn>(i)));
}

void TDBNavigator::BtnClick(TNavigateBtn b) {
  TDataSet* ds = link_->DataSet();
  if (!ds || !link_->Active()) return;
  if (BeforeAction) BeforeAction(this, b);
  switch (b) {
    case nbFirst: ds->First(); break;
    case nbPrior: ds->Prior(); break;
    case nbNext: ds->Next(); break;
    case nbLast: ds->Last(); break;
    case nbInsert: ds->Insert(); break;
    case nbDelete:
      if (!confirmDelete_ || gridmsg::ConfirmOkCancel(kDeleteQuestion)) ds->Delete();
      break;
    case nbEdit: ds->Edit(); break;
    case nbPost: ds->Post(); break;
    case nbCancel: ds->Cancel(); break;
    case nbRefresh: ds->Refresh(); break;
  }
  if (OnClick) OnClick(this, b);
}

void TDBNavigator::DataChanged() {
  TDataSet* ds = link_->DataSet();
  const bool active = isEnabled() && link_->Active() && ds;
  const bool up = active && !ds->Bof();
  const bool down = active && !ds->Eof();
  Button(nbFirst)->setEnabled(up);
  Button(nbPrior)->setEnabled(up);
  Button(nbNext)->setEnabled(down);
  Button(nbLast)->setEnabled(down);
  // Bof and Eof both true mean an empty data set, which has nothing to delete.
  Button(nbDelete)->setEnabled(active && ds->CanModify() && !(ds->Bof() && ds->Eof()));
}

void TDBNavigator::EditingChanged() {
  TDataSet* ds = link_->DataSet();
  const bool canModify = isEnabled() && link_->Active() && ds && ds->CanModify();
  Button(nbInsert)->setEnabled(canModify);
  // Edit and Post/Cancel exclude each other: the first needs browsing, the others a running edit.
  Button(nbEdit)->setEnabled(canModify && !link_->Editing());
  Button(nbPost)->setEnabled(canModify && link_->Editing());
  Button(nbCancel)->setEnabled(canModify && link_->Editing());
  Button(nbRefresh)->setEnabled(canModify);
}

void TDBNavigator::ActiveChanged() {
  if (!link_->Active()) {
    for (auto* b : buttons_) b->setEnabled(false);
    return;
  }
  DataChanged();
  EditingChanged();
}
