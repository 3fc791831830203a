/*
 * Turns user gestures and host commands into changes on the report form, and writes the form out
 * again as text. Clicks reach the editor through the catcher, drags and keys through the frame,
 * and the frame holds the selection that the commands work on. Commands that change the form
 * generally open a command scope and call MarkModified before touching anything, because the undo
 * snapshot is the whole form written at that moment. Undo reads such a snapshot back through the
 * same ReadFormStream that loads a definition, which detaches catcher and frame while controls are
 * replaced.
 */
#include "designer/surface/runtime_editor.h"

#include <algorithm>
#include <cmath>

#include "designer/stream/definition_fixups.h"
#include "designer/stream/designer_hooks.h"
#include "designer/stream/property_access.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/converters.h"
#include "platform/component/graphics.h"
#include "platform/data/field.h"
#include "platform/files.h"
#include "platform/gui/keys.h"
#include "report/br_bands.h"
#include "report/br_printable.h"

namespace {

// Decides what may come in from the clipboard: bands and printables, including classes derived
// from them. PasteableText asks this for the object itself and for each nested object it reaches.
bool Pasteable(const TClassInfo& cls) {
  return cls.InheritsFrom(TBRCustomBand::StaticClass()) || cls.InheritsFrom(TBRPrintable::StaticClass());
}

// Counts leading spaces only, so a tab ends the indent. That is enough for the canonical text
// PasteableText receives, where depth is written in spaces.
std::size_t IndentOf(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == ' ') ++n;
  return n;
}

// The class of an "object Name: TClass" line ('' for other lines).
std::string ClassOfObjectLine(std::string_view line) {
  line.remove_prefix(IndentOf(line));
  for (std::string_view word : {"object ", "inherited ", "inline "}) {
    if (!line.starts_with(word)) continue;
    // The class follows the first colon. "  object Memo1: TMemo [2]" loses its indent, then the
    // blank after the colon, and gives "TMemo", since the scan stops at a blank, a bracket or the
    // line end.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return {};
    std::string_view cls = line.substr(colon + 1);
    while (!cls.empty() && cls.front() == ' ') cls.remove_prefix(1);
    std::size_t end = 0;
    while (end < cls.size() && cls[end] != ' ' && cls[end] != '\r' && cls[end] != '\n' && cls[end] != '[') ++end;
    return std::string(cls.substr(0, end));
  }
  return {};
}

// One pasted object in canonical text without the objects (at any depth)
// that are no band or printable; '' when the object itself is none. A class
// nobody registered raises before anything is created.
std::string PasteableText(const std::string& text) {
  std::string out;
  // npos means that lines are being kept. Any other value is the indent of a dropped object, and
  // lines are discarded until the "end" at exactly that indent.
  std::size_t skipIndent = std::string::npos;  // inside a dropped object of this indent
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The newline stays part of the line, so kept lines can be joined unchanged. A last line
    // without a newline runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string_view line(text.data() + pos, end - pos);
    pos = end;
    const std::size_t indent = IndentOf(line);
    if (skipIndent != std::string::npos) {
      const std::string_view rest = line.substr(indent);
      // Nested objects close with a deeper "end", so comparing the indent finds the right one. For
      // an object dropped at indent 2, an "end" at indent 4 is skipped and the one at indent 2
      // finishes the skipping, itself still dropped.
      if (indent == skipIndent && (rest.starts_with("end\r") || rest.starts_with("end\n") || rest == "end"))
        skipIndent = std::string::npos;
      continue;
    }
    const std::string cls = ClassOfObjectLine(line);
    if (!cls.empty()) {
      // Only objects outside a dropped one are looked up, because skipped lines never get this
      // far. An unknown class inside a dropped object therefore raises nothing.
      const TClassInfo& info = FindClass(cls);  // EClassNotFound for an unknown class
      if (!Pasteable(info)) {
        // The first object line is the pasted object itself. If that is refused, nothing inside it
        // is kept either, even a printable.
        if (first) return {};
        skipIndent = indent;
        continue;
      }
      first = false;
    }
    out += line;
  }
  return out;
}

}  // namespace

const TClassInfo& TRuntimeComponentEditor::StaticClass() {
  using E = TRuntimeComponentEditor;
  // Built once, on the first call, and shared afterwards. The numbers 5, 10 and 3 given here match
  // what the getters answer without a frame and the initial UndoLevels, so change them together.
  static const TClassInfo info =
      component::ClassBuilder<E>("TRuntimeComponentEditor", &TRuntimeComponentLoader::StaticClass())
          .Event("BeforeResize", &E::BeforeResize)
          .Event("OnResize", &E::OnResize)
          .Event("OnSelectionChanged", &E::OnSelectionChanged)
          .Event("OnControlLeftClicked", &E::OnControlLeftClicked)
          .Event("OnControlRightClicked", &E::OnControlRightClicked)
          .Event("OnControlDoubleClicked", &E::OnControlDoubleClicked)
          .Event("OnKeyDown", &E::OnKeyDown)
          .Int("Cursor", &E::Cursor, &E::SetCursor, crDefault, &component::CursorIdents())
          .Bool("UndoEnabled", &E::UndoEnabled, &E::SetUndoEnabled, false)
          .Int("UndoLevels", &E::UndoLevels, &E::UndoLevels, 3)
          .Object<TWinControl>("BoundsRectControl", &E::BoundsRectControl, &E::SetBoundsRectControl)
          .Int("GridSizeX", &E::GridSizeX, &E::SetGridSizeX, 5)
          .Int("GridSizeY", &E::GridSizeY, &E::SetGridSizeY, 5)
          .Int("KeyboardMoveX", &E::KeyboardMoveX, &E::SetKeyboardMoveX, 5)
          .Int("KeyboardMoveY", &E::KeyboardMoveY, &E::SetKeyboardMoveY, 5)
          .Int("MinElementWidth", &E::MinElementWidth, &E::SetMinElementWidth, 10)
          .Int("MinElementHeight", &E::MinElementHeight, &E::SetMinElementHeight, 10)
          .Build();
  return info;
}

