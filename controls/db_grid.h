#pragma once
// TdcDBGrid: the data-aware grid that forms place. On top of the engine it
// draws check-box cells, lays the form's edit controls over the current cell
// ("CustomEdit", "Combo", "LookupCombo"), keeps a bookmark multi-selection,
// and stores the column layout in an ini file or the registry stand-in.

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

#include "controls/custom_db_grid.h"
#include "controls/grid_host.h"
#include "controls/memo_dialog.h"

class TdcDBGrid;
class TdcDBCustomDateTimePicker;
class TdcDBRichEdit;

enum TdcEditControlOption { ecoCheckboxSingleClick, ecoSearchOwnerForm, ecoDisableCustomControls,
                            ecoDisableDateTimePicker };
using TdcEditControlOptions = TEnumSet<TdcEditControlOption>;

// Where and how a grid keeps its column layout.
class TdcIniAttributes {
public:
  explicit TdcIniAttributes(TdcDBGrid* grid) : grid_(grid) {}
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool v) { enabled_ = v; }
  bool SaveToRegistry() const { return saveToRegistry_; }
  void SetSaveToRegistry(bool v) { saveToRegistry_ = v; }
  // The effective file name: the stored one, else the locale setting
  // IniFileName, else (ini files) the program path with ".ini". For ini
  // files a path in UTF-8, for the registry a key (engine text).
  std::string FileName() const;
  void SetFileName(const std::string& v) { if (v != fileName_) fileName_ = v; }
  // The effective section: the stored one, else form name + grid name.
  std::string SectionName() const;
  void SetSectionName(const std::string& v) { if (v != sectionName_) sectionName_ = v; }
  const std::string& Delimiter() const { return delimiter_; }
  void SetDelimiter(const std::string& v) { if (v != delimiter_) delimiter_ = v; }
  bool CheckNewFields() const { return checkNewFields_; }
  void SetCheckNewFields(bool v) { checkNewFields_ = v; }

  // The two operations behind the attributes.
  void SaveLayout(bool destroying);
  void RestoreLayout();

private:
  TdcDBGrid* grid_;
  bool enabled_ = false;
  bool saveToRegistry_ = false;
  std::string fileName_;
  std::string sectionName_;
  std::string delimiter_ = ";;";
  bool checkNewFields_ = false;
};

class TdcDBGrid : public TdcCustomDBGrid, public IdcGridHost {
public:
  explicit TdcDBGrid(QWidget* parent = nullptr);
  ~TdcDBGrid() override;

  TdcIniAttributes& IniAttributes() { return iniAttributes_; }
  TdcMemoAttributes MemoAttributes() const { return memoAttributes_; }
  void SetMemoAttributes(TdcMemoAttributes v);
  TdcEditControlOptions EditControlOptions() const { return editControlOptions_; }
  void SetEditControlOptions(TdcEditControlOptions v) { editControlOptions_ = v; }

  // Multi-selection.
  const std::vector<TBookmark>& SelectedList() const { return selectedList_; }
  void SelectRecord() override;
  void UnselectRecord() override;
  void UnselectAll() override;
  virtual void SelectRange(TBookmark from, TBookmark to);
  virtual void UnselectRange(const TBookmark& from, const TBookmark& to);
  bool IsCurrentRecordSelected() override;
  TEvent<void(TdcDBGrid* grid, bool selecting, bool& accept)> OnMultiSelectRecord;

  // Cell controls.
  // The edit control that edits a data column's cells, or none.
  QWidget* CellEditControl(int dataCol);
  QWidget* CurrentCellControl() const { return currentCellControl_; }
  void ToggleCheckBox(int col, int row);
  virtual void ShowCellControl();
  void HideCellControl() override;
  bool HasCellControl(int col, int row) override;
  // Memo cells show "(Memo)", or their text with mGridShow.
  void GetFieldText(int dataCol, std::string& text) override;

  // Applies `Selected` to the fields or the columns (after binding).
  void ApplySelected();

  // The grid's own date-time picker for date-time cells (created on first need).
  TdcDBCustomDateTimePicker* DateTimePicker() const { return picker_; }
  TEvent<void(TdcDBGrid* sender, TdcDBCustomDateTimePicker* picker)> OnCreateDateTimePicker;

