/*
 * Checks how the deadline timer reacts to expired deadlines in each tested dialog state, using
 * plain state fields and a fake host. Time is host_.Now, which the tests read or move by hand, so
 * none of them waits. A test sets a state and a deadline, runs the checks through Tick, which
 * counts, or directly through RunChecks, and then compares the host's log, the fields and the keys
 * sent. A deadline of 0 stands for none, and 1 for one long past.
 */
#include "callserver/deadline_timer.h"

#include <gtest/gtest.h>

#include "callserver/dialog_state.h"
#include "fake_dialogue_host.h"

namespace {

using namespace callserver;
using Strings = std::vector<std::string>;

class DeadlineTimerTest : public ::testing::Test {
protected:
  void SetUp() override { host_.TargetNumberPtr = &f_.TargetNumber; }
  cstest::TDialogueFieldsOwner f_;
  cstest::TFakeDialogueHost host_;
  std::string keys_;
  // Declared last because it is built from f_ and host_ and its callback appends to keys_; those
  // must exist first and outlive it.
  TDeadlineTimer timer_{f_.Vars(), host_, [this](char k) { keys_ += k; }};
};

TEST_F(DeadlineTimerTest, ChecksRunOnEveryFifthTick) {
  // A deadline this far ahead keeps the callback check in use without expiring, so CallbackChecks
  // counts the runs of the checks: ticks 0 and 5 out of ten.
  f_.CallbackDeadline = host_.Now + 100000;
  for (int i = 0; i < 10; ++i) timer_.Tick();
  EXPECT_EQ(host_.CallbackChecks, 2);
}

// A timer that lets the counting ticks pass as one runs the checks on the
// same ticks as one that ticks every time, also when an announcement was cut
// short and the checks run again on the next tick.
TEST_F(DeadlineTimerTest, SkippingTheCountingTicksKeepsTheChecksOnTheirTicks) {
  TDeadlineTimer plain{f_.Vars(), host_, [](char) {}};
  f_.CallbackDeadline = host_.Now + 100000;
  f_.DialogState = dsMainMenu;
  // Both timers share one host, so a run of the checks shows as a change in its count since the
  // last tick, not as an absolute number.
  auto checksAt = [&](TDeadlineTimer& timer, bool skip) {
    std::vector<int> ticks;
    int before = host_.CallbackChecks;
    for (int tick = 0; tick < 40;) {
      // The announcement due at tick 10 is cut short: its prompt is missing.
      host_.Missing = tick == 10 ? Strings{"WELCOME"} : Strings{};
      if (tick == 10) f_.AnnounceDeadline = 1;
      timer.Tick();
      if (host_.CallbackChecks != before) ticks.push_back(tick);
      before = host_.CallbackChecks;
      if (!skip) {
        ++tick;
        continue;
      }
      // The distance must be read before SkipToChecks, which changes it. After tick 0 it is 5, so
      // the loop goes straight to tick 5; after the cut at tick 10 it is 1, giving 11, and then 5
      // again, giving 16.
      tick += static_cast<int>(timer.TicksToChecks());
      timer.SkipToChecks();
    }
    return ticks;
  };
  EXPECT_EQ(timer_.TicksToChecks(), 1u);
  const std::vector<int> expected = checksAt(plain, false);
  EXPECT_EQ(expected, (std::vector<int>{0, 5, 10, 11, 16, 21, 26, 31, 36}));
  // The first run left this deadline re-armed; clearing it gives the second run the same start.
  f_.AnnounceDeadline = 0;
  EXPECT_EQ(checksAt(timer_, true), expected);
}

TEST_F(DeadlineTimerTest, IdleHangsUpExceptIdleConnectedAndRecording) {
  // The last value is the distance of the new idle deadline from Now, with 0 meaning it is
  // cleared. Only recording gets a new one.
  const std::vector<std::tuple<std::uint8_t, bool, std::uint64_t>> cases = {
      {dsMainMenu, true, 0}, {dsPin, true, 0}, {dsIdle, false, 0}, {dsConnected, false, 0}, {dsRecording, false, 15000}};
  for (const auto& [state, hangsUp, rearm] : cases) {
    host_.Log.clear();
    f_.DialogState = state;
    f_.IdleDeadline = host_.Now - 1;
    f_.AnnounceDeadline = 0;
    EXPECT_TRUE(timer_.RunChecks());
    const Strings expected = hangsUp ? Strings{"disconnect:caller", "disconnect:target"} : Strings{};
    EXPECT_EQ(host_.Actions(), expected) << int(state);
    EXPECT_EQ(f_.IdleDeadline, rearm ? host_.Now + rearm : 0) << int(state);
    if (hangsUp) {
      EXPECT_EQ(f_.AnnounceDeadline, host_.Now + 1000);
    }
  }
}

TEST_F(DeadlineTimerTest, DigitDeadlineDialsOnlyInDirectDial) {
  f_.DialogState = dsDirectDial;
  f_.DigitDeadline = host_.Now + 10;
  timer_.RunChecks();
  EXPECT_EQ(keys_, "");  // not yet passed
  host_.Now += 11;
  timer_.RunChecks();
  EXPECT_EQ(keys_, "#");
  EXPECT_EQ(f_.DigitDeadline, 0u);
  f_.DialogState = dsMainMenu;
  // Outside direct dial an expired digit deadline is cleared without sending a key, so keys_ still
  // holds the single "#" from before.
  f_.DigitDeadline = 1;
  timer_.RunChecks();
  EXPECT_EQ(keys_, "#");
  EXPECT_EQ(f_.DigitDeadline, 0u);
}

TEST_F(DeadlineTimerTest, AnnouncementsByState) {
  struct Case {
    std::uint8_t state;
    Strings prompts;
    std::uint64_t next;
  };
  // The number after "@" is the last argument given when the prompt is added. The last column is
  // the distance to the next announcement, much shorter for the beep.
  const std::vector<Case> cases = {
      {dsMainMenu, {"prompt:WELCOME@1000", "prompt:WDIAL@500", "prompt:WBOOK@500"}, 20000},
      {dsPhoneBook, {"prompt:BOOK@1000", "prompt:BOOK1_9@500", "prompt:CANCEL@500"}, 20000},
      {dsExtraMenu, {"prompt:MENU@1000", "prompt:MENU0@500", "prompt:MENU1@500", "prompt:CANCEL@500"}, 20000},
      {dsEnterExtraNumber, {"prompt:XEnter@500"}, 20000},
      {dsChooseMsn, {"prompt:XEnter@500"}, 20000},
      {dsConnected, {"prompt:BEEP@1000"}, 2000},
  };
  for (const auto& c : cases) {
    host_.Log.clear();
    f_.DialogState = c.state;
    f_.InputDigits.clear();
    f_.AnnounceDeadline = host_.Now - 1;
    EXPECT_TRUE(timer_.RunChecks());
    EXPECT_EQ(host_.Actions(), c.prompts) << int(c.state);
    EXPECT_EQ(f_.AnnounceDeadline, host_.Now + c.next);
  }
  // Phone book with input: nothing; other states: the deadline ends.
  host_.Log.clear();
  f_.DialogState = dsPhoneBook;
  f_.InputDigits = "5";
  f_.AnnounceDeadline = host_.Now - 1;
  timer_.RunChecks();
  EXPECT_TRUE(host_.Actions().empty());
  f_.DialogState = dsDirectDial;
  timer_.RunChecks();
  EXPECT_EQ(f_.AnnounceDeadline, 0u);
  // Idle: the display is cleared.
  f_.DialogState = dsIdle;
  f_.AnnounceDeadline = 1;
  timer_.RunChecks();
  EXPECT_EQ(host_.Actions(), (Strings{"cleardisplay"}));
  EXPECT_EQ(f_.AnnounceDeadline, 0u);
}

TEST_F(DeadlineTimerTest, NoBeepWhileTargetConnectedOrPromptsQueued) {
  f_.DialogState = dsConnected;
  // Each pair leaves one reason for silence: first the target is up with an empty queue, then it
  // is down with prompts still queued.
  for (auto [up, empty] : {std::pair{true, true}, std::pair{false, false}}) {
    host_.Log.clear();
    host_.TargetUp = up;
    host_.QueueEmpty = empty;
    f_.AnnounceDeadline = 1;
    timer_.RunChecks();
    EXPECT_TRUE(host_.Actions().empty());
  }
}

TEST_F(DeadlineTimerTest, MissingFileEndsTheSequenceAndChecksRunAgainNextTick) {
  host_.Missing = {"WELCOME"};
  f_.DialogState = dsMainMenu;
  f_.AnnounceDeadline = 1;
  f_.CallbackDeadline = host_.Now + 100000;
  timer_.Tick();
  EXPECT_TRUE(host_.Actions().empty());
  EXPECT_EQ(timer_.Counter(), 0u);  // not advanced
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now + 20000);
  // The announcement deadline now lies ahead, so this run completes and the counter moves to 1.
  // The second callback check comes on the very next tick instead of five ticks later.
  timer_.Tick();
  EXPECT_EQ(host_.CallbackChecks, 2);
  EXPECT_EQ(timer_.Counter(), 1u);
}

