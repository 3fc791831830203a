#include "lists/field_escape.h"

std::string EscapeFieldText(std::string_view value) {
  std::string out;
  out.reserve(value.size() + value.size() / 8);
  AppendEscapedField(out, value);
  return out;
}

void AppendEscapedField(std::string& out, std::string_view value, bool loneLineFeedAsBreak) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    switch (c) {
      case '\t':
        out += "\\T";
        break;
      case '\r':
        if (i + 1 < value.size() && value[i + 1] == '\n') {
          out += "\\N";
          ++i;
        } else {
          out += "\\C";
        }
        break;
      case '\n':
        if (loneLineFeedAsBreak)
          out += "\\N";
        else
          out += c;
        break;
      case ',':
        out += "\\,";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
}

std::string TakeEscapedField(std::string_view& line) {
  std::string value;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (i < n) {
    const char c = line[i];
    if (c == ',') {
      line.remove_prefix(i + 1);
      return value;
    }
    if (c == '\\' && i + 1 < n) {
      const char e = line[i + 1];
      const char* decoded = nullptr;
      switch (e) {
        case ',': decoded = ","; break;
        case 'C': decoded = "\r"; break;
        case 'N': decoded = "\r\n"; break;
        case 'T': decoded = "\t"; break;
        case '\\': decoded = "\\"; break;
        default: break;
      }
      if (decoded) {
        value += decoded;
        i += 2;
        continue;
      }
    }
    value += c;
    ++i;
  }
  line = std::string_view();
  return value;
}

std::string TakeEscapedField(std::string& line) {
  std::string_view rest(line);
  std::string value = TakeEscapedField(rest);
  line.erase(0, line.size() - rest.size());
  return value;
}
