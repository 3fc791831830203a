/*
 * Keeps a masked edit and one data field in step. The link's events pull field text into the edit
 * and push typed text back, while the key, paste, cut and undo paths first ask the link for edit
 * mode, so a bound surface stays read-only until the data set is editing. The focus decides
 * between editable and formatted text, so entering and leaving both reload it. Leaving stores
 * first and gives up the focus only when that succeeded. Without a data source the edit works
 * alone, and Reset goes back to the text saved on entry.
 */
#include "controls/db_edit.h"

#include <QApplication>
#include <QPainter>

#include "controls/intl.h"
#include "platform/clock.h"
#include "platform/component/typinfo.h"
#include "platform/data/data_source.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/gui/beep.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/keys.h"
#include "platform/text.h"

namespace {

bool IsMemo(const TField* f) { return f && (f->DataType() == ftMemo || f->DataType() == ftFmtMemo); }

// The data set's own "OnInvalidValue" handler, when it publishes a set one.
bool CallDataSetInvalidValue(TDataSet* dataSet, TField* field) {
  if (!dataSet) return false;
  const TPropInfo* info = GetPropInfo(dataSet, "OnInvalidValue");
  if (!info || info->Kind != TTypeKind::tkMethod || !info->GetMethod) return false;
  const TMethod m = info->GetMethod(dataSet);
  if (!m.Code || !m.Data) return false;
  // The pointer form of any_cast yields null for a handler with another signature, so the caller
  // falls back to the standard report instead of getting an exception.
  auto* call = std::any_cast<std::function<void(TPersistent*, TDataSet*, TField*)>>(&m.Code->Invoker);
  if (!call) return false;
  (*call)(m.Data, dataSet, field);
  return true;
}

}  // namespace

TdcDBCustomEdit::TdcDBCustomEdit(QWidget* parent) : TdcCustomMaskEdit(parent) {
  dataLink_.SetVisualControl(true);
  dataLink_.OnDataChange = [this](TFieldDataLink*) { DataChange(); };
  dataLink_.OnEditingChange = [this](TFieldDataLink*) { EditingChange(); };
  dataLink_.OnUpdateData = [this](TFieldDataLink*) { UpdateData(); };
  dataLink_.OnActiveChange = [this](TFieldDataLink*) { EditingChange(); };
}

// The link is a member and outlives this body, so its handlers are cut first; a late event would
// otherwise call into an object already partly destroyed.
TdcDBCustomEdit::~TdcDBCustomEdit() {
  dataLink_.OnDataChange = nullptr;
  dataLink_.OnEditingChange = nullptr;
  dataLink_.OnUpdateData = nullptr;
  dataLink_.OnActiveChange = nullptr;
}

void TdcDBCustomEdit::SetDataSource(TDataSource* source) {
  dataLink_.SetDataSource(source);
  if (source)
    SetSurfaceReadOnly(!dataLink_.Editing());  // read-only until editing starts
  else
    SetSurfaceReadOnly(ReadOnly());
}

void TdcDBCustomEdit::SetDataField(const std::string& name) {
  // A limit equal to the string field's size is taken as one that DataChange set, so it drops to 0
  // and the next field can supply its own: leaving a field of size 20 for one of size 30 goes 20,
  // 0, 30. A limit that differs from the size stays.
  if (TField* f = Field(); f && f->DataType() == ftString && MaxLength() == f->Size()) SetMaxLength(0);
  dataLink_.SetFieldName(name);
  if (TField* f = Field(); f && f->DataType() == ftString && MaxLength() == f->Size()) SetMaxLength(0);
  DataChange();
}

void TdcDBCustomEdit::SetReadOnly(bool value) {
  TdcCustomMaskEdit::SetReadOnly(value);
  dataLink_.SetReadOnly(value);
  if (DataSource() && DataSource()->DataSet()) EditingChange();
}

void TdcDBCustomEdit::SetModified(bool value) {
  TdcCustomMaskEdit::SetModified(value);
  if (value && DataSource() && !dataLink_.ReadOnly() && Field() && !Field()->ReadOnly()) dataLink_.Modified();
}