// The catcher, frame and saver are created with the editor as their owner, and their events are
// bound to it through this. Every write through saver_ passes ApplyWriteFixups, which works on
// text, hence the dfText format.
TRuntimeComponentEditor::TRuntimeComponentEditor(TComponent* owner) : TRuntimeComponentLoader(owner) {
  UndoLevels = 3;
  catcher_ = component::Create<TMouseClickCatcher>(this);
  catcher_->OnClick = [this](TControl* c, TMouseButton b, TShiftState s, int x, int y, bool& handled) {
    HandleCatcherClick(c, b, s, x, y, handled);
  };
  catcher_->OnMultiSelect = [this](const std::vector<TControl*>& controls) { HandleMultiSelect(controls); };
  CreateFrame();
  saver_ = component::Create<TComponentSaver>(this);
  saver_->DataFormat = TDataFormat::dfText;
  saver_->BeforeComponentWrite = [this](TMemoryStream& text) { ApplyWriteFixups(text); };
}

TRuntimeComponentEditor::~TRuntimeComponentEditor() = default;

// Runs from the constructor and again from Notification when the frame was freed along with its
// container. The handlers, mouse forwarding, cursor and parent are therefore set from the editor's
// own fields, which outlive a single frame.
void TRuntimeComponentEditor::CreateFrame() {
  frame_ = component::Create<TRuntimeComponentMover>(this);
  frame_->OnResize = [this](TObject* s) { SelectionResized(s); };
  frame_->OnSelectionChanged = [this](TObject* s) { SelectionChanged(s); };
  frame_->BeforeResize = [this](TObject* s) { BeforeSelectionResize(s); };
  frame_->OnKeyDown = [this](TObject* s, int& key, TShiftState shift) { HandleKeyDown(s, key, shift); };
  frame_->OnMouseDown = [this](TObject* c, TMouseButton b, TShiftState s, int x, int y) { MoverMouseDown(c, b, s, x, y); };
  frame_->OnControlDoubleClicked = [this](TObject* c) { ControlDoubleClicked(c); };
  frame_->OnControlRightClicked = [this](TObject* c, TMouseButton b, TShiftState s, int x, int y) {
    ControlRightClicked(c, b, s, x, y);
  };
  frame_->ForwardMouseEvents = forwardMouseEvents_;
  frame_->SetCursor(cursor_);
  // With editing off the frame stays without a parent; SetEditingEnabled attaches it later.
  if (editingEnabled_) frame_->SetParentControl(ParentControl());
}

void TRuntimeComponentEditor::BeforeDestruction() {
  // The companions go first: their events call back into the editor.
  if (catcher_) catcher_->Free();
  catcher_ = nullptr;
  if (frame_) frame_->Free();
  frame_ = nullptr;
  undoList_.clear();
  TRuntimeComponentLoader::BeforeDestruction();
}

// Clears the pointers to companions and to the bounds control when they are destroyed, which the
// null checks throughout this class depend on. The IsDestroying test matters because a removal can
// also mean that a component merely changes its owner.
void TRuntimeComponentEditor::Notification(TComponent* component, TOperation operation) {
  TRuntimeComponentLoader::Notification(component, operation);
  if (operation != opRemove || !component) return;
  if (component == catcher_ && component->IsDestroying()) catcher_ = nullptr;
  if (component == saver_ && component->IsDestroying()) saver_ = nullptr;
  if (component == boundsRectControl_ && component->IsDestroying()) boundsRectControl_ = nullptr;
  if (component == frame_ && component->IsDestroying()) {
    // Freed with a container it sat in: the editor needs one all the same.
    frame_ = nullptr;
    // No replacement is made while the editor itself is going away.
    if (!IsDestroying()) CreateFrame();
  }
}

// --- pass-through properties -------------------------------------------------------

