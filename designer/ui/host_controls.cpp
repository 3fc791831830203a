/*
 * Wraps Qt widgets and actions as components, so that code working with components, named
 * properties and events can drive them. Calls on an adapter go to the Qt object it holds, with
 * texts converted between Windows-1252 and QString; Qt's signals come back through guarded calls
 * to handlers such as OnClick and OnChange. The base class ties the lifetimes together: when the
 * Qt object dies, the pointer is cleared and the adapter frees itself, and accessors meeting a
 * null object return neutral values. Grouped actions and buttons find each other through the
 * component list of their common owner.
 */
#include "designer/ui/host_controls.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "platform/component/class_builder.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace {

// Hands the key presses of a combo box to its adapter's OnKeyDown.
class TKeyForwarder : public QObject {
public:
  // Keeps a reference to the adapter's event and not a copy, so a handler assigned after the
  // filter was installed is still called.
  TKeyForwarder(QObject* parent, TKeyEvent& event, TObject* sender) : QObject(parent), event_(event), sender_(sender) {}
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Other events, and key presses while no handler is set, take Qt's normal path.
    if (e->type() != QEvent::KeyPress || !event_) return QObject::eventFilter(watched, e);
    const auto* key = static_cast<QKeyEvent*>(e);
    // The handler can change this local code. Setting it to 0 means the key is used up, and the
    // filter then returns true so that the combo box does not see it.
    int code = gui::VirtualKeyOf(*key);
    TShiftState shift;
    if (key->modifiers() & Qt::ShiftModifier) shift.Include(ssShift);
    if (key->modifiers() & Qt::ControlModifier) shift.Include(ssCtrl);
    if (key->modifiers() & Qt::AltModifier) shift.Include(ssAlt);
    // An exception from the handler must not travel through Qt's event dispatch, so the call is
    // guarded.
    gui::GuardedCall([&] { event_(sender_, code, shift); });
    return code == 0;  // swallowed
  }

private:
  TKeyEvent& event_;
  TObject* sender_;
};

}  // namespace

// --- base --------------------------------------------------------------------------------

const TClassInfo& TBRHostControl::StaticClass() {
  using C = TBRHostControl;
  // Built once, on the first call. The adapter classes below name this class as their parent in
  // their own tables, so these entries belong to what they have in common.
  static const TClassInfo info = component::ClassBuilder<C>("TBRHostControl", &TComponent::StaticClass())
                                     .Bool("Enabled", &C::Enabled, &C::SetEnabled, true)
                                     .Bool("Visible", &C::Visible, &C::SetVisible, true)
                                     .Str("Hint", &C::Hint, &C::SetHint)
                                     .Event("OnClick", &C::OnClick)
                                     .Build();
  return info;
}

TBRHostControl::TBRHostControl(TComponent* owner, QObject* object) : TComponent(owner), object_(object) {
  if (object)
    QObject::connect(object, &QObject::destroyed, object, [this] {
      // Cleared before Free, because the destructor disconnects from object_ if it is set, and
      // here that object is already being destroyed.
      object_ = nullptr;
      Free();
    });
}

TBRHostControl::~TBRHostControl() {
  // Needed when the adapter goes first: otherwise the destroyed signal of the Qt object would
  // later run the lambda above on a deleted adapter.
  if (object_) QObject::disconnect(object_, &QObject::destroyed, object_, nullptr);
}

void TBRHostControl::Clicked() {
  // Called from Qt's signals: no exception may cross the event loop.
  if (OnClick) gui::GuardedCall([this] { OnClick(this); });
}

// Widgets and actions share no Qt base class with these properties, so each accessor tries both
// casts. At most one succeeds; with a null object the result is false.
bool TBRHostControl::Enabled() const {
  if (auto* w = qobject_cast<QWidget*>(object_)) return w->isEnabled();
  if (auto* a = qobject_cast<QAction*>(object_)) return a->isEnabled();
  return false;
}

void TBRHostControl::SetEnabled(bool value) {
  if (auto* w = qobject_cast<QWidget*>(object_)) w->setEnabled(value);
  if (auto* a = qobject_cast<QAction*>(object_)) a->setEnabled(value);
}

