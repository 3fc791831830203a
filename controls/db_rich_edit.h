#pragma once
// The data-aware rich-text edit: RTF in a blob (memo) field, plain text in
// any other field, or unbound text. It opens the full-window editor
// (TdcRichEditForm) with its ruler and the paragraph and tab dialogs, finds
// and replaces, prints with page margins, and paints a copy of itself into a
// grid cell. OLE embedding and printing through a word processor do not
// exist on Linux: the control behaves as if OLE were disabled.

#include <QColor>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "controls/grid_host.h"
#include "platform/component/component.h"
#include "platform/gui/rich_edit.h"
#include "platform/richtext/rich_format.h"

#include <QAbstractButton>
class QMenu;
class QAction;
class TDataSource;
class TField;
class TFieldDataLink;
class TdcRichEditForm;
class TdcCustomRichEdit;

enum TdcMeasurementUnits { muInches, muCentimeters };
enum TdcRichEditWidth { rewWindowSize, rewPrinterSize };

// Centimetres and inches differ by this factor in every unit conversion of
// the control, its ruler and its dialogs (not 2.54: stored layouts rely on it).
inline constexpr double kCmPerInch = 2.537;

enum TdcRichEditOleOption : unsigned { reoAdjustPopupMenu = 1, reoDisableOLE = 2 };
enum TdcRichEditPopupOption : unsigned {
  rpoPopupEdit = 1u << 0, rpoPopupCut = 1u << 1, rpoPopupCopy = 1u << 2, rpoPopupPaste = 1u << 3,
  rpoPopupBold = 1u << 4, rpoPopupItalic = 1u << 5, rpoPopupUnderline = 1u << 6, rpoPopupFont = 1u << 7,
  rpoPopupBullet = 1u << 8, rpoPopupParagraph = 1u << 9, rpoPopupTabs = 1u << 10, rpoPopupFind = 1u << 11,
  rpoPopupReplace = 1u << 12, rpoPopupInsertObject = 1u << 13, rpoPopupMSWordSpellCheck = 1u << 14,
};
inline constexpr unsigned kDefaultPopupOptions = 0x7FFF & ~(rpoPopupBold | rpoPopupItalic | rpoPopupUnderline);
enum TdcRichEditEditorOption : unsigned {
  reoShowLoad = 1u << 0, reoShowSaveAs = 1u << 1, reoShowSaveExit = 1u << 2, reoShowPrint = 1u << 3,
  reoShowPageSetup = 1u << 4, reoShowFormatBar = 1u << 5, reoShowToolBar = 1u << 6, reoShowStatusBar = 1u << 7,
  reoShowHints = 1u << 8, reoShowRuler = 1u << 9, reoShowInsertObject = 1u << 10, reoCloseOnEscape = 1u << 11,
  reoFlatButtons = 1u << 12, reoShowSpellCheck = 1u << 13, reoShowMainMenuIcons = 1u << 14,
};
inline constexpr unsigned kAllEditorOptions = 0x7FFF;
inline constexpr unsigned kDefaultEditorOptions = kAllEditorOptions & ~(reoShowLoad | reoShowSaveAs);

// Page margins in the control's MeasurementUnits.
struct TdcPrintMargins {
  double Left = 1.0, Top = 1.0, Right = 1.0, Bottom = 1.0;
  bool operator==(const TdcPrintMargins&) const = default;
};
struct TdcEditorPosition {
  int Left = 0, Top = 0, Width = 0, Height = 0;
};

enum class TdcDialogKind { Editor, Find, Replace, Font, Paragraph, Tabs };

class TdcCustomRichEdit : public TCustomRichEdit, public IdcCellControl {
  Q_OBJECT
public:
  explicit TdcCustomRichEdit(QWidget* parent = nullptr);
  ~TdcCustomRichEdit() override;

