// The element settings dialog: loading one element or a selection, the
// rename with its script sections, the names it never changes, the lock and
// layout boxes of several elements, and the size values.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "controls/mask_edit.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/block_form.h"
#include "designer/ui/designer_ui.h"
#include "platform/text.h"
#include "property_dialog_fixture.h"

namespace {

using propdlgtest::WhenShown;

// One message as the hook received it, with the text in code page 1252. Expected texts with
// umlauts have to be converted before comparing.
struct Shown {
  std::string text;
  TMsgDlgType type;
};

// Gives each test a band with one label of known size and a dialog run that ends with OK. Messages
// are collected instead of shown, so a test can check that one came, or that none did.
class ElementSettings : public propdlgtest::PropertyDialogTest {
protected:
  ElementSettings()
      : hook_([this](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons, int) {
          messages.push_back({text.Cp1252(), type});
          // Answering OK at once lets the code that raised the message carry on without a user.
          return static_cast<int>(mrOk);
        }) {
    designer->AllowBlockEdit = true;
    detail = Band("Detail1");
    label = Add<TBRDesignLabel>(detail, "Label1");
    // Sizes are stored in tenths of a millimetre. The dialog shows millimetres with two decimals,
    // so a left of 105 reads "10,50" and a height of 50 reads "5,00".
    label->SetSize(105, 230, 400, 50);
  }

  // Opens the dialog for element, lets edit work on it, then OK.
  void Run(TControl* element, const std::function<void(TBlockForm&)>& edit) {
    // The work on the form is registered before the dialog opens, because EditElementSettings
    // returns only after the dialog has closed. OK is clicked after edit, so edit itself must
    // leave the form open.
    WhenShown<TBlockForm>([edit](TBlockForm& form) {
      edit(form);
      form.findChild<QPushButton*>("OKButton")->click();
    });
    EXPECT_TRUE(EditElementSettings(*designer, element));
  }
  void Select(const std::vector<TControl*>& elements) {
    designer->ClearSelection();
    for (TControl* c : elements) designer->Frame()->SelectControl(c);
    // A failed ASSERT leaves only this helper. The calling test goes on with the wrong selection
    // and may report further failures.
    ASSERT_EQ(designer->SelectedCount(), static_cast<int>(elements.size()));
  }
  bool Flag(TComponent* element, const char* flag) { return designer->Addons()->GetBoolValue(element, flag); }

