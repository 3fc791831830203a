#pragma once
// TdcDBCustomEdit: the masked edit bound to one field through its own
// TFieldDataLink (a freed data source clears it). It stores the text when
// the focus leaves (raising the German picture message for an invalid
// bound value, with the focus kept), fills dates part by part on the space
// bar, and serves as the grid's cell control. TdcDBEdit publishes it.

#include <string>

#include "controls/date_text.h"
#include "controls/data_routines.h"
#include "controls/grid_host.h"
#include "controls/mask_edit.h"
#include "platform/data/data_link.h"

class TDataSource;
class TDataSet;
class TField;

class TdcDBCustomEdit : public TdcCustomMaskEdit, public IdcCellControl, public IdcPublishedProperties {
  Q_OBJECT
public:
  explicit TdcDBCustomEdit(QWidget* parent = nullptr);
  ~TdcDBCustomEdit() override;

  TDataSource* DataSource() const { return dataLink_.DataSource(); }
  void SetDataSource(TDataSource* source);
  const std::string& DataField() const { return dataLink_.FieldName(); }
  void SetDataField(const std::string& name);
  TField* Field() const { return dataLink_.Field(); }
  TFieldDataLink& DataLink() { return dataLink_; }

  void SetReadOnly(bool value) override;
  void SetModified(bool value) override;
  bool AutoFillDate() const { return autoFillDate_; }
  void SetAutoFillDate(bool v) { autoFillDate_ = v; }
  dc::TdcEditDataType UnboundDataType() const { return unboundDataType_; }
  void SetUnboundDataType(dc::TdcEditDataType v) { unboundDataType_ = v; }
  Qt::Alignment UnboundAlignment() const { return unboundAlignment_; }
  void SetUnboundAlignment(Qt::Alignment a);
  // Start of the 100-year window for two-digit years; 0 = 1950.
  int CenturyStart() const { return centuryStart_; }
  void SetCenturyStart(int year) { centuryStart_ = year; }
  // The data type the date auto-fill works on (bound field, else unbound).
  dc::TdcEditDataType EditDataType() const;

  // Enters edit mode through the data link (honours read-only links and
  // fields); true when the value may change.
  bool EnterEditMode();

  virtual bool IsTextEditable() const { return true; }
  virtual QRect GetTextRect() const;
  // The text to store in the field (the combo maps it).
  virtual void GetStoredText(std::string& text) const;
  virtual void PaintDisplayText(QPainter& painter, const QRect& rect, const QString& text, int x, int y);
  virtual bool QueryShowButton() const { return false; }
  virtual void ChangeShowButton(bool) {}
  virtual void PaintFrame(QPainter& painter);
  virtual void ReportInvalidValue(TField* field);
  virtual bool MapStoredText(const std::string& stored, std::string& display) const {
    (void)stored;
    (void)display;
    return false;
  }

  // IdcCellControl: draws the field's display text into rect.
  void PaintCopy(QPainter& painter, const QRect& rect) override;
  // IdcPublishedProperties: DataSource, DataField, BorderStyle, WantReturns, AutoSize.
  bool SetPublishedProperty(std::string_view name, const Variant& value) override;
  bool SetPublishedObject(std::string_view name, TComponent* value) override;

  TPersistent* PictureListSource(std::string& fieldName) const override;

protected:
  void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
  void KeyPress(char& key, Qt::KeyboardModifiers shift) override;
  void KeyUp(int& key, Qt::KeyboardModifiers shift) override;
  void DoEnter() override;
  bool DoExit() override;
  bool PrepareTextChange() override;
  void Reset() override;
  void PasteFromClipboard() override;
  void CutToClipboard() override;
  void UndoEdit() override;

  // Data link handlers.
  virtual void DataChange();
  virtual void EditingChange();
  virtual void UpdateData();
  // The edit's grid, when it sits in one.
  IdcGridHost* GridHost() const { return GridHostOf(this); }
  bool FocusedState() const { return focused_; }
  // Space-bar date fill; true when something was filled.
  bool DateAutoFill();

private:
  TFieldDataLink dataLink_;
  bool autoFillDate_ = true;
  dc::TdcEditDataType unboundDataType_ = dc::dcDefault;
  Qt::Alignment unboundAlignment_ = Qt::AlignLeft;
  int centuryStart_ = 0;
  bool focused_ = false;
  std::string savedText_;
};

class TdcDBEdit : public TdcDBCustomEdit {
  Q_OBJECT
public:
  explicit TdcDBEdit(QWidget* parent = nullptr) : TdcDBCustomEdit(parent) {}
};
