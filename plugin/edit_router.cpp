/*
 * Lets the user edit a table of number prefixes and finds, for a dialled number, the call-by-call
 * prefix to put in front of it. The constructor builds the widgets, installs the table's handlers
 * and then opens the table. The grid edits it through the data source, while LookupRoute reads the
 * same table by moving its cursor. OpenTable records each success or failure, which feeds both the
 * red label and later lookups. Field pointers are cached between openings and dropped before the
 * table closes. The save and cancel buttons finish their table work before the dialog is hidden.
 */
#include "plugin/edit_router.h"

#include <QCloseEvent>
#include <QPalette>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cstdio>

#include "controls/db_grid.h"
#include "controls/db_navigator.h"
#include "platform/error_output.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "texttable/dial_string.h"
#include "texttable/table_files.h"
#include "texttable/txt_dataset.h"

namespace {

// Keeps the data-aware controls frozen for a scan, whatever happens in it.
class TControlsFreeze {
public:
  explicit TControlsFreeze(TDataSet& ds) : ds_(ds) { ds_.DisableControls(); }
  ~TControlsFreeze() { ds_.EnableControls(); }
  // A copy would run the destructor twice and call EnableControls once more than DisableControls.
  TControlsFreeze(const TControlsFreeze&) = delete;
  TControlsFreeze& operator=(const TControlsFreeze&) = delete;

private:
  TDataSet& ds_;
};

}  // namespace