// While a field is bound the value is only stored, since DataChange takes the alignment from the
// field.
void TdcDBCustomEdit::SetUnboundAlignment(Qt::Alignment a) {
  unboundAlignment_ = a;
  if (!Field()) SetTextAlignment(a);
}

dc::TdcEditDataType TdcDBCustomEdit::EditDataType() const {
  if (TField* f = Field()) {
    switch (f->DataType()) {
      case ftDate: return dc::dcEdtDate;
      case ftTime: return dc::dcEdtTime;
      case ftDateTime: return dc::dcEdtDateTime;
      default: return dc::dcDefault;
    }
  }
  return unboundDataType_;
}

bool TdcDBCustomEdit::EnterEditMode() {
  if (!DataSource()) return !ReadOnly();
  if (ReadOnly()) return false;
  return dataLink_.Edit();
}

bool TdcDBCustomEdit::PrepareTextChange() { return EnterEditMode(); }

// Reloads the edit from the field. A source without a field blanks the text, but with no source at
// all the text is left alone because it is then the edit's own value.
void TdcDBCustomEdit::DataChange() {
  TField* f = Field();
  if (!f) {
    if (DataSource()) {
      SetTextAlignment(Qt::AlignLeft);
      SetText("");
    }
    return;
  }
  const Qt::Alignment a = f->Alignment() == taRightJustify ? Qt::AlignRight
                          : f->Alignment() == taCenter     ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
  if (a != TextAlignment()) SetTextAlignment(a);
  // Zero means that no limit was set, so the field's size fills in; SetDataField relies on this
  // after a change of field.
  if (f->DataType() == ftString && MaxLength() == 0) SetMaxLength(f->Size());
  std::string t;
  // The plain editable text appears only with the focus and a modifiable field; otherwise the
  // formatted or mapped text does. A modifiable memo shows its whole content with or without the
  // focus.
  if ((focused_ || IsMemo(f)) && dataLink_.CanModify()) {
    t = IsMemo(f) ? f->AsString() : f->Text();
  } else {
    t = f->DisplayText();
    std::string mapped;
    if (MapStoredText(f->AsString(), mapped)) t = mapped;
  }
  if (t == Text()) {
    // Same text (entering edit mode reloads it): keep the selection.
    TdcCustomMaskEdit::SetModified(false);
    return;
  }
  SetText(t);
}

void TdcDBCustomEdit::EditingChange() {
  if (DataSource()) SetSurfaceReadOnly(ReadOnly() || !dataLink_.Editing());
}

// Writes the edit's text to the field when the link asks for it. The validity check comes before
// the Modified test, so an invalid text is reported even if unchanged, and an exception from the
// report leaves the field as it was.
void TdcDBCustomEdit::UpdateData() {
  if (ReadOnly()) return;
  TField* f = Field();
  const std::string t = Text();
  if (MaskInUse() && !IsValidText(t)) {
    if (!CallDataSetInvalidValue(f ? f->DataSet() : nullptr, f)) ReportInvalidValue(f);
  }
  if (!Modified() || !f) return;
  if (IsMemo(f)) {
    f->SetAsString(t);
    return;
  }
  // Calculated and look-up fields are let through although the link is not editing, because
  // KeyPress puts the data set into edit state directly for them.
  if (!dataLink_.Editing() && !dc::IsCalcOrLookup(f)) return;
  std::string stored = t;
  GetStoredText(stored);
  // GetStoredText may have mapped the text to nothing, so this tests the mapped value; an empty
  // one clears the field instead of storing an empty string.
  if (stored.empty()) {
    f->Clear();
    return;
  }
  if (f->DataType() == ftDateTime) {
    const TFormatSettings& fs = DefaultFormatSettings();
    int pos = 1;
    TDateTime date = 0;
    const int epoch = centuryStart_ ? centuryStart_ : 1950;
    // pos counts from 1, so after a text of 10 characters it must be at least 11. A text read only
    // in part, or not as a date, goes to SetText below.
    if (dc::ReadDateText(stored, pos, date, epoch, fs) && static_cast<std::size_t>(pos) > stored.size()) {
      f->SetAsDateTime(date);
      return;
    }
  }
  f->SetText(stored);
}

void TdcDBCustomEdit::GetStoredText(std::string&) const {}

void TdcDBCustomEdit::ReportInvalidValue(TField* field) { Intl().ReportPictureError(nullptr, field); }