  // --- Data hooks (the base class is unbound) ---------------------------
  virtual bool GetReadOnly() const { return ReadOnly(); }
  virtual void BeginEdit() {}
  virtual void UpdateFieldData() {}
  virtual bool IsContentLoaded() const { return true; }
  virtual TField* GetField() const { return nullptr; }
  virtual void LoadMemo() {}

  // --- Editor and dialogs -----------------------------------------------
  // Opens the editor form modally; true when it was closed with OK.
  virtual bool ExecuteEditor();
  virtual void ExecuteFindDialog();
  virtual void ExecuteReplaceDialog();
  virtual void ExecuteFontDialog();
  virtual bool ExecuteParagraphDialog();
  virtual bool ExecuteTabsDialog();
  virtual void FindNext();
  virtual void ReplaceNext();
  // Searches once from the selection start; replaces and places the caret after it.
  virtual bool FindAndReplace(const std::string& findText, const std::string& replaceText, unsigned options);
  // Position of text in [start, start + length) or -1.
  virtual int FindTextRange(const std::string& text, int start, unsigned options, int length);
  // OLE does not exist here: no object is inserted.
  virtual bool InsertObject() { return false; }
  virtual bool SpellCheck() { return true; }
  // Shows RichEditMSWordNotFound and answers false: no word processor to print through.
  virtual bool PrintWithWord(const std::string& documentName);
  int Print(const std::string& caption) override;

  // --- Formatting -------------------------------------------------------
  void SetSelectionFont(const std::string& name, int size, const QColor& color, unsigned style);
  void SetSelectionEffect(unsigned effect, bool on);  // richtext::fsBold ...
  void SetSelectionBackColor(const QColor& color);    // invalid (-1): RemoveHighlight
  QColor GetSelectionBackColor() const;               // white below version 2
  virtual void RemoveHighlight();
  void SetBullets(bool on);
  // alignCaption: the locale's AlignLeft means left, AlignRight right, anything else centre.
  void SetParagraphFormat(unsigned mask, const std::string& alignCaption, const richtext::ParagraphFormat& pf);
  void GetIndents(int& firstIndent, int& rightIndent, int& offset) const;
  richtext::ParagraphFormat GetParagraphFormat() const;
  bool CanPaste() const;
  bool HasSelection() const { return SelLength() > 0; }

  // --- Units ------------------------------------------------------------
  TdcMeasurementUnits MeasurementUnits() const { return units_; }
  void SetMeasurementUnits(TdcMeasurementUnits u) { units_ = u; }
  // "1,5 cm", "0.5''" ... to twips; false when the text is not a number.
  bool UnitsTextToTwips(const std::string& text, int& twips) const;
  double TwipsToUnits(int twips) const;  // rounded to hundredths
  int UnitsToTwips(double units) const;
  std::string FormatUnits(double units) const;         // "1,5 cm" / "1,5''"
  std::string FormatUnitsRounded(double units) const;  // to hundredths
  static std::string UnitsSuffix(TdcMeasurementUnits u) { return u == muCentimeters ? " cm" : "''"; }

