// The call server's settings form as the controls see it: thirteen masked
// edits and the combos, the user page bound to a file-backed table, driven
// by keys and clicks offscreen.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "controls/combo_box.h"
#include "controls/db_edit.h"
#include "controls/intl.h"
#include "edit_fixture.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/text.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace controlstest;

// Hours are 0 or 1 plus a digit, or 2 plus 0 to 4; then a colon, a minute ten from 0 to 5 and a
// last digit. The outer braces also admit a single 0. For 07:45 the keys 0 and 7 are enough to
// bring the colon, so the user types four digits.
const char* const kTimeMask = "{{{0,1}#,2{0,1,2,3,4}}:{0,1,2,3,4,5}#,0}";
// Either a lone "-" or a list of two-letter days, divided by semicolon or comma. In the mask a
// semicolon makes the next character literal, hence ";;" and ";,". Letters take the mask's case:
// typed "mo,di" becomes "Mo,Di".
const char* const kDaysMask = "{-,{S{a,o},M{o,i},D{i,o},Fr}*[{{;;},{;,}}[{S{a,o},M{o,i},D{i,o},Fr}]]}";

// Column lines of the table file, closed by "~". The sixteen columns fix the order of the values
// in the rows that SetUp writes, so a column added here needs a value in both rows. The 20 of Name
// comes back as the edit's MaxLength.
const char* const kUserHeader =
    "ID:I:0:Sort:\r\nCallback:C:40::\r\nUSE_MSN:C:10::\r\nName:C:20::\r\nTage:C:20::\r\nVon:D:0::\r\n"
    "Bis:D:0::\r\nLimit:I:0::\r\nUsed:I:0::\r\nSumme:I:0::\r\nCallThrough:I:0::\r\nCallTo:C:40::\r\n"
    "CB_MSN:C:20::\r\nCB_Mode:I:0::\r\nCB_Force:I:0::\r\nCB_USE_MSN:C:20::\r\n~\r\n";
// The settings form's edits: name, mask, bound field ("" = unbound).
struct EditSpec {
  const char* name;
  const char* mask;
  // Must not be null: SetUp reads its first character to decide on binding, and the first test
  // compares it with DataField().
  const char* field;
};
// SetUp builds one edit from each row, and the name serves as both object name and key in edits_.
// The first six rows stay unbound, the other seven are bound. A new row also changes the count of
// 13 that the first test expects.
const EditSpec kEdits[] = {
    {"EditMSN1", "#*#", ""},
    {"EditAmt", "#*#", ""},
    {"EditDisconnect", "{#,;*,;#}*{#,;*,;#}", ""},
    {"EditAdapter", "{1,2,3,4,5,6,7,8,9}*#", ""},
    {"EditLOCALE_COUNTRY", "*#", ""},
    {"EditLOCALE_CITY", "*#", ""},
    {"EditCallBack", "[*{#,-}][;*]", "Callback"},
    {"EditTage", kDaysMask, "Tage"},
    {"EditVon", kTimeMask, "Von"},
    {"EditBis", kTimeMask, "Bis"},
    {"EditCallTo", "#*{#,-}", "CallTo"},
    {"EditCB_MSN", "#*#", "CB_MSN"},
    {"EditCB_USE_MSN", "#*#", "CB_USE_MSN"},
};

