/*
 * Extends the base grid with cells that are more than text: check boxes, pictures, memos, rich
 * text, and edit controls borrowed from the form and laid over the current cell. The entries of
 * controlType_ decide by field name which kind a column gets, and drawing, keys and clicks consult
 * them. Showing a control runs in two steps: it is prepared and bound on a column change, then
 * placed from a posted event once scrolling has settled. Multi-selection keeps a list of bookmarks
 * plus a per-row cache for painting, and range selection needs the anchor left by an earlier
 * click.
 */
#include "controls/db_grid.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "controls/data_routines.h"
#include "controls/date_time_picker.h"
#include "controls/db_rich_edit.h"
#include "controls/grid_data_link.h"
#include "controls/grid_picture_cell.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace {

bool IsComboKind(const std::string& kind) {
  return text::AnsiSameText(kind, "CustomEdit") || text::AnsiSameText(kind, "LookupCombo") ||
         text::AnsiSameText(kind, "Combo");
}

// The platform's edit controls: what may be laid over a cell.
bool IsEditControl(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         dynamic_cast<IdcCellControl*>(w);
}

std::string ControlText(QWidget* w) {
  if (auto* c = qobject_cast<QComboBox*>(w)) return text::QStringToCp1252(c->currentText());
  if (auto* e = qobject_cast<QLineEdit*>(w)) return text::QStringToCp1252(e->text());
  if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return text::QStringToCp1252(s->text());
  return {};
}

void SetControlText(QWidget* w, const std::string& value) {
  const QString q = text::Cp1252ToQString(value);
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    const int i = c->findText(q);
    // An item of the list is preferred; a text outside it goes into an editable combo as typed
    // text, and a fixed list shows nothing rather than the previous record's item.
    if (i >= 0) c->setCurrentIndex(i);
    else if (c->isEditable()) c->setEditText(q);
    else c->setCurrentIndex(-1);
  } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(q);
  }
}

// A data-aware control binds itself and writes its own value.
bool DataAware(QWidget* w) {
  // Controls that pass this test store through their own links, so the grid neither fills them nor
  // writes them back.
  return dynamic_cast<IdcPublishedProperties*>(w) != nullptr || dynamic_cast<TdcDBCustomDateTimePicker*>(w) != nullptr ||
         dynamic_cast<TdcDBRichEdit*>(w) != nullptr;
}

// DataSource and DataField of a borrowed control, when it has them.
void BindControl(QWidget* w, TDataSource* source, const std::string& fieldName) {
  if (auto* rich = dynamic_cast<TdcDBRichEdit*>(w)) {
    if (rich->DataSource() != source) rich->SetDataSource(source);
    if (rich->DataField() != fieldName) rich->SetDataField(fieldName);
    return;
  }
  dc::SetWidgetObject(w, "DataSource", source);
  dc::SetWidgetProperty(w, "DataField", Variant(fieldName));
}

// A borrowed control sits in the cell without a border of its own.
void DropFrame(QWidget* w) {
  if (auto* rich = dynamic_cast<TdcCustomRichEdit*>(w)) rich->setFrameShape(QFrame::NoFrame);
}

bool IsDateTimeField(const TField* f) {
  return f && (f->DataType() == ftDateTime || f->DataType() == ftDate || f->DataType() == ftTime);
}

}  // namespace

TdcDBGrid::TdcDBGrid(QWidget* parent) : TdcCustomDBGrid(parent) {}

TdcDBGrid::~TdcDBGrid() {
  // The layout is saved once while the grid goes.
  if (iniAttributes_.Enabled()) GuardedCall([this] { iniAttributes_.SaveLayout(true); });
  selectedList_.clear();
  HideCellHint();
}

void TdcDBGrid::SetMemoAttributes(TdcMemoAttributes v) {
  memoAttributes_ = v;
  ApplySelected();
}

void TdcDBGrid::showEvent(QShowEvent* event) {
  TdcCustomDBGrid::showEvent(event);
  // The flag is set before restoring, so a show event raised meanwhile cannot restore twice; later
  // shows leave the layout as it then is.
  if (!layoutRestored_) {
    layoutRestored_ = true;
    if (iniAttributes_.Enabled()) GuardedCall([this] { iniAttributes_.RestoreLayout(); });
  }
}

// ---------------------------------------------------------------- control types

void TdcDBGrid::GetControlType(const std::string& fieldName, std::string& kind, std::string& params) {
  TdcCustomDBGrid::GetControlType(fieldName, kind, params);
  // With custom controls disabled a combo column is reported as having no kind, so it is treated
  // as a plain cell; the CheckBox and picture kinds are not affected.
  if (editControlOptions_.Contains(ecoDisableCustomControls) && IsComboKind(kind)) {
    kind.clear();
    params.clear();
  }
}

// This column has no stored value: its check mark stands for membership in selectedList_, so
// clicking it selects the record instead of editing a field.
bool TdcDBGrid::IsSelectedColumn(TField* field, const std::string& kind) const {
  return field && kind == "CheckBox" && field->Calculated() && text::AnsiSameText(field->FieldName(), "selected");
}

