/*
 * Shows the call server's settings in a tabbed dialog and writes them back on OK. The constructor
 * builds two working tables, one row per user and one per instance, binds controls to them and
 * fills everything from the ini file; the controls are later found again by their object names.
 * Edits collect in controls and tables until done() runs btOkClick, which posts pending input,
 * takes the shared lock and writes the file. The routing table belongs to TDMCallCenter and is
 * edited in place, so the destructor undoes those edits unless OK succeeded.
 */
#include "callserver/tf_setup.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "callserver/dialog_exception_scope.h"
#include "callserver/dm_call_center.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "controls/combo_box.h"
#include "controls/db_check_box.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_navigator.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/datetime.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"

using namespace callserver::keys;

namespace {
// Raised by ParseTimeText, and through it by the set handlers of Von and Bis, so a bad time stops
// the edit or the OK that delivered it.
TELVANTO_EXCEPTION(ESetupError, Exception);

// The Tage mask: "-" alone, or day abbreviations separated by ";" or ",".
constexpr const char* kDaysMask = "{-,{S{a,o},M{o,i},D{i,o},Fr}*[{{;;},{;,}}[{S{a,o},M{o,i},D{i,o},Fr}]]}";
// Filters typing in the Von and Bis fields only roughly, since an hour of 24 fits the mask too.
// ParseTimeText makes the final range check. A lone "0" also fits and is read as 00:00.
constexpr const char* kTimeMask = "{{{0,1}#,2{0,1,2,3,4}}:{0,1,2,3,4,5}#,0}";

// Seconds and milliseconds are dropped, so a stored 07:30:45 shows as "07:30".
std::string TimeText(TDateTime t) {
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(t, h, m, s, ms);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
  return buf;
}

// Splits at the colon and sends each fault into the same error: -1 stands for a part that is not a
// number. "7:30" gives 7 and 30, "7" without a colon gives 07:00, while "7:" has an empty minute
// part, becomes -1 and throws.
TDateTime ParseTimeText(const std::string& text) {
  const std::size_t colon = text.find(':');
  const int h = StrToIntDef(text.substr(0, colon), -1);
  const int m = colon == std::string::npos ? 0 : StrToIntDef(text.substr(colon + 1), -1);
  TDateTime t = 0;
  if (h < 0 || m < 0 || !TryEncodeTime(h, m, 0, 0, t))
    throw ESetupError(text::Utf8ToCp1252("Ungültige Uhrzeit: ") + text + text::Utf8ToCp1252(" (erlaubt sind 00:00 bis 23:59)"));
  return t;
}

// Read-only access to the registry's plug-in lists.
}  // namespace

namespace callserver {

// Minutes are not carried into hours: 125 gives "2:05" and 3600 gives "60:00". Zero becomes an
// empty text, which ClockTextToSeconds turns back into 0.
std::string SecondsToClockText(int seconds) {
  if (seconds == 0) return {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", seconds / 60, seconds % 60);
  return buf;
}

// The inverse of SecondsToClockText: "2:05" gives 2 * 60 + 5 = 125. A number without a colon
// counts as minutes, so "3" gives 180, and a part that cannot be read counts as 0. The seconds
// part is not limited to 59: "1:90" gives 150.
int ClockTextToSeconds(const std::string& text) {
  const std::size_t colon = text.find(':');
  const int minutes = StrToIntDef(text.substr(0, colon), 0);
  const int seconds = colon == std::string::npos ? 0 : StrToIntDef(text.substr(colon + 1), 0);
  return minutes * 60 + seconds;
}

// The plug-ins are the value names under the key, not its data. If the key cannot be opened the
// list is empty and the combo box simply offers no choice.
std::vector<std::string> PluginNames(const std::string& key) {
  platform::TRegistry reg(platform::TRegRoot::LocalMachine);
  if (!reg.OpenKeyReadOnly(key)) return {};
  return reg.GetValueNames();
}

}  // namespace callserver

namespace {
// The object name matters beyond Qt: ReadSettings, UpdateEnabling and btOkClick ask for the
// controls by these strings, so a renamed control must be renamed there too. A null mask leaves
// the input unrestricted.
TdcDBEdit* MaskEdit(QWidget* parent, const char* name, const char* mask, const char* hint = nullptr) {
  auto* e = new TdcDBEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  if (mask) e->Picture().SetPictureMask(mask);
  if (hint) e->setToolTip(QString::fromUtf8(hint));
  return e;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* caption, const char* hint = nullptr) {
  auto* c = new QCheckBox(QString::fromUtf8(caption), parent);
  c->setObjectName(QString::fromLatin1(name));
  if (hint) c->setToolTip(QString::fromUtf8(hint));
  return c;
}

TdcDBComboBox* Combo(QWidget* parent, const char* name, const char* hint = nullptr) {
  auto* c = new TdcDBComboBox(parent);
  c->setObjectName(QString::fromLatin1(name));
  // A drop-down list takes no free text, so the value comes from the item list.
  c->SetStyle(csDropDownList);
  if (hint) c->setToolTip(QString::fromUtf8(hint));
  return c;
}

// Labels in front of their control get it as buddy: the "&" then marks the
// mnemonic instead of showing.
void SetBuddies(QGridLayout* g) {
  // Must run after the grid is filled, as it looks at each cell and its right-hand neighbour.
  // Empty cells give null items and are skipped, and the last column is left out because nothing
  // follows it.
  for (int r = 0; r < g->rowCount(); ++r)
    for (int c = 0; c + 1 < g->columnCount(); ++c) {
      auto* li = g->itemAtPosition(r, c);
      auto* ni = g->itemAtPosition(r, c + 1);
      auto* label = li ? qobject_cast<QLabel*>(li->widget()) : nullptr;
      if (label && ni && ni->widget()) label->setBuddy(ni->widget());
    }
}

// A null label leaves column 0 empty; check boxes use this because they carry their own caption.
// The label gets the control's parent, so both live on the same page.
void Row(QGridLayout* g, int row, const char* label, QWidget* w) {
  if (label) {
    auto* l = new QLabel(QString::fromUtf8(label), w->parentWidget());
    g->addWidget(l, row, 0);
  }
  g->addWidget(w, row, 1);
}

// Binds the edit to one column of the current row. Since the grid uses the same data source,
// choosing a user in the grid changes what all these edits show, and typing goes into that user's
// row.
TdcDBEdit* UserEdit(QWidget* parent, TDataSource* ds, const char* name, const char* field, const char* mask,
                    const char* hint) {
  auto* e = MaskEdit(parent, name, mask, hint);
  e->SetDataSource(ds);
  e->SetDataField(field);
  return e;
}
}  // namespace

TfSetup::TfSetup(TDMCallCenter& dm, QWidget* parent)
    : QDialog(parent),
      dm_(dm),
      userInfo_(std::make_unique<TtxtDataset>(nullptr)),
      instanceInfo_(std::make_unique<TtxtDataset>(nullptr)),
      dsUser_(std::make_unique<TDataSource>(nullptr)),
      dsInstance_(std::make_unique<TDataSource>(nullptr)),
      dsRouting_(std::make_unique<TDataSource>(nullptr)) {
  setObjectName(QStringLiteral("fSetup"));
  setWindowTitle(QStringLiteral("Telvanto Setup"));
  auto* v = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("PageControl1"));
  v->addWidget(pages_, 1);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("btOk"));
  ok->setDefault(true);
  auto* cancel = buttons->addButton(QStringLiteral("Abbruch"), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("btCancel"));
  connect(ok, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  v->addWidget(buttons);
  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(QStringLiteral("StatusBar1"));
  v->addWidget(statusBar_);

  // The order matters here. The tables must have their fields before the pages bind to them, the
  // pages must exist before the filter is installed on their widgets and before ReadSettings fills
  // them, and UpdateEnabling needs a current user row to judge by.
  SetupUserFields();
  SetupInstanceFields();
  BuildGeneralPages();
  BuildUserPage();
  BuildProPage();
  // Long hints go to the status bar.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  ReadSettings();
  UpdateEnabling();
  pages_->setCurrentIndex(0);
}

