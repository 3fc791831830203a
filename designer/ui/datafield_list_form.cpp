/*
 * Keeps one data-field window per design engine and connects its tree to the engine's data-field
 * model. Showing a window refills the tree from the model, and picking a node passes its field
 * back through SelectField. The Windows() map finds the window for an engine, and a keeper
 * component owned by the engine removes both window and entry at the engine's end. Bounds set
 * before the window is visible wait in pendingBounds_ until showEvent applies them.
 */
#include "designer/ui/datafield_list_form.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QHeaderView>
#include <QPointer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "designer/data/datafield_tree.h"
#include "designer/engine/designer_dialogs.h"
#include "designer/engine/rep_designer.h"
#include "designer/ui/brd_property_form.h"
#include "designer/ui/property_controls.h"
#include "platform/text.h"

namespace {

constexpr int kFieldRole = Qt::UserRole + 1;

// One window per engine; a window whose engine went away is dropped with it.
std::map<TBRepDesigner*, QPointer<TDatafieldListform>>& Windows() {
  static std::map<TBRepDesigner*, QPointer<TDatafieldListform>> windows;
  return windows;
}

// Owned by the engine: frees its window when the engine is freed.
class TDatafieldWindowKeeper : public TComponent {
public:
  explicit TDatafieldWindowKeeper(TBRepDesigner* designer) : TComponent(designer), designer_(designer) {}
  ~TDatafieldWindowKeeper() override {
    auto it = Windows().find(designer_);
    // The entry can be gone already: a window remade after its destruction brings a second keeper
    // for the same engine, and the first keeper to go erases the entry for both.
    if (it == Windows().end()) return;
    delete it->second.data();
    Windows().erase(it);
  }

private:
  TBRepDesigner* designer_;
};

}  // namespace

TDatafieldListform::TDatafieldListform(TBRepDesigner& designer, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), designer_(designer) {
  setObjectName("DatafieldListform");
  setWindowTitle(DesignerMessageQ(&designer, "Datafield"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tree_ = new QTreeWidget(this);
  tree_->setObjectName("DatafieldListbox");
  tree_->setHeaderHidden(true);
  tree_->setIndentation(19);
  tree_->setDragEnabled(true);
  tree_->setDragDropMode(QAbstractItemView::DragOnly);
  tree_->viewport()->installEventFilter(this);
  layout->addWidget(tree_);
  resize(180, 260);
  connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    TDatafieldTree* model = designer_.DatafieldTree();
    if (!model) return;
    // Fill stores the field's address in the item as an integer. Data source nodes carry no such
    // value, so they read as 0, and choosing one selects a null field in the model.
    auto* field = item ? reinterpret_cast<TField*>(item->data(0, kFieldRole).value<quintptr>()) : nullptr;
    model->SelectField(field);
  });
}

void TDatafieldListform::Fill(const std::vector<TDatafieldNode>& nodes) {
  TDatafieldTree* model = designer_.DatafieldTree();
  TField* selected = model ? model->SelectedField() : nullptr;
  // clear() and setCurrentItem() would otherwise emit currentItemChanged, and the handler would
  // overwrite the model's selection while it is being restored.
  QSignalBlocker block(tree_);
  tree_->clear();
  QTreeWidgetItem* current = nullptr;
  for (const TDatafieldNode& top : nodes) {
    auto* item = new QTreeWidgetItem(tree_, {text::Cp1252ToQString(top.Caption)});
    item->setFlags(item->flags() & ~Qt::ItemIsDragEnabled);
    for (const TDatafieldNode& child : top.Children) {
      auto* fieldItem = new QTreeWidgetItem(item, {text::Cp1252ToQString(child.Caption)});
      fieldItem->setData(0, kFieldRole, QVariant::fromValue(reinterpret_cast<quintptr>(child.Field)));
      if (child.Field && child.Field == selected) current = fieldItem;
    }
    item->setExpanded(true);
  }
  if (current) tree_->setCurrentItem(current);
}

bool TDatafieldListform::eventFilter(QObject* watched, QEvent* e) {
  // A press inside the tree goes to its viewport and not to this window, hence the filter beside
  // mousePressEvent. The event is passed on, so selecting and dragging still work.
  if (watched == tree_->viewport() && e->type() == QEvent::MouseButtonPress) raise();
  return QWidget::eventFilter(watched, e);
}

