#pragma once
// The floating data-field list of the designer: a small tool window that
// stays on top with one tree, "DatafieldListbox", of the data sources and
// their fields. Dragging starts from the tree by itself; the design bands
// take the field of the selected node. A click on the tree or the window,
// and its activation, bring it to the front.

#include <QRect>
#include <QWidget>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class TBRepDesigner;
struct TDatafieldNode;

class TDatafieldListform : public QWidget {
  Q_OBJECT
public:
  explicit TDatafieldListform(TBRepDesigner& designer, QWidget* parent = nullptr);

  QTreeWidget* Tree() const { return tree_; }
  // The engine's nodes; the field node the engine has selected stays selected.
  void Fill(const std::vector<TDatafieldNode>& nodes);
  // Frame bounds; a window not shown yet takes them when it shows, when
  // its frame is known.
  void SetFrameBounds(const QRect& bounds);
  // The frame bounds as they are, or as they will be when it shows.
  QRect FrameBounds() const { return pendingBounds_.isNull() ? frameGeometry() : pendingBounds_; }
  void MoveFrameTo(const QPoint& topLeft);

protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void ApplyFrameBounds();
  QRect pendingBounds_;
  TBRepDesigner& designer_;
  QTreeWidget* tree_;
};

// The window of a design engine (made on first use, owned by the engine's
// lifetime); the routine the engine's data-field window slot calls.
TDatafieldListform* DatafieldListformOf(TBRepDesigner& designer);
void ShowDatafieldWindow(TBRepDesigner& designer, bool visible);
// The engine's placing slots: the window's frame and what it is placed
// against (the designer window, else the screen), and its move.
struct TDatafieldWindowGeometry;
struct TRect;
bool DatafieldWindowGeometryOf(TBRepDesigner& designer, TDatafieldWindowGeometry& geometry);
void MoveDatafieldWindow(TBRepDesigner& designer, int left, int top);
void SetDatafieldWindowBounds(TBRepDesigner& designer, const TRect& bounds);
