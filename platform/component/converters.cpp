/*
 * Converts component streams between their binary form and readable text in both directions, with
 * wrappers that handle a resource header and in-memory strings. Binary to text walks the nested
 * values recursively and gathers the text in a buffer, which goes to the output when it grows
 * large and once more at the end. Text to binary is a recursive descent over a tokenizer that
 * holds one current token. Both directions follow the same grammar, an object being a header, a
 * property list and a child list, so a change on one side needs its match on the other. Malformed
 * input ends in an exception, by which time part of the output may already be written.
 */
#include "platform/component/converters.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "platform/component/extended.h"
#include "platform/text.h"

namespace component {

std::string FloatToStreamText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  char buf[64];
  // Unlike printf, to_chars ignores the locale, so the separator is a point on every system. The
  // longest result, with sign and three-digit exponent, is 22 characters and fits the buffer.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  std::string s(buf, res.ptr);
  bool negative = s[0] == '-';
  if (negative) s.erase(0, 1);
  auto epos = s.find('e');
  int exp10 = std::stoi(s.substr(epos + 1));
  // Joins the digit before the point with the 14 after it; index 1 is the point itself.
  std::string digits = s.substr(0, 1) + s.substr(2, epos - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  // Exponents from -4 to 14 are written without an E. 1e15 becomes "1E15" and 0.00001 becomes
  // "1E-5", with no plus sign and no padding of the exponent.
  if (exp10 >= 15 || exp10 < -4) {
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E";
    if (exp10 < 0) out += "-";
    out += std::to_string(std::abs(exp10));
  } else if (exp10 >= 0) {
    std::size_t intLen = static_cast<std::size_t>(exp10) + 1;
    // No fraction is left, so zeros fill up to the point: 100 has digits "1" and intLen 3, which
    // adds two zeros.
    if (digits.size() <= intLen) {
      out += digits + std::string(intLen - digits.size(), '0');
    } else {
      out += digits.substr(0, intLen) + "." + digits.substr(intLen);
    }
  } else {
    // 0.05 has digits "5" and exponent -2, so one zero goes between the point and the digits.
    out += "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') + digits;
  }
  return out;
}

}  // namespace component

namespace {

// Objects and values count against the same limit, in both directions. It bounds the recursion, so
// deeply nested input ends in an error instead of exhausting the stack.
constexpr int kMaxDepth = 200;
const char* const kLineBreak = "\r\n";
constexpr std::int64_t kFlushSize = std::int64_t{16} << 20;  // text kept before it goes to the output

// --- binary -> text --------------------------------------------------------

class BinaryToText {
public:
  // reader_ and in_ work on the same stream. Some methods read a type through reader_ and the
  // bytes after it through in_, so this depends on the reader keeping no bytes read ahead.
  BinaryToText(TStream& in, TStream& out) : reader_(in), in_(in), out_(out) {}

  void Run() {
    // The text is about twice the binary; one block avoids regrowing the output.
    buf_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(in_.Remaining(), kFlushSize / 2)) * 2 + 64);
    reader_.ReadSignature();
    ConvertObject();
    Flush();
  }

