/*
 * Runs the wizard that lays out a new report. The base form builds ten pages in a stack, Next and
 * Back walk through them by way of NextExpertPage, and reaching the last page makes BuildReport
 * hand the entries to the report creator. The widgets themselves hold the answers and are looked
 * up by object name, so a name links an edit to its label, its arrow buttons and its checks.
 * SetupForReport has to run before the dialog is shown, and a preset data source is set after it.
 * The derived form adds label format files, and NewReportWithWizard clears the designer and drives
 * the whole sequence.
 */
#include "designer/ui/report_expert.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QImage>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "designer/stream/dataset_fields.h"
#include "designer/data/dataset_interface.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/designer_routines.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/stream/designer_texts.h"
#include "designer/elements/label_formats.h"
#include "designer/elements/design_report.h"
#include "designer/elements/label_report.h"
#include "designer/stream/runtime_messages.h"
#include "designer/engine/rep_designer.h"
#include "designer/engine/report_creator.h"
#include "designer/stream/runtime_datamodule.h"
#include "designer/elements/shared_routines.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/number_range.h"
#include "designer/ui/page_edits.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/widget_language_target.h"
#include "platform/component/control.h"
#include "platform/component/filer.h"
#include "platform/component/form_types.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"
#include "report/band_rep.h"
#include "report/br_frame.h"

// --- navigation ---------------------------------------------------------------------------

bool ExpertPageSkipped(int page, TExpertReportKind kind, bool noneChosen) {
  // Without a data source there is nothing to pick fields or fonts for, so both of those pages
  // drop out. A label report with no source therefore goes from the data source page to the three
  // label pages and then straight to the finish, since bands and special options are left out for
  // labels too.
  const bool labels = kind == TExpertReportKind::Labels;
  switch (page) {
    case epDatafields: return noneChosen;
    case epBands: return labels || kind == TExpertReportKind::SingleForm;
    case epLabelSelect:
    case epPaperSize:
    case epLabelFormat: return !labels;
    case epSpecialOptions: return labels;
    case epFontsAndLines: return noneChosen;
    default: return false;
  }
}

// Works out the page to show after a step; direction has to be 1 or -1, as 0 would never leave a
// skipped page. With a preset data set, a step forward from the report type jumps over the data
// source page to the fields, and a step back from the fields lands on the report type again.
int NextExpertPage(int page, int direction, TExpertReportKind kind, bool noneChosen, bool presetDataset) {
  int next = page + direction;
  if (direction > 0 && page == epReportType && presetDataset) ++next;
  // Skip in the direction of travel until nothing changes.
  for (;;) {
    // The bounds in the loop keep the first and the finish page out of the skipping, so the walk
    // stops there at the latest whatever the kind. A second pass that changes nothing ends the
    // outer loop.
    const int before = next;
    while (next > epReportType && next < epFinish && ExpertPageSkipped(next, kind, noneChosen)) next += direction;
    if (next == before) break;
  }
  // Going back can arrive on the data source page by a plain step or after skipping, so the preset
  // is handled after the loop and not before it.
  if (direction < 0 && next == epDatasetSelection && presetDataset) next = epReportType;
  // The result is used directly as an index into the page stack, so it is held between 0 and the
  // last page even for a step off either end.
  return std::clamp(next, 0, kExpertPageCount - 1);
}

namespace {

// Sizes may be negative in a TFont, so the dialog gets the absolute value. The colour is not
// handed over here; ApplyChoice takes one back if the dialog returns a valid one.
gui::FontChoice ChoiceOf(const TFont& font) {
  gui::FontChoice c;
  c.name = font.Name();
  c.size = std::abs(font.Size());
  c.bold = font.Style().Contains(TFontStyle::fsBold);
  c.italic = font.Style().Contains(TFontStyle::fsItalic);
  c.underline = font.Style().Contains(TFontStyle::fsUnderline);
  c.strikeOut = font.Style().Contains(TFontStyle::fsStrikeOut);
  return c;
}

void ApplyChoice(const gui::FontChoice& c, TFont& font) {
  font.SetName(c.name);
  font.SetSize(c.size);
  // Built up from an empty set, so that a style switched off in the dialog is also removed from
  // the font.
  TFontStyles style;
  if (c.bold) style.Include(TFontStyle::fsBold);
  if (c.italic) style.Include(TFontStyle::fsItalic);
  if (c.underline) style.Include(TFontStyle::fsUnderline);
  if (c.strikeOut) style.Include(TFontStyle::fsStrikeOut);
  font.SetStyle(style);
  // TColor keeps red in the lowest byte and blue in the third. Red 255, green 128, blue 0 becomes
  // 255 + 128 * 256 = 33023. An invalid colour leaves the font's own colour alone.
  if (c.color.isValid()) font.SetColor(static_cast<TColor>(c.color.red() | (c.color.green() << 8) | (c.color.blue() << 16)));
}

QFont QtFontOf(const TFont& font) {
  QFont f(text::Cp1252ToQString(font.Name()));
  // QFont accepts only point sizes above 0, so a size of 0 becomes 1 and a negative one loses its
  // sign.
  f.setPointSize(std::max(1, std::abs(font.Size())));
  f.setBold(font.Style().Contains(TFontStyle::fsBold));
  f.setItalic(font.Style().Contains(TFontStyle::fsItalic));
  f.setUnderline(font.Style().Contains(TFontStyle::fsUnderline));
  f.setStrikeOut(font.Style().Contains(TFontStyle::fsStrikeOut));
  return f;
}

// Two small arrow buttons beside an edit; named after their edit + "UpDown".
class TWizardUpDown : public QWidget {
public:
  // The click handler receives this widget and the direction, and finds the edit to change from
  // the widget's object name. The name must therefore be the edit's name followed by "UpDown".
  TWizardUpDown(QWidget* parent, const QString& name, std::function<void(QWidget*, bool)> onClick)
      : QWidget(parent) {
    setObjectName(name);
    auto* up = new QToolButton(this);
    up->setObjectName("Up");
    up->setArrowType(Qt::UpArrow);
    up->setGeometry(0, 0, 15, 10);
    auto* down = new QToolButton(this);
    down->setObjectName("Down");
    down->setArrowType(Qt::DownArrow);
    down->setGeometry(0, 11, 15, 10);
    // Two buttons 10 pixels high with one pixel between them give 21, the height of the edits they
    // stand beside.
    setFixedSize(15, 21);
    QObject::connect(up, &QToolButton::clicked, this, [this, onClick] { gui::GuardedCall([&] { onClick(this, true); }); });
    QObject::connect(down, &QToolButton::clicked, this,
                     [this, onClick] { gui::GuardedCall([&] { onClick(this, false); }); });
  }
};

// Pictures of the report kinds, the bands and the lines: plain drawings.
QPixmap KindPicture(TExpertReportKind kind) {
  QPixmap p(120, 150);
  p.fill(Qt::white);
  QPainter g(&p);
  g.setPen(Qt::black);
  g.drawRect(0, 0, 119, 149);
  g.setPen(QColor(128, 128, 128));
  switch (kind) {
    case TExpertReportKind::Empty: break;
    case TExpertReportKind::List:
      // Steps of 34 from 10 give three columns at x = 10, 44 and 78; the next one, 112, would
      // already lie outside the limit.
      for (int y = 20; y < 140; y += 12)
        for (int x = 10; x < 110; x += 34) g.drawLine(x, y, x + 28, y);
      break;
    case TExpertReportKind::Tabular:
    case TExpertReportKind::Forms:
      for (int y = 20; y < 140; y += 14) {
        g.drawLine(10, y, 45, y);
        g.drawLine(55, y, 105, y);
      }
      // Forms share the two-column drawing with the tabular kind; the line across the middle marks
      // the change of page between two records.
      if (kind == TExpertReportKind::Forms) g.drawLine(0, 75, 119, 75);
      break;
    case TExpertReportKind::SingleForm:
      g.drawRect(10, 15, 99, 120);
      for (int y = 30; y < 130; y += 20) {
        g.drawLine(18, y, 50, y);
        g.drawLine(58, y, 100, y);
      }
      break;
    case TExpertReportKind::Labels:
      // Gives five rows (y = 8 to 116) of three labels (x = 8, 44 and 80), all within the 120 by
      // 150 sheet.
      for (int y = 8; y < 140; y += 27)
        for (int x = 8; x < 110; x += 36) g.drawRect(x, y, 30, 22);
      break;
  }
  return p;
}

}  // namespace

// --- the form ---------------------------------------------------------------------------------

TBRExpertBaseForm::TBRExpertBaseForm(QWidget* parent) : QDialog(parent) {
  setObjectName("BRExpertBaseForm");
  setWindowTitle(QString::fromUtf8("Neuer Report"));
  setProperty("HelpContext", 90014);
  setFixedSize(435, 280);
  // Both sizes are set before the pages are built, because the fonts page draws its samples from
  // these two fonts at once. SetupForReport later replaces them with the report's font.
  headFont_.SetSize(10);
  dataFont_.SetSize(10);
  BuildPages();
}

TBRExpertBaseForm::~TBRExpertBaseForm() = default;

// Falls back to A4 when the combo box holds no paper that can be recognised, so callers get a
// usable size in each case.
TBRPaperSize TBRExpertBaseForm::ChosenPaperSize() const { return ChosenPaper(*paperSize_).value_or(TBRPaperSize::A4); }

// Searches the whole dialog, not just the current page, so edit names have to be unique across all
// pages. An unknown name gives null, and most callers use the result without testing it.
QLineEdit* TBRExpertBaseForm::Edit(const char* name) const { return findChild<QLineEdit*>(QString::fromUtf8(name)); }

// A missing edit counts as 0, as does text that is no number. PageInputAccepted has to refuse such
// text beforehand wherever 0 would be a wrong answer.
double TBRExpertBaseForm::Number(const char* edit) const {
  QLineEdit* e = Edit(edit);
  return e ? ReadWizardNumber(text::QStringToCp1252(e->text())) : 0;
}

