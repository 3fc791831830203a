/*
 * Checks a text against a picture mask with a recursive matcher that moves one position through
 * the mask and one through the text, rewriting the text as it goes. CompileMask supplies the mask
 * with its syntax verdict and a table of element ends that later checks of the same mask can
 * reuse. CheckPicture tests syntax and emptiness first, then runs the matcher, and if asked
 * appends literals and matches again from the start. The working results pcAmbiguous and
 * pcIncompleteNoFill record that the text could also go on in another way, which holds auto-fill
 * back.
 */
#include "controls/picture_validator.h"

#include <algorithm>
#include <array>
#include <limits>

#include "platform/text.h"

namespace {

bool IsComplete(TPicResult r) { return r == pcComplete || r == pcAmbiguous; }
bool IsIncomplete(TPicResult r) { return r == pcIncomplete || r == pcIncompleteNoFill; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 129; }
// Folds a-z alone, so an accented literal is compared byte for byte.
char AsciiUp(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// cp1252 case conversion of one byte (the locale-aware conversion).
struct CaseTables {
  std::array<char, 256> upper{}, lower{};
  CaseTables() {
    for (int i = 0; i < 256; ++i) {
      const std::string one(1, static_cast<char>(i));
      upper[i] = text::AnsiUpper(one)[0];
      lower[i] = text::AnsiLower(one)[0];
    }
  }
};
// Built on first use and then shared, so the 512 one-byte conversions run once.
const CaseTables& Cases() {
  static const CaseTables tables;
  return tables;
}

// Nesting deeper than this (groups, repetitions of repetitions) is refused
// as a syntax error: the matcher recurses once per level, and a mask of tens
// of thousands of nested brackets would otherwise overflow the stack. A mask
// of 254 characters never nests this deep.
constexpr int kMaxNesting = 1000;

// One check of a text against a mask. Positions are 1-based like the
// matcher's description; every walk stops at the lesser of its range end and
// the mask's end, so a mask whose brackets close before they open (which
// the syntax check lets through) cannot run past the mask.
class Matcher {
  // Counts one level of the matcher's recursion while it lives.
  class Level {
  public:
    // The flag is set when a 1001st level opens and stays set while the recursion unwinds, so
    // CheckPicture can report pcSyntax whatever result came back through the groups.
    explicit Level(const Matcher& m) : m_(m) {
      if (++m_.depth_ > kMaxNesting) m_.tooDeep_ = true;
    }
    ~Level() { --m_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

  private:
    const Matcher& m_;
  };

public:
  Matcher(const dc::detail::CompiledMask& compiled, std::string& text)
      : m_(compiled.mask), t_(text), maskEnd_(compiled.mask.size() + 1), cases_(Cases()), compiled_(compiled) {}

  std::size_t I = 1;
  std::size_t J = 1;

  TPicResult Alternatives(std::size_t end) {
    const Level level(*this);
    if (tooDeep_) return pcSyntax;
    bool incompleteSeen = false;
    std::size_t oldI = I, oldJ = J, incI = 0, incJ = 0;
    bool spaceFlag = false;
    TPicResult result = pcError;
    for (;;) {
      TPicResult r = Scan(end, spaceFlag);
      // An earlier alternative that got further wins over a shorter complete one. With mask
      // "abc,a" and text "ab" the first stops with J at 3 and the second completes with J at 2, so
      // the answer is pcIncomplete and auto-fill can add the "c".
      if (IsComplete(r) && incompleteSeen && J < incJ) r = pcIncomplete;
      if (r == pcError || r == pcIncomplete) {
        result = r;
        if (!incompleteSeen && r == pcIncomplete) {
          incompleteSeen = true;
          incI = I;
          incJ = J;
        }
        I = oldI;
        J = oldJ;
        if (!SkipToNextAlternative(end)) {
          if (incompleteSeen) {
            result = pcIncomplete;
            I = incI;
            J = incJ;
          }
          return result;
        }
        oldI = I;
        continue;
      }
      return (r == pcComplete && incompleteSeen) ? pcAmbiguous : r;
    }
  }

  std::size_t MaskEnd() const { return maskEnd_; }
  // The mask nests deeper than the matcher follows; the result is pcSyntax.
  bool TooDeep() const { return tooDeep_; }
  // Outside the mask this gives '\0', which matches no mask character, so look-ahead such as At(p
  // + 1) needs no range test.
  char At(std::size_t p) const { return p >= 1 && p < maskEnd_ ? m_[p - 1] : '\0'; }

private:
  std::size_t Lim(std::size_t end) const { return std::min(end, maskEnd_); }
  std::size_t TextLen() const { return t_.size(); }

  void Consume(char c) {
    t_[J - 1] = c;
    ++I;
    ++J;
  }

  // Matches a single alternative, element by element. Between elements s tells how the text would
  // stand if it ended there: pcEmpty before anything matched, pcIncomplete after a required
  // element, pcIncompleteNoFill after one that could have taken more.
  TPicResult Scan(std::size_t end, bool& spaceFlag) {
    TPicResult s = pcEmpty;
    while (I < Lim(end) && At(I) != ',') {
      if (J > TextLen()) return RestIsOptional(s, I, end);
      const char c = t_[J - 1];
      const auto uc = static_cast<unsigned char>(c);
      switch (At(I)) {
        case '#':
          if (!IsDigit(uc)) return pcError;
          Consume(c);
          break;
        case '?':
          if (!IsLetter(uc)) return pcError;
          Consume(c);
          break;
        case '&':
          if (!IsLetter(uc)) return pcError;
          Consume(cases_.upper[uc]);
          break;
        case '~':
          if (!IsLetter(uc)) return pcError;
          Consume(cases_.lower[uc]);
          break;
        case '!':
          Consume(cases_.upper[uc]);
          break;
        case '@':
          Consume(c);
          break;
        case '*':
          s = Repeat(end);
          if (!IsComplete(s)) return s;
          break;
        case '{':
          s = Group(end);
          if (!IsComplete(s)) return s;
          break;
        case '[':
          s = Group(end);
          if (IsIncomplete(s)) return s;
          if (s == pcError) s = pcAmbiguous;  // a failed optional group is skipped
          break;
        default: {
          if (At(I) == ';') ++I;
          const char lit = At(I);
          const bool last = J == TextLen();
          if (AsciiUp(c) != AsciiUp(lit)) {
            // A trailing space typed where the mask wants a literal stands for it.
            if (!(c == ' ' && last && !spaceFlag)) return pcError;
          } else if (c == ' ' && last) {
            // Kept across the alternatives of one call: a trailing space that matched a literal
            // space in one of them cannot stand for a different literal in the next.
            spaceFlag = true;
          }
          // Writing lit instead of c gives the text the mask's spelling: with mask "(###) ###" the
          // text "(123 " becomes "(123)".
          Consume(lit);
          break;
        }
      }
      s = (s == pcAmbiguous) ? pcIncompleteNoFill : pcIncomplete;
    }
    return s == pcIncompleteNoFill ? pcAmbiguous : pcComplete;
  }

  TPicResult Repeat(std::size_t end) {
    ++I;  // past "*"
    // The count is read as written: "*256#" means 256 times, not zero.
    std::size_t n = 0;
    while (IsDigit(static_cast<unsigned char>(At(I)))) {
      const std::size_t d = static_cast<std::size_t>(At(I) - '0');
      // The count sticks at the largest value instead of wrapping round. The loop below still ends
      // early, when the text runs out or a repetition consumes nothing.
      n = n > (std::numeric_limits<std::size_t>::max() - d) / 10 ? std::numeric_limits<std::size_t>::max()
                                                                  : n * 10 + d;
      ++I;
    }
    if (I > end) return pcSyntax;
    const std::size_t k = I;
    const std::size_t newEnd = SkipElement(k, end);
    TPicResult r = pcEmpty;
    if (n > 0) {
      for (std::size_t rep = 0; rep < n; ++rep) {
        I = k;
        const std::size_t before = J;
        r = Alternatives(newEnd);
        if (!IsComplete(r)) {
          if (r == pcEmpty) r = At(I) == '[' ? pcComplete : pcIncomplete;
          return r;
        }
        // A repetition that consumed nothing leaves the state as it found
        // it: every further one gives the same answer.
        if (J == before) break;
      }
      I = newEnd;
      return r;
    }
    std::size_t before = 0;
    do {
      I = k;
      before = J;
      r = Alternatives(newEnd);
    } while (J != before && IsComplete(r));
    // No repetition is required here, so a failed or absent one just ends the run. With "*#/" and
    // "12" the result is pcAmbiguous, and no "/" is filled in because more digits may follow.
    if (r == pcEmpty || r == pcError) r = pcAmbiguous;
    I = newEnd;
    return r;
  }

  TPicResult Group(std::size_t end) {
    const std::size_t newEnd = SkipElement(I, end);
    ++I;
    const TPicResult r = Alternatives(newEnd - 1);
    if (!IsIncomplete(r)) I = newEnd;
    return r;
  }

  // The position after the element at p. The walk over the whole mask is
  // remembered per position; it equals the bounded walk whenever it ends
  // within the bound.
  std::size_t SkipElement(std::size_t p, std::size_t end) const {
    if (p >= 1 && p < maskEnd_) {
      // Zero can mark an unknown entry because positions start at 1. No lock guards this table, so
      // a compiled mask must be used by one thread at a time.
      auto& table = compiled_.elementEnd;
      if (table.size() < maskEnd_) table.assign(maskEnd_, 0);
      if (table[p] == 0) {
        const std::size_t q = SkipElementWalk(p, maskEnd_);
        // A walk cut short by the nesting limit did not reach the real end, so its result must not
        // be stored.
        if (tooDeep_) return Lim(end);
        table[p] = static_cast<std::int32_t>(q);
      }
      const std::size_t q = static_cast<std::size_t>(table[p]);
      if (q <= Lim(end)) return q;
    }
    return SkipElementWalk(p, end);
  }

  // Steps over one whole element, nested brackets and escapes included. In "*2{#,&}x" the walk
  // from 1 passes the star and the count, recurses for the group at 3 and returns 8, the position
  // of the "x".
  std::size_t SkipElementWalk(std::size_t p, std::size_t end) const {
    const Level level(*this);
    const std::size_t lim = Lim(end);
    if (tooDeep_) return lim;
    long bracket = 0, brace = 0;
    do {
      if (p >= lim) return p;
      switch (At(p)) {
        case '[': ++bracket; ++p; break;
        case '{': ++brace; ++p; break;
        case ']': --bracket; ++p; break;
        case '}': --brace; ++p; break;
        case ';': p += 2; break;
        case '*':
          ++p;
          while (p < lim && IsDigit(static_cast<unsigned char>(At(p)))) ++p;
          p = SkipElementWalk(p, end);
          break;
        default: ++p; break;
      }
    } while (bracket > 0 || brace > 0);
    return p;
  }

  // Moves by whole elements, so a comma inside a nested group is not taken for one of this level.
  bool SkipToNextAlternative(std::size_t end) {
    const std::size_t lim = Lim(end);
    while (I < lim && At(I) != ',') I = SkipElement(I, end);
    if (I < lim && At(I) == ',') ++I;
    return I < end && I < maskEnd_;
  }

  // Called when the text has run out at mask position p: an incomplete result becomes pcAmbiguous
  // if everything from p to end can be left out. With "#[#]" and "1" the group at 2 is skipped, p
  // reaches the end and the text counts as complete. Other results pass through unchanged.
  TPicResult RestIsOptional(TPicResult r, std::size_t p, std::size_t end) const {
    if (!IsIncomplete(r)) return r;
    const Level level(*this);
    if (tooDeep_) return r;
    const std::size_t lim = Lim(end);
    bool stopped = false;
    do {
      switch (At(p)) {
        case '[':
          p = SkipElement(p, end);
          break;
        case '*':
          // An uncounted repetition may match nothing, and so may a counted one whose element is
          // an optional group.
          if (!IsDigit(static_cast<unsigned char>(At(p + 1)))) {
            p = SkipElement(p + 1, end);
          } else if (p + 2 < end && At(p + 2) == '[') {
            p = SkipElement(p + 2, end);
          } else {
            stopped = true;
          }
          break;
        case ',': {
          // This alternative is finished: the rest of the enclosing group.
          long bracket = 0, brace = 1;
          while (p < lim && !(bracket == 0 && brace == 0)) {
            switch (At(p)) {
              case '[': ++bracket; break;
              case ']': --bracket; break;
              case '{': ++brace; break;
              case '}': --brace; break;
              case ';': ++p; break;
              default: break;
            }
            ++p;
          }
          break;
        }
        case '{': {
          const std::size_t q = SkipElement(p, end);
          if (GroupHasOptionalAlternative(p, q)) p = q;
          else stopped = true;
          break;
        }
        default:
          return r;
      }
    } while (!stopped && p < lim);
    return p >= lim ? pcAmbiguous : r;
  }

  // Whether one alternative of the group at p (ending before q) may be
  // left out as a whole.
  bool GroupHasOptionalAlternative(std::size_t p, std::size_t q) const {
    if (q < p + 2) return false;
    const std::size_t close = q - 1;
    std::size_t a = p + 1;
    for (;;) {
      std::size_t e = a;
      while (e < close && e < maskEnd_ && At(e) != ',') e = SkipElement(e, close);
      // Each alternative is tested as if the text ended in front of it. In "#{[a],b}" the first
      // one is just an optional group, so "1" alone is complete.
      if (RestIsOptional(pcIncomplete, a, e) == pcAmbiguous) return true;
      if (e >= close || e >= maskEnd_ || At(e) != ',') return false;
      a = e + 1;
    }
  }

  const std::string& m_;
  std::string& t_;
  const std::size_t maskEnd_;
  const CaseTables& cases_;
  const dc::detail::CompiledMask& compiled_;
  mutable int depth_ = 0;
  mutable bool tooDeep_ = false;
};

// The escape character is not among the stops: the fill loop in CheckPicture steps over it and
// appends the character behind it.
bool IsFillStop(char c) {
  switch (c) {
    case '!': case '#': case '&': case '*': case ',': case '?': case '@':
    case '[': case ']': case '{': case '}': case '~':
      return true;
    default:
      return false;
  }
}

}  // namespace

namespace dc::detail {

// Keeps 16 masks per thread and replaces them in the order they were added; a hit does not move a
// mask back in that order. Validators share ownership, so a replaced mask lives on while one still
// holds it.
std::shared_ptr<const CompiledMask> CompileMask(std::string_view mask) {
  constexpr std::size_t kKept = 16;
  thread_local std::vector<std::shared_ptr<CompiledMask>> recent;
  thread_local std::size_t next = 0;
  for (const auto& c : recent)
    if (c->mask.size() == mask.size() && std::string_view(c->mask) == mask) return c;
  auto compiled = std::make_shared<CompiledMask>();
  compiled->mask.assign(mask);
  compiled->syntaxOk = TdcPictureValidator::SyntaxOk(compiled->mask);
  if (recent.size() < kKept) {
    recent.push_back(compiled);
  } else {
    recent[next] = compiled;
    next = (next + 1) % kKept;
  }
  return compiled;
}

}  // namespace dc::detail

bool TdcPictureValidator::SyntaxOk(const std::string& mask) {
  if (mask.empty()) return false;
  const char last = mask.back();
  if (last == ';') return false;
  if (last == '*' && !(mask.size() >= 2 && mask[mask.size() - 2] == ';')) return false;
  long bracket = 0, brace = 0;
  for (std::size_t i = 0; i < mask.size(); ++i) {
    switch (mask[i]) {
      case ';': ++i; break;
      case '[': ++bracket; break;
      case ']': --bracket; break;
      case '{': ++brace; break;
      case '}': --brace; break;
      default: break;
    }
  }
  return bracket == 0 && brace == 0;
}

TdcPictureValidator::TdcPictureValidator(std::string_view mask, bool autoFill)
    : compiled_(dc::detail::CompileMask(mask)) {
  if (autoFill) options_ |= voFill;
  std::string empty;
  // An empty text brings out the syntax verdict without running the matcher, so nesting depth is
  // not tested yet. A virtual call in a constructor runs this class's version, not an override.
  if (CheckPicture(empty, false) != pcEmpty) status_ = vsSyntax;
}

bool TdcPictureValidator::AcceptsText(std::string& text, bool suppressFill) {
  if (compiled_->mask.empty()) return true;
  return CheckPicture(text, (options_ & voFill) != 0 && !suppressFill) != pcError;
}

bool TdcPictureValidator::IsCompleteOrEmpty(const std::string& text) {
  if (compiled_->mask.empty()) return true;
  std::string copy = text;
  const TPicResult r = CheckPicture(copy, false);
  return r == pcComplete || r == pcEmpty;
}

TPicResult TdcPictureValidator::CheckPicture(std::string& text, bool autoFill) {
  if (!compiled_->syntaxOk) return pcSyntax;
  if (text.empty()) return pcEmpty;
  Matcher matcher(*compiled_, text);
  const std::size_t end = compiled_->mask.size() + 1;
  TPicResult r = matcher.Alternatives(end);
  if (matcher.TooDeep()) return pcSyntax;
  if (r != pcError && r != pcSyntax && matcher.J <= text.size()) r = pcError;  // text left over
  // Only a plain pcIncomplete is filled, since then the next literals are certain. With "##/##"
  // and "12" matcher.I is 3, so "/" is appended and the fill stops at the "#".
  if (r == pcIncomplete && autoFill) {
    bool appended = false;
    std::size_t i = matcher.I;
    while (i < end && !IsFillStop(matcher.At(i))) {
      if (matcher.At(i) == ';') ++i;
      if (i >= end) break;
      text.push_back(matcher.At(i));
      appended = true;
      ++i;
    }
    if (appended) {
      // The appended literals may have completed the mask, so the whole text is matched again: "5"
      // under "#%" becomes "5%" and then checks as pcComplete.
      Matcher again(*compiled_, text);
      r = again.Alternatives(end);
      if (again.TooDeep()) return pcSyntax;
    }
  }
  if (r == pcAmbiguous) return pcComplete;
  if (r == pcIncompleteNoFill) return pcIncomplete;
  return r;
}