TfSetup::~TfSetup() {
  // Cancel (or an OK that failed): routing edits are dropped and the table
  // is read from its file again, read-only, instead of being saved later.
  if (callserver::MultiInstance && !okDone_) {
    // An exception leaving a destructor would end the program, so a failure is shown to the user
    // instead.
    try {
      TtxtDataset& routing = dm_.Routing();
      // A row still being edited is not yet part of the posted changes; it is cancelled first so
      // that Changed() and Close() deal with posted rows alone.
      if (routing.State() == dsEdit || routing.State() == dsInsert) routing.Cancel();
      const bool wasOpen = routing.Active();
      if (routing.Changed()) {
        // Without a table name the close has nothing to save to.
        const std::string full = routing.FullTableName();
        routing.SetFullTableName("");
        routing.Close();
        // The name goes back after the close, so that the Open below reads the same file again.
        routing.SetFullTableName(full);
      }
      // Turning read-only on is also what saves the table in btOkClick. It therefore comes after
      // the changes have been dropped.
      routing.SetReadOnly(routingWasReadOnly_);
      // The table is reopened only if it was open before and had to be closed above; an unchanged
      // table stays open as it is.
      if (wasOpen && !routing.Active()) routing.Open();
    } catch (const std::exception& e) {
      callserver::ShowDialogError(e);
    }
  }
  // The controls go before the data sources they are bound to.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

bool TfSetup::eventFilter(QObject* watched, QEvent* e) {
  // Both mouse and keyboard users get the hint. The search climbs from the inner part to its
  // parents and stops at the first tooltip or at the dialog itself. The event is only observed,
  // since the base class result is returned.
  if (e->type() == QEvent::Enter || e->type() == QEvent::FocusIn) {
    // The hint of the control or of the control an inner part belongs to.
    for (auto* w = qobject_cast<QWidget*>(watched); w && w != this; w = w->parentWidget())
      if (!w->toolTip().isEmpty()) {
        statusBar_->showMessage(w->toolTip());
        break;
      }
  }
  return QDialog::eventFilter(watched, e);
}

// Defines the user table that ReadSettings fills and btOkClick reads. The stored values stay in
// the form of the ini file, such as seconds or 0 and 1, and the text handlers translate them for
// display and typing. Fields are looked up only after Open.
void TfSetup::SetupUserFields() {
  auto& defs = userInfo_->FieldDefs();
  defs.Add("ID", ftInteger, 0, true);
  defs.Add("Callback", ftString, 40);
  defs.Add("USE_MSN", ftString, 20);
  defs.Add("Name", ftString, 20);
  defs.Add("Tage", ftString, 20);
  defs.Add("Von", ftDateTime);
  defs.Add("Bis", ftDateTime);
  // Seconds held as text: they are typed as minutes ":" seconds, and an
  // integer field would refuse the ":" key.
  defs.Add("Limit", ftString, 10);
  defs.Add("Used", ftString, 10);
  defs.Add("Summe", ftString, 10);
  defs.Add("CallThrough", ftInteger);
  defs.Add("CallTo", ftString, 40);
  defs.Add("CB_MSN", ftString, 20);
  defs.Add("CB_Mode", ftInteger);
  defs.Add("CB_Force", ftInteger);
  defs.Add("CB_USE_MSN", ftString, 20);
  // Keeps the rows in order of user number.
  userInfo_->SetIndexFieldNames("ID");
  userInfo_->Open();
  auto field = [this](const char* name) { return userInfo_->FieldByName(name); };
  const std::pair<const char*, const char*> labels[] = {
      {"Callback", "Identifikation (Handy-Nummer)"}, {"USE_MSN", "Ab. MSN"}, {"Tage", "Callback-Tage"},
      {"Limit", "Zeitlimit"}, {"Used", "verbraucht"}, {"Summe", "Total"}, {"CallThrough", "Direkt ?"},
      {"CallTo", "Rückruf auf"}, {"CB_MSN", "Extra MSN"}, {"CB_Mode", "Extra Modus"},
      {"CB_Force", "kein dynamisches Callback"}};
  for (const auto& [f, l] : labels) field(f)->SetDisplayLabel(text::Utf8ToCp1252(l));
  // User 3 shows as "#3"; the stored value remains the plain number, which UpdateEnabling and
  // btOkClick read.
  field("ID")->OnGetText = [](TField* f, std::string& text, bool) {
    text = f->IsNull() ? std::string() : "#" + std::to_string(f->AsInteger());
  };
  // The three text columns hold plain seconds. A stored "125" shows as "2:05", and typing "3:00"
  // stores 180. Because of that, code that calls AsInteger or SetAsInteger works in seconds and
  // bypasses the clock form.
  for (const char* name : {"Limit", "Used", "Summe"}) {
    field(name)->OnGetText = [](TField* f, std::string& text, bool) {
      text = callserver::SecondsToClockText(StrToIntDef(f->AsString(), 0));
    };
    field(name)->OnSetText = [](TField* f, const std::string& text) {
      f->SetAsInteger(callserver::ClockTextToSeconds(text));
    };
  }
  // An emptied time field becomes null and shows as empty, while 00:00 is a real value and shows
  // as such. Other text must pass ParseTimeText, whose exception leaves the field unchanged.
  for (const char* name : {"Von", "Bis"}) {
    field(name)->OnGetText = [](TField* f, std::string& text, bool) {
      text = f->IsNull() ? std::string() : TimeText(f->AsDateTime());
    };
    field(name)->OnSetText = [](TField* f, const std::string& text) {
      if (text.empty())
        f->Clear();
      else
        f->SetAsDateTime(ParseTimeText(text));
    };
  }
  // These three fields decide which controls are usable, so their set handlers call UpdateEnabling
  // at once instead of waiting for a change of row.
  for (const char* name : {"CallThrough", "CB_Force", "CB_Mode"}) {
    // The two flags need a fixed text of "1" or "0" to match the values of their check boxes, with
    // null shown as "0". CB_Mode keeps its normal text, since its combo box maps the numbers 0 to
    // 3 itself.
    const bool flag = std::string(name) != "CB_Mode";
    if (flag)
      field(name)->OnGetText = [](TField* f, std::string& text, bool) {
        text = !f->IsNull() && f->AsInteger() == 1 ? "1" : "0";
      };
    field(name)->OnSetText = [this](TField* f, const std::string& text) {
      f->SetAsInteger(StrToIntDef(text, 0));
      UpdateEnabling();
    };
  }
  dsUser_->SetDataSet(userInfo_.get());
  // A null field means that the whole record changed, for example by moving to another user.
  // Changes to a single field are ignored here because the set handlers above cover those that
  // matter.
  dsUser_->OnDataChange = [this](TDataSource*, TField* f) {
    if (!f) UpdateEnabling();
  };
}

// Defines one row per instance for the adapter grid. Without multi-instance operation the table
// stays empty, because ReadSettings adds rows only in that mode.
void TfSetup::SetupInstanceFields() {
  auto& defs = instanceInfo_->FieldDefs();
  defs.Add("ID", ftInteger, 0, true);
  defs.Add("MSN", ftString, 20);
  defs.Add("Adapter", ftInteger);
  defs.Add("Cross", ftInteger);
  defs.Add("Active", ftInteger);
  instanceInfo_->SetIndexFieldNames("ID");
  instanceInfo_->Open();
  // Hidden from the grid but still needed: btOkClick appends this number to the key names when it
  // writes the row.
  instanceInfo_->FieldByName("ID")->SetVisible(false);
  instanceInfo_->FieldByName("MSN")->SetDisplayLabel("aktive MSN");
  instanceInfo_->FieldByName("Adapter")->SetDisplayLabel("Adapter #");
  instanceInfo_->FieldByName("Cross")->SetDisplayLabel("abgehende Adapter #");
  instanceInfo_->FieldByName("Active")->SetDisplayLabel("Aktiv");
  // The grid draws this column as a check box with the values 1 and 0, so null and any other
  // number must read as "0".
  instanceInfo_->FieldByName("Active")->OnGetText = [](TField* f, std::string& text, bool) {
    text = !f->IsNull() && f->AsInteger() == 1 ? "1" : "0";
  };
  dsInstance_->SetDataSet(instanceInfo_.get());
}

// Builds the two pages whose controls are not bound to a table. ReadSettings fills them by name
// and btOkClick reads them back by name, so a new control needs a line in both.
void TfSetup::BuildGeneralPages() {
  auto* general = new QWidget(pages_);
  general->setObjectName(QStringLiteral("TSGeneral"));
  auto* g = new QGridLayout(general);
  int r = 0;
  Row(g, r++, "aktive &MSN (Standard MSN für Callthrough)",
      MaskEdit(general, "EditMSN1", "#*#",
               "Hier geben Sie die Telefonnummer ein auf die Telvanto reagieren soll (Ohne Vorwahl)"));
  Row(g, r++, nullptr,
      Check(general, "CBPassWord", "Passwort immer verlangen",
            "Das Passwort benötigen Sie nur, wenn Sie nicht sicher sind, wer Ihr Handy verwendet"));
  Row(g, r++, nullptr,
      Check(general, "CBActivate", "Telvanto beim Start aktivieren",
            "Soll Telvanto beim Start des Programmes aktiviert sein ?"));
  auto* anlage = Check(general, "CBAnlage", "Betrieb an einer Telefonanlage");
  Row(g, r++, nullptr, anlage);
  auto* amt = MaskEdit(general, "EditAmt", "#*#");
  Row(g, r++, "Amt-Vorwahl", amt);
  // Switching the option off also empties the prefix, so OK then stores an empty one. ReadSettings
  // sets the prefix after this check box, or the handler could wipe it, and sets the enabling
  // itself because toggled is not sent when the state stays the same.
  connect(anlage, &QCheckBox::toggled, this, [amt](bool on) {
    amt->setEnabled(on);
    if (!on) amt->SetText("");
  });
  Row(g, r++, nullptr,
      Check(general, "CBCapiDTMF", "DTMF Erkennung durch CAPI", "DTMF Erkennung durch den CAPI-Treiber oder durch Telvanto"));
  Row(g, r++, nullptr,
      Check(general, "CBQuickCallback", "Quick Callback", "Quick Callback nur bei Problemen deaktivieren"));
  auto* buffer = Combo(general, "CBBuffer", "Ein Veränderung der Puffergröße kann bei Problemen mit dem CAPI helfen");
  // The position in this list is what the ini file stores, 0 to 2, so reordering the entries would
  // change the meaning of existing settings.
  buffer->SetItems({text::Utf8ToCp1252("Klein ( schnell, kann zu Abstürzen führen)"), text::Utf8ToCp1252("Mittel ( normale Übertragung )"),
                    text::Utf8ToCp1252("Groß ( mehr Echo, aber kompatibel )")});
  Row(g, r++, "&Puffergröße", buffer);
  Row(g, r++, nullptr,
      Check(general, "CBDynamic", "Flexibles Callback/Callthrough",
            "deaktivieren Sie diesen Punkt nur, wenn Sie Probleme mit der Callback-Funktion haben."));
  // The empty row below the controls takes the spare height and keeps them together at the top.
  g->setRowStretch(r, 1);
  SetBuddies(g);
  pages_->addTab(general, QString::fromUtf8("Anschluss Einstellungen"));

  auto* options = new QWidget(pages_);
  options->setObjectName(QStringLiteral("TSOptions2"));
  auto* o = new QGridLayout(options);
  r = 0;
  Row(o, r++, "Trenn-Tasten",
      MaskEdit(options, "EditDisconnect", "{#,;*,;#}*{#,;*,;#}",
               "Über diese Tatstenkombination, kann eine Weiterleitung getrennt werden."));
  Row(o, r++, "Adapter", MaskEdit(options, "EditAdapter", "{1,2,3,4,5,6,7,8,9}*#"));
  Row(o, r++, nullptr, Check(options, "CBPrivateLog", "private Verbindungsdaten", "angerufene Nummern um 3 Stellen kürzen"));
  Row(o, r++, nullptr, Check(options, "CBResetCapi", "Reset des CAPI Treibers", "Reset des CAPI-Treibers nach jeder Verbindung"));
  Row(o, r++, nullptr, Check(options, "CBBusyOnCallback", "Callback-Anforderung mit BESETZT beantworten"));
  auto* lcr = Combo(options, "CBLCRPluggin");
  lcr->SetItems(callserver::PluginNames("\\SOFTWARE\\Telvanto\\LCRPluggin"));
  Row(o, r++, "Least Cost Router", lcr);
  auto* report = Combo(options, "CBReportPluggin");
  report->SetItems(callserver::PluginNames("\\SOFTWARE\\Telvanto\\ReportPluggin"));
  Row(o, r++, "Programm zur Berichterstellung", report);
  const char* localeHint =
      "die lokale Landesvorwahl (0049) kann aus den gewählten Nummern entfernt werden und durch eine andere "
      "Ziffernkombination (0) ersetzt werden.";
  Row(o, r++, "lokale Landesvorwahl", MaskEdit(options, "EditLOCALE_COUNTRY", "*#", localeHint));
  Row(o, r++, "ersetzen mit", MaskEdit(options, "EditLOCALE_CITY", "*#", localeHint));
  o->setRowStretch(r, 1);
  SetBuddies(o);
  pages_->addTab(options, QString::fromUtf8("zusätzliche Einstellungen"));
}

// The grid on top chooses the user and the fields below edit that user. Both hang on dsUser_, so
// they share one current row and no code has to copy values between them.
void TfSetup::BuildUserPage() {
  auto* page = new QWidget(pages_);
  page->setObjectName(QStringLiteral("TSUser"));
  auto* v = new QVBoxLayout(page);
  auto* choose = new QLabel(QString::fromUtf8("&Auswahl"), page);
  v->addWidget(choose);
  gridUser_ = new TdcDBGrid(page);
  choose->setBuddy(gridUser_);
  gridUser_->setObjectName(QStringLiteral("GridUser"));
  gridUser_->SetOptions(TdcDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgRowSelect,
                                         dgAlwaysShowSelection});
  // The grid is for choosing; changes are made in the fields below, where masks and hints apply.
  gridUser_->SetReadOnly(true);
  gridUser_->SetSelected({"ID\t4\tNr", text::Utf8ToCp1252("CallThrough\t8\tCallback ?"), "Name\t14\tName",
                          "Callback\t23\tIdentifikation (Handy-Nummer)", "CB_MSN\t8\tExtra MSN",
                          text::Utf8ToCp1252("CallTo\t20\tRückruf auf")});
  // Odd and even users told apart by the colour of their number.
  gridUser_->OnCalcCellColors = [](TdcCustomDBGrid*, TField* field, TGridDrawState, bool, TdcCellFont&, QColor& brush) {
    // Applies to the number column of rows that have a number. The two colours are the same as
    // those UpdateEnabling gives EditID, so the field and its grid row match.
    if (!field || field->FieldName() != "ID" || field->IsNull()) return;
    brush = field->AsInteger() % 2 ? QColor(Qt::lightGray) : QColor(192, 192, 0);
  };
  gridUser_->SetControlType({"CallThrough;CheckBox;0;1"});  // checked: callback
  gridUser_->SetDataSource(dsUser_.get());
  gridUser_->setMinimumHeight(110);
  v->addWidget(gridUser_, 1);

  auto* box = new QWidget(page);
  auto* g = new QGridLayout(box);
  TDataSource* ds = dsUser_.get();
  auto* id = UserEdit(box, ds, "EditID", "ID", nullptr, "Anwender Nummer");
  id->SetReadOnly(true);
  g->addWidget(id, 0, 0);
  g->addWidget(new QLabel(QString::fromUtf8("Identifikation (&Handy-Nr)"), box), 0, 1);
  g->addWidget(UserEdit(box, ds, "EditCallBack", "Callback", "[*{#,-}][;*]",
                        "Die Identifikation (oder Handy-Nummer) des Anwenders, oder * um jeden Anrufer zu akzeptieren."),
               0, 2);
  g->addWidget(new QLabel(QString::fromUtf8("&Name"), box), 0, 3);
  g->addWidget(UserEdit(box, ds, "EditName", "Name", nullptr, "Name des Anwenders"), 0, 4);
  g->addWidget(new QLabel(QString::fromUtf8("Ab. MSN"), box), 1, 1);
  g->addWidget(UserEdit(box, ds, "EditUse_Msn", "USE_MSN", nullptr, "Abgehende MSN für diesen Anwender."), 1, 2);
  g->addWidget(new QLabel(QString::fromUtf8("Callback &Tage"), box), 1, 3);
  g->addWidget(UserEdit(box, ds, "EditTage", "Tage", kDaysMask, "Die Tage an denen Callback günstiger ist (- für keine)."),
               1, 4);
  g->addWidget(new QLabel(QString::fromUtf8("&Von"), box), 2, 1);
  auto* von = UserEdit(box, ds, "EditVon", "Von", kTimeMask, "Ab dieser Uhrzeit ist Callback günstiger, oder 00:00.");
  // Five characters are the full "hh:mm" form that TimeText shows.
  von->SetMaxLength(5);
  g->addWidget(von, 2, 2);
  g->addWidget(new QLabel(QString::fromUtf8("&Bis"), box), 2, 3);
  auto* bis = UserEdit(box, ds, "EditBis", "Bis", kTimeMask, "Bis zu dieser Uhrzeit ist Callback günstiger, oder 00:00.");
  bis->SetMaxLength(5);
  g->addWidget(bis, 2, 4);
  g->addWidget(new QLabel(QString::fromUtf8("Zeitlimit in min.:"), box), 3, 1);
  g->addWidget(UserEdit(box, ds, "EditLimit", "Limit", nullptr, "Das Zeitlimit für Anwender #1, oder 0 für kein Limit."),
               3, 2);
  g->addWidget(new QLabel(QString::fromUtf8("davon verbraucht:"), box), 3, 3);
  g->addWidget(UserEdit(box, ds, "EditUsed", "Used", nullptr,
                        "Die Min. wurden vom Limit bereits verbraucht. Rücksetzen mit 0."),
               3, 4);
  g->addWidget(new QLabel(QString::fromUtf8("Total:"), box), 4, 1);
  g->addWidget(UserEdit(box, ds, "EditSumme", "Summe", nullptr, "Diese Zeit wurde mit Telvanto weitervermittelt."), 4, 2);
  auto* callThrough = new TDBCheckBox(box);
  callThrough->setObjectName(QStringLiteral("EditCallthrough"));
  callThrough->setText(QString::fromUtf8("   Rückruf (Callback) aktivieren ?"));
  callThrough->setToolTip(QString::fromUtf8("Hier aktivieren Sie den Callback-Modus für diesen Anwender"));
  // The values are reversed on purpose of the field: CallThrough 0 means callback, so a ticked box
  // stores 0 and an unticked one stores 1. The grid column above uses the same reversed pair.
  callThrough->SetValueChecked("0");
  callThrough->SetValueUnchecked("1");
  callThrough->SetDataSource(ds);
  callThrough->SetDataField("CallThrough");
  g->addWidget(callThrough, 4, 3, 1, 2);
  g->addWidget(new QLabel(QString::fromUtf8("Extranummer (Rückruf oder Direktruf)"), box), 5, 1);
  g->addWidget(UserEdit(box, ds, "EditCallTo", "CallTo", "#*{#,-}", "Hier geben Sie die Zielnummer für den Extra Modus ein."),
               5, 2);
  g->addWidget(new QLabel(QString::fromUtf8("Extra MSN"), box), 5, 3);
  g->addWidget(UserEdit(box, ds, "EditCB_MSN", "CB_MSN", "#*#",
                        "Über die Extra MSN und den Extra Modus können unterschiedliche Rufvarianten aktiviert werden. "
                        "Die Extra MSN MUSS sich von der Standard MSN unterscheiden."),
               5, 4);
  g->addWidget(new QLabel(QString::fromUtf8("Extra Modus"), box), 6, 1);
  auto* mode = Combo(box, "EditCB_Mode",
                     "Über den Extra Modus wird die Funktion ausgwählt, die beim Anruf auf der Extra MSN ausgeführt "
                     "werden soll");
  // With a map list the text before the tab is shown and the one after it is stored: choosing the
  // first entry puts 1 into CB_Mode. The order of entries is therefore free, but the numbers are
  // not.
  mode->SetMapList(true);
  mode->SetItems({text::Utf8ToCp1252("Rückruf auf Extra-Nummer\t1"), "Direktruf im Callback-Verfahren\t2",
                  "Direktruf im CallThrough-Verfahren\t3", "Extra-Nummer ignorieren\t0"});
  mode->SetDataSource(ds);
  mode->SetDataField("CB_Mode");
  g->addWidget(mode, 6, 2);
  auto* force = new TDBCheckBox(box);
  force->setObjectName(QStringLiteral("EditCB_Force"));
  force->setText(QString::fromUtf8("Flexibles Callback"));
  force->setToolTip(QString::fromUtf8("Hier können Sie das flexible Callback für diesen Anwender ausschalten"));
  // Reversed like CallThrough: ticked stores 0, and 1 switches flexible callback off, which makes
  // UpdateEnabling disable the days and times.
  force->SetValueChecked("0");
  force->SetValueUnchecked("1");
  force->SetDataSource(ds);
  force->SetDataField("CB_Force");
  g->addWidget(force, 6, 3, 1, 2);
  g->addWidget(new QLabel(QString::fromUtf8("Ab. Callb. MSN"), box), 7, 1);
  g->addWidget(UserEdit(box, ds, "EditCB_USE_MSN", "CB_USE_MSN", "#*#", "Abgehende MSN für den Rückruf an diesen Anwender."),
               7, 2);
  SetBuddies(g);
  mode->setMinimumWidth(220);
  v->addWidget(box);
  pages_->addTab(page, QString::fromUtf8("Anwender Information"));
}

