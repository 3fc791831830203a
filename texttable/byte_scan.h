#pragma once
// The first of two bytes in a text, sixteen bytes at a time where SSE2 is
// there: the scans for line ends and field ends of the text tables.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace texttable {

// The first a or b at or after pos (the end of text when there is none).
inline std::size_t FindEither(std::string_view text, std::size_t pos, char a, char b) {
  const std::size_t n = text.size();
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  while (pos + 16 <= n) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
    const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)));
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  while (pos < n && text[pos] != a && text[pos] != b) ++pos;
  return pos;
}

}  // namespace texttable
