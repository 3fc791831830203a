/*
 * Shows a print request as a window and turns the user's choices back into a result. The
 * constructor builds the controls and calls ShowPrinter, which fills the part that depends on the
 * printer and stores the device mode it was given; choosing another printer calls it again with
 * that printer's defaults. Result lays the controls' values over the stored mode, so settings
 * without a control, such as bin, quality or duplex, come through unchanged. Rows of the printer
 * list are translated to PrinterList indexes through listed_, whose order must stay that of the
 * combo box.
 */
#include "report/ui/br_print_dialog_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/printing/printer_list.h"
#include "platform/text.h"
#include "report/printer_settings.h"

namespace {

// Codes from 1 up to just below Custom are used directly as TBRPaperSize values, and the
// user-defined code gets the name of Custom. Other codes are shown by number, so 0 reads "Papier
// 0".
QString PaperName(int code) {
  if (code == printing::DMPAPER_USER) return text::Cp1252ToQString(PaperSizeName(TBRPaperSize::Custom));
  if (code > 0 && code < static_cast<int>(TBRPaperSize::Custom))
    return text::Cp1252ToQString(PaperSizeName(static_cast<TBRPaperSize>(code)));
  return QStringLiteral("Papier %1").arg(code);
}

}  // namespace

TBRPrintDialogWindow::TBRPrintDialogWindow(const TBRPrintDialogRequest& rq, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("BRPrintDialog"));
  setWindowTitle(QStringLiteral("Drucken"));

  const auto& printers = printing::PrinterList::Printers();
  // Holds printer indexes in display order: if it is 2, 0, 1, the first row of the combo box
  // stands for printer 2.
  listed_ = printing::PrinterList::ChoiceOrder(printers);

  auto* layout = new QVBoxLayout(this);

  auto* printerBox = new QGroupBox(QStringLiteral("Drucker"), this);
  auto* printerForm = new QFormLayout(printerBox);
  printers_ = new QComboBox(printerBox);
  printers_->setObjectName(QStringLiteral("Printers"));
  for (int index : listed_) printers_->addItem(text::Cp1252ToQString(printers[static_cast<std::size_t>(index)].Name));
  type_ = new QLabel(printerBox);
  type_->setObjectName(QStringLiteral("PrinterType"));
  where_ = new QLabel(printerBox);
  where_->setObjectName(QStringLiteral("PrinterWhere"));
  where_->setWordWrap(true);
  where_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  printerForm->addRow(QStringLiteral("&Name:"), printers_);
  printerForm->addRow(QStringLiteral("Typ:"), type_);
  printerForm->addRow(QStringLiteral("Ort:"), where_);
  layout->addWidget(printerBox);

  auto* paperBox = new QGroupBox(QStringLiteral("Papier"), this);
  auto* paperForm = new QFormLayout(paperBox);
  // Stays empty until ShowPrinter fills it, since the papers depend on the printer.
  paper_ = new QComboBox(paperBox);
  paper_->setObjectName(QStringLiteral("PaperSize"));
  auto* orientation = new QHBoxLayout;
  // Radio buttons with the same parent exclude one another. Orientation and page range therefore
  // need separate group boxes as parents, or choosing one would clear the other.
  portrait_ = new QRadioButton(QStringLiteral("&Hochformat"), paperBox);
  portrait_->setObjectName(QStringLiteral("Portrait"));
  landscape_ = new QRadioButton(QStringLiteral("&Querformat"), paperBox);
  landscape_->setObjectName(QStringLiteral("Landscape"));
  orientation->addWidget(portrait_);
  orientation->addWidget(landscape_);
  orientation->addStretch();
  paperForm->addRow(QStringLiteral("&Format:"), paper_);
  paperForm->addRow(QStringLiteral("Ausrichtung:"), orientation);
  layout->addWidget(paperBox);

  auto* lower = new QHBoxLayout;
  auto* rangeBox = new QGroupBox(QStringLiteral("Druckbereich"), this);
  auto* range = new QGridLayout(rangeBox);
  allPages_ = new QRadioButton(QStringLiteral("&Alles"), rangeBox);
  allPages_->setObjectName(QStringLiteral("AllPages"));
  pages_ = new QRadioButton(QStringLiteral("Sei&ten"), rangeBox);
  pages_->setObjectName(QStringLiteral("PageNums"));
  selection_ = new QRadioButton(QStringLiteral("Mar&kierung"), rangeBox);
  selection_->setObjectName(QStringLiteral("Selection"));
  const int maxPage = rq.maxPage > 0 ? rq.maxPage : 9999;
  // Keeps the range from being inverted: a minimum of 20 with a maximum of 10 becomes 10.
  const int minPage = std::clamp(rq.minPage, 0, maxPage);
  from_ = new QSpinBox(rangeBox);
  from_->setObjectName(QStringLiteral("FromPage"));
  to_ = new QSpinBox(rangeBox);
  to_->setObjectName(QStringLiteral("ToPage"));
  // The range has to come before the values, because a spin box cuts a value to its current range
  // and starts with an upper limit of 99.
  for (QSpinBox* s : {from_, to_}) s->setRange(minPage, maxPage);
  // Zero means no page was given. With limits 0 and 12 the fields then start at 1 and 12. The
  // values are set before the change signals are connected below, so filling them in does not
  // choose the page range.
  from_->setValue(rq.fromPage > 0 ? rq.fromPage : std::max(minPage, 1));
  to_->setValue(rq.toPage > 0 ? rq.toPage : maxPage);
  range->addWidget(allPages_, 0, 0, 1, 4);
  range->addWidget(pages_, 1, 0);
  range->addWidget(new QLabel(QStringLiteral("von"), rangeBox), 1, 1);
  range->addWidget(from_, 1, 2);
  range->addWidget(new QLabel(QStringLiteral("bis"), rangeBox), 1, 3);
  range->addWidget(to_, 1, 4);
  range->addWidget(selection_, 2, 0, 1, 4);
  const bool pageNums = rq.options.Contains(TPrintDialogOption::poPageNums);
  pages_->setEnabled(pageNums);
  from_->setEnabled(pageNums);
  to_->setEnabled(pageNums);
  selection_->setEnabled(rq.options.Contains(TPrintDialogOption::poSelection));
  // A range whose option is not offered falls back to all pages, so the checked button is not a
  // disabled one.
  switch (rq.printRange) {
    case TPrintRange::prAllPages: allPages_->setChecked(true); break;
    case TPrintRange::prSelection: (selection_->isEnabled() ? selection_ : allPages_)->setChecked(true); break;
    case TPrintRange::prPageNums: (pageNums ? pages_ : allPages_)->setChecked(true); break;
  }
  // Typing a page number chooses the page range.
  for (QSpinBox* s : {from_, to_})
    connect(s, &QSpinBox::valueChanged, this, [this] { pages_->setChecked(true); });
  lower->addWidget(rangeBox, 1);

  auto* copiesBox = new QGroupBox(QStringLiteral("Exemplare"), this);
  auto* copiesForm = new QFormLayout(copiesBox);
  copies_ = new QSpinBox(copiesBox);
  copies_->setObjectName(QStringLiteral("Copies"));
  copies_->setRange(1, 9999);
  copies_->setValue(std::max(1, rq.copies));
  collate_ = new QCheckBox(QStringLiteral("&Sortieren"), copiesBox);
  collate_->setObjectName(QStringLiteral("Collate"));
  collate_->setChecked(rq.collate);
  copiesForm->addRow(QStringLiteral("A&nzahl:"), copies_);
  copiesForm->addRow(collate_);
  toFile_ = new QCheckBox(QStringLiteral("A&usgabe in Datei"), copiesBox);
  toFile_->setObjectName(QStringLiteral("PrintToFile"));
  toFile_->setChecked(rq.printToFile);
  // The option decides whether the box is seen, not whether it counts: a hidden box keeps the
  // request's value and Result still reads it.
  toFile_->setVisible(rq.options.Contains(TPrintDialogOption::poPrintToFile));
  toFile_->setEnabled(!rq.options.Contains(TPrintDialogOption::poDisablePrintToFile));
  copiesForm->addRow(toFile_);
  lower->addWidget(copiesBox);
  layout->addLayout(lower);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  // The starting printer is found again by its name, then by its row in listed_. If it has no row
  // there, the first row is used.
  const int start = printing::PrinterList::IndexOf(printing::PrinterList::Printer(rq.printerIndex).Name);
  const auto at = std::find(listed_.begin(), listed_.end(), start);
  const int position = at == listed_.end() ? 0 : static_cast<int>(at - listed_.begin());
  const printing::PrinterInfo& first = printers[static_cast<std::size_t>(listed_[static_cast<std::size_t>(position)])];
  // Set before the signal is connected. The handler would load the printer's defaults, while the
  // first display must use the mode from the request if it has any field set.
  printers_->setCurrentIndex(position);
  ShowPrinter(position, rq.devMode.Fields ? rq.devMode : first.Default);
  // Another printer starts from its own defaults.
  connect(printers_, &QComboBox::currentIndexChanged, this, [this](int pos) {
    // The combo box reports -1 when nothing is selected, which has no entry in listed_.
    if (pos < 0) return;
    ShowPrinter(pos, printing::PrinterList::Printer(listed_[static_cast<std::size_t>(pos)]).Default);
  });
}