  // --- Properties -------------------------------------------------------
  unsigned OleOptions() const { return oleOptions_; }
  void SetOleOptions(unsigned v) { oleOptions_ = v; }
  unsigned PopupOptions() const { return popupOptions_; }
  void SetPopupOptions(unsigned v) { popupOptions_ = v; }
  unsigned EditorOptions() const { return editorOptions_; }
  void SetEditorOptions(unsigned v) { editorOptions_ = v; }
  const std::string& EditorCaption() const { return editorCaption_; }
  void SetEditorCaption(const std::string& v) { editorCaption_ = v; }
  TdcEditorPosition& EditorPosition() { return editorPosition_; }
  TdcPrintMargins& PrintMargins() { return margins_; }
  const TdcPrintMargins& PrintMargins() const { return margins_; }
  TdcRichEditWidth EditWidth() const { return editWidth_; }
  void SetEditWidth(TdcRichEditWidth w) {
    editWidth_ = w;
    AdjustFormatRect();
  }
  int PaperSize() const { return paperSize_; }
  void SetPaperSize(int code) {
    paperSize_ = code;
    AdjustFormatRect();
  }
  // Width of the paper (portrait) of PaperSize, inches.
  double PageWidthInches() const;
  // Printer-size editing wraps at the printable width (page less margins);
  // window-size editing at the window.
  void AdjustFormatRect();
  const std::string& PrintJobName() const { return printJobName_; }
  void SetPrintJobName(const std::string& v) { printJobName_ = v; }
  QColor HighlightColor() const { return highlightColor_; }
  void SetHighlightColor(const QColor& c) { highlightColor_ = c; }
  int RichEditVersion() const { return richEditVersion_; }
  void SetRichEditVersion(int v) { richEditVersion_ = v; }
  int TextInset() const { return textInset_; }
  void SetTextInset(int v);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v) {
    wordWrap_ = v;
    AdjustFormatRect();
  }
  bool WantTabs() const { return wantTabs_; }
  void SetWantTabs(bool v) { wantTabs_ = v; setTabChangesFocus(!v); }
  bool WantReturns() const { return wantReturns_; }
  void SetWantReturns(bool v) { wantReturns_ = v; }
  // Underlines URLs on screen (not in the text) and opens a clicked one.
  bool AutoURLDetect() const { return urlHighlighter_ != nullptr; }
  void SetAutoURLDetect(bool v);
  // The URL under a point of the viewport, empty when none.
  std::string UrlAt(const QPoint& viewportPos) const;
  virtual void DoURLOpen(const std::string& url, bool& useDefault);
  QAbstractButton* UserSpeedButton1() const { return userButtons_[0]; }
  QAbstractButton* UserSpeedButton2() const { return userButtons_[1]; }
  void SetUserSpeedButton1(QAbstractButton* b);
  void SetUserSpeedButton2(QAbstractButton* b);
  TdcRichEditForm* EditorForm() const { return form_; }
  const std::string& LastFindText() const { return findText_; }

  // The context menu (built on first use), its items by option.
  QMenu* ContextMenu();
  // Shows or hides, enables and checks the items as the menu does before it pops up.
  void UpdateContextMenu();
  QAction* ContextAction(unsigned popupOption) const;

  // The grid's copy of the control: renders the text from the first visible character.
  void PaintCopy(QPainter& painter, const QRect& rect) override;
  // Loads a blob field for a grid cell: only the first piece of the blob
  // (chunk limit 2); the control counts as not loaded.
  void LoadFieldLimited(TField* field, int chunkLimit);

  // Print rectangle in twips from the printable corner (margins with the 2.537 factor).
  QRect GetPrintRect(const printing::TPrintJob& job) const;

  // Events.
  std::function<void(TdcRichEditForm*, TdcDialogKind)> OnInitDialog, OnCloseDialog, OnCreateDialog;
  std::function<void(TdcRichEditForm*, TdcCustomRichEdit*, bool&)> OnMenuLoadClick, OnMenuSaveAsClick,
      OnMenuPrintClick, OnMenuSaveAndExitClick;
  std::function<void(TdcCustomRichEdit*, const std::string&, bool&)> OnURLOpen;

  void DoInitDialog(TdcRichEditForm* f, TdcDialogKind k) { if (OnInitDialog) OnInitDialog(f, k); }
  void DoCloseDialog(TdcRichEditForm* f, TdcDialogKind k) { if (OnCloseDialog) OnCloseDialog(f, k); }
  void DoCreateDialog(TdcRichEditForm* f, TdcDialogKind k) { if (OnCreateDialog) OnCreateDialog(f, k); }

  // A new control of the same class for the editor form ("RichEdit1").
  virtual TdcCustomRichEdit* CreateEditorControl(QWidget* parent) const;