// The page is built in both modes, but it gets a tab and access to the routing table only with
// several instances.
void TfSetup::BuildProPage() {
  tsPro_ = new QWidget(pages_);
  tsPro_->setObjectName(QStringLiteral("TSPro"));
  auto* v = new QVBoxLayout(tsPro_);
  v->addWidget(new QLabel(QString::fromUtf8("Adapter Konfiguration"), tsPro_));
  auto* instances = new TdcDBGrid(tsPro_);
  instances->setObjectName(QStringLiteral("GridInstance"));
  instances->SetControlType({"Active;CheckBox;1;0"});
  instances->SetDataSource(dsInstance_.get());
  v->addWidget(instances, 1);
  v->addWidget(new QLabel(QString::fromUtf8("MSN Routing"), tsPro_));
  auto* nav = new TDBNavigator(tsPro_);
  nav->setObjectName(QStringLiteral("NavRouting"));
  nav->SetVisibleButtons(TButtonSet{nbInsert, nbDelete, nbPost, nbCancel});
  v->addWidget(nav);
  auto* routing = new TdcDBGrid(tsPro_);
  routing->setObjectName(QStringLiteral("GridRouting"));
  v->addWidget(routing, 1);
  if (callserver::MultiInstance) {
    TtxtDataset& table = dm_.Routing();
    // The state is noted before the table is made writable, so that the destructor can restore it.
    // From here on, edits in the grid go into the table held by TDMCallCenter and not into a copy.
    routingWasReadOnly_ = table.ReadOnly();
    table.SetReadOnly(false);
    dsRouting_->SetDataSet(&table);
    routing->SetSelected({"Adapter\t8\tAdapter #", "MSN_extern\t16\texterne MSN", "MSN_intern\t16\tinterne MSN"});
    routing->SetDataSource(dsRouting_.get());
    nav->SetDataSource(dsRouting_.get());
    pages_->addTab(tsPro_, QString::fromUtf8("Telvanto Pro Einstellungen"));
  } else {
    // Without a tab the page is still a child of the tab widget and would appear on top of it when
    // the dialog is shown.
    tsPro_->hide();
  }
}