void TBRPrintDialogWindow::ShowPrinter(int listPosition, const printing::DevMode& mode) {
  const printing::PrinterInfo& info = printing::PrinterList::Printer(listed_[static_cast<std::size_t>(listPosition)]);
  // The mode is kept whole as the base for Result, including the fields this window does not show.
  mode_ = mode;
  type_->setText(info.IsVirtual ? QStringLiteral("PDF-Datei") : text::Cp1252ToQString(info.Driver));
  where_->setText(info.IsVirtual ? text::Utf8ToQString(printing::PrinterList::PdfFolder()) : text::Cp1252ToQString(info.Port));
  paper_->clear();
  for (int code : info.PaperCodes) paper_->addItem(PaperName(code), code);
  // The paper in the mode counts only if its flag is set; otherwise the printer's default paper is
  // preselected.
  const int paper = mode.Has(printing::DM_PAPERSIZE) ? mode.PaperSize : info.Default.PaperSize;
  // Searches the paper codes stored with the items, not their texts, and gives -1 if the code is
  // absent.
  int row = paper_->findData(paper);
  // For a printer listing papers 9 and 8 and a mode with 11, paper 11 is added as row 2 and
  // selected. If the printer lists no papers, the box stays empty and no row is selected.
  if (row < 0 && paper_->count() > 0) {
    // A paper the printer does not list is still the mode's: shown, kept.
    paper_->addItem(PaperName(paper), paper);
    row = paper_->count() - 1;
  }
  paper_->setCurrentIndex(row);
  // Without the orientation flag the mode's value is ignored and portrait is shown.
  const bool landscape = mode.Has(printing::DM_ORIENTATION) && mode.Orientation == printing::DMORIENT_LANDSCAPE;
  (landscape ? landscape_ : portrait_)->setChecked(true);
}