protected:
  QRect PrintRectTwips(const printing::TPrintJob& job) const override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void FindStep(bool replace, unsigned options, const std::string& replaceText);
  // Takes the text of the editor form after OK.
  virtual void TakeEditorText(TdcCustomRichEdit& editor);
  void ShowFindDialog(bool replace);

  TdcMeasurementUnits units_ = muInches;
  unsigned oleOptions_ = reoAdjustPopupMenu;
  unsigned popupOptions_ = kDefaultPopupOptions;
  unsigned editorOptions_ = kDefaultEditorOptions;
  std::string editorCaption_ = "Edit Rich Text";
  TdcEditorPosition editorPosition_;
  TdcPrintMargins margins_;
  TdcRichEditWidth editWidth_ = rewWindowSize;
  int paperSize_ = 1;
  std::string printJobName_;
  QColor highlightColor_ = QColor(255, 255, 0);
  int richEditVersion_ = 2;
  int textInset_ = 3;
  bool wordWrap_ = true;
  bool wantTabs_ = false;
  bool wantReturns_ = true;
  QPointer<QAbstractButton> userButtons_[2];
  TdcRichEditForm* form_ = nullptr;
  // Find state.
  std::string findText_;
  std::string replaceText_;
  unsigned findOptions_ = 0;
  bool wrapped_ = false;
  int wrapLimit_ = 0;
  QMenu* menu_ = nullptr;
  class QSyntaxHighlighter* urlHighlighter_ = nullptr;
  std::string armedUrl_;
};

class TdcDBRichEdit : public TdcCustomRichEdit {
  Q_OBJECT
public:
  explicit TdcDBRichEdit(QWidget* parent = nullptr);
  ~TdcDBRichEdit() override;

  TDataSource* DataSource() const;
  void SetDataSource(TDataSource* source);
  std::string DataField() const;
  void SetDataField(const std::string& name);
  TField* Field() const;
  TFieldDataLink& DataLink() { return *link_; }
  bool AutoDisplay() const { return autoDisplay_; }
  void SetAutoDisplay(bool v);
  bool IsReadOnly() const;  // the data link's flag (the edit's own when unbound)
  void SetReadOnlyProperty(bool v);

  bool GetReadOnly() const override;
  void BeginEdit() override;
  void UpdateFieldData() override;
  bool IsContentLoaded() const override { return loaded_; }
  TField* GetField() const override { return Field(); }
  void LoadMemo() override;
  TdcCustomRichEdit* CreateEditorControl(QWidget* parent) const override;

  // The "RichEditVersion" and "Data" properties of the stored form.
  void DefineProperties(class TFiler& filer);
  // The reading side of the stored form: before the properties, after them.
  void BeginReadState();
  void EndReadState();

protected:
  void Change() override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void TakeEditorText(TdcCustomRichEdit& editor) override;

private:
  void DataChange();
  void EditingChange();
  void ShowFieldText();
  void SetLoaded(bool v) { loaded_ = v; }

  std::unique_ptr<TFieldDataLink> link_;
  bool autoDisplay_ = true;
  bool loaded_ = false;
  bool focused_ = false;
  std::string editBeganWith_;
  bool readingState_ = false;
  bool dataRead_ = false;
};

// The stored form of a TdcDBRichEdit: a component whose streamed properties
// are the control's (class name "TdcDBRichEdit").
class TdcRichEditComponent : public TComponent {
  TV_CLASS(TdcRichEditComponent)
public:
  explicit TdcRichEditComponent(TComponent* owner, TdcDBRichEdit* control = nullptr)
      : TComponent(owner), control_(control) {}
  TdcDBRichEdit* Control() const { return control_; }
  void SetControl(TdcDBRichEdit* c) { control_ = c; }
  void DefineProperties(TFiler& filer) override;
  void ReadState(TReader& reader) override;
  void Loaded() override;

private:
  TdcDBRichEdit* control_;
};
