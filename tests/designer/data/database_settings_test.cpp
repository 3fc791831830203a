// The SQL delimiter settings: presets, reading with their owner, custom
// values at run time, assignment.
#include <gtest/gtest.h>

#include "designer/data/database_settings.h"
#include "platform/component/class_builder.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/exception.h"

namespace {

// An owner that publishes its settings as the design engine does.
class TSettingsOwner : public TComponent {
  TV_CLASS(TSettingsOwner)
public:
  explicit TSettingsOwner(TComponent* owner) : TComponent(owner), settings_(this) {}
  TBRDatabaseSettings* SQLSettings() { return &settings_; }
  const TBRDatabaseSettings* SQLSettings() const { return &settings_; }

private:
  TBRDatabaseSettings settings_;
};

}  // namespace

const TClassInfo& TSettingsOwner::StaticClass() {
  using O = TSettingsOwner;
  static const TClassInfo info =
      component::ClassBuilder<O>("TSettingsOwner", &TComponent::StaticClass())
          .Object<TBRDatabaseSettings>("SQLSettings", [](const O& o) { return o.SQLSettings(); },
                                       [](O&, TBRDatabaseSettings*) {})  // streaming reads into the owned object
          .Build();
  return info;
}

namespace {

using Values = std::array<std::string, 9>;

Values Of(const TBRDatabaseSettings& s) {
  return {s.SQLFieldDelimiterLeft(), s.SQLFieldDelimiterRight(), s.SQLStringDelimiterLeft(),
          s.SQLStringDelimiterRight(), s.SQLTableDelimiterLeft(), s.SQLTableDelimiterRight(),
          s.SQLDateDelimiterLeft(), s.SQLDateDelimiterRight(), s.SQLWildcard()};
}

void Read(TSettingsOwner& owner, const std::string& body) {
  const std::string text = "object Owner1: TSettingsOwner\r\n" + body + "end\r\n";
  TMemoryStream binary(component::TextToBinary(text));
  component::ReadComponentFromStream(binary, &owner);
}

TEST(DatabaseSettings, PresetsFillTheStrings) {
  struct Case {
    TBRDDatabaseDelimiterType type;
    Values values;
  };
  const Case cases[] = {
      {delNoQuotes, {"", "", "'", "'", "'", "'", "'", "'", "%"}},
      {delSingleQuotes, {"'", "'", "'", "'", "'", "'", "'", "'", "%"}},
      {delDoubleQuotes, {"\"", "\"", "\"", "\"", "\"", "\"", "\"", "\"", "%"}},
      {delOracle, {"\"", "\"", "'", "'", "\"", "\"", "'", "'", "%"}},
      {delAccess, {"[", "]", "\"", "\"", "[", "]", "#", "#", "*"}},
      {delInterbase, {"", "", "'", "'", "", "", "'", "'", "%"}},
  };
  TBRDatabaseSettings s;
  EXPECT_EQ(s.DelimiterType(), delCustom);
  EXPECT_EQ(Of(s), Values{});
  for (const Case& k : cases) {
    s.SetDelimiterType(k.type);
    EXPECT_EQ(s.DelimiterType(), k.type);
    EXPECT_EQ(Of(s), k.values) << static_cast<int>(k.type);
  }
  // Custom at run time keeps the strings; a string off the preset turns it custom.
  s.SetDelimiterType(delCustom);
  EXPECT_EQ(Of(s), cases[5].values);
  s.SetDelimiterType(delOracle);
  s.SetSQLFieldDelimiterLeft("\"");  // the preset's own value
  EXPECT_EQ(s.DelimiterType(), delOracle);
  s.SetSQLWildcard("*");
  EXPECT_EQ(s.DelimiterType(), delCustom);
  EXPECT_EQ(s.SQLWildcard(), "*");
  EXPECT_EQ(s.SQLFieldDelimiterLeft(), "\"");
}

TEST(DatabaseSettings, StreamsReadWithTheirOwner) {
  auto owner = component::MakeOwned<TSettingsOwner>();
  // The preset's strings after the type keep the type.
  Read(*owner,
       "  SQLSettings.DelimiterType = delAccess\r\n"
       "  SQLSettings.SQLFieldDelimiterLeft = '['\r\n"
       "  SQLSettings.SQLFieldDelimiterRight = ']'\r\n"
       "  SQLSettings.SQLStringDelimiterLeft = '\"'\r\n"
       "  SQLSettings.SQLDateDelimiterLeft = '#'\r\n"
       "  SQLSettings.SQLWildcard = '*'\r\n");
  EXPECT_EQ(owner->SQLSettings()->DelimiterType(), delAccess);
  EXPECT_EQ(Of(*owner->SQLSettings()), (Values{"[", "]", "\"", "\"", "[", "]", "#", "#", "*"}));
  // One string changed: custom, with that string and the other preset strings.
  Read(*owner,
       "  SQLSettings.DelimiterType = delAccess\r\n"
       "  SQLSettings.SQLWildcard = '%'\r\n");
  EXPECT_EQ(owner->SQLSettings()->DelimiterType(), delCustom);
  EXPECT_EQ(Of(*owner->SQLSettings()), (Values{"[", "]", "\"", "\"", "[", "]", "#", "#", "%"}));
  // A stored custom type starts from empty strings: only the stored ones hold.
  Read(*owner,
       "  SQLSettings.DelimiterType = delCustom\r\n"
       "  SQLSettings.SQLTableDelimiterLeft = '`'\r\n");
  EXPECT_EQ(owner->SQLSettings()->DelimiterType(), delCustom);
  EXPECT_EQ(Of(*owner->SQLSettings()), (Values{"", "", "", "", "`", "", "", "", ""}));
  // Written and read back.
  owner->SQLSettings()->SetDelimiterType(delOracle);
  owner->SQLSettings()->SetSQLDateDelimiterRight("!");
  TMemoryStream out;
  component::WriteComponentToStream(out, owner.get());
  out.SetPosition(0);
  auto copy = component::MakeOwned<TSettingsOwner>();
  component::ReadComponentFromStream(out, copy.get());
  EXPECT_EQ(copy->SQLSettings()->DelimiterType(), delCustom);
  EXPECT_EQ(Of(*copy->SQLSettings()), Of(*owner->SQLSettings()));
}

TEST(DatabaseSettings, AssignCopiesAsItIs) {
  TBRDatabaseSettings a, b;
  a.SetDelimiterType(delAccess);
  a.SetSQLWildcard("?");
  b.SetDelimiterType(delDoubleQuotes);
  b.Assign(&a);
  EXPECT_EQ(b.DelimiterType(), delCustom);
  EXPECT_EQ(Of(b), Of(a));
  // The type comes across without the preset rule.
  TBRDatabaseSettings c;
  c.SetDelimiterType(delInterbase);
  c.SetSQLWildcard("%");
  TBRDatabaseSettings d;
  d.Assign(&c);
  EXPECT_EQ(d.DelimiterType(), delInterbase);
  // Any other source is refused.
  TPersistent other;
  EXPECT_THROW(d.Assign(&other), EConvertError);
  EXPECT_EQ(d.DelimiterType(), delInterbase);
}

}  // namespace