int TBRExpertBaseForm::Count(const char* edit) const {
  // Cuts off decimals, so 3.9 gives 3. The test for NaN has to come before the clamp, which would
  // let NaN through, and the clamp before the cast, because converting a double outside the range
  // of int is undefined.
  const double v = std::trunc(Number(edit));
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                     static_cast<double>(std::numeric_limits<int>::max())));
}

// The order of these calls decides a page's index, since each page is appended to the stack.
QWidget* TBRExpertBaseForm::NewPage(const char* name) {
  auto* page = new QWidget;
  page->setObjectName(name);
  pages_->addWidget(page);  // the stack owns it
  return page;
}

void TBRExpertBaseForm::BuildPages() {
  pages_ = new QStackedWidget(this);
  pages_->setObjectName("Notebook");
  pages_->setGeometry(0, 0, 435, 240);
  // The order of these ten calls has to match the ep... page constants, because GoTo passes those
  // constants to the stack as indexes. It also matters between pages: the label format page
  // connects to the "PaperWidth" edit, which the paper size page creates.
  BuildReportTypePage();
  BuildDatasetPage();
  BuildFieldsPage();
  BuildBandsPage();
  BuildLabelSelectPage();
  BuildPaperSizePage();
  BuildLabelFormatPage();
  BuildSpecialOptionsPage();
  BuildFontsPage();
  BuildFinishPage();
  // Check boxes and radio buttons as wide as their texts: a click on any
  // part of them counts.
  for (QCheckBox* c : findChildren<QCheckBox*>()) c->adjustSize();
  for (QRadioButton* r : findChildren<QRadioButton*>()) r->adjustSize();

  auto button = [this](const char* name, const char* caption, int x) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(name);
    b->setGeometry(x, 248, 80, 25);
    // Qt makes push buttons in a dialog auto-default, which would let a focused button take over
    // the Enter key. With it off, the default set here and in UpdateButtons stays in force.
    b->setAutoDefault(false);
    return b;
  };
  back_ = button("BackButton", "<< Zurück", 168);
  next_ = button("NextButton", "Weiter >>", 252);
  // Occupies the same place as the "Weiter" button; UpdateButtons shows one of the two at a time.
  finish_ = button("FinishButton", "Beenden", 252);
  cancel_ = button("CancelButton", "Abbrechen", 346);
  cancel_->setProperty("modalResult", 2);
  next_->setDefault(true);
  connect(next_, &QPushButton::clicked, this, [this] { gui::GuardedCall([&] { Next(); }); });
  connect(back_, &QPushButton::clicked, this, [this] { gui::GuardedCall([&] { Back(); }); });
  connect(finish_, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    // Cancelling also drops the chosen data source, so none is left selected in the form after
    // this button.
    current_ = nullptr;
    reject();
  });
  UpdateButtons();
}

QLineEdit* TBRExpertBaseForm::MeasureEdit(QWidget* page, const char* name, const char* caption, int x, int y,
                                          bool upDown) {
  // The caption column holds "Spaltenabstand" in the screen font with room
  // to spare before the edit.
  auto* label = new QLabel(QString::fromUtf8(caption), page);
  // PageInputAccepted finds the caption for its messages through this name, the edit's name
  // followed by "Label".
  label->setObjectName(QString(name) + "Label");
  label->setGeometry(x, y + 3, 100, 16);
  auto* edit = new QLineEdit(page);
  edit->setObjectName(name);
  edit->setGeometry(x + 104, y, 50, 21);
  // Makes the shortcut letter of captions such as "&Oben" move the focus to the edit.
  label->setBuddy(edit);
  // Sends the edit's key presses through eventFilter, which decides what may be typed.
  edit->installEventFilter(this);
  if (upDown) {
    auto* ud = new TWizardUpDown(page, QString(name) + "UpDown", [this](QWidget* w, bool up) { UpDownClicked(w, up); });
    ud->move(edit->geometry().right() + 2, y);
    auto* unit = new QLabel(page);
    unit->setObjectName(QString(name) + "Unit");
    unit->setGeometry(ud->geometry().right() + 4, y + 3, 40, 16);
    // The unit is still unknown while the pages are built; SetupForReport fills in all the
    // collected labels from the report.
    unitLabels_.push_back(unit);
  }
  return edit;
}

void TBRExpertBaseForm::BuildReportTypePage() {
  QWidget* page = NewPage("Reporttype");
  auto* group = new QGroupBox(QString::fromUtf8("Wählen Sie den Reporttyp"), page);
  group->setObjectName("ReportTypeGroup");
  group->setGeometry(8, 8, 270, 224);
  struct Kind {
    const char* name;
    const char* caption;
    const char* note;
  };
  // ReportKind turns the position in this table into a TExpertReportKind, and SetReportKind does
  // the reverse. The rows must therefore stand in the order of that enumeration.
  const Kind kinds[] = {{"NewEmptyReport", "Neuer leerer Report", ""},
                        {"ListReport", "Listenform", "(Daten in Spalten auflisten)"},
                        {"TabularReport", "Tabular", "(Datenfelder untereinander)"},
                        {"FormsReport", "Formulare", "(pro Datensatz eine Seite)"},
                        {"SingleFormReport", "Einzelformular", "(ein Datensatz auf einer Seite)"},
                        {"LabelReport", "Etiketten", ""}};
  // Each kind with its note on a line of its own below it.
  int y = 18;
  for (const Kind& k : kinds) {
    auto* radio = new QRadioButton(QString::fromUtf8(k.caption), group);
    radio->setObjectName(k.name);
    // Sized to its text: a click anywhere on it chooses it.
    radio->move(12, y);
    radio->adjustSize();
    if (*k.note) {
      auto* note = new QLabel(QString::fromUtf8(k.note), group);
      note->setObjectName(QString(k.name) + "Note");
      note->setGeometry(32, y + 17, 230, 15);
    }
    connect(radio, &QRadioButton::toggled, this, [this] { ShowKindPicture(); });
    kinds_.push_back(radio);
    y += 34;
  }
  // Checking the first button already fires its toggled signal, before the picture label exists;
  // ShowKindPicture tests for that, and the explicit call below draws the first picture.
  kinds_[0]->setChecked(true);
  kindPicture_ = new QLabel(page);
  kindPicture_->setObjectName("ReportTypeImage");
  kindPicture_->setGeometry(296, 40, 120, 150);
  ShowKindPicture();
}

void TBRExpertBaseForm::ShowKindPicture() {
  if (kindPicture_) kindPicture_->setPixmap(KindPicture(ReportKind()));
}

void TBRExpertBaseForm::BuildDatasetPage() {
  QWidget* page = NewPage("DatasetSelection");
  auto* group = new QGroupBox(QString::fromUtf8("Datenquelle für den Report"), page);
  group->setObjectName("DatasourceGroup");
  group->setGeometry(8, 8, 419, 224);
  sources_ = new QListWidget(group);
  sources_->setObjectName("DatasourceList");
  sources_->setGeometry(12, 22, 300, 190);
  // Row 0 stands for no data source. It carries no pointer, so SourceOf yields null for it, and
  // NoneChosen, SetupForReport and PresetDataSource all count on it staying first.
  sources_->addItem(QString::fromUtf8("Keine"));
  connect(sources_, &QListWidget::currentRowChanged, this, [this] { gui::GuardedCall([&] { DatasourceChosen(); }); });
  auto button = [group](const char* name, const char* caption, int y) {
    auto* b = new QPushButton(QString::fromUtf8(caption), group);
    b->setObjectName(name);
    b->setGeometry(322, y, 88, 25);
    b->setAutoDefault(false);
    return b;
  };
  newDataset_ = button("NewDatasetButton", "&Neu", 22);
  editDataset_ = button("PropertiesButton", "Eigenschaften", 54);
  deleteDataset_ = button("DeleteButton", "Löschen", 86);
  editDataset_->setEnabled(false);
  deleteDataset_->setEnabled(false);
  // Stays off until SetupForReport knows whether new data sets are allowed and whether there is an
  // interface to create them with.
  newDataset_->setEnabled(false);
  datasetMenu_ = new QMenu(this);
  datasetMenu_->setObjectName("DatasetMenu");
  const auto& interfaces = DatasetInterfaceList();
  for (std::size_t i = 0; i < interfaces.size(); ++i) {
    QAction* a = datasetMenu_->addAction(text::Cp1252ToQString(interfaces[i]->MenuTitle()));
    a->setObjectName(QString("DatasetMenuItem%1").arg(i + 1));
    // The captured index is the position in DatasetInterfaceList; NewDataset looks the interface
    // up again and checks the range.
    connect(a, &QAction::triggered, this, [this, i] { gui::GuardedCall([&] { NewDataset(static_cast<int>(i)); }); });
  }
  // The menu drops down without blocking, so that a script can pick an item.
  connect(newDataset_, &QPushButton::clicked, this,
          [this] { datasetMenu_->popup(newDataset_->mapToGlobal(QPoint(0, newDataset_->height()))); });
  connect(editDataset_, &QPushButton::clicked, this, [this] { gui::GuardedCall([&] { EditDataset(); }); });
  connect(deleteDataset_, &QPushButton::clicked, this, [this] { gui::GuardedCall([&] { DeleteDataset(); }); });
}