private:
  void Put(std::string_view s) { buf_.append(s); }
  // A typed float with its type letter. An infinite or undefined one goes
  // without it: "INFs" would read back as a name, while "INF", "-INF" and
  // "NAN" read back as the value for any float type.
  void PutFloat(double value, std::string_view type) {
    Put(component::FloatToStreamText(value));
    if (std::isfinite(value)) Put(type);
  }
  void Flush() {
    out_.WriteString(buf_);
    buf_.clear();
  }
  // Two spaces per level. level_ is only the indentation; depth_ counts the recursion separately.
  void Indent() { buf_.append(static_cast<std::size_t>(level_) * 2, ' '); }
  void NewLine() {
    Put(kLineBreak);
    Indent();
  }
  // Counts one level of recursion for as long as the guard lives, so early returns and exceptions
  // in the guarded method also lower the count again.
  struct Depth {
    BinaryToText& c;
    explicit Depth(BinaryToText& conv) : c(conv) {
      if (++c.depth_ > kMaxDepth) throw EReadError("Stream-Lesefehler: zu tief verschachtelt");
    }
    ~Depth() { --c.depth_; }
  };

  // Reads prefix, class name and object name in the order the text side writes them, but prints
  // the name first: "object Name: Class [pos]". Without a name, only the class appears.
  void ConvertHeader() {
    TFilerFlags flags;
    int pos;
    reader_.ReadPrefix(flags, pos);
    std::string className = reader_.ReadStr();
    std::string objectName = reader_.ReadStr();
    Indent();
    if (flags.Contains(ffInherited))
      Put("inherited ");
    else if (flags.Contains(ffInline))
      Put("inline ");
    else
      Put("object ");
    if (!objectName.empty()) {
      Put(objectName);
      Put(": ");
    }
    Put(className);
    if (flags.Contains(ffChildPos)) {
      Put(" [");
      Put(std::to_string(pos));
      Put("]");
    }
    Put(kLineBreak);
  }

  void ConvertBinary() {
    reader_.ReadValue();
    std::uint8_t lenBytes[4];
    in_.ReadBuffer(lenBytes, 4);
    // Little-endian length. The top byte is widened before the shift so that a length of 2^31 or
    // more stays positive. Bytes 10 01 00 00 in hex give 16 + 256 = 272.
    std::int64_t count = lenBytes[0] | (lenBytes[1] << 8) | (lenBytes[2] << 16) | (std::int64_t{lenBytes[3]} << 24);
    // Checked before any digit is written, so a corrupt length cannot start a huge conversion.
    if (count > in_.Remaining()) throw EReadError("Stream-Lesefehler");
    Put("{");
    ++level_;
    // Up to 31 bytes stay on the line of the brace. From 32 on, every chunk gets its own line of
    // at most 64 hex digits: 40 bytes make one line of 32 bytes and one of 8.
    const bool multiLine = count >= 32;
    static const char hex[] = "0123456789ABCDEF";
    std::uint8_t chunk[32];
    while (count > 0) {
      if (multiLine) NewLine();
      std::int64_t n = std::min<std::int64_t>(count, 32);
      in_.ReadBuffer(chunk, n);
      for (std::int64_t i = 0; i < n; ++i) {
        buf_ += hex[chunk[i] >> 4];
        buf_ += hex[chunk[i] & 15];
      }
      count -= n;
    }
    --level_;
    Put("}");
  }

  // The characters of a stored string, read in place: a long caption is
  // not widened to four bytes a character first.
  struct TByteChars {
    std::string_view Bytes;
    std::size_t size() const { return Bytes.size(); }
    char32_t operator[](std::size_t i) const { return static_cast<unsigned char>(Bytes[i]); }
  };
  // An odd last byte is ignored, as size() rounds down. Surrogate pairs are not combined; each
  // half counts as a character of its own and is written as its own #n.
  struct TUtf16Chars {
    std::string_view Bytes;  // little-endian pairs
    std::size_t size() const { return Bytes.size() / 2; }
    char32_t operator[](std::size_t i) const {
      return static_cast<char32_t>(static_cast<unsigned char>(Bytes[2 * i]) |
                                   (static_cast<unsigned char>(Bytes[2 * i + 1]) << 8));
    }
  };

  // Strings: printable runs in quotes, other characters as #n, pieces of
  // about 64 characters joined by " +" and a line break.
  template <class Chars>
  void ConvertString(const Chars& w, bool wide) {
    constexpr std::size_t kLineLength = 64;
    const std::size_t L = w.size();
    if (L == 0) {
      Put("''");
      return;
    }
    // Continuation lines are indented one level deeper than the property they belong to.
    ++level_;
    if (L > kLineLength) NewLine();
    // i is the next character to write, k the first one of the current piece. Pieces are measured
    // in source characters, not in output width, so a #n counts as one.
    std::size_t i = 0, k = 0;
    // A quote is never plain, so It's is written as 'It'#39's'. For wide text everything above 127
    // goes out as #n, since the cast to char below keeps only one byte; narrow text passes high
    // bytes through unchanged.
    auto plain = [&](char32_t c) { return c >= U' ' && c != U'\'' && (!wide || c <= 127); };
    do {
      bool lineBreak = false;
      if (plain(w[i])) {
        std::size_t j = i;
        do {
          ++i;
        } while (i < L && plain(w[i]) && (i - k) < kLineLength);
        if (i - k >= kLineLength) lineBreak = true;
        Put("'");
        for (; j < i; ++j) buf_ += static_cast<char>(w[j]);
        Put("'");
      } else {
        Put("#");
        Put(std::to_string(static_cast<std::uint32_t>(w[i])));
        ++i;
        if (i - k >= kLineLength) lineBreak = true;
      }
      // The test for i < L prevents a trailing " +" after the last piece. 70 plain characters give
      // a run of 64, the join, and a run of 6.
      if (lineBreak && i < L) {
        Put(" +");
        NewLine();
        k = i;
        // A single string can be very long, so it is also flushed between pieces and not only
        // after the property.
        if (buf_.size() > static_cast<std::size_t>(kFlushSize)) Flush();
      }
    } while (i < L);
    --level_;
  }

  // Decodes UTF-8 to code points. A bad lead byte, a truncated sequence or a wrong continuation
  // byte yields one U+FFFD and advances by a single byte, so decoding resumes at the next possible
  // character.
  static std::u32string FromUtf8(const std::string& s) {
    std::u32string w;
    for (std::size_t i = 0; i < s.size();) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // Number of continuation bytes, taken from the high bits of the lead byte; -1 marks a byte
      // that cannot start a character.
      int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
      if (extra < 0 || i + static_cast<std::size_t>(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
        w += U'\uFFFD';
        ++i;
        continue;
      }
      // The mask keeps the payload bits of the lead byte: five, four or three for one, two or
      // three continuation bytes. C3 A4 gives 3, then (3 << 6) | 0x24 = 228.
      char32_t u = extra == 0 ? c : (c & (0x3F >> extra));
      bool ok = true;
      for (int k = 1; k <= extra; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((cc & 0xC0) != 0x80) ok = false;
        u = (u << 6) | (cc & 0x3F);
      }
      if (!ok) {
        w += U'\uFFFD';
        ++i;
        continue;
      }
      w += u;
      i += static_cast<std::size_t>(extra) + 1;
    }
    return w;
  }

  // Reads a four-byte little-endian character count and then that many characters of factor bytes
  // each. The type byte must already be consumed.
  std::string ReadLen(std::int64_t factor) {
    std::uint8_t b[4];
    in_.ReadBuffer(b, 4);
    std::int64_t n = (b[0] | (b[1] << 8) | (b[2] << 16) | (std::int64_t{b[3]} << 24)) * factor;
    return in_.ReadString(n);
  }

  // Peeks at the type and dispatches on it. Cases that read the payload themselves consume the
  // type byte first with ReadValue; the others leave that to the reader method they call.
  void ConvertValue() {
    Depth depth(*this);
    switch (reader_.NextValue()) {
      case vaList:
        reader_.ReadValue();
        Put("(");
        ++level_;
        while (!reader_.EndOfList()) {
          NewLine();
          ConvertValue();
        }
        reader_.ReadListEnd();
        --level_;
        Put(")");
        break;
      case vaInt8:
      case vaInt16:
      case vaInt32:
      case vaInt64: Put(std::to_string(reader_.ReadInt64())); break;
      case vaExtended: Put(component::FloatToStreamText(reader_.ReadFloat())); break;
      case vaSingle: PutFloat(reader_.ReadFloat(), "s"); break;
      // The eight bytes are printed as a plain signed integer, with no decimal point: a stored
      // 123400 becomes "123400c". The text side rounds the number back to an integer and writes it
      // raw.
      case vaCurrency: {
        reader_.ReadValue();
        std::uint8_t b[8];
        in_.ReadBuffer(b, 8);
        std::uint64_t u = 0;
        for (int i = 0; i < 8; ++i) u |= std::uint64_t{b[i]} << (8 * i);
        Put(std::to_string(static_cast<std::int64_t>(u)) + "c");
        break;
      }
      case vaDate: PutFloat(reader_.ReadFloat(), "d"); break;
      case vaString: reader_.ReadValue(); ConvertString(TByteChars{reader_.ReadStr()}, false); break;
      // The view refers to the temporary string from ReadLen, which lives until the end of this
      // statement. Keeping the TByteChars object any longer would leave it dangling.
      case vaLString: reader_.ReadValue(); ConvertString(TByteChars{ReadLen(1)}, false); break;
      case vaWString: reader_.ReadValue(); ConvertString(TUtf16Chars{ReadLen(2)}, true); break;
      case vaUTF8String: reader_.ReadValue(); ConvertString(FromUtf8(ReadLen(1)), true); break;
      case vaIdent:
      case vaFalse:
      case vaTrue:
      case vaNil:
      case vaNull: Put(reader_.ReadIdent()); break;
      case vaBinary: ConvertBinary(); break;
      case vaSet: {
        reader_.ReadValue();
        Put("[");
        // A set is a run of names closed by an empty string, so there is no count to read
        // beforehand.
        for (int i = 0;; ++i) {
          std::string s = reader_.ReadStr();
          if (s.empty()) break;
          if (i > 0) Put(", ");
          Put(s);
        }
        Put("]");
        break;
      }
      case vaCollection: {
        reader_.ReadValue();
        Put("<");
        ++level_;
        while (!reader_.EndOfList()) {
          NewLine();
          Put("item");
          TValueType t = reader_.NextValue();
          // An item may carry an integer before its property list. It is printed as "item [3]",
          // which ConvertOrderModifier reads back.
          if (t == vaInt8 || t == vaInt16 || t == vaInt32) {
            Put(" [");
            ConvertValue();
            Put("]");
          }
          Put(kLineBreak);
          reader_.CheckValue(vaList);
          ++level_;
          while (!reader_.EndOfList()) ConvertProperty();
          reader_.ReadListEnd();
          --level_;
          Indent();
          Put("end");
        }
        reader_.ReadListEnd();
        --level_;
        Put(">");
        break;
      }
      default:
        throw EReadError("Fehler beim Lesen von " + objectName_ + "." + propName_ + ": Ung\xFCltiger Werttyp");
    }
  }

  // Writes one "name = value" line. An empty name is refused because the text would have nothing
  // before the equals sign and could not be parsed again.
  void ConvertProperty() {
    Indent();
    propName_ = reader_.ReadStr();
    if (propName_.empty()) throw EReadError("Stream-Lesefehler: Eigenschaftsname fehlt");
    Put(propName_);
    Put(" = ");
    ConvertValue();
    Put(kLineBreak);
    if (buf_.size() > static_cast<std::size_t>(kFlushSize)) Flush();
  }

  // Two lists follow the header, first the properties and then the child objects, each with its
  // own end marker. Both markers must be consumed even when the lists are empty.
  void ConvertObject() {
    Depth depth(*this);
    ConvertHeader();
    ++level_;
    while (!reader_.EndOfList()) ConvertProperty();
    reader_.ReadListEnd();
    while (!reader_.EndOfList()) ConvertObject();
    reader_.ReadListEnd();
    --level_;
    Indent();
    Put("end");
    Put(kLineBreak);
  }

  TReader reader_;
  TStream& in_;
  TStream& out_;
  std::string buf_;
  int level_ = 0;
  int depth_ = 0;
  std::string objectName_, propName_;
};