// Gives each test its own temporary folder with a two-user table, a data source on it and a shown
// dialog whose controls are bound to that source. The table stands on the first user, Hans, when a
// test begins. Tests type into the controls, then look at the texts, the table's state, the beeps
// and, through Reread, the saved file.
class SettingsForm : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    std::string tmpl = (std::filesystem::temp_directory_path() / "tvctl.XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the string has to be writable and
    // holds the real folder name afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl + "/";
    // The stream is a temporary that ends with this statement, so the file is flushed and closed
    // before Open reads it. Hans has CB_Mode 2, which a combo item stores; Eva has 9, which none
    // does.
    std::ofstream(dir_ + "UserInfo.tlk", std::ios::binary)
        << kUserHeader << "1,0171,,Hans,Mo;Di,,,0,0,0,1,0301,,2,0,,\r\n"
        << "2,0172,,Eva,-,,,0,0,0,0,,,9,0,,\r\n";

    table_ = component::MakeOwned<TtxtDataset>();
    table_->SetDatabaseName(dir_);
    table_->SetTableName("UserInfo.tlk");
    table_->SetIndexFieldNames("ID");
    table_->Open();
    table_->First();
    // Von and Bis are edited as "hh:nn".
    for (const char* name : {"Von", "Bis"}) {
      TField* f = table_->FieldByName(name);
      // A null time has to give an empty text; formatting it would show a time that nobody
      // entered.
      f->OnGetText = [](TField* sender, std::string& text, bool) {
        text = sender->IsNull() ? std::string() : FormatDateTime("hh:nn", sender->AsDateTime());
      };
      // The reverse of OnGetText: an emptied edit makes the field null again, and "07:45" is
      // parsed to a time.
      f->OnSetText = [](TField* sender, const std::string& text) {
        if (text.empty())
          sender->Clear();
        else
          sender->SetAsDateTime(StrToTime(text));
      };
    }
    source_ = component::MakeOwned<TDataSource>();
    source_->SetDataSet(table_.get());

    for (const auto& spec : kEdits) {
      auto* edit = dialog_.Add(new TdcDBEdit(&dialog_));
      edit->setObjectName(spec.name);
      edit->Picture().SetPictureMask(spec.mask);
      if (*spec.field) {
        edit->SetDataSource(source_.get());
        edit->SetDataField(spec.field);
      }
      edits_[spec.name] = edit;
    }
    // Five characters are exactly "hh:nn".
    edits_["EditVon"]->SetMaxLength(5);
    edits_["EditBis"]->SetMaxLength(5);
    name_ = dialog_.Add(new TdcDBEdit(&dialog_));
    name_->setObjectName("EditName");
    name_->SetDataSource(source_.get());
    name_->SetDataField("Name");

    buffer_ = dialog_.Add(new TdcDBComboBox(&dialog_));
    buffer_->setObjectName("CBBuffer");
    buffer_->SetStyle(csDropDownList);
    buffer_->SetItems({text::Utf8ToCp1252("Klein ( schnell, kann zu Abstürzen führen)"), "Mittel ( normale \xDC" "bertragung )",
                       text::Utf8ToCp1252("Groß ( mehr Echo, aber kompatibel )")});
    mode_ = dialog_.Add(new TdcDBComboBox(&dialog_));
    mode_->setObjectName("EditCB_Mode");
    mode_->SetStyle(csDropDownList);
    // Each item is a shown text, a tab and the stored value. The field's 2 therefore shows
    // "Direktruf im Callback-Verfahren", and choosing the last item stores 0.
    mode_->SetMapList(true);
    mode_->SetItems({text::Utf8ToCp1252("Rückruf auf Extra-Nummer\t1"), "Direktruf im Callback-Verfahren\t2",
                     "Direktruf im CallThrough-Verfahren\t3", "Extra-Nummer ignorieren\t0"});
    mode_->SetDataSource(source_.get());
    mode_->SetDataField("CB_Mode");
    lcr_ = dialog_.Add(new TdcDBComboBox(&dialog_));
    lcr_->setObjectName("CBLCRPluggin");
    lcr_->SetStyle(csDropDownList);
    lcr_->SetItems({"NONE", "TlkReport.TlkSimpleRouter"});
    lcr_->SetItemIndex(1);

    dialog_.ShowAndActivate();
    // Tests compare absolute beep counts, so counting starts only after the form has been built
    // and shown.
    gui::ResetMessageBeepCount();
  }

  // The source goes before the table it points to, and an open edit is cancelled before the table
  // is freed. The folder is removed last, when no table works on it any more.
  void TearDown() override {
    dialog_.hide();
    source_.reset();
    if (table_->Active()) table_->Cancel();
    table_.reset();
    std::filesystem::remove_all(dir_);
  }

  void Focus(TdcCustomMaskEdit* e) {
    // The keyboard focus belongs to the inner Surface widget, which is also where the tests send
    // their keys. Processing events lets the focus change take effect before the first key.
    e->Surface()->setFocus();
    QApplication::processEvents();
  }

  // The table read afresh from its file.
  component::Owned<TtxtDataset> Reread() {
    auto fresh = component::MakeOwned<TtxtDataset>();
    fresh->SetDatabaseName(dir_);
    fresh->SetTableName("UserInfo.tlk");
    fresh->SetIndexFieldNames("ID");
    fresh->Open();
    fresh->First();
    return fresh;
  }

  // Ends in a slash, so file names are appended directly.
  std::string dir_;
  TestDialog dialog_;
  component::Owned<TtxtDataset> table_;
  component::Owned<TDataSource> source_;
  // Holds only the masked edits from kEdits, not name_, which has no mask. The pointers do not
  // own: the edits are children of dialog_.
  std::map<std::string, TdcDBEdit*> edits_;
  TdcDBEdit* name_ = nullptr;
  TdcDBComboBox* buffer_ = nullptr;
  TdcDBComboBox* mode_ = nullptr;
  TdcDBComboBox* lcr_ = nullptr;
};

