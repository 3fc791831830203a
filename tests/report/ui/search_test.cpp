// The text search of a stored page.
#include <gtest/gtest.h>

#include <QPainter>

#include "page_fixture.h"
#include "platform/text.h"
#include "report/ui/br_search.h"

using namespace reportuitest;

namespace {

// Draws each string with its own call, 20 units below the one before, so that each is a separate
// piece of text on the page. The strings are cp1252 bytes and are converted before drawing.
printing::TPageImage PageWith(const std::vector<std::string>& pieces) {
  printing::TPageImage page(400, 300);
  QPainter& p = page.BeginPaint();
  p.setFont(QFont("DejaVu Sans", 10));
  int y = 20;
  for (const std::string& s : pieces) {
    p.drawText(QPointF(10, y), text::Cp1252ToQString(s));
    y += 20;
  }
  page.EndPaint();
  return page;
}

TEST(BRSearchPageText, CaseAndPieces) {
  // "Total" and " amount" drawn separately, as a report prints two controls.
  const printing::TPageImage page =
      PageWith({"Total", " amount", "Price \x80 12", "\x8A" "koda", "\x9C" "uvre", "Stra\xDF" "e", "\xE4rger"});
  struct Case {
    const char* text;
    bool matchCase;
    bool found;
  };
  // "Total amount" fails because a match must lie within one piece. \x9A is the small form of
  // \x8A, so it finds "\x8Akoda" only when case is ignored. An empty text counts as found.
  // Literals are split after an escape because a following "e" would be read as a further hex
  // digit.
  const Case cases[] = {
      {"Total", true, true},         {"total", true, false},      {"total", false, true},
      {"TOTAL", false, true},        {"amount", true, true},      {"Total amount", false, false},
      {"\x80", true, true},          {"\x80 12", false, true},    {"\x8A" "koda", true, true},
      {"\x9A" "koda", false, true},  {"\x9A" "koda", true, false}, {"\x9C" "uvre", true, true},
      {"\x8C" "UVRE", false, true},  {"\xC4RGER", false, true},   {"\xC4rger", true, false},
      {"stra\xDF" "e", false, true}, {"missing", false, false},   {"", false, true},
  };
  for (const Case& c : cases) EXPECT_EQ(BRSearchPageText(c.text, page, c.matchCase), c.found) << c.text;
}

TEST(BRSearchPageText, EmptyPageFindsNothing) {
  const printing::TPageImage page = PageWith({});
  EXPECT_FALSE(BRSearchPageText("a", page, false));
}

TEST(BRSearchRunText, EveryCp1252LetterKeepsItsByte) {
  // The letters at 0x80..0x9F are not their code points' low bytes.
  for (int b = 0x20; b <= 0xFF; ++b) {
    // Five of these bytes have no character in cp1252, and 0x7F is a control character, so they
    // have no letter to bring back.
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D || b == 0x7F) continue;
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(BRSearchRunText(text::Cp1252ToQString(one)), one) << b;
  }
  // The euro sign is U+20AC, whose low byte is 0xAC, yet it must come back as 0x80.
  EXPECT_EQ(BRSearchRunText(QString::fromUtf8("\xE2\x82\xAC")), "\x80");
}

TEST(BRSearchPageText, StoredPagesOfASink) {
  // Page 2 gets no lines of its own, so the euro sign must be missing there, while "page TEXT 2"
  // is still found on it.
  auto sink = MakeSink(2, true, {{"Gr\xFC\xDF" "e \x80"}, {}});
  auto one = sink->GetPage(1);
  auto two = sink->GetPage(2);
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(BRSearchPageText("GR\xDC\xDF" "E", *one, false));
  EXPECT_TRUE(BRSearchPageText("\x80", *one, true));
  EXPECT_FALSE(BRSearchPageText("\x80", *two, true));
  EXPECT_TRUE(BRSearchPageText("page TEXT 2", *two, false));
}

}  // namespace
