/*
 * Keeps rectangular parts of rules and cuts away from each what later drawings cover, leaving a
 * list of shown pieces. A drawing is described as a shape, which reduces its effect on a part to
 * one rectangle; that rectangle is subtracted from the pieces. An R-tree over the parts' bounds
 * finds those a drawing meets, and counts in its nodes let walks skip subtrees with nothing left
 * to change. Order matters: Cover and Near affect only parts already added, so a rule goes in
 * before the drawings that lie over it. Parts are never removed singly, so their indexes hold
 * until Clear.
 */
#include "platform/printing/rule_cover.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace printing {
namespace {

// Below this, in the coordinates' own units, two areas only touch: a fill
// that ends where a rule begins does not cover it.
constexpr double kEps = 1e-6;
// A node splits on its 17th entry, and each half gets at least 6, so at most 11 go to the other.
constexpr std::size_t kMaxEntries = 16, kMinEntries = 6;

// Also the emptiness test for Intersection, whose result has negative width or height when the
// inputs are apart.
bool HasArea(const QRectF& r) { return r.width() > kEps && r.height() > kEps; }

// Overlap with some area (touching is not enough).
bool Overlaps(const QRectF& a, const QRectF& b) {
  // Spans 0 to 10 and 10 to 20 only touch: 10 < 10 - kEps fails, so they do not overlap.
  return a.left() < b.right() - kEps && b.left() < a.right() - kEps && a.top() < b.bottom() - kEps &&
         b.top() < a.bottom() - kEps;
}

// Meeting, touching included (what the tree prunes by: it never prunes
// what could overlap).
bool Meets(const QRectF& a, const QRectF& b) {
  return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

QRectF Union(const QRectF& a, const QRectF& b) {
  return QRectF(QPointF(std::min(a.left(), b.left()), std::min(a.top(), b.top())),
                QPointF(std::max(a.right(), b.right()), std::max(a.bottom(), b.bottom())));
}

// May be empty (no width or height, or less).
QRectF Intersection(const QRectF& a, const QRectF& b) {
  return QRectF(QPointF(std::max(a.left(), b.left()), std::max(a.top(), b.top())),
                QPointF(std::min(a.right(), b.right()), std::min(a.bottom(), b.bottom())));
}

double Area(const QRectF& r) { return r.width() * r.height(); }
double Margin(const QRectF& r) { return r.width() + r.height(); }

// How much box grows to take in other: by area, then by margin (thin boxes
// have next to no area).
struct Growth {
  double area, margin;
  // Margin counts only when the areas are exactly equal, as with boxes of no height, where area
  // cannot tell a near neighbour from a far one.
  bool operator<(const Growth& o) const { return area != o.area ? area < o.area : margin < o.margin; }
};
Growth GrowthOf(const QRectF& box, const QRectF& other) {
  const QRectF u = Union(box, other);
  return {Area(u) - Area(box), Margin(u) - Margin(box)};
}

// The part of the segment inside r (Liang-Barsky); false when none is.
bool ClipSegment(QLineF& line, const QRectF& r) {
  const double x = line.x1(), y = line.y1(), dx = line.dx(), dy = line.dy();
  double t0 = 0, t1 = 1;
  // p is the travel towards an edge and q the distance to it. Negative p means entering, which
  // raises t0; positive means leaving, which lowers t1; zero runs parallel and passes only on the
  // inner side. A line from x = 0 to 10 against 2 to 5 gets t0 = 0.2 and t1 = 0.5.
  auto edge = [&](double p, double q) {
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) {
      if (t > t1) return false;
      t0 = std::max(t0, t);
    } else {
      if (t < t0) return false;
      t1 = std::min(t1, t);
    }
    return true;
  };
  if (!edge(-dx, x - r.left()) || !edge(dx, r.right() - x) || !edge(-dy, y - r.top()) || !edge(dy, r.bottom() - y))
    return false;
  line = QLineF(x + t0 * dx, y + t0 * dy, x + t1 * dx, y + t1 * dy);
  return true;
}

double LargestScale(const QTransform& t) {
  // Compares the mapped lengths of the two unit axes. Scaling by 2 across and 3 down gives 3, so a
  // stroke takes the wider of its two possible widths.
  return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
}

// Cuts hole out of pieces.
void Subtract(std::vector<QRectF>& pieces, const QRectF& hole) {
  std::vector<QRectF> out;
  out.reserve(pieces.size() + 2);
  for (const QRectF& p : pieces) {
    if (!Overlaps(p, hole)) {
      out.push_back(p);
      continue;
    }
    const double top = std::max(p.top(), hole.top()), bottom = std::min(p.bottom(), hole.bottom());
    // Bands above and below take the full width, while those at the sides span only the hole's
    // rows, so pieces never overlap each other. A 10 by 10 piece with a hole from 4 to 6 both ways
    // leaves four: rows 0 to 4, rows 6 to 10, and between them columns 0 to 4 and 6 to 10. Slivers
    // no thicker than kEps are dropped.
    if (hole.top() > p.top() + kEps) out.emplace_back(QPointF(p.left(), p.top()), QPointF(p.right(), hole.top()));
    if (hole.bottom() < p.bottom() - kEps)
      out.emplace_back(QPointF(p.left(), hole.bottom()), QPointF(p.right(), p.bottom()));
    if (hole.left() > p.left() + kEps) out.emplace_back(QPointF(p.left(), top), QPointF(hole.left(), bottom));
    if (hole.right() < p.right() - kEps) out.emplace_back(QPointF(hole.right(), top), QPointF(p.right(), bottom));
  }
  pieces.swap(out);
}

}  // namespace

