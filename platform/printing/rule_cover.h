#pragma once
// The rules of a page (lines, a frame's sides, thin bars) and what is drawn
// over them after them, in one coordinate space. Paper shows a later drawing
// on top of a rule where it covers it and the rule everywhere else; a raster
// coarser than the page was drawn in rounds a later drawing that only comes
// near a rule onto the rule's pixels. So for each part of a rule this keeps
// what no later drawing covers (its shown pieces) and whether a later
// drawing came near it: the part's owner can draw those pieces again, once,
// over everything else, and the page shows what paper shows at any
// resolution. The parts are found through an R-tree, so a drawing costs
// about the logarithm of the parts kept plus the parts it meets, not their
// number.

#include <QLineF>
#include <QRectF>
#include <QTransform>
#include <cstddef>
#include <vector>

namespace printing {

// The area a drawing covers on paper: a box (a fill, an image, a text's
// ink), a stroke of a straight segment, or an ellipse; within a clip.
struct TCoverShape {
  enum class Kind { Box, Segment, Oval };
  Kind What = Kind::Box;
  QRectF Area;      // the box, the ellipse's bounds, or the segment's reach
  QLineF Line;      // a segment's centre line, its caps included
  double Half = 0;  // half a segment's width
  QRectF Clip;
  bool Clipped = false;  // Clip clips it

  static TCoverShape Box(const QRectF& box);
  static TCoverShape Segment(const QLineF& line, double half);
  static TCoverShape Oval(const QRectF& bounds);

  // The whole area covered (clipped).
  QRectF Bounds() const;
  // The bounds of what it covers of area (empty: nothing).
  QRectF Within(const QRectF& area) const;
  // The shape in the coordinates transform takes it to (a turned box or
  // ellipse becomes the box around it), clip too.
  TCoverShape Mapped(const QTransform& transform) const;
};

class TRuleCover {
public:
  // A part cut into more pieces than this by what lies over it is left as
  // drawn: its pieces would cost more than the drawing that cut them.
  static constexpr std::size_t kMostPieces = 64;

  struct Part {
    std::size_t Rule = 0;  // the owner's number of the rule it belongs to
    QRectF Bounds;         // what it covers on paper
    // What of Bounds no later drawing covers; empty once all of it is
    // covered (or it was cut into too many pieces).
    std::vector<QRectF> Shown;
    bool Near = false;  // a later drawing came near it
    bool Gone() const { return Shown.empty(); }
    // Whether a later drawing covers some of it.
    bool Cut() const { return Shown.size() != 1 || Shown.front() != Bounds; }
  };

  // A shown piece of part as a clip to draw it again by: where the piece
  // ends where the part ends, the clip reaches on by mx, my, so that a
  // raster that draws the rule wider than on paper draws all of its width;
  // only where something covers the part does the clip cut it.
  static QRectF Opened(const QRectF& piece, const QRectF& part, double mx, double my);

  void Clear();
  bool Empty() const { return parts_.empty(); }
  std::size_t Size() const { return parts_.size(); }
  const Part& operator[](std::size_t i) const { return parts_[i]; }

  // A part of rule over bounds; its index. Nothing covers it yet (a part
  // without area is never shown).
  std::size_t Add(std::size_t rule, const QRectF& bounds);
  // Whether area meets a part that is still shown.
  bool Touches(const QRectF& area) const;
  // Something drawn over shape: each part loses what shape covers of it.
  void Cover(const TCoverShape& shape);
  // Something drawn within area: the shown parts there are near it.
  void Near(const QRectF& area);

private:
  struct Node {
    QRectF Box;
    int Parent = -1;
    bool Leaf = true;
    int Live = 0;   // parts below still shown
    int Quiet = 0;  // of those, parts nothing came near yet
    std::vector<int> Entries;  // nodes below, or parts of a leaf
  };
  const QRectF& EntryBox(const Node& node, int entry) const;
  int NewNode(bool leaf, int parent);
  int ChooseLeaf(const QRectF& box) const;
  void Split(int node);
  void Recount(int node);
  // Part i lost shown (live) or quiet: the counts above it fall.
  void Fell(std::size_t i, bool live, bool quiet);
  // Hands visit each part in a leaf whose box meets area, passing by the
  // nodes whose count (Live or Quiet) is 0; stops once visit returns true.
  template <class Visit>
  bool Walk(const QRectF& area, int Node::*count, Visit&& visit) const;

  std::vector<Part> parts_;
  std::vector<int> leafOf_;
  std::vector<Node> nodes_;
  int root_ = -1;
};

}  // namespace printing