// Cuts the stored texts out of the field's entry. For "Paid;CheckBox;Y;N" the separators are at 4
// and 13, params is "Y;N", checked gives "Y" and unchecked "N". The field name must match in case.
// A missing second text, or no entry at all, gives an empty string.
std::string TdcDBGrid::CheckedValue(const std::string& fieldName, bool checked) {
  for (const auto& entry : controlType_) {
    const std::size_t a = entry.find(';');
    if (a == std::string::npos || entry.compare(0, a, fieldName) != 0) continue;
    const std::size_t b = entry.find(';', a + 1);
    if (entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1) != "CheckBox") continue;
    const std::string params = b == std::string::npos ? std::string() : entry.substr(b + 1);
    const std::size_t c = params.find(';');
    if (checked) return params.substr(0, c);
    return c == std::string::npos ? std::string() : params.substr(c + 1, params.find(';', c + 1) - c - 1);
  }
  return {};
}

// A dotted name goes through a frame: "Frame1.Edit2" looks for Edit2 inside Frame1. The search
// starts at the window, so it still finds a control after the grid has become its parent. Anything
// that is not an edit control counts as not found.
QWidget* TdcDBGrid::FindEditControl(const std::string& name) const {
  QWidget* form = window();
  if (!form || name.empty()) return nullptr;
  const std::size_t dot = name.find('.');
  QWidget* found = nullptr;
  if (dot == std::string::npos) {
    found = form->findChild<QWidget*>(text::Cp1252ToQString(name));
  } else if (QWidget* frame = form->findChild<QWidget*>(text::Cp1252ToQString(name.substr(0, dot)))) {
    found = frame->findChild<QWidget*>(text::Cp1252ToQString(name.substr(dot + 1)));
  }
  return found && IsEditControl(found) ? found : nullptr;
}

bool TdcDBGrid::PickerCell(TField* field) const {
  return IsDateTimeField(field) && !editControlOptions_.Contains(ecoDisableDateTimePicker);
}

TdcDBCustomDateTimePicker* TdcDBGrid::CreateDateTimePicker() { return new TdcDBDateTimePicker(this); }

void TdcDBGrid::DoCreateDateTimePicker() {
  if (OnCreateDateTimePicker) OnCreateDateTimePicker(this, picker_);
}

// Finds the control for a column without creating anything. A combo entry whose control is found
// wins; a missing one falls back to the date picker, which is still null until ShowCellControl has
// made it.
QWidget* TdcDBGrid::CellEditControl(int dataCol) {
  if (editControlOptions_.Contains(ecoDisableCustomControls)) return nullptr;
  TField* field = GetColField(dataCol);
  if (!field) return nullptr;
  const auto picker = [&]() -> QWidget* { return PickerCell(field) ? picker_ : nullptr; };
  for (const auto& entry : controlType_) {
    const std::size_t a = entry.find(';');
    if (a == std::string::npos || entry.compare(0, a, field->FieldName()) != 0) continue;
    const std::size_t b = entry.find(';', a + 1);
    const std::string kind = entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (!IsComboKind(kind)) continue;
    const std::string params = b == std::string::npos ? std::string() : entry.substr(b + 1);
    if (QWidget* c = FindEditControl(params.substr(0, params.find(';')))) return c;
    return picker();
  }
  return picker();
}

// Says whether a cell is served by something other than the in-place editor. A date cell counts
// even before the picker exists, so the in-place editor does not appear there in the meantime.
bool TdcDBGrid::HasCellControl(int col, int row) {
  if (row < TitleOffset() || col < IndicatorOffset()) return false;
  TField* field = GetColField(RawToDataColumn(col));
  if (!field) return false;
  std::string kind, params;
  GetControlType(field->FieldName(), kind, params);
  if (kind == "Bitmap" || kind == "ImageIndex" || kind == "CheckBox") return true;
  if (IsComboKind(kind) && CellEditControl(RawToDataColumn(col)) != nullptr) return true;
  return PickerCell(field);
}

QWidget* TdcDBGrid::RichEditControl(TField* field) const {
  if (!field || editControlOptions_.Contains(ecoDisableCustomControls)) return nullptr;
  for (const auto& entry : controlType_) {
    const std::size_t a = entry.find(';');
    if (a == std::string::npos || entry.compare(0, a, field->FieldName()) != 0) continue;
    const std::size_t b = entry.find(';', a + 1);
    if (entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1) != "RichEdit") continue;
    const std::string params = b == std::string::npos ? std::string() : entry.substr(b + 1);
    return FindEditControl(params.substr(0, params.find(';')));
  }
  return nullptr;
}

// One hidden rich edit, made on first use and owned by the grid, converts the blobs of such cells
// in turn; the text must be taken before the next load replaces it.
std::string TdcDBGrid::RichCellText(TField* field) {
  if (!richText_) {
    richText_ = new TdcDBRichEdit(this);
    richText_->setObjectName(QStringLiteral("tvGridRichText"));
    richText_->setFrameShape(QFrame::NoFrame);
    richText_->hide();
  }
  // Only the cell's text is wanted: RTF when the blob starts with "{\rtf", else plain lines.
  richText_->LoadFieldLimited(field, 0);
  return richText_->Text();
}