TCoverShape TCoverShape::Box(const QRectF& box) {
  TCoverShape s;
  s.What = Kind::Box;
  s.Area = box.normalized();
  return s;
}

TCoverShape TCoverShape::Segment(const QLineF& line, double half) {
  TCoverShape s;
  s.What = Kind::Segment;
  s.Line = line;
  s.Half = std::max(0.0, half);
  // Widened on all sides, past the ends as well: (0,0) to (10,0) with Half 1 reaches from (-1,-1)
  // to (11,1).
  s.Area = QRectF(line.p1(), line.p2()).normalized().adjusted(-s.Half, -s.Half, s.Half, s.Half);
  return s;
}

TCoverShape TCoverShape::Oval(const QRectF& bounds) {
  TCoverShape s;
  s.What = Kind::Oval;
  s.Area = bounds.normalized();
  return s;
}

QRectF TCoverShape::Bounds() const { return Clipped ? Intersection(Area, Clip) : Area; }

QRectF TCoverShape::Within(const QRectF& area) const {
  const QRectF a = Intersection(area, Bounds());
  if (!HasArea(a)) return {};
  switch (What) {
    case Kind::Box: return a;
    case Kind::Segment: {
      QLineF line = Line;
      // The centre line may run outside the area while the stroke still reaches in, hence the
      // widening by Half. A diagonal from (0,0) to (100,100) with Half 1, over rows 49 to 51, is
      // clipped to 48 to 52, reaches 47 to 53, and so covers only columns 47 to 53 of those rows.
      if (!ClipSegment(line, a.adjusted(-Half, -Half, Half, Half))) return {};
      const QRectF reach = QRectF(line.p1(), line.p2()).normalized().adjusted(-Half, -Half, Half, Half);
      return Intersection(reach, a);
    }
    case Kind::Oval: {
      // The ellipse's widest chord across a's rows and tallest across its
      // columns: around what it covers of a thin area, and close to it.
      const QPointF c = Area.center();
      const double rx = Area.width() / 2, ry = Area.height() / 2;
      if (rx <= 0 || ry <= 0) return {};
      // Clamping the centre finds the row of a nearest to it, where the chord is widest; v is its
      // offset as a fraction of the radius. For an ellipse 100 wide and 50 high at the origin,
      // rows 40 to 41 give v = 15 / 25 = 0.6 and hx = 50 * 0.8 = 40, so columns 10 to 90.
      const double v = (std::clamp(c.y(), a.top(), a.bottom()) - c.y()) / ry;
      const double u = (std::clamp(c.x(), a.left(), a.right()) - c.x()) / rx;
      if (v * v >= 1 || u * u >= 1) return {};
      const double hx = rx * std::sqrt(1 - v * v), hy = ry * std::sqrt(1 - u * u);
      return Intersection(QRectF(QPointF(c.x() - hx, c.y() - hy), QPointF(c.x() + hx, c.y() + hy)), a);
    }
  }
  return {};
}

