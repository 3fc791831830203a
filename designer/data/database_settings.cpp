/*
 * Keeps a dialect type and nine delimiter strings in step with each other. Choosing a type copies
 * its preset row over the strings; changing one string compares it with the current type's row and
 * may turn the type into delCustom. The published property list drives loading, where the type
 * arrives before the strings it governs.
 */
#include "designer/data/database_settings.h"

#include "platform/component/class_builder.h"

namespace {

using TPreset = std::array<const char*, 9>;

// Field, string, table and date delimiters (left, right) and the wildcard;
// the custom row is the comparison row while the type is custom already.
const TPreset& Preset(TBRDDatabaseDelimiterType type) {
  // Rows stand in enum order and columns in the order of values_. delAccess is 5, so it picks the
  // sixth row, whose column 8 gives the wildcard "*".
  static const TPreset presets[] = {
      {"'", "'", "'", "'", "'", "'", "'", "'", "%"},                 // delCustom
      {"", "", "'", "'", "'", "'", "'", "'", "%"},                   // delNoQuotes
      {"'", "'", "'", "'", "'", "'", "'", "'", "%"},                 // delSingleQuotes
      {"\"", "\"", "\"", "\"", "\"", "\"", "\"", "\"", "%"},         // delDoubleQuotes
      {"\"", "\"", "'", "'", "\"", "\"", "'", "'", "%"},             // delOracle
      {"[", "]", "\"", "\"", "[", "]", "#", "#", "*"},               // delAccess
      {"", "", "'", "'", "", "", "'", "'", "%"},                     // delInterbase
  };
  const auto index = static_cast<std::size_t>(type);
  // A value outside the enum falls back on the custom row; a negative one becomes a huge index
  // through the cast and lands there too.
  return presets[index < std::size(presets) ? index : 0];
}

}  // namespace

namespace component {
const TEnumInfo& DatabaseDelimiterTypeInfo() {
  static const TEnumInfo info{"TBRDDatabaseDelimiterType",
                              {"delCustom", "delNoQuotes", "delSingleQuotes", "delDoubleQuotes", "delOracle",
                               "delAccess", "delInterbase"}};
  return info;
}
}  // namespace component

const TClassInfo& TBRDatabaseSettings::StaticClass() {
  using S = TBRDatabaseSettings;
  // DelimiterType has to stay ahead of the strings: while the owner loads, delCustom clears all
  // nine, which would wipe any string read before it.
  static const TClassInfo info =
      component::ClassBuilder<S>("TBRDatabaseSettings", &TPersistent::StaticClass())
          .Enum("DelimiterType", &S::DelimiterType, &S::SetDelimiterType, component::DatabaseDelimiterTypeInfo())
          .Str("SQLFieldDelimiterLeft", &S::SQLFieldDelimiterLeft, &S::SetSQLFieldDelimiterLeft)
          .Str("SQLFieldDelimiterRight", &S::SQLFieldDelimiterRight, &S::SetSQLFieldDelimiterRight)
          .Str("SQLStringDelimiterLeft", &S::SQLStringDelimiterLeft, &S::SetSQLStringDelimiterLeft)
          .Str("SQLStringDelimiterRight", &S::SQLStringDelimiterRight, &S::SetSQLStringDelimiterRight)
          .Str("SQLTableDelimiterLeft", &S::SQLTableDelimiterLeft, &S::SetSQLTableDelimiterLeft)
          .Str("SQLTableDelimiterRight", &S::SQLTableDelimiterRight, &S::SetSQLTableDelimiterRight)
          .Str("SQLDateDelimiterLeft", &S::SQLDateDelimiterLeft, &S::SetSQLDateDelimiterLeft)
          .Str("SQLDateDelimiterRight", &S::SQLDateDelimiterRight, &S::SetSQLDateDelimiterRight)
          .Str("SQLWildcard", &S::SQLWildcard, &S::SetSQLWildcard)
          .Build();
  return info;
}

TBRDatabaseSettings::TBRDatabaseSettings(TComponent* owner) : owner_(owner) {}

void TBRDatabaseSettings::SetDelimiterType(TBRDDatabaseDelimiterType value) {
  type_ = value;
  if (value != delCustom) {
    const TPreset& preset = Preset(value);
    for (std::size_t i = 0; i < values_.size(); ++i) values_[i] = preset[i];
  } else if (owner_ && owner_->IsLoading()) {
    // A stored custom type is followed by its strings.
    for (std::string& v : values_) v.clear();
  }
}

void TBRDatabaseSettings::SetValue(std::size_t index, const std::string& value) {
  // Under delAccess, setting the wildcard to "%" differs from "*", so the type becomes delCustom
  // while the other eight strings keep their values. The reverse does not happen: strings that
  // come to match a preset leave a custom type custom.
  if (value != Preset(type_)[index]) type_ = delCustom;
  values_[index] = value;
}

// Copies the members directly rather than through the setters, so custom strings arrive unchanged
// even while the owner loads. owner_ stays as it was.
void TBRDatabaseSettings::Assign(const TPersistent* source) {
  if (const auto* other = component::DynamicCast<TBRDatabaseSettings>(source)) {
    type_ = other->type_;
    values_ = other->values_;
    return;
  }
  TPersistent::Assign(source);
}