// The RichEdit kind is asked first, because the field may itself be a memo and would otherwise
// show as "(Memo)".
void TdcDBGrid::GetFieldText(int dataCol, std::string& text) {
  TField* f = GetColField(dataCol);
  if (f && f->IsBlob()) {
    std::string kind, params;
    GetControlType(f->FieldName(), kind, params);
    if (kind == "RichEdit") {
      try {
        text = RichCellText(f);
      } catch (const std::exception&) {
        // An unreadable blob shows as an empty cell; the blob itself is untouched.
        text.clear();
      }
      return;
    }
  }
  if (f && f->IsBlob() && (f->DataType() == ftMemo || f->DataType() == ftFmtMemo)) {
    TDataSet* ds = DataSet();
    // Bof and Eof together mean an empty data set, which has no record to label; during an insert
    // there is one.
    if (ds && ds->Bof() && ds->Eof() && ds->State() != dsInsert) {
      text.clear();
      return;
    }
    text = "(Memo)";
    if (memoAttributes_.Contains(mGridShow)) {
      try {
        text = f->AsString();
      } catch (const std::exception&) {
        text = "(Memo)";
      }
    }
    return;
  }
  TdcCustomDBGrid::GetFieldText(dataCol, text);
}

bool TdcDBGrid::IsMemoCell(int col, int row) {
  (void)row;
  TField* f = GetColField(RawToDataColumn(col));
  if (!f || !f->IsBlob()) return false;
  if (f->DataType() == ftMemo) return true;
  std::string kind, params;
  GetControlType(f->FieldName(), kind, params);
  return kind == "RichEdit";
}

// Refuses the in-place editor for cells that a dialog, a laid-over control or custom drawing
// serves. With dgAlwaysShowEditor it also stays away while the grid lacks the focus and no editor
// is showing.
bool TdcDBGrid::CanEditShow() {
  if (IsMemoCell(Col(), Row())) return false;
  if (HasCellControl(Col(), Row())) return false;
  if (Options().Contains(dgAlwaysShowEditor) && !hasFocus() && !(InplaceEditor() && InplaceEditor()->isVisible()))
    return false;
  return TdcCustomDBGrid::CanEditShow();
}

// ---------------------------------------------------------------- cell controls

QRect TdcDBGrid::CellRectInGrid(int col, int row) const {
  // CellRect counts from the viewport, while the cell controls are children of the grid itself, so
  // the viewport's offset is added. An empty rectangle stays empty, which PlaceCellControl takes
  // as the sign to hide the control.
  const QRect r = CellRect(col, row);
  return r.isEmpty() ? r : r.translated(viewport()->geometry().topLeft());
}

// Moves the named form controls into the grid and hides them until a cell needs them.
// ApplySelected calls it on each pass over an active data set, so its steps must bear repeating.
void TdcDBGrid::AttachEditControls() {
  if (!DataSource() || !DataSource()->DataSet() || editControlOptions_.Contains(ecoDisableCustomControls)) return;
  editControlsAttached_ = true;
  for (const auto& entry : controlType_) {
    const std::size_t a = entry.find(';');
    if (a == std::string::npos) continue;
    const std::size_t b = entry.find(';', a + 1);
    const std::string kind = entry.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (!IsComboKind(kind) && kind != "RichEdit") continue;
    const std::string params = b == std::string::npos ? std::string() : entry.substr(b + 1);
    QWidget* c = FindEditControl(params.substr(0, params.find(';')));
    if (!c) continue;
    c->hide();
    if (c->parentWidget() != this) c->setParent(this);
    const std::string fieldName = entry.substr(0, a);
    BindControl(c, DataSource(), fieldName);
    DropFrame(c);
    c->setFont(font());
    if (auto* combo = qobject_cast<QComboBox*>(c)) {
      combo->setFrame(false);
      // The mark on the combo keeps a second pass from connecting again, which would run the
      // handler twice per choice.
      if (!combo->property("tvGridBound").toBool()) {
        combo->setProperty("tvGridBound", true);
        // A plain combo is not data-aware: the grid writes what it shows.
        QObject::connect(combo, &QComboBox::textActivated, this, [this, combo](const QString&) {
          if (combo != currentCellControl_) return;
          GuardedCall([this] { WriteCellControl(); });
        });
      }
    } else if (auto* edit = qobject_cast<QLineEdit*>(c)) {
      edit->setFrame(false);
      if (!edit->property("tvGridBound").toBool()) {
        edit->setProperty("tvGridBound", true);
        QObject::connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
          if (edit != currentCellControl_) return;
          GuardedCall([this] { WriteCellControl(); });
        });
      }
    }
  }
}

// Copies a plain control's text into the selected field. An unchanged text returns before Edit, so
// just leaving a cell does not put the data set into edit state.
void TdcDBGrid::WriteCellControl() {
  QWidget* c = currentCellControl_;
  TField* field = SelectedField();
  TDataSet* ds = DataSet();
  if (!c || !field || !ds || DataAware(c)) return;
  const std::string value = ControlText(c);
  if (value == field->DisplayText() || value == field->Text()) return;
  if (!DataLink().Edit()) return;
  field->SetText(value);
}

// Prepares the control for the selected column but does not show it; PlaceCellControl does that
// once the cell's position is known.
void TdcDBGrid::ShowCellControl() {
  QWidget* c = CellEditControl(SelectedIndex());
  TField* field = SelectedField();
  // CellEditControl returns null for a date cell while there is no picker yet, so null is accepted
  // here and the picker is made on first need.
  if ((!c || c == picker_) && PickerCell(field)) {
    if (!picker_) {
      picker_ = CreateDateTimePicker();
      picker_->hide();
      DoCreateDateTimePicker();
    }
    picker_->SetReadOnly(field->ReadOnly() || ColumnReadOnly(SelectedIndex()) || !Editable());
    picker_->hide();
    if (picker_->parentWidget() != this) picker_->setParent(this);
    picker_->SetDataSource(DataSource());
    if (picker_->DataField() != field->FieldName()) picker_->SetDataField(field->FieldName());
    picker_->SetBorderStyle(bsNone);
    picker_->setFont(font());
    return;
  }
  if (!c || !Editable()) return;
  if (c->parentWidget() != this) c->setParent(this);
  if (TField* f = SelectedField()) BindControl(c, DataSource(), f->FieldName());
  DropFrame(c);
}

