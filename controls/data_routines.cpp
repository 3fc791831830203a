/*
 * Gives data-aware controls their shared helpers: searching a data set, reading and writing
 * per-field settings, turning field layout into text entries and back, and painting small control
 * parts. A search runs from FindRecordByValue through FindValue to MatchValue, with the search
 * value upper-cased on the way when case is ignored. Per-field settings are delimited strings in
 * lists that PublishedStrings looks up by property name, so a component without the property falls
 * back to defaults. Nothing is remembered between calls; results live in the data set, the
 * published lists or the caller's arguments.
 */
#include "controls/data_routines.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QWidget>

#include "controls/string_routines.h"
#include "platform/component/strings.h"
#include "platform/component/typinfo.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"

namespace dc {

// Only the text is upper-cased here, so for a case-insensitive match the caller must pass value
// already upper-cased, as FindValue does. An empty value matches only empty text under mtExact but
// matches everything under the two partial modes.
bool MatchValue(std::string_view textIn, std::string_view value, int matchType, bool caseSensitive) {
  const std::string text = caseSensitive ? std::string(textIn) : text::AnsiUpper(textIn);
  switch (matchType) {
    case mtExact:
      return text.size() == value.size() && (text.empty() || text.compare(0, value.size(), value) == 0);
    case mtPartialStart:
      return text.compare(0, value.size(), value) == 0 && text.size() >= value.size();
    case mtAnywhere:
      return text.find(value) != std::string::npos;
    default:
      return false;
  }
}

// Only the first 255 bytes of the search value take part, while the memo text is used whole. The
// same upper-casing rule as in MatchValue applies to value.
bool MatchMemoValue(TField* field, std::string_view value, bool caseSensitive, int matchType) {
  if (!field) return false;
  return MatchValue(field->AsString(), value.substr(0, 255), matchType, caseSensitive);
}

bool IsComboKind(std::string_view kind) {
  return text::AsciiSameText(kind, "CustomEdit") || text::AsciiSameText(kind, "LookupCombo") ||
         text::AsciiSameText(kind, "Combo");
}

bool IsCalcOrLookup(const TField* field) { return field && (field->Calculated() || field->Lookup()); }

bool NeedsDataSetScan(const TField* field) {
  // Our data sets are no engine tables: every field is scanned through the data set.
  return field != nullptr;
}

bool IsRichTextField(TField* field, bool checkContent) {
  if (!field || !field->IsBlob()) return false;
  // A declared control type wins over the content. The entry only has to begin with the field name
  // and ";RichEdit", in any case, so parameters may follow it.
  if (TStrings* list = PublishedStrings(field->DataSet(), "ControlType")) {
    const std::string key = text::AsciiUpper(field->FieldName() + ";RichEdit");
    for (int i = 0; i < list->Count(); ++i)
      if (text::AsciiUpper(list->Strings(i)).rfind(key, 0) == 0) return true;
  }
  // The blob is read only when the caller asks for it, since this test needs the field's whole
  // content.
  return checkContent && field->AsString().rfind("{\\rtf", 0) == 0;
}

bool HasField(const TDataSet* dataSet, std::string_view fieldName) {
  if (!dataSet) return false;
  for (int i = 0; i < dataSet->FieldCount(); ++i)
    if (text::AsciiSameText(dataSet->Fields()[i]->FieldName(), fieldName)) return true;
  return false;
}

// Scans record by record and stays on the match, or goes back to the starting record when nothing
// matches. Without fromFirst the current record is not tested: starting on record 3, the first one
// compared is record 4, and the scan ends at the last record without wrapping.
bool FindValue(TDataSet* dataSet, const std::string& fieldName, const std::string& valueIn, int matchType,
               bool caseSensitive, bool fromFirst) {
  dataSet->CheckBrowseMode();
  TField* field = dataSet->FindField(fieldName);
  if (!field) {
    gui::MessageBox("Field " + fieldName + " not found.", gui::MB_OK | gui::MB_ICONWARNING);
    return false;
  }
  const std::string value = caseSensitive ? valueIn : text::AnsiUpper(valueIn);
  const bool memo = field->DataType() == ftMemo || field->DataType() == ftFmtMemo;
  // Float, currency and BCD fields are compared as numbers in exact mode, so "1.50" finds 1.5
  // whatever the display format. A value that does not parse, or a null field, never matches.
  const bool numeric = matchType == mtExact &&
                       (field->DataType() == ftFloat || field->DataType() == ftCurrency || field->DataType() == ftBCD);
  double number = 0;
  const bool valueIsNumber = numeric && TryStrToFloat(valueIn, number);
  // The field object follows the data set's cursor, so each call tests whichever record is current
  // at that moment.
  auto matches = [&] {
    if (memo) return MatchMemoValue(field, value, caseSensitive, matchType);
    if (numeric) return valueIsNumber && !field->IsNull() && field->AsFloat() == number;
    return MatchValue(field->Text(), value, matchType, caseSensitive);
  };
  const TBookmark start = dataSet->GetBookmark();
  dataSet->DisableControls();
  // Enables the controls again on every way out, exceptions included. It runs after the bookmark
  // has been restored, so the controls are switched back on only at the final position.
  struct Enable {
    TDataSet* ds;
    ~Enable() { ds->EnableControls(); }
  } enable{dataSet};
  bool found = false;
  if (fromFirst) {
    dataSet->First();
    // On an empty data set Eof is already set after First, which keeps matches from reading a
    // record that is not there.
    found = !dataSet->Eof() && matches();
  }
  while (!found) {
    dataSet->Next();
    if (dataSet->Eof()) break;
    found = matches();
  }
  if (!found && !start.empty()) dataSet->GotoBookmark(start);
  return found;
}

// Stays on the current record when its whole display text equals the value, whatever matchType
// says; otherwise it searches from the first record. With "Sm" in a partial mode, a current
// "Smith" does not count as equal, so the cursor may move to an earlier match.
bool FindRecordByValue(TDataSet* dataSet, const std::string& value, const std::string& fieldName,
                       bool caseSensitive, int matchType) {
  if (TField* field = dataSet->FindField(fieldName)) {
    const std::string current = field->Text();
    if (caseSensitive ? current == value : text::AnsiSameText(current, value)) return true;
  }
  return FindValue(dataSet, fieldName, value, matchType, caseSensitive, true);
}

// Finds a string list by its published property name, so the component's class need not be known
// here. Gives null for a null component, an unknown property, one that is not an object, or an
// object that is not a TStrings; callers must test for it.
TStrings* PublishedStrings(const TPersistent* component, std::string_view name) {
  if (!component) return nullptr;
  const TPropInfo* info = GetPropInfo(component, name);
  if (!info || info->Kind != TTypeKind::tkClass || !info->GetObject) return nullptr;
  return dynamic_cast<TStrings*>(info->GetObject(component));
}

// A missing component, property or ordinal getter yields def; any nonzero ordinal counts as true.
bool PublishedBool(const TPersistent* component, std::string_view name, bool def) {
  if (!component) return def;
  const TPropInfo* info = GetPropInfo(component, name);
  if (!info || !info->GetOrd) return def;
  return info->GetOrd(component) != 0;
}

namespace {

std::vector<std::string> Parts(const std::string& entry, char delim) {
  std::vector<std::string> parts;
  SplitToList(entry, delim, parts);
  return parts;
}

// Compares the first tab-separated token without regard to case and returns the first hit, so
// later duplicates are ignored. GetToken's position is one-based, hence the start at 1.
int FindPictureEntry(TStrings* list, std::string_view fieldName) {
  for (int i = 0; i < list->Count(); ++i) {
    int pos = 1;
    if (text::AnsiSameText(GetToken(list->Strings(i), "\t", pos), fieldName)) return i;
  }
  return -1;
}

}  // namespace

// An entry reads name, mask, auto-fill flag and use-mask flag, separated by tabs. Without an entry
// both flags are true, but an entry that leaves them out makes them false: "Phone\t###" gives the
// mask "###" with both flags off.
void ReadFieldPicture(const TPersistent* component, std::string_view fieldName, bool, std::string& mask,
                      bool& autoFill, bool& useMask) {
  mask.clear();
  autoFill = true;
  useMask = true;
  TStrings* list = PublishedStrings(component, "PictureMasks");
  if (!list) return;
  const int i = FindPictureEntry(list, fieldName);
  if (i < 0) return;
  const std::vector<std::string> parts = Parts(list->Strings(i), '\t');
  mask = parts.size() > 1 ? parts[1] : std::string();
  autoFill = parts.size() > 2 && parts[2] == "T";
  useMask = parts.size() > 3 && parts[3] == "T";
}

// Each keep flag replaces its argument with the value stored in the existing entry; with no entry
// the arguments are used as passed. For "Zip\t#####\tT\tF", keeping mask and use-mask while
// passing autoFill false stores "Zip\t#####\tF\tF".
void WriteFieldPicture(TPersistent* component, std::string_view fieldName, std::string mask, bool keepMask,
                       bool keepAutoFill, bool keepUseMask, bool autoFill, bool useMask) {
  TStrings* list = PublishedStrings(component, "PictureMasks");
  if (!list) return;
  const int i = FindPictureEntry(list, fieldName);
  if (i >= 0) {
    const std::vector<std::string> parts = Parts(list->Strings(i), '\t');
    if (keepMask) mask = parts.size() > 1 ? parts[1] : std::string();
    if (keepAutoFill) autoFill = parts.size() > 2 && parts[2] == "T";
    if (keepUseMask) useMask = parts.size() > 3 && parts[3] == "T";
    // Tested after the kept mask has been fetched, so an entry is deleted only if the resulting
    // mask is empty.
    if (mask.empty())
      list->Delete(i);
    else
      list->SetStrings(i, std::string(fieldName) + "\t" + mask + "\t" + BoolToTF(autoFill) + "\t" + BoolToTF(useMask));
  } else if (!mask.empty()) {
    list->Add(std::string(fieldName) + "\t" + mask + "\t" + BoolToTF(autoFill) + "\t" + BoolToTF(useMask));
  }
}

// Splits an entry into the control kind and the rest, so "State;Combo;A;B" gives kind "Combo" and
// params "A;B". The field name must match in case too, and as the loop runs on after a hit, the
// last of several entries for a field wins.
void ControlTypeOf(const TPersistent* component, std::string_view fieldName, std::string& kind,
                   std::string& params) {
  kind.clear();
  params.clear();
  TStrings* list = PublishedStrings(component, "ControlType");
  if (!list) return;
  for (int i = 0; i < list->Count(); ++i) {
    const std::string& entry = list->Strings(i);
    int pos = 1;
    if (GetToken(entry, ";", pos) != fieldName) continue;
    kind = GetToken(entry, ";", pos);
    // The one-based position becomes a zero-based offset; a position of zero or below leaves
    // params empty. The parameters are cut at 255 bytes.
    params = pos > 0 ? entry.substr(static_cast<std::size_t>(pos) - 1, 255) : std::string();
  }
}

// The comparison ignores case and the first hit wins. When nothing is found, index keeps the value
// the caller gave it.
bool FindSelectedEntry(const std::vector<std::string>& list, std::string_view fieldName, int& index) {
  const std::string key = text::AnsiUpper(fieldName);
  for (std::size_t i = 0; i < list.size(); ++i) {
    int pos = 1;
    if (text::AnsiUpper(GetToken(list[i], "\t", pos)) == key) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

// Writes name, display width and label separated by tabs, in field order and for visible fields
// only. FieldsFromSelected reads the same layout back.
void SelectedFromFields(TDataSet* dataSet, std::vector<std::string>& list) {
  list.clear();
  for (int i = 0; i < dataSet->FieldCount(); ++i) {
    TField* f = dataSet->Fields()[i];
    if (!f->Visible()) continue;
    list.push_back(f->FieldName() + "\t" + std::to_string(f->DisplayWidth()) + "\t" + f->DisplayLabel());
  }
}

void FieldsFromSelected(TDataSet* dataSet, const std::vector<std::string>& list) {
  dataSet->DisableControls();
  struct Enable {
    TDataSet* ds;
    ~Enable() { ds->EnableControls(); }
  } enable{dataSet};
  // All fields are hidden first, so those absent from the list end up invisible.
  for (int i = 0; i < dataSet->FieldCount(); ++i) dataSet->Fields()[i]->SetVisible(false);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::vector<std::string> parts = Parts(list[i], '\t');
    TField* f = dataSet->FindField(parts[0]);
    if (!f) continue;
    if (parts.size() > 1) f->SetDisplayWidth(StrToIntDef(parts[1], f->DisplayWidth()));
    if (parts.size() > 2) f->SetDisplayLabel(parts[2]);
    // Ascending positions build the order from the front: with fields A, B, C and a list of C, A,
    // moving C to 0 and then A to 1 gives C, A, B, with B hidden. The clamp keeps the index valid
    // when the list is longer than the field count.
    f->SetIndex(std::min(static_cast<int>(i), dataSet->FieldCount() - 1));
    f->SetVisible(true);
  }
}

// Lists a and b run in parallel by index, so an entry dropped from a takes its partner in b along;
// c is filtered by its own names. With a null data set HasField finds nothing, and every entry
// counts as stale.
void RemoveStaleFieldEntries(TDataSet* dataSet, std::vector<std::string>& a, std::vector<std::string>* b,
                             std::vector<std::string>* c) {
  auto stale = [&](const std::string& entry) {
    int pos = 1;
    return !HasField(dataSet, GetToken(entry, ";", pos));
  };
  // Running backwards keeps the indexes still to be visited valid after an erase.
  for (std::size_t i = a.size(); i-- > 0;) {
    if (!stale(a[i])) continue;
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
    if (b && i < b->size()) b->erase(b->begin() + static_cast<std::ptrdiff_t>(i));
  }
  if (c) std::erase_if(*c, stale);
}

std::string BoolToTF(bool flag) { return flag ? "T" : "F"; }

// Leaves a value unchanged at 96 pixels per inch. The integer division drops the fraction: 5 at
// 120 gives 600 / 96, which is 6.
int ScaleByPixelsPerInch(int value, int pixelsPerInch) { return value * pixelsPerInch / 96; }

// Falls back from the widget's screen to the primary one, and to a fixed 1024 by 768 area when
// there is no screen at all.
QRect DesktopWorkArea(const QWidget* near) {
  QScreen* screen = near ? near->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

// True when the rectangle has no more height than one line needs, which is when DrawEditText gives
// up wrapping. With a 16-pixel font and a 1-pixel frame the limit is 21: a height of 21 gives
// true, 30 gives false.
bool OneLineFits(const QFontMetrics& metrics, const QRect& rect) {
  const int border = QApplication::style() ? QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 1;
  return metrics.height() + 2 * border + 3 >= rect.height();
}

// In flags, 0x10 leaves the background unpainted, 0x01 shows mnemonics, 0x02 forces one line with
// an ellipsis and 0x04 wraps. Alignment 1 is right, 2 is centred and anything else is left.
void DrawEditText(QPainter& painter, const QRect& rect, int x, int flags, int alignment, const QString& text,
                  int y) {
  if (!(flags & 0x10)) painter.fillRect(rect, painter.background());
  int qtFlags = Qt::AlignTop | Qt::TextExpandTabs;
  QRect r = rect.translated(x, y);
  switch (alignment) {
    // The x offset has shifted the right edge too, so it is set again from the original rectangle.
    // For a rect 100 wide at 0 with x = 2, the text spans 2 to 97.
    case 1: qtFlags |= Qt::AlignRight; r.setRight(rect.right() - 2); break;
    case 2: qtFlags |= Qt::AlignHCenter; r.setLeft(rect.left() + (x >= 4 ? 2 : 0)); break;
    default: qtFlags |= Qt::AlignLeft; break;
  }
  if (flags & 0x01) qtFlags |= Qt::TextShowMnemonic;
  bool wrap = (flags & 0x04) != 0;
  if (wrap && ((flags & 0x02) || OneLineFits(painter.fontMetrics(), rect))) wrap = false;
  if (wrap) qtFlags |= Qt::TextWordWrap;
  QString shown = text;
  // Elided to the width left after the alignment changes, so this must come after the switch.
  if (flags & 0x02) shown = painter.fontMetrics().elidedText(text, Qt::ElideRight, r.width());
  painter.save();
  painter.setClipRect(rect);
  painter.drawText(r, qtFlags, shown);
  painter.restore();
}

void DrawFocusFrame(QPainter& painter, const QRect& rect) {
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QApplication::palette().color(QPalette::Highlight));
  // A one-pixel pen paints one pixel beyond a QRect's width and height, so the size is reduced by
  // one to keep the frame inside. The dotted frame below sits one pixel further in on all sides.
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
  QPen dots(QApplication::palette().color(QPalette::WindowText), 1, Qt::DotLine);
  painter.setPen(dots);
  painter.drawRect(rect.adjusted(1, 1, -2, -2));
  painter.restore();
}

namespace {

// The raised (or, pressed, sunken) one-pixel edges of a small button.
void DrawButtonEdges(QPainter& painter, const QRect& rect, const QPalette& pal, bool pressed) {
  painter.setPen(pressed ? pal.color(QPalette::Dark) : pal.color(QPalette::Light));
  painter.drawLine(rect.topLeft(), rect.topRight());
  painter.drawLine(rect.topLeft(), rect.bottomLeft());
  // Drawn second, so this colour owns the top-right and bottom-left corners that both pairs of
  // lines share. The painter's pen stays changed for the caller.
  painter.setPen(pressed ? pal.color(QPalette::Light) : pal.color(QPalette::Shadow));
  painter.drawLine(rect.bottomLeft(), rect.bottomRight());
  painter.drawLine(rect.topRight(), rect.bottomRight());
}

}  // namespace

void DrawEllipsisButton(QPainter& painter, const QRect& rect, bool pressed, bool flat) {
  const QPalette pal = QApplication::palette();
  painter.fillRect(rect, pal.color(QPalette::Button));
  if (!flat) {
    DrawButtonEdges(painter, rect, pal, pressed);
  }
  // The squares scale with the button but never vanish. At width 17 the size is 2 and the total
  // 10, so they start 3, 7 and 11 pixels from the left edge.
  const int size = std::max(1, rect.width() / 8);
  const int total = 5 * size;  // three squares, two gaps
  int left = rect.left() + (rect.width() - total) / 2 + (pressed ? 1 : 0);
  const int top = rect.top() + (rect.height() - size) / 2 + (pressed ? 1 : 0);
  for (int i = 0; i < 3; ++i) {
    painter.fillRect(QRect(left, top, size, size), Qt::black);
    left += 2 * size;
  }
}

void DrawDropDownArrow(QPainter& painter, const QRect& rect, bool enabled, bool pressed) {
  const QPalette pal = QApplication::palette();
  painter.fillRect(rect, pal.color(QPalette::Button));
  DrawButtonEdges(painter, rect, pal, pressed);
  const QColor color = enabled ? pal.color(QPalette::ButtonText) : pal.color(QPalette::Disabled, QPalette::ButtonText);
  const int cx = rect.center().x() + (pressed ? 1 : 0), cy = rect.center().y() + (pressed ? 1 : 0);
  painter.setPen(color);
  // Four rows of 7, 5, 3 and 1 pixels make a triangle pointing down.
  for (int i = 0; i < 4; ++i) painter.drawLine(cx - 3 + i, cy - 1 + i, cx + 3 - i, cy - 1 + i);
}

// Walks from the object's own class up through its parents and ignores case, so a type can be
// recognised by name alone.
bool InheritsFromClassName(const TPersistent* object, std::string_view name) {
  if (!object) return false;
  for (const TClassInfo* c = &object->ClassType(); c; c = c->Parent())
    if (text::AsciiSameText(c->Name(), name)) return true;
  return false;
}

// The same walk over Qt's meta-objects. A class declared without Q_OBJECT does not appear under
// its own name, only under that of its nearest base that has one.
bool InheritsFromClassName(const QWidget* widget, std::string_view name) {
  if (!widget) return false;
  for (const QMetaObject* m = widget->metaObject(); m; m = m->superClass())
    if (text::AsciiSameText(m->className(), name)) return true;
  return false;
}

// Reaches the property through the IdcPublishedProperties interface, so the widget's class need
// not be known. A null widget, or one without the interface, gives false.
bool SetWidgetProperty(QWidget* widget, std::string_view name, const Variant& value) {
  auto* p = dynamic_cast<IdcPublishedProperties*>(widget);
  return p && p->SetPublishedProperty(name, value);
}

bool SetWidgetObject(QWidget* widget, std::string_view name, TComponent* value) {
  auto* p = dynamic_cast<IdcPublishedProperties*>(widget);
  return p && p->SetPublishedObject(name, value);
}

}  // namespace dc