TCursor TRuntimeComponentEditor::Cursor() const { return cursor_; }
void TRuntimeComponentEditor::SetCursor(TCursor value) {
  cursor_ = value;
  if (frame_) frame_->SetCursor(value);
}
// The free notification lets Notification clear the pointer if the control dies first. The old
// control is released from it before the new one is stored, so it no longer reports to the editor.
void TRuntimeComponentEditor::SetBoundsRectControl(TWinControl* value) {
  if (boundsRectControl_ == value) return;
  if (boundsRectControl_) RemoveFreeNotification(boundsRectControl_);
  boundsRectControl_ = value;
  if (value) FreeNotification(value);
  if (catcher_) catcher_->SetBoundsRectControl(value);
}
// The grid, keyboard and minimum size values live in the frame alone. Without a frame each getter
// answers its fixed default and each setter does nothing.
int TRuntimeComponentEditor::GridSizeX() const { return frame_ ? frame_->GridSizeX : 5; }
void TRuntimeComponentEditor::SetGridSizeX(int v) { if (frame_) frame_->GridSizeX = v; }
int TRuntimeComponentEditor::GridSizeY() const { return frame_ ? frame_->GridSizeY : 5; }
void TRuntimeComponentEditor::SetGridSizeY(int v) { if (frame_) frame_->GridSizeY = v; }
int TRuntimeComponentEditor::KeyboardMoveX() const { return frame_ ? frame_->KeyboardMoveX : 5; }
void TRuntimeComponentEditor::SetKeyboardMoveX(int v) { if (frame_) frame_->KeyboardMoveX = v; }
int TRuntimeComponentEditor::KeyboardMoveY() const { return frame_ ? frame_->KeyboardMoveY : 5; }
void TRuntimeComponentEditor::SetKeyboardMoveY(int v) { if (frame_) frame_->KeyboardMoveY = v; }
int TRuntimeComponentEditor::MinElementWidth() const { return frame_ ? frame_->MinElementWidth : 10; }
void TRuntimeComponentEditor::SetMinElementWidth(int v) { if (frame_) frame_->MinElementWidth = v; }
int TRuntimeComponentEditor::MinElementHeight() const { return frame_ ? frame_->MinElementHeight : 10; }
void TRuntimeComponentEditor::SetMinElementHeight(int v) { if (frame_) frame_->MinElementHeight = v; }

int TRuntimeComponentEditor::SelectedCount() const { return frame_ ? frame_->SelectedCount() : 0; }
TControl* TRuntimeComponentEditor::SelectedItem(int index) const { return frame_ ? frame_->SelectedItem(index) : nullptr; }
// Points at the frame's live list, which changes with the selection and goes with the frame. Code
// that alters the selection while walking it should take the copy from Selection instead.
const std::vector<TControl*>* TRuntimeComponentEditor::SelectionList() const {
  return frame_ ? &frame_->SelectionList() : nullptr;
}
// Returns a copy, so a loop keeps a stable list while the frame changes its own. DeleteSelection
// relies on this, since freeing an element takes it out of the frame's list.
std::vector<TControl*> TRuntimeComponentEditor::Selection() const {
  return frame_ ? frame_->SelectionList() : std::vector<TControl*>{};
}

// --- attachment ------------------------------------------------------------------

void TRuntimeComponentEditor::WriteParentControl(TWinControl* value) {
  // The base class stores the parent first; the catcher and frame then follow it. ReadFormStream
  // uses this same method to attach them again after reading.
  TRuntimeComponentLoader::WriteParentControl(value);
  if (catcher_) {
    catcher_->SetParentControl(value);
    catcher_->SetEnabled(editingEnabled_);
  }
  if (frame_) {
    // Without a parent there is nothing left to select, so the selection goes before the frame is
    // detached.
    if (!value) frame_->ClearSelection();
    frame_->SetParentControl(value);
  }
}

// Turning editing off takes the frame out of its parent but leaves the catcher attached and merely
// disabled. Turning it on attaches both again to the current parent, which may have changed
// meanwhile.
void TRuntimeComponentEditor::SetEditingEnabled(bool value) {
  editingEnabled_ = value;
  if (value) {
    if (frame_) {
      frame_->SetParentControl(ParentControl());
      frame_->SetEnabled(true);
    }
    if (catcher_) {
      catcher_->SetParentControl(ParentControl());
      catcher_->SetEnabled(true);
    }
  } else {
    if (frame_) {
      frame_->SetParentControl(nullptr);
      frame_->SetEnabled(false);
    }
    if (catcher_) catcher_->SetEnabled(false);
  }
}

void TRuntimeComponentEditor::SetForwardMouseEvents(bool value) {
  forwardMouseEvents_ = value;
  if (frame_) frame_->ForwardMouseEvents = value;
  if (catcher_) catcher_->ForwardMouseEvents = value;
}

// --- selection ---------------------------------------------------------------------

void TRuntimeComponentEditor::SelectComponent(TComponent* component) {
  // Selecting is refused while editing is off, and a component that is no control is ignored.
  // Callers such as HandleCatcherClick may thus end up with an empty selection.
  if (!editingEnabled_ || !frame_) return;
  if (auto* control = component::DynamicCast<TControl>(component)) frame_->SelectControl(control);
}

void TRuntimeComponentEditor::DeselectAll() {
  if (frame_) frame_->Deselect();
}

void TRuntimeComponentEditor::ClearSelection() {
  if (frame_) frame_->ClearSelection();
}

// With clearFirst and no component this is a plain deselect; with a component the old selection is
// cleared and the new one made. Without clearFirst the component is added to what is selected, and
// a null one changes nothing.
void TRuntimeComponentEditor::ChangeSelection(bool clearFirst, TComponent* component) {
  if (clearFirst && !component) {
    DeselectAll();
    return;
  }
  if (clearFirst) ClearSelection();
  if (component) SelectComponent(component);
}

// Chooses where pasted elements go, by the first selected element. A selected band receives them
// itself, a selected printable passes them to its parent, and with nothing selected they go to the
// report.
TWinControl* TRuntimeComponentEditor::InsertionParent() {
  const std::vector<TControl*> selection = Selection();
  if (selection.empty()) return ParentControl();
  TControl* first = selection.front();
  // A container receives the pasted elements itself; a band or the report
  // is one, and so is any windowed control that is no printable.
  if (auto* container = component::DynamicCast<TWinControl>(first); container && !first->Is<TBRPrintable>())
    return container;
  return first->Parent();
}