bool TBRHostControl::Visible() const {
  // isHidden asks whether the widget itself was hidden, while isVisible would also be false as
  // long as its window is not shown. A button on a form not yet opened therefore counts as
  // visible.
  if (auto* w = qobject_cast<QWidget*>(object_)) return !w->isHidden();
  if (auto* a = qobject_cast<QAction*>(object_)) return a->isVisible();
  return false;
}

void TBRHostControl::SetVisible(bool value) {
  if (auto* w = qobject_cast<QWidget*>(object_)) w->setVisible(value);
  if (auto* a = qobject_cast<QAction*>(object_)) a->setVisible(value);
}

std::string TBRHostControl::Hint() const {
  if (auto* w = qobject_cast<QWidget*>(object_)) return text::QStringToCp1252(w->toolTip());
  if (auto* a = qobject_cast<QAction*>(object_)) return text::QStringToCp1252(a->toolTip());
  return {};
}

void TBRHostControl::SetHint(const std::string& value) {
  if (auto* w = qobject_cast<QWidget*>(object_)) w->setToolTip(text::Cp1252ToQString(value));
  if (auto* a = qobject_cast<QAction*>(object_)) a->setToolTip(text::Cp1252ToQString(value));
}

// --- action ------------------------------------------------------------------------------

const TClassInfo& TBRActionControl::StaticClass() {
  using C = TBRActionControl;
  // GroupIndex is registered as a plain member, so changing it does not touch any checked state;
  // the group takes effect at the next SetChecked(true).
  static const TClassInfo info = component::ClassBuilder<C>("TBRActionControl", &TBRHostControl::StaticClass())
                                     .Str("Caption", &C::Caption, &C::SetCaption)
                                     .Bool("Checked", &C::Checked, &C::SetChecked, false)
                                     .Int("GroupIndex", &C::GroupIndex, &C::GroupIndex, 0)
                                     .Build();
  return info;
}

TBRActionControl::TBRActionControl(TComponent* owner, QAction* action) : TBRHostControl(owner, action) {
  // Takes over the state the action already has, since the click handler below restores Qt's state
  // from this field.
  checked_ = action->isChecked();
  // The click runs the command; the checked state is the command's to set,
  // so what Qt toggled on its own is put back first.
  QObject::connect(action, &QAction::triggered, action, [this] {
    // For a checkable action that was off, Qt has already switched it on; this puts it back to off
    // before OnClick runs. setChecked does not emit triggered, so the handler is not entered
    // again.
    if (Action()) Action()->setChecked(checked_);
    Clicked();
  });
}

// Null once the Qt action is gone, hence the tests at each use.
QAction* TBRActionControl::Action() const { return qobject_cast<QAction*>(Object()); }

std::string TBRActionControl::Caption() const { return Action() ? text::QStringToCp1252(Action()->text()) : std::string(); }
void TBRActionControl::SetCaption(const std::string& value) {
  if (Action()) Action()->setText(text::Cp1252ToQString(value));
}

void TBRActionControl::SetChecked(bool value) {
  // Recorded even without an action, so Checked and the Qt state are set from the same value.
  checked_ = value;
  QAction* a = Action();
  if (!a) return;
  // Qt ignores setChecked on an action that is not checkable, so the first true makes it
  // checkable. It stays so afterwards, which lets a later false take effect.
  a->setCheckable(a->isCheckable() || value);
  a->setChecked(value);
  // Releasing others is needed just when an action of a real group is switched on; group 0 means
  // no group. This return also ends the recursion, as the calls below pass false.
  if (!value || GroupIndex == 0 || !Owner()) return;
  for (TComponent* c : Owner()->ComponentList())
    if (auto* other = component::DynamicCast<TBRActionControl>(c); other && other != this && other->GroupIndex == GroupIndex)
      other->SetChecked(false);
}

// --- tool button --------------------------------------------------------------------------

const TClassInfo& TBRButtonControl::StaticClass() {
  using C = TBRButtonControl;
  static const TClassInfo info = component::ClassBuilder<C>("TBRButtonControl", &TBRHostControl::StaticClass())
                                     .Str("Caption", &C::Caption, &C::SetCaption)
                                     .Bool("Down", &C::Down, &C::SetDown, false)
                                     .Int("GroupIndex", &C::GroupIndex, &C::SetGroupIndex, 0)
                                     .Bool("AllowAllUp", &C::AllowAllUp, &C::AllowAllUp, false)
                                     .Build();
  return info;
}

