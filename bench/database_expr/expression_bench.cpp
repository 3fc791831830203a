// A compiled filter expression evaluated over 1,000,000 rows, next to the
// same predicate written directly in C++. Both loops read the same rows and
// count the matches; the expression reads each row through its variables.
// Both counts must equal the count worked out once at the start.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "database/expression/arithmetic_vocabulary.h"
#include "lists/match_like.h"
#include "bench/support/short_mode.h"

using namespace database;

namespace {

struct Row {
  std::int32_t qty;
  double price;
  std::string name;
};

// 10,000 in the short run.
const int kRows = bench_short::Size(1'000'000, 10'000);

// Built on the first call and shared by all the benchmarks. The fixed seed gives the same rows in
// every run, so match counts can be compared between the two ways of filtering.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = [] {
    static const char* const names[] = {"Miller", "Meyer", "Schmidt", "Mueller", "Fischer", "Weber", "Maier", "Wagner"};
    std::mt19937 rng(42);
    std::vector<Row> r;
    r.reserve(kRows);
    // The braces evaluate left to right, so the three draws per row go to qty (0 to 39), price
    // (0.00 to 99.99) and name in that order.
    for (int i = 0; i < kRows; ++i)
      r.push_back({static_cast<std::int32_t>(rng() % 40), static_cast<double>(rng() % 10000) / 100.0,
                   names[rng() % 8]});
    return r;
  }();
  return rows;
}

// The row variables a filter is compiled over.
struct Filter {
  // The script is given the addresses of qty, price and name, so a Filter has to stay where it was
  // constructed. Members are destroyed in reverse order: root goes first, then the variables, then
  // the script.
  TCustomScript script;
  std::int32_t qty = 0;
  double price = 0;
  std::string name;
  std::unique_ptr<TvNode> root;

  explicit Filter(const char* text) {
    TScriptWords* g = script.Book().AddGroup("ROW");
    script.AddVariable("qty", g, rtINTEGER, &qty);
    script.AddVariable("price", g, rtDOUBLE, &price);
    script.AddVariable("name", g, rtPCHAR, &name);
    script.Compile(text, rtBOOLEAN);
    root = script.TakeResult();
  }
  // Evaluates the compiled tree anew and reads the boolean left in its root. The caller stores the
  // row in the variables first; whatever they hold at this moment is what gets tested.
  bool Matches() {
    NeedValue(root.get());
    return root->Value.B;
  }
};

constexpr const char* kNumeric = "qty > 10 and price < 50.0";
constexpr const char* kMixed = "qty > 10 and price * qty < 500.0 and name like 'M%'";

// The match counts, worked out once without the expression language or
// MatchLike; every benchmark's count must equal them.
struct Expected {
  std::int64_t numeric = 0, mixed = 0;
};

// The LIKE test is replaced by a look at the first letter, which four of the eight names pass. All
// comparisons are strict: qty 20 at 24.99 makes 499.80 and can count as mixed, while qty 20 at
// 25.00 makes 500 and cannot.
const Expected& Counts() {
  static const Expected e = [] {
    Expected c;
    for (const Row& r : Rows()) {
      if (r.qty > 10 && r.price < 50.0) ++c.numeric;
      if (r.qty > 10 && r.price * r.qty < 500.0 && !r.name.empty() && r.name[0] == 'M') ++c.mixed;
    }
    return c;
  }();
  return e;
}

// Items are rows, so the reported rate is rows per second. A wrong count turns the result into an
// error.
void Report(benchmark::State& state, std::int64_t matches, std::int64_t expected) {
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["matches"] = static_cast<double>(matches);
  if (matches != expected)
    state.SkipWithError(("counted " + std::to_string(matches) + " matches, expected " + std::to_string(expected)).c_str());
}

void BM_ExpressionNumericFilter(benchmark::State& state) {
  const auto& rows = Rows();
  Filter f(kNumeric);
  std::int64_t matches = 0;
  for (auto _ : state) {
    // Starting from zero in every pass leaves the count of a single pass after the loop, which is
    // what Report compares.
    matches = 0;
    for (const Row& r : rows) {
      f.qty = r.qty;
      f.price = r.price;
      matches += f.Matches();
    }
    benchmark::DoNotOptimize(matches);
  }
  Report(state, matches, Counts().numeric);
}

void BM_NativeNumericFilter(benchmark::State& state) {
  const auto& rows = Rows();
  std::int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& r : rows) matches += (r.qty > 10 && r.price < 50.0);
    benchmark::DoNotOptimize(matches);
  }
  Report(state, matches, Counts().numeric);
}

void BM_ExpressionMixedFilter(benchmark::State& state) {
  const auto& rows = Rows();
  Filter f(kMixed);
  std::int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& r : rows) {
      f.qty = r.qty;
      f.price = r.price;
      // This string copy per row is part of the measured time; the native loop reads the name
      // through a view instead.
      f.name = r.name;
      matches += f.Matches();
    }
    benchmark::DoNotOptimize(matches);
  }
  Report(state, matches, Counts().mixed);
}

void BM_NativeMixedFilter(benchmark::State& state) {
  const auto& rows = Rows();
  std::int64_t matches = 0;
  for (auto _ : state) {
    matches = 0;
    for (const Row& r : rows)
      matches += (r.qty > 10 && r.price * r.qty < 500.0 && MatchLike(std::string_view(r.name), "M%"));
    benchmark::DoNotOptimize(matches);
  }
  Report(state, matches, Counts().mixed);
}

}  // namespace

BENCHMARK(BM_ExpressionNumericFilter)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_NativeNumericFilter)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_ExpressionMixedFilter)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_NativeMixedFilter)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK_MAIN();