// --- text -> binary --------------------------------------------------------

enum class Tok { Eof, Symbol, String, Integer, Float, Char };

// Splits the text into tokens and holds exactly one, read ahead by the constructor. start_ is the
// offset of that token and pos_ the place where the next scan begins.
class Parser {
public:
  // src must outlive the parser.
  explicit Parser(std::string_view src) : src_(src) { NextToken(); }

  Tok Token() const { return tok_; }
  char TokenChar() const { return ch_; }
  bool IsChar(char c) const { return tok_ == Tok::Char && ch_ == c; }
  // Strings are held decoded, other tokens as they appear in the source. The next NextToken
  // overwrites the text, so callers copy it before they move on.
  const std::string& TokenString() const { return str_; }
  std::size_t TokenStart() const { return start_; }
  char FloatType() const { return floatType_; }

  bool TokenSymbolIs(std::string_view s) const { return tok_ == Tok::Symbol && component::SameText(str_, s); }

  // The line number is counted from the beginning only when an error occurs, which spares the
  // scanner from tracking it. It refers to the start of the current token.
  [[noreturn]] void Error(const std::string& what) const {
    int line = 1;
    for (std::size_t i = 0; i < start_ && i < src_.size(); ++i)
      if (src_[i] == '\n') ++line;
    throw EParserError(what + " in Zeile " + std::to_string(line));
  }