TEST_F(SettingsForm, ControlsCarryTheirNamesMasksAndItems) {
  int masked = 0;
  for (const auto& spec : kEdits) {
    auto* e = dialog_.findChild<TdcDBEdit*>(spec.name);
    ASSERT_NE(e, nullptr) << spec.name;
    EXPECT_EQ(e->Picture().PictureMask(), spec.mask);
    EXPECT_TRUE(e->MaskInUse());
    EXPECT_EQ(e->DataField(), spec.field);
    ++masked;
  }
  EXPECT_EQ(masked, 13);
  EXPECT_EQ(dialog_.findChild<TdcDBComboBox*>("CBBuffer")->Items().size(), 3u);
  // The bound edits show the first user.
  EXPECT_EQ(edits_["EditCallBack"]->Text(), "0171");
  EXPECT_EQ(edits_["EditTage"]->Text(), "Mo;Di");
  EXPECT_EQ(edits_["EditCallTo"]->Text(), "0301");
  EXPECT_EQ(name_->Text(), "Hans");
  EXPECT_EQ(mode_->Text(), "Direktruf im Callback-Verfahren");
  EXPECT_EQ(lcr_->Text(), "TlkReport.TlkSimpleRouter");
  // A string field gives its size as MaxLength.
  EXPECT_EQ(name_->MaxLength(), 20);
}