TEST_F(DeadlineTimerTest, DirectCallRetriesTheCallerThenGivesUp) {
  f_.DialogState = dsCallbackToTarget;
  host_.CallerUp = false;
  host_.CallerState = 0;
  for (int round = 1; round <= 5; ++round) {
    host_.Log.clear();
    // Both deadlines are reset each round: the announcement is due again, and a callback deadline
    // of Now + 500 can only come from this round.
    f_.AnnounceDeadline = 1;
    f_.CallbackDeadline = 0;
    timer_.RunChecks();
    SCOPED_TRACE(round);
    EXPECT_EQ(f_.CallbackRetries, round);
    if (round <= 3) {
      EXPECT_EQ(host_.Actions(), (Strings{"target:CONNECT@1000"}));
      EXPECT_EQ(f_.CallbackDeadline, host_.Now + 500);
    } else if (round == 4) {
      EXPECT_EQ(host_.Actions(), (Strings{"target:CONNECT@1000", "target:NOCONNECTION@500"}));
    } else {
      EXPECT_EQ(host_.Actions(), (Strings{"target:CONNECT@1000", "disconnect:caller", "disconnect:target"}));
      EXPECT_EQ(f_.DialogState, dsIdle);
    }
  }
  // While the caller line has a call nothing more happens.
  f_.DialogState = dsCallThroughToTarget;
  // The rounds above left the count at 5; from 0, an unchanged value shows that no retry was
  // counted.
  f_.CallbackRetries = 0;
  host_.CallerState = 1;
  f_.AnnounceDeadline = 1;
  timer_.RunChecks();
  EXPECT_EQ(f_.CallbackRetries, 0);
  EXPECT_EQ(f_.AnnounceDeadline, host_.Now + 10000);
}

TEST_F(DeadlineTimerTest, SequenceStopsWhenPromptsWereStoppedSinceItBegan) {
  // The sequence notices the stop at its next Add and stays ended: "C" is refused too, though
  // nothing was stopped after "B".
  TPromptSequence seq(host_);
  EXPECT_TRUE(seq.Add(TLeg::Caller, "A", 0));
  host_.StopPrompts();
  EXPECT_FALSE(seq.Add(TLeg::Caller, "B", 0));
  EXPECT_FALSE(seq.Add(TLeg::Caller, "C", 0));
  EXPECT_EQ(host_.Actions(), (Strings{"prompt:A@0"}));
}

}  // namespace