TfEditRouter::TfEditRouter(const std::string& dataFolder, QWidget* parent)
    : QDialog(parent),
      table_(std::make_unique<TtxtDataset>(nullptr)),
      dataSource_(std::make_unique<TDataSource>(nullptr)) {
  setObjectName(QStringLiteral("fEditRouter"));
  setWindowTitle(QStringLiteral("Telvanto's Simple Least Cost Router"));
  setWindowFlags(Qt::Tool | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(QFont(QStringLiteral("Verdana"), 8));
  resize(576, 374);

  auto* layout = new QVBoxLayout(this);
  // Must exist before OpenTable runs, because SetOpenFailure writes to this label on success as
  // well as on failure.
  openErrorLabel_ = new QLabel(this);
  openErrorLabel_->setObjectName(QStringLiteral("OpenError"));
  openErrorLabel_->setWordWrap(true);
  openErrorLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  {
    QPalette p = openErrorLabel_->palette();
    p.setColor(QPalette::WindowText, Qt::red);
    openErrorLabel_->setPalette(p);
  }
  openErrorLabel_->hide();
  layout->addWidget(openErrorLabel_);
  gridArea_ = new QVBoxLayout;
  layout->addLayout(gridArea_, 1);

  dataSource_->SetDataSet(table_.get());
  navigator_ = new TDBNavigator(this);
  navigator_->setObjectName(QStringLiteral("DBNavigator1"));
  gridArea_->addWidget(navigator_);
  grid_ = new TdcDBGrid(this);
  grid_->setObjectName(QStringLiteral("dcDBGrid1"));
  grid_->SetUseTFields(false);
  grid_->SetSelected({"Nummer\t10\tNummer", "Information\t27\tInformation", "CallByCall\t11\tCall-by-Call",
                      "Sperren\t7\tSperren ?", "PreisProMin\t10\tPreis/Min.",
                      "EinheitInSec\t15\tEinheiten in sec."});
  // LookupRoute takes a Sperren value of 1 as locked, so the checkbox values and that test have to
  // change together.
  grid_->SetControlType({"Sperren;CheckBox;1;0"});
  grid_->SetTitleColor(grid_->palette().color(QPalette::Button));
  grid_->SetFixedCols(0);
  grid_->SetShowHorzScrollBar(true);
  grid_->SetTitleAlignment(taLeftJustify);
  grid_->SetTitleLines(1);
  grid_->SetTitleButtons(true);
  grid_->SetIndicatorColor(icBlack);
  grid_->IniAttributes().SetDelimiter(";;");
  gridArea_->addWidget(grid_, 1);

  auto* testRow = new QHBoxLayout;
  testRow->addWidget(new QLabel(QStringLiteral("Probe"), this));
  editTest_ = new QLineEdit(this);
  editTest_->setObjectName(QStringLiteral("EditTest"));
  testRow->addWidget(editTest_);
  auto* btnTest = new QPushButton(QStringLiteral("Test"), this);
  btnTest->setObjectName(QStringLiteral("btnTest"));
  btnTest->setToolTip(QString::fromUtf8(
      "berechnet für die Nummer im Feld Probe die gewünschte Call-by-Call Nummer"));
  testRow->addWidget(btnTest);
  testRow->addWidget(new QLabel(QStringLiteral("Ergebnis"), this));
  editResult_ = new QLineEdit(this);
  editResult_->setObjectName(QStringLiteral("EditResult"));
  editResult_->setReadOnly(true);
  {
    QPalette p = editResult_->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    editResult_->setPalette(p);
  }
  testRow->addWidget(editResult_);
  layout->addLayout(testRow);

  auto* buttons = new QHBoxLayout;
  auto* btnClose = new QPushButton(QString::fromUtf8("S&chließen"), this);
  btnClose->setObjectName(QStringLiteral("BitBtn1"));
  auto* btnCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  btnCancel->setObjectName(QStringLiteral("BitBtn2"));
  btnCancel_ = btnCancel;
  buttons->addWidget(btnClose);
  buttons->addStretch();
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  // Qt does not support exceptions leaving a slot, so each click handler runs inside GuardedCall.
  connect(btnTest, &QPushButton::clicked, this, [this] { GuardedCall([this] { TestClick(); }); });
  connect(btnClose, &QPushButton::clicked, this, [this] { GuardedCall([this] { CloseClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { GuardedCall([this] { CancelClick(); }); });

  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->geometry().center() - rect().center());

  // Every posted row stores its prefix in the normalised form the lookup
  // compares against.
  table_->BeforePost = [](TDataSet* ds) {
    TField* f = ds->FieldByName("Nummer");
    f->SetAsString(NormalizeNumber(f->AsString()));
  };
  // Fields live from an opening of the table to its closing.
  table_->BeforeClose = [this](TDataSet*) { routeFields_.reset(); };
  table_->SetDatabaseName(dataFolder);
  table_->SetTableName(texttable::kRouterTableFile);
  // With Nummer as the leading index field, LookupRoute can use its short walk instead of reading
  // the whole table.
  table_->SetIndexName("Nummer");
  try {
    OpenTable();
  } catch (const std::exception& e) {
    // No message box: it would hold the program's start until someone
    // answers it, and an automation client waits for the start.
    platform::WriteErrorLine(ExceptionText(e));
  }
  // Reached after a failed opening too, so the controls are connected either way and a later
  // successful OpenTable needs no extra wiring.
  navigator_->SetDataSource(dataSource_.get());
  grid_->SetDataSource(dataSource_.get());
}

// The grid and navigator are Qt children, deleted by the base class only after this class's
// members are gone. Without detaching them here they would still point at a destroyed data source.
TfEditRouter::~TfEditRouter() {
  // The controls let go of the source before the table goes.
  grid_->SetDataSource(nullptr);
  navigator_->SetDataSource(nullptr);
  // Closing writes a changed table; a failure must not escape a destructor.
  GuardedCall([this] { table_->Close(); });
}

// Closing first makes this work for the first opening and for a reopening alike. The failure is
// stored before it is raised again, so the label is already right when the caller sees the
// exception; a success clears the old failure.
void TfEditRouter::OpenTable() {
  try {
    table_->Close();
    table_->Open();
  } catch (...) {
    SetOpenFailure(std::current_exception());
    throw;
  }
  SetOpenFailure(nullptr);
  static constexpr struct {
    const char* field;
    const char* label;
  } kLabels[] = {{"CallByCall", "Call-by-Call"},
                 {"Sperren", "Sperren ?"},
                 {"PreisProMin", "Preis/Min."},
                 {"EinheitInSec", "Einheiten in sec."}};
  for (const auto& l : kLabels)
    if (TField* f = table_->FindField(l.field)) f->SetDisplayLabel(l.label);
  // The cast yields null for a missing column as well as for one that is not a float field, and
  // both are left without a format.
  if (auto* f = dynamic_cast<TFloatField*>(table_->FindField("PreisProMin"))) f->SetDisplayFormat("#,##0.00");
}

// Null means success and hides the label. The member is set first because OpenError builds its
// text from it.
void TfEditRouter::SetOpenFailure(std::exception_ptr failure) {
  openFailure_ = std::move(failure);
  const std::string message = OpenError();
  openErrorLabel_->setText(text::Utf8ToQString(message));
  openErrorLabel_->setVisible(!message.empty());
}

// An exception_ptr can only be inspected by throwing it again. An exception not derived from
// std::exception yields "?", so the text is not empty and the label still shows.
std::string TfEditRouter::OpenError() const {
  if (!openFailure_) return {};
  try {
    std::rethrow_exception(openFailure_);
  } catch (const std::exception& e) {
    return ExceptionTextUtf8(e);
  } catch (...) {
    return "?";
  }
}

std::string TfEditRouter::TablePath() const { return table_->FullTableName(); }

// Looks the fields up on the first call after an opening. The pointers are valid only until the
// table closes, when BeforeClose empties the cache, so callers must not keep them longer.
const TfEditRouter::TRouteFields& TfEditRouter::RouteFields() {
  if (!routeFields_) {
    TtxtDataset& t = *table_;
    routeFields_ = TRouteFields{t.FieldByName("Nummer"), t.FieldByName("Sperren"), t.FieldByName("CallByCall"),
                                t.FieldByName("PreisProMin"), t.FieldByName("EinheitInSec")};
  }
  return *routeFields_;
}

void TfEditRouter::LookupRoute(const std::string& callTo, bool& isLocked, std::string& result, int& unitInSec,
                               double& pricePerMin) {
  const std::string n = NormalizeNumber(callTo);
  // Set before any early return: an empty, unmatched or locked number comes back in its normalised
  // form with no call-by-call prefix.
  result = n;
  isLocked = false;
  if (n.empty()) return;

  TtxtDataset& t = *table_;
  // The table that did not open: the caller learns why.
  if (!t.Active() && openFailure_) std::rethrow_exception(openFailure_);
  TControlsFreeze freeze(t);
  const TRouteFields& fields = RouteFields();
  TField* nummer = fields.Nummer;
  // The size test comes first, so a table prefix longer than the number cannot match. An empty
  // prefix matches every number and serves as the weakest fallback.
  const auto isPrefix = [&n](const std::string& p) { return p.size() <= n.size() && n.compare(0, p.size(), p) == 0; };
  bool found = false;
  // The full scan below runs backwards and needs to start at the last row; the indexed branch
  // repositions with its seek.
  t.Last();
  const std::string& index = t.IndexFieldNames();
  // Only the first index field matters: "Nummer;CallByCall" is cut to "Nummer", and without a
  // semicolon the whole string is compared.
  if (text::AnsiSameText(index.substr(0, index.find(';')), "Nummer")) {
    // In number order every prefix of the number sorts at or before it and a
    // longer prefix after a shorter one: walk back from the number's place,
    // the first prefix met is the longest.
    t.SeekNearest({Variant(n)});
    while (!t.Bof() && !found) {
      found = isPrefix(nummer->AsString());
      if (!found) t.Prior();
    }
  } else {
    // The user sorted the grid by another column: the longest prefix still
    // wins, whatever the row order.
    int best = 0;
    // For 0891234 with 0891 in row 1 and 089 in row 2, the scan meets 089 first (best 2, length
    // 3), then replaces it with 0891 (best 1, length 4). On equal lengths the row met first stays.
    // A best of 0 means no match yet, which lets even an empty prefix be taken once.
    std::size_t bestLength = 0;
    while (!t.Bof()) {
      const std::string p = nummer->AsString();
      if (isPrefix(p) && (best == 0 || p.size() > bestLength)) {
        best = t.RecNo();
        bestLength = p.size();
      }
      t.Prior();
    }
    found = best != 0;
    // The scan has run past the best row, and the fields read whichever row is current, so the
    // cursor must go back before the route is read.
    if (found) t.SetRecNo(best);
  }
  if (!found) return;
  isLocked = fields.Sperren->AsInteger() == 1;
  if (isLocked) return;
  // The call-by-call prefix goes before the whole number: 01000 and 0891234 are joined to
  // 010000891234, then normalised.
  result = NormalizeNumber(fields.CallByCall->AsString() + n);
  // A zero price or unit counts as not given and leaves the caller's value alone, so callers must
  // initialise both.
  if (const double price = fields.PreisProMin->AsFloat(); price != 0) pricePerMin = price;
  if (const int unit = fields.EinheitInSec->AsInteger(); unit != 0) unitInSec = unit;
}

void TfEditRouter::TestClick() {
  bool locked = false;
  std::string result;
  int unit = 0;
  double price = 0;
  // The table works in cp1252, so the text is converted on the way in and back on the way out.
  // Unit and price are not shown.
  LookupRoute(text::QStringToCp1252(editTest_->text()), locked, result, unit, price);
  editResult_->setText(text::Cp1252ToQString(result));
  QPalette p = editResult_->palette();
  // Set on every test, so the red of a locked number does not linger on the next result.
  p.setColor(QPalette::Text, locked ? QColor(Qt::red) : palette().color(QPalette::WindowText));
  editResult_->setPalette(p);
}

// If saving throws, done is not reached and the window stays open with the user's rows.
void TfEditRouter::CloseClick() {
  table_->SaveTable();
  done(QDialog::Accepted);
}

// If the reopening fails, the exception skips done and the window stays visible with the reason in
// its label.
void TfEditRouter::CancelClick() {
  // Reopening through OpenTable keeps the labels and the price format.
  OpenTable();
  done(QDialog::Rejected);
}

// QDialog's own Escape handling would reject the dialog without reopening the table, so a plain
// Escape is sent through the button instead.
void TfEditRouter::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    btnCancel_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Bypasses QDialog's handler, which would call reject. The table is neither saved nor reopened
// here and stays open for lookups.
void TfEditRouter::closeEvent(QCloseEvent* event) {
  hide();
  event->accept();
}