// --- forwarded events --------------------------------------------------------------

void TRuntimeComponentEditor::SelectionChanged(TObject* sender) {
  if (OnSelectionChanged) OnSelectionChanged(sender);
}

void TRuntimeComponentEditor::ControlLeftClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) {
  if (OnControlLeftClicked) OnControlLeftClicked(control, button, shift, x, y);
}

void TRuntimeComponentEditor::BeforeSelectionResize(TObject* sender) {
  // The snapshot must come before the host's BeforeResize and before any bounds change, so that
  // undo brings back the old sizes.
  MarkModified(true);
  if (BeforeResize) BeforeResize(sender);
}

void TRuntimeComponentEditor::SelectionResized(TObject* sender) {
  if (OnResize) OnResize(sender);
}

void TRuntimeComponentEditor::ControlDoubleClicked(TObject* control) {
  if (OnControlDoubleClicked) OnControlDoubleClicked(control);
}

void TRuntimeComponentEditor::MoverMouseDown(TObject* control, TMouseButton button, TShiftState shift, int x, int y) {
  // Only left presses on a control are passed on here; right clicks arrive through the frame's own
  // right-click event.
  if (button == mbLeft && control) ControlLeftClicked(control, button, shift, x, y);
}

void TRuntimeComponentEditor::ControlRightClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y) {
  if (OnControlRightClicked) OnControlRightClicked(control, button, shift, x, y);
}

// --- keys and clicks ---------------------------------------------------------------

void TRuntimeComponentEditor::HandleKeyDown(TObject*, int& key, TShiftState shift) {
  // The host sees the key first and gets it by reference. If it sets the key to 0, the switch
  // below matches nothing and the built-in command is suppressed.
  if (OnKeyDown) OnKeyDown(frame_, key, shift);
  const bool ctrl = shift.Contains(ssCtrl);
  switch (key) {
    case gui::VK_DELETE: DeleteSelection(); break;
    case 'C':
      if (ctrl) CopySelection();
      break;
    // Ctrl+Insert copies and Shift+Insert pastes; with both held, Ctrl wins.
    case gui::VK_INSERT:
      if (ctrl)
        CopySelection();
      else if (shift.Contains(ssShift))
        PasteComponents();
      break;
    case 'X':
      if (ctrl) Cut();
      break;
    case 'V':
      if (ctrl) PasteComponents();
      break;
    default: break;
  }
}

void TRuntimeComponentEditor::HandleCatcherClick(TControl* control, TMouseButton button, TShiftState shift, int x, int y,
                                                 bool& handled) {
  if (!control || !frame_) return;
  // In forwarding mode a left click is only reported to the host and leaves the selection alone.
  // Other buttons continue below as usual.
  if (button == mbLeft && forwardMouseEvents_) {
    ControlLeftClicked(control, button, shift, x, y);
    handled = true;
    return;
  }
  if (frame_->SelectedCount() > 0 && frame_->Parent()) {
    // The point is taken from the clicked control through screen coordinates into the frame's own.
    // A click inside the frame returns with handled untouched, so that it does not change the
    // selection the frame surrounds.
    const TPoint p = frame_->ScreenToClient(control->ClientToScreen({x, y}));
    const TRect client = frame_->ClientRect();
    if (p.X >= client.Left && p.X < client.Right && p.Y >= client.Top && p.Y < client.Bottom) return;  // the frame's own
  }
  // A click on the report's background deselects first, then reports a right click or a double
  // click with the report as the control.
  if (control == ParentControl()) {
    DeselectAll();
    if (button == mbRight)
      ControlRightClicked(control, mbRight, shift, x, y);
    else if (button == mbLeft && shift.Contains(ssDouble))
      ControlDoubleClicked(control);
    handled = true;
    return;
  }
  const bool withShift = shift.Contains(ssShift);
  // Without Shift the clicked control replaces the selection; with Shift it joins it.
  if (!withShift) ClearSelection();
  SelectComponent(control);
  if (!withShift && frame_ && frame_->Parent()) {
    const TPoint p = frame_->ScreenToClient(control->ClientToScreen({x, y}));
    // Hands the same press on to the frame, which now surrounds the control, in the frame's own
    // coordinates. Without this the user would have to press a second time to start a drag.
    frame_->MouseDown(button, shift, p.X, p.Y);
  }
  handled = true;
}

void TRuntimeComponentEditor::HandleMultiSelect(const std::vector<TControl*>& controls) {
  ClearSelection();
  if (controls.empty() || !frame_ || !editingEnabled_) return;
  // The last control is left out here and goes through SelectControl instead. Of three controls
  // the first two are added with their groups and the third is selected. An empty rubber band only
  // clears the selection.
  for (std::size_t i = 0; i + 1 < controls.size(); ++i) frame_->AddWithGroup(controls[i]);
  frame_->SelectControl(controls.back());
}

// --- modification and undo ---------------------------------------------------------

TRuntimeComponentEditor::TCommandScope::TCommandScope(TRuntimeComponentEditor& editor) : editor_(editor) {
  // Only the outermost scope resets the flag, so a nested command shares its caller's snapshot.
  // Cut opens a scope and pushes one; DeleteSelection inside it runs at depth 2, finds
  // commandPushed_ set and pushes none.
  if (editor_.commandDepth_++ == 0) editor_.commandPushed_ = false;
}

TRuntimeComponentEditor::TCommandScope::~TCommandScope() { --editor_.commandDepth_; }

