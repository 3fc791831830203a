#pragma once
// The memo editor: TdcMemoDlg is the form, TdcMemoDialog the non-visual
// component that opens it on a memo field (or on its own Lines), and
// ShowMemoEditor the routine between them.

#include <QDialog>
#include <QFont>

#include <string>
#include <vector>

#include "platform/component/class_info.h"
#include "platform/component/component.h"
#include "platform/data/data_link.h"

class QAbstractButton;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class TDataSource;
class TdcMemoDialog;

enum TdcMemoAttribute { mSizeable, mWordWrap, mGridShow, mViewOnly, mDisableDialog };
using TdcMemoAttributes = TEnumSet<TdcMemoAttribute>;

class TdcMemoDlg : public QDialog {
  Q_OBJECT
public:
  TdcMemoDlg(TdcMemoDialog* component, bool editable, QWidget* parent = nullptr);

  QPlainTextEdit* Memo() const { return memo_; }
  QFrame* UserButtonPanel() const { return userButtonPanel_; }
  QPushButton* UserButton1() const { return userButton1_; }
  QPushButton* UserButton2() const { return userButton2_; }
  QAbstractButton* OKButton() const { return ok_; }
  QAbstractButton* CancelButton() const { return cancel_; }
  bool Editable() const { return editable_; }
  bool OKPressed() const { return okPressed_; }

  // Font, caption and bounds to apply on the first showing.
  QFont ShowFont;
  std::string ShowCaption;
  int ShowLeft = 0, ShowTop = 0, ShowWidth = 561, ShowHeight = 396;

  // Cancel (Escape, the Cancel button, the window frame) asks first when
  // the memo was changed.
  void reject() override;

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

private:
  void Confirm();
  void LayoutControls();

  TdcMemoDialog* component_;
  bool editable_;
  QPlainTextEdit* memo_;
  QFrame* userButtonPanel_;
  QPushButton* userButton1_;
  QPushButton* userButton2_;
  QAbstractButton* ok_;
  QAbstractButton* cancel_;
  bool shown_ = false;
  bool okPressed_ = false;
  bool confirmed_ = false;
};

class TdcMemoDialog : public TComponent {
  TV_CLASS(TdcMemoDialog)
public:
  explicit TdcMemoDialog(TComponent* owner);
  ~TdcMemoDialog() override;

  TDataSource* DataSource() const { return dataLink_.DataSource(); }
  void SetDataSource(TDataSource* source) { dataLink_.SetDataSource(source); }
  const std::string& DataField() const { return dataLink_.FieldName(); }
  void SetDataField(const std::string& name) { dataLink_.SetFieldName(name); }
  TField* Field() const { return dataLink_.Field(); }
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& f) { font_ = f; }
  TdcMemoAttributes MemoAttributes() const { return memoAttributes_; }
  void SetMemoAttributes(TdcMemoAttributes a) { memoAttributes_ = a; }
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& c) { caption_ = c; }
  const std::vector<std::string>& Lines() const { return lines_; }
  void SetLines(const std::vector<std::string>& lines) { lines_ = lines; }
  int DlgLeft = 0;
  int DlgTop = 0;
  int DlgWidth = 561;
  int DlgHeight = 396;
  std::string UserButton1Caption;
  std::string UserButton2Caption;

  TEvent<void(TdcMemoDialog* sender, TdcMemoDlg* dialog)> OnInitDialog;
  TEvent<void(TdcMemoDialog* sender, TdcMemoDlg* dialog)> OnCloseDialog;
  TEvent<void(TdcMemoDialog* sender, TdcMemoDlg* dialog, QPlainTextEdit* memo)> OnUserButton1Click;
  TEvent<void(TdcMemoDialog* sender, TdcMemoDlg* dialog, QPlainTextEdit* memo)> OnUserButton2Click;

  virtual void DoInitDialog(TdcMemoDlg* dialog);
  virtual void DoCloseDialog(TdcMemoDlg* dialog);
  // Shows the editor over the active window, editable unless mViewOnly;
  // true when closed with OK.
  virtual bool Execute();

private:
  TFieldDataLink dataLink_;
  QFont font_;
  TdcMemoAttributes memoAttributes_{mSizeable, mWordWrap};
  std::string caption_;
  std::vector<std::string> lines_;
};

// Fills and shows the memo editor modally; true when confirmed (and then
// written back into the field, or the component's Lines).
bool ShowMemoEditor(QWidget* ownerForm, TdcMemoDialog& memoDialog, bool editable);
