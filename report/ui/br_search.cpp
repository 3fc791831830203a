/*
 * Looks for a text in the strings a stored page has drawn, and asks the user for that text. The
 * dialog returns the text as cp1252 bytes and BRSearchPageText looks for those bytes in the page's
 * runs, so both sides use the same encoding. A shared flag marks a search in progress, and a
 * caller that finds it set handles events until it is cleared.
 */
#include "report/ui/br_search.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include "platform/text.h"

std::string BRSearchRunText(const QString& drawn) {
  std::string out;
  out.reserve(static_cast<std::size_t>(drawn.size()));
  // Going by whole code points makes a character outside the BMP one byte, not two.
  for (char32_t c : drawn.toUcs4()) out.push_back(static_cast<char>(text::UnicodeToCp1252(c)));
  return out;
}

namespace {
bool searching = false;
}  // namespace

bool BRSearchPageText(const std::string& text, const printing::TPageImage& page, bool matchCase) {
  while (searching) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  searching = true;
  // Clears the flag on the early return and on an exception too; otherwise the next search would
  // wait for ever.
  struct Reset {
    ~Reset() { searching = false; }
  } reset;
  const std::string wanted = matchCase ? text : text::AnsiUpper(text);
  for (const printing::TTextRun& run : page.TextRuns()) {
    // The runs hold cp1252 already; converting again keeps every byte.
    const std::string drawn = BRSearchRunText(text::Cp1252ToQString(run.Text));
    const std::string hay = matchCase ? drawn : text::AnsiUpper(drawn);
    // An empty text is found in the first run, so it matches a page with at least one run.
    if (hay.find(wanted) != std::string::npos) return true;
  }
  return false;
}

TSearchDlg::TSearchDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("SearchDlg");
  setWindowTitle("Search for Text");
  auto* label = new QLabel("Search Text", this);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("SearchEdit");
  label->setBuddy(edit_);
  matchCase_ = new QCheckBox("Match case", this);
  matchCase_->setObjectName("MatchCase");
  search_ = new QPushButton("Search", this);
  search_->setObjectName("SearchButton");
  search_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setObjectName("CancelButton");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(search_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(label);
  layout->addWidget(edit_);
  layout->addWidget(matchCase_);
  layout->addLayout(buttons);
  connect(search_, &QPushButton::clicked, this, [this] {
    // Set before accept, since Cancelled starts as true and closing by Escape leaves it so.
    Cancelled = false;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    Cancelled = true;
    reject();
  });
}

std::string TSearchDlg::SearchText() const { return text::QStringToCp1252(edit_->text()); }
