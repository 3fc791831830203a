/*
 * Drives two pure decisions with hand-made values: whether a caller's number matches a stored id,
 * and what a ring leads to for a list of users. The two builder functions yield a user and a ring
 * that fit each other, and a test then changes just the fields its case depends on. DecideRing
 * receives the ring and the users and hands back one decision object. Its answer, user index and
 * optional dialog fields are checked there, so no call is placed and no state carries over between
 * tests.
 */
#include "callserver/ring_evaluation.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

using namespace callserver;

// Each row holds the caller's number, the stored id and the expected match. The position counts
// the first digit as 1: in 9901711234567 the digits 0171 begin at position 3 and still match,
// while one more leading 9 moves them to position 4 and the match is lost.
TEST(MatchCallerId, Table) {
  const std::vector<std::tuple<std::string, std::string, bool>> cases = {
      // empty and wildcard
      {"0171123", "", false},
      {"0171123", "   ", false},
      {"0171123", "*", true},
      {"", "*", true},
      {"", " * ", true},
      // "*" + digits: one leading zero allows positions 1 to 3
      {"01711234567", "*0171", true},
      {"901711234567", "*0171", true},
      {"9901711234567", "*0171", true},
      {"99901711234567", "*0171", false},
      {"0891234", "*0171", false},
      {"004917112345", "*0049", true},
      {"17112345", "*171", true},   // no zero: positions 1 and 2
      {"917112345", "*171", true},
      {"9917112345", "*171", false},
      // from the ends: 7 of 11 digits
      {"08912345678", "2345678", true},
      // 5 of 10: head 5 not shorter than 5
      {"0891212345", "12345", false},
      // 5 of 8: head 3
      {"08912345", "12345", true},
      // national against international form without leading zeros
      {"01711234567", "491711234567", true},
      {"491711234567", "01711234567", true},
      {"0171123", "0171123", true},
      {"  0171123 ", "0171123", true},
      {"0171123", "0171124", false},
      {"", "0171", false},
      {"0171", "", false},
  };
  // All rows run in one test, so the number and id are printed to show which row failed.
  for (const auto& [number, id, match] : cases) EXPECT_EQ(MatchCallerId(number, id), match) << number << " / " << id;
}

TEST(DayName, SundayFirst) {
  EXPECT_EQ(DayName(1), "SO");
  EXPECT_EQ(DayName(2), "MO");
  EXPECT_EQ(DayName(7), "SA");
  EXPECT_EQ(DayName(0), "");
}

// Builds a user who may be called on all seven days. Ids give distinct values, so user 1 gets
// UseMsn 551 and name U1. Limits, hours, modes and CallThrough keep their defaults until a test
// sets them.
TRingUser User(int id, const std::string& callback) {
  TRingUser u;
  u.Id = id;
  u.Callback = callback;
  u.Tage = "MO;DI;MI;DO;FR;SA;SO";
  u.UseMsn = "55" + std::to_string(id);
  u.Name = "U" + std::to_string(id);
  return u;
}

// Msn stays at 100, so leaving out the second argument means a ring on the main MSN. Passing 200
// leads to the extra-MSN rules once a user's CbMsn is also 200.
TRingInput Ring(const std::string& caller, const std::string& msn = "100") {
  TRingInput in;
  in.ServiceKind = 1;
  in.CallerNumber = caller;
  in.CalledMsn = msn;
  in.Msn = "100";
  in.DayName = "MO";
  // Times are fractions of a day, so 0.25 is 06:00 and 0.75 is 18:00.
  in.TimeOfDay = 0.5;  // 12:00
  return in;
}

TEST(DecideRing, CallThroughAnswersAndFindsTheUser) {
  auto u = User(1, "0171555");
  u.CallThrough = 1;
  const auto d = DecideRing(Ring("0171555"), {u});
  EXPECT_EQ(d.Answer, 0u);
  EXPECT_TRUE(d.Found);
  EXPECT_EQ(d.UserIndex, 0);
  EXPECT_TRUE(d.SetBProtocols);
  EXPECT_FALSE(d.DialogState.has_value());
}