  std::vector<Shown> messages;
  TBRDesignBand* detail = nullptr;
  TBRDesignLabel* label = nullptr;

private:
  // Declared last so that it is destroyed first. Its callback writes to messages through this and
  // must be gone before that vector is.
  ScopedShowMessageHook hook_;
};

TEST_F(ElementSettings, OneElementShowsItsValuesAndOkWritesThem) {
  Select({label});
  Lock(label, "BlockMove");
  label->SetHint("Alt");
  label->FixBottomPosition = true;
  label->StretchHeightWithBand = true;
  Run(label, [](TBlockForm& f) {
    EXPECT_EQ(f.windowTitle(), "Einstellungen");
    EXPECT_EQ(f.NameEdit->text(), "Label1");
    EXPECT_TRUE(f.NameEdit->isEnabled());
    EXPECT_EQ(f.HintEdit->text(), "Alt");
    EXPECT_EQ(f.LeftEdit->Text(), "10,50");
    EXPECT_EQ(f.TopEdit->Text(), "23,00");
    EXPECT_EQ(f.WidthEdit->Text(), "40,00");
    EXPECT_EQ(f.HeightEdit->Text(), "5,00");
    // The move lock closes Links and Oben; unchecking it opens them.
    EXPECT_TRUE(f.BlockMoveBox->isChecked());
    EXPECT_FALSE(f.LeftEdit->isEnabled());
    EXPECT_FALSE(f.TopEdit->isEnabled());
    EXPECT_TRUE(f.WidthEdit->isEnabled());
    EXPECT_FALSE(f.BlockDeleteBox->isChecked());
    // Both switches stored: loading the second unchecks the first.
    EXPECT_FALSE(f.FixBottomBox->isChecked());
    EXPECT_TRUE(f.StretchHeightBox->isChecked());
    EXPECT_FALSE(f.StretchHeightBox->isTristate());
    // Releasing the move lock is what lets the left value below be entered and written. The resize
    // box is clicked twice, so that lock ends as it began, unset.
    f.BlockMoveBox->click();
    EXPECT_TRUE(f.LeftEdit->isEnabled());
    f.BlockResizeBox->click();
    EXPECT_FALSE(f.WidthEdit->isEnabled());
    EXPECT_FALSE(f.HeightEdit->isEnabled());
    f.BlockResizeBox->click();
    f.BlockDeleteBox->click();
    // "12,5" is millimetres and is stored as 125.
    f.LeftEdit->SetText("12,5");
    f.WidthEdit->SetText("");  // empty: left as it is
    f.HintEdit->setText("Neu");
  });
  EXPECT_DOUBLE_EQ(label->Size().Left, 125);
  EXPECT_DOUBLE_EQ(label->Size().Top, 230);
  EXPECT_DOUBLE_EQ(label->Size().Width, 400);
  EXPECT_EQ(label->Hint(), "Neu");
  EXPECT_FALSE(Flag(label, "BlockMove"));
  EXPECT_TRUE(Flag(label, "BlockDelete"));
  EXPECT_FALSE(Flag(label, "BlockResize"));
  // The unchecked box is written back on OK. An element stored with both switches therefore leaves
  // the dialog with only the stretch switch on.
  EXPECT_FALSE(label->FixBottomPosition);
  EXPECT_TRUE(label->StretchHeightWithBand);
  EXPECT_TRUE(messages.empty());
  EXPECT_TRUE(designer->Modified());
  ASSERT_EQ(designer->SelectedCount(), 1);
  EXPECT_EQ(designer->SelectedItem(0), label);
}

TEST_F(ElementSettings, WithoutBlockEditTheNameAndTheLocksStayAsTheyAre) {
  designer->AllowBlockEdit = false;
  Lock(label, "BlockDelete");
  Select({label});
  Run(label, [](TBlockForm& f) {
    EXPECT_FALSE(f.NameEdit->isEnabled());
    EXPECT_EQ(f.NameEdit->text(), "Label1");
    for (QCheckBox* box : {f.BlockChangeBox, f.BlockEditBox, f.BlockMoveBox, f.BlockResizeBox, f.BlockDeleteBox})
      EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(f.BlockDeleteBox->isChecked());
    // Disabled boxes write nothing, whatever they show.
    f.BlockDeleteBox->setChecked(false);
    // setChecked works on a disabled box too, so the boxes now differ from the stored locks.
    // Neither change may reach the element on OK.
    f.BlockMoveBox->setChecked(true);
    f.HeightEdit->SetText("8");
  });
  EXPECT_TRUE(Flag(label, "BlockDelete"));
  EXPECT_FALSE(Flag(label, "BlockMove"));
  // The missing permission covers the name and the locks, not the size: "8" is written as 80.
  EXPECT_DOUBLE_EQ(label->Size().Height, 80);
}

TEST_F(ElementSettings, SizesFollowTheReportsUnits) {
  report->WriteUnits(TBRUnit::Inches);
  // One inch is 254 stored units, so 254 reads "1,00", 127 reads "0,50" and 50.8 reads "0,20". In
  // the other direction, "3" becomes 762, compared with a tolerance because of the floating point
  // conversion.
  label->SetSize(254, 508, 127, 50.8);
  Run(label, [](TBlockForm& f) {
    EXPECT_EQ(f.LeftEdit->Text(), "1,00");
    EXPECT_EQ(f.TopEdit->Text(), "2,00");
    EXPECT_EQ(f.WidthEdit->Text(), "0,50");
    EXPECT_EQ(f.HeightEdit->Text(), "0,20");
    f.WidthEdit->SetText("3");
  });
  EXPECT_NEAR(label->Size().Width, 762, 1e-6);
  EXPECT_NEAR(label->Size().Left, 254, 1e-6);
}

TEST_F(ElementSettings, ABandShowsItsHeightOnlyAndHasNoLayoutSwitches) {
  detail->SetBandHeight(250);
  Run(detail, [](TBlockForm& f) {
    EXPECT_EQ(f.HeightEdit->Text(), "25,00");
    EXPECT_EQ(f.LeftEdit->Text(), "");
    for (auto* e : {f.LeftEdit, f.TopEdit, f.WidthEdit}) EXPECT_FALSE(e->isEnabled());
    EXPECT_TRUE(f.HeightEdit->isEnabled());
    EXPECT_FALSE(f.FixBottomBox->isEnabled());
    EXPECT_FALSE(f.StretchHeightBox->isEnabled());
    f.HeightEdit->SetText("30");
  });
  EXPECT_DOUBLE_EQ(detail->BandSize().Height, 300);
}

TEST_F(ElementSettings, PositionEditsTakeDigitsBlanksAndTheSeparatorOnly) {
  Run(label, [](TBlockForm& f) {
    f.WidthEdit->SetText("");
    // The text is typed, not set, since the filter works on key strokes. The a, the point, the
    // minus sign and the x are dropped, which leaves "12,5", stored as 125.
    QTest::keyClicks(f.WidthEdit->Surface(), "1a2.,5-x");
    EXPECT_EQ(f.WidthEdit->Text(), "12,5");
  });
  EXPECT_DOUBLE_EQ(label->Size().Width, 125);
}

TEST_F(ElementSettings, RenamingCarriesTheScriptSections) {
  // The section of the other element stands between the two of Label1. This shows that every
  // matching header is renamed while foreign sections and the script lines stay as they are.
  report->Script().SetText("[Label1.BeforePrint]\r\nx := 1\r\n[Other.BeforePrint]\r\ny := 2\r\n[Label1.AfterPrint]\r\nz := 3\r\n");
  Select({label});
  Run(label, [](TBlockForm& f) { f.NameEdit->setText("Titel"); });
  EXPECT_EQ(label->Name(), "Titel");
  EXPECT_EQ(root->FindComponent("Titel"), label);
  EXPECT_EQ(report->Script().Text(),
            "[Titel.BeforePrint]\r\nx := 1\r\n[Other.BeforePrint]\r\ny := 2\r\n[Titel.AfterPrint]\r\nz := 3\r\n");
  EXPECT_TRUE(messages.empty());
}

TEST_F(ElementSettings, ARefusedNameKeepsTheScriptsOnTheOldNameAndTheRestIsApplied) {
  Add<TBRDesignLabel>(detail, "Other");
  const std::string script = "[Label1.BeforePrint]\r\nx := 1\r\n";
  // In turn: a name starting with a digit, one already taken in the form, one with a blank, and an
  // empty one.
  for (const char* refused : {"1abc", "Other", "mit Blank", ""}) {
    SCOPED_TRACE(refused);
    report->Script().SetText(script);
    messages.clear();
    Run(label, [refused](TBlockForm& f) {
      f.NameEdit->setText(QString::fromUtf8(refused));
      f.WidthEdit->SetText("7");
    });
    EXPECT_EQ(label->Name(), "Label1");
    EXPECT_EQ(report->Script().Text(), script);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, text::Utf8ToCp1252("Ungültiger Komponentenname."));
    // The refusal stops only the rename. The width typed in the same run is still written, "7" as
    // 70.
    EXPECT_DOUBLE_EQ(label->Size().Width, 70);
    // Back to the starting width, so that the 70 expected in the next round is again the result of
    // that round.
    label->SetSizeWidth(400);
  }
}

