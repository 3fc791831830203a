// What of a page's rules the drawings after them cover, and which of them a
// drawing came near: the index must find exactly what a look at every rule
// finds, through thousands of rules (its nodes split many times over).
#include "platform/printing/rule_cover.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace printing;

namespace {

bool Inside(const QPointF& p, const QRectF& r) {
  return p.x() > r.left() && p.x() < r.right() && p.y() > r.top() && p.y() < r.bottom();
}

bool Meets(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

}  // namespace

// Rules (thin bars across and down a page) among boxes drawn after them and
// areas drawn near them, in a random order: at points spread over each
// rule, it is shown exactly where no box drawn after it lies, and it is
// near exactly when an area drawn after it met it while some of it showed.
TEST(RuleCoverTest, TheIndexFindsWhatALookAtEveryRuleFinds) {
  std::mt19937 random(81);
  std::uniform_real_distribution<double> along(0, 5000), size(1, 900);
  struct Model {
    QRectF bounds;
    std::vector<QRectF> over;  // boxes drawn after it
    bool near = false;
  };
  std::vector<Model> model;
  TRuleCover cover;
  for (int step = 0; step < 6000; ++step) {
    const int what = static_cast<int>(random() % 10);
    if (what < 4) {
      // A rule: a bar one or two pixels thick, across or down.
      const double x = along(random), y = along(random), length = size(random) * 3, thick = 1 + random() % 2;
      const QRectF bounds = random() % 2 ? QRectF(x, y, length, thick) : QRectF(x, y, thick, length);
      EXPECT_EQ(cover.Add(model.size(), bounds), model.size());
      model.push_back({bounds, {}, false});
    } else if (what < 8) {
      const QRectF box(along(random), along(random), size(random), size(random) / 8);
      cover.Cover(TCoverShape::Box(box));
      for (Model& m : model) m.over.push_back(box);
    } else {
      const QRectF area(along(random), along(random), size(random) / 4, size(random) / 4);
      // A rule whose pieces are all covered is no longer near anything.
      for (std::size_t i = 0; i < model.size(); ++i)
        if (!cover[i].Gone() && Meets(model[i].bounds, area)) model[i].near = true;
      cover.Near(area);
    }
  }
  ASSERT_GT(model.size(), 2000u);
  int cut = 0, gone = 0, near = 0;
  for (std::size_t i = 0; i < model.size(); ++i) {
    const Model& m = model[i];
    const TRuleCover::Part& part = cover[i];
    ASSERT_EQ(part.Bounds, m.bounds);
    EXPECT_EQ(part.Near, m.near) << i;
    bool anyShown = false;
    for (int k = 0; k < 40; ++k)
      for (const double across : {0.25, 0.75}) {
        const bool wide = m.bounds.width() > m.bounds.height();
        const double fx = wide ? (k + 0.5) / 40 : across, fy = wide ? across : (k + 0.5) / 40;
        const QPointF p(m.bounds.left() + fx * m.bounds.width(), m.bounds.top() + fy * m.bounds.height());
        bool covered = false;
        for (const QRectF& box : m.over) covered = covered || Inside(p, box);
        bool shown = false;
        for (const QRectF& piece : part.Shown) shown = shown || Inside(p, piece);
        if (part.Shown.empty() && !covered) continue;  // cut into too many pieces: left as drawn
        EXPECT_EQ(shown, !covered) << "rule " << i << " at " << p.x() << "," << p.y();
        anyShown = anyShown || shown;
      }
    cut += part.Cut() && !part.Gone();
    gone += part.Gone();
    near += part.Near;
    if (!part.Gone()) EXPECT_TRUE(anyShown || part.Shown.size() > 0) << i;
  }
  // The random page has every case, many times.
  EXPECT_GT(cut, 100);
  EXPECT_GT(gone, 100);
  EXPECT_GT(near, 100);
  EXPECT_TRUE(cover.Touches(cover[0].Bounds) || cover[0].Gone());
}

// What a stroke, an ellipse or a clipped box covers of a rule's bounds.
TEST(RuleCoverTest, AShapeCoversWhatItLiesOverOfARule) {
  const QRectF rule(100, 50, 800, 2);  // a rule across, two pixels thick
  TCoverShape clipped = TCoverShape::Box(QRectF(0, 0, 1000, 100));
  clipped.Clip = QRectF(300, 0, 100, 100);
  clipped.Clipped = true;
  struct Case {
    const char* name;
    TCoverShape shape;
    QRectF covered;  // empty: nothing
  };
  const Case cases[] = {
      {"a stroke down across it", TCoverShape::Segment(QLineF(400, 0, 400, 100), 1), QRectF(399, 50, 2, 2)},
      {"a stroke along it", TCoverShape::Segment(QLineF(0, 51, 500, 51), 1), QRectF(100, 50, 401, 2)},
      {"a stroke ending above it", TCoverShape::Segment(QLineF(400, 0, 400, 48), 1), QRectF()},
      {"a slanted stroke", TCoverShape::Segment(QLineF(200, 0, 300, 100), 0.5), QRectF(249, 50, 4, 2)},
      {"a circle across it", TCoverShape::Oval(QRectF(500, 1, 100, 100)), QRectF(500, 50, 100, 2)},
      {"a circle below it", TCoverShape::Oval(QRectF(500, 52, 100, 100)), QRectF()},
      // Its box meets the rule's end, the circle itself does not.
      {"a circle whose box meets it", TCoverShape::Oval(QRectF(895, -47, 100, 100)), QRectF()},
      {"a box, clipped", clipped, QRectF(300, 50, 100, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QRectF within = c.shape.Within(rule);
    if (c.covered.isEmpty()) {
      EXPECT_FALSE(within.width() > 0 && within.height() > 0) << within.x() << " " << within.width();
      continue;
    }
    EXPECT_NEAR(within.left(), c.covered.left(), 0.01);
    EXPECT_NEAR(within.right(), c.covered.right(), 0.01);
    EXPECT_NEAR(within.top(), c.covered.top(), 0.01);
    EXPECT_NEAR(within.bottom(), c.covered.bottom(), 0.01);
  }
}

// A rule cut into more pieces than are worth drawing again is left as
// drawn; one cut a few times keeps each piece between the cuts.
TEST(RuleCoverTest, ARuleCutIntoTooManyPiecesIsLeftAsDrawn) {
  TRuleCover cover;
  cover.Add(0, QRectF(0, 0, 10000, 1));
  cover.Add(1, QRectF(0, 10, 10000, 1));
  for (std::size_t k = 0; k < TRuleCover::kMostPieces + 1; ++k) cover.Cover(TCoverShape::Box(QRectF(10.0 + k * 20, -1, 5, 3)));
  for (int k = 0; k < 3; ++k) cover.Cover(TCoverShape::Box(QRectF(1000.0 + k * 1000, 9, 5, 3)));
  EXPECT_TRUE(cover[0].Gone());
  ASSERT_EQ(cover[1].Shown.size(), 4u);
  EXPECT_EQ(cover[1].Shown[1], QRectF(QPointF(1005, 10), QPointF(2000, 11)));
  EXPECT_FALSE(cover.Touches(QRectF(0, -1, 10000, 3)));
  EXPECT_TRUE(cover.Touches(QRectF(0, 9, 10000, 3)));
}