TEST(DecideRing, UnknownCallerAndOtherServicesAreIgnored) {
  auto u = User(1, "0171555");
  EXPECT_EQ(DecideRing(Ring("0172999"), {u}).Answer, 1u);
  EXPECT_FALSE(DecideRing(Ring("0172999"), {u}).Found);
  // The same caller that the user list knows, so only the service kind can be the reason for
  // ignoring the ring.
  auto fax = Ring("0171555");
  fax.ServiceKind = 4;
  const auto d = DecideRing(fax, {u});
  EXPECT_EQ(d.Answer, 1u);
  EXPECT_FALSE(d.SetBProtocols);
  EXPECT_FALSE(d.Found);
}

TEST(DecideRing, CallInProgressIsBusyAndChangesNothing) {
  auto in = Ring("0171555");
  in.CallerConnected = true;
  auto u = User(1, "0171555");
  // CallThrough would otherwise give answer 0, as in the first DecideRing test. The answer 3 here
  // therefore comes from CallerConnected alone, which is judged before any user is looked up.
  u.CallThrough = 1;
  const auto d = DecideRing(in, {u});
  EXPECT_EQ(d.Answer, 3u);
  EXPECT_FALSE(d.Evaluated);
  EXPECT_FALSE(d.Found);
}

TEST(DecideRing, NonWildcardUserWinsWhateverTheIds) {
  auto wild = User(1, "*0171");
  wild.CallThrough = 1;
  auto exact = User(2, "0171555");
  exact.CallThrough = 1;
  // Both users match. The wildcard user stands first in the list and still loses, so list order
  // does not decide between the two kinds.
  const auto d = DecideRing(Ring("0171555"), {wild, exact});
  EXPECT_EQ(d.UserIndex, 1);
  EXPECT_FALSE(d.WildcardCaller);
}

TEST(DecideRing, TalkTimeLimitTable) {
  // limit, used, answer
  const std::vector<std::tuple<int, int, unsigned>> cases = {{0, 999, 0}, {60, 59, 0}, {60, 60, 3}, {60, 61, 3}};
  // A limit of 0 means no limit, so 999 used still gets answer 0. Otherwise the limit counts as
  // reached at equality: 59 of 60 passes, 60 of 60 is refused with 3.
  for (const auto& [limit, used, answer] : cases) {
    auto u = User(1, "0171555");
    u.CallThrough = 1;
    u.Limit = limit;
    u.Used = used;
    EXPECT_EQ(DecideRing(Ring("0171555"), {u}).Answer, answer) << limit << "/" << used;
  }
  // A later user of the same caller is still found.
  auto over = User(1, "0171555");
  over.CallThrough = 1;
  over.Limit = 10;
  over.Used = 10;
  auto other = User(2, "*0171");
  other.CallThrough = 1;
  const auto d = DecideRing(Ring("0171555"), {over, other});
  EXPECT_EQ(d.Answer, 0u);
  EXPECT_EQ(d.UserIndex, 1);
}

// Without CallThrough, a full-number match on the main MSN leads to a callback. Answer 3 needs
// BusyOnCallback together with either dynamic callback switched off or CbForce set to 1; the other
// combinations give 0xF000. The callback number, delay and state are the same whichever answer is
// given.
TEST(DecideRing, MainMsnCallbackTable) {
  struct Case {
    bool dynamic, busyOnCallback;
    int force;
    unsigned answer;
  };
  const std::vector<Case> cases = {
      {true, false, 0, 0xF000}, {true, true, 0, 0xF000}, {false, true, 0, 3},
      {false, false, 0, 0xF000}, {true, true, 1, 3},     {true, false, 1, 0xF000},
  };
  for (const auto& c : cases) {
    auto in = Ring("0171555");
    in.DynamicCallback = c.dynamic;
    in.BusyOnCallback = c.busyOnCallback;
    auto u = User(1, "0171555");
    u.CbForce = c.force;
    u.CbUseMsn = "77";
    const auto d = DecideRing(in, {u});
    // Three digits name the row: 110 means dynamic on, busy on, force 0.
    SCOPED_TRACE(std::to_string(c.dynamic) + std::to_string(c.busyOnCallback) + std::to_string(c.force));
    EXPECT_EQ(d.Answer, c.answer);
    // Stops the test here if the state is missing, since the next line dereferences the optional.
    ASSERT_TRUE(d.DialogState.has_value());
    EXPECT_EQ(*d.DialogState, 5);
    EXPECT_EQ(d.CallbackNumber.value_or("?"), "0171555");
    EXPECT_EQ(d.CallbackDelayMs.value_or(0), 10000u);
    EXPECT_EQ(d.OwnMsn.value_or("?"), "77");
    EXPECT_EQ(d.ForceCallback, c.force == 1);
  }
}