// Lays the control over the current cell, or takes it away. It reads the grid's state afresh,
// because the posted call may come after the column, row or data set has changed.
void TdcDBGrid::PlaceCellControl() {
  QWidget* c = CellEditControl(SelectedIndex());
  if (currentCellControl_ && currentCellControl_ != c) HideCellControl();
  if (!c || !Editable() || !DataLink().Active() || Row() < TitleOffset()) return;
  if (!IsActiveControl()) return;
  const QRect r = CellRectInGrid(Col(), Row());
  if (r.isEmpty()) {
    HideCellControl();
    return;
  }
  if (c->parentWidget() != this) c->setParent(this);
  if (TField* f = SelectedField(); f && !DataAware(c)) {
    // Loading the record's text is not a user's change, so the control's signals stay off
    // meanwhile.
    const QSignalBlocker block(c);
    SetControlText(c, f->DisplayText());
  }
  c->setGeometry(r);
  c->show();
  c->raise();
  currentCellControl_ = c;
  if (Options().Contains(dgAlwaysShowEditor)) c->setFocus();
}

void TdcDBGrid::HideCellControl() {
  QWidget* c = currentCellControl_;
  if (!c || !c->isVisible() || c->parentWidget() != this) return;
  // The focus moves to the grid first, since Qt hands the focus of a hidden widget to the next one
  // in the tab order.
  if (c->hasFocus() || c->isAncestorOf(QApplication::focusWidget())) setFocus();
  c->hide();
}

void TdcDBGrid::DoColEnter() {
  TdcCustomDBGrid::DoColEnter();
  if (DataLink().Active()) ShowCellControl();
  PlaceCellControlLater();
}

void TdcDBGrid::ScrollRows(int distance) {
  // A visible cell control gives the focus back to the grid first.
  if (currentCellControl_ && currentCellControl_->isVisible() && currentCellControl_->hasFocus()) setFocus();
  TdcCustomDBGrid::ScrollRows(distance);
  PlaceCellControlLater();
}

void TdcDBGrid::PlaceCellControlLater() {
  // One placing per turn of the event loop, however many rows a walk over
  // the data set scrolled: it reads the grid as it is then.
  if (placeCellControlPosted_) return;
  placeCellControlPosted_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before placing, so a scroll caused by the placing can post another one.
    placeCellControlPosted_ = false;
    PlaceCellControl();
  });
}

void TdcDBGrid::PostEditText() {
  TdcCustomDBGrid::PostEditText();
  if (!currentCellControl_ || !currentCellControl_->isVisible()) return;
  // The rich edit writes its own text (as RTF into a blob) when told of the exit.
  if (auto* rich = dynamic_cast<TdcDBRichEdit*>(currentCellControl_.data())) rich->DataLink().UpdateRecord();
  else WriteCellControl();
}

// Hands F2 to the column's rich edit. sendEvent returns only after the handling, so the event can
// live on the stack and the cell is repainted afterwards. False makes the callers open the memo
// dialog.
bool TdcDBGrid::SendF2ToRichEdit() {
  TField* field = SelectedField();
  std::string kind, params;
  if (field) GetControlType(field->FieldName(), kind, params);
  if (kind != "RichEdit") return false;
  QWidget* control = RichEditControl(field);
  if (!control) return false;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(control, &press);
  InvalidateCell(Col(), Row());
  return true;
}

void TdcDBGrid::ExitGrid() {
  TdcCustomDBGrid::ExitGrid();
  QWidget* now = QApplication::focusWidget();
  if (currentCellControl_ && now && currentCellControl_->isAncestorOf(now)) return;
  if (now == currentCellControl_) return;
  HideCellControl();
  HideEditor();
}

void TdcDBGrid::ResetLayout(bool active) {
  if (picker_) picker_->SetDataField("");
  TdcCustomDBGrid::ResetLayout(active);
  if (active) {
    anchor_.clear();
    anchoring_ = false;
    if (!editControlsAttached_) AttachEditControls();
    ApplySelected();
  }
}

// Applies the column list in selected_ to the data set's fields or to the grid's columns. The flag
// stops recursion through ResetLayout, which calls this method again. The order of unwinding
// matters: controls are enabled at the end of the inner block while the flag is still set, so a
// reset that this triggers does not start over.
void TdcDBGrid::ApplySelected() {
  if (applyingSelected_) return;
  applyingSelected_ = true;
  struct Done {
    bool& f;
    ~Done() { f = false; }
  } done{applyingSelected_};
  TDataSet* ds = DataSet();
  if (!ds || !DataLink().Active()) return;
  AttachEditControls();
  bool calculated = false;
  for (TField* f : ds->Fields()) calculated = calculated || f->Calculated();
  if (!selected_.empty() && !calculated) {
    if (UseTFields()) {
      ds->DisableControls();
      struct Enable {
        TDataSet* d;
        ~Enable() { d->EnableControls(); }
      } enable{ds};
      // All fields are hidden first, so just the listed ones come back. Each gets its place in the
      // list as index: the third entry asks for index 2. Names the data set does not know are
      // passed over.
      for (TField* f : ds->Fields()) f->SetVisible(false);
      for (std::size_t i = 0; i < selected_.size(); ++i) {
        const auto e = TdcSelectedEntry::Parse(selected_[i]);
        TField* f = ds->FindField(e.field);
        if (!f) continue;
        f->SetDisplayWidth(e.width);
        f->SetDisplayLabel(e.title);
        f->SetIndex(static_cast<int>(i));
        f->SetVisible(true);
      }
    } else {
      LayoutColumns();
    }
  }
  ShowCellControl();
}

