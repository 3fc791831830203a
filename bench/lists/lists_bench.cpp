// The hash list against std::unordered_map, and the template list's sort and
// binary search against std::sort / std::lower_bound, on the same data. Each
// checks that every key was found and every sort left its data in order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lists/hash_list.h"
#include "lists/string_list.h"
#include "lists/template_list.h"
#include "bench/support/short_mode.h"

namespace {

// Makes n distinct keys, the same ones on each call with the same n because the seed is fixed, so
// benchmarks given equal sizes work on equal data. The index before the underscore keeps keys
// distinct even when case is ignored. For n = 1000 a key has 8 to 20 characters: one to three
// digits, the underscore and 6 to 16 letters.
std::vector<std::string> MakeKeys(std::size_t n) {
  std::mt19937 rng(12345);
  // Both bounds are inclusive: 0 to 51 covers the 52 letters of kLetters and never reaches its
  // terminating null.
  std::uniform_int_distribution<int> len(6, 16), ch(0, 51);
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::vector<std::string> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i) + "_";
    const int l = len(rng);
    for (int j = 0; j < l; ++j) k += kLetters[ch(rng)];
    keys.push_back(std::move(k));
  }
  // Without the shuffle the keys would be inserted and looked up in the order of their index
  // prefixes.
  std::shuffle(keys.begin(), keys.end(), rng);
  return keys;
}

// Same semantics as the hash list: ASCII case-insensitive.
struct CiHash {
  // Must agree with CiEq: an unordered_map needs keys that compare equal to hash equal, so both
  // take the same traits.
  std::size_t operator()(const std::string& s) const { return CaseInsensitiveTraits()->Hash(s); }
};
struct CiEq {
  bool operator()(const std::string& a, const std::string& b) const {
    return CaseInsensitiveTraits()->Compare(a, b) == 0;
  }
};
// A strict order: for two texts that compare equal it is false both ways, which std::sort and
// std::lower_bound require.
struct CiLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return lists::CompareTextAscii(a, b) < 0;
  }
};