TCoverShape TCoverShape::Mapped(const QTransform& t) const {
  TCoverShape m = *this;
  if (Clipped) m.Clip = t.mapRect(Clip);
  switch (What) {
    case Kind::Box: m.Area = t.mapRect(Area); break;
    case Kind::Segment:
      m.Line = t.map(Line);
      m.Half = Half * LargestScale(t);
      // Rebuilt from the mapped line; mapping the old Area instead would put a box around a box
      // under a turn and overstate the reach.
      m.Area = QRectF(m.Line.p1(), m.Line.p2()).normalized().adjusted(-m.Half, -m.Half, m.Half, m.Half);
      break;
    case Kind::Oval:
      m.Area = t.mapRect(Area);
      // Past plain scaling the ellipse may no longer lie along the axes, which Oval requires, so
      // the box around it stands in.
      if (t.type() > QTransform::TxScale) m.What = Kind::Box;
      break;
  }
  return m;
}

QRectF TRuleCover::Opened(const QRectF& piece, const QRectF& part, double mx, double my) {
  QRectF r = piece;
  // Exact comparison works because Subtract copies uncut edges unchanged. With a part from 0 to
  // 100, a piece from 0 to 40 and mx = 2, the clip runs from -2 to 40: open at the part's end,
  // firm at the cut.
  if (piece.left() == part.left()) r.setLeft(piece.left() - mx);
  if (piece.right() == part.right()) r.setRight(piece.right() + mx);
  if (piece.top() == part.top()) r.setTop(piece.top() - my);
  if (piece.bottom() == part.bottom()) r.setBottom(piece.bottom() + my);
  return r;
}

void TRuleCover::Clear() {
  parts_.clear();
  leafOf_.clear();
  nodes_.clear();
  root_ = -1;
}

const QRectF& TRuleCover::EntryBox(const Node& node, int entry) const {
  return node.Leaf ? parts_[static_cast<std::size_t>(entry)].Bounds : nodes_[static_cast<std::size_t>(entry)].Box;
}