void TBRExpertBaseForm::BuildFieldsPage() {
  QWidget* page = NewPage("Datafields");
  auto* prompt = new QLabel(QString::fromUtf8("Bitte wählen Sie die Datenfelder, die in den Report eingefügt werden sollen:"), page);
  prompt->setObjectName("DatafieldsPrompt");
  prompt->setWordWrap(true);
  prompt->setGeometry(16, 4, 400, 32);
  auto* left = new QLabel(QString::fromUtf8("Verfügbare Felder:"), page);
  left->setObjectName("AvailableFieldsLabel");
  left->setGeometry(16, 38, 166, 16);
  auto* right = new QLabel(QString::fromUtf8("Felder für Report:"), page);
  right->setObjectName("ReportFieldsLabel");
  right->setGeometry(221, 38, 164, 16);
  auto list = [page](const char* name, int x, int w) {
    auto* l = new TbrdListbox(page);
    l->setObjectName(name);
    l->setGeometry(x, 56, w, 161);
    l->SetMultiSelect(true);
    l->setUniformItemSizes(true);
    l->setStyleSheet("QListWidget::item { height: 13px; }");
    // Entries are dragged across and within the lists to the drop position.
    l->setDragEnabled(true);
    l->setAcceptDrops(true);
    l->setDragDropMode(QAbstractItemView::DragDrop);
    // A move action would let Qt remove the dragged entries from the source list after the drop,
    // although DropFields has already moved them.
    l->setDefaultDropAction(Qt::CopyAction);
    return l;
  };
  available_ = list("AvailableFields", 16, 166);
  chosen_ = list("ReportFields", 221, 164);
  // The wizard moves the entries itself (DropFields).
  for (TbrdListbox* l : {available_, chosen_}) l->viewport()->installEventFilter(this);
  auto button = [page](const char* name, const char* caption, int y, int x = 188) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(name);
    b->setGeometry(x, y, 27, 25);
    b->setAutoDefault(false);
    return b;
  };
  // The row -1 names no particular entry; it is also what DropFields passes on when something is
  // dropped below the last entry.
  auto moveSelected = [](TbrdListbox* from, TbrdListbox* to) { to->TakeSelectionFrom(from, -1); };
  auto moveAll = [](TbrdListbox* from, TbrdListbox* to) {
    from->SelectAll();
    to->TakeSelectionFrom(from, -1);
  };
  connect(button("AddField", ">", 70), &QPushButton::clicked, this, [=, this] { moveSelected(available_, chosen_); });
  connect(button("AddAllFields", ">>", 100), &QPushButton::clicked, this, [=, this] { moveAll(available_, chosen_); });
  connect(button("RemoveField", "<", 140), &QPushButton::clicked, this, [=, this] { moveSelected(chosen_, available_); });
  connect(button("RemoveAllFields", "<<", 170), &QPushButton::clicked, this,
          [=, this] { moveAll(chosen_, available_); });
  auto* up = button("FieldUp", "", 90, 392);
  up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  auto* down = button("FieldDown", "", 150, 392);
  down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  connect(up, &QPushButton::clicked, this, [this] { chosen_->MoveSelectionUp(); });
  connect(down, &QPushButton::clicked, this, [this] { chosen_->MoveSelectionDown(); });
  connect(available_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    // Clears the selection first, so that a double click moves the clicked field alone and not
    // others that were still selected.
    available_->clearSelection();
    item->setSelected(true);
    chosen_->TakeSelectionFrom(available_, -1);
  });
  connect(chosen_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    chosen_->clearSelection();
    item->setSelected(true);
    available_->TakeSelectionFrom(chosen_, -1);
  });
}

void TBRExpertBaseForm::BuildBandsPage() {
  QWidget* page = NewPage("Bands");
  auto* prompt = new QLabel(QString::fromUtf8("Bitte wählen Sie die Bänder für den Report:"), page);
  prompt->setObjectName("BandsPrompt");
  prompt->setGeometry(16, 8, 400, 16);
  auto* group = new QGroupBox(QString::fromUtf8("Reportbänder"), page);
  group->setObjectName("ReportBandsGroup");
  group->setGeometry(16, 32, 200, 180);
  struct Band {
    const char* name;
    const char* caption;
    bool on;
  };
  const Band bands[] = {{"PageHeaderBand", "Seitenkopf", true},
                        {"TitleBand", "Titel", true},
                        {"DetailBand", "Detailband", true},
                        {"SummaryBand", "Zusammenfsg.", false},
                        {"PageFooterBand", "Fußzeilen", false}};
  int y = 24;
  for (const Band& b : bands) {
    auto* check = new QCheckBox(QString::fromUtf8(b.caption), group);
    check->setObjectName(b.name);
    check->setGeometry(16, y, 150, 20);
    // Set before the signal is connected, so the starting values do not call UpdateBandsPicture
    // while its strips are still missing.
    check->setChecked(b.on);
    connect(check, &QCheckBox::toggled, this, [this] { UpdateBandsPicture(); });
    y += 28;
  }
  // The detail band carries the data, so its box stays checked and cannot be switched off.
  // BuildReport accordingly passes on just the other four boxes.
  group->findChild<QCheckBox*>("DetailBand")->setEnabled(false);
  // A small page: header, title, detail rows, summary and footer strips.
  auto* picture = new QWidget(page);
  picture->setObjectName("BandsImage");
  picture->setGeometry(250, 32, 120, 170);
  QPixmap rows(120, 170);
  rows.fill(Qt::white);
  {
    // The inner block ends the painter before the finished pixmap goes to the label below.
    QPainter g(&rows);
    g.setPen(Qt::black);
    g.drawRect(0, 0, 119, 169);
    g.setPen(QColor(160, 160, 160));
    for (int y = 50; y < 140; y += 8) g.drawLine(12, y, 108, y);
  }
  auto* background = new QLabel(picture);
  background->setObjectName("DetailRows");
  background->setPixmap(rows);
  background->setGeometry(0, 0, 120, 170);
  const char* strips[] = {"PageHeaderStrip", "TitleStrip", "SummaryStrip", "PageFooterStrip"};
  const char* colours[] = {"#c0c0ff", "#ffc0c0", "#c0ffc0", "#ffffc0"};
  for (int i = 0; i < 4; ++i) {
    bandsStrips_[i] = new QLabel(picture);
    bandsStrips_[i]->setObjectName(strips[i]);
    bandsStrips_[i]->setStyleSheet(QString("background: %1;").arg(colours[i]));
  }
  UpdateBandsPicture();
}

void TBRExpertBaseForm::UpdateBandsPicture() {
  // The last strip is created after the other three, so once it exists all four do.
  if (!bandsStrips_[3]) return;
  auto on = [this](const char* name) { return findChild<QCheckBox*>(name)->isChecked(); };
  // A band that is switched off gets the height 0, which hides its strip and closes the gap. With
  // header and title on, the title starts at 1 + 16 = 17. With footer and summary on, the footer
  // starts at 169 - 14 = 155 and the summary at 155 - 18 = 137.
  const int header = on("PageHeaderBand") ? 16 : 0, title = on("TitleBand") ? 26 : 0;
  const int summary = on("SummaryBand") ? 18 : 0, footer = on("PageFooterBand") ? 14 : 0;
  bandsStrips_[0]->setGeometry(1, 1, 118, header);
  bandsStrips_[1]->setGeometry(1, 1 + header, 118, title);
  bandsStrips_[3]->setGeometry(1, 169 - footer, 118, footer);
  bandsStrips_[2]->setGeometry(1, 169 - footer - summary, 118, summary);
}

void TBRExpertBaseForm::BuildLabelSelectPage() {
  QWidget* page = NewPage("Labelselect");
  auto* group = new QGroupBox(QString::fromUtf8("Etikettenformat"), page);
  group->setObjectName("LabelFormatGroup");
  group->setGeometry(8, 8, 217, 224);
  labelFiles_ = new QComboBox(group);
  labelFiles_->setObjectName("LabelFormatFiles");
  labelFiles_->setGeometry(8, 16, 201, 21);
  // The first entry means measures typed by the user; the derived form treats index 0 as "no
  // format file".
  labelFiles_->addItem(QString::fromUtf8(kCustomLabelFormat));
  labelFormats_ = new TbrdListbox(group);
  labelFormats_->setObjectName("LabelFormatList");
  labelFormats_->setGeometry(8, 40, 201, 153);
  labelFormats_->setUniformItemSizes(true);
  labelFormats_->setStyleSheet("QListWidget::item { height: 13px; }");
  connect(labelFiles_, &QComboBox::currentIndexChanged, this, [this] { gui::GuardedCall([&] { ReadLabelFormats(); }); });
  labelFormats_->OnChange = [this](TbrdListbox*) { ApplyLabelFormat(); };
  connect(labelFormats_, &QListWidget::currentRowChanged, this, [this] { gui::GuardedCall([&] { ApplyLabelFormat(); }); });
  auto* preview = new QGroupBox(QString::fromUtf8("&Vorschau"), page);
  preview->setObjectName("LabelSelectPreviewGroup");
  preview->setGeometry(233, 8, 194, 224);
  labelSelectPreview_ = new QLabel(preview);
  labelSelectPreview_->setObjectName("LabelSelectPreview");
  labelSelectPreview_->setGeometry(8, 18, 178, 198);
}