// Follows typing from key to file: the masks accept, complete or refuse keys, the first accepted
// one puts the table into edit state, and the saved values are read back by a second table. The
// beep count runs on through the test, one for each refused key.
TEST_F(SettingsForm, KeysGiveTheTextsAndCaretPlaces) {
  TdcDBEdit* callTo = edits_["EditCallTo"];
  Focus(callTo);
  EXPECT_EQ(callTo->SelLength(), 4);  // AutoSelect
  // The four characters of "0301" are selected, so the first key replaces them instead of adding
  // to them.
  Type(callTo->Surface(), "0711-12");
  EXPECT_EQ(callTo->Text(), "0711-12");
  EXPECT_EQ(callTo->CaretPos(), 7);
  EXPECT_EQ(table_->State(), dsEdit);
  Type(callTo->Surface(), "x");
  EXPECT_EQ(callTo->Text(), "0711-12");
  EXPECT_EQ(gui::MessageBeepCount(), 1);

  TdcDBEdit* tage = edits_["EditTage"];
  Focus(tage);
  Type(tage->Surface(), "mo,di");
  EXPECT_EQ(tage->Text(), "Mo,Di");

  TdcDBEdit* von = edits_["EditVon"];
  Focus(von);
  Type(von->Surface(), "7");
  EXPECT_EQ(von->Text(), "");  // no hour starts with 7
  EXPECT_EQ(gui::MessageBeepCount(), 2);
  Type(von->Surface(), "07");
  EXPECT_EQ(von->Text(), "07:");
  EXPECT_EQ(von->CaretPos(), 3);
  Type(von->Surface(), "45");
  EXPECT_EQ(von->Text(), "07:45");
  Key(von->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_FALSE(von->Surface()->hasFocus());

  // Posted and saved: a fresh table reads the values back from the file.
  table_->Post();
  table_->SaveTable();
  auto fresh = Reread();
  EXPECT_EQ(fresh->FieldByName("CallTo")->AsString(), "0711-12");
  EXPECT_EQ(fresh->FieldByName("Tage")->AsString(), "Mo,Di");
  // The time went through text and back as a floating-point number, hence a tolerance and not
  // equality.
  EXPECT_NEAR(fresh->FieldByName("Von")->AsDateTime(), EncodeTime(7, 45, 0, 0), 1e-6);
  EXPECT_EQ(fresh->FieldByName("Name")->AsString(), "Hans");
}

// An incomplete time keeps the focus in the edit whether the user leaves by mouse or by Tab, and
// each attempt adds one message. Escape brings back the null field's empty text, which the edit
// then lets go without a third message.
TEST_F(SettingsForm, LeavingAnIncompleteBoundEditRaisesTheGermanMessage) {
  ExceptionRecorder errors;
  TdcDBEdit* von = edits_["EditVon"];
  Focus(von);
  Type(von->Surface(), "12");
  EXPECT_EQ(von->Text(), "12:");
  QTest::mouseClick(dialog_.ok, Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_EQ(errors.messages[0], kInvalidInputValueMessage);
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  // The refused exit also keeps the click from reaching the OK button.
  EXPECT_EQ(dialog_.okClicks, 0);
  EXPECT_TRUE(von->Surface()->hasFocus());
  EXPECT_EQ(von->Text(), "12:");
  EXPECT_TRUE(von->Modified());
  // All of "12:" is selected after the refusal, so the next key would replace it.
  EXPECT_EQ(von->SelLength(), 3);
  // Tab is refused the same way.
  Key(von->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_EQ(errors.messages.size(), 2u);
  EXPECT_TRUE(von->Surface()->hasFocus());
  // Escape restores the field's value.
  Key(von->Surface(), Qt::Key_Escape);
  EXPECT_EQ(von->Text(), "");
  EXPECT_FALSE(von->Modified());
  Key(von->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_FALSE(von->Surface()->hasFocus());
  EXPECT_EQ(errors.messages.size(), 2u);
  EXPECT_TRUE(table_->FieldByName("Von")->IsNull());
}

// The unbound counterpart of the test before: the exit is refused too, but only a beep tells the
// user. The expected two beeps are the refused 0 and the refused Tab; the "a" put inside the text
// gives none.
TEST_F(SettingsForm, UnboundEditRefusesExitWithABeepAndNoMessage) {
  ExceptionRecorder errors;
  TdcDBEdit* adapter = edits_["EditAdapter"];
  Focus(adapter);
  Type(adapter->Surface(), "0");
  EXPECT_EQ(adapter->Text(), "");  // 0 cannot start an adapter number
  EXPECT_EQ(gui::MessageBeepCount(), 1);
  TdcDBEdit* disconnect = edits_["EditDisconnect"];
  Focus(disconnect);
  Type(disconnect->Surface(), "*#1");
  EXPECT_EQ(disconnect->Text(), "*#1");
  // Caret after the first character with nothing selected, so "a" lands between "*" and "#".
  disconnect->SetSelection(1, 0);
  Type(disconnect->Surface(), "a");  // inside the text: let through
  EXPECT_EQ(disconnect->Text(), "*a#1");
  Key(disconnect->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(disconnect->Surface()->hasFocus());
  EXPECT_EQ(gui::MessageBeepCount(), 2);
  EXPECT_TRUE(errors.messages.empty());
}

TEST_F(SettingsForm, MappedComboShowsAndStoresThePairs) {
  Focus(mode_);
  mode_->OpenList();
  ASSERT_TRUE(mode_->ListIsDown());
  TdcPopupListbox* list = mode_->List();
  ASSERT_EQ(list->count(), 4);
  // Row 1 is the item that stores 2, the first user's CB_Mode.
  EXPECT_EQ(list->currentRow(), 1);
  list->setCurrentRow(3);
  Key(mode_->Surface(), Qt::Key_Return);
  EXPECT_FALSE(mode_->ListIsDown());
  EXPECT_EQ(mode_->Text(), "Extra-Nummer ignorieren");
  EXPECT_EQ(dialog_.okClicks, 0);  // Enter closed the list only
  Key(mode_->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  table_->Post();
  table_->SaveTable();
  auto fresh = Reread();
  EXPECT_EQ(fresh->FieldByName("CB_Mode")->AsInteger(), 0);
  // The second user's 9 is stored by no item: empty text.
  table_->Next();
  EXPECT_EQ(table_->FieldByName("CB_Mode")->AsInteger(), 9);
  EXPECT_EQ(mode_->Text(), "");
}

TEST_F(SettingsForm, SpaceFillsTheDateOfAnUnboundDateEdit) {
  // A fixed clock makes the expected date independent of the day of the run. Install hands back
  // the former clock, which is put in place again at the end so that later tests do not see this
  // one.
  auto clock = std::make_shared<ManualClock>(EncodeDateTime(2026, 12, 24, 9, 5, 0, 0));
  auto old = Clock::Install(clock);
  auto* date = dialog_.Add(new TdcDBEdit(&dialog_));
  date->SetUnboundDataType(dc::dcEdtDate);
  // The dialog is already visible, and Qt keeps a child added to a visible parent hidden until it
  // is shown itself.
  date->show();
  Focus(date);
  for (int i = 0; i < 3; ++i) Key(date->Surface(), Qt::Key_Space);
  EXPECT_EQ(date->Text(), "24.12.2026");
  Clock::Install(old);
}

}  // namespace

namespace {

// The form as a user sees it: every control has a text line's height (from
// the font) and the combo's button sits inside it at the right edge.
TEST_F(SettingsForm, ControlsAreLaidOutFromTheFontMetrics) {
  const int line = QFontMetrics(name_->font()).height();
  for (const auto& [name, edit] : edits_) {
    EXPECT_GE(edit->height(), line) << name;
    EXPECT_GE(edit->Surface()->height(), line) << name;
  }
  const QRect button = mode_->ButtonContainer()->geometry();
  EXPECT_GT(button.height(), 0);
  // QRect::right() is the last column inside the rectangle, so a button flush with the edge gives
  // width() - 1.
  EXPECT_LE(button.right(), mode_->width() - 1);
  EXPECT_GE(button.left(), mode_->width() / 2);
  // Saves a picture of the form only when the variable names a folder; the checks above do not
  // depend on it.
  if (const char* dir = std::getenv("TELVANTO_GRAB_DIR")) {
    edits_["EditVon"]->Frame().SetEnabled(true);
    dialog_.grab().save(QString::fromUtf8(dir) + QStringLiteral("/settings_form.png"));
  }
}

}  // namespace

namespace {

// Covers two separate locks, the field's and the control's own: either one drops the key and
// leaves the table browsing. Then the source is freed under the bound edits, which must forget it
// and still take input.
TEST_F(SettingsForm, ReadOnlyFieldsAndAFreedDataSource) {
  TdcDBEdit* callTo = edits_["EditCallTo"];
  table_->FieldByName("CallTo")->SetReadOnly(true);
  Focus(callTo);
  // The caret stands behind "0301" with nothing selected, so only the read-only field can be the
  // reason that the 5 does not appear.
  callTo->SetSelection(4, 0);
  Type(callTo->Surface(), "5");
  EXPECT_EQ(callTo->Text(), "0301");
  EXPECT_EQ(table_->State(), dsBrowse);  // the link's Edit honours the read-only field
  table_->FieldByName("CallTo")->SetReadOnly(false);
  name_->SetReadOnly(true);
  Focus(name_);
  Type(name_->Surface(), "x");
  EXPECT_EQ(name_->Text(), "Hans");
  EXPECT_EQ(table_->State(), dsBrowse);
  // A freed data source clears the binding; the edit goes on unbound.
  source_.reset();
  EXPECT_EQ(callTo->DataSource(), nullptr);
  EXPECT_EQ(callTo->Field(), nullptr);
  Focus(edits_["EditCB_MSN"]);
  Type(edits_["EditCB_MSN"]->Surface(), "55");
  EXPECT_EQ(edits_["EditCB_MSN"]->Text(), "55");
}

}  // namespace

namespace {

// With the program's own hook a real message box opens over the form; when
// it closes, the edit still holds the typed text and the focus.
TEST_F(SettingsForm, RealMessageBoxLeavesTheTypedText) {
  auto old = SetApplicationExceptionHook(nullptr);
  gui::InstallMessageBoxExceptionHook();
  QString shown;
  // Set before the Tab key because the box is modal: the code below waits until it closes, and its
  // own event loop runs this timer, which notes the text and accepts the box.
  QTimer::singleShot(50, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  TdcDBEdit* von = edits_["EditVon"];
  Focus(von);
  Type(von->Surface(), "12");
  Key(von->Surface(), Qt::Key_Tab);
  QApplication::processEvents();
  QApplication::processEvents();
  // Restored before the checks, so the following tests get back the hook they expect.
  SetApplicationExceptionHook(old);
  EXPECT_EQ(shown, text::Cp1252ToQString(kInvalidInputValueMessage));
  EXPECT_EQ(von->Text(), "12:");
  EXPECT_TRUE(von->Modified());
  // The form's focus widget: it has the focus again once the form is active.
  EXPECT_EQ(dialog_.focusWidget(), von->Surface());
}

}  // namespace