int TRuleCover::NewNode(bool leaf, int parent) {
  Node node;
  node.Leaf = leaf;
  node.Parent = parent;
  // May move the whole vector, so no Node reference may be held across this call; Split indexes
  // nodes_ anew for that reason.
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

int TRuleCover::ChooseLeaf(const QRectF& box) const {
  int n = root_;
  while (!nodes_[static_cast<std::size_t>(n)].Leaf) {
    const Node& node = nodes_[static_cast<std::size_t>(n)];
    int best = node.Entries.front();
    Growth bestGrowth{std::numeric_limits<double>::max(), 0};
    double bestArea = 0;
    for (const int child : node.Entries) {
      const QRectF& childBox = nodes_[static_cast<std::size_t>(child)].Box;
      const Growth g = GrowthOf(childBox, box);
      // Least growth wins; on equal growth, say when several boxes already contain the new one,
      // the smaller box does, which keeps boxes tight.
      if (g < bestGrowth || (!(bestGrowth < g) && Area(childBox) < bestArea)) {
        best = child;
        bestGrowth = g;
        bestArea = Area(childBox);
      }
    }
    n = best;
  }
  return n;
}

void TRuleCover::Recount(int n) {
  Node& node = nodes_[static_cast<std::size_t>(n)];
  // Sums up direct entries only, so nodes below must be right already: Split recounts the halves
  // before a new root.
  node.Live = node.Quiet = 0;
  for (std::size_t k = 0; k < node.Entries.size(); ++k) {
    const int e = node.Entries[k];
    node.Box = k == 0 ? EntryBox(node, e) : Union(node.Box, EntryBox(node, e));
    if (node.Leaf) {
      const Part& p = parts_[static_cast<std::size_t>(e)];
      node.Live += p.Gone() ? 0 : 1;
      node.Quiet += p.Gone() || p.Near ? 0 : 1;
    } else {
      node.Live += nodes_[static_cast<std::size_t>(e)].Live;
      node.Quiet += nodes_[static_cast<std::size_t>(e)].Quiet;
    }
  }
}

// Guttman's quadratic split: the two entries that waste most together start
// the two groups, the others go where they grow a group least.
void TRuleCover::Split(int n) {
  const bool leaf = nodes_[static_cast<std::size_t>(n)].Leaf;
  const std::vector<int> entries = std::move(nodes_[static_cast<std::size_t>(n)].Entries);
  std::vector<QRectF> boxes;
  boxes.reserve(entries.size());
  for (const int e : entries) boxes.push_back(leaf ? parts_[static_cast<std::size_t>(e)].Bounds : nodes_[static_cast<std::size_t>(e)].Box);
  std::size_t s1 = 0, s2 = 1;
  // Waste is negative when boxes overlap, so the search starts from the lowest double, not from 0.
  Growth worst{-std::numeric_limits<double>::max(), 0};
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size(); ++j) {
      const QRectF u = Union(boxes[i], boxes[j]);
      const Growth waste{Area(u) - Area(boxes[i]) - Area(boxes[j]), Margin(u) - Margin(boxes[i]) - Margin(boxes[j])};
      if (worst < waste) {
        worst = waste;
        s1 = i;
        s2 = j;
      }
    }
  std::vector<int> first{entries[s1]}, second{entries[s2]};
  QRectF box1 = boxes[s1], box2 = boxes[s2];
  std::vector<std::size_t> left;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (i != s1 && i != s2) left.push_back(i);
  while (!left.empty()) {
    // Once a group needs all the remaining entries to reach the minimum, it gets them. Of 17, with
    // 11 in the first group, 1 in the second and 5 left, the second takes all 5 and ends with 6.
    if (first.size() + left.size() <= kMinEntries || second.size() + left.size() <= kMinEntries) {
      std::vector<int>& group = first.size() + left.size() <= kMinEntries ? first : second;
      QRectF& box = &group == &first ? box1 : box2;
      for (const std::size_t i : left) {
        group.push_back(entries[i]);
        box = Union(box, boxes[i]);
      }
      break;
    }
    // The entry that prefers one group the most goes first.
    std::size_t pick = 0;
    // Below any real difference, so an entry is picked even when none prefers either group.
    double strongest = -1;
    for (std::size_t k = 0; k < left.size(); ++k) {
      const double d = std::fabs(GrowthOf(box1, boxes[left[k]]).area - GrowthOf(box2, boxes[left[k]]).area);
      if (d > strongest) {
        strongest = d;
        pick = k;
      }
    }
    const std::size_t i = left[pick];
    left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
    const Growth g1 = GrowthOf(box1, boxes[i]), g2 = GrowthOf(box2, boxes[i]);
    const bool toFirst = g1 < g2 || (!(g2 < g1) && first.size() <= second.size());
    (toFirst ? first : second).push_back(entries[i]);
    (toFirst ? box1 : box2) = Union(toFirst ? box1 : box2, boxes[i]);
  }
  const int parent = nodes_[static_cast<std::size_t>(n)].Parent;
  const int m = NewNode(leaf, parent);
  nodes_[static_cast<std::size_t>(n)].Entries = std::move(first);
  nodes_[static_cast<std::size_t>(m)].Entries = std::move(second);
  // Entries that stay with n already point to it; only the moved ones need their link changed.
  // Fell climbs by these links, so a stale one would lower the counts of the wrong nodes.
  for (const int e : nodes_[static_cast<std::size_t>(m)].Entries) {
    if (leaf)
      leafOf_[static_cast<std::size_t>(e)] = m;
    else
      nodes_[static_cast<std::size_t>(e)].Parent = m;
  }
  Recount(n);
  Recount(m);
  if (parent < 0) {
    // A split root gets a new parent over both halves. The tree grows only here, at the top, so
    // all leaves stay at the same depth.
    const int r = NewNode(false, -1);
    nodes_[static_cast<std::size_t>(r)].Entries = {n, m};
    nodes_[static_cast<std::size_t>(n)].Parent = nodes_[static_cast<std::size_t>(m)].Parent = r;
    Recount(r);
    root_ = r;
    return;
  }
  // The parent's box and counts stay: its entries hold the same parts.
  nodes_[static_cast<std::size_t>(parent)].Entries.push_back(m);
  // The extra child can overfill the parent in turn, so splitting may climb to the root.
  if (nodes_[static_cast<std::size_t>(parent)].Entries.size() > kMaxEntries) Split(parent);
}