void TBRExpertBaseForm::BuildPaperSizePage() {
  QWidget* page = NewPage("Paper size");
  auto* paper = new QGroupBox(QString::fromUtf8("Papiergröße"), page);
  paper->setObjectName("PaperSizeGroup");
  paper->setGeometry(8, 4, 419, 76);
  paperSize_ = new QComboBox(paper);
  paperSize_->setObjectName("PaperSizeCombo");
  paperSize_->setGeometry(8, 18, 359, 21);
  std::vector<std::string> names;
  for (int i = 0; i < kPaperSizeCount; ++i) names.push_back(PaperSizeName(static_cast<TBRPaperSize>(i)));
  // Sorting by name separates the combo index from the TBRPaperSize value. A paper has to be
  // selected by its name and read back through ChosenPaperSize, not by index.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) paperSize_->addItem(text::Cp1252ToQString(n));
  customPaper_ = new QWidget(paper);
  customPaper_->setObjectName("CustomPaperPanel");
  // The panel starts at x = 118, on top of the full-width combo box. PaperSizeChanged therefore
  // narrows the combo to 105, which ends it at 113, whenever the panel is shown.
  customPaper_->setGeometry(118, 14, 300, 60);
  MeasureEdit(customPaper_, "PaperWidth", "Breite", 0, 4)->setText("210");
  MeasureEdit(customPaper_, "PaperLength", "Länge", 0, 30)->setText("297");
  customPaper_->hide();
  // Connected after the combo is filled, since adding the first entry changes the current index
  // and would otherwise call the handler in the middle of the set-up.
  connect(paperSize_, &QComboBox::currentIndexChanged, this, [this] { PaperSizeChanged(); });

  auto* orientation = new QGroupBox(QString::fromUtf8("Ausrichtung"), page);
  orientation->setObjectName("PaperOrientationGroup");
  orientation->setGeometry(8, 84, 140, 70);
  auto* portrait = new QRadioButton(QString::fromUtf8("Hochformat"), orientation);
  portrait->setObjectName("PaperPortrait");
  portrait->setGeometry(10, 20, 120, 20);
  portrait->setChecked(true);
  auto* landscape = new QRadioButton(QString::fromUtf8("Querformat"), orientation);
  landscape->setObjectName("PaperLandscape");
  landscape->setGeometry(10, 44, 120, 20);

  auto* margins = new QGroupBox(QString::fromUtf8("Seitenränder"), page);
  margins->setObjectName("MarginsGroup");
  margins->setGeometry(156, 84, 271, 150);
  MeasureEdit(margins, "TopMargin", "&Oben", 8, 20)->setText("10");
  MeasureEdit(margins, "BottomMargin", "&Unten", 8, 50)->setText("10");
  MeasureEdit(margins, "LeftMargin", "&Links", 8, 80)->setText("10");
  MeasureEdit(margins, "RightMargin", "&Rechts", 8, 110)->setText("10");
}

// SetupForReport and SetPageValues call this themselves after choosing a paper, because the combo
// sends no signal when the choice stays the same.
void TBRExpertBaseForm::PaperSizeChanged() {
  const bool custom = ChosenPaperSize() == TBRPaperSize::Custom;
  customPaper_->setVisible(custom);
  paperSize_->setFixedWidth(custom ? 105 : 359);
  RedrawLabelPreview(labelFormatPreview_);
}

void TBRExpertBaseForm::BuildLabelFormatPage() {
  QWidget* page = NewPage("Label format");
  auto* size = new QGroupBox(QString::fromUtf8("Etikettengröße"), page);
  size->setObjectName("LabelSizeGroup");
  size->setGeometry(8, 4, 227, 228);
  MeasureEdit(size, "LabelWidth", "Breite", 8, 20)->setText("50");
  MeasureEdit(size, "LabelHeight", "Höhe", 8, 52)->setText("20");
  auto count = [this, size](const char* name, const char* caption, int y, int value, int max) {
    QLineEdit* e = MeasureEdit(size, name, caption, 8, y, false);
    e->setText(QString::number(value));
    // The property marks an edit as a whole number and holds its upper end. Three places read it:
    // eventFilter refuses anything but digits, UpDownClicked steps within 1 to this value, and
    // PageInputAccepted checks the same range.
    e->setProperty("countMax", max);
    auto* ud = new TWizardUpDown(size, QString(name) + "UpDown", [this](QWidget* w, bool up) { UpDownClicked(w, up); });
    ud->move(e->geometry().right() + 2, y);
  };
  count("ColumnCount", "Spaltenanzahl", 84, 3, 100);
  count("RowCount", "Zeilenanzahl", 116, 10, 100);
  MeasureEdit(size, "ColumnSpace", "Spaltenabstand", 8, 148)->setText("5");
  MeasureEdit(size, "RowSpace", "Zeilenabstand", 8, 180)->setText("5");
  auto* preview = new QGroupBox(QString::fromUtf8("&Vorschau"), page);
  preview->setObjectName("LabelFormatPreviewGroup");
  preview->setGeometry(243, 4, 184, 228);
  labelFormatPreview_ = new QLabel(preview);
  labelFormatPreview_->setObjectName("LabelFormatPreview");
  labelFormatPreview_->setGeometry(8, 18, 168, 202);
  // The paper width is typed on another page but changes this picture too. The other paper and
  // margin entries show when GoTo redraws the preview on entering the page.
  for (const char* name : {"LabelWidth", "LabelHeight", "ColumnCount", "RowCount", "ColumnSpace", "RowSpace",
                           "PaperWidth"})
    connect(Edit(name), &QLineEdit::textChanged, this, [this] { RedrawLabelPreview(labelFormatPreview_); });
}

void TBRExpertBaseForm::BuildSpecialOptionsPage() {
  QWidget* page = NewPage("Special options");
  auto* heading = new QLabel(QString::fromUtf8("Allgemeine Reportoptionen"), page);
  heading->setObjectName("SpecialOptionsHeading");
  heading->setGeometry(16, 8, 300, 16);
  auto* titleLabel = new QLabel(QString::fromUtf8("Reporttitel:"), page);
  titleLabel->setObjectName("ReportTitleLabel");
  titleLabel->setGeometry(16, 40, 110, 16);
  auto* title = new QLineEdit(QString::fromUtf8("Report"), page);
  title->setObjectName("ReportTitle");
  title->setGeometry(130, 37, 280, 21);
  auto* columnsLabel = new QLabel(QString::fromUtf8("Spalten pro Seite:"), page);
  columnsLabel->setObjectName("ColumnsPerPageLabel");
  columnsLabel->setGeometry(16, 72, 110, 16);
  auto* columns = new QLineEdit("1", page);
  columns->setObjectName("ColumnsPerPage");
  columns->setGeometry(130, 69, 30, 21);
  // One typed digit; the up-down goes further (the key filter keeps the
  // typing to one character, a length limit would cut the up-down's value).
  columns->setProperty("countMax", 32000);
  columns->installEventFilter(this);
  auto* columnsUpDown =
      new TWizardUpDown(page, "ColumnsPerPageUpDown", [this](QWidget* w, bool up) { UpDownClicked(w, up); });
  columnsUpDown->move(161, 69);
  auto* spacingLabel = new QLabel(QString::fromUtf8("Spaltenabstand:"), page);
  spacingLabel->setObjectName("ColumnSpacingLabel");
  spacingLabel->setGeometry(16, 104, 110, 16);
  auto* spacing = new QLineEdit(page);
  spacing->setObjectName("ColumnSpacing");
  spacing->setGeometry(130, 101, 50, 21);
  // Uses the decimal separator in force, giving "0,00" with a comma, because the text is later
  // parsed with the same settings.
  spacing->setText(text::Cp1252ToQString(std::string("0") + DefaultFormatSettings().DecimalSeparator + "00"));
  spacing->installEventFilter(this);
  auto* spacingUpDown =
      new TWizardUpDown(page, "ColumnSpacingUpDown", [this](QWidget* w, bool up) { UpDownClicked(w, up); });
  spacingUpDown->move(181, 101);
  auto* orientation = new QGroupBox(QString::fromUtf8("Ausrichtung"), page);
  orientation->setObjectName("ReportOrientationGroup");
  orientation->setGeometry(16, 136, 150, 72);
  auto* portrait = new QRadioButton(QString::fromUtf8("Hochformat"), orientation);
  portrait->setObjectName("ReportPortrait");
  portrait->setGeometry(10, 20, 120, 20);
  portrait->setChecked(true);
  auto* landscape = new QRadioButton(QString::fromUtf8("Querformat"), orientation);
  landscape->setObjectName("ReportLandscape");
  landscape->setGeometry(10, 44, 120, 20);
}

void TBRExpertBaseForm::BuildFontsPage() {
  QWidget* page = NewPage("Fonts and lines");
  auto fontRow = [this, page](const char* button, const char* caption, const char* sample, int y, bool heading) {
    auto* b = new QPushButton(QString::fromUtf8(caption), page);
    b->setObjectName(button);
    b->setGeometry(16, y, 230, 25);
    b->setAutoDefault(false);
    auto* s = new QLabel(QString::fromUtf8("Beispiel"), page);
    // ShowFontSample finds the label by this name. The word "Beispiel" remains until a font has
    // been chosen, when the font's name replaces it.
    s->setObjectName(sample);
    s->setGeometry(256, y - 4, 170, 34);
    connect(b, &QPushButton::clicked, this, [this, heading] { gui::GuardedCall([&] { ChooseFont(heading); }); });
  };
  fontRow("HeadFontButton", "Schrift für Überschriften und Labels...", "HeadFontSample", 12, true);
  fontRow("DataFontButton", "Schriftart für Datenfelder ...", "DataFontSample", 50, false);
  auto* group = new QGroupBox(QString::fromUtf8("Trennlinien"), page);
  group->setObjectName("LinesGroup");
  group->setGeometry(16, 88, 230, 120);
  struct Line {
    const char* name;
    const char* caption;
  };
  const Line lines[] = {{"HLinesCheck", "horizontale Linien"}, {"VLinesCheck", "vertikale Linien"},
                        {"BoxCheck", "Linien außen"}};
  int y = 22;
  for (const Line& l : lines) {
    auto* c = new QCheckBox(QString::fromUtf8(l.caption), group);
    c->setObjectName(l.name);
    c->setGeometry(12, y, 200, 20);
    connect(c, &QCheckBox::toggled, this, [this] { UpdateLinesPicture(); });
    y += 30;
  }
  linesPicture_ = new QLabel(page);
  linesPicture_->setObjectName("LinesImage");
  linesPicture_->setGeometry(270, 96, 140, 110);
  UpdateLinesPicture();
  ShowFontSample(true);
  ShowFontSample(false);
}

