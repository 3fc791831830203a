/*
 * Converts text between Windows-1252, UTF-8 and UTF-16 one character at a time, and compares,
 * folds, trims and splits byte strings. Both directions of the code page rest on kHighRow: a
 * forward lookup by byte, and a reverse search through HighRowIndex. Locale-aware comparison runs
 * through compareCollated, which reads weights from a table built on first use and shared from
 * then on. The strict decodeUtf8 also serves as the validity test, so choosing an encoding for
 * files and stored paths agrees with how their bytes are decoded. Case folding and collation work
 * on single cp1252 bytes and must not be given UTF-8.
 */
#include "platform/text.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// The 32 code points of cp1252's 0x80-0x9F row; the five undefined bytes
// map to the C1 control of the same value so that every byte round-trips.
constexpr char32_t kHighRow[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// Writes the shortest form for the size of u and does not check for surrogates or values above
// U+10FFFF, so the caller must pass a real character. Example: U+20AC takes the three-byte branch
// and gives E2 82 AC.
void appendUtf8(std::string& out, char32_t u) {
  if (u < 0x80) {
    out += static_cast<char>(u);
  } else if (u < 0x800) {
    out += static_cast<char>(0xC0 | (u >> 6));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else if (u < 0x10000) {
    out += static_cast<char>(0xE0 | (u >> 12));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (u >> 18));
    out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (u & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed input (bad lead
// byte, truncated or overlong sequence, surrogate) yields U+FFFD for one byte.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // min is the smallest code point that needs len bytes. A smaller result means an overlong form:
  // C0 80 decodes to 0, which is below 0x80, and is refused further down.
  int len = 0;
  char32_t u = 0;
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2; u = b0 & 0x1F; min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3; u = b0 & 0x0F; min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4; u = b0 & 0x07; min = 0x10000;
  } else {
    ++i;
    return 0xFFFD;
  }
  // Tested before any continuation byte is read, so that s[i + k] below stays inside the view.
  if (i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    u = (u << 6) | (b & 0x3F);
  }
  // Stepping over one byte only lets decoding pick up again at the very next byte. The encoded
  // surrogate ED A0 80 therefore yields three U+FFFD, because A0 and 80 are no lead bytes either.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return u;
}

// Reverse table for the high row, built once.
struct HighRowIndex {
  // Pairs of code point and byte. The five undefined bytes are in it too, so U+0081 finds 0x81
  // again and the round trip holds.
  std::array<std::pair<char32_t, unsigned char>, 32> entries{};
  HighRowIndex() {
    for (int k = 0; k < 32; ++k) entries[k] = {kHighRow[k], static_cast<unsigned char>(0x80 + k)};
  }
  // A linear search is enough for 32 entries. The result is -1 when the character is not in the
  // row, which UnicodeToCp1252 turns into '?'.
  int find(char32_t u) const {
    for (const auto& [cp, byte] : entries)
      if (cp == u) return byte;
    return -1;
  }
};

// Built at the first call; the language guarantees that a local static is initialised once even
// when several threads arrive together.
const HighRowIndex& highRow() {
  static const HighRowIndex index;
  return index;
}

// Upper and lower case lie 0x20 apart in ASCII and in the Latin-1 letters. 0xF7 (÷) is left out
// because 0xD7 (×) is not its capital. ÿ needs its own case, since 0xFF - 0x20 would be 0xDF, the
// ß; ß itself lies below the range and stays.
unsigned char ansiUpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

// Mirror of ansiUpperByte: a letter pair added to one must be added to the other. 0xD7 (×) is
// skipped for the same reason as ÷ there.
unsigned char ansiLowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

// German collation in the style of the Windows word sort: first the base
// letters (umlauts and accented letters weigh as their base letter, "ß" as
// "ss"), then the accents, then the case (lower before upper). Symbols sort
// before digits, digits before letters.
struct CollationEntry {
  // A weight of 0 means "none" and is skipped by PrimaryCursor, so each real weight has to start
  // at 1 or higher.
  std::uint16_t primary[2];  // second weight only for expansions (ß, æ, œ)
  std::uint8_t secondary;   // accent class
  std::uint8_t tertiary;    // 0 lower / no case, 1 upper
};

// Gives each byte its three weights. The symbols are numbered first, the digits and letters next,
// and the accented bytes last, because they overwrite the symbol weight they got in the first
// pass.
struct CollationTable {
  std::array<CollationEntry, 256> e{};
  CollationTable() {
    constexpr std::uint16_t kDigitBase = 300;
    constexpr std::uint16_t kLetterBase = 400;  // 'a' .. 'z' -> 400 .. 425
    auto letter = [&](char base) -> std::uint16_t {
      return static_cast<std::uint16_t>(kLetterBase + (AsciiLowerChar(base) - 'a'));
    };
    // Symbols keep their byte order among themselves.
    std::uint16_t next = 1;
    for (int c = 0; c < 256; ++c) e[c] = {{0, 0}, 0, 0};
    auto isAlnumByte = [](int c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    // 194 bytes are neither ASCII digits nor ASCII letters, so these weights run from 1 to 194 and
    // stay below kDigitBase. More ranges or a lower base must keep the three bands apart.
    for (int c = 0; c < 256; ++c)
      if (!isAlnumByte(c)) e[c].primary[0] = next++;
    for (int c = '0'; c <= '9'; ++c) e[c] = {{static_cast<std::uint16_t>(kDigitBase + c - '0'), 0}, 0, 0};
    for (int c = 'a'; c <= 'z'; ++c) {
      e[c] = {{letter(static_cast<char>(c)), 0}, 0, 0};
      e[c - 0x20] = {{letter(static_cast<char>(c)), 0}, 0, 1};
    }
    // Accent classes.
    enum : std::uint8_t { Grave = 1, Acute, Circ, Tilde, Diaer, Ring, Cedil, Stroke, Caron, Lig, Sup, Ord };
    // Without base2 the second weight stays 0 and the byte counts as one letter. With it the byte
    // counts as two: 'ß' gets the weight of 's' twice.
    auto set = [&](int byte, char base, std::uint8_t accent, bool upper, char base2 = 0) {
      e[byte] = {{letter(base), static_cast<std::uint16_t>(base2 ? letter(base2) : 0)}, accent,
                 static_cast<std::uint8_t>(upper ? 1 : 0)};
    };
    // Sets a capital and its small letter 0x20 above it. This holds for 0xC0 to 0xDE only; ß, ÿ
    // and the letters of the 0x80 row have no partner at that distance and are set singly below.
    auto pair = [&](int upperByte, char base, std::uint8_t accent, char base2 = 0) {
      set(upperByte, base, accent, true, base2);
      set(upperByte + 0x20, base, accent, false, base2);
    };
    pair(0xC0, 'a', Grave); pair(0xC1, 'a', Acute); pair(0xC2, 'a', Circ); pair(0xC3, 'a', Tilde);
    pair(0xC4, 'a', Diaer); pair(0xC5, 'a', Ring); pair(0xC6, 'a', Lig, 'e'); pair(0xC7, 'c', Cedil);
    pair(0xC8, 'e', Grave); pair(0xC9, 'e', Acute); pair(0xCA, 'e', Circ); pair(0xCB, 'e', Diaer);
    pair(0xCC, 'i', Grave); pair(0xCD, 'i', Acute); pair(0xCE, 'i', Circ); pair(0xCF, 'i', Diaer);
    pair(0xD0, 'd', Stroke); pair(0xD1, 'n', Tilde); pair(0xD2, 'o', Grave); pair(0xD3, 'o', Acute);
    pair(0xD4, 'o', Circ); pair(0xD5, 'o', Tilde); pair(0xD6, 'o', Diaer); pair(0xD8, 'o', Stroke);
    pair(0xD9, 'u', Grave); pair(0xDA, 'u', Acute); pair(0xDB, 'u', Circ); pair(0xDC, 'u', Diaer);
    pair(0xDD, 'y', Acute); pair(0xDE, 't', Lig, 'h');
    set(0xDF, 's', Lig, false, 's');  // ß
    set(0x8A, 's', Caron, true); set(0x9A, 's', Caron, false);
    set(0x8C, 'o', Lig, true, 'e'); set(0x9C, 'o', Lig, false, 'e');
    set(0x8E, 'z', Caron, true); set(0x9E, 'z', Caron, false);
    set(0x9F, 'y', Diaer, true); set(0xFF, 'y', Diaer, false);
    set(0x83, 'f', Stroke, false);
    set(0xAA, 'a', Ord, false); set(0xBA, 'o', Ord, false);
    // Superscript digits weigh as their digit and differ only in the accent class, so "m²" comes
    // right after "m2" and before "m3".
    e[0xB9] = {{static_cast<std::uint16_t>(kDigitBase + 1), 0}, Sup, 0};
    e[0xB2] = {{static_cast<std::uint16_t>(kDigitBase + 2), 0}, Sup, 0};
    e[0xB3] = {{static_cast<std::uint16_t>(kDigitBase + 3), 0}, Sup, 0};
  }
  static char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }
};

const CollationTable& collation() {
  static const CollationTable table;
  return table;
}

int sign(int v) { return (v > 0) - (v < 0); }

// Walks the primary weights of a text, expansions included.
class PrimaryCursor {
public:
  // Keeps a view and a reference, so both the text and the table must outlive the cursor.
  PrimaryCursor(std::string_view s, const CollationTable& t) : s_(s), t_(t) {}
  // Next weight, or -1 at the end.
  int Next() {
    while (pos_ < s_.size()) {
      const auto& entry = t_.e[static_cast<unsigned char>(s_[pos_])];
      // sub_ stays on the same byte until its weights are used up. 'ß' returns 418 on two calls;
      // on the third, sub_ is 2 and the loop moves to the next byte.
      if (sub_ < 2 && entry.primary[sub_] != 0) return entry.primary[sub_++];
      ++pos_;
      sub_ = 0;
    }
    return -1;
  }

private:
  std::string_view s_;
  const CollationTable& t_;
  std::size_t pos_ = 0;
  int sub_ = 0;
};

int comparePrimary(std::string_view a, std::string_view b, const CollationTable& t) {
  PrimaryCursor ca(a, t), cb(b, t);
  for (;;) {
    const int wa = ca.Next();
    const int wb = cb.Next();
    // The end counts as -1, below every weight, so a text that is the beginning of the other sorts
    // first.
    if (wa != wb) return wa < wb ? -1 : 1;
    // The weights are equal here, so a negative one means that both texts ended together.
    if (wa < 0) return 0;
  }
}

// Compares in passes, each over the whole text, so an accent counts only when all base letters
// agree, and case only when the accents agree too. Example: "Straße" and "Strasse" have the same
// primary weights; at index 4 'ß' has an accent class and 's' has none, so "Strasse" comes first.
int compareCollated(std::string_view a, std::string_view b, bool ignoreCase) {
  const auto& t = collation();
  if (int r = comparePrimary(a, b, t)) return r;
  // Same base letters: accents decide, then case, position by position.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    const int sa = t.e[static_cast<unsigned char>(a[k])].secondary;
    const int sb = t.e[static_cast<unsigned char>(b[k])].secondary;
    if (sa != sb) return sign(sa - sb);
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Accents have been settled above, so ignoring case does not make "a" and "ä" equal.
  if (ignoreCase) {
    for (std::size_t k = 0; k < n; ++k) {
      const int ca = ansiUpperByte(static_cast<unsigned char>(a[k]));
      const int cb = ansiUpperByte(static_cast<unsigned char>(b[k]));
      if (ca != cb) return sign(ca - cb);
    }
    return 0;
  }
  // The first position that differs in case decides, small before capital: "aB" sorts before "Ab".
  for (std::size_t k = 0; k < n; ++k) {
    const int ta = t.e[static_cast<unsigned char>(a[k])].tertiary;
    const int tb = t.e[static_cast<unsigned char>(b[k])].tertiary;
    if (ta != tb) return sign(ta - tb);
  }
  // Different bytes of equal weight: byte order keeps the order total.
  return sign(a.compare(b));
}

}  // namespace

namespace text {

// Outside the 0x80 row a cp1252 byte has the same value as its code point.
char32_t Cp1252ToUnicode(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return kHighRow[c - 0x80];
  return c;
}

// U+0080 to U+009F must go through the reverse table and not be copied: byte 0x80 means the euro
// sign, not U+0080. A '?' result is ambiguous, as it may also be a real question mark; FitsCp1252
// tells the two apart.
unsigned char UnicodeToCp1252(char32_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<unsigned char>(u);
  const int b = highRow().find(u);
  return b < 0 ? '?' : static_cast<unsigned char>(b);
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  // An estimate for mostly ASCII text, not a limit; the string grows if many characters need two
  // or three bytes.
  out.reserve(cp1252.size() + cp1252.size() / 4);
  for (char c : cp1252) appendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

// Each decoding step consumes at least one byte and adds exactly one, so the reserved size is
// enough. Malformed bytes arrive as U+FFFD and become one '?' each.
std::string Utf8ToCp1252(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) out += static_cast<char>(UnicodeToCp1252(decodeUtf8(utf8, i)));
  return out;
}

QString Cp1252ToQString(std::string_view cp1252) {
  QString s;
  s.reserve(static_cast<qsizetype>(cp1252.size()));
  // One UTF-16 unit is enough, as all code points of cp1252 lie below 0x10000.
  for (char c : cp1252) s.append(QChar(static_cast<char16_t>(Cp1252ToUnicode(static_cast<unsigned char>(c)))));
  return s;
}

std::string QStringToCp1252(const QString& s) {
  std::string out;
  out.reserve(static_cast<std::size_t>(s.size()));
  const char16_t* p = reinterpret_cast<const char16_t*>(s.utf16());
  const qsizetype n = s.size();
  for (qsizetype k = 0; k < n; ++k) {
    char16_t c = p[k];
    // A valid surrogate pair is one character and gives one '?', not two. A lone surrogate falls
    // through to UnicodeToCp1252 and becomes '?' as well.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < n && p[k + 1] >= 0xDC00 && p[k + 1] <= 0xDFFF) {
      ++k;  // a supplementary character has no cp1252 byte
      out += '?';
      continue;
    }
    out += static_cast<char>(UnicodeToCp1252(c));
  }
  return out;
}

QString Utf8ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string QStringToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t at = i;
    // decodeUtf8 advances one byte on a fault; a U+FFFD spelled out in the
    // input takes three.
    if (decodeUtf8(bytes, i) == 0xFFFD && i - at != 3) return false;
  }
  return true;
}

