/*
 * Implements the phone book editor, a dialog that works directly on the engine's shared phone
 * table. Opening it makes the table writable, hooks its posting and filtering, and switches the
 * call centre off; a user list chooses whose entries the grid shows. Names can be recorded and
 * played over the telephone through the dialogue's two callbacks. Because table, engine and
 * dialogue outlive the editor, CloseDown must take every hook back, save the table and restore the
 * listening state, in that order. User actions run inside RunDialogHandler, so that a failure is
 * shown instead of escaping into Qt.
 */
#include "callserver/tf_edit_verzeichnis.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "callserver/call_dialogue.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_exception_scope.h"
#include "callserver/dm_call_center.h"
#include "callserver/telvanto_local_class.h"
#include "callserver/tf_show_log.h"
#include "callserver/ui_services.h"
#include "capi/capi20_handler.h"
#include "controls/db_navigator.h"
#include "controls/std_db_grid.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/component/stream.h"
#include "platform/text.h"
#include "texttable/dial_string.h"
#include "texttable/file_data.h"
#include "texttable/txt_dataset.h"

namespace {
constexpr std::uint8_t kServiceSpeech = 1;

TColumn Column(const char* field, const char* title) {
  TColumn c;
  c.FieldName = field;
  c.Title.Caption = text::Utf8ToCp1252(title);
  return c;
}

// A null action still yields a button, just one without text or effect.
QToolButton* ActionButton(QWidget* parent, QAction* action, const char* name) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  if (action) b->setDefaultAction(action);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  return b;
}

// Runs each step; a failure is shown and the next step runs all the same.
void Step(const std::function<void()>& f) { callserver::RunDialogHandler(nullptr, f); }
}  // namespace

TfEditVerzeichnis::TfEditVerzeichnis(TfMain& engine, QAction* recStart, QAction* recStop, QAction* recPlay,
                                     QWidget* parent)
    : QDialog(parent),
      engine_(engine),
      phone_(engine.DataModule().Phone()),
      dsPhone_(std::make_unique<TDataSource>(nullptr)) {
  setObjectName(QStringLiteral("fEditVerzeichnis"));
  setWindowTitle(QStringLiteral("Telefonverzeichnis bearbeiten"));
  auto* v = new QVBoxLayout(this);
  auto* bar1 = new QHBoxLayout();
  speedButton1_ = new QToolButton(this);
  speedButton1_->setObjectName(QStringLiteral("SpeedButton1"));
  speedButton1_->setText(QString::fromUtf8("Schließen"));
  speedButton1_->setToolTip(QString::fromUtf8("Telefonverzeichnis schließen"));
  connect(speedButton1_, &QToolButton::clicked, this, [this] { accept(); });
  bar1->addWidget(speedButton1_);
  navigator_ = new TDBNavigator(this);
  navigator_->setObjectName(QStringLiteral("DBNavigator1"));
  const char* hints[] = {"Erster Datensatz",     "Einen Datensatz zurück", "Einen Datensatz weiter",
                         "Letzter Datensatz",    "Datensatz einfügen",     "Datensatz löschen",
                         "Datensatz bearbeiten", "Änderungen bestätigen",  "Änderungen aufheben",
                         "Daten aktualisieren"};
  // The button value indexes the hints, so their order must follow TNavigateBtn.
  for (int b = nbFirst; b <= nbRefresh; ++b)
    navigator_->Button(static_cast<TNavigateBtn>(b))->setToolTip(QString::fromUtf8(hints[b]));
  bar1->addWidget(navigator_);
  bar1->addStretch();
  v->addLayout(bar1);

  auto* bar2 = new QHBoxLayout();
  bar2->addWidget(ActionButton(this, recStart, "btRecStart"));
  bar2->addWidget(ActionButton(this, recStop, "btRecStop"));
  acCallRec_ = new QAction(QStringLiteral("Anrufen"), this);
  acCallRec_->setObjectName(QStringLiteral("acCallRec"));
  acCallRec_->setToolTip(QString::fromUtf8("Telefon-Verbindung für die Sprachaufname"));
  connect(acCallRec_, &QAction::triggered, this,
          [this] { callserver::RunDialogHandler(editCallNr_, [this] { acCallRecExecute(); }); });
  bar2->addSpacing(8);
  bar2->addWidget(ActionButton(this, acCallRec_, "btCallRec"));
  editCallNr_ = new QLineEdit(this);
  editCallNr_->setObjectName(QStringLiteral("EditCallNr"));
  bar2->addWidget(editCallNr_);
  bar2->addWidget(ActionButton(this, recPlay, "btRecPlay"));
  bar2->addStretch();
  v->addLayout(bar2);

  cbUser_ = new QComboBox(this);
  cbUser_->setObjectName(QStringLiteral("CBUser"));
  cbUser_->setEditable(false);
  // The activated signal comes from a choice by the user, not from setCurrentIndex. That is why
  // FormShow calls CBUserChange itself.
  connect(cbUser_, &QComboBox::activated, this,
          [this] { callserver::RunDialogHandler(nullptr, [this] { CBUserChange(); }); });
  v->addWidget(cbUser_);

  grid_ = new TDBGrid(this);
  grid_->setObjectName(QStringLiteral("DBGrid1"));
  std::vector<TColumn> columns = {Column("DialCode", "Vanity-Code"), Column("MatchCode", "Suchcode"),
                                  Column("DirectDial", "Kurz-T."),    Column("Name", ""),
                                  Column("Telefon0", "Telefon Nr"),  Column("Telefon1", "Handy Nr"),
                                  Column("Telefon2", "Privat Nr"),   Column("UserID", "Gültig für")};
  // The columns are addressed by position: 0 is DialCode, which cannot be typed in, and 7 is
  // UserID, hidden because the filter shows one user's entries at a time. Reordering the list
  // means adjusting these indexes.
  columns[0].ReadOnly = true;
  columns[0].Color = palette().color(QPalette::Window);
  columns[0].Title.FontColor = Qt::blue;
  columns[7].Visible = false;
  grid_->SetColumns(std::move(columns));
  grid_->OnTitleClick = [this](TDBGrid*, TColumn& c) {
    callserver::RunDialogHandler(grid_, [&] { DBGrid1TitleClick(c); });
  };
  grid_->installEventFilter(this);
  v->addWidget(grid_, 1);
  resize(760, 420);

  // Qt has no idle action update: the call action follows the number and
  // the line every 100 ms.
  auto* update = new QTimer(this);
  connect(update, &QTimer::timeout, this, [this] { acCallRecUpdate(); });
  update->start(100);
  acCallRecUpdate();

  // FormCreate.
  if (auto* d = engine_.Dialogue()) d->StopPrompts();
  // The former handler is kept before it is replaced, because CheckDirectDial calls it and
  // CloseDown puts it back. Saved after the replacement, it would be this handler again and call
  // itself without end.
  savedBeforePost_ = phone_.BeforePost;
  phone_.BeforePost = [this](TDataSet* ds) { CheckDirectDial(ds); };
  // Write access is set before Open; CloseDown goes the other way, closing first and then making
  // the table read-only.
  phone_.SetReadOnly(false);
  phone_.Open();
}