void TBRExpertBaseForm::UpdateLinesPicture() {
  if (!linesPicture_) return;
  auto on = [this](const char* name) { return findChild<QCheckBox*>(name)->isChecked(); };
  QPixmap p(140, 110);
  p.fill(Qt::white);
  QPainter g(&p);
  g.setPen(QColor(192, 192, 192));
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 4; ++c) g.drawText(12 + c * 32, 10 + r * 16, 24, 12, Qt::AlignLeft, "abc");
  g.setPen(Qt::black);
  // The lines lie at y = 22, 38 and so on up to 102, each directly below a row of text, which
  // starts at 10 + r * 16 and is 12 high.
  if (on("HLinesCheck"))
    for (int r = 1; r <= 6; ++r) g.drawLine(5, 6 + r * 16, 134, 6 + r * 16);
  // Gives x = 40, 72 and 104, four pixels before the second, third and fourth column of text.
  if (on("VLinesCheck"))
    for (int c = 1; c <= 3; ++c) g.drawLine(8 + c * 32, 5, 8 + c * 32, 104);
  if (on("BoxCheck")) {
    g.drawLine(5, 5, 134, 5);
    g.drawLine(5, 5, 5, 104);
    g.drawLine(134, 5, 134, 104);
  }
  linesPicture_->setPixmap(p);
}

void TBRExpertBaseForm::BuildFinishPage() {
  QWidget* page = NewPage("Finish");
  auto* note = new QLabel(QString::fromUtf8("Der Report ist fertig. Mit \"Beenden\" übernehmen Sie ihn in den Designer, "
                            "mit \"<< Zurück\" ändern Sie Ihre Angaben."),
                          page);
  note->setObjectName("FinishText");
  note->setWordWrap(true);
  note->setGeometry(16, 16, 400, 60);
  auto* preview = new QPushButton(QString::fromUtf8("Vorschau..."), page);
  preview->setObjectName("PreviewButton");
  preview->setGeometry(16, 96, 100, 25);
  preview->setAutoDefault(false);
  // Shows what BuildReport laid out on entering this page; without a report the button does
  // nothing.
  connect(preview, &QPushButton::clicked, this, [this] {
    gui::GuardedCall([&] {
      // A label report previews its sheets.
      if (auto* labels = dynamic_cast<TEBandRep*>(report_))
        labels->PreviewModalWithLabelLayout();
      else if (report_)
        report_->PreviewModal();
    });
  });
}

// --- set-up ---------------------------------------------------------------------------------

void TBRExpertBaseForm::SetupForReport(TBandRep* report, TBandreportCreator* creator) {
  // Keeps both pointers for the life of the dialog without taking ownership, so report and creator
  // have to outlive its use. A null report leaves the form as it was built, and BuildReport then
  // does nothing.
  report_ = report;
  creator_ = creator;
  // An owner set by the caller beforehand takes precedence; otherwise new data sets go to the
  // report's owner.
  if (!NewDatasetOwner && report) NewDatasetOwner = report->Owner();
  if (!report) return;
  for (QLabel* unit : unitLabels_) unit->setText(QString::fromUtf8(UnitCaption(report->Units)));
  // Shown converts a stored length into the report's units for display, and Native in BuildReport
  // converts back. The second argument is true for horizontal lengths and false for vertical ones,
  // so left, right and width pass true while top, bottom and length pass false.
  const TBRPage& page = report->Page;
  Edit("TopMargin")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.TopMargin, false))));
  Edit("LeftMargin")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.LeftMargin, true))));
  Edit("RightMargin")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.RightMargin, true))));
  Edit("BottomMargin")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.BottomMargin, false))));
  Edit("PaperWidth")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.Width(), true))));
  Edit("PaperLength")->setText(text::Cp1252ToQString(TwoDecimals(page.Shown(page.Length(), false))));
  paperSize_->setCurrentText(text::Cp1252ToQString(PaperSizeName(page.PaperSize())));
  // Called explicitly, because the line above sends no signal when the report's paper is already
  // the current entry.
  PaperSizeChanged();
  newDataset_->setEnabled(AllowNewDatasets && !DatasetInterfaceList().empty());
  while (sources_->count() > 1) delete sources_->takeItem(1);
  std::vector<TDataSource*> list;
  GatherDataSources(list);
  for (TDataSource* s : list) AddDataSourceItem(DatasourceCaption(s), s);
  sources_->setCurrentRow(0);
  // Both fonts start from the report's font at size 10, and the heading font gets bold added to
  // whatever styles the report's font has.
  for (TFont* f : {&headFont_, &dataFont_}) {
    f->Assign(report->Font());
    f->SetSize(10);
  }
  TFontStyles bold = headFont_.Style();
  bold.Include(TFontStyle::fsBold);
  headFont_.SetStyle(bold);
  ShowFontSample(true);
  ShowFontSample(false);
}

// Prefers the data set's name to that of the source and then looks for a display label under it.
// DatasetDisplayLabels has to be filled before SetupForReport, which builds the list from these
// captions.
std::string TBRExpertBaseForm::DatasourceCaption(TDataSource* source) const {
  TDataSet* ds = source->DataSet();
  const std::string name = ds ? ds->Name() : source->Name();
  const int i = DatasetDisplayLabels.IndexOfName(name);
  return i >= 0 ? DatasetDisplayLabels.ValueFromIndex(i) : name;
}

void TBRExpertBaseForm::AddDataSourceItem(const std::string& text, TDataSource* source) {
  auto* item = new QListWidgetItem(text::Cp1252ToQString(text));
  // The entry carries the bare pointer as a number and does not own the source. Whoever frees a
  // source has to remove its entry as well, as DeleteDataset does.
  item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(source)));
  sources_->addItem(item);
}

namespace {
// Gives null both for no item and for row 0, whose user data is empty, so callers need a single
// test for "no data source".
TDataSource* SourceOf(const QListWidgetItem* item) {
  return item ? reinterpret_cast<TDataSource*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}
}  // namespace

void TBRExpertBaseForm::GatherDataSources(std::vector<TDataSource*>& list) {
  // Takes sources that have a data set and skips any already in the list, so one reachable through
  // both the report's owner and a data module appears once.
  auto collect = [&list](const TComponent* owner) {
    if (!owner) return;
    for (int i = 0; i < owner->ComponentCount(); ++i)
      if (auto* s = dynamic_cast<TDataSource*>(owner->Components(i)))
        if (s->DataSet() && std::find(list.begin(), list.end(), s) == list.end()) list.push_back(s);
  };
  if (report_) collect(report_->Owner());
  for (TComponent* module : component::GlobalComponents())
    if (dynamic_cast<TDataModule*>(module)) collect(module);
}

void TBRExpertBaseForm::PresetDataSource(TDataSource* source) {
  // Starts at row 1, since row 0 has no source. If the source is not in the list nothing changes
  // and the wizard asks for one as usual.
  for (int i = 1; i < sources_->count(); ++i)
    if (SourceOf(sources_->item(i)) == source) {
      sources_->setCurrentRow(i);
      current_ = source;
      // From here on NextExpertPage leaves out the data source page in both directions, and
      // showEvent keeps current_ instead of clearing it.
      datasetPreset_ = true;
      RefillFieldLists();
      return;
    }
}

void TBRExpertBaseForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts on the first page. Clearing current_ makes the first real choice on the
  // data source page count as a change, so that Next fills the field lists.
  if (!datasetPreset_) current_ = nullptr;
  GoTo(epReportType);
}

// --- navigation ---------------------------------------------------------------------------

int TBRExpertBaseForm::PageIndex() const { return pages_->currentIndex(); }

TExpertReportKind TBRExpertBaseForm::ReportKind() const {
  for (std::size_t i = 0; i < kinds_.size(); ++i)
    if (kinds_[i]->isChecked()) return static_cast<TExpertReportKind>(i);
  return TExpertReportKind::Empty;
}

void TBRExpertBaseForm::SetReportKind(TExpertReportKind kind) { kinds_[static_cast<int>(kind)]->setChecked(true); }

// Covers row 0 ("Keine") as well as -1, when no row is current at all.
bool TBRExpertBaseForm::NoneChosen() const { return sources_->currentRow() <= 0; }

void TBRExpertBaseForm::Next() {
  // The input is checked before anything else, so a refused entry keeps the user on the page. The
  // page and kind read here are then used for the whole step.
  const int page = PageIndex();
  if (!PageInputAccepted(page)) return;
  const TExpertReportKind kind = ReportKind();
  if (page == epReportType) {
    // An empty report needs no further answers, so the dialog ends at once without passing through
    // BuildReport.
    if (kind == TExpertReportKind::Empty) {
      accept();
      return;
    }
    const bool labels = kind == TExpertReportKind::Labels;
    for (const char* name : {"ColumnsPerPage", "ColumnSpacing"}) Edit(name)->setEnabled(!labels);
    for (const char* name : {"ColumnsPerPageUpDown", "ColumnSpacingUpDown"})
      findChild<QWidget*>(name)->setEnabled(!labels);
    sources_->item(0)->setText(QString::fromUtf8(labels ? "Keine" : "(Keine)"));
    // With a preset source the data source page is skipped, and with it the refill below, so the
    // field lists are brought up to date here.
    if (datasetPreset_) RefillFieldLists();
  }
  if (page == epDatasetSelection) {
    TDataSource* chosen = SourceOf(sources_->currentItem());
    // Refills just on a change of source; going back and forth over the page with the same source
    // leaves the lists as the user arranged them.
    if (chosen != current_) {
      current_ = chosen;
      RefillFieldLists();
    }
  }
  GoTo(NextExpertPage(page, 1, kind, NoneChosen(), datasetPreset_));
}