void TdcDBGrid::ApplyColumnAttributes() {
  TdcCustomDBGrid::ApplyColumnAttributes();
  TDataSet* ds = DataSet();
  if (!ds || !ds->Active()) return;
  // Fixed columns are counted after the indicator: with an IndicatorOffset() of 1 and FixedCols()
  // of 2, fixed is 3, raw columns 1 and 2 lose their tab stop, and a current cell left of 3 moves
  // to it.
  const int fixed = IndicatorOffset() + FixedCols();
  if (fixed < ColCount() && FixedCols() >= 0) {
    TCustomGrid::SetFixedCols(fixed);
    for (int c = IndicatorOffset(); c < fixed; ++c) SetTabStops(c, false);
    if (Col() < fixed) MoveColRow(fixed, Row(), false);
  }
  for (int dc = 0; dc < ColumnCount(); ++dc) {
    TField* f = GetColField(dc);
    if (!f || !f->Calculated() || DataToRawColumn(dc) < fixed) continue;
    std::string kind, params;
    GetControlType(f->FieldName(), kind, params);
    if (kind == "Bitmap" || kind == "ImageIndex" || IsSelectedColumn(f, kind) || CellEditControl(dc))
      SetTabStops(DataToRawColumn(dc), true);
  }
}

// ---------------------------------------------------------------- drawing

void TdcDBGrid::Draw3DEdges(QPainter& painter, const QRect& rect, bool fixed, TGridDrawState state, bool whiteBrush,
                            bool highlightBrush) {
  (void)state;
  if (!fixed) {
    const bool whiteGrid = Color() == QColor(Qt::white);
    // On a white grid, white and highlighted cells go without edges; fixed cells do not reach this
    // test.
    if (whiteGrid && (whiteBrush || highlightBrush)) return;
  }
  painter.save();
  const QRect r = rect.adjusted(0, 0, -1, -1);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(r.topLeft(), r.bottomLeft());
  painter.drawLine(r.topLeft(), r.topRight());
  painter.setPen(fixed ? QColor(Qt::black) : palette().color(QPalette::Dark));
  if (Options().Contains(dgColLines)) painter.drawLine(r.topRight(), r.bottomRight());
  if (Options().Contains(dgRowLines)) painter.drawLine(r.bottomLeft(), r.bottomRight());
  painter.restore();
}

bool TdcDBGrid::DrawCustomCell(QPainter& painter, int col, int row, const QRect& rect, TGridDrawState state) {
  if (row < TitleOffset() || col < IndicatorOffset() || !DataLink().Active()) return false;
  const int dataRow = row - TitleOffset();
  if (dataRow >= DataLink().RecordCount()) return false;
  const int dataCol = RawToDataColumn(col);
  TField* field = GetColField(dataCol);
  if (!field) return false;
  // A visible control over the current cell paints it.
  if (col == Col() && row == Row() && currentCellControl_ && currentCellControl_->isVisible() &&
      currentCellControl_->geometry() == CellRectInGrid(col, row))
    return true;
  std::string kind, params;
  GetControlType(field->FieldName(), kind, params);
  if (kind != "CheckBox" && kind != "Bitmap" && kind != "ImageIndex") return false;
  // The link's active record is moved to the row being drawn so that the field reads that row's
  // values. The guard puts it back on every way out, including an exception; otherwise painting
  // would leave the link on another row.
  const int saved = DataLink().ActiveRecord();
  DataLink().SetActiveRecord(dataRow);
  struct Restore {
    TdcGridDataLink& l;
    int r;
    ~Restore() { l.SetActiveRecord(r); }
  } restore{DataLink(), saved};
  bool highlighted = false;
  QColor brush;
  FillCellBackground(painter, col, row, rect, state, field, highlighted, brush);
  if (kind == "CheckBox") {
    bool checked = false;
    if (IsSelectedColumn(field, kind)) {
      checked = IsRowSelected(dataRow);
    } else {
      std::string text;
      GetFieldText(dataCol, text);
      checked = text::AnsiSameText(text, CheckedValue(field->FieldName(), true));
    }
    DrawCheckBoxCell(painter, rect, col, checked, row);
  } else if (kind == "Bitmap") {
    if (dc::DrawCellPicture(painter, rect, PictureBlob(field, dataRow == saved), params, brush) && highlighted) {
      painter.save();
      painter.setPen(palette().color(QPalette::Highlight));
      painter.setBrush(Qt::NoBrush);
      painter.drawRect(rect.adjusted(0, 0, -1, -1));
      painter.restore();
    }
  }
  Draw3DEdges(painter, rect, state.Contains(gdFixed), state, brush == QColor(Qt::white),
              highlighted && brush == palette().color(QPalette::Highlight));
  return true;
}

