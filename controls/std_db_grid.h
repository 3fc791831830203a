#pragma once
// TDBGrid: the platform's standard data grid as the log viewer and the
// phone-book editor use it: a column collection (field, title caption and
// font colour, colour, read-only, visible, width) and OnTitleClick with the
// clicked column. Built on the data-aware grid engine.

#include <QColor>

#include <string>
#include <vector>

#include "controls/custom_db_grid.h"

struct TColumnTitle {
  std::string Caption;       // empty: the field's display label
  QColor FontColor;          // invalid: the title font's colour
};

struct TColumn {
  std::string FieldName;
  TColumnTitle Title;
  QColor Color;              // invalid: the grid's colour
  bool ReadOnly = false;
  bool Visible = true;
  int Width = -1;            // pixels; -1: from the field's display width
};

class TDBGrid : public TdcCustomDBGrid {
public:
  explicit TDBGrid(QWidget* parent = nullptr);

  const std::vector<TColumn>& Columns() const { return collection_; }
  // Replaces the column collection (empty: one column per visible field).
  void SetColumns(std::vector<TColumn> columns);
  // The column shown at a data column index, or none.
  TColumn* ColumnAt(int dataCol);

  TEvent<void(TDBGrid* sender, TColumn& column)> OnTitleClick;

protected:
  void BindFields() override;
  void ApplyColumnAttributes() override;
  std::string ColumnTitle(int dataCol, TField* field) const override;
  bool ColumnReadOnly(int dataCol) const override;
  QColor ColumnColor(int col) override;
  void DoCalcTitleAttributes(const std::string& fieldName, TdcCellFont& font, TAlignment& alignment,
                             QColor& brush) override;
  void DoTitleButtonClick(const std::string& fieldName) override;
  void ColWidthsChanged() override;
  void ColumnMoved(int from, int to) override;

private:
  // Index into collection_ of each data column.
  std::vector<int> shown_;
  std::vector<TColumn> collection_;
};