bool TBRExpertBaseForm::PageInputAccepted(int page) {
  // Finds the text to name an edit by in messages; an edit without a label of the expected name is
  // called by its object name.
  const auto caption = [this](const char* name) {
    const auto* label = findChild<QLabel*>(QString::fromUtf8(name) + "Label");
    return label ? FieldCaption(label->text()) : std::string(name);
  };
  const auto check = [&](const char* name, const TNumberRange& range) {
    return CheckNumberEdit(Edit(name), caption(name), range);
  };
  // Counts: whole numbers from 1 to the up-down's end.
  const auto count = [this](const char* name, bool textPasses) {
    // The first flag asks for whole numbers. The last one decides whether text that is no number
    // passes: yes for the columns per page, no for the label counts.
    return TNumberRange{1, Edit(name)->property("countMax").toDouble(), true, textPasses};
  };
  // Measures: finite, from 0 (the up-downs never go below it, and a text
  // that is no number reads as 0) up to what the paper holds.
  const TBRPage unreported;
  const TBRPage& paper = report_ ? report_->Page : unreported;
  // The upper limit comes from the report's page, or from a default page when no report is set, so
  // the check also works in a form without one.
  const TNumberRange measure = LengthRange(paper, LargestLength(paper, true));
  switch (page) {
    case epPaperSize: {
      // The sheet's paper and margins as the wizard reads them: a text
      // that is no number as 0.
      const auto edit = [&](const char* name) { return TPageEdit{Edit(name), caption(name), Number(name)}; };
      // The whole sheet is checked together and not edit by edit, because margins have to be
      // judged against the paper size and orientation chosen on the same page.
      return CheckPageEdits(paper, {ChosenPaperSize(), findChild<QRadioButton*>("PaperLandscape")->isChecked(),
                                    edit("PaperWidth"), edit("PaperLength"), edit("TopMargin"), edit("BottomMargin"),
                                    edit("LeftMargin"), edit("RightMargin")})
          .has_value();
    }
    case epLabelFormat:
      // A count that is no number would read as 0: a sheet without labels.
      return check("LabelWidth", measure) && check("LabelHeight", measure) &&
             check("ColumnCount", count("ColumnCount", false)) && check("RowCount", count("RowCount", false)) &&
             check("ColumnSpace", measure) && check("RowSpace", measure);
    case epSpecialOptions: {
      // The spacing stays within the report's page in the chosen orientation.
      const bool turned = findChild<QRadioButton*>("ReportLandscape")->isChecked() !=
                          (paper.Orientation() == TBROrientation::poLandscape);
      const double width = paper.Shown(turned ? paper.Length() : paper.Width(), true);
      // An emptied "Spalten pro Seite:" stands for one column.
      return check("ColumnsPerPage", count("ColumnsPerPage", true)) && check("ColumnSpacing", LengthRange(paper, width));
    }
    default: return true;
  }
}

// Goes back without checking the page, so an invalid entry does not trap the user; Next checks it
// when the page is left forwards.
void TBRExpertBaseForm::Back() { GoTo(NextExpertPage(PageIndex(), -1, ReportKind(), NoneChosen(), datasetPreset_)); }

void TBRExpertBaseForm::GoTo(int page) {
  // Remembered before the switch, so that the report is built on arriving at the last page and not
  // when GoTo is called while it is already showing.
  const int from = PageIndex();
  pages_->setCurrentIndex(page);
  if (page == epLabelSelect) RedrawLabelPreview(labelSelectPreview_);
  if (page == epLabelFormat) RedrawLabelPreview(labelFormatPreview_);
  // Sets the state of the Next button for this page; UpdateButtons, called next, leaves it alone
  // there.
  if (page == epDatasetSelection) DatasourceChosen();
  UpdateButtons();
  // Reaching the last page lays the report out (again after going back).
  if (page == epFinish && from != epFinish) BuildReport();
}

void TBRExpertBaseForm::UpdateButtons() {
  const int page = PageIndex();
  back_->setVisible(page != epReportType);
  next_->setVisible(page != epFinish);
  finish_->setVisible(page == epFinish);
  // Asks isHidden and not isVisible, because isVisible is false for every child until the dialog
  // itself is shown, and the constructor calls this method before that.
  finish_->setEnabled(next_->isHidden());
  if (page == epFinish) finish_->setDefault(true);
  // On the data source page DatasourceChosen decides whether Next may be used. Leaving that page
  // has to switch the button on again.
  if (page != epDatasetSelection) next_->setEnabled(true);
}

// --- data-set page --------------------------------------------------------------------------

void TBRExpertBaseForm::DatasourceChosen() {
  TDataSource* source = SourceOf(sources_->currentItem());
  // Editing and deleting are offered for sources this wizard created itself, recognised by their
  // tag, and then just if an interface can handle the data set.
  const bool own = source && source->Tag() == kWizardDatasourceTag && source->DataSet() &&
                   FindDatasetInterface(source->DataSet());
  editDataset_->setEnabled(own);
  deleteDataset_->setEnabled(own);
  // Selecting a row in code also leads here while another page is showing, for example from
  // SetupForReport, and must not disable Next there. Labels are the one kind that can go on
  // without a data source.
  if (PageIndex() == epDatasetSelection)
    next_->setEnabled(sources_->currentRow() > 0 || ReportKind() == TExpertReportKind::Labels);
}

void TBRExpertBaseForm::NewDataset(int item) {
  const auto& interfaces = DatasetInterfaceList();
  if (item < 0 || item >= static_cast<int>(interfaces.size())) return;
  TbrbaseDatasetInterface* provider = interfaces[item];
  // Uses the owner chosen by the caller or by SetupForReport, else the report's owner; without
  // either the data set is created with a null owner.
  TComponent* owner = NewDatasetOwner ? NewDatasetOwner : (report_ ? report_->Owner() : nullptr);
  TDataSet* dataSet = provider->CreateDataset(owner);
  TDataSource* source = nullptr;
  // Until the dialog has been confirmed, the new objects belong to this method. Cancelling or an
  // exception frees the source before the data set it refers to; source is still null if its own
  // creation failed.
  try {
    source = provider->CreateDataSource(dataSet);
    const bool ok = provider->RuntimeEditor() ? provider->EditDataset(owner, dataSet, false)
                                              : provider->ExecuteEditDialog(owner, dataSet, false);
    if (!ok) {
      source->Free();
      dataSet->Free();
      return;
    }
  } catch (...) {
    if (source) source->Free();
    dataSet->Free();
    throw;
  }
  // The suggested name, else the first free numbered one.
  const std::string suggested = provider->SuggestDatasetName(dataSet);
  // SetName throws for a name it does not accept. If "Kunden" is refused, "Kunden1", "Kunden2" and
  // so on are tried; after number 10001 fails too, the last exception goes to the caller.
  try {
    dataSet->SetName(suggested);
  } catch (const std::exception&) {
    for (int n = 1;; ++n) {
      try {
        dataSet->SetName(suggested + std::to_string(n));
        break;
      } catch (const std::exception&) {
        if (n > 10000) throw;
      }
    }
  }
  source->SetName(UniqueNumberedName(source->Owner(), dataSet->Name() + "Datasource"));
  // The tag is what later allows DatasourceChosen to offer editing and deleting and makes
  // EditDataset open the data set for changes.
  source->SetTag(kWizardDatasourceTag);
  AddDataSourceItem(provider->DescribeDataset(dataSet), source);
  sources_->setCurrentRow(sources_->count() - 1);
  DatasourceChosen();
}

void TBRExpertBaseForm::EditDataset() {
  QListWidgetItem* item = sources_->currentItem();
  TDataSource* source = SourceOf(item);
  if (!source || !source->DataSet()) return;
  TbrbaseDatasetInterface* provider = FindDatasetInterface(source->DataSet());
  if (!provider) return;
  // A data set that came from elsewhere is opened for reading only.
  const bool readOnly = source->Tag() != kWizardDatasourceTag;
  TComponent* owner = NewDatasetOwner ? NewDatasetOwner : source->Owner();
  const bool ok = provider->RuntimeEditor() ? provider->EditDataset(owner, source->DataSet(), readOnly)
                                            : provider->ExecuteEditDialog(owner, source->DataSet(), readOnly);
  // The description may have changed with the edit, so the entry's text is fetched anew; after
  // cancelling it stays.
  if (ok) item->setText(text::Cp1252ToQString(provider->DescribeDataset(source->DataSet())));
}

void TBRExpertBaseForm::DeleteDataset() {
  const int row = sources_->currentRow();
  TDataSource* source = SourceOf(sources_->currentItem());
  if (!source) return;
  // Cleared before the source is freed, so that no later step follows a pointer to it.
  if (current_ == source) current_ = nullptr;
  // Read before the source goes, because it could not be asked for its data set afterwards.
  TDataSet* dataSet = source->DataSet();
  source->Free();
  if (dataSet) dataSet->Free();
  delete sources_->takeItem(row);
  // Falls back to "no data source", which also disables Next for all kinds but labels until
  // another one is picked.
  sources_->setCurrentRow(0);
  DatasourceChosen();
}

// --- fields page ----------------------------------------------------------------------------

void TBRExpertBaseForm::RefillFieldLists() {
  // Refills the left list from the current source and reconciles the right one with it. With the
  // fields A, B, C and the chosen entries C, X, the result is A, B on the left and C on the right:
  // X no longer exists and is dropped.
  available_->clear();
  std::vector<std::string> labels;
  if (TDataSet* ds = current_ ? current_->DataSet() : nullptr)
    for (int i = 0; i < ds->Fields().Count(); ++i) {
      TField* f = ds->Fields()[i];
      // Fields are identified by their caption from here on, the display label or else the field
      // name. ChosenFields hands these captions to the creator, not the field names.
      labels.push_back(f->DisplayLabel().empty() ? f->FieldName() : f->DisplayLabel());
    }
  for (const auto& l : labels) available_->AddItem(l);
  // Chosen fields that still exist keep their place and leave the left list.
  for (int i = chosen_->count() - 1; i >= 0; --i) {
    const std::string entry = chosen_->ItemText(i);
    if (std::find(labels.begin(), labels.end(), entry) == labels.end()) {
      delete chosen_->takeItem(i);
      continue;
    }
    for (int j = 0; j < available_->count(); ++j)
      if (available_->ItemText(j) == entry) {
        delete available_->takeItem(j);
        // Each chosen entry takes away one entry on the left, so two fields with the same caption
        // are matched one for one.
        break;
      }
  }
}

std::vector<std::string> TBRExpertBaseForm::ChosenFields() const {
  // The list is read from top to bottom, so the order the user arranged becomes the order passed
  // to the creator.
  std::vector<std::string> fields;
  for (int i = 0; i < chosen_->count(); ++i) fields.push_back(chosen_->ItemText(i));
  return fields;
}