// Returns the picture's bytes, or an empty string for nothing to draw. A look-up field fetches
// them from its look-up data set by the key values of the record that DrawCustomCell made active.
std::string TdcDBGrid::PictureBlob(TField* field, bool currentRow) {
  TDataSet* ds = DataSet();
  // A record being inserted has no stored picture yet.
  if (!ds || (currentRow && ds->State() == dsInsert)) return {};
  try {
    if (field->Lookup()) {
      TDataSet* lookup = field->LookupDataSet();
      if (!lookup || !lookup->Active()) return {};
      const Variant v = lookup->Lookup(field->LookupKeyFields(), ds->FieldValues(field->KeyFields()),
                                       field->LookupResultField());
      return v.Type() == VarType::String || v.Type() == VarType::Bytes ? v.Bytes() : std::string();
    }
    // A calculated picture would come through a table's look-up links,
    // which our data sets do not have.
    if (field->Calculated() || !field->IsBlob()) return {};
    return field->AsString();
  } catch (const std::exception&) {
    return {};  // an unreadable blob shows no picture
  }
}

// ---------------------------------------------------------------- check boxes, keys, clicks

void TdcDBGrid::ToggleCheckBox(int col, int row) {
  (void)row;
  const int dataCol = RawToDataColumn(col);
  TField* field = GetColField(dataCol);
  TDataSet* ds = DataSet();
  if (!field || !ds || field->ReadOnly() || ColumnReadOnly(dataCol)) return;
  std::string kind, params;
  GetControlType(field->FieldName(), kind, params);
  // Handled before the edit checks below, since selecting writes no field and must work where the
  // data set cannot be modified.
  if (IsSelectedColumn(field, kind)) {
    if (IsCurrentRecordSelected()) UnselectRecord();
    else SelectRecord();
    return;
  }
  TDataSource* src = DataSource();
  if (!(src->AutoEdit() || src->State() == dsEdit || src->State() == dsInsert) || !ds->CanModify()) return;
  if (!DataLink().Edit()) return;
  // Read after Edit has succeeded, so the toggle starts from the record as it is being edited.
  // With "Y" and "N" as the stored texts, "y" turns to "N", while "N", an empty or an unknown text
  // turns to "Y".
  std::string text;
  GetFieldText(dataCol, text);
  const std::string checked = CheckedValue(field->FieldName(), true);
  field->SetText(text::AnsiSameText(text, checked) ? CheckedValue(field->FieldName(), false) : checked);
  InvalidateCell(col, Row());
}

void TdcDBGrid::OpenMemoDialog() {
  if (memoAttributes_.Contains(mDisableDialog)) return;
  TField* field = SelectedField();
  if (!field || !IsMemoCell(Col(), Row())) return;
  TdcMemoDialog dialog(nullptr);
  dialog.SetDataSource(DataSource());
  dialog.SetDataField(field->FieldName());
  // A copy, so that view-only for a read-only field does not stick to the grid's own options.
  TdcMemoAttributes attributes = memoAttributes_;
  if (!Editable() || field->ReadOnly()) attributes.Include(mViewOnly);
  dialog.SetMemoAttributes(attributes);
  std::string caption = field->DisplayLabel();
  for (char& c : caption)
    if (c == '~') c = ' ';
  dialog.SetCaption(caption);
  dialog.SetFont(font());
  dialog.DlgLeft = -1;
  if (OnMemoOpen) OnMemoOpen(this, &dialog);
  bool confirmed = false;
  // Repaints the cell and ends the editor mode also when the dialog or the close handler throws.
  struct Finish {
    TdcDBGrid& g;
    ~Finish() {
      g.InvalidateCell(g.Col(), g.Row());
      g.SetEditorMode(false);
    }
  } finish{*this};
  confirmed = dialog.Execute();
  if (OnMemoClose) OnMemoClose(this, !confirmed);
}

void TdcDBGrid::CellMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int col, int row, bool dbl) {
  (void)shift;
  if (button != Qt::LeftButton || col < IndicatorOffset()) return;
  TField* field = GetColField(RawToDataColumn(col));
  if (!field) return;
  if (dbl && IsMemoCell(col, row)) {
    if (!SendF2ToRichEdit()) OpenMemoDialog();
    return;
  }
  std::string kind, params;
  GetControlType(field->FieldName(), kind, params);
  if (kind == "CheckBox" && (Editable() || IsSelectedColumn(field, kind))) {
    // The two flags must differ: with single click enabled only the plain click toggles, without
    // it only the double click does, so a click followed by its double click does not toggle
    // twice.
    if (editControlOptions_.Contains(ecoCheckboxSingleClick) != dbl) ToggleCheckBox(col, row);
    return;
  }
  // A click on the cell that is already current need not bring a column change, so the control is
  // asked for here.
  if (!dbl && col == Col() && row == Row()) PlaceCellControlLater();
}

void TdcDBGrid::AfterNavigationKey(int& key, Qt::KeyboardModifiers shift) {
  if (key == 0 || !DataLink().Active()) return;
  TField* field = SelectedField();
  if (!field) return;
  std::string kind, params;
  GetControlType(field->FieldName(), kind, params);
  const bool alt = shift & Qt::AltModifier;
  QWidget* control = currentCellControl_ && currentCellControl_->isVisible() ? currentCellControl_.data() : nullptr;
  if (alt && key == Qt::Key_Down && control) {
    control->setFocus();
    if (auto* combo = qobject_cast<QComboBox*>(control)) combo->showPopup();
    key = 0;
    return;
  }
  // Memo cells pass even in a grid that cannot edit, so that their text can be read, and so does
  // the selection column.
  if (!(Editable() || IsMemoCell(Col(), Row()) || IsSelectedColumn(field, kind))) return;
  if (kind == "CheckBox" && key == Qt::Key_Space) {
    ToggleCheckBox(Col(), Row());
    key = 0;
    return;
  }
  if (key == Qt::Key_F2 && SendF2ToRichEdit()) {
    key = 0;
    return;
  }
  if (key == Qt::Key_F2 && IsMemoCell(Col(), Row())) {
    key = 0;
    OpenMemoDialog();
    return;
  }
  if (control && (IsComboKind(kind) || kind == "RichEdit")) {
    if (key == Qt::Key_F2 || key == Qt::Key_Return || key == Qt::Key_Enter) {
      control->setFocus();
      key = 0;
    }
  }
}