  void CheckSymbol() const {
    if (tok_ != Tok::Symbol) Error("Bezeichner erwartet");
  }
  void CheckChar(char c) const {
    if (!IsChar(c)) Error(std::string("'") + c + "' erwartet");
  }
  void CheckTokenSymbol(std::string_view s) const {
    if (!TokenSymbolIs(s)) Error(std::string(s) + " erwartet");
  }

  std::int64_t TokenInt() const {
    if (tok_ != Tok::Integer) Error("Zahl erwartet");
    std::string_view t = str_;
    std::int64_t v = 0;
    std::from_chars_result r;
    // Hex is parsed unsigned so that all 64 bits can be used: $FFFFFFFFFFFFFFFF becomes -1.
    // Decimal numbers outside the signed range are an error.
    if (!t.empty() && t[0] == '$') {
      std::uint64_t u = 0;
      r = std::from_chars(t.data() + 1, t.data() + t.size(), u, 16);
      v = static_cast<std::int64_t>(u);
    } else {
      r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
    }
    // The pointer test rejects leftovers that from_chars did not consume. The \xFC in the message
    // is a single byte, and the escape ends there because the following l is not a hex digit.
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) Error("Ung\xFCltige Zahl " + str_);
    return v;
  }

  double TokenFloat() const {
    std::string_view t = str_;
    if (tok_ == Tok::Integer) return static_cast<double>(TokenInt());
    // from_chars must consume the whole text, so the type letter is cut off first.
    if (floatType_) t.remove_suffix(1);
    double d = 0;
    auto r = std::from_chars(t.data(), t.data() + t.size(), d);
    if (r.ec == std::errc::result_out_of_range) {
      // A number is finite: infinity is written by name. The largest double
      // written to fifteen digits rounds up beyond it and reads as it.
      d = (!t.empty() && t[0] == '-') ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
      // tiny values: from_chars also reports out of range; they are zero here
      auto epos = t.find_first_of("eE");
      if (epos != std::string_view::npos && epos + 1 < t.size() && t[epos + 1] == '-') d = 0;
    } else if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
      Error("Ung\xFCltige Gleitkommazahl " + str_);
    }
    return d;
  }

  // The bytes of a "{...}" binary value; the current token is "{".
  std::string HexToBinary() {
    std::string out;
    // Scans the source directly, because the tokenizer would tear hex digits apart: "0A1B" would
    // become the number 0 and the symbol A1B.
    std::size_t p = start_ + 1;
    auto hexVal = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      return -1;
    };
    int high = -1;
    for (;; ++p) {
      if (p >= src_.size()) {
        // Moves the token start to the bad spot so that Error reports the line there and not the
        // line of the opening brace.
        start_ = p;
        Error("Ung\xFCltiger Bin\xE4rwert");
      }
      char c = src_[p];
      if (static_cast<unsigned char>(c) <= ' ') continue;
      if (c == '}') break;
      int v = hexVal(c);
      if (v < 0) {
        start_ = p;
        Error("Ung\xFCltiger Bin\xE4rwert");
      }
      // high holds the first digit of a pair, or -1 between bytes. "4F" stores 4 and then appends
      // 0x4F. Blanks and line breaks may stand anywhere, even inside a pair.
      if (high < 0) {
        high = v;
      } else {
        out += static_cast<char>((high << 4) | v);
        high = -1;
      }
    }
    // A digit without a partner is left over, so the number of digits was odd.
    if (high >= 0) {
      start_ = p;
      Error("Ung\xFCltiger Bin\xE4rwert");
    }
    pos_ = p;  // at the "}" token
    // Leaves "}" as the current token, as if it had been scanned normally; ConvertValue then steps
    // past it with its usual closing NextToken.
    tok_ = Tok::Char;
    ch_ = '}';
    start_ = p;
    pos_ = p + 1;
    return out;
  }

  void NextToken() {
    std::size_t p = pos_;
    while (p < src_.size() && static_cast<unsigned char>(src_[p]) <= ' ') ++p;
    start_ = p;
    // Cleared for every token, so the type letter of an earlier number cannot stick to a later
    // one.
    floatType_ = 0;
    if (p >= src_.size()) {
      tok_ = Tok::Eof;
      str_.clear();
      pos_ = p;
      return;
    }
    char c = src_[p];
    auto alpha = [](char x) { return (x >= 'A' && x <= 'Z') || (x >= 'a' && x <= 'z') || x == '_'; };
    auto digit = [](char x) { return x >= '0' && x <= '9'; };
    if (alpha(c)) {
      std::size_t q = p + 1;
      while (q < src_.size() && (alpha(src_[q]) || digit(src_[q]))) ++q;
      str_.assign(src_, p, q - p);
      tok_ = Tok::Symbol;
      pos_ = q;
    } else if (c == '\'' || c == '#') {
      str_.clear();
      std::size_t q = p;
      // Quoted parts and #n codes that touch each other form one token: 'It'#39's' yields It's. A
      // blank between them ends the token.
      while (q < src_.size() && (src_[q] == '\'' || src_[q] == '#')) {
        if (src_[q] == '#') {
          ++q;
          std::uint32_t code = 0;
          std::size_t digits = 0;
          if (q < src_.size() && src_[q] == '$') {
            ++q;
            while (q < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[q]))) {
              char h = src_[q++];
              code = code * 16 + static_cast<std::uint32_t>(digit(h) ? h - '0' : (h | 0x20) - 'a' + 10);
              // Tested after each digit, so the code stays small enough that the next
              // multiplication cannot overflow 32 bits.
              if (code > 0x10FFFF) Error("Ung\xFCltige String-Konstante");
              ++digits;
            }
          } else {
            while (q < src_.size() && digit(src_[q])) {
              code = code * 10 + static_cast<std::uint32_t>(src_[q++] - '0');
              if (code > 0x10FFFF) Error("Ung\xFCltige String-Konstante");
              ++digits;
            }
          }
          if (digits == 0) Error("Ung\xFCltige String-Konstante");
          // Codes up to 255 are taken as the byte itself; higher ones are mapped to code page
          // 1252, since the string holds one byte per character.
          str_ += code <= 255 ? static_cast<char>(code) : static_cast<char>(text::UnicodeToCp1252(code));
        } else {
          ++q;
          for (;;) {
            // A quoted part must close on its own line. Longer text continues through "+", which
            // ConvertValue joins.
            if (q >= src_.size() || src_[q] == '\r' || src_[q] == '\n') Error("Ung\xFCltige String-Konstante");
            if (src_[q] == '\'') {
              // Two quotes in a row inside a string stand for one quote; a single one closes the
              // part.
              if (q + 1 < src_.size() && src_[q + 1] == '\'') {
                str_ += '\'';
                q += 2;
                continue;
              }
              ++q;
              break;
            }
            str_ += src_[q++];
          }
        }
      }
      tok_ = Tok::String;
      pos_ = q;
    } else if (c == '$') {
      std::size_t q = p + 1;
      while (q < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[q]))) ++q;
      // The "$" stays in the text because TokenInt recognises hex by it.
      str_.assign(src_, p, q - p);
      tok_ = Tok::Integer;
      pos_ = q;
    } else if (c == '-' && p + 1 < src_.size() && alpha(src_[p + 1])) {
      // "-INF", as a negative infinity is written; from_chars reads it.
      std::size_t q = p + 1;
      while (q < src_.size() && (alpha(src_[q]) || digit(src_[q]))) ++q;
      str_.assign(src_, p, q - p);
      tok_ = Tok::Float;
      pos_ = q;
    } else if (c == '-' || digit(c)) {
      std::size_t q = p + 1;
      while (q < src_.size() && digit(src_[q])) ++q;
      tok_ = Tok::Integer;
      // Takes in any mix of number characters without checking their order; from_chars rejects
      // malformed ones when the value is requested. 1.5E-3 is a single token this way.
      while (q < src_.size() && (digit(src_[q]) || src_[q] == '.' || src_[q] == 'e' || src_[q] == 'E' ||
                                 src_[q] == '+' || src_[q] == '-')) {
        ++q;
        tok_ = Tok::Float;
      }
      // strchr also finds the terminating zero, hence the separate test for a zero character in
      // the source. A type letter turns even whole digits into a float, so "5s" is a single and
      // not the integer 5.
      if (q < src_.size() && src_[q] != '\0' && std::strchr("cCdDsS", src_[q])) {
        tok_ = Tok::Float;
        floatType_ = static_cast<char>(src_[q] | 0x20);
        ++q;
      }
      str_.assign(src_, p, q - p);
      pos_ = q;
    } else {
      tok_ = Tok::Char;
      ch_ = c;
      str_.assign(1, c);
      pos_ = p + 1;
    }
  }

  // Symbol with dotted parts ("Form1.Label1").
  std::string TokenComponentIdent() {
    CheckSymbol();
    std::string s = str_;
    // Looks at the source right after the symbol, so a dot counts only when it follows without a
    // blank. The last part remains the current token.
    while (pos_ < src_.size() && src_[pos_] == '.') {
      ++pos_;
      NextToken();
      CheckSymbol();
      s += "." + str_;
    }
    return s;
  }

