#pragma once
// Shared vocabulary of the data-set framework: states, field types, record
// fetch modes, bookmark flags, data events, the database error and its
// standard German messages.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/exception.h"

class TDataSet;
class TField;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
  dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};

enum TFieldType {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
  ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
  ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
  ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
  ftVariant, ftInterface, ftIDispatch, ftGuid
};

enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };

enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };

enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange, deReconcileError, deDisabledStateChange
};

enum TResyncModeItem { rmExact, rmCenter };
using TResyncMode = TEnumSet<TResyncModeItem>;

enum TLocateOption { loCaseInsensitive, loPartialKey };
using TLocateOptions = TEnumSet<TLocateOption>;

enum TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

enum TDataAction { daFail, daAbort, daRetry };

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// What a bookmark compare returns besides -1/0/1: the records differ but
// their keys are equal (the grid treats it as "same row").
constexpr int BookmarkEqualKey = 2;

// A bookmark is a copy of the bookmark bytes of a record buffer; empty = none.
using TBookmark = std::vector<std::byte>;
using TBookmarkStr = TBookmark;

// A record buffer as the framework hands it to a data set's hooks. The
// storage belongs to the framework; the span is valid until the buffer list
// is resized (open, close, buffer count change).
using TRecordBuffer = std::span<std::byte>;

TELVANTO_EXCEPTION(EDatabaseError, Exception);

// Raises EDatabaseError; with a named component the message is prefixed
// "Name: " as the platform does.
[[noreturn]] void DatabaseError(const std::string& message, const TComponent* component = nullptr);
[[noreturn]] void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args,
                                   const TComponent* component = nullptr);

// The framework's standard texts (Windows-1252). Patterns take %s arguments.
namespace data::msg {
inline constexpr const char* NotEditing = "Datenmenge weder im Editier- noch im Einf\xFCgemodus";
inline constexpr const char* DataSetOpen = "Aktion kann bei ge\xF6" "ffneter Datenmenge nicht durchgef\xFChrt werden";
inline constexpr const char* DataSetClosed = "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar";
inline constexpr const char* DataSetEmpty = "Operation bei leerer Datenmenge nicht ausf\xFChrbar";
inline constexpr const char* DataSetReadOnly = "Schreibgesch\xFCtzte Datenmenge kann nicht ver\xE4ndert werden";
inline constexpr const char* FieldReadOnly = "Feld '%s' kann nicht ver\xE4ndert werden";
inline constexpr const char* FieldNotFound = "Feld '%s' nicht gefunden";
inline constexpr const char* CircularDataLink = "Zirkul\xE4re Datenverbindungen sind nicht erlaubt";
inline constexpr const char* InvalidIntegerValue = "'%s' ist kein g\xFCltiger Integerwert f\xFCr Feld '%s'";
inline constexpr const char* InvalidFloatValue = "'%s' ist kein g\xFCltiger Gleitkommawert f\xFCr Feld '%s'";
inline constexpr const char* InvalidBoolValue = "'%s' ist kein g\xFCltiger boolescher Wert f\xFCr Feld '%s'";
inline constexpr const char* FieldRangeError = "%s ist kein g\xFCltiger Wert f\xFCr Feld '%s'. Der erlaubte Bereich ist %s bis %s";
inline constexpr const char* FieldAccessError = "Zugriff auf Feld '%s' als Typ %s nicht m\xF6glich";
inline constexpr const char* UnknownFieldType = "Feld '%s' ist von einem unbekannten Typ";
inline constexpr const char* DuplicateFieldName = "Doppelter Feldname '%s'";
inline constexpr const char* FieldIndexError = "Feldindex au\xDF" "erhalb des g\xFCltigen Bereichs";
inline constexpr const char* RecordNotFound = "Datensatz nicht gefunden";
inline constexpr const char* DataSourceChange = "DataSource kann nicht ge\xE4ndert werden";
inline constexpr const char* FieldRequired = "Feld '%s' mu\xDF einen Wert haben";
inline constexpr const char* LookupInfoError = "Lookup-Informationen f\xFCr Feld '%s' sind unvollst\xE4ndig";
inline constexpr const char* DataSetMissing = "Feld '%s' hat keine Datenmenge";
inline constexpr const char* NotCalcField = "Feld '%s' ist weder ein berechnetes noch ein Lookup-Feld";
inline constexpr const char* NotInHandlerState = "Operation im Zustand %s der Datenmenge nicht ausf\xFChrbar";
inline constexpr const char* FieldSizeMismatch = "Gr\xF6\xDF" "e von Feld '%s' stimmt nicht \xFC" "berein: %s erwartet";
}  // namespace data::msg

namespace data {
// Name of a field type as messages print it ("String", "Integer", ...).
const char* FieldTypeName(TFieldType type);
// Name of a state for diagnostics and tests ("dsBrowse").
const char* StateName(TDataSetState state);
}  // namespace data