QRect TdcDBCustomEdit::GetTextRect() const { return rect(); }

void TdcDBCustomEdit::PaintDisplayText(QPainter& painter, const QRect& rect, const QString& text, int x, int y) {
  painter.save();
  painter.setClipRect(rect);
  painter.drawText(QPoint(x, y + painter.fontMetrics().ascent()), text);
  painter.restore();
}

void TdcDBCustomEdit::PaintFrame(QPainter& painter) {
  if (Frame().IsActive()) Frame().Paint(painter, rect(), Surface()->hasFocus());
}

// Paints the current record's value, not the text being typed; only an unbound edit shows its own
// text.
void TdcDBCustomEdit::PaintCopy(QPainter& painter, const QRect& r) {
  std::string shown;
  if (TField* f = Field()) {
    shown = IsMemo(f) ? f->AsString() : f->DisplayText();
    std::string mapped;
    if (MapStoredText(f->AsString(), mapped)) shown = mapped;
  } else {
    shown = Text();
  }
  if (shown.size() > 255) shown.resize(255);
  if (PasswordChar()) shown.assign(shown.size(), PasswordChar());
  QColor fontColor = palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  QColor background = palette().color(QPalette::Base);
  bool fill = false;
  if (IdcGridHost* host = GridHost()) {
    fontColor = host->GridFontColor();
    // A text that cannot be edited shows highlighted while it (or its grid)
    // has the focus; the grid decides the final colours.
    const bool highlight = !IsTextEditable() && (Surface()->hasFocus() || host->GridHasFocus());
    if (highlight) {
      background = palette().color(QPalette::Highlight);
      fontColor = palette().color(QPalette::HighlightedText);
    }
    // The host gets the proposed colours by reference and may replace both; fill follows
    // highlight, not the host's answer.
    host->CalcCellColors(Field(), highlight, background, fontColor);
    fill = highlight;
  }
  painter.save();
  painter.setFont(font());
  painter.setPen(fontColor);
  const int align = TextAlignment() & Qt::AlignRight ? 1 : TextAlignment() & Qt::AlignHCenter ? 2 : 0;
  painter.setBackground(background);
  dc::DrawEditText(painter, r, 2, fill ? 0 : 0x10, align, text::Cp1252ToQString(shown), 2);
  painter.restore();
}

bool TdcDBCustomEdit::SetPublishedProperty(std::string_view name, const Variant& value) {
  if (text::AsciiSameText(name, "DataField")) {
    SetDataField(value.AsString());
    return true;
  }
  if (text::AsciiSameText(name, "BorderStyle")) {
    SetBorderStyle(value.AsInteger() ? bsSingle : bsNone);
    return true;
  }
  if (text::AsciiSameText(name, "WantReturns")) {
    SetWantReturns(value.AsBoolean());
    return true;
  }
  // Accepted without effect, so that the caller sees the name as handled.
  if (text::AsciiSameText(name, "AutoSize")) return true;
  return false;
}

bool TdcDBCustomEdit::SetPublishedObject(std::string_view name, TComponent* value) {
  if (!text::AsciiSameText(name, "DataSource")) return false;
  auto* source = dynamic_cast<TDataSource*>(value);
  if (value && !source) return false;
  SetDataSource(source);
  return true;
}

TPersistent* TdcDBCustomEdit::PictureListSource(std::string& fieldName) const {
  TDataSet* ds = DataSource() ? DataSource()->DataSet() : nullptr;
  if (!ds || DataField().empty()) return nullptr;
  fieldName = DataField();
  return ds;
}

void TdcDBCustomEdit::DoEnter() {
  SetEditRect();
  // Set before DataChange, which picks the editable text by this flag.
  focused_ = true;
  if (!DataSource())
    savedText_ = Text();
  else
    DataChange();  // the editable text
  const bool mouseDown = QApplication::mouseButtons() != Qt::NoButton;
  if (AutoSelect() && !mouseDown) SelectAll();
  if (ParentIsLibraryGrid(this)) SelectAll();
  if (!DataSource()) TdcCustomMaskEdit::SetModified(false);
  TdcCustomMaskEdit::DoEnter();
}

