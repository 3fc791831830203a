#pragma once
// The designer's list box: entries carry an object besides their text, the
// selected entries move up and down or to a place and pass between lists,
// and OnChange tells of a new item index chosen by the user. The item index
// is the current row.

#include <QListWidget>
#include <functional>
#include <string>

class TObject;

class TbrdListbox : public QListWidget {
public:
  explicit TbrdListbox(QWidget* parent = nullptr);

  std::function<void(TbrdListbox* sender)> OnChange;

  // Entries: cp1252 text and an object (not owned).
  void AddItem(const std::string& text, TObject* object = nullptr);
  std::string ItemText(int index) const;
  TObject* ItemObject(int index) const;
  int ItemIndex() const { return currentRow(); }
  // Outside the list: no item index.
  void SetItemIndex(int index);
  bool MultiSelect() const { return selectionMode() != QAbstractItemView::SingleSelection; }
  void SetMultiSelect(bool value);
  bool Selected(int index) const;
  void SetSelected(int index, bool value);

  // Remembers the item index and fires OnChange.
  virtual void Change();
  void SelectAll();
  void MoveSelectionUp() { MoveSelectionBy(-1); }
  void MoveSelectionDown() { MoveSelectionBy(1); }
  // Single selection: the current entry moves when it stays in the list.
  // Several: each selected entry moves, from the end it moves toward; the
  // first that would leave the list stops the move. The item index then is
  // the old one plus delta in every case.
  void MoveSelectionBy(int delta);
  // The selected entries (in their order) to index, cut to the list.
  void MoveSelectionTo(int index);
  // The selected entries of source inserted in order from index (-1: at the end).
  void CopySelectionFrom(TbrdListbox* source, int index);
  void TakeSelectionFrom(TbrdListbox* source, int index);

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  // A click fires Change only for a new item index.
  void Clicked();
  bool IsSelectedRow(int row) const;
  void MoveRow(int from, int to);
  int lastIndex_ = -1;
};
