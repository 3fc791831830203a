/*
 * Reduces cp1252 names to ASCII search keys and keypad digits, and cleans or splits dial strings.
 * The functions share no state and build their results in new strings. An accented name has to
 * pass through NameToMatchCode before VanityDigits, which drops letters outside ASCII.
 */
#include "texttable/dial_string.h"

namespace {

// Replacement of a cp1252 letter outside ASCII; null when it is dropped.
const char* AccentReplacement(unsigned char c) {
  // À and à both give "A", but Ä gives "Ae" and ä gives "ae"; the difference disappears in
  // VanityDigits, which folds case.
  switch (c) {
    case 0xC0: case 0xC1: case 0xC2: case 0xE0: case 0xE1: case 0xE2: return "A";
    case 0xC4: return "Ae";
    case 0xC7: case 0xE7: return "C";
    case 0xC8: case 0xC9: case 0xCA: case 0xE8: case 0xE9: case 0xEA: return "E";
    case 0xCC: case 0xCD: case 0xCE: case 0xEC: case 0xED: case 0xEE: return "I";
    case 0xD2: case 0xD3: case 0xD4: case 0xF2: case 0xF3: case 0xF4: return "O";
    case 0xD6: return "Oe";
    case 0xD9: case 0xDA: case 0xDB: case 0xF9: case 0xFA: case 0xFB: return "U";
    case 0xDC: return "Ue";
    case 0xE4: return "ae";
    case 0xF6: return "oe";
    case 0xFC: return "ue";
    case 0xDF: return "ss";
    default: return nullptr;
  }
}

// Needs 'A' to 'Z', as the index is not checked: 'S' is 18 and gives '7'.
char KeypadDigit(char upper) {
  static constexpr char kPad[] = "22233344455566677778889999";
  return kPad[upper - 'A'];
}

}  // namespace

std::string NameToMatchCode(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
    } else if (c >= '2' && c <= '9') {
      if (!out.empty()) out += static_cast<char>(c);
    } else if (c >= 1 && c <= 32) {
      // Looks at the input, not at out: two blanks give one, but a blank after a tab is output
      // again.
      if (i == 0 || name[i - 1] != ' ') out += ' ';
    } else if (const char* r = AccentReplacement(c)) {
      out += r;
    }
  }
  return out;
}

std::string VanityDigits(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const char u = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch;
    if (u >= 'A' && u <= 'Z')
      out += KeypadDigit(u);
    else if (u >= '0' && u <= '9' && !out.empty())
      out += u;
  }
  return out;
}

std::string NormalizeNumber(std::string_view dialString) {
  std::string out;
  out.reserve(dialString.size());
  for (std::size_t i = 0; i < dialString.size(); ++i) {
    const char c = dialString[i];
    if (c == ':' || c == '@') {
      // "+49 30/12:5@x" becomes "493012:5@x".
      out.append(dialString.substr(i));
      break;
    }
    if (c >= '0' && c <= '9') out += c;
  }
  return out;
}

void SplitDialString(std::string_view dialString, std::string& number, std::string& subAddress,
                     std::string& suffix) {
  // The suffix is cut off first, so a ":" in it splits nothing: "12:34:5@a:b" gives "12", "34" and
  // "a:b", and the 5 is dropped.
  const std::size_t at = dialString.find('@');
  std::string_view head = dialString.substr(0, at);
  suffix = at == std::string_view::npos ? std::string() : std::string(dialString.substr(at + 1));
  const std::size_t c1 = head.find(':');
  number = std::string(head.substr(0, c1));
  if (c1 == std::string_view::npos) {
    subAddress.clear();
    return;
  }
  const std::size_t c2 = head.find(':', c1 + 1);
  subAddress = std::string(head.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1));
}