// Returns false to keep the focus. The order matters: the field is stored while the editable text
// is still shown, and focused_ falls only afterwards so that the reload brings the display text.
bool TdcDBCustomEdit::DoExit() {
  if (DataSource() && Field()) {
    // Storing first; a failure keeps the focus, the selection and the change.
    const bool stored = gui::GuardedCallFocusStays(Surface(), [this] { dataLink_.UpdateRecord(); },
                                                   [this] {
                                                     SelectAll();
                                                     SetModified(true);
                                                   });
    if (!stored) return false;
  }
  if (!TdcCustomMaskEdit::DoExit()) return false;
  focused_ = false;
  if (DataSource()) DataChange();  // the display text
  SetSelection(0, 0);
  update();
  return true;
}

void TdcDBCustomEdit::Reset() {
  if (DataSource() && Field()) {
    dataLink_.Reset();
  } else {
    SetText(savedText_);
  }
  SelectAll();
  TdcCustomMaskEdit::SetModified(false);
  IsValidText(Text());
}

// Returns true when the space is used up, which includes the beep on a read-only field; false lets
// it go on as an ordinary character. It works with the whole text selected or the caret at the
// end, and an empty text counts as wholly selected since both lengths are 0.
bool TdcDBCustomEdit::DateAutoFill() {
  const std::string t = Text();
  const int len = static_cast<int>(t.size());
  const bool wholeSelected = SelLength() == len;
  const bool atEnd = SelStart() + SelLength() == len && SelLength() == 0;
  if (!wholeSelected && !atEnd) return false;
  if (DataSource() && (dataLink_.ReadOnly() || (Field() && Field()->ReadOnly()))) {
    gui::MessageBeep(0);
    return true;
  }
  const auto next =
      dc::DateAutoFillStep(t, wholeSelected, EditDataType(), Clock::Current().Now(), DefaultFormatSettings());
  if (!next) return false;
  if (!EnterEditMode()) return false;
  SetTextInternal(*next);
  SetSelection(static_cast<int>(next->size()), 0);
  SetModified(true);
  return true;
}

void TdcDBCustomEdit::KeyDown(int& key, Qt::KeyboardModifiers shift) {
  TdcCustomMaskEdit::KeyDown(key, shift);
  if (key == 0) return;
  using namespace gui;
  const bool alt = shift & Qt::AltModifier;
  const bool ctrl = shift & Qt::ControlModifier;
  if (IdcGridHost* host = GridHost(); host && host->IsLibraryGrid()) {
    const int len = static_cast<int>(Text().size());
    const bool atStart = SelStart() == 0 && SelLength() == 0;
    const bool atEnd = SelStart() == len && SelLength() == 0;
    const bool editable = IsTextEditable();
    bool toGrid = false;
    switch (key) {
      // An unchanged edit lets the grid have Escape; a changed one keeps it so that KeyPress can
      // reset the text first.
      case VK_ESCAPE: toGrid = !Modified(); break;
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: toGrid = !alt; break;
      // Arrow, Home and End keys leave an editable cell only from the text's edge: in "abc", Left
      // goes to the grid with the caret at 0 but stays in the edit with the caret at 2.
      case VK_HOME: case VK_LEFT: toGrid = atStart || !editable; break;
      case VK_END: case VK_RIGHT: toGrid = atEnd || !editable; break;
      case VK_INSERT: toGrid = !(shift & Qt::ShiftModifier); break;
      case VK_DELETE: toGrid = ctrl; break;
      case VK_TAB: toGrid = host->TabOption(); break;
      case VK_RETURN: toGrid = true; break;
      default: break;
    }
    if (toGrid) {
      host->GridKeyDown(key, shift);
      key = 0;
      return;
    }
    if (key == VK_F2) {
      host->GridKeyEvent(key, shift);
      if (key != 0 && editable) SetSelection(CaretPos(), 0);
      return;
    }
    host->GridKeyEvent(key, shift);
    if (key == 0) return;
  }
  if (key == VK_DELETE || (key == VK_INSERT && (shift & Qt::ShiftModifier))) {
    if (DataSource()) {
      if (EnterEditMode()) SetModified(true);
    } else if (!ReadOnly()) {
      SetSurfaceReadOnly(false);
    }
  }
}