// Can be read without changing the window. It leaves ok false; the caller sets it once the dialog
// has been accepted.
TBRPrintDialogResult TBRPrintDialogWindow::Result() const {
  TBRPrintDialogResult r;
  const int position = std::max(0, printers_->currentIndex());
  r.printerIndex = listed_.empty() ? -1 : listed_[static_cast<std::size_t>(position)];
  r.devMode = mode_;
  // The name is taken from the chosen printer, so it matches printerIndex whatever name the stored
  // mode carried.
  r.devMode.DeviceName = printing::PrinterList::Printer(r.printerIndex).Name;
  // With no paper selected, the stored mode keeps its paper fields and flag as they were.
  if (paper_->currentIndex() >= 0) {
    r.devMode.PaperSize = static_cast<std::int16_t>(paper_->currentData().toInt());
    r.devMode.Fields |= printing::DM_PAPERSIZE;
    double w = 0, l = 0;
    // Device modes hold lengths in tenths of a millimetre, so 210 by 297 mm becomes 2100 by 2970.
    // If the code has no known dimensions, the width and length already in the mode are kept.
    if (printing::PaperCodeDimensions(r.devMode.PaperSize, w, l)) {
      r.devMode.PaperWidth = static_cast<std::int16_t>(std::lround(w * 10));
      r.devMode.PaperLength = static_cast<std::int16_t>(std::lround(l * 10));
    }
  }
  r.devMode.Orientation = landscape_->isChecked() ? printing::DMORIENT_LANDSCAPE : printing::DMORIENT_PORTRAIT;
  // The spin box ends at 9999, so the count fits the 16-bit field. It is also returned separately
  // below.
  r.devMode.Copies = static_cast<std::int16_t>(copies_->value());
  r.devMode.Collate = collate_->isChecked() ? printing::DMCOLLATE_TRUE : printing::DMCOLLATE_FALSE;
  // Marks the three values just written as set. Flags already in the stored mode are kept.
  r.devMode.Fields |= printing::DM_ORIENTATION | printing::DM_COPIES | printing::DM_COLLATE;
  r.printRange = pages_->isChecked()       ? TPrintRange::prPageNums
                 : selection_->isChecked() ? TPrintRange::prSelection
                                           : TPrintRange::prAllPages;
  // Both page numbers are returned whichever range is chosen, so they matter only together with
  // prPageNums.
  r.fromPage = from_->value();
  r.toPage = to_->value();
  r.copies = copies_->value();
  r.printToFile = toFile_->isChecked();
  return r;
}