TEST_F(ElementSettings, RowSpaceAndLabelBandAreNeverRenamed) {
  for (const char* kept : {"RowSpace", "LabelBand"}) {
    SCOPED_TRACE(kept);
    TBRDesignBand* band = Band(kept);
    report->Script().SetText(std::string("[") + kept + ".BeforePrint]\r\nx := 1\r\n");
    Select({band});
    Run(band, [](TBlockForm& f) { f.NameEdit->setText("Umbenannt"); });
    EXPECT_EQ(band->Name(), kept);
    EXPECT_EQ(report->Script().Strings(0), std::string("[") + kept + ".BeforePrint]");
    EXPECT_EQ(root->FindComponent("Umbenannt"), nullptr);
  }
  // A refused name brings a message, but for these two band names the new name is dropped
  // silently.
  EXPECT_TRUE(messages.empty());
}

TEST_F(ElementSettings, AValueThatDoesNotConvertShowsItsMessageAndLeavesTheRest) {
  Select({label});
  Run(label, [](TBlockForm& f) {
    f.LeftEdit->SetText("5");
    // Two separators make this no number. The values are written in the order left, top, width, so
    // the 5 is already stored as 50 when the top fails, and the valid 9 for the width is never
    // reached. The hint is not part of that chain and is still written.
    f.TopEdit->SetText("1,2,3");
    f.WidthEdit->SetText("9");
    f.HintEdit->setText("trotzdem");
  });
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Invalid top, left, width or height value!");
  EXPECT_EQ(messages[0].type, TMsgDlgType::mtError);
  EXPECT_DOUBLE_EQ(label->Size().Left, 50);
  EXPECT_DOUBLE_EQ(label->Size().Top, 230);
  EXPECT_DOUBLE_EQ(label->Size().Width, 400);
  EXPECT_EQ(label->Hint(), "trotzdem");
}

