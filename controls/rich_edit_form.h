#pragma once
// TdcRichEditForm: the full-window editor of a rich-text edit: main menu,
// tool bar, format bar, ruler, status bar and an editing control
// ("RichEdit1") that holds a copy of the caller's text. The caller
// (TdcCustomRichEdit::ExecuteEditor) shows it modally and takes the text back
// after OK.

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>
#include <map>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QToolButton;
class QWidget;
class TdcCustomRichEdit;
class TdcRulerPanel;
class TdcDBComboBox;

class TdcRichEditForm : public QDialog {
  Q_OBJECT
public:
  explicit TdcRichEditForm(TdcCustomRichEdit* caller);
  ~TdcRichEditForm() override;

  TdcCustomRichEdit* Caller() const { return caller_; }
  TdcCustomRichEdit* Editor() const { return editor_; }
  TdcRulerPanel* Ruler() const { return ruler_; }
  QMenuBar* MainMenu() const { return menuBar_; }
  QMenu* ColorMenu() const { return colorMenu_; }
  QWidget* ToolBar() const { return toolBar_; }
  QWidget* FormatBar() const { return formatBar_; }
  QWidget* StatusBar() const { return statusBar_; }
  QLabel* StatusPanel(int i) const { return panels_[i]; }
  TdcDBComboBox* FontNameCombo() const { return fontName_; }
  QComboBox* FontSizeCombo() const { return fontSize_; }
  // Menu items and buttons by the caption key (e.g. "Undo", "SaveAs") or object name.
  QAction* Item(const std::string& key) const;
  QToolButton* Button(const std::string& name) const;

  // Refreshes the buttons, combos and menu items from the selection.
  void UpdateStates();
  void UpdateLockPanels();

  // Commands (also behind the menu items and buttons).
  void LoadFile();
  void SaveAs();
  void PrintText();
  void PageSetup();
  void SaveAndExit();
  void Exit();
  void NewText();
  void ToggleEffect(unsigned effect, QToolButton* button);
  // The font name combo's choice: the selection's face name.
  void ChooseFontName();

  // The lock states shown in the status bar; tests and platforms without an
  // API for it replace the function (Qt::Key_CapsLock, Qt::Key_NumLock).
  static void SetLockStateFunction(std::function<bool(int key)> f);

  void done(int r) override;

protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void BuildMenus();
  void BuildBars();
  void ApplyOptions();
  void LayoutForm();
  bool AskClose();  // false: stay open
  bool HandleKey(QKeyEvent* k, bool release);

  TdcCustomRichEdit* caller_;
  TdcCustomRichEdit* editor_ = nullptr;
  TdcRulerPanel* ruler_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* editMenu_ = nullptr;
  QMenu* colorMenu_ = nullptr;
  QWidget* toolBar_ = nullptr;
  QWidget* formatBar_ = nullptr;
  QWidget* statusBar_ = nullptr;
  QLabel* panels_[4] = {};
  TdcDBComboBox* fontName_ = nullptr;
  QComboBox* fontSize_ = nullptr;
  std::map<std::string, QAction*> items_;
  std::map<std::string, QToolButton*> buttons_;
  // The caller's user speed buttons while they sit on the tool bar.
  struct Borrowed {
    QPointer<QAbstractButton> button;
    QPointer<QWidget> oldParent;
    QRect oldGeometry;
  };
  std::vector<Borrowed> borrowed_;
  void ReturnUserButtons();
  bool shown_ = false;
  bool closingOk_ = false;
  bool updating_ = false;
  int result_ = 0;
};

// The page-setup dialog of a rich-text edit: margins, paper and orientation.
class TdcPageSetupDialog {
public:
  explicit TdcPageSetupDialog(TdcCustomRichEdit* edit) : edit_(edit) {}
  bool Execute();

private:
  TdcCustomRichEdit* edit_;
};
