#pragma once
// The delimiters of one SQL dialect, with presets for six dialects. The
// design engine and its host dialog each own one as their published
// SQLSettings; it is streamed with its owner's form.

#include <array>
#include <string>

#include "platform/component/component.h"

enum class TBRDDatabaseDelimiterType : int {
  delCustom, delNoQuotes, delSingleQuotes, delDoubleQuotes, delOracle, delAccess, delInterbase
};
using enum TBRDDatabaseDelimiterType;

namespace component {
const TEnumInfo& DatabaseDelimiterTypeInfo();
}

class TBRDatabaseSettings : public TPersistent {
  TV_CLASS(TBRDatabaseSettings)
public:
  // owner: the component whose loading state decides how a custom type is
  // read (may be null).
  explicit TBRDatabaseSettings(TComponent* owner = nullptr);

  // Published, in stream order. Any type but delCustom copies its preset
  // into the nine strings; delCustom clears them while the owner is being
  // loaded and leaves them alone otherwise. A string that differs from the
  // current type's preset turns the type into delCustom.
  TBRDDatabaseDelimiterType DelimiterType() const { return type_; }
  void SetDelimiterType(TBRDDatabaseDelimiterType value);
  const std::string& SQLFieldDelimiterLeft() const { return values_[0]; }
  void SetSQLFieldDelimiterLeft(const std::string& v) { SetValue(0, v); }
  const std::string& SQLFieldDelimiterRight() const { return values_[1]; }
  void SetSQLFieldDelimiterRight(const std::string& v) { SetValue(1, v); }
  const std::string& SQLStringDelimiterLeft() const { return values_[2]; }
  void SetSQLStringDelimiterLeft(const std::string& v) { SetValue(2, v); }
  const std::string& SQLStringDelimiterRight() const { return values_[3]; }
  void SetSQLStringDelimiterRight(const std::string& v) { SetValue(3, v); }
  const std::string& SQLTableDelimiterLeft() const { return values_[4]; }
  void SetSQLTableDelimiterLeft(const std::string& v) { SetValue(4, v); }
  const std::string& SQLTableDelimiterRight() const { return values_[5]; }
  void SetSQLTableDelimiterRight(const std::string& v) { SetValue(5, v); }
  const std::string& SQLDateDelimiterLeft() const { return values_[6]; }
  void SetSQLDateDelimiterLeft(const std::string& v) { SetValue(6, v); }
  const std::string& SQLDateDelimiterRight() const { return values_[7]; }
  void SetSQLDateDelimiterRight(const std::string& v) { SetValue(7, v); }
  const std::string& SQLWildcard() const { return values_[8]; }
  void SetSQLWildcard(const std::string& v) { SetValue(8, v); }

  // From another settings object: the type and the strings as they are;
  // any other source is refused.
  void Assign(const TPersistent* source) override;
  TPersistent* GetOwner() const override { return owner_; }

private:
  void SetValue(std::size_t index, const std::string& value);
  TComponent* owner_;
  TBRDDatabaseDelimiterType type_ = delCustom;
  std::array<std::string, 9> values_;
};