// Fills controls and tables from the ini file, with a default for each missing value. It runs
// once, from the constructor, since it appends rows and does not clear old ones.
void TfSetup::ReadSettings() {
  std::unique_ptr<TSecIniFile> ini = dm_.NewSecIniFile();
  auto edit = [this](const char* name) { return Control<TdcDBEdit>(name); };
  auto check = [this](const char* name) { return Control<QCheckBox>(name); };
  edit("EditMSN1")->SetText(ini->ReadString(kInit, kMsn, ""));
  check("CBPassWord")->setChecked(ini->ReadBool(kInit, kPwAlways, true));
  check("CBActivate")->setChecked(ini->ReadBool(kInit, kActivateOnStart, false));
  check("CBAnlage")->setChecked(ini->ReadBool(kInit, kBetriebAnlage, false));
  check("CBCapiDTMF")->setChecked(ini->ReadBool(kInit, kCapiDtmf, false));
  check("CBQuickCallback")->setChecked(ini->ReadBool(kInit, kQuickCallback, true));
  // The stored number is used directly as the list position; without one, the third and largest
  // buffer is selected.
  Control<TdcDBComboBox>("CBBuffer")->SetItemIndex(ini->ReadInteger(kInit, kBufferSize, 2));
  check("CBDynamic")->setChecked(ini->ReadBool(kInit, kDynamicCallback, true));
  edit("EditDisconnect")->SetText(ini->ReadString(kInit, kDisconnect, "**"));
  edit("EditAdapter")->SetText(ini->ReadString(kInit, "ADAPTER1", "1"));
  // The engine masks private numbers unless told otherwise: the same default
  // here, or an untouched OK would switch masking off.
  check("CBPrivateLog")->setChecked(ini->ReadBool(kInit, kPrivateLog, true));
  check("CBResetCapi")->setChecked(ini->ReadBool(kInit, kResetCapi, false));
  check("CBBusyOnCallback")->setChecked(ini->ReadBool(kInit, kBusyOnCallback, false));
  // The file holds the plug-in's name, so it has to be searched for in the list read from the
  // registry. If the name is not found, the position stays at -1 and nothing is selected.
  for (const auto& [name, key] : {std::pair{"CBLCRPluggin", kLcrPluggin}, std::pair{"CBReportPluggin", kReportPluggin}}) {
    auto* combo = Control<TdcDBComboBox>(name);
    const std::string stored = ini->ReadString(kInit, key, "NONE");
    combo->SetItemIndex(-1);
    const auto& items = combo->Items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == stored) combo->SetItemIndex(static_cast<int>(i));
  }
  edit("EditLOCALE_COUNTRY")->SetText(ini->ReadString(kInit, kLocaleCountry, ""));
  edit("EditLOCALE_CITY")->SetText(ini->ReadString(kInit, kLocaleCity, ""));
  if (callserver::MultiInstance) {
    // Instances count from 1. With nothing stored, instance 2 gets the general MSN, adapter 2,
    // outgoing adapter 2 and is active. The general MSN must already be in its edit field, because
    // it is read from there.
    for (int n = 1; n <= dm_.InstanceCount(); ++n) {
      const std::string s = std::to_string(n);
      instanceInfo_->Append();
      instanceInfo_->FieldByName("ID")->SetAsInteger(n);
      instanceInfo_->FieldByName("MSN")->SetAsString(ini->ReadString(kInit, kMsnN + s, edit("EditMSN1")->Text()));
      instanceInfo_->FieldByName("Adapter")->SetAsInteger(ini->ReadInteger(kInit, kAdapterN + s, n));
      instanceInfo_->FieldByName("Cross")->SetAsInteger(ini->ReadInteger(kInit, kCrossN + s, n));
      instanceInfo_->FieldByName("Active")->SetAsInteger(ini->ReadInteger(kInit, kActiveN + s, 1));
      instanceInfo_->Post();
    }
    instanceInfo_->First();
  }
  const bool anlage = check("CBAnlage")->isChecked();
  edit("EditAmt")->SetText(anlage ? ini->ReadString(kInit, kAmtNr, "") : std::string());
  edit("EditAmt")->setEnabled(anlage);
  for (int n = 1; n <= dm_.UserCount(); ++n) {
    const std::string section = CallBackSection(n);
    // The value may hold two numbers separated by a semicolon. "123;456" puts "123" into Callback
    // and offers "456" as the default for CallTo; a CallTo key of its own takes precedence.
    // Without a semicolon the whole text is the Callback value and the default is empty.
    const std::string callBack = ini->ReadString(section, kCallBack, "");
    const std::size_t semi = callBack.find(';');
    const std::string callToDefault = semi == std::string::npos ? std::string() : callBack.substr(semi + 1);
    TReadValues read{ini->ReadString(section, kUsed, "0"), ini->ReadString(section, kSumme, "0"),
                     ini->ReadString(section, kCallTo, callToDefault)};
    userInfo_->Append();
    userInfo_->FieldByName("ID")->SetAsInteger(n);
    userInfo_->FieldByName("Callback")->SetAsString(callBack.substr(0, semi));
    userInfo_->FieldByName("USE_MSN")->SetAsString(ini->ReadString(section, kUseMsn, "").substr(0, 10));
    userInfo_->FieldByName("Name")->SetAsString(ini->ReadString(section, kName, ""));
    userInfo_->FieldByName("Tage")->SetAsString(ini->ReadString(section, kTage, kDefaultDays));
    userInfo_->FieldByName("Von")->SetAsDateTime(ini->ReadTime(section, kVon, 0));
    userInfo_->FieldByName("Bis")->SetAsDateTime(ini->ReadTime(section, kBis, 0));
    userInfo_->FieldByName("Limit")->SetAsInteger(ini->ReadInteger(section, kLimit, 0));
    userInfo_->FieldByName("Used")->SetAsInteger(StrToIntDef(read.used, 0));
    userInfo_->FieldByName("Summe")->SetAsInteger(StrToIntDef(read.summe, 0));
    userInfo_->FieldByName("CallThrough")->SetAsInteger(ini->ReadInteger(section, kCallThrough, 0));
    userInfo_->FieldByName("CallTo")->SetAsString(read.callTo);
    userInfo_->FieldByName("CB_MSN")->SetAsString(ini->ReadString(section, kCbMsn, ""));
    userInfo_->FieldByName("CB_Mode")->SetAsInteger(ini->ReadInteger(section, kCbMode, 0));
    userInfo_->FieldByName("CB_Force")->SetAsInteger(ini->ReadInteger(section, kCbForce, 0));
    userInfo_->FieldByName("CB_USE_MSN")->SetAsString(ini->ReadString(section, kCbUseMsn, ""));
    userInfo_->Post();
    // Remembers the three values as they were at opening. btOkClick compares against them to tell
    // what the user changed from what a call changed in the meantime.
    asRead_[n] = read;
  }
  userInfo_->First();
}