// Must be called with true before the change, since the snapshot records the form as it stands
// now. Outside a scope each such call pushes a snapshot; with false only the flag is cleared.
void TRuntimeComponentEditor::MarkModified(bool value) {
  if (value && undoEnabled_) {
    if (commandDepth_ == 0) {
      PushUndoState();
    } else if (!commandPushed_) {
      // Set before the push, so a call coming back in while the snapshot is written cannot push
      // another.
      commandPushed_ = true;
      PushUndoState();
    }
  }
  modified_ = value;
}

void TRuntimeComponentEditor::WriteComponent(TComponent* root, TStream& stream) {
  if (!saver_) return;
  TPropertyAddons* addons = Addons();
  addons->SetTrackRemovals(false);
  // The destructor turns tracking on again even if writing throws. It does not restore an earlier
  // state but always sets true, so an outer section that turned tracking off would find it on
  // after a nested call.
  struct TrackAgain {
    TPropertyAddons* addons;
    ~TrackAgain() { addons->SetTrackRemovals(true); }
  } trackAgain{addons};
  saver_->WriteComponentStream(root, stream);
}

// The form comes first and the add-ons directly after it in the same stream. Saved definitions and
// undo snapshots share this layout, which is why Undo can load one with ReadFormStream.
void TRuntimeComponentEditor::WriteFormWithAddons(TStream& stream) {
  WriteComponent(ParentControl(), stream);
  WriteComponent(Addons(), stream);
}

void TRuntimeComponentEditor::PushUndoState() {
  if (!undoEnabled_ || !ParentControl()) return;
  auto snapshot = std::make_unique<TMemoryStream>();
  WriteFormWithAddons(*snapshot);
  undoList_.push_back(std::move(snapshot));
  // A new snapshot starts a new run of undos, so the next Undo notifies again.
  undoneSinceSnapshot_ = false;
  while (static_cast<int>(undoList_.size()) > std::max(UndoLevels, 0)) undoList_.erase(undoList_.begin());
  // Reports the step from no snapshot to one, when undo becomes possible. The trimming above drops
  // the oldest first; with UndoLevels at 0 the list ends up empty and nothing is reported.
  if (undoList_.size() == 1) UndoStateChanged();
}

void TRuntimeComponentEditor::Undo() {
  if (!editingEnabled_ || !undoEnabled_ || undoList_.empty()) return;
  DeselectAll();
  // The snapshot leaves the list before it is read, so the emptiness test below already counts
  // this undo as done.
  std::unique_ptr<TMemoryStream> snapshot = std::move(undoList_.back());
  undoList_.pop_back();
  const bool firstUndo = !undoneSinceSnapshot_;
  undoneSinceSnapshot_ = true;
  // Writing left the position at the end of the stream; reading has to start at the beginning.
  snapshot->SetPosition(0);
  ClearReportControls();
  struct Notify {
    TRuntimeComponentEditor& editor;
    bool notify;
    // Runs after the read, also when that throws. ReadFormStream clears modified_, but an undone
    // form still differs from a clean load, so the flag is set again here.
    ~Notify() {
      if (notify) editor.UndoStateChanged();
      editor.modified_ = true;
    }
  } notify{*this, firstUndo || undoList_.empty()};
  ReadFormStream(*snapshot);
}

void TRuntimeComponentEditor::RefreshFrame() {
  if (!frame_) return;
  frame_->FitToSelection();
  frame_->Invalidate();
}

// --- reading and writing -----------------------------------------------------------

void TRuntimeComponentEditor::ReadFormStream(TStream& stream) {
  // The catcher and frame are taken off the form before its controls are replaced, so neither
  // holds on to a control about to be freed.
  designer::THourglass hourglass;
  if (catcher_) {
    catcher_->SetParentControl(nullptr);
    catcher_->SetEnabled(false);
  }
  if (frame_) {
    frame_->ClearSelection();
    frame_->SetParentControl(nullptr);
  }
  struct Attach {
    TRuntimeComponentEditor& editor;
    // Attaches catcher and frame again on every way out, also after a failed read. The parent is
    // asked for only now, because reading may have changed it.
    ~Attach() {
      TWinControl* parent = editor.ParentControl();
      editor.WriteParentControl(parent);
    }
  } attach{*this};
  TRuntimeComponentLoader::ReadFormStream(stream);
  // New groups must not merge with stored ones.
  GroupCounter = 0;
  // Continues from the highest stored group number: with groups 2 and 5 in the definition the
  // counter becomes 5 and the next group gets 6.
  for (TComponent* c : Addons()->ComponentList())
    if (auto* addon = component::DynamicCast<TPropertyAddon>(c))
      GroupCounter = std::max(GroupCounter, Addons()->GetIntValue(addon->Component(), "GroupID"));
  modified_ = false;
}

void TRuntimeComponentEditor::ClearReportControls() {
  if (frame_) frame_->ClearSelection();  // the frame is no report control
  TRuntimeComponentLoader::ClearReportControls();
}

void TRuntimeComponentEditor::ClearAll() {
  DeselectAll();
  GroupCounter = 0;
  TRuntimeComponentLoader::ClearAll();
}

