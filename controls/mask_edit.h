#pragma once
// TdcCustomMaskEdit: the edit field with a picture mask. A QWidget around
// one editing surface: a QLineEdit, or a QPlainTextEdit while WordWrap,
// WantReturns or ShowVertScrollBar ask for a multi-line window. The key,
// store, exit, paste and Escape rules run in an event filter before Qt
// inserts anything; the mask never goes through a QValidator.
//
// Qt cannot refuse a focus change, so the exit check runs on the event that
// would move the focus: Tab, or a mouse press elsewhere (an application
// event filter while this edit has the focus). A refused exit swallows that
// event. Focus moved by code gets a posted re-focus.
//
// Texts are cp1252; positions are characters.

#include <QWidget>

class QInputMethodEvent;
class QMouseEvent;

#include <memory>
#include <string>

#include "controls/edit_frame.h"
#include "platform/component/class_info.h"

class TPersistent;
class TdcCustomMaskEdit;

namespace dc::detail {
class EditSurface;
}

// The picture settings of an edit: the mask and its options. When the edit
// is bound to a data set that publishes a PictureMasks list and
// PictureMaskFromDataSet is on, the mask and auto-fill come from that list.
class TdcDBPicture {
public:
  explicit TdcDBPicture(TdcCustomMaskEdit* edit) : edit_(edit) {}

  std::string PictureMask() const;
  void SetPictureMask(const std::string& mask);
  bool AutoFill() const;
  void SetAutoFill(bool v);
  bool AllowInvalidExit() const;
  void SetAllowInvalidExit(bool v) { allowInvalidExit_ = v; }
  bool PictureMaskFromDataSet() const { return fromDataSet_; }
  void SetPictureMaskFromDataSet(bool v) { fromDataSet_ = v; }
  // Copies PictureMask and AutoFill.
  void Assign(const TdcDBPicture& source);

private:
  // The data set publishing the list for this edit's field, or nullptr.
  TPersistent* ListSource(std::string* fieldName) const;
  bool ReadSourcePicture(std::string& mask, bool& autoFill) const;

  TdcCustomMaskEdit* edit_;
  std::string mask_;
  bool autoFill_ = true;
  bool allowInvalidExit_ = false;
  bool fromDataSet_ = true;
};

enum TdcBorderStyle { bsNone, bsSingle };

class TdcCustomMaskEdit : public QWidget {
  Q_OBJECT
public:
  explicit TdcCustomMaskEdit(QWidget* parent = nullptr);
  ~TdcCustomMaskEdit() override;

  std::string Text() const;
  void SetText(const std::string& text);
  int SelStart() const;
  int SelLength() const;
  void SetSelStart(int start);
  void SetSelLength(int length);
  void SetSelection(int start, int length);
  void SelectAll();
  int CaretPos() const;
  bool Modified() const { return modified_; }
  virtual void SetModified(bool value);
  int MaxLength() const { return maxLength_; }
  void SetMaxLength(int value);
  bool ReadOnly() const { return readOnly_; }
  virtual void SetReadOnly(bool value);
  char PasswordChar() const { return passwordChar_; }
  void SetPasswordChar(char c);
  bool AutoSelect() const { return autoSelect_; }
  void SetAutoSelect(bool v) { autoSelect_ = v; }
  TdcBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TdcBorderStyle v);
  Qt::Alignment TextAlignment() const { return alignment_; }
  void SetTextAlignment(Qt::Alignment a);

  TdcDBPicture& Picture() { return picture_; }
  const TdcDBPicture& Picture() const { return picture_; }
  TdcEditFrame& Frame() { return frame_; }
  const TdcEditFrame& Frame() const { return frame_; }
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool v);
  bool ShowVertScrollBar() const { return showVertScrollBar_; }
  void SetShowVertScrollBar(bool v);
  bool UsePictureMask() const { return usePictureMask_; }
  void SetUsePictureMask(bool v) { usePictureMask_ = v; }
  // UsePictureMask and a non-empty mask.
  bool MaskInUse() const;

  // The exit check: true for an empty text or without a mask, otherwise the
  // mask check without fill must be complete; reports through DoCheckValue.
  bool IsValidText(const std::string& text);
  // The mask check with the auto-fill setting on the current text; the
  // result text is kept whatever the result.
  void ApplyPictureToText();
  // The last exit attempt was refused.
  bool LastExitRefused() const { return lastExitRefused_; }
  // The surface widget that holds the focus (a QLineEdit or QPlainTextEdit).
  QWidget* Surface() const;
  bool IsMultiLine() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  // The component whose PictureMasks list may hold this edit's mask, and
  // the field name to look up (the bound data set; none here).
  virtual TPersistent* PictureListSource(std::string& fieldName) const {
    (void)fieldName;
    return nullptr;
  }

  virtual bool IsOwnerDrawn() const { return false; }
  // Pixels at the right edge that the text keeps free (a combo's button).
  virtual int ButtonSpace() const { return 0; }
  virtual void SetEditRect();
  virtual void DoCheckValue(bool passes);

  // Clipboard operations with the edit's rules.
  virtual void PasteFromClipboard();
  virtual void CutToClipboard();
  virtual void UndoEdit();

  TEvent<void(TdcCustomMaskEdit* sender, bool passesPictureTest)> OnCheckValue;
  TEvent<void(TdcCustomMaskEdit* sender)> OnChange;
  TEvent<void(TdcCustomMaskEdit* sender)> OnEnter;
  TEvent<void(TdcCustomMaskEdit* sender)> OnExit;
  TEvent<void(TdcCustomMaskEdit* sender, int& key, Qt::KeyboardModifiers shift)> OnKeyDown;
  TEvent<void(TdcCustomMaskEdit* sender, char& key)> OnKeyPress;

