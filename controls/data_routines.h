#pragma once
// Shared routines of the data-aware controls: value matching, finding a
// record by a field value, the per-field lists a component may publish
// (PictureMasks, ControlType, Selected), properties by name, and small
// drawing and numeric helpers. None keeps state between calls.
//
// Our data sets publish none of the looked-up lists; a component that does
// publishes a TStrings property of that name (platform/component/typinfo.h).

#include <QRect>

#include <string>
#include <string_view>
#include <vector>

#include "platform/variant.h"

class QFontMetrics;
class QPainter;
class QWidget;
class TComponent;
class TDataSet;
class TField;
class TPersistent;
class TStrings;

namespace dc {

// Match types.
enum TdcMatchType : unsigned char { mtExact = 0, mtPartialStart = 1, mtAnywhere = 2 };

// Not case-sensitive: text is upper-cased (cp1252) and value must already be.
bool MatchValue(std::string_view text, std::string_view value, int matchType, bool caseSensitive);
// The same over the whole text of a memo field (value at most 255 characters).
bool MatchMemoValue(TField* field, std::string_view value, bool caseSensitive, int matchType);

bool IsRichTextField(TField* field, bool checkContent);
bool IsComboKind(std::string_view kind);
bool IsCalcOrLookup(const TField* field);
bool NeedsDataSetScan(const TField* field);
bool HasField(const TDataSet* dataSet, std::string_view fieldName);

// Scans the data set for the value (see MatchValue); FromFirst starts at the
// first record, else after the current one. Not found: the data set returns
// to where it was. A missing field shows the warning "Field <name> not found."
bool FindValue(TDataSet* dataSet, const std::string& fieldName, const std::string& value, int matchType,
               bool caseSensitive, bool fromFirst);
bool FindRecordByValue(TDataSet* dataSet, const std::string& value, const std::string& fieldName,
                       bool caseSensitive, int matchType);

// The strings a component publishes under name, or nullptr.
TStrings* PublishedStrings(const TPersistent* component, std::string_view name);
// A published Boolean; def when the component has no such property.
bool PublishedBool(const TPersistent* component, std::string_view name, bool def);

// PictureMasks: field, tab, mask, tab, "T"/"F" auto-fill, tab, "T"/"F" use in
// the grid. Without an entry: empty mask, both flags on.
void ReadFieldPicture(const TPersistent* component, std::string_view fieldName, bool useEngine,
                      std::string& mask, bool& autoFill, bool& useMask);
// keep*: take that part from the existing entry. An empty resulting mask
// deletes the entry; without an entry a non-empty mask is appended.
void WriteFieldPicture(TPersistent* component, std::string_view fieldName, std::string mask, bool keepMask,
                       bool keepAutoFill, bool keepUseMask, bool autoFill, bool useMask);
// ControlType: field;kind;params. The last entry for the field wins.
void ControlTypeOf(const TPersistent* component, std::string_view fieldName, std::string& kind,
                   std::string& params);
// Selected: the first entry whose first tab token equals fieldName (upper case).
bool FindSelectedEntry(const std::vector<std::string>& list, std::string_view fieldName, int& index);
void SelectedFromFields(TDataSet* dataSet, std::vector<std::string>& list);
void FieldsFromSelected(TDataSet* dataSet, const std::vector<std::string>& list);
void RemoveStaleFieldEntries(TDataSet* dataSet, std::vector<std::string>& a, std::vector<std::string>* b,
                             std::vector<std::string>* c);

std::string BoolToTF(bool flag);
int ScaleByPixelsPerInch(int value, int pixelsPerInch);
inline int MaxInt2(int a, int b) { return a > b ? a : b; }
inline int MinInt2(int a, int b) { return a < b ? a : b; }
// The work area of the screen holding the point (the primary screen by default).
QRect DesktopWorkArea(const QWidget* near = nullptr);
// One line of text (plus two borders and 3 pixels) fills the height.
bool OneLineFits(const QFontMetrics& metrics, const QRect& rect);
// Draws text in rect shifted by (x, y) with the alignment (0 left, 1 right,
// 2 centre) and the flag bits of the original (0x10: keep the background,
// bit 0: prefixes, bit 1: end ellipsis, bit 2: word break unless one line fits).
void DrawEditText(QPainter& painter, const QRect& rect, int x, int flags, int alignment, const QString& text,
                  int y);
void DrawFocusFrame(QPainter& painter, const QRect& rect);
void DrawEllipsisButton(QPainter& painter, const QRect& rect, bool pressed, bool flat);
void DrawDropDownArrow(QPainter& painter, const QRect& rect, bool enabled, bool pressed);
// An ancestor class of the component has that name (without case).
bool InheritsFromClassName(const TPersistent* object, std::string_view name);
bool InheritsFromClassName(const QWidget* widget, std::string_view name);

}  // namespace dc

// Properties by name on this folder's widgets (the grid sets DataSource,
// DataField, BorderStyle ... on the controls it borrows).
class IdcPublishedProperties {
public:
  virtual ~IdcPublishedProperties() = default;
  // False when the widget has no such property (or it has another type).
  virtual bool SetPublishedProperty(std::string_view name, const Variant& value) = 0;
  virtual bool SetPublishedObject(std::string_view name, TComponent* value) = 0;
};

namespace dc {
bool SetWidgetProperty(QWidget* widget, std::string_view name, const Variant& value);
bool SetWidgetObject(QWidget* widget, std::string_view name, TComponent* value);
}  // namespace dc