TEST_F(ElementSettings, SeveralElementsGetAWidthWhileTheirLocksAndSwitchesStay) {
  // The second round runs in the same form, where the elements of the first still exist, so it
  // needs names of its own.
  for (const bool allowBlockEdit : {true, false}) {
    SCOPED_TRACE(allowBlockEdit);
    designer->AllowBlockEdit = allowBlockEdit;
    auto* a = Add<TBRDesignLabel>(detail, allowBlockEdit ? "A1" : "A2");
    auto* b = Add<TBRDesignShape>(detail, allowBlockEdit ? "B1" : "B2");
    auto* c = Add<TBRDesignLabel>(detail, allowBlockEdit ? "C1" : "C2");
    // All three elements get this lock, only a gets BlockChange, and none gets BlockMove. The
    // boxes must show these cases as checked, partially checked and unchecked.
    for (auto* e : std::vector<TControl*>{a, b, c}) Lock(e, "BlockDelete");
    Lock(a, "BlockChange");
    a->FixBottomPosition = true;
    c->StretchHeightWithBand = true;
    c->SetHint("c");
    Select({a, b, c});
    Run(a, [allowBlockEdit](TBlockForm& f) {
      EXPECT_EQ(f.NameEdit->text(), "");
      EXPECT_FALSE(f.NameEdit->isEnabled());
      EXPECT_EQ(f.WidthEdit->Text(), "");
      EXPECT_EQ(f.BlockDeleteBox->checkState(), Qt::Checked);
      EXPECT_EQ(f.BlockChangeBox->checkState(), Qt::PartiallyChecked);
      EXPECT_EQ(f.BlockMoveBox->checkState(), Qt::Unchecked);
      EXPECT_EQ(f.BlockDeleteBox->isEnabled(), allowBlockEdit);
      EXPECT_EQ(f.FixBottomBox->checkState(), Qt::PartiallyChecked);
      EXPECT_EQ(f.StretchHeightBox->checkState(), Qt::PartiallyChecked);
      // The layout switches stay open in both rounds, as AllowBlockEdit governs only the lock
      // boxes.
      EXPECT_TRUE(f.FixBottomBox->isEnabled());
      f.WidthEdit->SetText("30");
    });
    for (auto* e : std::vector<TBRPrintable*>{a, b, c}) {
      EXPECT_DOUBLE_EQ(e->Size().Width, 300);
      EXPECT_TRUE(Flag(e, "BlockDelete"));
    }
    // A box left partially checked writes nothing, so each element keeps its own value and is not
    // levelled to a common one.
    EXPECT_TRUE(Flag(a, "BlockChange"));
    EXPECT_FALSE(Flag(c, "BlockChange"));
    EXPECT_TRUE(a->FixBottomPosition);
    EXPECT_FALSE(c->FixBottomPosition);
    EXPECT_TRUE(c->StretchHeightWithBand);
    EXPECT_FALSE(a->StretchHeightWithBand);
    EXPECT_EQ(a->Name(), allowBlockEdit ? "A1" : "A2");
    EXPECT_EQ(c->Name(), allowBlockEdit ? "C1" : "C2");
    EXPECT_EQ(c->Hint(), "c");
    EXPECT_EQ(designer->SelectedCount(), 3);
  }
  EXPECT_TRUE(messages.empty());
}