TEST(DecideRing, DynamicCallbackOutsideDaysOrHoursAnswersDirectly) {
  struct Case {
    std::string tage;
    double von, bis;
    unsigned answer;
  };
  // The ring is on MO at 0.5. A bound of 0 leaves that side open: Von 0.6 alone is not yet reached
  // and Bis 0.4 alone is already past, so both give answer 0, while 0.4 to 0.6 contains the ring.
  const std::vector<Case> cases = {
      {"MO;DI", 0, 0, 0xF000}, {"DI;MI", 0, 0, 0}, {"MO", 0.6, 0, 0}, {"MO", 0, 0.4, 0}, {"MO", 0.4, 0.6, 0xF000}};
  for (const auto& c : cases) {
    auto u = User(1, "0171555");
    u.Tage = c.tage;
    u.Von = c.von;
    u.Bis = c.bis;
    EXPECT_EQ(DecideRing(Ring("0171555"), {u}).Answer, c.answer) << c.tage << " " << c.von << " " << c.bis;
  }
}

// Hours that begin later in the day than they end run over midnight: from
// 18:00 to 06:00 the callback hours are the evening and the night.
TEST(DecideRing, CallbackHoursOverMidnight) {
  struct Case {
    double von, bis, time;
    unsigned answer;
    std::uint8_t directState;  // CB_Mode 2 on the extra MSN
  };
  // With 0.75 to 0.25, the times 0.8 and 0.1 are inside while 0.3 and 0.5 are outside, and both
  // bounds themselves count as inside. The last three rows are ordinary daytime hours, where 0.1
  // and 0.8 are outside.
  const std::vector<Case> cases = {
      {0.75, 0.25, 0.5, 0, 13},       {0.75, 0.25, 0.8, 0xF000, 12}, {0.75, 0.25, 0.1, 0xF000, 12},
      {0.75, 0.25, 0.75, 0xF000, 12}, {0.75, 0.25, 0.25, 0xF000, 12}, {0.75, 0.25, 0.3, 0, 13},
      {0.25, 0.75, 0.5, 0xF000, 12},  {0.25, 0.75, 0.8, 0, 13},      {0.25, 0.75, 0.1, 0, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.von) + "-" + std::to_string(c.bis) + " at " + std::to_string(c.time));
    auto u = User(1, "0171555");
    u.Tage = "MO";
    u.Von = c.von;
    u.Bis = c.bis;
    auto in = Ring("0171555");
    in.TimeOfDay = c.time;
    EXPECT_EQ(DecideRing(in, {u}).Answer, c.answer);
    // The same user and time are now tried on the extra MSN, where inside or outside shows in the
    // dialog state: 12 inside the hours, 13 outside them.
    u.CbMsn = "200";
    u.CbMode = 2;
    u.CallTo = "0891234";
    in.CalledMsn = "200";
    EXPECT_EQ(DecideRing(in, {u}).DialogState.value_or(0), c.directState);
  }
}