// The table and dialogue callbacks capture this object, so they have to be removed before it is
// gone.
TfEditVerzeichnis::~TfEditVerzeichnis() { CloseDown(); }

void TfEditVerzeichnis::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // A dialog can be shown more than once. A second FormShow would record the inactive state that
  // the editor itself has set as the one to restore.
  if (shown_) return;
  shown_ = true;
  callserver::RunDialogHandler(nullptr, [this] { FormShow(); });
}

bool TfEditVerzeichnis::eventFilter(QObject* watched, QEvent* e) {
  if (watched == grid_ && e->type() == QEvent::FocusIn && phone_.Active()) {
    // DBGrid1Enter: typing starts in the match code.
    for (int dc = 0; dc < grid_->ColumnCount(); ++dc)
      if (TField* f = grid_->GetColField(dc); f && f->FieldName() == "MatchCode") grid_->SetSelectedIndex(dc);
  }
  // The event is only observed and goes on to the grid as usual.
  return QDialog::eventFilter(watched, e);
}

void TfEditVerzeichnis::FormShow() {
  engine_.CapiVerbindung1().HangUp();
  // Read before the next line switches listening off; CloseDown restores this value.
  wasActive_ = engine_.Active();
  engine_.SetCallCenterActive(false);
  dsPhone_->SetDataSet(&phone_);
  grid_->SetDataSource(dsPhone_.get());
  navigator_->SetDataSource(dsPhone_.get());
  phone_.Refresh();
  if (auto* d = engine_.Dialogue()) {
    // The dialogue asks for the wave by passing an empty or reusable buffer to fill, and hands
    // over a finished recording through the second callback.
    d->OnPlay = [this](std::vector<std::uint8_t>& stream) { PlayEntryName(stream); };
    d->OnRecorded = [this](const std::vector<std::uint8_t>& stream) { StoreEntryName(stream); };
  }
  cbUser_->clear();
  // Item 0 stands for user number 0, so the user at list position i appears as item i + 1.
  cbUser_->addItem(QStringLiteral("<Gemeinsames Verzeichnis>"));
  {
    // The engine lock covers the reading of the user table. The block ends before CBUserChange,
    // which takes the lock itself.
    std::lock_guard lock(engine_.EngineLock());
    TtxtDataset& users = engine_.UserInfo();
    for (int i = 0; i < users.ListCount(); ++i) {
      const TFileData* rec = users.RecordAt(i, false);
      // A missing record still gets an item, such as "3: " with no name, so that the item
      // positions keep matching the record positions.
      const std::string name = rec ? rec->Value(users.FieldDefs().IndexOf("Name")).GetAsText() : std::string();
      cbUser_->addItem(text::Cp1252ToQString(std::to_string(i + 1) + ": " + name));
    }
  }
  // The filter reads selectedUser_ at each call, so switching users takes a new value and a
  // Refresh, not a new filter.
  phone_.OnFilterRecord = [this](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("UserID")->AsInteger() == selectedUser_;
  };
  phone_.SetFiltered(true);
  cbUser_->setCurrentIndex(0);
  CBUserChange();
}

