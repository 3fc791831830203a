// Bounded randomised checks with a fixed seed: the converters and parsers
// never crash and keep their round-trip promises on arbitrary input.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/ini_document.h"
#include "platform/text.h"

namespace {

// Feeds seeded pseudo-random input to the text, number, date and INI code, and checks either that
// a round trip holds or merely that the call returns. The string builders and the tests draw from
// one function-local generator, so the input a test sees depends on the draws made before it in
// the same process. Running a test alone, reordering tests or adding a draw shifts the later
// inputs.
std::mt19937_64& rng() {
  static std::mt19937_64 r(20240229);
  return r;
}

// The length runs from 0 to maxLen inclusive, so empty strings occur, and so do embedded zero
// bytes.
std::string randomBytes(std::size_t maxLen) {
  std::string s(rng()() % (maxLen + 1), '\0');
  for (char& c : s) c = static_cast<char>(rng()() & 0xFF);
  return s;
}

// The alphabet must not be empty, as its size is the divisor that picks each character.
std::string randomFrom(std::string_view alphabet, std::size_t maxLen) {
  std::string s(rng()() % (maxLen + 1), ' ');
  for (char& c : s) c = alphabet[rng()() % alphabet.size()];
  return s;
}

}  // namespace

TEST(Fuzz, TextConversions) {
  for (int i = 0; i < 3000; ++i) {
    const std::string bytes = randomBytes(40);
    // Lossless for all 256 byte values, including those to which code page 1252 assigns no
    // character, such as 0x81.
    EXPECT_EQ(text::Utf8ToCp1252(text::Cp1252ToUtf8(bytes)), bytes);
    const std::string junk = text::Utf8ToCp1252(bytes);  // arbitrary bytes as UTF-8
    // A character takes at least one byte in UTF-8 and exactly one in the code page, so even
    // malformed input may not grow.
    EXPECT_LE(junk.size(), bytes.size());
    EXPECT_EQ(text::AnsiCompareStr(bytes, bytes), 0);
    EXPECT_EQ(text::AnsiCompareText(bytes, text::AnsiUpper(bytes)), 0);
  }
}

TEST(Fuzz, FloatTextRoundTrip) {
  for (int i = 0; i < 3000; ++i) {
    std::uint64_t bits = rng()();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // A random bit pattern covers every exponent; the all-ones exponent means infinity or NaN,
    // which has no number to read back.
    if (!std::isfinite(v)) continue;
    for (const auto* fs : {&DefaultFormatSettings(), &NeutralFormatSettings()}) {
      const std::string s = FloatToStr(v, *fs);
      double back;
      ASSERT_TRUE(TryStrToFloat(s, back, *fs)) << s;
      if (std::fabs(v) > 1e-300) {  // 15 digits of a subnormal are fewer significant bits
        // Rounding to 15 significant digits costs at most 5e-15 of the value, so a relative 1e-14
        // leaves some room.
        EXPECT_NEAR(back, v, std::fabs(v) * 1e-14) << s;
      }
    }
  }
}

TEST(Fuzz, PatternsAndParsersNeverCrash) {
  for (int i = 0; i < 3000; ++i) {
    const double v = std::ldexp(static_cast<double>(rng()() % 2000000) - 1000000, static_cast<int>(rng()() % 80) - 40);
    (void)FormatFloat(randomFrom("0#.,;E+-e'\"x% ", 16), v);
    const double dt = static_cast<double>(rng()() % 2958465) + static_cast<double>(rng()() % 86400000) / 86400000.0;
    (void)FormatDateTime(randomFrom("dmyhnszt/:capAMPM'\" -", 20), dt);
    TDateTime parsed;
    (void)TryStrToDateTime(randomFrom("0123456789.: -/aApPmM", 24), parsed);
    double f;
    (void)TryStrToFloat(randomFrom("0123456789,.eE+- ", 16), f);
    int n;
    (void)TryStrToInt(randomFrom("0123456789$xXaAfF+- ", 12), n);
    // A malformed pattern may be refused with EConvertError; any other exception still fails the
    // test.
    try {
      (void)FormatMessage(randomFrom("%sd.:-0123456789x ", 12), {"a", "b"});
    } catch (const EConvertError&) {
    }
  }
}

TEST(Fuzz, DateTimeTextRoundTrip) {
  for (int i = 0; i < 3000; ++i) {
    const double day = static_cast<double>(rng()() % 2958465 + 1);
    const double secs = static_cast<double>(rng()() % 86400);
    const TDateTime dt = day + secs / 86400.0;
    for (const auto* fs : {&DefaultFormatSettings(), &NeutralFormatSettings()}) {
      const std::string s = FormatDateTime("dd/mm/yyyy hh:nn:ss", dt, *fs);
      TFormatSettings four = *fs;
      // Only a copy is changed, so the shared settings stay as they were for other tests.
      four.ShortDateFormat = fs == &NeutralFormatSettings() ? "dd-mm-yyyy" : "dd.mm.yyyy";
      // Whole seconds lie 1/86400 day apart, so half of that still tells neighbours apart.
      EXPECT_NEAR(StrToDateTime(s, four), dt, 0.5 / 86400) << s;
    }
  }
}

TEST(Fuzz, IniDocumentKeepsUntouchedText) {
  // Mixes section names differing only in case or blanks, nameless keys and lines that are no
  // entry at all.
  const std::vector<std::string> pieces = {"[A]", "[b]", "[ a ]", "k=v", "K = V ", "x=", "=y", "; c", "",
                                           "plain", "[", "]", "a=b=c", "\xE4=\xF6", "  [B]  "};
  for (int i = 0; i < 1500; ++i) {
    std::string text;
    const int lines = static_cast<int>(rng()() % 12);
    for (int l = 0; l < lines; ++l) text += pieces[rng()() % pieces.size()] + "\r\n";
    platform::IniDocument doc;
    doc.Parse(text);
    EXPECT_EQ(doc.Serialize(), text);
    // A change then parsing the result gives the same view of the data.
    doc.Set("Z", "key", "value");
    platform::IniDocument again;
    again.Parse(doc.Serialize());
    EXPECT_EQ(again.Sections(), doc.Sections());
    for (const auto& s : doc.Sections()) EXPECT_EQ(again.SectionValues(s), doc.SectionValues(s)) << text;
  }
}