// --- hash list vs unordered_map: build with n keys, then look every key up.
void BM_HashList_BuildAndFind(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  // The second argument goes to the list as its bucket count. Spread evenly, 10000 keys come to
  // about 99 per bucket with 101 buckets and about 10 with 1021.
  const auto buckets = static_cast<std::uint32_t>(state.range(1));
  std::size_t found = 0;
  for (auto _ : state) {
    // Built and destroyed inside the timed loop, so setup and teardown count as well as the adds
    // and lookups; the map below is measured the same way.
    THashList list(CaseInsensitiveTraits(), buckets);
    // Each key's own address serves as its data. It is never null, so a non-null GetData means the
    // key was found, and keys outlives the list.
    for (const auto& k : keys) list.Add(k, const_cast<std::string*>(&k));
    // Reset on each pass; otherwise the total would grow with the iterations and could not be
    // compared with keys.size().
    found = 0;
    for (const auto& k : keys) found += list.GetData(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  // Checked after the loop, so the check is not timed; it sees the count of the last pass.
  if (found != keys.size()) state.SkipWithError("not every key was found");
  // One item is one key, here both added and looked up.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashList_BuildAndFind)->Args({1000, 101})->Args({10000, 101})->Args({10000, 1021})->Args({100000, 1021})->Apply(bench_short::Once);

void BM_UnorderedMap_BuildAndFind(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  for (auto _ : state) {
    std::unordered_map<std::string, void*, CiHash, CiEq> map;
    // The map stores its own copy of each key, so the build time includes those string copies.
    for (const auto& k : keys) map.emplace(k, const_cast<std::string*>(&k));
    found = 0;
    for (const auto& k : keys) found += map.find(k) != map.end();
    benchmark::DoNotOptimize(found);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMap_BuildAndFind)->Args({1000, 0})->Args({10000, 0})->Args({100000, 0})->Apply(bench_short::Once);

// Lookups only (the common use: word books and name tables built once).
void BM_HashList_Find(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  // Filled once before the loop, so only the lookups are timed.
  THashList list(CaseInsensitiveTraits(), static_cast<std::uint32_t>(state.range(1)));
  for (const auto& k : keys) list.Add(k, const_cast<std::string*>(&k));
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& k : keys) found += list.GetData(k) != nullptr;
    benchmark::DoNotOptimize(found);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The bucket counts go from about 99 keys per bucket to fewer than one: 10000 / 16411 is about
// 0.6.
BENCHMARK(BM_HashList_Find)->Args({10000, 101})->Args({10000, 1021})->Args({10000, 16411})->Apply(bench_short::Once);

void BM_UnorderedMap_Find(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<std::string, void*, CiHash, CiEq> map;
  for (const auto& k : keys) map.emplace(k, const_cast<std::string*>(&k));
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& k : keys) found += map.find(k) != map.end();
    benchmark::DoNotOptimize(found);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_UnorderedMap_Find)->Arg(10000)->Apply(bench_short::Once);

// --- sort: TaStringList.Sort (QuickSort) vs std::sort, same comparator.
struct Dummy {};
using TestStringList = TaStringListOf<Dummy>;

void BM_TaStringList_Sort(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Sort works in place, so each pass needs a newly filled list; a second sort of the same one
    // would start from ordered data. The filling is kept out of the time.
    state.PauseTiming();
    TestStringList list;
    for (const auto& k : keys) list.AddObject(k, nullptr);
    state.ResumeTiming();
    list.Sort(&StrListRecCompareText<Dummy>, nullptr);
    benchmark::DoNotOptimize(list.Count());
    state.PauseTiming();
    // Starting from the count makes a lost or extra entry fail too. The loop then stops at the
    // first pair out of order; equal neighbours pass.
    bool sorted = list.Count() == static_cast<int>(keys.size());
    for (int i = 1; sorted && i < list.Count(); ++i)
      sorted = lists::CompareTextAscii(list.GetString(i - 1), list.GetString(i)) <= 0;
    if (!sorted) state.SkipWithError("the list is not sorted");
    // The list is destroyed after this line, so its teardown is part of the measured time.
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TaStringList_Sort)->Apply(bench_short::Args<1000, 100000>)->Apply(bench_short::Once);

void BM_StdSort_Strings(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<TStrListRecOf<Dummy>> v;
    v.reserve(keys.size());
    for (const auto& k : keys) v.push_back({k, nullptr});
    state.ResumeTiming();
    // Turns the three-way result into a strict less-than. With <= 0 equal elements would each come
    // before the other, which std::sort does not allow.
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return lists::CompareTextAscii(a.S, b.S) < 0; });
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    if (!std::is_sorted(v.begin(), v.end(), [](const auto& a, const auto& b) { return lists::CompareTextAscii(a.S, b.S) < 0; }))
      state.SkipWithError("not sorted");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSort_Strings)->Apply(bench_short::Args<1000, 100000>)->Apply(bench_short::Once);

// Integers: the sort itself without string compares.
int CompareInt(const int& a, const int& b, void*) { return a < b ? -1 : (a > b ? 1 : 0); }

void BM_TaTemplateList_SortInt(benchmark::State& state) {
  std::mt19937 rng(7);
  std::vector<int> data(static_cast<std::size_t>(state.range(0)));
  // The 32-bit random values fill the whole int range, negatives included. CompareInt therefore
  // compares instead of subtracting, since a difference such as 2147483647 - (-1) would overflow.
  for (auto& x : data) x = static_cast<int>(rng());
  for (auto _ : state) {
    state.PauseTiming();
    TaTemplateList<int> list(nullptr, nullptr, nullptr);
    for (int x : data) list.Add(x);
    state.ResumeTiming();
    list.Sort(&CompareInt, nullptr);
    benchmark::DoNotOptimize(list.Count());
    state.PauseTiming();
    bool sorted = list.Count() == static_cast<int>(data.size());
    for (int i = 1; sorted && i < list.Count(); ++i) sorted = list.GetItem(i - 1) <= list.GetItem(i);
    if (!sorted) state.SkipWithError("the list is not sorted");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TaTemplateList_SortInt)->Apply(bench_short::Args<100000, 1000000>)->Apply(bench_short::Once);

void BM_StdSort_Int(benchmark::State& state) {
  // The same seed as in the list's integer sort, so both sort the same numbers.
  std::mt19937 rng(7);
  std::vector<int> data(static_cast<std::size_t>(state.range(0)));
  for (auto& x : data) x = static_cast<int>(rng());
  for (auto _ : state) {
    state.PauseTiming();
    // A fresh copy per pass keeps data unsorted for the next one; the copying is not timed.
    std::vector<int> v = data;
    state.ResumeTiming();
    std::sort(v.begin(), v.end());
    benchmark::DoNotOptimize(v.data());
    state.PauseTiming();
    if (!std::is_sorted(v.begin(), v.end())) state.SkipWithError("not sorted");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSort_Int)->Apply(bench_short::Args<100000, 1000000>)->Apply(bench_short::Once);

// --- binary search: TaStringList.Find vs std::lower_bound.
void BM_TaStringList_Find(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  // No Sort call follows, so the order that Find relies on has to come from the comparator given
  // here.
  TestStringList list(&StrListRecCompareText<Dummy>);
  for (const auto& k : keys) list.AddObject(k, nullptr);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    int index = 0;
    for (const auto& k : keys) found += list.Find(k, index);
    benchmark::DoNotOptimize(found);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TaStringList_Find)->Arg(10000)->Apply(bench_short::Once);

void BM_StdLowerBound_Find(benchmark::State& state) {
  const auto keys = MakeKeys(static_cast<std::size_t>(state.range(0)));
  std::vector<std::string> v = keys;
  // Must use the same order as the lower_bound below, or the search could miss keys that are
  // present.
  std::sort(v.begin(), v.end(), CiLess());
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (const auto& k : keys) {
      auto it = std::lower_bound(v.begin(), v.end(), k, CiLess());
      // lower_bound gives the first element not less than k, which may be a larger one: searching
      // b in a, c lands on c. Only when k is not less than that element either are the two equal.
      // The end test comes first because end must not be dereferenced.
      found += it != v.end() && !CiLess()(k, *it);
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != keys.size()) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdLowerBound_Find)->Arg(10000)->Apply(bench_short::Once);

// Binary search without the key's string copy: TaTemplateList<int>.IndexOf.
void BM_TaTemplateList_IndexOfInt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  TaTemplateList<int> list(nullptr, nullptr, &CompareInt);
  // Adds the even numbers in ascending order, so for n = 100000 the last is 199998. Each search
  // below is for a number that was added.
  for (int i = 0; i < n; ++i) list.Add(i * 2);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    // Index 0 is a hit, the position of the first element, hence >= 0 and not > 0.
    for (int i = 0; i < n; ++i) found += list.IndexOf(i * 2, true) >= 0;
    benchmark::DoNotOptimize(found);
  }
  if (found != static_cast<std::size_t>(n)) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TaTemplateList_IndexOfInt)->Arg(100000)->Apply(bench_short::Once);

void BM_StdLowerBound_Int(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(i * 2);
  std::size_t found = 0;
  for (auto _ : state) {
    found = 0;
    for (int i = 0; i < n; ++i) {
      auto it = std::lower_bound(v.begin(), v.end(), i * 2);
      // For ints a plain equality test tells a hit from the next larger value.
      found += it != v.end() && *it == i * 2;
    }
    benchmark::DoNotOptimize(found);
  }
  if (found != static_cast<std::size_t>(n)) state.SkipWithError("not every key was found");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdLowerBound_Int)->Arg(100000)->Apply(bench_short::Once);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace; it runs the benchmarks
// registered above.
BENCHMARK_MAIN();