private:
  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t start_ = 0;
  Tok tok_ = Tok::Eof;
  char ch_ = 0;
  char floatType_ = 0;
  std::string str_;
};

// Writes the binary form while parsing. Each Convert method expects its first token to be current
// and leaves the token after its construct current.
class TextToBinary {
public:
  TextToBinary(Parser& parser, TStream& out) : p_(parser), w_(out) {}

  void Run() {
    w_.WriteSignature();
    ConvertObject();
  }

private:
  struct Depth {
    TextToBinary& c;
    explicit Depth(TextToBinary& conv) : c(conv) {
      if (++c.depth_ > kMaxDepth) c.p_.Error("Zu tief verschachtelt");
    }
    ~Depth() { --c.depth_; }
  };

  // Reads an optional "[n]" and returns n, or -1 if there is none, as 0 is a valid position.
  // Without a bracket no token is consumed.
  int ConvertOrderModifier() {
    int result = -1;
    if (p_.IsChar('[')) {
      p_.NextToken();
      std::int64_t v = p_.TokenInt();
      if (v < 0 || v > INT32_MAX) p_.Error("Ung\xFCltige Position");
      result = static_cast<int>(v);
      p_.NextToken();
      p_.CheckChar(']');
      p_.NextToken();
    }
    return result;
  }

