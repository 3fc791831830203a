/*
 * Feeds keys to a phone dialogue and checks the state, the deadlines and the ordered list of what
 * it asked of a fake host. The fixture tests put the dialogue into a state with Enter, send
 * characters through Keys, then compare the fields in f_ and the strings from host_.Actions().
 * Time is host_.Now, which the tests move by hand, so deadlines compare exactly. Fields outlive a
 * change of state, so a test that enters a second state first resets the input, counters or flags
 * it depends on.
 */
#include "callserver/dtmf_dialogue.h"

#include <gtest/gtest.h>

#include "callserver/dialog_state.h"
#include "fake_dialogue_host.h"

namespace {

using namespace callserver;
using Strings = std::vector<std::string>;

class DtmfDialogueTest : public ::testing::Test {
protected:
  void SetUp() override {
    host_.TargetNumberPtr = &f_.TargetNumber;
    // LastKeyTick is static, so without this reset the value of an earlier test would carry over
    // into the next one.
    TDtmfDialogue::LastKeyTick = 0;
  }
  void Keys(const std::string& keys) {
    for (char k : keys) dialogue_.HandleKey(k);
  }
  // Sets the state and nothing else: InputDigits, TargetNumber, WrongPinCount and the deadlines
  // keep what earlier keys left in them. The log is emptied so that Actions() afterwards holds
  // only what the following keys caused.
  void Enter(std::uint8_t state) {
    f_.DialogState = state;
    host_.Log.clear();
  }
  cstest::TDialogueFieldsOwner f_;
  cstest::TFakeDialogueHost host_;
  // Has to stay below f_ and host_: members are built in the order of declaration, and the
  // dialogue is built from both.
  TDtmfDialogue dialogue_{f_.Vars(), host_};
};

TEST_F(DtmfDialogueTest, EveryKeyStopsPromptsArmsIdleAndShowsTheInput) {
  Enter(dsPin);
  Keys("4");
  ASSERT_FALSE(host_.Log.empty());
  EXPECT_EQ(host_.Log.front(), "stop");
  EXPECT_EQ(f_.IdleDeadline, host_.Now + 60000);
  EXPECT_EQ(host_.LastShown, "4: 4");
  EXPECT_EQ(TDtmfDialogue::LastKeyTick.load(), host_.Now);
}

TEST_F(DtmfDialogueTest, PinRightWrongAndStar) {
  Enter(dsPin);
  // The star throws away "12", so "#" checks 1234 alone; without that the PIN would be 121234 and
  // refused.
  Keys("12*1234#");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(f_.InputDigits, "");
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now);  // the menu is announced at the next check
}

TEST_F(DtmfDialogueTest, ThreeWrongPinsHangUpTwoThenRightContinues) {
  Enter(dsPin);
  Keys("1#");
  // Actions() leaves out the "stop" that each of these keys puts into Log, so only the prompts are
  // compared.
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:WRONGPASS@500", "prompt:PASSWORD@1000"}));
  Keys("2#");
  EXPECT_EQ(f_.DialogState, dsPin);
  Keys("1234#");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  Enter(dsPin);
  // Starts the count afresh: of the three wrong PINs that follow, two are answered with WRONGPASS
  // and the third hangs up.
  f_.WrongPinCount = 0;
  Keys("1#2#3#");
  const auto a = host_.Actions();
  EXPECT_EQ(std::count(a.begin(), a.end(), "disconnect:caller"), 1);
  EXPECT_EQ(std::count(a.begin(), a.end(), "prompt:WRONGPASS@500"), 2);
}

TEST_F(DtmfDialogueTest, CallbackRequestByUserNumber) {
  Enter(dsPin);
  // "#" without digits is not taken as a wrong PIN; it opens the callback request.
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsCallbackRequest);
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:CALLBACK@500"}));
  Keys("6");
  EXPECT_EQ(f_.DialogState, dsPin);
  // "#" opens the request again, and "2" picks user 2, whose number becomes the callback number.
  // The caller is hung up on and the callback falls due 5 s later.
  Keys("#2");
  EXPECT_EQ(f_.CallbackNumber, "0892222");
  EXPECT_EQ(f_.CallbackDeadline, host_.Now + 5000);
  EXPECT_EQ(host_.Actions().back(), "disconnect:caller");
  // A user without a row returns to the PIN.
  Enter(dsCallbackRequest);
  Keys("4");
  EXPECT_EQ(f_.DialogState, dsPin);
}