// Works on the written text, not on the live components, which keep their names and classes. The
// database owner's actual name becomes the fixed word "DatabaseOwner", so the definition does not
// depend on what the host calls it.
void TRuntimeComponentEditor::ApplyWriteFixups(TMemoryStream& text) {
  std::string s = text.DataString();
  const std::string original = s;
  if (DatabaseOwner()) s = designer::ReplaceReferenceOwner(s, DatabaseOwner()->Name(), "DatabaseOwner");
  s = designer::ReplaceObjectClass(s, "TBRDWQuery", "TQuery");
  // Unchanged text leaves the stream as it is. Otherwise the stream is refilled and rewound, so
  // that the saver goes on reading from the start.
  if (s == original) return;
  text.Clear();
  text.WriteString(s);
  text.SetPosition(0);
}

void TRuntimeComponentEditor::SaveFormStream(TStream& stream) {
  WriteFormWithAddons(stream);
  MarkModified(false);
}

void TRuntimeComponentEditor::SaveFormFile(const std::string& fileName) {
  // The definition is completed in memory first, so a failure while writing components leaves the
  // existing file untouched.
  TMemoryStream memory;
  SaveFormStream(memory);
  platform::AtomicSave(fileName, memory.DataString());
}

void TRuntimeComponentEditor::SaveFormBlob(TField* blobField) {
  if (!blobField) return;
  TMemoryStream memory;
  SaveFormStream(memory);
  // The stream stands at its end after writing; the blob loads from the start. A field that is no
  // blob takes the same text as a string.
  memory.SetPosition(0);
  if (auto* blob = component::DynamicCast<TBlobField>(blobField))
    blob->LoadFromStream(memory);
  else
    blobField->SetAsString(memory.DataString());
}

// Writes the first data module only and, unlike SaveFormStream, leaves the modified flag alone.
void TRuntimeComponentEditor::SaveDatamoduleStream(TStream& stream) { WriteComponent(DatamoduleAt(0), stream); }

void TRuntimeComponentEditor::SaveHeaderStream(TStream& stream) {
  TComponentFileHeader* header = Header();
  // With a handler the old user data is replaced entirely by what it writes; without one the
  // header keeps what it has.
  if (OnSaveUserData) {
    header->UserData.clear();
    TMemoryStream data;
    OnSaveUserData(data);
    header->UserData = data.DataString();
  }
  // The header is the host's text: no fix-ups.
  TBeforeComponentWriteEvent fixups = std::move(saver_->BeforeComponentWrite);
  // Set to null explicitly, because moving from a handler does not promise to leave it empty.
  saver_->BeforeComponentWrite = nullptr;
  struct Restore {
    TComponentSaver* saver;
    TBeforeComponentWriteEvent& fixups;
    // Puts the fix-ups back even if writing throws; otherwise later form saves would go out
    // without them.
    ~Restore() { saver->BeforeComponentWrite = std::move(fixups); }
  } restore{saver_, fixups};
  WriteComponent(header, stream);
}

// --- clipboard ---------------------------------------------------------------------

void TRuntimeComponentEditor::CopySelection() {
  const std::vector<TControl*> selection = Selection();
  if (selection.empty()) return;
  TPropertyAddons* addons = Addons();
  addons->SetTrackRemovals(false);
  struct TrackAgain {
    TPropertyAddons* addons;
    ~TrackAgain() { addons->SetTrackRemovals(true); }
  } trackAgain{addons};
  // A saver of its own, without the editor's handler, so the clipboard text is written without the
  // fix-ups. Each element gets its own stream and the texts are joined; PasteComponents takes them
  // apart again one object at a time.
  TComponentSaver copier(nullptr);
  std::string text;
  for (TControl* element : selection) {
    TMemoryStream one;
    copier.WriteComponentStream(element, one);
    text += one.DataString();
  }
  designer::SetClipboardText(text);
}

void TRuntimeComponentEditor::PasteComponents() {
  const std::string text = designer::ClipboardText();
  // The text must begin with "object" at its very first character; anything else on the clipboard
  // is ignored before a snapshot is taken.
  if (!text.starts_with("object") || !ParentControl()) return;
  TCommandScope command(*this);
  MarkModified(true);
  // Has to be asked before DeselectAll below, since the answer depends on the selection.
  TWinControl* target = InsertionParent();
  TComponent* owner = ParentControl()->Owner();
  if (!target || !owner) return;
  DeselectAll();
  TMemoryStream input(text);
  while (true) {
    // Skips blanks and line ends between objects. The first character above a space is put back,
    // because the parser needs to see the whole word.
    while (input.Position() < input.Size()) {
      std::uint8_t c = 0;
      input.ReadBuffer(&c, 1);
      if (c > ' ') {
        input.Seek(-1, soCurrent);
        break;
      }
    }
    if (input.Position() >= input.Size()) break;
    TMemoryStream binary;
    ObjectTextToBinary(input, binary);
    // The detour through binary gives the text its canonical indentation, which PasteableText
    // needs to match each "end" with its object. The input has already moved past this object, so
    // refusing it still advances the loop.
    const std::string pasteable = PasteableText(component::BinaryToText(binary.DataString()));
    if (pasteable.empty()) continue;  // neither band nor printable: not created at all
    TMemoryStream objectBinary(component::TextToBinary(pasteable));
    TReader reader(objectBinary);
    reader.OnError = [this](TReader& r, const std::string& message, bool& handled) { ReaderError(r, message, handled); };
    reader.OnSetName = [owner](TReader&, TComponent*, std::string& name) {
      // A name the owner already has is cleared, since two components of one owner cannot share a
      // name. Pasting a copy beside its original therefore works, and the copy arrives unnamed.
      if (!name.empty() && owner->FindComponent(name)) name.clear();
    };
    TControl* element = nullptr;
    reader.ReadComponents(owner, target, [&](TComponent* c) {
      // Keeps the first control reported by the reader; that one alone is positioned and selected
      // below.
      if (!element) element = component::DynamicCast<TControl>(c);
    });
    if (!element) continue;
    // Pulls in an element that would start more than 3 pixels below the target. With a target
    // height of 100, an element 20 high at top 150 moves to 80, while one at top 102 stays. An
    // element taller than the target goes to 0.
    if (target->Height() < element->Top() - 3) element->SetTop(std::max(0, target->Height() - element->Height()));
    SelectComponent(element);
  }
}

