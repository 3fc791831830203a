#pragma once
// Host controls as components: adapters that put a window's QAction,
// QToolButton, QComboBox, QLineEdit, QLabel or panel behind published
// properties, so that the design engine and its bindings reach them by
// name like any component. Each adapter belongs to an owner component and
// follows its Qt object: when the Qt object is destroyed the adapter is
// freed too, and whoever named it hears of it.

#include <QPointer>
#include <string>

#include "platform/component/component.h"
#include "platform/component/control.h"
#include "platform/component/strings.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QObject;
class QToolButton;
class QWidget;

class TBRHostControl : public TComponent {
  TV_CLASS(TBRHostControl)
public:
  ~TBRHostControl() override;
  // Published.
  bool Enabled() const;
  void SetEnabled(bool value);
  bool Visible() const;
  void SetVisible(bool value);
  std::string Hint() const;
  void SetHint(const std::string& value);
  TEvent<void(TObject*)> OnClick;
  QObject* Object() const { return object_; }

protected:
  TBRHostControl(TComponent* owner, QObject* object);
  // The click of the Qt object, after the adapter's own state changed.
  void Clicked();

private:
  QPointer<QObject> object_;
};

// A menu action: "Caption", "Checked", "GroupIndex" (equal non-zero groups
// are exclusive).
class TBRActionControl : public TBRHostControl {
  TV_CLASS(TBRActionControl)
public:
  TBRActionControl(TComponent* owner, QAction* action);
  std::string Caption() const;
  void SetCaption(const std::string& value);
  bool Checked() const { return checked_; }
  void SetChecked(bool value);
  int GroupIndex = 0;

private:
  QAction* Action() const;
  bool checked_ = false;
};

// A tool button: "Caption", "Down", "GroupIndex", "AllowAllUp". A button
// of group 0 springs back; one of a group stays down when clicked (and
// releases the others of its group), or comes up again with AllowAllUp.
class TBRButtonControl : public TBRHostControl {
  TV_CLASS(TBRButtonControl)
public:
  TBRButtonControl(TComponent* owner, QToolButton* button);
  std::string Caption() const;
  void SetCaption(const std::string& value);
  bool Down() const { return down_; }
  void SetDown(bool value);
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value);
  bool AllowAllUp = false;

private:
  QToolButton* Button() const;
  void ReleaseGroup();
  bool down_ = false;
  int groupIndex_ = 0;
};

// A combo box: "Text", "Items", "ItemIndex", "Sorted", "OnChange" (a
// choice or an edit), "OnKeyDown" (virtual-key codes; a handler that sets
// the key to 0 swallows it).
class TBRComboControl : public TBRHostControl {
  TV_CLASS(TBRComboControl)
public:
  TBRComboControl(TComponent* owner, QComboBox* combo);
  std::string Text() const;
  void SetText(const std::string& value);
  TStrings* Items() const { return &items_; }
  void SetItems(TStrings* value);
  int ItemIndex() const;
  void SetItemIndex(int value);
  bool Sorted() const { return items_.Sorted(); }
  void SetSorted(bool value);
  TEvent<void(TObject*)> OnChange;
  TKeyEvent OnKeyDown;

private:
  QComboBox* Combo() const;
  void ItemsChanged();
  mutable TStringList items_;
  bool filling_ = false;
};

// A line edit: "Text", "OnChange" (the user's edits).
class TBREditControl : public TBRHostControl {
  TV_CLASS(TBREditControl)
public:
  TBREditControl(TComponent* owner, QLineEdit* edit);
  std::string Text() const;
  void SetText(const std::string& value);
  TEvent<void(TObject*)> OnChange;
};

// A label or a panel with a label: "Caption".
class TBRLabelControl : public TBRHostControl {
  TV_CLASS(TBRLabelControl)
public:
  TBRLabelControl(TComponent* owner, QLabel* label);
  std::string Caption() const;
  void SetCaption(const std::string& value);
};