// --- fonts ------------------------------------------------------------------------------------

void TBRExpertBaseForm::ChooseFont(bool heading) {
  // A reference to the member, so ApplyChoice below changes the font that BuildReport uses later.
  // Cancelling returns before that.
  TFont& font = heading ? headFont_ : dataFont_;
  gui::FontDialogRequest request;
  request.font = ChoiceOf(font);
  request.parent = this;
  const gui::FontDialogResult result = gui::ExecuteFontDialog(request);
  if (!result.ok) return;
  ApplyChoice(result.font, font);
  ShowFontSample(heading, true);
}

void TBRExpertBaseForm::ShowFontSample(bool heading, bool withName) {
  auto* sample = findChild<QLabel*>(heading ? "HeadFontSample" : "DataFontSample");
  if (!sample) return;
  const TFont& font = heading ? headFont_ : dataFont_;
  sample->setFont(QtFontOf(font));
  if (withName) sample->setText(text::Cp1252ToQString(font.Name()));
}

// --- measures -----------------------------------------------------------------------------

void TBRExpertBaseForm::UpDownClicked(QWidget* upDown, bool up) {
  QString name = upDown->objectName();
  // "ColumnCountUpDown" becomes "ColumnCount", the name of the edit beside the arrows.
  name.chop(6);  // "UpDown"
  auto* edit = findChild<QLineEdit*>(name);
  if (!edit) return;
  const QVariant countMax = edit->property("countMax");
  if (countMax.isValid()) {
    // Whole numbers from 1.
    bool ok = false;
    int v = edit->text().trimmed().toInt(&ok);
    if (!ok) v = 1;
    // Text that is no number counts as 1, so up gives 2 and down gives 1. At either end the value
    // stays: with a limit of 100, up from 100 gives 100 again.
    v = std::clamp(v + (up ? 1 : -1), 1, countMax.toInt());
    edit->setText(QString::number(v));
    return;
  }
  double v = 0;
  // An empty edit is replaced by "x" to make the parsing fail, so a click leaves it empty instead
  // of turning it into a number.
  if (!TryStrToFloat(text::QStringToCp1252(edit->text()).empty() ? std::string("x") : text::Trim(text::QStringToCp1252(edit->text())), v,
                     DefaultFormatSettings()))
    return;  // not a number: stays as it is
  // Steps by one whole unit and stops at 0, so 0.5 goes down to 0. There is no upper end here;
  // PageInputAccepted checks that when the page is left.
  v = up ? v + 1 : std::max(0.0, v - 1);
  edit->setText(text::Cp1252ToQString(FloatToStr(v)));
}

void TBRExpertBaseForm::DropFields(TbrdListbox* target, TbrdListbox* source, QPoint pos) {
  // The row is -1 when the drop lands below the last entry; within the same list that is turned
  // into the entry count, which means the end.
  const int row = target->indexAt(pos).row();
  if (source == target) {
    // Only the chosen fields are put in order.
    if (target == chosen_) target->MoveSelectionTo(row < 0 ? target->count() : row);
    return;
  }
  target->TakeSelectionFrom(source, row);
}

bool TBRExpertBaseForm::eventFilter(QObject* watched, QEvent* event) {
  // The same filter serves the two field lists and the number edits. Returning true swallows an
  // event, false passes it on to the widget.
  const bool fieldList = available_ && (watched == available_->viewport() || watched == chosen_->viewport());
  if (fieldList && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
                    event->type() == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    TbrdListbox* target = watched == available_->viewport() ? available_ : chosen_;
    auto* source = dynamic_cast<TbrdListbox*>(drop->source());
    // Permits dragging between the two lists and within the chosen one. Reordering the available
    // fields is refused, as is anything dragged in from another widget.
    const bool allowed = (source == available_ || source == chosen_) && !(source == available_ && target == available_);
    if (!allowed) {
      drop->ignore();
      return true;
    }
    // Entering and moving merely signal that a drop is possible; the entries change on the drop
    // itself. Returning true below keeps the list's own drop handling from inserting them again.
    if (event->type() == QEvent::Drop) gui::GuardedCall([&] { DropFields(target, source, drop->position().toPoint()); });
    // Copy: the dragging list must not remove the entries a second time.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString t = key->text();
    // Keys that produce no text, such as the arrow keys, fall through to the normal handling.
    if (edit && !t.isEmpty()) {
      const QChar c = t.at(0);
      // Tested before the countMax rule below, because this edit has that property as well but
      // follows stricter rules.
      if (edit->objectName() == "ColumnsPerPage") {
        // Backspace and the digits 1 to 9 only, one character in all.
        if (c == QChar('\b')) return false;
        if (c < QChar('1') || c > QChar('9')) return true;
        // Selected text will be replaced by the key, so it does not count. With "3" in the edit,
        // typing 5 is refused; with the "3" selected, 1 - 1 = 0 characters remain and the 5 goes
        // in.
        return edit->text().size() - edit->selectedText().size() >= 1;
      }
      if (edit->property("countMax").isValid()) return !(c.unicode() < 32 || c.isDigit());
      if (c.unicode() < 32 || (c >= QChar('0') && c <= QChar('9'))) return false;
      const QChar separator(DefaultFormatSettings().DecimalSeparator);
      if (c == QChar('.') || c == QChar(',')) {
        if (c != separator) {
          // Either key gives the separator in force: with a comma as separator, typing a point
          // inserts a comma. The key itself is then swallowed, or both would appear.
          edit->insert(separator);
          return true;
        }
        return false;
      }
      return true;  // every other character is dropped
    }
  }
  return QDialog::eventFilter(watched, event);
}

TLabelPageValues TBRExpertBaseForm::PageValues() const {
  // Collects the entries as typed, without converting them, for the preview and the label formats.
  // SetPageValues writes the same set back, so a new value has to be added to both.
  TLabelPageValues v;
  v.PaperSize = ChosenPaperSize();
  v.Landscape = findChild<QRadioButton*>("PaperLandscape")->isChecked();
  auto text = [this](const char* name) { return text::QStringToCp1252(Edit(name)->text()); };
  v.PaperWidth = text("PaperWidth");
  v.PaperLength = text("PaperLength");
  v.TopMargin = text("TopMargin");
  v.BottomMargin = text("BottomMargin");
  v.LeftMargin = text("LeftMargin");
  v.RightMargin = text("RightMargin");
  v.LabelWidth = text("LabelWidth");
  v.LabelHeight = text("LabelHeight");
  v.Columns = text("ColumnCount");
  v.Rows = text("RowCount");
  v.ColumnSpace = text("ColumnSpace");
  v.RowSpace = text("RowSpace");
  return v;
}

void TBRExpertBaseForm::SetPageValues(const TLabelPageValues& v) {
  paperSize_->setCurrentText(text::Cp1252ToQString(PaperSizeName(v.PaperSize)));
  findChild<QRadioButton*>(v.Landscape ? "PaperLandscape" : "PaperPortrait")->setChecked(true);
  // Writing the edits one by one redraws the format page's preview through textChanged with a
  // mixture of old and new values; the calls at the end draw both previews from the complete set.
  auto set = [this](const char* name, const std::string& value) { Edit(name)->setText(text::Cp1252ToQString(value)); };
  set("PaperWidth", v.PaperWidth);
  set("PaperLength", v.PaperLength);
  set("TopMargin", v.TopMargin);
  set("BottomMargin", v.BottomMargin);
  set("LeftMargin", v.LeftMargin);
  set("RightMargin", v.RightMargin);
  set("LabelWidth", v.LabelWidth);
  set("LabelHeight", v.LabelHeight);
  set("ColumnCount", v.Columns);
  set("RowCount", v.Rows);
  set("ColumnSpace", v.ColumnSpace);
  set("RowSpace", v.RowSpace);
  PaperSizeChanged();
  RedrawLabelPreview(labelSelectPreview_);
}

void TBRExpertBaseForm::RedrawLabelPreview(QLabel* picture) {
  // Returns early while the pages are still being built and when no report is set, which lets the
  // signal handlers call it at any time.
  if (!picture || !report_) return;
  const TLabelPageValues v = PageValues();
  QImage image(picture->size(), QImage::Format_RGB32);
  PreviewLabel(*report_, v, image);
  picture->setPixmap(QPixmap::fromImage(image));
}

// --- building ---------------------------------------------------------------------------------