void TRuntimeComponentEditor::Cut() {
  if (SelectedCount() == 0) return;
  TCommandScope command(*this);
  MarkModified(true);
  // Copying must come before deleting, which frees the very elements the text is made from.
  CopySelection();
  DeleteSelection();
}

void TRuntimeComponentEditor::DeleteSelection() {
  const std::vector<TControl*> selection = Selection();
  if (selection.empty()) return;
  TCommandScope command(*this);
  MarkModified(true);
  // Selected elements are siblings: none goes with another. The frame drops
  // each as it goes, and lets go of the container with the last one.
  for (TControl* element : selection) element->Free();
  // A frame that still has a parent is deselected normally. If it let go along with the last
  // element, the host is told directly that nothing is selected.
  if (frame_ && frame_->Parent())
    DeselectAll();
  else
    SelectionChanged(nullptr);
}

void TRuntimeComponentEditor::GroupSelection() {
  ++GroupCounter;
  // A new number overwrites an earlier one, so an element belongs to one group at a time.
  for (TControl* element : Selection()) Addons()->SetIntValue(element, "GroupID", GroupCounter);
}

// --- layout commands ---------------------------------------------------------------

bool TRuntimeComponentEditor::Blocked(const TControl* control, const char* flag) const {
  return IsAddonFlagSet(control, flag);
}

void TRuntimeComponentEditor::FinishLayoutCommand() {
  const std::vector<TControl*> selection = Selection();
  for (TControl* c : selection) c->Invalidate();
  // The selected elements are siblings, so the first one's parent stands for all of them.
  if (!selection.empty() && selection.front()->Parent()) selection.front()->Parent()->Invalidate();
  RefreshFrame();
}

// Shared body of the edge and center alignments. The first selected element stays where it is and
// each later one is moved against it, unless its position is blocked. With fewer than needed
// elements no snapshot is taken.
void TRuntimeComponentEditor::AlignEach(int needed, const std::function<void(TControl*, TControl*)>& move) {
  const std::vector<TControl*> selection = Selection();
  if (static_cast<int>(selection.size()) < needed) return;
  TCommandScope command(*this);
  MarkModified(true);
  TControl* first = selection.front();
  for (std::size_t i = 1; i < selection.size(); ++i)
    if (!Blocked(selection[i], "BlockMove")) move(first, selection[i]);
  FinishLayoutCommand();
}

void TRuntimeComponentEditor::AlignLeftEdges() {
  AlignEach(2, [](TControl* f, TControl* c) { c->SetLeft(f->Left()); });
}
void TRuntimeComponentEditor::AlignRightEdges() {
  AlignEach(2, [](TControl* f, TControl* c) { c->SetLeft(f->Left() + f->Width() - c->Width()); });
}
void TRuntimeComponentEditor::AlignTopEdges() {
  AlignEach(2, [](TControl* f, TControl* c) { c->SetTop(f->Top()); });
}
void TRuntimeComponentEditor::AlignBottomEdges() {
  AlignEach(2, [](TControl* f, TControl* c) { c->SetTop(f->Top() + f->Height() - c->Height()); });
}
void TRuntimeComponentEditor::AlignHorizontalCenters() {
  // Both halves are rounded down separately. A first element at left 10 with width 41 has its
  // center at 30, so one 20 wide goes to left 20.
  AlignEach(2, [](TControl* f, TControl* c) { c->SetLeft(f->Left() + f->Width() / 2 - c->Width() / 2); });
}
void TRuntimeComponentEditor::AlignVerticalCenters() {
  AlignEach(2, [](TControl* f, TControl* c) { c->SetTop(f->Top() + f->Height() / 2 - c->Height() / 2); });
}

// Spreads the left or top edges evenly between the smallest and the largest, without regard to the
// elements' sizes. Places are given in the order of selection, not by position on the form.
void TRuntimeComponentEditor::Space(bool horizontal) {
  const std::vector<TControl*> selection = Selection();
  if (selection.size() < 2) return;
  TCommandScope command(*this);
  MarkModified(true);
  int smallest = horizontal ? 5000 : 15000, largest = horizontal ? -5000 : -15000;
  for (TControl* c : selection) {
    const int v = horizontal ? c->Left() : c->Top();
    smallest = std::min(smallest, v);
    largest = std::max(largest, v);
  }
  // Whole pixels only, with the remainder left over at the end. Lefts of 10, 50 and 100 give a
  // step of 45 and places 10, 55 and 100; four elements between 0 and 100 get 0, 33, 66 and 99.
  const int step = (largest - smallest) / static_cast<int>(selection.size() - 1);
  for (std::size_t k = 0; k < selection.size(); ++k) {
    TControl* c = selection[k];
    // A blocked element stays put, but it still counts in the extremes and uses up its place k, so
    // the others do not close up.
    if (Blocked(c, "BlockMove")) continue;
    const int v = smallest + step * static_cast<int>(k);
    if (horizontal)
      c->SetLeft(v);
    else
      c->SetTop(v);
  }
  FinishLayoutCommand();
}

