// The ruler's marks: where each line goes for millimetres at three zooms,
// inches and characters.
#include <gtest/gtest.h>

#include "designer/surface/ruler_marks.h"

namespace {

struct Mark {
  int x, y1, y2;
  TRulerMark::TPenKind pen;
  std::string text;
  friend bool operator==(const Mark&, const Mark&) = default;
};

std::vector<Mark> Marks(int units, int zoom, int width) {
  std::vector<Mark> out;
  for (const TRulerMark& m : RulerMarks(units, zoom, 96, width, 15)) {
    out.push_back({m.X, m.Y1, m.Y2, m.Pen, m.Text});
    if (!m.Text.empty()) {
      EXPECT_EQ(m.TextX, m.X + 2);
    }
  }
  return out;
}

constexpr auto Major = TRulerMark::Major;
constexpr auto Minor = TRulerMark::Minor;

TEST(RulerMarks, Millimetres) {
  // Zoom 100 at 96 dpi: 3.78 pixels a millimetre, 53 marks on 200 pixels.
  const std::vector<Mark> normal = Marks(0, 100, 200);
  ASSERT_EQ(normal.size(), 53u);
  EXPECT_EQ(normal[0], (Mark{4, 11, 15, Minor, ""}));
  EXPECT_EQ(normal[4], (Mark{19, 7, 15, Minor, ""}));
  EXPECT_EQ(normal[9], (Mark{38, 2, 15, Major, "1"}));
  EXPECT_EQ(normal[49], (Mark{189, 2, 15, Major, "5"}));
  // Zoom 40: only the 5 mm and 10 mm marks.
  const std::vector<Mark> small = Marks(0, 40, 200);
  ASSERT_EQ(small.size(), 26u);
  EXPECT_EQ(small[0], (Mark{8, 7, 15, Minor, ""}));
  EXPECT_EQ(small[1], (Mark{15, 2, 15, Major, "1"}));
  // Zoom 30: the 5 mm marks shrink to the short ones.
  const std::vector<Mark> tiny = Marks(0, 30, 200);
  EXPECT_EQ(tiny[0], (Mark{6, 11, 15, Minor, ""}));
  EXPECT_EQ(tiny[1], (Mark{11, 2, 15, Major, "1"}));
  // Zoom 200: twice as far apart.
  EXPECT_EQ(Marks(0, 200, 200)[9], (Mark{76, 2, 15, Major, "1"}));
}

TEST(RulerMarks, InchesCharactersAndNone) {
  const std::vector<Mark> inches = Marks(1, 100, 200);
  ASSERT_EQ(inches.size(), 8u);
  EXPECT_EQ(inches[0], (Mark{24, 7, 15, Minor, ""}));
  EXPECT_EQ(inches[3], (Mark{96, 2, 15, Major, "1"}));
  EXPECT_EQ(inches[7], (Mark{192, 2, 15, Major, "2"}));
  EXPECT_EQ(Marks(1, 40, 200).size(), 5u);  // the whole inches only (21 quarters)
  // Characters: ten a column mark, the zoom not applied.
  const std::vector<Mark> chars = Marks(3, 50, 400);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[0], (Mark{149, 2, 15, TRulerMark::Character, "10"}));
  EXPECT_EQ(chars[1], (Mark{298, 2, 15, TRulerMark::Character, "20"}));
  EXPECT_EQ(Marks(3, 100, 400), chars);
  // Pixels and native units have none; nor has a ruler without resolution or zoom.
  EXPECT_TRUE(Marks(2, 100, 200).empty());
  EXPECT_TRUE(Marks(4, 100, 200).empty());
  EXPECT_TRUE(RulerMarks(0, 100, 0, 200, 15).empty());
  EXPECT_TRUE(RulerMarks(0, 0, 96, 200, 15).empty());
}

}  // namespace