TEST_F(ElementSettings, SeveralElementsTakeWhatTheUserDecidedAndSkipBadValuesSilently) {
  auto* a = Add<TBRDesignLabel>(detail, "A");
  auto* b = Add<TBRDesignLabel>(detail, "B");
  Lock(a, "BlockChange");
  a->FixBottomPosition = true;
  Select({a, b});
  const double heightA = a->Size().Height, heightB = b->Size().Height;
  Run(a, [](TBlockForm& f) {
    // Setting a partially checked box to a definite state is a decision for the whole selection.
    // OK then writes it to both elements, whatever each had before.
    f.BlockChangeBox->setCheckState(Qt::Unchecked);
    f.StretchHeightBox->setCheckState(Qt::Checked);  // unchecks the other switch
    EXPECT_EQ(f.FixBottomBox->checkState(), Qt::Unchecked);
    f.HeightEdit->SetText("x");
  });
  // The same kind of bad value brings an error message when a single element is edited. With
  // several selected it is skipped without one.
  EXPECT_TRUE(messages.empty());
  for (auto* e : {a, b}) {
    EXPECT_FALSE(Flag(e, "BlockChange"));
    EXPECT_FALSE(e->FixBottomPosition);
    EXPECT_TRUE(e->StretchHeightWithBand);
  }
  // The height the user typed was no number: both keep theirs.
  EXPECT_DOUBLE_EQ(a->Size().Height, heightA);
  EXPECT_DOUBLE_EQ(b->Size().Height, heightB);
}

TEST_F(ElementSettings, ThePopupCommandOpensTheDialogAndCancelChangesNothing) {
  // Fills in the dialog callbacks, ElementSettings among them. The popup callback is replaced only
  // afterwards, so that the test's own choice is the one in force.
  InstallDesignerUi();
  ASSERT_TRUE(static_cast<bool>(DesignerDialogs().ElementSettings));
  Select({label});
  // The saved text is compared as a whole after Cancel, which also covers properties that the test
  // does not name.
  const std::string before = Saved();
  bool opened = false;
  WhenShown<TBlockForm>([&](TBlockForm& f) {
    opened = true;
    f.NameEdit->setText("Anders");
    f.WidthEdit->SetText("1");
    f.findChild<QPushButton*>("CancelButton")->click();
  });
  // The popup menu's "Einstellungen" entry (command 2).
  DesignerDialogs().ElementPopup = [](const TDesignerPopupRequest&) { return 2; };
  // The right click asks the popup callback for a command and gets 2, which opens the dialog. Both
  // the callback and the work on the form must be in place before this call.
  designer->ControlRightClicked(label, mbRight, {}, 2, 2);
  // Without this check the test would also pass if no dialog ever opened, since nothing would have
  // changed then either.
  EXPECT_TRUE(opened);
  EXPECT_EQ(label->Name(), "Label1");
  EXPECT_EQ(Saved(), before);
}

}  // namespace
