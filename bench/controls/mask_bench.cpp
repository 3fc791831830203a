// Picture-mask checks as the edit controls make them (a fresh checker per
// keystroke) over every keystroke prefix of typical inputs of the settings
// dialog's eight masks, next to QRegularExpressionValidator::validate with
// equivalent expressions built once, on the same strings. A second run
// reports the slowest check of 10,000 random mask/text pairs.
#include <benchmark/benchmark.h>

#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "controls/picture_validator.h"
#include "platform/text.h"
#include "bench/support/short_mode.h"

namespace {

// The expression need not equal the mask for every text, only for the prefixes of the inputs
// listed; AnswersAgree checks exactly those.
struct MaskCase {
  const char* mask;
  const char* regex;
  bool caseInsensitive;
  std::vector<const char*> inputs;
};

const std::vector<MaskCase>& Cases() {
  static const std::vector<MaskCase> cases = {
      {"#*#", R"(\d+)", false, {"07111234567", "0171"}},
      {"*#", R"(\d*)", false, {"0049", "0"}},
      {"{1,2,3,4,5,6,7,8,9}*#", R"([1-9]\d*)", false, {"12", "3"}},
      {"{#,;*,;#}*{#,;*,;#}", R"([0-9*#]+)", false, {"**", "#31*"}},
      {"[*{#,-}][;*]", R"([0-9-]*\*?)", false, {"0171-123*", "*"}},
      {"#*{#,-}", R"(\d[0-9-]*)", false, {"0171-555-12", "0301"}},
      {"{{{0,1}#,2{0,1,2,3,4}}:{0,1,2,3,4,5}#,0}", R"((?:[01]\d|2[0-4]):[0-5]\d|0)", false, {"07:45", "23:59", "0"}},
      {"{-,{S{a,o},M{o,i},D{i,o},Fr}*[{{;;},{;,}}[{S{a,o},M{o,i},D{i,o},Fr}]]}",
       R"(-|(?:S[ao]|M[oi]|D[io]|Fr)(?:[;,](?:S[ao]|M[oi]|D[io]|Fr)?)*)", true, {"Mo;Di;Mi;Do;Fr", "sa,so", "-"}},
  };
  return cases;
}

// The text is held in both string types, so the peer is not charged for a conversion. peer points
// into Workload::validators and lives as long as that does.
struct Check {
  std::string mask;
  std::string text;
  QString qtext;
  const QRegularExpressionValidator* peer;
};

// Every keystroke prefix of every input, with the peer validator of its mask.
struct Workload {
  // Held by pointer so that their addresses stay fixed while the vector grows; the checks keep raw
  // pointers to them.
  std::vector<std::unique_ptr<QRegularExpressionValidator>> validators;
  std::vector<Check> checks;
  Workload() {
    for (const auto& c : Cases()) {
      QRegularExpression re(QString::fromUtf8(c.regex));
      if (c.caseInsensitive) re.setPatternOptions(QRegularExpression::CaseInsensitiveOption);
      validators.push_back(std::make_unique<QRegularExpressionValidator>(re));
      for (const char* input : c.inputs) {
        const std::string s = input;
        // Starts at one character, so the empty text is never checked. "0171" gives "0", "01",
        // "017" and "0171".
        for (std::size_t n = 1; n <= s.size(); ++n)
          checks.push_back({c.mask, s.substr(0, n), text::Cp1252ToQString(s.substr(0, n)), validators.back().get()});
      }
    }
  }
};

// Built once on first use. Both benchmarks reach it through AnswersAgree before their loop, so
// building it is not timed.
const Workload& Work() {
  static const Workload w;
  return w;
}

// The mask's answer in the validator's terms.
QValidator::State AsState(TPicResult r) {
  // Any result other than complete or incomplete counts as a refusal.
  switch (r) {
    case pcComplete: return QValidator::Acceptable;
    case pcIncomplete: return QValidator::Intermediate;
    default: return QValidator::Invalid;
  }
}

// Runs the whole workload once, untimed, and skips the benchmark at the first difference, so two
// speeds are only compared for equal answers.
bool AnswersAgree(benchmark::State& state) {
  for (const Check& c : Work().checks) {
    TdcPictureValidator v(c.mask, true);
    std::string t = c.text;
    const QValidator::State mine = AsState(v.CheckPicture(t, true));
    // validate takes its text by non-const reference and may change it, so it gets a copy.
    QString q = c.qtext;
    int pos = 0;
    const QValidator::State peer = c.peer->validate(q, pos);
    // A shared Invalid also fails: every prefix of a good input has to be accepted while it is
    // being typed.
    if (mine == QValidator::Invalid || mine != peer) {
      state.SkipWithError(("answers differ for mask " + c.mask + " text " + c.text).c_str());
      return false;
    }
  }
  return true;
}

// Checks per second, counted alike for the mask and its peer.
void ReportCheckRate(benchmark::State& state, std::size_t checksPerIteration) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * checksPerIteration));
  // This kind of counter is multiplied by the iteration count by the library, so it takes the
  // checks of one iteration, while SetItemsProcessed above needs the total.
  state.counters["checks_per_s"] =
      benchmark::Counter(static_cast<double>(checksPerIteration), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PictureMaskFreshValidatorPerCheck(benchmark::State& state) {
  if (!AnswersAgree(state)) return;
  const auto& checks = Work().checks;
  std::size_t complete = 0;
  for (auto _ : state) {
    for (const Check& c : checks) {
      // Constructed inside the timed loop on purpose, so the cost of setting up a checker is part
      // of each check.
      TdcPictureValidator v(c.mask, true);
      std::string t = c.text;
      complete += v.CheckPicture(t, true) == pcComplete;
    }
  }
  // Uses the count, so that the compiler cannot drop the checks as having no effect.
  benchmark::DoNotOptimize(complete);
  ReportCheckRate(state, checks.size());
}
BENCHMARK(BM_PictureMaskFreshValidatorPerCheck)->Apply(bench_short::Once);

// Only validate and the cheap copy of a QString are timed. QRegularExpression compiles its pattern
// on first use, and AnswersAgree has already used each one by then.
void BM_QRegularExpressionValidatorPeer(benchmark::State& state) {
  if (!AnswersAgree(state)) return;
  const auto& checks = Work().checks;
  std::size_t acceptable = 0;
  for (auto _ : state) {
    for (const Check& c : checks) {
      QString q = c.qtext;
      int pos = 0;
      acceptable += c.peer->validate(q, pos) == QValidator::Acceptable;
    }
  }
  benchmark::DoNotOptimize(acceptable);
  ReportCheckRate(state, checks.size());
}
BENCHMARK(BM_QRegularExpressionValidatorPeer)->Apply(bench_short::Once);

// The slowest single check of 10,000 random pairs (masks of at most 254,
// texts of at most 255 characters); target: under 1 ms.
void BM_PictureMaskSlowestRandomPair(benchmark::State& state) {
  // A fixed seed, so repeated runs check the same pairs and their slowest times can be compared.
  std::mt19937 rng(12122026);
  const std::string maskChars = "#?&~!@*[]{},;0123456789aZ-: ";
  const std::string textChars = "0123456789aZz-:; ,*\xE4";
  // Length from 0 to maxLen inclusive, so an empty string is possible; each character is then
  // drawn independently.
  auto pick = [&](const std::string& from, int maxLen) {
    std::uniform_int_distribution<int> len(0, maxLen), ch(0, static_cast<int>(from.size()) - 1);
    std::string s(static_cast<std::size_t>(len(rng)), ' ');
    for (char& c : s) c = from[static_cast<std::size_t>(ch(rng))];
    return s;
  };
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 10000; ++i) {
    std::string mask = pick("#?&~!@*0123456789a-: ,", 230);
    // Balanced brackets in either order, so most masks pass the syntax check.
    std::uniform_int_distribution<int> n(0, 10), coin(0, 3);
    for (int p = n(rng); p > 0; --p) {
      std::uniform_int_distribution<std::size_t> at(0, mask.size());
      std::size_t a = at(rng), b = at(rng);
      if (a > b) std::swap(a, b);
      const bool square = coin(rng) % 2 == 0, reversed = coin(rng) == 0;
      // The later position is filled first, so that a still points to the right place; inserting
      // at a first would shift b by one. For "12" with a = 0 and b = 2 this gives "12]" and then
      // "[12]". One pair in four is reversed, with the closing bracket in front.
      mask.insert(b, 1, square ? (reversed ? '[' : ']') : (reversed ? '{' : '}'));
      mask.insert(a, 1, square ? (reversed ? ']' : '[') : (reversed ? '}' : '{'));
    }
    // At most 230 characters, 20 brackets and the final '#' come to 251. The cap keeps the mask
    // within 254 should those limits be raised, and the '#' means it is never empty.
    if (mask.size() > 253) mask.resize(253);
    mask.push_back('#');
    // Odd pairs get text like real input, even ones text made of the mask characters themselves.
    pairs.emplace_back(mask, pick(i % 2 ? textChars : maskChars, 255));
  }
  double slowestUs = 0;
  for (auto _ : state) {
    for (const auto& [mask, text] : pairs) {
      // Each pair is timed on its own, since an average over the pass would hide one slow mask.
      // Construction and the text copy are included.
      const auto start = std::chrono::steady_clock::now();
      TdcPictureValidator v(mask, true);
      std::string t = text;
      benchmark::DoNotOptimize(v.CheckPicture(t, true));
      const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
      slowestUs = std::max(slowestUs, us);
    }
  }
  state.counters["slowest_us"] = slowestUs;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pairs.size()));
}
// The number of passes is fixed because a maximum tends to grow with more passes, which would make
// runs of different length hard to compare.
BENCHMARK(BM_PictureMaskSlowestRandomPair)->Iterations(bench_short::Iterations(3));

}  // namespace

BENCHMARK_MAIN();