protected:
  // Key handlers in virtual keys and cp1252 characters; 0 = consumed.
  virtual void KeyDown(int& key, Qt::KeyboardModifiers shift);
  virtual void KeyPress(char& key, Qt::KeyboardModifiers shift);
  virtual void KeyUp(int& key, Qt::KeyboardModifiers shift);
  // Entering and leaving; DoExit returns false when the exit is refused.
  virtual void DoEnter();
  virtual bool DoExit();
  // The mask logic is about to change the text: the data set is asked to
  // enter edit mode. False: the text may not change.
  virtual bool PrepareTextChange() { return !readOnly_; }
  // Escape.
  virtual void Reset();
  // The user changed the text through the surface.
  virtual void UserChanged();
  // A press on the surface; true consumes it (the combo drops its list).
  virtual bool SurfaceMousePress(QMouseEvent* event) {
    (void)event;
    return false;
  }
  // Widgets that belong to this control (a press on them is no exit).
  virtual bool OwnsWidget(const QWidget* w) const;
  // The focus left without a check having run (focus moved by code).
  void RunExitCheck();

  // Sets the text as the picture logic does (no modified change, no signal).
  void SetTextInternal(const std::string& text);
  void SetSurfaceReadOnly(bool v);
  bool SurfaceReadOnly() const;
  bool Focused() const;
  // Passes Enter or Escape on to the parent window (dialog buttons).
  void PassKeyToParent(int qtKey, Qt::KeyboardModifiers mods);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;

  bool pictureSetsText_ = false;
  bool pictureConsumedKey_ = false;

private:
  void RecreateSurface();
  void UpdateTransparentMode();
  void LayoutSurface();
  bool HandleKeyPress(QKeyEvent* e);
  bool HandleInputMethod(QInputMethodEvent* e);
  void InstallMouseFilter(bool on);
  class MouseWatcher;
  bool PressElsewhere(QObject* watched, QEvent* event);
  std::unique_ptr<MouseWatcher> mouseWatcher_;

  std::unique_ptr<dc::detail::EditSurface> surface_;
  TdcDBPicture picture_;
  TdcEditFrame frame_;
  bool modified_ = false;
  int maxLength_ = 0;
  bool readOnly_ = false;
  char passwordChar_ = 0;
  bool autoSelect_ = true;
  TdcBorderStyle borderStyle_ = bsSingle;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  bool wordWrap_ = false;
  bool wantReturns_ = false;
  bool showVertScrollBar_ = false;
  bool usePictureMask_ = true;
  bool lastExitRefused_ = false;
  bool exitChecked_ = false;
  bool mouseFilter_ = false;
  bool swallowPress_ = false;
  bool inExit_ = false;
  bool passingInputMethod_ = false;
  bool surfaceReadOnly_ = false;
};
