/*
 * Exercises a string list in four ways: text split into lines and joined again, name=value lines,
 * sorted lists with duplicate handling, and change events with assignment. Each test builds its
 * own lists, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "platform/component/strings.h"

namespace {

TEST(ComponentStrings, TextSplitsAtEveryLineEndAndJoinsWithCrLf) {
  TStringList l;
  // CR LF, a bare LF and a bare CR each count as one break, so this gives four items; joining puts
  // CR LF after the last one too.
  l.SetText("a\r\nb\nc\rd");
  EXPECT_EQ(l.Count(), 4);
  EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n");
  l.SetText("x\r\n\r\n");
  EXPECT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Strings(1), "");
  l.SetText("");
  EXPECT_EQ(l.Count(), 0);
}

TEST(ComponentStrings, NameValueLines) {
  TStringList l;
  l.Add("GroupID=3");
  l.Add("BlockMove=True");
  l.Add("NoValue");
  EXPECT_EQ(l.IndexOfName("groupid"), 0);
  EXPECT_EQ(l.Values("BLOCKMOVE"), "True");
  EXPECT_EQ(l.Values("NoValue"), "");
  EXPECT_EQ(l.Names(1), "BlockMove");
  l.SetValues("GroupID", "4");
  EXPECT_EQ(l.Strings(0), "GroupID=4");
  // Only the first '=' separates name from value, so the value keeps its own '='.
  l.SetValues("New", "x=y");
  EXPECT_EQ(l.Strings(3), "New=x=y");
  EXPECT_EQ(l.Values("New"), "x=y");
  // An empty value deletes the line, taking the count from four to three.
  l.SetValues("GroupID", "");
  EXPECT_EQ(l.IndexOfName("GroupID"), -1);
  EXPECT_EQ(l.Count(), 3);
}

TEST(ComponentStrings, SortedListsFindAndRefuseInsert) {
  TStringList l;
  l.SetSorted(true);
  for (const char* s : {"b", "A", "c", "a"}) l.Add(s);
  EXPECT_EQ(l.Count(), 3);  // duplicates ignored without regard to case
  EXPECT_EQ(l.Strings(0), "A");
  EXPECT_EQ(l.IndexOf("C"), 2);
  EXPECT_THROW(l.Insert(0, "z"), EStringListError);
  l.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(l.Add("B"), EStringListError);
  EXPECT_THROW(l.Strings(5), EStringListError);
}

TEST(ComponentStrings, ChangeEventsAndAssign) {
  TStringList a, b;
  int changes = 0;
  a.OnChange = [&](TObject*) { ++changes; };
  a.Add("1");
  // Both adds up to EndUpdate raise a single event, so the counter goes from 1 to 2.
  a.BeginUpdate();
  a.Add("2");
  a.Add("3");
  EXPECT_EQ(changes, 1);
  a.EndUpdate();
  EXPECT_EQ(changes, 2);
  b.Assign(&a);
  EXPECT_TRUE(b.Equals(a));
  EXPECT_EQ(b.CommaText(), "1,2,3");
  b.Add("x y");
  b.Add("");
  EXPECT_EQ(b.CommaText(), "1,2,3,\"x y\",\"\"");
}

}  // namespace