void TfSetup::UpdateEnabling() {
  // The data source can report changes while the table is being set up, before there is a row to
  // judge by.
  if (!userInfo_->Active() || userInfo_->IsEmpty()) return;
  const int callThrough = userInfo_->FieldByName("CallThrough")->AsInteger();
  const int mode = userInfo_->FieldByName("CB_Mode")->AsInteger();
  const int force = userInfo_->FieldByName("CB_Force")->AsInteger();
  // Callback applies when CallThrough is 0 or the extra mode is 2. With CallThrough 1 and mode 1
  // the days and times are disabled, yet the callback MSN is enabled by the test for mode 1. With
  // CallThrough 0 and CB_Force 1 the days and times are disabled and the MSN remains usable.
  const bool callback = callThrough == 0 || mode == 2;
  for (const char* name : {"EditTage", "EditVon", "EditBis"})
    if (auto* e = Control<TdcDBEdit>(name)) e->setEnabled(callback && force != 1);
  if (auto* e = Control<TdcDBEdit>("EditCB_USE_MSN")) e->setEnabled(callback || mode == 1);
  if (auto* id = Control<TdcDBEdit>("EditID")) {
    // Odd numbers get grey and even ones the other colour, as in the grid, so it is visible which
    // user the fields belong to.
    const int n = userInfo_->FieldByName("ID")->AsInteger();
    QPalette p = id->palette();
    p.setColor(QPalette::Base, n % 2 ? QColor(Qt::lightGray) : QColor(192, 192, 0));
    id->setPalette(p);
  }
}

