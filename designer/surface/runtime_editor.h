#pragma once
// The run-time editor: makes the report form its loader read editable. The
// user selects elements (through the selection frame and the click catcher
// it owns), moves, resizes, aligns and spaces them, changes their fonts and
// colours, copies them as text and pastes them back, groups them and undoes
// changes. It writes the definition's parts. The design engine derives from
// it and overrides its virtual operations.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "designer/stream/runtime_loader.h"
#include "designer/surface/click_catcher.h"
#include "designer/surface/component_mover.h"

using TOnSaveUserDataEvent = std::function<void(TStream& data)>;

class TRuntimeComponentEditor : public TRuntimeComponentLoader {
  TV_CLASS(TRuntimeComponentEditor)
public:
  explicit TRuntimeComponentEditor(TComponent* owner);
  ~TRuntimeComponentEditor() override;

  // Published.
  TEvent<void(TObject*)> BeforeResize;
  TEvent<void(TObject*)> OnResize;
  TEvent<void(TObject*)> OnSelectionChanged;
  TMouseEvent OnControlLeftClicked;
  TMouseEvent OnControlRightClicked;
  TEvent<void(TObject*)> OnControlDoubleClicked;
  TKeyEvent OnKeyDown;
  TOnSaveUserDataEvent OnSaveUserData;
  TCursor Cursor() const;
  void SetCursor(TCursor value);
  bool UndoEnabled() const { return undoEnabled_; }
  void SetUndoEnabled(bool value) { WriteUndoEnabled(value); }
  int UndoLevels = 3;
  TWinControl* BoundsRectControl() const { return boundsRectControl_; }
  void SetBoundsRectControl(TWinControl* value);
  // The frame's own settings, passed through.
  int GridSizeX() const;
  void SetGridSizeX(int v);
  int GridSizeY() const;
  void SetGridSizeY(int v);
  int KeyboardMoveX() const;
  void SetKeyboardMoveX(int v);
  int KeyboardMoveY() const;
  void SetKeyboardMoveY(int v);
  int MinElementWidth() const;
  void SetMinElementWidth(int v);
  int MinElementHeight() const;
  void SetMinElementHeight(int v);

  // Public.
  bool Modified() const { return modified_; }
  bool EditingEnabled() const { return editingEnabled_; }
  void SetEditingEnabled(bool value);
  bool ForwardMouseEvents() const { return forwardMouseEvents_; }
  void SetForwardMouseEvents(bool value);
  int GroupCounter = 0;
  int UndoCount() const { return static_cast<int>(undoList_.size()); }
  TRuntimeComponentMover* Frame() const { return frame_; }
  TMouseClickCatcher* Catcher() const { return catcher_; }
  TComponentSaver* Saver() const { return saver_; }
  int SelectedCount() const;
  TControl* SelectedItem(int index) const;
  // Null without a frame.
  const std::vector<TControl*>* SelectionList() const;

  // Selection (only while editing is enabled).
  void SelectComponent(TComponent* component);
  void DeselectAll();
  void ClearSelection();
  void ChangeSelection(bool clearFirst, TComponent* component);

  // Layout commands; the first selected element is the reference.
  void AlignLeftEdges();
  void AlignRightEdges();
  void AlignTopEdges();
  void AlignBottomEdges();
  void AlignHorizontalCenters();
  void AlignVerticalCenters();
  void SpaceHorizontally();
  void SpaceVertically();
  void CenterHorizontallyInParent();
  void CenterVerticallyInParent();
  // Text alignment of the selected elements (not marked modified here).
  void AlignTextLeft();
  void AlignTextRight();
  void AlignTextCenter();
  // Font commands: per style 1 adds it, -1 removes it, 0 leaves it.
  void ChangeFontStyle(int bold, int underline, int italic);
  void ChangeFontName(const std::string& name);
  void ChangeFontSize(int size);
  void ChangeColor(TColor color);
  void BringSelectionToFront();
  void SendSelectionToBack();

