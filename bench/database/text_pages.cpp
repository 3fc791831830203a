/*
 * Fills a zeroed page with generated record lines, each ended by CR LF, starting at a row number
 * worked out from the page index.
 */
#include "text_pages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bench/support/phone_log.h"
#include "database/store/file_format.h"

namespace bench_data {

std::vector<std::uint8_t> TextPage(std::uint32_t index) {
  std::vector<std::uint8_t> page(database::kPageSize, 0);
  const bool phoneBook = index % 4 == 3;
  // About fifty phone-log rows or eighty phone-book rows fill a page.
  std::uint64_t row = static_cast<std::uint64_t>(index) * (phoneBook ? 80 : 52);
  std::size_t pos = 24;
  while (pos < page.size()) {
    const std::string line =
        RecordLine(phoneBook ? PhoneBookRow(row) : PhoneLogRow(row)) + "\r\n";
    // The last line is cut where the page ends; the next page starts at its own computed row.
    const std::size_t n = std::min(line.size(), page.size() - pos);
    std::memcpy(page.data() + pos, line.data(), n);
    pos += n;
    ++row;
  }
  return page;
}

}  // namespace bench_data