TEST(DecideRing, WildcardUserOnMainMsnNeedsCallThrough) {
  auto u = User(1, "*0171");
  EXPECT_FALSE(DecideRing(Ring("0171555"), {u}).Found);
  EXPECT_EQ(DecideRing(Ring("0171555"), {u}).Answer, 1u);
  // CallThrough is the only change, and it turns the same wildcard user from not found into found.
  u.CallThrough = 1;
  EXPECT_TRUE(DecideRing(Ring("0171555"), {u}).WildcardCaller);
  // Number suppressed: only "*" matches.
  auto any = User(2, "*");
  any.CallThrough = 1;
  EXPECT_TRUE(DecideRing(Ring(""), {User(1, "0171555"), any}).Found);
  EXPECT_FALSE(DecideRing(Ring(""), {User(1, "0171555")}).Found);
}

TEST(DecideRing, ExtraMsnModes) {
  // Each block works on its own copy of this user, so a mode or day set in one block does not
  // reach the next.
  auto base = User(1, "0171555");
  base.CbMsn = "200";
  base.CallTo = "0891234";
  {
    auto u = base;
    u.CbMode = 1;
    const auto d = DecideRing(Ring("0171555", "200"), {u});
    EXPECT_EQ(d.Answer, 0xF000u);
    EXPECT_EQ(d.CallbackNumber.value_or("?"), "0891234");
    EXPECT_EQ(d.CallbackDelayMs.value_or(0), 1000u);
    EXPECT_TRUE(d.ForceCallback);
    EXPECT_TRUE(d.Found);
    auto busy = Ring("0171555", "200");
    busy.BusyOnCallback = true;
    EXPECT_EQ(DecideRing(busy, {u}).Answer, 3u);
  }
  {
    auto u = base;
    u.CbMode = 2;
    u.CbForce = 1;
    auto d = DecideRing(Ring("0171555", "200"), {u});
    EXPECT_EQ(d.Answer, 0xF000u);
    EXPECT_EQ(d.DialogState.value_or(0), 12);
    EXPECT_TRUE(d.ForceCallback);
    EXPECT_TRUE(d.PostConnectTarget);
    EXPECT_EQ(d.TargetNumber.value_or("?"), "0891234");
    EXPECT_EQ(d.CallbackNumber.value_or("?"), "0171555");
    // The ring is on MO, so a user limited to SA is outside the callback days and mode 2 gives
    // state 13 instead of 12.
    u.Tage = "SA";
    d = DecideRing(Ring("0171555", "200"), {u});
    EXPECT_EQ(d.DialogState.value_or(0), 13);
    // A second ring while such a call is set up.
    auto again = Ring("0171555", "200");
    again.DialogState = 12;
    d = DecideRing(again, {u});
    EXPECT_EQ(d.Answer, 3u);
    EXPECT_TRUE(d.DisconnectTarget);
    // The expected state is 0, so the fallback is 99: a missing state must not pass for a reset
    // one.
    EXPECT_EQ(d.DialogState.value_or(99), 0);
    EXPECT_FALSE(d.Found);
    // With the target already connected, the second ring is answered with 0 and moves to state 9
    // instead of ending the setup.
    again.TargetConnected = true;
    d = DecideRing(again, {u});
    EXPECT_EQ(d.Answer, 0u);
    EXPECT_EQ(d.DialogState.value_or(0), 9);
    EXPECT_TRUE(d.Found);
  }
  {
    auto u = base;
    // Day and time both fit here, yet the state is 13. Mode 3 takes the direct way that mode 2
    // takes only outside the hours.
    u.CbMode = 3;
    const auto d = DecideRing(Ring("0171555", "200"), {u});
    EXPECT_EQ(d.DialogState.value_or(0), 13);
    EXPECT_EQ(d.Answer, 0xF000u);
    EXPECT_TRUE(d.PostConnectTarget);
  }
  {
    auto u = base;
    // The MSN and caller still match, but mode 0 leaves the extra MSN without effect.
    u.CbMode = 0;
    EXPECT_FALSE(DecideRing(Ring("0171555", "200"), {u}).Found);
  }
}

}  // namespace
