/*
 * Tests the list of strings with attached objects. Built without a compare function it keeps
 * insertion order and looks names up case-sensitively; built with StrListRecCompareText it stays
 * sorted and ignores ASCII case. Each Probe writes its name to a log when destroyed, so the log
 * shows what an owning list frees, when, and in what order. Logs are declared before the lists,
 * because a list may still free objects in its destructor.
 */
#include "lists/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An object that records its destruction.
struct Probe {
  explicit Probe(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  virtual ~Probe() { log->push_back(name); }
  std::vector<std::string>* log;
  std::string name;
};

using ProbeList = TaStringListOf<Probe>;

std::vector<std::string> Names(const ProbeList& l) {
  std::vector<std::string> v;
  for (int i = 0; i < l.Count(); ++i) v.push_back(l.GetString(i));
  return v;
}

TEST(StringList, CompareTextIgnoresAsciiCaseOnly) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"abc", "ABC", 0}, {"abc", "abd", -1}, {"ab", "abc", -1}, {"b", "A", 1},
               {"", "", 0},       {"\xE4", "\xC4", 1},  // umlauts are not folded
               {"_", "a", 1}};  // letters fold to upper case: "_" (95) sorts after "A" (65)
  for (const auto& c : cases) {
    const int r = StrListRecCompareText<Probe>({c.a, nullptr}, {c.b, nullptr}, nullptr);
    // Only the sign of a comparison is promised, so the result is reduced to -1, 0 or 1 first.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(StringList, UnsortedLookupsAreCaseSensitive) {
  ProbeList l;
  l.AddObject("Alpha", nullptr);
  l.AddObject("beta", nullptr);
  // An impossible start value shows that Find really writes the index.
  int index = -5;
  EXPECT_TRUE(l.Find("beta", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(l.Find("BETA", index));
  EXPECT_EQ(index, 2);  // absent: Count
  EXPECT_EQ(l.IndexOfName("alpha"), -1);
  EXPECT_EQ(l.IndexOfName("Alpha"), 0);
}

TEST(StringList, SortedLookupsIgnoreCase) {
  ProbeList l(&StrListRecCompareText<Probe>);
  for (const char* s : {"delta", "Alpha", "charlie", "Bravo"}) l.AddObject(s, nullptr);
  EXPECT_EQ(Names(l), (std::vector<std::string>{"Alpha", "Bravo", "charlie", "delta"}));
  int index = -1;
  EXPECT_TRUE(l.Find("CHARLIE", index));
  EXPECT_EQ(index, 2);
  // "beta" belongs between "Alpha" and "Bravo". A sorted list reports that position on a miss,
  // where an unsorted one reports Count.
  EXPECT_FALSE(l.Find("beta", index));
  EXPECT_EQ(index, 1);  // insert position
  EXPECT_EQ(l.IndexOfName("ALPHA"), 0);
}

TEST(StringList, SortedDupModeOneAddsAfterFirstEqual) {
  std::vector<std::string> log;
  ProbeList l(&StrListRecCompareText<Probe>);
  l.SetOwnsObjects(true);
  l.AddObject("a", new Probe(&log, "a"));
  l.AddObject("x", new Probe(&log, "x1"));
  l.AddObject("x", new Probe(&log, "x2"));  // equal items at 1 and 2
  Probe* third = new Probe(&log, "x3");
  // "X" equals "x", and a new equal item goes right behind the first one at index 1, so the order
  // becomes x1, x3, x2.
  EXPECT_EQ(l.AddObject("X", third), 2);
  EXPECT_EQ(l.GetObject(1)->name, "x1");
  EXPECT_EQ(l.GetObject(2), third);
  EXPECT_EQ(l.GetObject(3)->name, "x2");
}

TEST(StringList, DupModeZeroKeepsTheExistingItem) {
  std::vector<std::string> log;
  ProbeList l(&StrListRecCompareText<Probe>);
  l.SetDupMode(lists::dupIgnore);
  Probe kept(&log, "kept");
  Probe other(&log, "other");
  l.AddObject("k", &kept);
  // Returns the index of the item already present. The new object isn't stored, so it remains the
  // caller's to release; here it lives on the stack.
  EXPECT_EQ(l.AddObject("K", &other), 0);
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetObject(0), &kept);
  EXPECT_EQ(l.GetString(0), "k");
}

TEST(StringList, OwningListFreesOnDeleteClearAndDestruction) {
  std::vector<std::string> log;
  {
    ProbeList l;
    l.SetOwnsObjects(true);
    l.AddObject("a", new Probe(&log, "a"));
    l.AddObject("b", new Probe(&log, "b"));
    l.AddObject("c", new Probe(&log, "c"));
    l.Delete(1);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    // Clear goes from the last item to the first, hence "c" before "a". The list can be used again
    // afterwards, and its destructor frees "d".
    l.Clear();
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
    l.AddObject("d", new Probe(&log, "d"));
  }
  EXPECT_EQ(log.back(), "d");
}

TEST(StringList, NonOwningListNeverFrees) {
  std::vector<std::string> log;
  Probe p(&log, "p");
  {
    ProbeList l;
    l.AddObject("p", &p);
    l.Delete(0);
    l.AddObject("p", &p);
  }
  // Checked while p is still alive, since its own destructor writes to the log later.
  EXPECT_TRUE(log.empty());
}

TEST(StringList, ExtractAtDoesNotDispose) {
  std::vector<std::string> log;
  ProbeList l;
  l.SetOwnsObjects(true);
  l.AddObject("a", new Probe(&log, "a"));
  l.AddObject("b", new Probe(&log, "b"));
  // The record leaves the list together with its object, and the list gives up ownership. The
  // caller has to free it, which the unique_ptr does at the end of the test.
  auto rec = l.ExtractAt(0);
  std::unique_ptr<Probe> owned(rec.Obj);
  EXPECT_EQ(rec.S, "a");
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(l.Count(), 1);
  EXPECT_EQ(l.GetString(0), "b");
  // One item is left, so index 1 equals Count and is out of range.
  EXPECT_THROW(l.ExtractAt(1), EAListError);
}

TEST(StringList, ObjectLookups) {
  std::vector<std::string> log;
  Probe a(&log, "a"), b(&log, "b");
  ProbeList l(&StrListRecCompareText<Probe>);
  l.AddObject("one", &a);
  l.AddObject("two", &b);
  EXPECT_EQ(l.ObjectByName("TWO"), &b);
  EXPECT_EQ(l.ObjectByName("three"), nullptr);
  EXPECT_EQ(l.IndexOfObject(&b), 1);
  // A null object is reported as not found.
  EXPECT_EQ(l.IndexOfObject(nullptr), -1);
}

TEST(StringList, SetObjectByName) {
  std::vector<std::string> log;
  ProbeList l(&StrListRecCompareText<Probe>);
  l.SetOwnsObjects(true);
  l.SetObjectByName("a", nullptr);  // absent, null: nothing
  EXPECT_EQ(l.Count(), 0);
  l.SetObjectByName("a", new Probe(&log, "a1"));  // absent: added
  EXPECT_EQ(l.Count(), 1);
  Probe* a2 = new Probe(&log, "a2");
  // The differently cased name reaches the entry "a". Its old object is freed, because the list
  // owns it and a different one takes its place.
  l.SetObjectByName("A", a2);  // present: replaced, old one freed
  EXPECT_EQ(log, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(l.ObjectByName("a"), a2);
  // Replacing an object with itself must not free it, or the entry would be left pointing at a
  // destroyed object.
  l.SetObjectByName("a", a2);  // the same object: nothing freed
  EXPECT_EQ(log.size(), 1u);
  // For an owning list null means removal, so the entry goes along with its object. The non-owning
  // list below keeps the entry and merely stores null.
  l.SetObjectByName("a", nullptr);  // owning, null: entry deleted, object freed
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a1", "a2"}));

  ProbeList plain;
  Probe p(&log, "p");
  plain.SetObjectByName("p", &p);
  plain.SetObjectByName("p", nullptr);  // not owning: stores null
  EXPECT_EQ(plain.Count(), 1);
  EXPECT_EQ(plain.GetObject(0), nullptr);
}

// Ownership is expressed by the dispose procedure installed in the list, and switching it back and
// forth must swap that procedure each time. A non-owning string list still has one, unlike the
// non-owning object list, whose procedure is null.
TEST(StringList, SetOwnsObjectsSwitchesDisposeProc) {
  ProbeList l;
  EXPECT_EQ(l.DisposeProc(), &StrListRecClear<Probe>);
  l.SetOwnsObjects(true);
  EXPECT_EQ(l.DisposeProc(), &StrListRecFree<Probe>);
  l.SetOwnsObjects(false);
  EXPECT_EQ(l.DisposeProc(), &StrListRecClear<Probe>);
}

}  // namespace