TBRButtonControl::TBRButtonControl(TComponent* owner, QToolButton* button) : TBRHostControl(owner, button) {
  // Checkable even for a plain button, because Qt would otherwise ignore the setChecked calls that
  // show the down state.
  button->setCheckable(true);
  button->setChecked(false);
  // clicked is not emitted by setChecked, so SetDown can correct the button from inside this
  // handler without starting it again.
  QObject::connect(button, &QToolButton::clicked, button, [this] {
    // The button keeps its own state: Qt toggled it already.
    bool down = false;
    // In a group, a raised button goes down. One already down comes up if AllowAllUp is set and
    // otherwise stays down, so a click cannot leave the group empty. In group 0 the result is
    // false and the button acts as a plain push button.
    if (groupIndex_ != 0) down = !(down_ && AllowAllUp);
    // Done before Clicked, so the OnClick handler finds the new state in Down. The action adapter
    // differs: there the handler sees the old state.
    SetDown(down);
    Clicked();
  });
}

QToolButton* TBRButtonControl::Button() const { return qobject_cast<QToolButton*>(Object()); }

std::string TBRButtonControl::Caption() const { return Button() ? text::QStringToCp1252(Button()->text()) : std::string(); }
void TBRButtonControl::SetCaption(const std::string& value) {
  if (Button()) Button()->setText(text::Cp1252ToQString(value));
}

void TBRButtonControl::SetDown(bool value) {
  // A button of no group cannot stay down.
  down_ = value && groupIndex_ != 0;
  // Also overrides what Qt toggled by itself during a click.
  if (Button()) Button()->setChecked(down_);
  if (down_) ReleaseGroup();
}

// A button that is down when it moves to another group raises the one that was down there, so the
// group keeps a single pressed button.
void TBRButtonControl::SetGroupIndex(int value) {
  groupIndex_ = value;
  if (down_) ReleaseGroup();
}

// Raises the other pressed buttons with the same group index under the same owner. Their fields
// are set directly, and no OnClick is raised for them. Without an owner there is no list to
// search, so nothing happens.
void TBRButtonControl::ReleaseGroup() {
  if (!Owner()) return;
  for (TComponent* c : Owner()->ComponentList())
    if (auto* other = component::DynamicCast<TBRButtonControl>(c);
        other && other != this && other->groupIndex_ == groupIndex_ && other->down_) {
      other->down_ = false;
      if (other->Button()) other->Button()->setChecked(false);
    }
}

// --- combo box ---------------------------------------------------------------------------

const TClassInfo& TBRComboControl::StaticClass() {
  using C = TBRComboControl;
  static const TClassInfo info = component::ClassBuilder<C>("TBRComboControl", &TBRHostControl::StaticClass())
                                     .Str("Text", &C::Text, &C::SetText)
                                     .Object<TStrings>("Items", &C::Items, &C::SetItems)
                                     .Int("ItemIndex", &C::ItemIndex, &C::SetItemIndex, -1)
                                     .Bool("Sorted", &C::Sorted, &C::SetSorted, false)
                                     .Event("OnChange", &C::OnChange)
                                     .Event("OnKeyDown", &C::OnKeyDown)
                                     .Build();
  return info;
}

TBRComboControl::TBRComboControl(TComponent* owner, QComboBox* combo) : TBRHostControl(owner, combo) {
  // Copies the existing entries before OnChange is set. With the hook already in place, the first
  // Add would run ItemsChanged and clear the combo box this loop is still reading.
  for (int i = 0; i < combo->count(); ++i) items_.Add(text::QStringToCp1252(combo->itemText(i)));
  items_.OnChange = [this](TObject*) { ItemsChanged(); };
  // Shared by choosing an entry and typing. The filling_ flag keeps changes made by the adapter
  // itself from reaching OnChange.
  const auto changed = [this] {
    if (!filling_ && OnChange) gui::GuardedCall([this] { OnChange(this); });
  };
  QObject::connect(combo, qOverload<int>(&QComboBox::activated), combo, changed);
  // An editable combo box reports typing through its line edit, which exists just in that mode;
  // textEdited leaves out texts set by code.
  if (combo->isEditable()) QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, combo, changed);
  // The combo box is the filter's parent and deletes it along with itself.
  combo->installEventFilter(new TKeyForwarder(combo, OnKeyDown, this));
}