// Passes a typed character on to the cell's control, which may not have had the focus yet and
// would miss the first key. It returns true even when no control is visible, so the character
// counts as dealt with in a cell where CanEditShow refuses the in-place editor.
bool TdcDBGrid::CellCharHandled(char ch) {
  if (!(ch == '\b' || static_cast<unsigned char>(ch) >= 32) || !Editable()) return false;
  if (!IsMemoCell(Col(), Row()) && !HasCellControl(Col(), Row())) return false;
  QWidget* control = currentCellControl_ && currentCellControl_->isVisible() ? currentCellControl_.data() : nullptr;
  if (control) {
    control->setFocus();
    const QString t = text::Cp1252ToQString(std::string(1, ch));
    QKeyEvent press(QEvent::KeyPress, ch == '\b' ? Qt::Key_Backspace : 0, Qt::NoModifier, t);
    QApplication::sendEvent(control, &press);
  }
  return true;
}

// ---------------------------------------------------------------- IdcGridHost

void TdcDBGrid::GridKeyDown(int key, Qt::KeyboardModifiers shift) {
  setFocus();
  int q = gui::QtKeyOf(key);
  GuardedCall([&] { KeyDown(q, shift); });
}

void TdcDBGrid::GridKeyEvent(int& key, Qt::KeyboardModifiers shift) {
  if (!OnKeyDown) return;
  int q = gui::QtKeyOf(key);
  OnKeyDown(this, q, shift);
  key = q == 0 ? 0 : gui::VirtualKeyOf(q, shift);
}

void TdcDBGrid::GridKeyPress(char& ch) { KeyPress(ch); }

void TdcDBGrid::CalcCellColors(TField* field, bool highlight, QColor& background, QColor& font) {
  TdcCellFont f{this->font(), font};
  TGridDrawState state;
  if (highlight) state.Include(gdSelected);
  DoCalcCellColors(field, state, background, f, highlight);
  font = f.Color;
}

// ---------------------------------------------------------------- multi-selection

int TdcDBGrid::SelectedIndexOf(const TBookmark& bm) {
  TDataSet* ds = DataSet();
  if (!ds || bm.empty()) return -1;
  for (std::size_t i = 0; i < selectedList_.size(); ++i) {
    // Both results count as the same record, and the selecting methods rely on this one rule to
    // keep the list free of duplicates.
    const int c = ds->CompareBookmarks(selectedList_[i], bm);
    if (c == 0 || c == BookmarkEqualKey) return static_cast<int>(i);
  }
  return -1;
}

bool TdcDBGrid::IsCurrentRecordSelected() {
  TDataSet* ds = DataSet();
  // A record being edited or inserted counts as not selected, so SelectRecord calls
  // CheckBrowseMode before it asks.
  if (!ds || ds->State() == dsEdit || ds->State() == dsInsert) return false;
  return SelectedIndexOf(ds->GetBookmark()) >= 0;
}

// Fills one flag per buffered row, 'T' or 'F', by making each row active in turn; IsRowSelected
// then needs no bookmark while painting.
void TdcDBGrid::RefreshRowSelection() {
  const int n = DataLink().Active() ? DataLink().RecordCount() : 0;
  rowSelCache_.assign(static_cast<std::size_t>(std::max(n, 0)), 'F');
  if (selectedList_.empty() || n == 0) return;
  const int saved = DataLink().ActiveRecord();
  struct Restore {
    TdcGridDataLink& l;
    int r;
    ~Restore() { l.SetActiveRecord(r); }
  } restore{DataLink(), saved};
  for (int r = 0; r < n; ++r) {
    DataLink().SetActiveRecord(r);
    rowSelCache_[static_cast<std::size_t>(r)] = IsCurrentRecordSelected() ? 'T' : 'F';
  }
}

bool TdcDBGrid::IsRowSelected(int bufferRow) {
  return bufferRow >= 0 && bufferRow < static_cast<int>(rowSelCache_.size()) &&
         rowSelCache_[static_cast<std::size_t>(bufferRow)] == 'T';
}

void TdcDBGrid::SelectRecord() {
  TDataSet* ds = DataSet();
  if (!ds) return;
  if (anchoring_) {
    ds->CheckBrowseMode();
    anchor_ = ds->GetBookmark();
  }
  ds->CheckBrowseMode();
  RefreshRowSelection();
  if (IsCurrentRecordSelected()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, true, accept);
  if (!accept) return;
  selectedList_.push_back(ds->GetBookmark());
  InvalidateRow(Row());
}

void TdcDBGrid::UnselectRecord() {
  TDataSet* ds = DataSet();
  if (!ds || !IsCurrentRecordSelected()) return;
  bool accept = true;
  if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
  if (!accept) return;
  const int i = SelectedIndexOf(ds->GetBookmark());
  if (i >= 0) selectedList_.erase(selectedList_.begin() + i);
  InvalidateRow(Row());
}