  void ConvertHeader(bool isInherited, bool isInline) {
    p_.CheckSymbol();
    std::string className = p_.TokenString();
    std::string objectName;
    p_.NextToken();
    // The first symbol is the class unless a colon follows; then it was the object name. "Label1:
    // TLabel" gives the name Label1 and the class TLabel, and the class is written first.
    if (p_.IsChar(':')) {
      p_.NextToken();
      p_.CheckSymbol();
      objectName = className;
      className = p_.TokenString();
      p_.NextToken();
    }
    TFilerFlags flags;
    int position = ConvertOrderModifier();
    if (isInherited) flags.Include(ffInherited);
    if (isInline) flags.Include(ffInline);
    if (position >= 0) flags.Include(ffChildPos);
    w_.WritePrefix(flags, position);
    w_.WriteStr(className);
    w_.WriteStr(objectName);
  }

  void ConvertValue() {
    Depth depth(*this);
    if (p_.Token() == Tok::String) {
      std::string s = p_.TokenString();
      p_.NextToken();
      // Strings advance past their own tokens to look for "+", so this branch returns before the
      // shared NextToken at the end, which would skip a token.
      while (p_.IsChar('+')) {
        p_.NextToken();
        if (p_.Token() != Tok::String) p_.Error("String erwartet");
        s += p_.TokenString();
        p_.NextToken();
      }
      w_.WriteString(s);
      return;
    }
    switch (p_.Token()) {
      case Tok::Symbol: w_.WriteIdent(p_.TokenComponentIdent()); break;
      case Tok::Integer: w_.WriteInteger(p_.TokenInt()); break;
      case Tok::Float: {
        double v = p_.TokenFloat();
        switch (p_.FloatType()) {
          case 's': w_.WriteSingle(v); break;
          case 'c': w_.WriteCurrencyRaw(std::llround(v)); break;
          case 'd': w_.WriteDate(v); break;
          default: w_.WriteFloat(v); break;
        }
        break;
      }
      case Tok::Char:
        switch (p_.TokenChar()) {
          case '[':
            p_.NextToken();
            w_.WriteValue(vaSet);
            if (!p_.IsChar(']')) {
              for (;;) {
                // Set elements may also be integers; they are stored as their text, like names.
                if (p_.Token() != Tok::Integer) p_.CheckSymbol();
                w_.WriteStr(p_.TokenString());
                p_.NextToken();
                if (p_.IsChar(']')) break;
                p_.CheckChar(',');
                p_.NextToken();
              }
            }
            // The empty string closes the set, and it is also all that an empty set contains.
            w_.WriteStr({});
            break;
          case '(':
            p_.NextToken();
            w_.WriteListBegin();
            while (!p_.IsChar(')')) {
              // At the end of the text this names the missing bracket, where ConvertValue would
              // only report an invalid value.
              if (p_.Token() == Tok::Eof) p_.Error("')' erwartet");
              ConvertValue();
            }
            w_.WriteListEnd();
            break;
          case '{': w_.WriteBinary(p_.HexToBinary()); break;
          case '<':
            p_.NextToken();
            w_.WriteValue(vaCollection);
            while (!p_.IsChar('>')) {
              p_.CheckTokenSymbol("item");
              p_.NextToken();
              int order = ConvertOrderModifier();
              // The position goes before the item's property list, where the binary side looks for
              // it.
              if (order != -1) w_.WriteInteger(order);
              w_.WriteListBegin();
              while (!p_.TokenSymbolIs("end")) ConvertProperty();
              w_.WriteListEnd();
              p_.NextToken();
            }
            w_.WriteListEnd();
            break;
          default: p_.Error("Ung\xFCltiger Eigenschaftswert");
        }
        break;
      default: p_.Error("Ung\xFCltiger Eigenschaftswert");
    }
    p_.NextToken();
  }