void TfEditVerzeichnis::CBUserChange() {
  // Guards against re-entry while a change is in progress. Both ways out have to clear the flag,
  // or the list would stop reacting.
  if (inUserChange_) return;
  inUserChange_ = true;
  const int item = cbUser_->currentIndex();
  try {
    // The pending entry is posted while the old user is still selected. If posting fails, the
    // exception skips the lines below and selectedUser_ keeps its old value.
    if (phone_.State() == dsEdit || phone_.State() == dsInsert) phone_.Post();
    int user = 0;
    if (item > 0) {
      std::lock_guard lock(engine_.EngineLock());
      TtxtDataset& users = engine_.UserInfo();
      // Item 3 means record 2, whose ID becomes the user number. A missing record or an ID without
      // digits gives 0, the shared directory.
      const TFileData* rec = users.RecordAt(item - 1, false);
      if (rec) user = std::atoi(rec->Value(users.FieldDefs().IndexOf("ID")).GetAsText().c_str());
    }
    // Must be set before Refresh, since the filter compares against it.
    selectedUser_ = user;
    engine_.DataModule().SetPhoneBookUser(user);
    phone_.Refresh();
    phone_.First();
    phone_.Resync({});
  } catch (...) {
    if (selectedUser_ >= 0 && selectedUser_ < cbUser_->count()) cbUser_->setCurrentIndex(selectedUser_);
    inUserChange_ = false;
    // Passed on so that the surrounding RunDialogHandler shows the error.
    throw;
  }
  // The item at the position of the user number.
  if (selectedUser_ >= 0 && selectedUser_ < cbUser_->count()) cbUser_->setCurrentIndex(selectedUser_);
  inUserChange_ = false;
}

// Runs before each post. A direct-dial code outside 0 to 99, or one that another entry already
// has, is cleared, and the entry is posted without it rather than refused. If entry 5 has code 12
// and entry 8 is given 12 as well, entry 8 loses it.
void TfEditVerzeichnis::CheckDirectDial(TDataSet* ds) {
  if (savedBeforePost_) savedBeforePost_(ds);
  TField* dd = ds->FieldByName("DirectDial");
  if (dd->IsNull()) return;
  const int code = dd->AsInteger();
  if (code < 0 || code > 99) {
    dd->Clear();
    return;
  }
  const auto& defs = phone_.FieldDefs();
  const int ddIdx = defs.IndexOf("DirectDial"), idIdx = defs.IndexOf("ID");
  const std::string ownId = ds->FieldByName("ID")->AsString();
  for (const auto& obj : phone_.Records()) {
    const auto* rec = dynamic_cast<const TFileData*>(obj.get());
    if (!rec || rec->Value(ddIdx).IsNull()) continue;
    if (rec->Value(ddIdx).GetAsText() != std::to_string(code)) continue;
    // The stored state of the entry being edited may hold the same code, so a record with its own
    // ID is no conflict.
    if (rec->Value(idIdx).GetAsText() == ownId) continue;
    dd->Clear();
    return;
  }
}

void TfEditVerzeichnis::DBGrid1TitleClick(TColumn& column) {
  phone_.SetIndexFieldNames(TitleClickSortOrder(column.FieldName, phone_.IndexFieldNames()));
}

void TfEditVerzeichnis::acCallRecExecute() {
  // The state is set before dialling, so the call already finds the engine in recording mode.
  engine_.SetDialogState(callserver::dsRecording);
  engine_.CapiVerbindung1().Dial(NormalizeNumber(text::QStringToCp1252(editCallNr_->text())), "", kServiceSpeech);
  if (auto* d = engine_.Dialogue()) d->StopPrompts();
}