TEST_F(DtmfDialogueTest, DirectDialNumberIsDialledAndAnnounced) {
  Enter(dsMainMenu);
  // The key that leaves the menu is already the first digit of the number: "1", then "23", then
  // "#" dials 123.
  Keys("1");
  EXPECT_EQ(f_.DialogState, dsDirectDial);
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:DIAL@1000"}));
  Keys("23");
  EXPECT_EQ(f_.DigitDeadline, host_.Now + 5000);
  host_.Log.clear();
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsConnected);
  // "#" ends the entry itself, so the 5 s wait for a further digit is switched off. The deadline
  // checked next opens the time in which another "#" asks for a callback.
  EXPECT_EQ(f_.DigitDeadline, 0u);
  EXPECT_EQ(f_.CallbackKeyDeadline, host_.Now + 5000);
  EXPECT_EQ(host_.Actions(), (Strings{"dial:123", "prompt:CONNECT@0", "speak:123"}));
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now + 5000);
}

TEST_F(DtmfDialogueTest, FailedDialGoesBackToTheMenu) {
  // Makes the dial fail. No callback window may stay open after that, hence the zero deadline
  // below, and the menu is due again 1 s later.
  host_.DialResult = 1;
  Enter(dsMainMenu);
  Keys("0891#");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(f_.CallbackKeyDeadline, 0u);
  EXPECT_EQ(host_.Actions().back(), "prompt:NOCONNECTION@500");
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now + 1000);
}

TEST_F(DtmfDialogueTest, ShortNumbersAreDirectDialCodes) {
  // An entry holds a name, three numbers, the direct-dial code and the name spelled on the phone
  // keys: MEIER is 63437. The two digits typed below are looked up as a code, while the three
  // digits 123 in an earlier test are dialled as they stand.
  host_.Entries = {{"MEIER", {"0301", "", ""}, 12, "63437"}};
  Enter(dsMainMenu);
  Keys("12#");
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:DIAL@1000", "directdial:12", "speak:MEIER", "dial:0301",
                                      "prompt:CONNECT@0", "speak:0301"}));
  EXPECT_EQ(f_.DialogState, dsConnected);
  Enter(dsMainMenu);
  Keys("7#");
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:DIAL@1000", "directdial:7", "prompt:0FOUND@1000"}));
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(f_.TargetNumber, "");
  Enter(dsDirectDial);
  f_.TargetNumber = "4";
  Keys("*");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
}

TEST_F(DtmfDialogueTest, TargetNumberIsCappedAt32) {
  Enter(dsMainMenu);
  Keys(std::string(40, '5'));
  EXPECT_EQ(f_.TargetNumber.size(), 32u);
}

TEST_F(DtmfDialogueTest, DisconnectCodeWithinFourSeconds) {
  Enter(dsConnected);
  Keys("*");
  host_.Now += 1000;
  Keys("*");
  EXPECT_EQ(host_.Actions(), (Strings{"disconnect:target"}));
  Enter(dsConnected);
  // Enter leaves InputDigits alone, so it is emptied here to start the code afresh.
  f_.InputDigits.clear();
  Keys("*");
  host_.Now += 5000;
  Keys("*");
  EXPECT_TRUE(host_.Actions().empty());
  // After 5 s the first star no longer counts, and the second one begins a new code instead of
  // completing the old one.
  EXPECT_EQ(f_.InputDigits, "*");
  Keys("11");  // longer than the code: emptied
  EXPECT_EQ(f_.InputDigits, "");
}