void TRuntimeComponentEditor::SpaceHorizontally() { Space(true); }
void TRuntimeComponentEditor::SpaceVertically() { Space(false); }

void TRuntimeComponentEditor::CenterHorizontallyInParent() {
  const std::vector<TControl*> selection = Selection();
  if (selection.empty() || !frame_ || !selection.front()->Parent()) return;
  TCommandScope command(*this);
  MarkModified(true);
  const int parentWidth = selection.front()->Parent()->Width();
  // Centers the frame around the whole selection, so the elements keep their distances to each
  // other. An odd remainder is halved to the nearest whole number: a parent of 101 and a frame of
  // 50 give 25.5 and so 26.
  const int left = static_cast<int>(std::nearbyint((parentWidth - frame_->Width()) / 2.0));
  frame_->SetBounds(left, frame_->Top(), frame_->Width(), frame_->Height());
  FinishLayoutCommand();
}

void TRuntimeComponentEditor::CenterVerticallyInParent() {
  const std::vector<TControl*> selection = Selection();
  if (selection.empty() || !frame_ || !selection.front()->Parent()) return;
  TCommandScope command(*this);
  MarkModified(true);
  // Each half is cut to whole pixels on its own, unlike the horizontal case: a parent of 101 and a
  // frame of 50 give 50 - 25 = 25.
  const int top = selection.front()->Parent()->Height() / 2 - frame_->Height() / 2;
  frame_->SetBounds(frame_->Left(), top, frame_->Width(), frame_->Height());
  FinishLayoutCommand();
}

void TRuntimeComponentEditor::SetTextAlignment(int alignment) {
  for (TControl* c : Selection())
    if (!Blocked(c, "BlockEdit")) SetIntPropByName(c, "Alignment", alignment);
}

void TRuntimeComponentEditor::AlignTextLeft() { SetTextAlignment(0); }
void TRuntimeComponentEditor::AlignTextRight() { SetTextAlignment(1); }
void TRuntimeComponentEditor::AlignTextCenter() { SetTextAlignment(2); }

// With nothing selected the report itself is the target, so a font command then changes the
// report's own font. Selected elements that are blocked or publish no Font are left out.
std::vector<TPersistent*> TRuntimeComponentEditor::FontTargets() const {
  std::vector<TPersistent*> targets;
  const std::vector<TControl*> selection = Selection();
  if (selection.empty()) {
    if (HasPublishedProp(ParentControl(), "Font")) targets.push_back(ParentControl());
    return targets;
  }
  for (TControl* c : selection)
    if (!Blocked(c, "BlockEdit") && HasPublishedProp(c, "Font")) targets.push_back(c);
  return targets;
}

void TRuntimeComponentEditor::ChangeFontStyle(int bold, int underline, int italic) {
  TFontStyles added, removed;
  auto sort = [&](int how, TFontStyle style) {
    if (how > 0) added.Include(style);
    if (how < 0) removed.Include(style);
  };
  sort(bold, TFontStyle::fsBold);
  sort(underline, TFontStyle::fsUnderline);
  sort(italic, TFontStyle::fsItalic);
  // Styles are added first and then removed, and those given as 0 stay as each font has them. Bold
  // 1 and italic -1 turn an underlined italic font into a bold underlined one.
  ChangeFonts([&](TFont& font) { font.SetStyle((font.Style() + added) - removed); });
}

void TRuntimeComponentEditor::ChangeFonts(const std::function<void(TFont&)>& change) {
  if (!editingEnabled_) return;
  TCommandScope command(*this);
  // The snapshot is taken even if no target has a font. ChangeColor builds on that, as it changes
  // pens after this method returns.
  MarkModified(true);
  for (TPersistent* target : FontTargets())
    if (TFont* font = GetFontProp(target)) change(*font);
  RefreshFrame();
}

void TRuntimeComponentEditor::ChangeFontName(const std::string& name) {
  ChangeFonts([&](TFont& font) { font.SetName(name); });
}

void TRuntimeComponentEditor::ChangeFontSize(int size) {
  ChangeFonts([&](TFont& font) { font.SetSize(size); });
}

void TRuntimeComponentEditor::ChangeColor(TColor color) {
  // Takes the snapshot that also covers the pens below, so it has to run first. With nothing
  // selected it colours the report's font and the loop below has nothing to do.
  ChangeFonts([&](TFont& font) { font.SetColor(color); });
  if (!editingEnabled_) return;
  // A selected element without a font takes the colour for its pen.
  for (TControl* c : Selection()) {
    if (Blocked(c, "BlockEdit") || HasPublishedProp(c, "Font")) continue;
    if (auto* pen = component::DynamicCast<TPen>(GetObjectPropByName(c, "Pen"))) pen->SetColor(color);
  }
}

void TRuntimeComponentEditor::BringSelectionToFront() {
  if (!frame_) return;
  TCommandScope command(*this);
  MarkModified(true);
  // Stacking order is part of the written form, so the snapshot above has to be taken before the
  // frame changes it.
  frame_->BringSelectionToFront();
}

void TRuntimeComponentEditor::SendSelectionToBack() {
  if (!frame_) return;
  TCommandScope command(*this);
  MarkModified(true);
  frame_->SendSelectionToBack();
}