void TfEditVerzeichnis::acCallRecUpdate() {
  // The action needs at least two characters left after normalising and an idle line, so it cannot
  // start a second call over a running one.
  acCallRec_->setEnabled(NormalizeNumber(text::QStringToCp1252(editCallNr_->text())).size() >= 2 &&
                         engine_.CapiVerbindung1().GetCallState() == lsIdle);
}

void TfEditVerzeichnis::PlayEntryName(std::vector<std::uint8_t>& stream) {
  TMemoryStream wave;
  engine_.DataModule().LoadNameWave(wave);
  stream.resize(static_cast<std::size_t>(wave.Size()));
  if (!stream.empty()) {
    // Reading starts at the current position, which need not be the start after loading.
    wave.SetPosition(0);
    wave.ReadBuffer(stream.data(), static_cast<std::int64_t>(stream.size()));
    return;
  }
  // No recording yet: the match code is spelled instead.
  if (auto* d = engine_.Dialogue()) d->SpeakText(callserver::TLeg::Caller, phone_.FieldByName("MatchCode")->AsString());
}

void TfEditVerzeichnis::StoreEntryName(const std::vector<std::uint8_t>& stream) {
  TMemoryStream wave;
  if (!stream.empty()) wave.WriteBuffer(stream.data(), static_cast<std::int64_t>(stream.size()));
  // Writing left the position at the end; it goes back so that saving starts with the first byte.
  // An empty recording is passed on as an empty wave.
  wave.SetPosition(0);
  engine_.DataModule().SaveNameWave(wave);
}

// OK, Escape and the window's close button all arrive here, because accept and reject call done.
// Returning early therefore keeps the dialog open whichever way it was being closed.
void TfEditVerzeichnis::done(int r) {
  // A pending entry is posted while the direct-dial check still guards it;
  // when it cannot be posted the editor stays open with the entry.
  if (phone_.State() == dsEdit || phone_.State() == dsInsert) {
    if (!callserver::RunDialogHandler(grid_, [this] { phone_.Post(); })) return;
  }
  QDialog::done(r);
}

// Runs once, also from the destructor, where no exception may escape; the steps that can fail are
// therefore wrapped one by one, and a failed save does not keep the later ones from running.
void TfEditVerzeichnis::CloseDown() {
  if (closedDown_) return;
  closedDown_ = true;
  TDMCallCenter& dm = engine_.DataModule();
  Step([&] {
    // An entry left pending (the editor closed without done) is dropped
    // rather than posted unchecked.
    if (phone_.State() == dsEdit || phone_.State() == dsInsert) phone_.Cancel();
  });
  // Follows the Cancel above, so the direct-dial check stays in place as long as an entry is
  // pending.
  phone_.BeforePost = savedBeforePost_;
  Step([&] {
    phone_.SetFiltered(false);
    phone_.OnFilterRecord = nullptr;
  });
  if (auto* d = engine_.Dialogue()) {
    d->OnPlay = nullptr;
    d->OnRecorded = nullptr;
  }
  // The data source is a member and is destroyed before the child widgets, so grid and navigator
  // have to let go of it first.
  grid_->SetDataSource(nullptr);
  navigator_->SetDataSource(nullptr);
  // Replaces whatever order a title click left, before the table is saved.
  Step([&] { phone_.SetIndexFieldNames("UserID;DialCode"); });
  Step([&] {
    // Taken outside the try block: if locking itself fails, there is nothing to unlock. A failed
    // save releases the lock and is then shown by Step.
    dm.LockShared();
    try {
      phone_.SaveTable();
    } catch (...) {
      dm.UnlockShared();
      throw;
    }
    dm.UnlockShared();
  });
  Step([&] {
    phone_.Close();
    phone_.SetReadOnly(true);
  });
  // Announced after saving, so that whoever reloads finds the new entries.
  Step([&] { callserver::CheckStatus(dm.GetLocalClass()->SettingsChanged(), "SettingsChanged"); });
  // Copied to a local because the queued call below can run after this object is destroyed; that
  // call captures just the engine pointer and this value.
  const bool wasActive = wasActive_;
  Step([&] {
    engine_.SetCallCenterActive(wasActive);
    engine_.CapiVerbindung1().HangUp();
  });
  // The reload just posted applies "activate on start" again: once it has
  // run, listening is put back as it was when the editor opened.
  TfMain* engine = &engine_;
  // With the engine as context object, Qt drops the queued call if the engine is destroyed first.
  QMetaObject::invokeMethod(
      &engine_, [engine, wasActive] { GuardedCall([&] { engine->SetCallCenterActive(wasActive); }); },
      Qt::QueuedConnection);
}