TEST_F(DtmfDialogueTest, HashWithinFiveSecondsOfTheDialTurnsIntoCallback) {
  Enter(dsMainMenu);
  Keys("0891234#");
  ASSERT_EQ(f_.DialogState, dsConnected);
  host_.Log.clear();
  host_.Now += 3000;
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsCallbackToTarget);
  EXPECT_TRUE(f_.ForceCallback);
  EXPECT_EQ(f_.CallbackNumber, "0891111");  // the user's CallTo
  EXPECT_EQ(f_.CallbackDeadline, host_.Now + 500);
  EXPECT_EQ(host_.Actions(), (Strings{"disconnect:caller", "pending"}));

  // After 6 s "#" is only a key of the disconnect code.
  Enter(dsMainMenu);
  // Still true from the first half; left so, the check for false below would fail although the
  // late "#" did nothing.
  f_.ForceCallback = false;
  Keys("0891234#");
  host_.Log.clear();
  host_.Now += 6000;
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsConnected);
  EXPECT_FALSE(f_.ForceCallback);
  EXPECT_EQ(f_.InputDigits, "#");
}

TEST_F(DtmfDialogueTest, CallbackNumberFromTheRingIsKept) {
  Enter(dsMainMenu);
  // A callback number that is already there wins over the user's CallTo, which the test above gets
  // because the field was empty.
  f_.CallbackNumber = "0171555";
  Keys("0891234#");
  host_.Now += 1000;
  Keys("#");
  EXPECT_EQ(f_.CallbackNumber, "0171555");
  EXPECT_EQ(f_.DialogState, dsCallbackToTarget);
}

// One filled number is returned as it is, wherever it stands. With several, the result is a single
// character whose code is their count, '\2' or '\3', which cannot be mistaken for a dialled digit.
// No number gives an empty string.
TEST(DtmfEntryNumber, Table) {
  using A = std::array<std::string, 3>;
  EXPECT_EQ(TDtmfDialogue::EntryNumber(A{"", "", ""}), "");
  EXPECT_EQ(TDtmfDialogue::EntryNumber(A{"1", "", ""}), "1");
  EXPECT_EQ(TDtmfDialogue::EntryNumber(A{"", "", "3"}), "3");
  EXPECT_EQ(TDtmfDialogue::EntryNumber(A{"1", "", "3"}), std::string(1, '\2'));
  EXPECT_EQ(TDtmfDialogue::EntryNumber(A{"1", "2", "3"}), std::string(1, '\3'));
}

TEST_F(DtmfDialogueTest, PhoneBookEntryWithTwoNumbersOffersTheChoice) {
  host_.Entries = {{"SCHMIDT", {"0301", "", "0303"}, -99, "7246438"}};
  Enter(dsMainMenu);
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsPhoneBook);
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now);
  host_.Log.clear();
  Keys("7246438");
  EXPECT_EQ(f_.DialogState, dsChooseNumber);
  const Strings all = host_.Actions();
  ASSERT_GE(all.size(), 6u);
  // The earlier digits of the name may log actions of their own, so only the last six are
  // compared. The size check before this keeps end() - 6 inside the list.
  const Strings tail(all.end() - 6, all.end());
  // The keys offered are the positions of the numbers, not a running count: Telefon1 is empty, so
  // the choice is 0 and 2, and key 1 leads nowhere.
  EXPECT_EQ(tail, (Strings{"speak:SCHMIDT", "prompt:CHOOSE@1000", "prompt:SPEAK\\0@500", "prompt:PhoneNo@500",
                           "prompt:SPEAK\\2@500", "prompt:PrivatNo@500"}));
  Keys("1");  // no Telefon1
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  // The same entry, key 2 dials its Telefon2.
  Enter(dsChooseNumber);
  Keys("2");
  EXPECT_EQ(f_.TargetNumber, "0303");
  EXPECT_EQ(f_.DialogState, dsConnected);
}