void TdcDBGrid::UnselectAll() {
  selectedList_.clear();
  InvalidateGrid();
  rowSelCache_.assign(rowSelCache_.size(), 'F');
}

// Removes the selected records from the first bookmark through the second, both included; the
// bounds must come in data set order. The handler can refuse each one, and a refused one stays
// selected.
void TdcDBGrid::UnselectRange(const TBookmark& from, const TBookmark& to) {
  TDataSet* ds = DataSet();
  if (!ds) return;
  for (std::size_t i = 0; i < selectedList_.size();) {
    const TBookmark& x = selectedList_[i];
    const int a = ds->CompareBookmarks(x, from);
    const int b = ds->CompareBookmarks(to, x);
    if (a != -1 && b != -1) {
      bool accept = true;
      if (OnMultiSelectRecord) OnMultiSelectRecord(this, false, accept);
      if (accept) {
        selectedList_.erase(selectedList_.begin() + static_cast<std::ptrdiff_t>(i));
        // The next entry has moved to this index, so i must not advance.
        continue;
      }
    }
    ++i;
  }
  InvalidateGrid();
}

// Offers each record between two bookmarks to the handler and ends on a, whichever comes first.
// With a at record 3 and b at 6 it walks 3, 4, 5, 6 and returns to 3; with a at 6 and b at 3 it
// first goes to 3, walks up to 6 and ends there. The first case relies on a being the current
// record. Controls are disabled meanwhile, so the grid does not follow the walk.
void TdcDBGrid::SelectRange(TBookmark a, TBookmark b) {
  TDataSet* ds = DataSet();
  if (!ds || a.empty() || b.empty()) return;
  const int r0 = DataLink().ActiveRecord();
  ds->DisableControls();
  {
    struct Enable {
      TDataSet* d;
      ~Enable() { d->EnableControls(); }
    } enable{ds};
    const auto offer = [&] {
      bool accept = true;
      if (OnMultiSelectRecord) OnMultiSelectRecord(this, true, accept);
      if (accept && SelectedIndexOf(ds->GetBookmark()) < 0) selectedList_.push_back(ds->GetBookmark());
    };
    // Offers the records from the current one through last, then goes back to a.
    const auto offerThrough = [&](const TBookmark& last) {
      for (;;) {
        offer();
        const int c = ds->CompareBookmarks(ds->GetBookmark(), last);
        if (c == 0 || c == BookmarkEqualKey) break;
        ds->Next();
        if (ds->Eof()) break;
      }
      ds->GotoBookmark(a);
    };
    if (ds->CompareBookmarks(a, b) < 0) {
      UnselectRange(a, b);
      offerThrough(b);
    } else {
      ds->GotoBookmark(b);
      UnselectRange(b, a);
      offerThrough(a);
    }
  }
  const int r1 = DataLink().ActiveRecord();
  // Brings the record back to the row it had before. If it was in row 4 and is now in row 0,
  // moving by -4 scrolls four earlier records in above it, and buffer row 4 is made active again.
  // If it has ended up lower, the move goes forward by the number of rows that lay below it.
  const int distance = r1 < r0 ? -r0 : (VisibleRowCount() - 1 - r0);
  if (distance != 0 && r1 != r0) {
    ds->MoveBy(distance);
    DataLink().SetActiveRecord(r0);
  }
  InvalidateGrid();
}

void TdcDBGrid::MultiSelectClick(Qt::MouseButton button, Qt::KeyboardModifiers shift, bool dbl) {
  if (!Options().Contains(dgMultiSelect) || !DataLink().Active()) return;
  TField* field = SelectedField();
  std::string kind, params;
  if (field) GetControlType(field->FieldName(), kind, params);
  // Clicks in the selection column are answered by ToggleCheckBox; going on here could undo them.
  if (IsSelectedColumn(field, kind)) return;
  TDataSet* ds = DataSet();
  const bool ctrlOrShift = shift & (Qt::ControlModifier | Qt::ShiftModifier);
  // Both are saved first because SelectRecord below overwrites anchor_ while anchoring, and a
  // range needs the anchor from before this click.
  const bool wasAnchoring = anchoring_;
  TBookmark previous = anchor_;
  bool replaced = false;
  if (ctrlOrShift) {
    if (IsCurrentRecordSelected()) UnselectRecord();
    else {
      SelectRecord();
      replaced = anchoring_;
    }
  } else if (multiSelectOptions_.Contains(msoAutoUnselect) && button == Qt::LeftButton) {
    UnselectAll();
    SelectRecord();
    replaced = anchoring_;
  }
  if (multiSelectOptions_.Contains(msoShiftSelect) && (ctrlOrShift || multiSelectOptions_.Contains(msoAutoUnselect))) {
    anchoring_ = true;
    ds->CheckBrowseMode();
    // SelectRecord has already set the anchor when replaced is true; otherwise, as after
    // unselecting, the clicked record becomes the anchor here.
    if (!replaced) anchor_ = ds->GetBookmark();
  }
  // Needs an anchor from an earlier click that the data set still accepts. With the anchor on
  // record 3, Shift and a click on 6 call SelectRange with 6 and 3, so the clicked record stays
  // current.
  if (button == Qt::LeftButton && (shift & Qt::ShiftModifier) && wasAnchoring && !previous.empty() &&
      ds->BookmarkValid(previous))
    SelectRange(ds->GetBookmark(), previous);
  (void)dbl;
}