void TdcDBCustomEdit::KeyUp(int& key, Qt::KeyboardModifiers shift) {
  TdcCustomMaskEdit::KeyUp(key, shift);
  if (key == gui::VK_DELETE && OnCheckValue) IsValidText(Text());
}

void TdcDBCustomEdit::KeyPress(char& key, Qt::KeyboardModifiers shift) {
  IdcGridHost* host = GridHost();
  if (host) {
    host->GridKeyPress(key);
    if (key == 0) return;
  }
  if (key == '\t') {
    key = 0;
    return;
  }
  const auto uc = static_cast<unsigned char>(key);
  // The unsigned copy keeps characters above 127, which may be negative as char, in the typing
  // range.
  const bool typing = uc >= 32 || key == '\b';
  TField* f = Field();
  if (typing) {
    if (DataSource()) {
      TDataSet* ds = DataSource()->DataSet();
      const bool dsEditing = ds && (ds->State() == dsEdit || ds->State() == dsInsert);
      if (ReadOnly() && !dsEditing && !DataSource()->AutoEdit()) {
        key = 0;
        return;
      }
      if (f && dc::IsCalcOrLookup(f)) {
        if (!f->CanModify() || !ds || !ds->CanModify()) {
          key = 0;
          return;
        }
        ds->Edit();
        SetSurfaceReadOnly(false);
      }
    } else {
      if (ReadOnly()) {
        key = 0;
        return;
      }
      SetSurfaceReadOnly(false);
    }
  }
  // Space fills in the date or time part by part.
  if (key == ' ' && autoFillDate_ && EditDataType() != dc::dcDefault && !(Picture().AutoFill() && MaskInUse()) &&
      !(shift & Qt::ControlModifier)) {
    if (DateAutoFill()) {
      key = 0;
      IsValidText(Text());
      return;
    }
  }
  // A character the bound field does not take.
  std::string mapped;
  // A control that maps stored text is exempt, because what is typed there is display text and the
  // field's character rule applies to the stored one.
  if (f && uc >= 32 && !MapStoredText(std::string(), mapped) && !f->IsValidChar(key)) {
    gui::MessageBeep(0);
    key = 0;
    return;
  }
  if (typing || key == 22 || key == 24) {
    if (!EnterEditMode() && DataSource()) {
      key = 0;
      return;
    }
    if (!IsTextEditable()) {
      key = 0;
      return;
    }
  }
  TdcCustomMaskEdit::KeyPress(key, shift);
  // Tested before the zero check, since a key the picture has used up must still mark the edit as
  // modified.
  if (pictureConsumedKey_) {
    SetModified(true);
    return;
  }
  if (key == 0) return;
  if (key == '\r') {
    if (WantReturns())
      SetModified(true);
    else if (host && host->IsLibraryGrid())
      key = 0;
    return;
  }
  if (key == 27) {
    if (!Modified() && !(host && host->IsLibraryGrid())) return;  // the dialog's cancel button
    Reset();
    update();
    key = 0;
    if (host && host->IsLibraryGrid()) host->GridWidget()->setFocus();
  }
}

void TdcDBCustomEdit::PasteFromClipboard() {
  if (!DataSource() && ReadOnly()) return;
  if (!EnterEditMode()) return;
  const std::string before = Text();
  // The caret is remembered as a distance from the end, which holds however many characters the
  // paste adds: with "abcd" and the caret at 1, fromEnd is 3; pasting "XY" makes 6 characters and
  // puts the caret at 3, behind the insertion.
  const int fromEnd = static_cast<int>(before.size()) - SelStart() - SelLength();
  const bool noSelection = SelLength() == 0;
  TdcCustomMaskEdit::PasteFromClipboard();
  if (noSelection) {
    const int len = static_cast<int>(Text().size());
    SetSelection(std::clamp(len - fromEnd, 0, len), 0);
  }
}

void TdcDBCustomEdit::CutToClipboard() {
  if (!EnterEditMode()) return;
  TdcCustomMaskEdit::CutToClipboard();
  IsValidText(Text());
}

void TdcDBCustomEdit::UndoEdit() {
  if (!EnterEditMode()) return;
  TdcCustomMaskEdit::UndoEdit();
}
