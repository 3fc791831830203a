#pragma once
// TdcDBComboBox: the data-aware combo box on the masked edit. An edit with a
// button at its right edge that drops down a list of items; with MapList
// every item is "display<TAB>stored" and the field reads and writes the
// stored part. Typing can complete the text from the first matching item,
// step through items by their first letter, or drop the list down.
//
// The list is a top-level QListWidget that never takes the focus; the edit
// forwards keys to it. While it is down, the dropped combo owns an
// application event filter that closes it on a press outside (accepting
// the selected row).

#include <QListWidget>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "controls/db_edit.h"

enum TdcComboButtonStyle { cbsEllipsis, cbsDownArrow, cbsCustom };
enum TdcComboStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TdcDBCustomComboBox;

// The drop-down button.
class TdcComboDlgButton : public QToolButton {
  Q_OBJECT
public:
  explicit TdcComboDlgButton(QWidget* parent);
  TdcComboButtonStyle style = cbsDownArrow;

protected:
  void paintEvent(QPaintEvent* event) override;
};

// The dropped list: a top-level list without focus.
class TdcPopupListbox : public QListWidget {
  Q_OBJECT
public:
  explicit TdcPopupListbox(TdcDBCustomComboBox* combo);
  // Key press in the list (search text of up to 32 characters).
  void SearchKey(char ch);
  const std::string& SearchText() const { return search_; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  TdcDBCustomComboBox* combo_;
  std::string search_;
  std::uint64_t lastKeyTick_ = 0;
};

// Edit with a drop-down button.
class TdcDBCustomCombo : public TdcDBCustomEdit {
  Q_OBJECT
public:
  explicit TdcDBCustomCombo(QWidget* parent = nullptr);
  ~TdcDBCustomCombo() override;

  TdcComboButtonStyle ButtonStyle() const { return buttonStyle_; }
  void SetButtonStyle(TdcComboButtonStyle v);
  // 0: the scroll-bar width (at least 15).
  int ButtonWidth() const { return buttonWidth_; }
  void SetButtonWidth(int v);
  TdcButtonEffects& ButtonEffects() { return effects_; }
  bool ShowButton() const { return showButton_; }
  void SetShowButton(bool v);
  TdcComboDlgButton* Button() const { return button_; }
  QWidget* ButtonContainer() const { return buttonContainer_; }

  virtual bool MouseClicksEdit() const { return true; }
  virtual bool ListIsDown() const { return false; }
  virtual void CloseList(bool accept) { (void)accept; }
  virtual void OpenList() {}

  QRect GetTextRect() const override;
  int ButtonSpace() const override;
  bool QueryShowButton() const override { return showButton_; }
  void ChangeShowButton(bool show) override { SetShowButton(show); }

  // While a drop-down (popup) is shown: a press outside popup and control
  // posts a cancel-mode event to this control, which closes the drop-down
  // accepting its selection. Each control removes only its own watcher.
  void WatchOutsideClicks(QWidget* popup);
  void StopWatchingOutsideClicks();

protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void ButtonClicked();
  void LayoutButton();
  bool OwnsWidget(const QWidget* w) const override;

  QWidget* buttonContainer_;
  TdcComboDlgButton* button_;
  TdcButtonEffects effects_;

private:
  class OutsideClickFilter;
  bool OutsidePress(QObject* watched, QEvent* event);
  std::unique_ptr<OutsideClickFilter> outsideFilter_;
  QWidget* popup_ = nullptr;
  TdcComboButtonStyle buttonStyle_ = cbsEllipsis;
  int buttonWidth_ = 0;
  bool showButton_ = true;
};

class TdcDBCustomComboBox : public TdcDBCustomCombo {
  Q_OBJECT
public:
  explicit TdcDBCustomComboBox(QWidget* parent = nullptr);
  ~TdcDBCustomComboBox() override;