TEST_F(DtmfDialogueTest, PhoneBookSearchSteps) {
  host_.Entries = {{"MEIER", {"0301", "", ""}, -99, "63437"}, {"MEYER", {"0302", "", ""}, -99, "63937"}};
  Enter(dsPhoneBook);
  Keys("0");  // ignored
  EXPECT_EQ(f_.InputDigits, "");
  Keys("63");  // two hits: nothing
  EXPECT_EQ(f_.DialogState, dsPhoneBook);
  // The input is now 639, which fits MEYER (63937) but no longer MEIER (63437). "#" then dials the
  // one hit without the rest of the name.
  Keys("9");  // one, not exact: its name
  EXPECT_EQ(f_.TargetNumber, "0302");
  EXPECT_EQ(host_.Actions().back(), "speak:MEYER");
  Keys("#");
  EXPECT_EQ(f_.DialogState, dsConnected);
  EXPECT_EQ(host_.Actions().back(), "speak:0302");
  Enter(dsPhoneBook);
  f_.InputDigits.clear();
  Keys("2");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(host_.Actions().back(), "prompt:0FOUND@1000");
}

TEST_F(DtmfDialogueTest, SpokenChoiceStopsWhenThePromptsWereStopped) {
  host_.Entries = {{"X", {"1", "2", "3"}, 5, "9"}};
  host_.Missing = {"PhoneNo"};
  Enter(dsMainMenu);
  Keys("5#");
  const auto a = host_.Actions();
  EXPECT_EQ(a.back(), "prompt:SPEAK\\0@500");  // the missing file ends the sequence
}

TEST_F(DtmfDialogueTest, ExtraMenuLastNumberAndNewExtraNumber) {
  Enter(dsMainMenu);
  Keys("*");
  EXPECT_EQ(f_.DialogState, dsExtraMenu);
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now);
  Keys("0");
  EXPECT_EQ(f_.DialogState, dsConnected);
  EXPECT_EQ(host_.Actions()[0], "dial:0301234");

  Enter(dsExtraMenu);
  Keys("1");
  EXPECT_EQ(f_.DialogState, dsEnterExtraNumber);
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:XNUMBER@0", "speak:0891111"}));
  host_.Log.clear();
  Keys("0897#");
  // Each digit is spoken as it is typed; "#" stores the number for user 1 and reads it back whole.
  EXPECT_EQ(host_.Actions(), (Strings{"speak:0", "speak:8", "speak:9", "speak:7", "store:1=0897",
                                      "prompt:XNUMBER@0", "speak:0897"}));
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(f_.CallbackNumber, "");
  // "*" stores nothing.
  Enter(dsEnterExtraNumber);
  Keys("55*");
  EXPECT_EQ(host_.CallTo[1], "0897");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
}

TEST_F(DtmfDialogueTest, ExtraNumberOfAnotherMsn) {
  // With these choices key 1 asks for the MSN first. 300 belongs to user 2, who becomes the
  // current user, so it is his number that is read out.
  host_.MsnChoices = {{"200", 1}, {"300", 2}};
  Enter(dsExtraMenu);
  Keys("1");
  EXPECT_EQ(f_.DialogState, dsChooseMsn);
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:WHICH_MSN@0"}));
  Keys("300#");
  EXPECT_EQ(f_.CurrentUserId, 2);
  EXPECT_EQ(f_.DialogState, dsEnterExtraNumber);
  EXPECT_EQ(host_.Actions().back(), "speak:0892222");
  Enter(dsChooseMsn);
  f_.InputDigits.clear();
  Keys("9#");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
  EXPECT_EQ(host_.Actions().back(), "prompt:0FOUND@1000");
}

TEST_F(DtmfDialogueTest, StatesWithoutKeyRules) {
  for (std::uint8_t s : {dsIdle, dsAwaitCallback, dsCallbackToTarget, dsCallThroughToTarget}) {
    Enter(s);
    Keys("1#*");
    EXPECT_EQ(f_.DialogState, s);
    EXPECT_TRUE(host_.Actions().empty());
  }
  // Recording ignores a digit, and the star returns to the main menu.
  Enter(dsRecording);
  Keys("1");
  EXPECT_EQ(f_.DialogState, dsRecording);
  Keys("*");
  EXPECT_EQ(f_.DialogState, dsMainMenu);
}

}  // namespace