// accept() and reject() both end in done(), so saving is tied to this one place. If saving fails,
// the return skips QDialog::done and the dialog stays open with the entries still in it.
void TfSetup::done(int r) {
  if (r == QDialog::Accepted) {
    if (!callserver::RunDialogHandler(nullptr, [this] { btOkClick(); })) return;
    // Set only after a successful save; otherwise the destructor treats the routing edits as
    // cancelled and drops them.
    okDone_ = true;
  }
  QDialog::done(r);
}

void TfSetup::btOkClick() {
  // 1: everything typed is posted and converted before the file is touched:
  // a bad value stops here with the file as it was.
  for (TdcDBEdit* e : findChildren<TdcDBEdit*>())
    if (e->hasFocus() || e->Surface()->hasFocus()) e->clearFocus();
  // The edit with the focus was left just before, so that its text is in the record by now.
  // Posting then completes the row; without it, the last change would be missing from the table.
  for (TtxtDataset* t : {userInfo_.get(), instanceInfo_.get()})
    if (t->State() == dsEdit || t->State() == dsInsert) t->Post();
  if (callserver::MultiInstance) {
    // Only posts the open row here. The table is saved in the last step, after the ini file has
    // been written.
    TtxtDataset& routing = dm_.Routing();
    if (routing.State() == dsEdit || routing.State() == dsInsert) routing.Post();
  }
  auto edit = [this](const char* name) { return Control<TdcDBEdit>(name)->Text(); };
  auto check = [this](const char* name) { return Control<QCheckBox>(name)->isChecked(); };
  // Gives the selected text, or an empty text when nothing is selected, so an index of -1 does not
  // reach the item list.
  auto comboText = [this](const char* name) {
    auto* c = Control<TdcDBComboBox>(name);
    const int i = c->ItemIndex();
    return i >= 0 && i < static_cast<int>(c->Items().size()) ? c->Items()[static_cast<std::size_t>(i)] : std::string();
  };
  const int adapter = StrToIntDef(edit("EditAdapter"), 1);
  // A copy of one user row, so the writing below no longer depends on the table's cursor or its
  // handlers. The rows are filled by position: the order of members here must match the order of
  // values in push_back, or values land in the wrong place.
  struct TUserRow {
    int id;
    std::string callBack, useMsn, name, tage;
    TDateTime von, bis;
    int limit, used, summe, callThrough;
    std::string callTo, cbMsn;
    int cbMode, cbForce;
    std::string cbUseMsn;
  };
  std::vector<TUserRow> users;
  for (userInfo_->First(); !userInfo_->Eof(); userInfo_->Next()) {
    auto f = [this](const char* n) { return userInfo_->FieldByName(n); };
    users.push_back({f("ID")->AsInteger(), f("Callback")->AsString(), f("USE_MSN")->AsString(), f("Name")->AsString(),
                     f("Tage")->AsString(), f("Von")->AsDateTime(), f("Bis")->AsDateTime(), f("Limit")->AsInteger(),
                     f("Used")->AsInteger(), f("Summe")->AsInteger(), f("CallThrough")->AsInteger(),
                     f("CallTo")->AsString(), f("CB_MSN")->AsString(), f("CB_Mode")->AsInteger(),
                     f("CB_Force")->AsInteger(), f("CB_USE_MSN")->AsString()});
  }
  // Reading moved the cursor past the last row; the dialog shows the first user again in case it
  // stays open after a failure.
  userInfo_->First();

  // 2: the writes, serialised with calls of other instances that update
  // USED and SUMME; the file is flushed whatever happens.
  dm_.LockShared();
  // Releases the lock on every way out, including exceptions. It is declared before the ini
  // object, so the ini object is destroyed first, while the lock is still held.
  struct Unlock {
    TDMCallCenter& dm;
    ~Unlock() { dm.UnlockShared(); }
  } unlock{dm_};
  // Created only after the lock is taken, so that the values compared below include what other
  // instances wrote before it.
  std::unique_ptr<TSecIniFile> ini = dm_.NewSecIniFile();
  try {
    ini->WriteString(kInit, kMsn, edit("EditMSN1"));
    ini->WriteBool(kInit, kPwAlways, check("CBPassWord"));
    ini->WriteBool(kInit, kActivateOnStart, check("CBActivate"));
    ini->WriteBool(kInit, kBetriebAnlage, check("CBAnlage"));
    ini->WriteString(kInit, kAmtNr, edit("EditAmt"));
    ini->WriteBool(kInit, kCapiDtmf, check("CBCapiDTMF"));
    ini->WriteBool(kInit, kQuickCallback, check("CBQuickCallback"));
    ini->WriteInteger(kInit, kBufferSize, Control<TdcDBComboBox>("CBBuffer")->ItemIndex());
    ini->WriteBool(kInit, kDynamicCallback, check("CBDynamic"));
    ini->WriteString(kInit, kDisconnect, edit("EditDisconnect"));
    ini->WriteInteger(kInit, "ADAPTER1", adapter);
    ini->WriteBool(kInit, kPrivateLog, check("CBPrivateLog"));
    ini->WriteBool(kInit, kResetCapi, check("CBResetCapi"));
    ini->WriteBool(kInit, kBusyOnCallback, check("CBBusyOnCallback"));
    ini->WriteString(kInit, kLcrPluggin, comboText("CBLCRPluggin"));
    ini->WriteString(kInit, kReportPluggin, comboText("CBReportPluggin"));
    ini->WriteString(kInit, kLocaleCountry, edit("EditLOCALE_COUNTRY"));
    ini->WriteString(kInit, kLocaleCity, edit("EditLOCALE_CITY"));
    // Each instance's values go to keys that end in its number, so instance 2 writes the same keys
    // with the suffix "2" that ReadSettings reads.
    if (callserver::MultiInstance) {
      for (instanceInfo_->First(); !instanceInfo_->Eof(); instanceInfo_->Next()) {
        const std::string n = instanceInfo_->FieldByName("ID")->AsString();
        ini->WriteString(kInit, kMsnN + n, instanceInfo_->FieldByName("MSN")->AsString());
        ini->WriteInteger(kInit, kAdapterN + n, instanceInfo_->FieldByName("Adapter")->AsInteger());
        ini->WriteInteger(kInit, kCrossN + n, instanceInfo_->FieldByName("Cross")->AsInteger());
        ini->WriteInteger(kInit, kActiveN + n, instanceInfo_->FieldByName("Active")->AsInteger());
      }
    } else {
      // With a single instance there is no grid for the outgoing adapter, so it follows the one
      // entered for incoming calls.
      ini->WriteInteger(kInit, "CROSS1", adapter);
    }
    // Values a call may have changed since the dialog opened: unless the
    // user changed them, the file's current value stays.
    std::map<int, TReadValues> current;
    // Settles the three shared values before any section is erased. Say Used was 120 at opening
    // and a call has raised it to 180 in the file: if the row still says 120, 180 is kept. If the
    // user has reset it to 0, that differs from 120 and 0 is written.
    for (const TUserRow& u : users) {
      const std::string section = CallBackSection(u.id);
      const auto it = asRead_.find(u.id);
      TReadValues now{ini->ReadString(section, kUsed, "0"), ini->ReadString(section, kSumme, "0"),
                      ini->ReadString(section, kCallTo, "")};
      TReadValues mine{std::to_string(u.used), std::to_string(u.summe), u.callTo};
      if (it != asRead_.end()) {
        // Compared as numbers, because the row holds the converted value: an unreadable text in
        // the file became 0 when it was loaded and must count as unchanged.
        if (StrToIntDef(it->second.used, 0) == u.used) mine.used = now.used;
        if (StrToIntDef(it->second.summe, 0) == u.summe) mine.summe = now.summe;
        // The key must exist, since the value may have come from the part after the semicolon in
        // the callback entry. With "123;456" and no CallTo key, "456" has to be written from the
        // row: the callback entry is saved as "123", and keeping the file's empty CallTo would
        // lose the number.
        if (it->second.callTo == u.callTo && ini->ValueExists(section, kCallTo)) mine.callTo = now.callTo;
      }
      current[u.id] = mine;
    }
    // Removes each user's section with any keys not written below. The current counters live in
    // these sections, so this must stay behind the loop that reads them.
    for (int n = 1; n <= dm_.UserCount(); ++n) ini->EraseSection(CallBackSection(n));
    for (const TUserRow& u : users) {
      const std::string section = CallBackSection(u.id);
      ini->WriteString(section, kCallBack, u.callBack);
      ini->WriteString(section, kUseMsn, u.useMsn);
      ini->WriteString(section, kName, u.name);
      ini->WriteString(section, kTage, u.tage);
      ini->WriteTime(section, kVon, u.von);
      ini->WriteTime(section, kBis, u.bis);
      ini->WriteInteger(section, kLimit, u.limit);
      // The loop above filled an entry for each of these users, so the lookup does not create an
      // empty one.
      ini->WriteString(section, kUsed, current[u.id].used);
      ini->WriteString(section, kSumme, current[u.id].summe);
      ini->WriteInteger(section, kCallThrough, u.callThrough);
      ini->WriteString(section, kCallTo, current[u.id].callTo);
      ini->WriteString(section, kCbMsn, u.cbMsn);
      ini->WriteInteger(section, kCbMode, u.cbMode);
      ini->WriteInteger(section, kCbForce, u.cbForce);
      ini->WriteString(section, kCbUseMsn, u.cbUseMsn);
    }
  } catch (...) {
    // What has been written so far is still flushed. A second failure in the flush is swallowed,
    // so that the plain throw passes on the original exception.
    try {
      ini->UpdateFile();
    } catch (...) {
      // The first failure is the one the user is told (rethrown below).
    }
    throw;
  }
  // Stands outside the try block, so a failure to write the file goes straight to done(), and the
  // routing table is then not saved either.
  ini->UpdateFile();
  // 3: the routing table is saved under the lock by making it read-only.
  if (callserver::MultiInstance) dm_.Routing().SetReadOnly(true);
}
