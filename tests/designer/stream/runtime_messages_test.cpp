/*
 * Messages of the run-time layer are looked up by key in a string list, formatted with an optional
 * argument and passed to a replaceable hook. The tests install a hook for a limited scope to
 * record what would be shown, then check that nested hooks unwind in order and that the default
 * handler answers without a user.
 */
#include <gtest/gtest.h>

#include "designer/stream/runtime_messages.h"
#include "platform/component/strings.h"

namespace {

// One recorded call of the hook. The start values for type and help differ from those expected
// below, so a field left unset would be noticed.
struct Shown {
  std::string text;
  TMsgDlgType type = TMsgDlgType::mtCustom;
  TMsgDlgButtons buttons;
  int help = -1;
};

TEST(RuntimeMessages, ShowsTheTextOfTheKeyAsAnErrorWithOk) {
  std::vector<Shown> shown;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int help) {
    shown.push_back({text.Cp1252(), type, buttons, help});
    return static_cast<int>(mrOk);
  });
  TStringList messages;
  messages.SetText("RenameError=Umbenennen fehlgeschlagen: %s\r\nPlain=Kein Argument\r\nPercent=100% fertig\r\n");

  struct Case {
    const char* key;
    std::string arg;
    std::string expected;
  };
  const Case cases[] = {
      {"RenameError", "Query1", "Umbenennen fehlgeschlagen: Query1"},
      {"renameerror", "", "Umbenennen fehlgeschlagen: %s"},  // keys without regard to case; no argument, no formatting
      {"Plain", "x", "Kein Argument"},
      {"Percent", "x", "100% fertig"},  // a text the formatter refuses is shown as written
      {"Missing", "x", "Unknown Error [Missing]"},
  };
  for (const Case& c : cases) ShowRuntimeMessage(messages, c.key, c.arg);
  // This has to stop the test on a mismatch, because the loop below uses one index for both the
  // recorded calls and the cases.
  ASSERT_EQ(shown.size(), std::size(cases));
  for (std::size_t i = 0; i < shown.size(); ++i) {
    SCOPED_TRACE(cases[i].key);
    EXPECT_EQ(shown[i].text, cases[i].expected);
    EXPECT_EQ(shown[i].type, TMsgDlgType::mtError);
    EXPECT_EQ(shown[i].buttons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    EXPECT_EQ(shown[i].help, 0);
  }
}

TEST(RuntimeMessages, TheScopedHookRestoresThePreviousOne) {
  int outer = 0, inner = 0;
  ScopedShowMessageHook first([&](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) { return ++outer, mrOk; });
  {
    ScopedShowMessageHook second([&](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) { return ++inner, mrOk; });
    // Only the innermost hook is called; it does not pass the message on, so outer stays at 0
    // until the block ends.
    ShowRuntimeError("a");
  }
  ShowRuntimeError("b");
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 1);
}

TEST(RuntimeMessages, TheHeadlessDefaultAnswersTheDefaultButton) {
  using B = TMsgDlgBtn;
  EXPECT_EQ(DefaultShowMessage("t", TMsgDlgType::mtError, {B::mbOK}, 0), mrOk);
  EXPECT_EQ(DefaultShowMessage("t", TMsgDlgType::mtConfirmation, {B::mbYes, B::mbNo}, 0), mrYes);
  // The answer depends on the buttons offered: Yes is taken when present, otherwise No comes
  // before Cancel, and a lone Cancel is answered with Cancel.
  EXPECT_EQ(DefaultShowMessage("t", TMsgDlgType::mtConfirmation, {B::mbNo, B::mbCancel}, 0), mrNo);
  EXPECT_EQ(DefaultShowMessage("t", TMsgDlgType::mtWarning, {B::mbCancel}, 0), mrCancel);
  // An empty hook does not stop the run-time layer's own messages.
  ScopedShowMessageHook empty(nullptr);
  // Installing a null hook still leaves something callable in place, so a message can be sent
  // without a check.
  EXPECT_TRUE(static_cast<bool>(ShowMessageHook));
  EXPECT_NO_THROW(ShowRuntimeError("headless"));
}

}  // namespace