  void ConvertProperty() {
    p_.CheckSymbol();
    std::string name = p_.TokenString();
    p_.NextToken();
    // Dotted names such as Font.Name are stored as one string, and the length limit below applies
    // to the joined name.
    while (p_.IsChar('.')) {
      p_.NextToken();
      p_.CheckSymbol();
      name += "." + p_.TokenString();
      p_.NextToken();
    }
    if (name.size() > 255) p_.Error("Eigenschaftsname zu lang");
    w_.WriteStr(name);
    p_.CheckChar('=');
    p_.NextToken();
    ConvertValue();
  }

  void ConvertObject() {
    Depth depth(*this);
    bool isInherited = false, isInline = false;
    if (p_.TokenSymbolIs("INHERITED"))
      isInherited = true;
    else if (p_.TokenSymbolIs("INLINE"))
      isInline = true;
    else
      p_.CheckTokenSymbol("OBJECT");
    p_.NextToken();
    ConvertHeader(isInherited, isInline);
    // Properties come before children: the first child keyword ends this loop, and after it only
    // objects are accepted until "end". These keywords therefore cannot serve as property names.
    while (!p_.TokenSymbolIs("END") && !p_.TokenSymbolIs("OBJECT") && !p_.TokenSymbolIs("INHERITED") &&
           !p_.TokenSymbolIs("INLINE"))
      ConvertProperty();
    w_.WriteListEnd();
    while (!p_.TokenSymbolIs("END")) ConvertObject();
    w_.WriteListEnd();
    // Reads one token past the final "end". ObjectTextToBinary uses the start of that token to
    // place the input stream.
    p_.NextToken();
  }