std::size_t TRuleCover::Add(std::size_t rule, const QRectF& bounds) {
  const std::size_t i = parts_.size();
  Part part;
  part.Rule = rule;
  part.Bounds = bounds;
  // Such a part still takes an index, with -1 for its leaf to keep leafOf_ in step with parts_. It
  // stays out of the tree, and its empty Shown makes it Gone from the start.
  if (!(bounds.width() > 0 && bounds.height() > 0)) {  // nothing of it shows (clipped away)
    parts_.push_back(std::move(part));
    leafOf_.push_back(-1);
    return i;
  }
  part.Shown.push_back(part.Bounds);
  parts_.push_back(std::move(part));
  if (root_ < 0) root_ = NewNode(true, -1);
  const int leaf = ChooseLeaf(parts_[i].Bounds);
  // Has to be recorded before any split, which may overwrite it with the new node.
  leafOf_.push_back(leaf);
  nodes_[static_cast<std::size_t>(leaf)].Entries.push_back(static_cast<int>(i));
  for (int n = leaf; n >= 0; n = nodes_[static_cast<std::size_t>(n)].Parent) {
    Node& node = nodes_[static_cast<std::size_t>(n)];
    // A leaf holding just this part has no earlier box to join; a union with the default one would
    // stretch it to the origin. Boxes and counts are updated up to the root before splitting,
    // because Split leaves the parent's as they are.
    node.Box = node.Leaf && node.Entries.size() == 1 ? parts_[i].Bounds : Union(node.Box, parts_[i].Bounds);
    ++node.Live;
    ++node.Quiet;
  }
  if (nodes_[static_cast<std::size_t>(leaf)].Entries.size() > kMaxEntries) Split(leaf);
  return i;
}

void TRuleCover::Fell(std::size_t i, bool live, bool quiet) {
  // Only counts fall; boxes keep their size, and a leaf of -1 ends the loop at once.
  for (int n = leafOf_[i]; n >= 0; n = nodes_[static_cast<std::size_t>(n)].Parent) {
    Node& node = nodes_[static_cast<std::size_t>(n)];
    node.Live -= live ? 1 : 0;
    node.Quiet -= quiet ? 1 : 0;
  }
}

template <class Visit>
bool TRuleCover::Walk(const QRectF& area, int Node::*count, Visit&& visit) const {
  if (root_ < 0) return false;
  std::vector<int> stack{root_};
  while (!stack.empty()) {
    const Node& node = nodes_[static_cast<std::size_t>(stack.back())];
    stack.pop_back();
    // The count is read when the node is popped, so a subtree that visits have emptied meanwhile
    // is skipped. Visits may change counts but must not add nodes, since node refers into nodes_.
    if (node.*count == 0 || !Meets(node.Box, area)) continue;
    for (const int e : node.Entries) {
      if (!node.Leaf)
        stack.push_back(e);
      else if (visit(static_cast<std::size_t>(e)))
        return true;
    }
  }
  return false;
}

bool TRuleCover::Touches(const QRectF& area) const {
  // Tests the whole Bounds, not the shown pieces, so an area over an already covered stretch still
  // counts while some other piece of the part shows.
  return Walk(area, &Node::Live, [&](std::size_t i) {
    const Part& p = parts_[i];
    return !p.Gone() && Meets(p.Bounds, area);
  });
}

void TRuleCover::Cover(const TCoverShape& shape) {
  const QRectF reach = shape.Bounds();
  if (!HasArea(reach)) return;
  Walk(reach, &Node::Live, [&](std::size_t i) {
    Part& p = parts_[i];
    if (p.Gone() || !Overlaps(p.Bounds, reach)) return false;
    const QRectF hole = shape.Within(p.Bounds);
    if (!HasArea(hole)) return false;
    Subtract(p.Shown, hole);
    // Clearing makes the part Gone for good, just like full cover, so the counts below fall in
    // both cases.
    if (p.Shown.size() > kMostPieces) p.Shown.clear();
    // Near has already taken a part it marked out of Quiet; passing !p.Near avoids counting it
    // down twice.
    if (p.Gone()) Fell(i, true, !p.Near);
    return false;
  });
}

void TRuleCover::Near(const QRectF& area) {
  // Walks by Quiet, so subtrees whose parts are all marked or gone cost nothing more. Each part is
  // marked once and lowers Quiet once, while Live stays, as the part still shows.
  Walk(area, &Node::Quiet, [&](std::size_t i) {
    Part& p = parts_[i];
    if (p.Gone() || p.Near || !Meets(p.Bounds, area)) return false;
    p.Near = true;
    Fell(i, false, true);
    return false;
  });
}

}  // namespace printing