  // Takes an undo snapshot first (when undo is enabled). Inside a command
  // scope only the first call with True takes one.
  void MarkModified(bool value);
  void Undo();
  void PushUndoState();
  void RefreshFrame();

  // One user command: whatever it changes is undone as a whole.
  class TCommandScope {
  public:
    explicit TCommandScope(TRuntimeComponentEditor& editor);
    ~TCommandScope();
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

  private:
    TRuntimeComponentEditor& editor_;
  };

  // The frame's key event, the catcher's click and rubber-band events.
  void HandleKeyDown(TObject* sender, int& key, TShiftState shift);
  void HandleCatcherClick(TControl* control, TMouseButton button, TShiftState shift, int x, int y, bool& handled);
  void HandleMultiSelect(const std::vector<TControl*>& controls);
  // The text fix-ups of writing (database owner, query class).
  void ApplyWriteFixups(TMemoryStream& text);

  // Virtual operations added, in the order the designer's classes know them.
  virtual TWinControl* InsertionParent();
  virtual void SelectionChanged(TObject* sender);
  virtual void ControlLeftClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y);
  virtual void BeforeSelectionResize(TObject* sender);
  virtual void SelectionResized(TObject* sender);
  virtual void ControlDoubleClicked(TObject* control);
  virtual void MoverMouseDown(TObject* control, TMouseButton button, TShiftState shift, int x, int y);
  virtual void ControlRightClicked(TObject* control, TMouseButton button, TShiftState shift, int x, int y);
  virtual void UndoStateChanged() {}
  virtual void WriteUndoEnabled(bool value) { undoEnabled_ = value; }
  virtual void SaveFormStream(TStream& stream);
  virtual void SaveFormFile(const std::string& fileName);
  virtual void SaveFormBlob(TField* blobField);
  virtual void SaveDatamoduleStream(TStream& stream);
  virtual void SaveHeaderStream(TStream& stream);
  virtual void CopySelection();
  virtual void PasteComponents();
  virtual void Cut();
  virtual void DeleteSelection();
  virtual void GroupSelection();

  void WriteParentControl(TWinControl* value) override;
  void ReadFormStream(TStream& stream) override;
  void ClearReportControls() override;
  void ClearAll() override;

protected:
  void Notification(TComponent* component, TOperation operation) override;
  void BeforeDestruction() override;
  // Writes root through the saver with the add-ons' removal tracking off.
  void WriteComponent(TComponent* root, TStream& stream);

private:
  void CreateFrame();
  // The form and its add-ons, as SaveFormStream writes them.
  void WriteFormWithAddons(TStream& stream);
  std::vector<TControl*> Selection() const;
  bool Blocked(const TControl* control, const char* flag) const;
  // Repaints the selection and its parent and refits the frame.
  void FinishLayoutCommand();
  void AlignEach(int needed, const std::function<void(TControl* first, TControl* c)>& move);
  void Space(bool horizontal);
  void SetTextAlignment(int alignment);
  std::vector<TPersistent*> FontTargets() const;
  // One font command: a snapshot, the change on every target, the frame.
  void ChangeFonts(const std::function<void(TFont&)>& change);

  TRuntimeComponentMover* frame_ = nullptr;     // owned
  TMouseClickCatcher* catcher_ = nullptr;       // owned
  TComponentSaver* saver_ = nullptr;            // owned
  TWinControl* boundsRectControl_ = nullptr;
  std::vector<std::unique_ptr<TMemoryStream>> undoList_;
  bool undoEnabled_ = false;
  bool modified_ = false;
  bool editingEnabled_ = false;
  bool forwardMouseEvents_ = false;
  bool undoneSinceSnapshot_ = false;
  int commandDepth_ = 0;
  bool commandPushed_ = false;
  TCursor cursor_ = crDefault;
};