  // The form's rich-edit control named by the field's first "RichEdit" entry, or none.
  QWidget* RichEditControl(TField* field) const;
  // The hidden rich edit that turns a rich-text blob into cell text (created on first need).
  TdcDBRichEdit* RichTextConverter() const { return richText_; }

  // The memo dialog of the current memo cell (F2, double click).
  void OpenMemoDialog();
  TEvent<void(TdcDBGrid* grid, TdcMemoDialog* memoDialog)> OnMemoOpen;
  TEvent<void(TdcDBGrid* grid, bool cancel)> OnMemoClose;

  // IdcGridHost.
  QWidget* GridWidget() override { return this; }
  bool IsLibraryGrid() const override { return true; }
  void GridKeyDown(int key, Qt::KeyboardModifiers shift) override;
  void GridKeyEvent(int& key, Qt::KeyboardModifiers shift) override;
  void GridKeyPress(char& ch) override;
  bool TabOption() const override { return Options().Contains(dgTabs); }
  bool AlwaysShowEditor() const override { return Options().Contains(dgAlwaysShowEditor); }
  bool GridHasFocus() const override { return hasFocus(); }
  QColor GridFontColor() const override { return palette().color(QPalette::Text); }
  void CalcCellColors(TField* field, bool highlight, QColor& background, QColor& font) override;

protected:
  virtual TdcDBCustomDateTimePicker* CreateDateTimePicker();
  virtual void DoCreateDateTimePicker();
  void GetControlType(const std::string& fieldName, std::string& kind, std::string& params) override;
  bool DrawCustomCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) override;
  void Draw3DEdges(QPainter& painter, const QRect& rect, bool fixed, TGridDrawState state, bool whiteBrush,
                   bool highlightBrush) override;
  void CellMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int col, int row, bool dbl) override;
  void AfterNavigationKey(int& key, Qt::KeyboardModifiers shift) override;
  bool CellCharHandled(char ch) override;
  bool IsMemoCell(int col, int row) override;
  bool CanEditShow() override;
  void ResetLayout(bool active) override;
  void ScrollRows(int distance) override;
  void ApplyColumnAttributes() override;
  void ExitGrid() override;
  void PostEditText() override;
  void RefreshRowSelection() override;
  bool IsRowSelected(int bufferRow) override;
  void MultiSelectClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, bool dbl) override;
  void DoColEnter() override;
  void showEvent(QShowEvent* event) override;
  QColor ColumnColor(int col) override { return col < TCustomGrid::FixedCols() ? TitleColor() : Color(); }

private:
  bool IsSelectedColumn(TField* field, const std::string& kind) const;
  bool PickerCell(TField* field) const;
  bool DataAwareControl(QWidget* w) const;
  std::string CheckedValue(const std::string& fieldName, bool checked);
  QWidget* FindEditControl(const std::string& name) const;
  void AttachEditControls();
  void PlaceCellControl();
  void PlaceCellControlLater();
  void WriteCellControl();
  // F2 to the current "RichEdit" cell's control (it opens its editor); false without one.
  bool SendF2ToRichEdit();
  std::string RichCellText(TField* field);
  // The blob a "Bitmap" cell of the active record shows (empty for none).
  std::string PictureBlob(TField* field, bool currentRow);
  QRect CellRectInGrid(int col, int row) const;
  int SelectedIndexOf(const TBookmark& bm);

  TdcIniAttributes iniAttributes_{this};
  TdcMemoAttributes memoAttributes_{mSizeable, mWordWrap};
  TdcEditControlOptions editControlOptions_{ecoSearchOwnerForm};
  std::vector<TBookmark> selectedList_;
  std::vector<char> rowSelCache_;
  TBookmark anchor_;
  bool anchoring_ = false;
  QPointer<QWidget> currentCellControl_;
  TdcDBCustomDateTimePicker* picker_ = nullptr;
  TdcDBRichEdit* richText_ = nullptr;
  bool editControlsAttached_ = false;
  bool layoutRestored_ = false;
  bool applyingSelected_ = false;
  bool placeCellControlPosted_ = false;
  friend class TdcIniAttributes;
};
