#include "platform/message_text.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/exception.h"

// The carrier gives its forms only by name: a routine that takes a string
// cannot be handed a message and drop its exact form unnoticed.
static_assert(!std::is_convertible_v<TMessageText, std::string>);
static_assert(!std::is_convertible_v<const TMessageText&, const std::string&>);
static_assert(!std::is_convertible_v<TMessageText, const char*>);

// Engine text as it is, a text made in UTF-8 exactly as made, each with the
// other form beside it, and an exception that keeps either as raised.
TEST(MessageText, EachFormComesOutAsMadeWhateverItWasMadeFrom) {
  const std::string lodz = "\xC5\x81\xC3\xB3" "d\xC5\xBA";  // Łódź
  struct Case {
    const char* name;
    TMessageText text;
    std::string cp1252, utf8;
    bool madeInUtf8;
  };
  const Case cases[] = {
      {"engine text", TMessageText(std::string("Gr\xF6\xDF" "e")), "Gr\xF6\xDF" "e", "Gr\xC3\xB6\xC3\x9F" "e", false},
      {"a literal", "Datei fehlt", "Datei fehlt", "Datei fehlt", false},
      {"made in UTF-8", TMessageText::FromUtf8(lodz + " (2).pdf"), "?\xF3" "d? (2).pdf", lodz + " (2).pdf", true},
      {"made in UTF-8, all in the code page", TMessageText::FromUtf8("B\xC3\xBCro"), "B\xFCro", "B\xC3\xBCro", true},
      {"none", TMessageText(), "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text.Cp1252(), c.cp1252);
    EXPECT_EQ(c.text.Utf8(), c.utf8);
    EXPECT_EQ(c.text.MadeInUtf8(), c.madeInUtf8);
    try {
      throw EFOpenError(c.text);
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.cp1252);
      EXPECT_STREQ(e.what(), c.cp1252.c_str());
      EXPECT_EQ(e.Text().Utf8(), c.utf8);
      EXPECT_EQ(ExceptionText(e).Utf8(), c.utf8);
    }
  }
}