  const std::vector<std::string>& Items() const { return items_; }
  // Copies the list and shows the field's value again.
  void SetItems(const std::vector<std::string>& items);
  bool MapList() const { return mapList_; }
  void SetMapList(bool v);
  TdcComboStyle Style() const { return style_; }
  void SetStyle(TdcComboStyle v);
  bool Sorted() const { return sorted_; }
  void SetSorted(bool v) { sorted_ = v; }
  bool AllowClearKey() const { return allowClearKey_; }
  void SetAllowClearKey(bool v) { allowClearKey_ = v; }
  bool AutoDropDown() const { return autoDropDown_; }
  void SetAutoDropDown(bool v) { autoDropDown_ = v; }
  bool ShowMatchText() const { return showMatchText_; }
  void SetShowMatchText(bool v) { showMatchText_ = v; }
  int DropDownCount() const { return dropDownCount_; }
  void SetDropDownCount(int v) { dropDownCount_ = v; }
  int DropDownWidth() const { return dropDownWidth_; }
  void SetDropDownWidth(int v) { dropDownWidth_ = v; }
  int ItemHeight() const { return itemHeight_; }
  void SetItemHeight(int v) { itemHeight_ = v; }
  int ItemIndex() const;
  void SetItemIndex(int index);

  // Value mapping.
  std::string DisplayOfStored(const std::string& stored) const;
  std::string StoredOfDisplay(const std::string& display) const;
  void SetComboValue(const std::string& value);
  std::string Value() const;  // the stored text of the current text

  void GetStoredText(std::string& text) const override;
  bool MapStoredText(const std::string& stored, std::string& display) const override;
  bool IsTextEditable() const override;
  bool MouseClicksEdit() const override;
  bool ListIsDown() const override { return droppedDown_; }
  void OpenList() override;
  void CloseList(bool accept) override;
  TdcPopupListbox* List() const { return list_.get(); }
  // The list's height in pixels for count rows.
  int ListItemHeight() const;

  TEvent<void(TdcDBCustomComboBox* sender)> OnDropDown;
  TEvent<void(TdcDBCustomComboBox* sender, bool select)> OnCloseUp;
  // Draws item index of the list into rect (the background is filled first).
  TEvent<void(TdcDBCustomComboBox* sender, int index, QPainter& painter, const QRect& rect, bool selected)>
      OnDrawItem;
  // Stored for the owner-drawn variable style; not called.
  TEvent<void(TdcDBCustomComboBox* sender, int index, int& height)> OnMeasureItem;

protected:
  void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void KeyPress(char& key, Qt::KeyboardModifiers shift) override;
  void KeyUp(int& key, Qt::KeyboardModifiers shift) override;
  void DataChange() override;
  bool SurfaceMousePress(QMouseEvent* event) override;
  bool DoExit() override;
  bool OwnsWidget(const QWidget* w) const override;
  void CutToClipboard() override;

private:
  friend class TdcPopupListbox;
  void OpenListFromTyping();
  void FillList();
  void SelectNextStartingWith(char ch);
  void StepItem(int delta);
  void ClearValue();
  void ChooseIndex(int index);
  bool EditModeForSelection();

  std::vector<std::string> items_;
  bool mapList_ = false;
  TdcComboStyle style_ = csDropDown;
  bool sorted_ = false;
  bool allowClearKey_ = false;
  bool autoDropDown_ = false;
  bool showMatchText_ = false;
  int dropDownCount_ = 8;
  int dropDownWidth_ = 0;
  int itemHeight_ = 0;
  int itemIndex_ = -1;
  bool droppedDown_ = false;
  bool firstKeyAfterDrop_ = false;
  bool dropFromTyping_ = false;
  bool closingWithSelection_ = false;
  std::unique_ptr<TdcPopupListbox> list_;
};

class TdcDBComboBox : public TdcDBCustomComboBox {
  Q_OBJECT
public:
  explicit TdcDBComboBox(QWidget* parent = nullptr);
};
