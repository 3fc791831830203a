/*
 * Builds list error texts, replacing only the first "%d" with the index.
 */
#include "lists/template_list.h"

namespace lists {

std::string FormatListMessage(std::string_view fmt, int index) {
  std::string out;
  out.reserve(fmt.size() + 12);
  bool done = false;
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    // A "%" at the very end fails the bounds test and is copied.
    if (!done && fmt[i] == '%' && i + 1 < fmt.size() && fmt[i + 1] == 'd') {
      out += std::to_string(index);
      done = true;
      ++i;
    } else {
      out += fmt[i];
    }
  }
  return out;
}

}  // namespace lists