QString TextFileToQString(std::string_view bytes) {
  // The whole text is tested, so a single malformed byte anywhere makes all of it read as cp1252.
  if (IsValidUtf8(bytes)) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return Utf8ToQString(bytes);
  }
  return Cp1252ToQString(bytes);
}

bool FitsCp1252(std::string_view utf8) {
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char32_t u = decodeUtf8(utf8, i);
    // A '?' in the input is accepted as itself; from any other character it means that there is no
    // cp1252 byte. U+FFFD covers malformed input.
    if (u == 0xFFFD || (u != '?' && UnicodeToCp1252(u) == '?')) return false;
  }
  return true;
}

namespace {

bool HasHighByte(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

}  // namespace

// The check on the way out must match the one in StoredPathToUtf8, or names would not come back as
// they went. Malformed UTF-8 fails FitsCp1252 and is returned unchanged.
std::string Utf8PathToStored(std::string_view utf8Path) {
  if (!FitsCp1252(utf8Path)) return std::string(utf8Path);
  std::string cp1252 = Utf8ToCp1252(utf8Path);
  // cp1252 bytes that also form UTF-8 ("Ma\xDF\xB2" for "Maß²") would be read
  // back as UTF-8, another name: such a name keeps its UTF-8 form, which
  // reads back as it is.
  if (HasHighByte(cp1252) && IsValidUtf8(cp1252)) return std::string(utf8Path);
  return cp1252;
}

std::string StoredPathToUtf8(std::string_view stored) {
  // Pure ASCII reads the same in both encodings, so only text with a high byte needs the decision.
  if (HasHighByte(stored) && IsValidUtf8(stored)) return std::string(stored);
  return Cp1252ToUtf8(stored);
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

std::string AsciiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

int AsciiCompareText(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k) {
    // Folding to upper case decides where the characters between 'Z' and 'a' sort: '_' (0x5F)
    // comes after every letter. The unsigned cast keeps bytes from 0x80 up above ASCII.
    const auto ca = static_cast<unsigned char>(AsciiUpper(a[k]));
    const auto cb = static_cast<unsigned char>(AsciiUpper(b[k]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AsciiSameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && AsciiCompareText(a, b) == 0;
}

std::string AnsiUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ansiUpperByte(static_cast<unsigned char>(c)));
  return out;
}

std::string AnsiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(ansiLowerByte(static_cast<unsigned char>(c)));
  return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) { return compareCollated(a, b, true); }

// Compares folded bytes without the collation table, so "ß" and "ss" differ here.
bool AnsiSameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (ansiUpperByte(static_cast<unsigned char>(a[k])) != ansiUpperByte(static_cast<unsigned char>(b[k])))
      return false;
  return true;
}

int AnsiCompareStr(std::string_view a, std::string_view b) { return compareCollated(a, b, false); }

// The temporary from TrimRight lives until the full expression ends, and TrimLeft has copied its
// part by then.
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

// The cast matters: where char is signed, letters such as 'ä' would be negative and be trimmed as
// if they were control characters.
std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return std::string(s.substr(0, n));
}

// CR LF is taken as one line end because CR is skipped first and then LF. "a\r\n\r\nb" gives "a",
// "" and "b", while "a\n" gives just "a", since the loop stops once nothing follows the line end.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
  return lines;
}

}  // namespace text