void TDatafieldListform::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) raise();
}

void TDatafieldListform::mousePressEvent(QMouseEvent* e) {
  raise();
  QWidget::mousePressEvent(e);
}

void TDatafieldListform::SetFrameBounds(const QRect& bounds) {
  pendingBounds_ = bounds;
  if (isVisible()) ApplyFrameBounds();
}

void TDatafieldListform::MoveFrameTo(const QPoint& topLeft) {
  // While bounds are pending, the move goes into them. Moving the window itself would be undone
  // when showEvent applies the old position.
  if (pendingBounds_.isNull())
    move(topLeft);
  else
    pendingBounds_.moveTopLeft(topLeft);
}

void TDatafieldListform::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  ApplyFrameBounds();
}

void TDatafieldListform::ApplyFrameBounds() {
  if (pendingBounds_.isNull()) return;
  const QRect bounds = pendingBounds_;
  // Cleared once taken, so the bounds apply a single time and FrameBounds() reports the real frame
  // from then on.
  pendingBounds_ = QRect();
  // resize() sets the size without the frame, so the frame's share is taken off. With a frame of
  // 196 x 299 around 180 x 260, the share is 16 x 39, and bounds of 200 x 300 give a window of 184
  // x 261.
  const QSize frame = frameGeometry().size() - size();
  move(bounds.topLeft());
  resize(bounds.size() - frame);
}

TDatafieldListform* DatafieldListformOf(TBRepDesigner& designer) {
  QPointer<TDatafieldListform>& window = Windows()[&designer];
  if (!window) {
    window = new TDatafieldListform(designer);
    // The engine's end takes its window along.
    new TDatafieldWindowKeeper(&designer);
  }
  return window;
}

void ShowDatafieldWindow(TBRepDesigner& designer, bool visible) {
  if (!visible) {
    // Looks the window up instead of calling DatafieldListformOf, so hiding does not create one.
    auto it = Windows().find(&designer);
    if (it != Windows().end() && it->second) it->second->hide();
    return;
  }
  TDatafieldListform* window = DatafieldListformOf(designer);
  if (TDatafieldTree* model = designer.DatafieldTree()) window->Fill(model->Nodes());
  window->show();
}

bool DatafieldWindowGeometryOf(TBRepDesigner& designer, TDatafieldWindowGeometry& geometry) {
  TDatafieldListform* window = DatafieldListformOf(designer);
  const QRect frame = window->FrameBounds();
  // Right and bottom lie one past the last pixel, unlike QRect::right(). A frame at 100 with width
  // 180 gives 280, where QRect::right() gives 279. SetDatafieldWindowBounds relies on the same
  // convention when it takes the width as Right - Left.
  geometry.Window = {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect screenRect = screen ? screen->geometry() : QRect(0, 0, frame.right() + 1, frame.bottom() + 1);
  geometry.ScreenWidth = screenRect.width();
  // The window of the engine's form; the active window may be the list
  // itself, which is no designer window.
  QWidget* host = ComponentWindow(designer.Owner());
  if (host == window) host = nullptr;
  if (host) {
    const QRect outer = host->frameGeometry();
    geometry.DesignerTop = outer.top();
    geometry.DesignerWidth = outer.width();
    geometry.ClientWidth = host->width();
    geometry.ClientHeight = host->height();
    geometry.Maximised = host->isMaximized();
  } else {
    geometry.DesignerTop = screenRect.top();
    geometry.DesignerWidth = screenRect.width();
    geometry.ClientWidth = screenRect.width();
    geometry.ClientHeight = screenRect.height();
    geometry.Maximised = false;
  }
  return true;
}

void MoveDatafieldWindow(TBRepDesigner& designer, int left, int top) {
  DatafieldListformOf(designer)->MoveFrameTo(QPoint(left, top));
}

void SetDatafieldWindowBounds(TBRepDesigner& designer, const TRect& bounds) {
  DatafieldListformOf(designer)->SetFrameBounds(
      QRect(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top));
}
