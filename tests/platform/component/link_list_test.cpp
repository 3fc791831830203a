#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "platform/component/component.h"
#include "platform/component/link_list.h"

namespace {

// The components only serve as distinct addresses.
std::vector<component::Owned<TComponent>> MakeComponents(int n) {
  std::vector<component::Owned<TComponent>> made;
  for (int i = 0; i < n; ++i) made.push_back(component::MakeOwned<TComponent>());
  return made;
}

void ExpectSame(const TLinkList& list, const std::vector<TComponent*>& model,
                const std::vector<component::Owned<TComponent>>& all) {
  EXPECT_EQ(list.Items(), model);
  EXPECT_EQ(list.Size(), model.size());
  EXPECT_EQ(list.Empty(), model.empty());
  for (const auto& c : all)
    EXPECT_EQ(list.Contains(c.get()), std::find(model.begin(), model.end(), c.get()) != model.end());
}

TEST(LinkList, KeepsTheLinkOrderThroughAddsAndRemovalsAtAnyPlace) {
  struct TCase {
    int Count;
    std::vector<int> Removed;  // indexes into the components, in removal order
  };
  const std::vector<TCase> cases = {
      {3, {1}},                               // short list, middle
      {8, {0, 7, 3}},                         // at the threshold
      {9, {0}},                               // just indexed, first
      {40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},   // front first, as a report frees in order
      {40, {39, 38, 37, 20, 21, 0}},          // back, middle and front
      {40, {5, 10, 15, 20, 25, 30, 35, 0, 1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19, 21, 22, 23,
            24, 26, 27, 28, 29, 31, 32, 33, 34, 36, 37, 38, 39}},  // down to empty through compactions
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.Count);
    auto all = MakeComponents(tc.Count);
    TLinkList list;
    std::vector<TComponent*> model;
    for (auto& c : all) {
      EXPECT_TRUE(list.Add(c.get()));
      model.push_back(c.get());
    }
    EXPECT_FALSE(list.Add(all.front().get()));  // once only
    ExpectSame(list, model, all);
    for (int i : tc.Removed) {
      EXPECT_TRUE(list.Remove(all[static_cast<std::size_t>(i)].get()));
      EXPECT_FALSE(list.Remove(all[static_cast<std::size_t>(i)].get()));
      std::erase(model, all[static_cast<std::size_t>(i)].get());
      ExpectSame(list, model, all);
    }
    // Added again after removals: at the end.
    list.Add(all[static_cast<std::size_t>(tc.Removed.front())].get());
    model.push_back(all[static_cast<std::size_t>(tc.Removed.front())].get());
    ExpectSame(list, model, all);
  }
}

TEST(LinkList, PopBackTakesTheLastLinkedAcrossEmptySlots) {
  auto all = MakeComponents(30);
  TLinkList list;
  std::vector<TComponent*> model;
  for (auto& c : all) {
    list.Add(c.get());
    model.push_back(c.get());
  }
  std::mt19937 random(7);
  while (!model.empty()) {
    if (random() % 2 == 0) {
      TComponent* victim = model[random() % model.size()];
      EXPECT_TRUE(list.Remove(victim));
      std::erase(model, victim);
    } else {
      EXPECT_EQ(list.PopBack(), model.back());
      model.pop_back();
    }
    ExpectSame(list, model, all);
  }
  EXPECT_EQ(list.PopBack(), nullptr);
  EXPECT_FALSE(list.Remove(nullptr));
  EXPECT_FALSE(list.Add(nullptr));
}

// Many links coming and going in random order, with the list growing and
// shrinking past its compactions: order, size and membership stay those of
// a plain vector.
TEST(LinkList, RandomLinksAndUnlinksMatchAPlainList) {
  for (const int count : {12, 300, 3000}) {
    SCOPED_TRACE(count);
    auto all = MakeComponents(count);
    TLinkList list;
    std::vector<TComponent*> model;
    std::mt19937 random(static_cast<unsigned>(count));
    for (int step = 0; step < 6 * count; ++step) {
      // Mostly growing in the first half, mostly shrinking in the second.
      const bool grow = static_cast<int>(random() % 100) < (step < 3 * count ? 70 : 25);
      TComponent* c = all[random() % all.size()].get();
      const bool in = std::find(model.begin(), model.end(), c) != model.end();
      if (grow) {
        EXPECT_EQ(list.Add(c), !in);
        if (!in) model.push_back(c);
      } else if (random() % 3 == 0) {
        EXPECT_EQ(list.PopBack(), model.empty() ? nullptr : model.back());
        if (!model.empty()) model.pop_back();
      } else {
        EXPECT_EQ(list.Remove(c), in);
        std::erase(model, c);
      }
      ASSERT_EQ(list.Size(), model.size());
      if (step % 97 == 0) ExpectSame(list, model, all);
    }
    ExpectSame(list, model, all);
    while (!model.empty()) {
      ASSERT_EQ(list.PopBack(), model.back());
      model.pop_back();
    }
    EXPECT_TRUE(list.Empty());
  }
}

}  // namespace