QComboBox* TBRComboControl::Combo() const { return qobject_cast<QComboBox*>(Object()); }

// Rebuilds the Qt list from items_, which is the leading copy. The selection is dropped, but the
// text of an editable combo box survives the rebuild.
void TBRComboControl::ItemsChanged() {
  QComboBox* combo = Combo();
  if (!combo) return;
  filling_ = true;
  // Read before clear, which would empty the edit field as well.
  const QString text = combo->currentText();
  combo->clear();
  for (int i = 0; i < items_.Count(); ++i) combo->addItem(text::Cp1252ToQString(items_.Strings(i)));
  // Qt selects the first entry when items are added to an empty combo box; this undoes it so that
  // no entry appears chosen.
  combo->setCurrentIndex(-1);
  if (combo->isEditable()) combo->setEditText(text);
  filling_ = false;
}

std::string TBRComboControl::Text() const { return Combo() ? text::QStringToCp1252(Combo()->currentText()) : std::string(); }

void TBRComboControl::SetText(const std::string& value) {
  QComboBox* combo = Combo();
  if (!combo) return;
  filling_ = true;
  if (combo->isEditable()) {
    // findText gives -1 for a text not in the list. The index is set first because setting it
    // overwrites the edit field; the next line then puts in the wanted text, listed or not.
    combo->setCurrentIndex(combo->findText(text::Cp1252ToQString(value)));
    combo->setEditText(text::Cp1252ToQString(value));
  } else {
    // Without an edit field just listed texts can be shown, so an unknown text clears the
    // selection.
    combo->setCurrentIndex(combo->findText(text::Cp1252ToQString(value)));
  }
  filling_ = false;
}

void TBRComboControl::SetItems(TStrings* value) { items_.Assign(value); }

int TBRComboControl::ItemIndex() const { return Combo() ? Combo()->currentIndex() : -1; }

void TBRComboControl::SetItemIndex(int value) {
  if (!Combo()) return;
  filling_ = true;
  // An index out of range clears the selection: with three entries, 2 selects the last one, while
  // 3 and -5 both end as -1.
  Combo()->setCurrentIndex(value >= 0 && value < Combo()->count() ? value : -1);
  filling_ = false;
}

void TBRComboControl::SetSorted(bool value) { items_.SetSorted(value); }

// --- line edit and label -------------------------------------------------------------------

const TClassInfo& TBREditControl::StaticClass() {
  using C = TBREditControl;
  static const TClassInfo info = component::ClassBuilder<C>("TBREditControl", &TBRHostControl::StaticClass())
                                     .Str("Text", &C::Text, &C::SetText)
                                     .Event("OnChange", &C::OnChange)
                                     .Build();
  return info;
}

TBREditControl::TBREditControl(TComponent* owner, QLineEdit* edit) : TBRHostControl(owner, edit) {
  // textEdited fires for the user's typing and not for setText, so SetText does not raise
  // OnChange.
  QObject::connect(edit, &QLineEdit::textEdited, edit, [this] {
    if (OnChange) gui::GuardedCall([this] { OnChange(this); });
  });
}

std::string TBREditControl::Text() const {
  auto* e = qobject_cast<QLineEdit*>(Object());
  return e ? text::QStringToCp1252(e->text()) : std::string();
}

void TBREditControl::SetText(const std::string& value) {
  if (auto* e = qobject_cast<QLineEdit*>(Object())) e->setText(text::Cp1252ToQString(value));
}

const TClassInfo& TBRLabelControl::StaticClass() {
  using C = TBRLabelControl;
  static const TClassInfo info = component::ClassBuilder<C>("TBRLabelControl", &TBRHostControl::StaticClass())
                                     .Str("Caption", &C::Caption, &C::SetCaption)
                                     .Build();
  return info;
}

// No signal is connected for a label; it takes part through its properties alone.
TBRLabelControl::TBRLabelControl(TComponent* owner, QLabel* label) : TBRHostControl(owner, label) {}

std::string TBRLabelControl::Caption() const {
  auto* l = qobject_cast<QLabel*>(Object());
  return l ? text::QStringToCp1252(l->text()) : std::string();
}

void TBRLabelControl::SetCaption(const std::string& value) {
  if (auto* l = qobject_cast<QLabel*>(Object())) l->setText(text::Cp1252ToQString(value));
}
