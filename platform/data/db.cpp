/*
 * Raises database errors, with the pattern variant formatting its text and then going through the
 * plain one, and turns field types and states into printable names by table lookup.
 */
#include "platform/data/db.h"

#include "platform/format.h"

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component && !component->Name().empty()) throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

void DatabaseErrorFmt(std::string_view pattern, std::initializer_list<std::string_view> args,
                      const TComponent* component) {
  DatabaseError(FormatMessage(pattern, args), component);
}

namespace data {

const char* FieldTypeName(TFieldType type) {
  // Indexed by the enum's value, so the order must match TFieldType: ftWord is 4 and yields
  // "Word".
  static const char* const names[] = {
      "Unknown", "String", "SmallInt", "Integer", "Word", "Boolean", "Float", "Currency",
      "BCD", "Date", "Time", "DateTime", "Bytes", "VarBytes", "AutoInc", "Blob", "Memo",
      "Graphic", "FmtMemo", "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor", "FixedChar",
      "WideString", "Largeint", "ADT", "Array", "Reference", "DataSet", "OraBlob", "OraClob",
      "Variant", "Interface", "IDispatch", "Guid"};
  // The unsigned cast makes a negative value huge, so one upper-bound test rejects both ends.
  const auto i = static_cast<std::size_t>(type);
  return i < std::size(names) ? names[i] : "Unknown";
}

const char* StateName(TDataSetState state) {
  // Must keep the order of TDataSetState; a state inserted there but not here shifts every later
  // name.
  static const char* const names[] = {
      "dsInactive", "dsBrowse", "dsEdit", "dsInsert", "dsSetKey", "dsCalcFields", "dsFilter",
      "dsNewValue", "dsOldValue", "dsCurValue", "dsBlockRead", "dsInternalCalc", "dsOpening"};
  const auto i = static_cast<std::size_t>(state);
  return i < std::size(names) ? names[i] : "?";
}

}  // namespace data