void TBRExpertBaseForm::BuildReport() {
  // Applies the special options to the page first and then lets the creator build the chosen kind.
  // It runs anew each time the last page is entered.
  if (!report_ || !creator_) return;
  auto checked = [this](const char* name) {
    auto* c = findChild<QCheckBox*>(name);
    return c && c->isChecked();
  };
  auto radio = [this](const char* name) { return findChild<QRadioButton*>(name)->isChecked(); };
  TBRPage& page = report_->Page;
  page.SetOrientation(radio("ReportLandscape") ? TBROrientation::poLandscape : TBROrientation::poPortrait);
  // Empty text converts to 0 and is raised to 1, matching the check that lets an emptied edit pass
  // as one column.
  page.SetColumns(std::max(1, Edit("ColumnsPerPage")->text().toInt()));
  double spacing = 0;
  // Text that cannot be read leaves the page's column spacing as it was.
  if (TryStrToFloat(text::Trim(text::QStringToCp1252(Edit("ColumnSpacing")->text())), spacing, DefaultFormatSettings()))
    page.ColumnSpace = page.Native(spacing, true);
  // Called after orientation, columns and spacing have all been set, so the page is told once
  // about the finished state.
  page.Changed();

  // Null when no source is chosen, which can happen here for a label report.
  TDataSet* ds = current_ ? current_->DataSet() : nullptr;
  const std::vector<std::string> fields = ChosenFields();
  const std::string title = text::QStringToCp1252(Edit("ReportTitle")->text());
  const bool h = checked("HLinesCheck"), v = checked("VLinesCheck"), box = checked("BoxCheck");
  switch (ReportKind()) {
    case TExpertReportKind::Empty: break;
    case TExpertReportKind::List:
      creator_->BuildListReport(ds, fields, title, checked("PageHeaderBand"), checked("TitleBand"),
                                checked("PageFooterBand"), checked("SummaryBand"), h, v, box, dataFont_, headFont_);
      break;
    case TExpertReportKind::SingleForm:
      creator_->BuildSingleFormReport(ds, fields, title, h, v, box, dataFont_, headFont_);
      break;
    case TExpertReportKind::Labels: {
      TBandreportCreator::TLabelGeometry g;
      g.PaperSize = ChosenPaperSize();
      // Paper measures are passed along for a custom size alone; for a named paper the geometry
      // keeps its initial width and length.
      if (g.PaperSize == TBRPaperSize::Custom) {
        g.PaperWidth = Number("PaperWidth");
        g.PaperLength = Number("PaperLength");
      }
      g.Landscape = radio("PaperLandscape");
      g.LabelWidth = Number("LabelWidth");
      g.LabelHeight = Number("LabelHeight");
      g.Columns = Count("ColumnCount");
      g.ColumnSpace = Number("ColumnSpace");
      g.Rows = Count("RowCount");
      g.RowSpace = Number("RowSpace");
      g.LeftMargin = Number("LeftMargin");
      g.TopMargin = Number("TopMargin");
      g.RightMargin = Number("RightMargin");
      g.BottomMargin = Number("BottomMargin");
      creator_->BuildLabelReport(ds, fields, title, h, v, box, dataFont_, headFont_, g);
      break;
    }
    // Both kinds use the same layout, and the flag near the end tells the creator that it is the
    // one with a page for each record.
    case TExpertReportKind::Forms:
    case TExpertReportKind::Tabular:
      creator_->BuildTabularReport(ds, fields, title, checked("PageHeaderBand"), checked("TitleBand"),
                                   checked("PageFooterBand"), checked("SummaryBand"), h, v, box, dataFont_, headFont_,
                                   ReportKind() == TExpertReportKind::Forms, -1);
      break;
  }
}

// --- the designer's wizard --------------------------------------------------------------------

TBRDesignReportExpert::TBRDesignReportExpert(TBRepDesigner* designer, QWidget* parent)
    : TBRExpertBaseForm(parent), designer_(designer) {
  // The leading :: selects the free function; the member of the same name would hide it. The same
  // holds for the calls in the three methods that read and apply label formats.
  LabelFormatFolder = ::LabelFormatFolder(DesignerSettingsFileName());
  ReadLabelFormatFiles();
}

void TBRDesignReportExpert::ReadLabelFormatFiles() {
  files_ = ::ReadLabelFormatFiles(LabelFormatFolder);
  // Clearing and refilling the combo changes its index and would call ReadLabelFormats for each
  // change while the list is half built.
  const QSignalBlocker block(labelFiles_);
  labelFiles_->clear();
  // The combo gets the entries in the order of files_, so its index can be used directly on files_
  // in ReadLabelFormats.
  for (const auto& f : files_) labelFiles_->addItem(text::Cp1252ToQString(f.Text));
  labelFiles_->setCurrentIndex(0);
}

void TBRDesignReportExpert::ReadLabelFormats() {
  LabelFormatList()->clear();
  // Emptied together with the list, so entries of the previous file are not left behind when the
  // method returns early for the first entry or without a report.
  formats_ = {};
  const int i = labelFiles_->currentIndex();
  if (i <= 0 || i >= static_cast<int>(files_.size()) || !Report()) return;
  formats_ = ::ReadLabelFormats(*Report(), LabelFormatFolder, files_[i]);
  // Keeps the order of Entries, because ApplyLabelFormat passes the list's index on as the choice
  // within formats_.
  for (const auto& e : formats_.Entries) LabelFormatList()->AddItem(e.Text);
}

void TBRDesignReportExpert::ApplyLabelFormat() {
  if (labelFiles_->currentIndex() <= 0 || !Report()) return;
  // Starts from what the pages show now and lets the format change that set. If no format could be
  // applied, the method returns and the edits keep their text.
  TLabelPageValues v = PageValues();
  if (!::ApplyLabelFormat(*Report(), formats_, LabelFormatList()->ItemIndex(), v)) return;
  SetPageValues(v);
}

void TBRDesignReportExpert::GatherDataSources(std::vector<TDataSource*>& list) {
  if (Report()) CollectReportDataSources(Report(), list);
}

// --- the new-report command -------------------------------------------------------------------

namespace {

// The host's preset data set, made ready for the wizard: named, with a data
// source, owned where the definition keeps its data sets, with labelled
// fields.
void PrepareDefaultDataset(TBRepDesigner& designer, TDataSet* dataSet) {
  TComponent* module = designer.DatamoduleCount() > 0 ? designer.DatamoduleAt(0) : nullptr;
  // A missing name is taken from the designer's own messages, or from the built-in text if those
  // have none, and is made unique within the data set's owner. It must exist before the source is
  // created, since the source's name is derived from it.
  if (dataSet->Name().empty()) {
    std::string base = RuntimeMessageText(*designer.RuntimeMessages(), "DefaultTableName");
    if (base.empty()) base = DesignerRuntimeText("DefaultTableName");
    dataSet->SetName(UniqueComponentName(dataSet->Owner(), base, true));
  }
  if (!FindDataSourceOf(dataSet)) {
    // Created in the first data module if there is one, otherwise beside the data set. The wizard
    // lists just data sources, so a data set without one could not be preset.
    auto* source = component::Create<TDataSource>(module ? module : dataSet->Owner());  // owned by that component
    source->SetName(UniqueNumberedName(source->Owner(), dataSet->Name() + "Datasource"));
    source->SetDataSet(dataSet);
  }
  TComponent* owner = dataSet->Owner();
  // A data set living in another data module stays there and the designer is told to use data
  // modules. Any other one moves to the designer's database owner, unless it is already there or
  // no such owner exists.
  if (dynamic_cast<TDataModule*>(owner) && owner != module) {
    designer.UseDatamodules = true;
  } else if (TComponent* target = designer.DatabaseOwner(); target && target != owner) {
    // Looked up before the data set changes its owner. The source moves along if both had the same
    // owner; one created in the data module above stays in its place.
    TDataSource* source = FindDataSourceOf(dataSet);
    if (owner) owner->RemoveComponent(dataSet);
    target->InsertComponent(dataSet);
    // Its data source goes along, so that the two stay together.
    if (source && source->Owner() == owner) {
      owner->RemoveComponent(source);
      target->InsertComponent(source);
    }
  }
  CreateFieldsWithLabels(dataSet, designer.FieldDisplayLabels());
}

}  // namespace

bool NewDatasetsAllowed(const TBRepDesigner& designer) {
  // Without a host dialog new data sets are allowed. A host of another type than
  // TReportDesignerDialog means no, and for the dialog itself the AllowDatasetEdit setting
  // decides.
  const TComponent* host = designer.HostDialog();
  if (!host) return true;
  const auto* dialog = dynamic_cast<const TReportDesignerDialog*>(host);
  return dialog && dialog->UserSettings.Contains(TBRDUserSetting::AllowDatasetEdit);
}

bool NewReportWithWizard(TBRepDesigner& designer) {
  // Empties the designer before the wizard opens and asks no question about it, so callers have to
  // deal with unsaved changes first. Cancelling does not bring the old report back. Returns true
  // just when the wizard was accepted.
  TDesignBandReport* report = designer.BReport();
  {
    designer::THourglass busy;
    for (TbrbaseDatasetInterface* provider : DatasetInterfaceList()) {
      // The interfaces come from one common list, so they are pointed at this designer on each
      // run. NewDataset and EditDataset choose between the two editing calls by the runtime
      // editor.
      provider->SetRuntimeEditor(&designer);
      provider->AvailableDatabaseNames.Assign(designer.AvailableDatabaseNames());
      provider->FieldDisplayLabels.Assign(designer.FieldDisplayLabels());
      provider->AvailableTableNames.Assign(designer.AvailableTableNames());
      provider->IndexDisplayLabels.Assign(designer.IndexDisplayLabels());
    }
    if (report) report->ReportTitle.clear();
    designer.ClearSelection();
    designer.ClearAll();
    designer.MarkModified(false);
  }
  TDataSet* preset = nullptr;
  if (designer.OnNewReport) {
    bool showExpert = true;
    // The host may supply a data set or take over entirely. Clearing showExpert ends the command
    // here with false, and in that case a supplied data set is left as it is.
    designer.OnNewReport(designer.Owner(), &designer, showExpert, preset);
    if (!showExpert) return false;
    if (preset) PrepareDefaultDataset(designer, preset);
  }
  // Tested after the event, so the host's handler is called even when the designer has no report.
  if (!report) return false;

  TBRDesignReportExpert wizard(&designer, QApplication::activeWindow());
  LoadFormLanguage(&wizard, "BRExpertBaseForm");
  // The labels, the owner and the permission for new data sets all have to be set before
  // SetupForReport, which reads them while filling the list and enabling the buttons.
  wizard.DatasetDisplayLabels.Assign(designer.DatasetDisplayLabels());
  TBRDReportCreator creator(nullptr);
  creator.Report = report;
  creator.Designer = &designer;
  wizard.NewDatasetOwner = designer.DatamoduleCount() > 0 ? designer.DatamoduleAt(0) : report->Owner();
  wizard.AllowNewDatasets = NewDatasetsAllowed(designer);
  wizard.SetupForReport(report, &creator);
  // Follows the set-up because that rebuilds the list being searched. PrepareDefaultDataset has
  // made sure that the data set has a source to look for.
  if (preset) wizard.PresetDataSource(FindDataSourceOf(preset));
  const bool ok = wizard.exec() == QDialog::Accepted;
  if (ok) designer.MarkModified(true);
  // Done after cancelling as well, because the report was already cleared and the wizard may have
  // created or deleted data sets by then.
  designer.RefreshDatafieldTree();
  report->DesignChanged();
  return ok;
}
