#pragma once
// Text search in stored pages, and the search dialog of the preview.

#include <QDialog>
#include <string>

#include "platform/printing/page_image.h"

class QLineEdit;
class QCheckBox;
class QPushButton;

// The cp1252 text of one drawn string: each character becomes its cp1252
// byte, so the euro sign and the letters at 0x80..0x9F are searchable.
std::string BRSearchRunText(const QString& drawn);

// True when one string the page drew contains text (cp1252), upper-cased on
// both sides without matchCase. Text drawn in several pieces is not found
// across them. One search runs at a time; a second caller waits, handling
// pending events, until the first has finished.
bool BRSearchPageText(const std::string& text, const printing::TPageImage& page, bool matchCase);

class TSearchDlg : public QDialog {
  Q_OBJECT
public:
  explicit TSearchDlg(QWidget* parent = nullptr);
  QLineEdit* SearchEdit() const { return edit_; }
  QCheckBox* MatchCase() const { return matchCase_; }
  QPushButton* SearchButton() const { return search_; }
  QPushButton* CancelButton() const { return cancel_; }
  bool Cancelled = true;
  std::string SearchText() const;

private:
  QLineEdit* edit_;
  QCheckBox* matchCase_;
  QPushButton* search_;
  QPushButton* cancel_;
};