  Parser& p_;
  TWriter w_;
  int depth_ = 0;
};

}  // namespace

void ObjectBinaryToText(TStream& input, TStream& output) {
  BinaryToText conv(input, output);
  conv.Run();
}

// Converts one object starting at the current position and leaves the input at the next token
// after it, so any following text can be read later.
void ObjectTextToBinary(TStream& input, TStream& output) {
  const std::int64_t start = input.Position();
  const std::int64_t remaining = std::max<std::int64_t>(input.Remaining(), 0);
  // A plain memory stream is parsed in place; any other stream (also one
  // that derives from it and may read differently) is read first.
  std::string copy;
  std::string_view text;
  auto* memory = (typeid(input) == typeid(TMemoryStream) || typeid(input) == typeid(TStringStream))
                     ? static_cast<TMemoryStream*>(&input)
                     : nullptr;
  // Input and output must differ for parsing in place, because writing would change the very text
  // the parser still refers to.
  if (memory && &input != &output && start <= memory->Size()) {
    text = std::string_view(reinterpret_cast<const char*>(memory->Memory()) + start, static_cast<std::size_t>(remaining));
  } else {
    copy = input.ReadString(remaining);
    text = copy;
  }
  // The binary form is shorter than its text: one block for all of it.
  if (auto* out = dynamic_cast<TMemoryStream*>(&output); out && &input != &output)
    out->SetCapacity(out->Position() + remaining);
  Parser parser(text);
  TextToBinary conv(parser, output);
  conv.Run();
  // Token offsets count from the start of the parsed text, so the original stream position is
  // added back.
  input.SetPosition(start + static_cast<std::int64_t>(parser.TokenStart()));
}

void ObjectResourceToText(TStream& input, TStream& output) {
  ReadResHeader(input);
  ObjectBinaryToText(input, output);
}

// The header needs the resource name, which is known only after conversion, so the binary form is
// built in memory first.
void ObjectTextToResource(TStream& input, TStream& output) {
  TMemoryStream binary;
  ObjectTextToBinary(input, binary);
  // Skips the signature that precedes the object's prefix.
  binary.SetPosition(4);
  std::string resName;
  {
    TReader reader(binary);
    TFilerFlags flags;
    int pos;
    reader.ReadPrefix(flags, pos);
    // The first string after the prefix is the class name, so the resource is named after the
    // class and not the object.
    resName = reader.ReadStr();
  }
  std::int64_t fixup;
  // fixup links this call to FixupResourceHeader, which must run after the data has been copied.
  WriteResourceHeader(output, resName, fixup);
  binary.SetPosition(0);
  output.CopyFrom(binary, binary.Size());
  FixupResourceHeader(output, fixup);
}

namespace component {

std::string BinaryToText(const std::string& binary) {
  TMemoryStream in(binary), out;
  ObjectBinaryToText(in, out);
  return out.DataString();
}

// The parser only views the caller's string, which outlives it here. The leading :: is needed
// below because inside this namespace the plain name means this function and not the converter
// class.
std::string TextToBinary(const std::string& text) {
  TMemoryStream out;
  out.SetCapacity(static_cast<std::int64_t>(text.size()));
  Parser parser(text);  // straight from the string: no stream copy of it
  ::TextToBinary conv(parser, out);
  conv.Run();
  return out.DataString();
}

}  // namespace component
