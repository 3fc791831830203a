/*
 * Turns script text into tokens and then into a typed postfix list. Parse splits the text through
 * a table with one handler per character and looks names up in the word book. ToPostfix runs
 * PostfixBuilder, which orders operators by precedence, chooses overloads and inserts the
 * conversions that FindCastChain supplies. The Add methods fill the book and have to run before
 * Parse meets the names. The postfix list holds pointers into the token list and extraRecs_, so it
 * is usable only until those are cleared by the next Parse or ToPostfix.
 */
#include "database/expression/script_parser.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/format.h"

using namespace database;

namespace {

// Brackets are recognised by flags: an opening one is a prefix word and a closing one a postfix
// word, so neither test depends on the character.
bool IsOpenBracket(const TValue& v) { return (v.Flags & wkBracket) && (v.Flags & wkPrefix); }
bool IsCloseBracket(const TValue& v) { return (v.Flags & wkBracket) && (v.Flags & wkPostfix); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c); }

// A name that has function words reads as its first function word, so that
// a word added directly at the front of the chain (the parameter
// conversions "ToInt", "ToStr" ...) does not turn the function call
// ToInt(x) into a prefix operator of the lowest precedence.
TScriptWord* PreferFunction(TScriptWord* word) {
  if (word->Kind() & wkFunction) return word;
  for (TScriptWord* w = word->NextSameName; w; w = w->NextSameName)
    if (w->Group->Enabled() && (w->Kind() & wkFunction)) return w;
  return word;
}

}  // namespace

// ---- token list ----------------------------------------------------------------

TParserResultRec* TParserResultList::Add(const TParserResultRec& rec) {
  // Records are allocated one by one, so a pointer to one stays valid while the list grows. The
  // postfix list and the operator stack keep such pointers.
  items_.push_back(std::make_unique<TParserResultRec>(rec));
  return items_.back().get();
}

// ---- construction -------------------------------------------------------------------

TBasicScript::TBasicScript() : book_(std::make_unique<TScriptBook>(this)) { InstallCharTable(); }

TBasicScript::~TBasicScript() = default;

TScriptWord* TBasicScript::ResolveWord(const std::string& name) {
  return OnUnknownWord ? OnUnknownWord(name) : nullptr;
}

std::string TBasicScript::TypeName(std::uint16_t type) const {
  // The type number is the index, so the names must stand in the order of the rt constants up to
  // rtUNKNOWN.
  static const char* const names[] = {"NULL",     "TOKEN", "INTEGER", "DOUBLE",  "BOOLEAN",   "STRING", "PCHAR",
                                      "DATETIME", "VARIANT", "INT64", "NULLVAR", "PARAMETER", "UNKNOWN"};
  if (type <= rtUNKNOWN) return names[type];
  return "Type(" + std::to_string(type) + ")";
}

std::vector<TScriptBook*> TBasicScript::ConversionBooks() { return {book_.get()}; }

TParserResultRec* TBasicScript::NewRec(const TValue& value) {
  // Supplies records for tokens that do not come from the text: the conversions added to the
  // postfix list. extraRecs_ owns them.
  extraRecs_.push_back(std::make_unique<TParserResultRec>());
  extraRecs_.back()->Value = value;
  return extraRecs_.back().get();
}

// ---- tokenizer -------------------------------------------------------------------------

void TBasicScript::InstallCharTable() {
  const auto bind = [this](void (TBasicScript::*fn)(const char*&, TTokenParserResult&)) {
    return [this, fn](const char*& cursor, TTokenParserResult& token) { (this->*fn)(cursor, token); };
  };
  // Every slot gets a throwing handler first and the known characters then replace it, so a
  // backslash outside a string, for example, ends in an exception.
  for (auto& h : charTable_) h = [](const char*&, TTokenParserResult&) { throw EParserException("unexpected Char"); };
  for (int c = 0; c <= 32; ++c) charTable_[c] = bind(&TBasicScript::ReadBlanks);
  for (int c = 'A'; c <= 'Z'; ++c) charTable_[c] = bind(&TBasicScript::ReadIdentifier);
  for (int c = 'a'; c <= 'z'; ++c) charTable_[c] = bind(&TBasicScript::ReadIdentifier);
  charTable_['_'] = bind(&TBasicScript::ReadIdentifier);
  charTable_['\''] = bind(&TBasicScript::ReadString);
  charTable_['"'] = bind(&TBasicScript::ReadString);
  for (int c = '0'; c <= '9'; ++c) charTable_[c] = bind(&TBasicScript::ReadNumber);
  for (const char* s = "()[]{}@,;<>=+-*/~!|$%&?:#~^."; *s; ++s)
    charTable_[static_cast<unsigned char>(*s)] = bind(&TBasicScript::ReadSign);
  // Must come after the loop over the signs, which contains the slash too; otherwise comments
  // would be read as operators.
  charTable_['/'] = bind(&TBasicScript::ReadSlash);
}

bool TBasicScript::NextToken(const char*& cursor, TTokenParserResult& token) {
  // A false result has two meanings, which Parse tells apart by the cursor: at textEnd_ the input
  // is used up, before it a handler could not read what it found. A handler that moves the cursor
  // without a token, as for blanks and comments, just keeps the loop going.
  token.Found = false;
  while (cursor < textEnd_) {
    const char* start = cursor;
    token.Text = cursor;
    charTable_[static_cast<unsigned char>(*cursor)](cursor, token);
    if (token.Found) return true;
    if (cursor == start) return false;
  }
  return false;
}

void TBasicScript::ReadBlanks(const char*& cursor, TTokenParserResult&) {
  while (cursor < textEnd_ && static_cast<unsigned char>(*cursor) <= 32) ++cursor;
}

void TBasicScript::ReadIdentifier(const char*& cursor, TTokenParserResult& token) {
  // The first character needs no test, because the table sends only letters and the underscore
  // here.
  const char* p = cursor + 1;
  while (p < textEnd_ && IsIdentChar(*p)) ++p;
  token.Rec = TParserResultRec{};
  token.Rec.Value.Flags = wkIdentifier;
  token.Rec.Value.Text.assign(cursor, p);
  token.Found = true;
  cursor = p;
}

void TBasicScript::ReadNumber(const char*& cursor, TTokenParserResult& token) {
  // The text is NUL-terminated behind textEnd_, so one character of
  // look-ahead is always safe.
  const char* p = cursor;
  std::uint64_t acc = 0;
  bool tooBig = false;  // beyond 64 bits: the digits would wrap
  while (p < textEnd_ && IsDigit(*p)) {
    const auto d = static_cast<std::uint64_t>(*p - '0');
    // Tests whether acc * 10 + d would pass UINT64_MAX without computing it. At acc =
    // 1844674407370955161 a digit 5 still fits and a 6 does not. After that acc stands still and
    // the remaining digits are only skipped.
    if (acc > (UINT64_MAX - d) / 10)
      tooBig = true;
    else if (!tooBig)
      acc = acc * 10 + d;
    ++p;
  }
  bool isFloat = tooBig;
  bool negativeExponent = false;
  // A dot belongs to the number only with a digit behind it, so in 5.f it is left to become a sign
  // of its own.
  if (p + 1 < textEnd_ && *p == '.' && IsDigit(p[1])) {
    p += 2;
    while (p < textEnd_ && IsDigit(*p)) ++p;
    isFloat = true;
  }
  if (p < textEnd_ && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q < textEnd_ && (*q == '+' || *q == '-')) {
      negativeExponent = *q == '-';
      ++q;
    }
    // Without a digit p stays on the e, and the identifier test below then rejects the number: 1e+
    // gives no token, while 1e+3 is 1000.
    if (q < textEnd_ && IsDigit(*q)) {
      while (q < textEnd_ && IsDigit(*q)) ++q;
      p = q;
      isFloat = true;
    }
  }
  if (p < textEnd_ && IsIdentStart(*p)) return;  // "12abc": no token

  TParserResultRec rec;
  rec.Value.Flags = wkValue;
  rec.Value.Text.assign(cursor, p);
  // The digits choose the type: 2147483647 is INTEGER, 2147483648 is INT64 and 9223372036854775808
  // is DOUBLE. A fraction or exponent makes it DOUBLE whatever its size. A leading sign is a
  // separate token and plays no part.
  if (isFloat || acc > static_cast<std::uint64_t>(INT64_MAX)) {
    double d = 0;
    auto [end, ec] = std::from_chars(cursor, p, d, std::chars_format::general);
    // from_chars reports too large and too small with the same code, so the sign of the exponent
    // decides: 1e-400 becomes 0, 1e400 gives no token.
    if (ec == std::errc::result_out_of_range) {
      if (!negativeExponent) return;  // no double holds it: reported as "Error at"
      d = 0.0;
    } else if (ec != std::errc() || end != p) {
      return;
    }
    rec.Value.ResultType = rtDOUBLE;
    rec.Value.D = d;
  } else if (acc > static_cast<std::uint64_t>(INT32_MAX)) {
    rec.Value.ResultType = rtINT64;
    rec.Value.I64 = static_cast<std::int64_t>(acc);
  } else {
    rec.Value.ResultType = rtINTEGER;
    rec.Value.I = static_cast<std::int32_t>(acc);
  }
  // Token and cursor change only from here on, so each early return above leaves the cursor on the
  // first digit, where the error message starts.
  token.Rec = std::move(rec);
  token.Found = true;
  cursor = p;
}

void TBasicScript::ReadString(const char*& cursor, TTokenParserResult& token) {
  const char quote = *cursor;
  const char* p = cursor + 1;
  std::string out;
  // An unterminated literal produces no token and consumes nothing.
  for (;;) {
    if (p >= textEnd_) return;
    const char c = *p;
    if (c == '\0' || c == '\r' || c == '\n') return;
    if (c == quote) {
      ++p;
      // A following literal with the same quote, after blanks, continues
      // this one ('ab' 'cd' and 'it''s').
      const char* r = p;
      while (r < textEnd_ && *r != '\0' && static_cast<unsigned char>(*r) <= 32) ++r;
      // The parts are joined without the quotes and blanks between them: 'ab' 'cd' gives abcd.
      if (r < textEnd_ && *r == quote) {
        p = r + 1;
        continue;
      }
      break;
    }
    // A backslash before a line end joins two lines and adds nothing, before a quote it yields the
    // quote, and before # it starts a code that one more character completes.
    if (c == '\\' && p + 1 < textEnd_) {
      const char n = p[1];
      if (n == '\n') {
        p += 2;
        continue;
      }
      if (n == '\r') {
        if (p + 2 < textEnd_ && p[2] == '\n') {
          p += 3;
          continue;
        }
        return;  // a CR alone ends the literal unterminated
      }
      if (n == '\'' || n == '"') {
        out += n;
        p += 2;
        continue;
      }
      if (n == '#') {
        const char m = p + 2 < textEnd_ ? p[2] : '\0';
        switch (m) {
          case '\'':
          case '"':
            out += m;
            p += 3;
            continue;
          case '#':
            out += "\\#";
            p += 3;
            continue;
          case 'C':
          case 'c':
            out += '\r';
            p += 3;
            continue;
          case 'L':
          case 'l':
            out += '\n';
            p += 3;
            continue;
          case 'N':
          case 'n':
            out += "\r\n";
            p += 3;
            continue;
          case 'T':
          case 't':
            out += '\t';
            p += 3;
            continue;
          default:
            // For an unknown code only the backslash and the # are consumed, so the character
            // after them is read next as ordinary text: \#x stays \#x.
            out += "\\#";
            p += 2;
            continue;
        }
      }
    }
    out += c;  // also a backslash before any other character
    ++p;
  }
  token.Rec = TParserResultRec{};
  token.Rec.Value.Flags = wkValue;
  token.Rec.Value.ResultType = rtPCHAR;
  token.Rec.Value.Text = std::move(out);
  token.Found = true;
  cursor = p;
}

void TBasicScript::ReadSign(const char*& cursor, TTokenParserResult& token) {
  const char c = *cursor;
  const char* p = cursor + 1;
  // The signs in this list stand alone, so (( is two tokens. The others take a run of the same
  // character and then one = or, after <, a run of >. That makes <=, <> and << single signs, but
  // also --, so a - -b needs its blank.
  if (!std::strchr("(),;@[]^{}", c)) {
    while (p < textEnd_ && *p == c) ++p;
    if (c != '=' && p < textEnd_ && *p == '=') {
      ++p;
    } else if (c == '<' && p < textEnd_ && *p == '>') {
      while (p < textEnd_ && *p == '>') ++p;
    }
  }
  token.Rec = TParserResultRec{};
  token.Rec.Value.Flags = wkIdentifier;
  token.Rec.Value.Text.assign(cursor, p);
  token.Found = true;
  cursor = p;
}

void TBasicScript::ReadSlash(const char*& cursor, TTokenParserResult& token) {
  const char* p = cursor;
  // A comment moves the cursor and leaves Found false, so NextToken carries on behind it. The line
  // end is not consumed and is read as a blank.
  if (p + 1 < textEnd_ && p[1] == '/') {
    p += 2;
    while (p < textEnd_ && *p != '\n' && *p != '\r') ++p;
    cursor = p;
    return;
  }
  if (p + 1 < textEnd_ && p[1] == '*') {
    // Comments nest: an inner opening mark raises depth, so two opening marks need two closing
    // ones.
    int depth = 1;
    p += 2;
    while (p < textEnd_ && depth > 0) {
      if (p + 1 < textEnd_ && p[0] == '/' && p[1] == '*') {
        ++depth;
        p += 2;
      } else if (p + 1 < textEnd_ && p[0] == '*' && p[1] == '/') {
        --depth;
        p += 2;
      } else {
        ++p;
      }
    }
    cursor = p;
    return;
  }
  ReadSign(cursor, token);
}

void TBasicScript::Parse(std::string_view text) {
  results_.Clear();
  extraRecs_.clear();
  // The script keeps its own copy, since textEnd_ and the cursor point into it; text_ must not
  // change until the loop is over.
  text_.assign(text.data(), text.size());
  const char* cursor = text_.c_str();
  textEnd_ = cursor + text_.size();
  for (;;) {
    TTokenParserResult token;
    if (!NextToken(cursor, token)) {
      if (cursor >= textEnd_) break;
      const std::size_t rest = std::min<std::size_t>(100, static_cast<std::size_t>(textEnd_ - cursor));
      throw EParserException("Error at: " + std::string(cursor, rest));
    }
    TValue& v = token.Rec.Value;
    TScriptWord* word = nullptr;
    // Literals skip the book. A name or sign is looked up there first and then through
    // ResolveWord. One that neither knows stays as an rtTOKEN identifier, which PostfixBuilder
    // accepts as a value where an operand may stand.
    if (!(v.Flags & wkValue)) {
      word = book_->FindFirst(v.Text);
      if (!word) word = ResolveWord(v.Text);
      if (word) {
        word = PreferFunction(word);
        v = word->Description;
      } else {
        v.Flags = wkIdentifier;
        v.ResultType = rtTOKEN;
      }
    }
    results_.Add(token.Rec);
    // The hook runs after its word was added, so the word is already in the token list by then.
    if (word && word->Hook) word->Hook(*this, cursor);
  }
}

// ---- conversion chains --------------------------------------------------------------------

void TBasicScript::PrepareCasts() {
  // Builds the table of conversions. Each cast word with one argument type gives a chain of one
  // step, then chains are joined end to end until no new pair of types appears. With INTEGER to
  // INT64 at cost 1 and INT64 to DOUBLE at cost 2, the join is INTEGER to DOUBLE at cost 3.
  castChains_.clear();
  for (TScriptBook* book : ConversionBooks()) {
    if (!book || !book->Enabled()) continue;
    for (TScriptWord* w = book->ChainHead(kCastWordName); w; w = w->NextSameName) {
      if (!w->Group->Enabled() || w->ArgTypes.size() != 1) continue;
      TCastTypeArray chain;
      chain.Steps.push_back({w->ArgTypes[0], w->Description.ResultType, w});
      chain.Cost = w->Precedence();
      castChains_.push_back(std::move(chain));
    }
  }
  const auto exists = [this](std::uint16_t from, std::uint16_t to) {
    return std::any_of(castChains_.begin(), castChains_.end(),
                       [&](const TCastTypeArray& c) { return c.From() == from && c.To() == to; });
  };
  // Joins run over chains added meanwhile too; each pair of types gets at
  // most one chain, so this ends.
  for (std::size_t i = 0; i < castChains_.size(); ++i) {
    for (std::size_t j = 0; j < castChains_.size(); ++j) {
      if (castChains_[j].From() != castChains_[i].To()) continue;
      const std::uint16_t from = castChains_[i].From();
      const std::uint16_t to = castChains_[j].To();
      // A pair that already has a chain is left alone even if this join were cheaper, so the order
      // of the casts decides which one stays.
      if (exists(from, to)) continue;
      // Works on a copy, and the loops on indexes, because push_back may move the stored chains
      // and leave references dangling.
      TCastTypeArray joined = castChains_[i];
      joined.Steps.insert(joined.Steps.end(), castChains_[j].Steps.begin(), castChains_[j].Steps.end());
      joined.Cost += castChains_[j].Cost;
      castChains_.push_back(std::move(joined));
    }
  }
  castsPrepared_ = true;
}

const TCastTypeArrays& TBasicScript::CastChains() {
  if (!castsPrepared_) PrepareCasts();
  return castChains_;
}

const TCastTypeArray* TBasicScript::FindCastChain(std::uint16_t from, std::uint16_t to) {
  // The pointer returned leads into castChains_, so it holds until PrepareCasts rebuilds the
  // table. Null means that no chain joins the two types.
  for (const TCastTypeArray& c : CastChains())
    if (c.From() == from && c.To() == to) return &c;
  return nullptr;
}

// ---- messages --------------------------------------------------------------------------------

std::string TBasicScript::TokenDescription(const TParserResultRec& rec) const {
  const TValue& v = rec.Value;
  if (v.Word) {
    if (v.Flags & wkFunction) return TypeName(v.ResultType) + " function " + v.Word->Name;
    if (v.Flags & wkOperator) return TypeName(v.ResultType) + " operator " + v.Word->Name;
    return v.Word->Name;
  }
  std::string s = TypeName(v.ResultType);
  switch (v.ResultType) {
    case rtTOKEN:
    case rtSTRING:
    case rtPCHAR:
      return s + " (" + v.Text + ")";
    case rtINTEGER:
      return s + " (" + std::to_string(v.I) + ")";
    case rtDOUBLE:
    case rtDATETIME:
      return s + " (" + FloatToStr(v.D) + ")";
    case rtBOOLEAN:
      return s + (v.B ? " (True)" : " (False)");
    case rtINT64:
      return s + " (" + std::to_string(v.I64) + ")";
    default:
      return s;
  }
}

// ---- postfix conversion ----------------------------------------------------------------------

struct TBasicScript::TypeEntry {
  std::uint16_t Type;
  // Kept while more items are inserted, so TPostfixList must be a container whose iterators
  // survive insertion.
  TPostfixList::iterator Item;  // the postfix item that produced the value
};

struct TBasicScript::OpEntry {
  TParserResultRec* Rec;
  int Separators = 0;
  // If this still equals the current count at the closing bracket, nothing stood inside the pair.
  std::size_t ValuesAtPush = 0;  // values output before it was pushed
  bool Member = false;           // x.f: x is already the first argument
};

// Converts with two stacks: ops_ holds operators, functions and opening brackets that still wait,
// types_ the type and origin of each value already in out_. Applying an operator replaces its
// operand entries by one result entry, so a complete expression ends with a single entry. With *
// binding tighter than +, 1 + 2 * 3 comes out as 1 2 3 * +.
class TBasicScript::PostfixBuilder {
public:
  PostfixBuilder(TBasicScript& script, TParserResultList& tokens, TPostfixList& out)
      : s_(script), tokens_(tokens), out_(out) {}

  std::uint16_t Run(std::uint16_t requested) {
    const std::size_t n = tokens_.Count();
    if (n == 0) throw EParserException("Value expected");
    // True where a value has to start, false just after one. This decides whether a sign such as
    // minus is taken as prefix or infix. Along the way the tokens are rewritten in place with the
    // words chosen for them, so a run changes the token list.
    bool operand = true;
    for (std::size_t i = 0; i < n; ++i) {
      TParserResultRec* rec = tokens_[i];
      TParserResultRec* next = i + 1 < n ? tokens_[i + 1] : nullptr;
      const std::uint16_t f = rec->Value.Flags;
      if (operand) {
        if (f & wkFunction) {
          const bool open = next && IsOpenBracket(next->Value);
          // A function word without arguments is a plain value when no bracket follows. With a
          // bracket, the next enabled namesake that takes arguments stands in for it; Apply still
          // picks the final overload by count and types.
          if (rec->Value.Word->ArgTypes.empty()) {
            if (!open) {
              OutputValue(rec);
              operand = false;
              continue;
            }
            for (TScriptWord* later = rec->Value.Word->NextSameName; later; later = later->NextSameName)
              if (later->Group->Enabled() && (later->Kind() & wkFunction) && !later->ArgTypes.empty()) {
                rec->Value = later->Description;
                break;
              }
          }
          Push(rec, false);
          if (open) {
            // The bracket lies directly above its function on the stack; the closing bracket and
            // the separator find the function by that position.
            Push(next, false);
            ++i;
          }
          if (i + 1 >= n) throw EParserException("Value expected");
          continue;
        }
        if (f & wkOperator) {
          if (IsCloseBracket(rec->Value) && !ops_.empty() && IsOpenBracket(ops_.back().Rec->Value) &&
              ops_.back().ValuesAtPush == valuesOutput_)
            throw EParserException("empty pair");
          // The token may carry the infix form of its name, so the prefix form is looked up again.
          // Opening brackets come this way too, being prefix words.
          TScriptWord* w = FindByPosition(*rec, true);
          if (!w) throw EParserException(s_.TokenDescription(*rec) + " does nor bind to right side");
          rec->Value = w->Description;
          Push(rec, false);
          if (i + 1 >= n) throw EParserException("Value expected");
          continue;
        }
        if (f & (wkValue | wkIdentifier)) {
          OutputValue(rec);
          operand = false;
          continue;
        }
        throw EParserException("VALUE expected");
      }

      // Operator position: a value was just produced.
      if (f & wkMember) {
        // The value before the sign becomes the first argument, so what follows must be a function
        // that takes at least one.
        if (!next || !(next->Value.Flags & wkFunction) || next->Value.Word->ArgTypes.empty())
          throw EParserException("unexpected " + s_.TokenDescription(next ? *next : *rec));
        // 255 is the precedence that AddFunction gives, so in a.f.g the pending f is applied
        // before g is pushed, while operators of lower precedence keep waiting.
        PopForInfix(255);
        Push(next, true);
        ++i;
        // Without a bracket the call already has its one argument, so the state remains that of
        // just after a value.
        if (i + 1 < n && IsOpenBracket(tokens_[i + 1]->Value)) {
          Push(tokens_[i + 1], false);
          ++i;
          operand = true;
          if (i + 1 >= n) throw EParserException("Value expected");
        }
        continue;
      }
      if (IsCloseBracket(rec->Value)) {
        while (!ops_.empty() && !IsOpenBracket(ops_.back().Rec->Value)) PopOperator();
        if (ops_.empty()) throw EParserException("unmatched pair - left missing");
        const OpEntry open = ops_.back();
        // For brackets ResultType tells the kinds apart, so both halves of a pair must carry the
        // same one.
        if (open.Rec->Value.ResultType != rec->Value.ResultType)
          throw EParserException("unmatched pair - left <> right");
        if (open.ValuesAtPush == valuesOutput_) throw EParserException("empty pair");
        ops_.pop_back();
        // Here the function learns its argument count: f(a, b) has one separator and gets 2,
        // x.f(a) has none but counts x and also gets 2. The function stays on the stack until a
        // later operator or the end of the tokens pops it.
        if (!ops_.empty() && (ops_.back().Rec->Value.Flags & wkFunction))
          ops_.back().Rec->Count = static_cast<std::uint16_t>(open.Separators + 1 + (ops_.back().Member ? 1 : 0));
        continue;
      }
      if (f & wkSeparator) {
        while (!ops_.empty() && !IsOpenBracket(ops_.back().Rec->Value)) PopOperator();
        // Only the brackets of a function take several arguments; a list in a
        // plain bracket would drop all values but its last.
        if (ops_.size() < 2 || !(ops_[ops_.size() - 2].Rec->Value.Flags & wkFunction))
          throw EParserException(FormatMessage("Invalid delimiter: %s", {s_.TokenDescription(*rec)}));
        ++ops_.back().Separators;
        operand = true;
        continue;
      }
      if (f & wkPostfix) {
        // A postfix word acts on the value just output: waiting operators of equal or higher
        // precedence go first, then it is applied at once instead of being pushed.
        const std::uint16_t prec = rec->Value.Precedence;
        while (!ops_.empty() && ops_.back().Rec->Value.Precedence >= prec) {
          if (IsOpenBracket(ops_.back().Rec->Value)) throw EParserException("unmatched pair - right missing");
          PopOperator();
        }
        Apply(rec, static_cast<std::uint16_t>(rec->Value.Word->ArgTypes.size()), false);
        continue;
      }
      if ((f & wkOperator) && !(f & wkFunction)) {
        // The infix form has to be known before anything is popped, because its precedence decides
        // how far PopForInfix goes.
        TScriptWord* w = FindByPosition(*rec, false);
        if (!w) throw EParserException("unexpected " + s_.TokenDescription(*rec));
        PopForInfix(w->Precedence());
        rec->Value = w->Description;
        Push(rec, false);
        if (i + 1 >= n) {
          const std::size_t left = w->ArgTypes.empty() ? 0 : w->ArgTypes.size() - 1;
          throw EParserException("Term " + ArgList(std::min(left, types_.size())) + " " + s_.TokenDescription(*rec) +
                                 " not complete, Value expected");
        }
        operand = true;
        continue;
      }
      throw EParserException("Operator expected between " + s_.TokenDescription(**types_.back().Item) + " and " +
                             s_.TokenDescription(*rec));
    }

    // After the last token the waiting operators are applied from the top down; an opening bracket
    // among them was never closed.
    while (!ops_.empty()) {
      if (IsOpenBracket(ops_.back().Rec->Value)) throw EParserException("unmatched pair - right missing");
      PopOperator();
    }
    if (types_.size() != 1) {
      // Cannot happen with the separators checked above; kept so that no
      // value is ever dropped silently.
      throw EParserException("Operator expected between " + s_.TokenDescription(**types_[types_.size() - 2].Item) +
                             " and " + s_.TokenDescription(**types_.back().Item));
    }
    // The steps are appended at the end, where they act on the final result. rtNULL asks for no
    // conversion. Without a chain the type stays as it is, so the caller has to look at the
    // returned type.
    if (requested != rtNULL && types_[0].Type != requested) {
      if (const TCastTypeArray* chain = s_.FindCastChain(types_[0].Type, requested)) {
        for (const TCastType& step : chain->Steps) out_.push_back(s_.NewRec(step.Word->Description));
        types_[0].Type = requested;
      }
    }
    return out_.back()->Value.ResultType;
  }

private:
  void Push(TParserResultRec* rec, bool member) {
    rec->Count = member ? 1 : 0;
    ops_.push_back({rec, 0, valuesOutput_, member});
  }

  void OutputValue(TParserResultRec* rec) {
    out_.push_back(rec);
    types_.push_back({rec->Value.ResultType, std::prev(out_.end())});
    // Grows with each value and is not reduced when operators are applied, unlike types_, so it
    // can show whether a bracket had any content.
    ++valuesOutput_;
  }

  // The first word of the token's name in an enabled group that fits the
  // position: a prefix word in operand position, an infix operator after a
  // value.
  TScriptWord* FindByPosition(const TParserResultRec& rec, bool prefix) const {
    TScriptWord* word = rec.Value.Word;
    if (!word) return nullptr;
    // Starts at the head of the chain, not at the token's own word, since the form wanted may
    // stand before it.
    for (TScriptWord* w = word->Group->Book->ChainHead(word->Name); w; w = w->NextSameName) {
      if (!w->Group->Enabled() || (w->Kind() & wkMember)) continue;
      const bool isPrefix = (w->Kind() & wkPrefix) != 0;
      if (prefix) {
        if (isPrefix) return w;
      } else if (!isPrefix && (w->Kind() & wkOperator) && !(w->Kind() & wkFunction)) {
        return w;
      }
    }
    return nullptr;
  }

  void PopForInfix(std::uint16_t prec) {
    while (!ops_.empty()) {
      const TValue& top = ops_.back().Rec->Value;
      if (IsOpenBracket(top)) break;
      // Equal precedence pops an infix operator, so a - b - c groups as (a - b) - c. A prefix
      // operator goes only if it binds strictly tighter; at equal precedence it waits and takes
      // the result of the infix operator as its operand.
      const bool pop = (top.Flags & wkPrefix) ? top.Precedence > prec : top.Precedence >= prec;
      if (!pop) break;
      PopOperator();
    }
  }

  void PopOperator() {
    const OpEntry e = ops_.back();
    ops_.pop_back();
    TParserResultRec* rec = e.Rec;
    const bool isFunction = (rec->Value.Flags & wkFunction) != 0;
    // A function's argument count comes from its brackets, an operator's from the word that
    // FindByPosition chose.
    const auto n = isFunction ? rec->Count : static_cast<std::uint16_t>(rec->Value.Word->ArgTypes.size());
    Apply(rec, n, isFunction);
  }

  std::string ArgList(std::size_t k) const {
    std::string s;
    // k must not exceed the number of types, or the subtraction wraps around; both callers limit
    // it with min.
    for (std::size_t j = types_.size() - k; j < types_.size(); ++j) {
      if (!s.empty()) s += ", ";
      s += s_.TokenDescription(**types_[j].Item);
    }
    return s;
  }

  // Resolves the overload of the popped operator against the top n value
  // types, splices the conversions in and outputs the operator.
  void Apply(TParserResultRec* rec, std::uint16_t n, bool isFunction) {
    const auto fail = [&]() {
      throw EParserException("could not find matching cast for " + s_.TokenDescription(*rec) +
                             " presented types: " + ArgList(std::min<std::size_t>(n, types_.size())));
    };
    if (types_.size() < n) fail();
    const std::size_t base = types_.size() - n;
    TScriptWord* word = rec->Value.Word;
    const bool prefixPosition = !isFunction && (rec->Value.Flags & wkPrefix) != 0;

    TScriptWord* best = nullptr;
    int bestCost = INT_MAX;
    // The word being tried and the best so far keep separate lists, so no token or list item
    // changes until the choice is final.
    std::vector<const TCastTypeArray*> bestCasts, casts(n);
    std::vector<char> bestTurn, turn(n);
    // Each overload is priced by the conversions it needs. For INTEGER and DOUBLE operands a word
    // taking two DOUBLEs costs the INTEGER to DOUBLE chain, say 3, plus 0. The lowest sum wins,
    // the earlier word wins a tie, and a sum of 0 ends the search.
    for (TScriptWord* w = word->Group->Book->ChainHead(word->Name); w; w = w->NextSameName) {
      if (!w->Group->Enabled() || w->ArgTypes.size() < n) continue;
      // A call takes only words of exactly its argument count, an operator
      // only words of its own position: a longer word chosen by its first
      // arguments would build a node over operands that are not there.
      if (isFunction ? w->ArgTypes.size() != n : ((w->Kind() & wkPrefix) != 0) != prefixPosition) continue;
      int cost = 0;
      bool ok = true;
      for (std::size_t j = 0; j < n && ok; ++j) {
        casts[j] = nullptr;
        turn[j] = 0;
        const std::uint16_t want = w->ArgTypes[j];
        const std::uint16_t have = types_[base + j].Type;
        if (want == have) continue;
        const TParserResultRec* arg = *types_[base + j].Item;
        // A named value is accepted at no cost where a bare name is wanted; if this overload wins,
        // the token is turned back into its name below.
        if (want == rtTOKEN && arg->Value.Word && (arg->Value.Flags & wkValue)) {
          turn[j] = 1;
          continue;
        }
        casts[j] = s_.FindCastChain(have, want);
        if (!casts[j])
          ok = false;
        else
          cost += casts[j]->Cost;
      }
      if (!ok || cost >= bestCost) continue;
      best = w;
      bestCost = cost;
      bestCasts = casts;
      bestTurn = turn;
      if (cost == 0) break;
    }
    if (!best || (isFunction && best->ArgTypes.size() != n)) fail();

    for (std::size_t j = 0; j < n; ++j) {
      const TypeEntry& arg = types_[base + j];
      if (bestTurn[j]) {
        TValue& v = (*arg.Item)->Value;
        // The name has to be read before Word is cleared on the next line.
        v.Text = v.Word->Name;
        v.Word = nullptr;
        v.Flags = wkIdentifier;
        v.ResultType = rtTOKEN;
      }
      if (bestCasts[j]) {
        // The steps go directly behind the item that produced this operand and so ahead of later
        // operands: 1 + 2.5 on a DOUBLE overload becomes 1, conversion, 2.5, +.
        auto pos = std::next(arg.Item);
        for (const TCastType& step : bestCasts[j]->Steps) {
          pos = out_.insert(pos, s_.NewRec(step.Word->Description));
          ++pos;
        }
      }
    }
    const std::uint16_t count = rec->Count;
    rec->Value = best->Description;
    rec->Count = count;
    out_.push_back(rec);
    // The result takes the place of its operands and points at the operator, so a conversion added
    // later lands behind it.
    types_.resize(base);
    types_.push_back({best->Description.ResultType, std::prev(out_.end())});
  }

  TBasicScript& s_;
  TParserResultList& tokens_;
  TPostfixList& out_;
  std::vector<OpEntry> ops_;
  std::vector<TypeEntry> types_;
  std::size_t valuesOutput_ = 0;
};

std::uint16_t TBasicScript::ToPostfix(TParserResultList* tokens, std::uint16_t requested, TPostfixList& postfix) {
  postfix.clear();
  extraRecs_.clear();  // conversion tokens of an earlier compile are no longer referenced
  // A null list stands for the tokens of the last Parse.
  PostfixBuilder builder(*this, tokens ? *tokens : results_, postfix);
  return builder.Run(requested);
}

// ---- registration ---------------------------------------------------------------------------

TScriptWord* TBasicScript::AddBooleanConst(const std::string& name, TScriptWords* group, bool value) {
  TScriptWord* w = group->AddWord(name);
  w->NodeClass = &TvBool::ClassInfo;
  // With wkValue set, the description that Parse copies makes the token an operand whose value is
  // already filled in.
  w->Description.Flags = wkValue;
  w->Description.ResultType = rtBOOLEAN;
  w->Description.B = value;
  return w;
}

TScriptWord* TBasicScript::AddDoubleConst(const std::string& name, TScriptWords* group, double value) {
  TScriptWord* w = group->AddWord(name);
  w->NodeClass = &TvDouble::ClassInfo;
  w->Description.Flags = wkValue;
  w->Description.ResultType = rtDOUBLE;
  w->Description.D = value;
  return w;
}

TScriptWord* TBasicScript::AddTypedConst(const std::string& name, TScriptWords* group, std::uint16_t type,
                                         std::int32_t value) {
  TScriptWord* w = group->AddWord(name);
  w->NodeClass = &TvInt::ClassInfo;
  w->Description.Flags = wkValue;
  // The type only labels the constant for the choice of overloads; the value goes into the integer
  // slot whatever the label is.
  w->Description.ResultType = type;
  w->Description.I = value;
  return w;
}

TScriptWord* TBasicScript::AddFunction(const std::string& name, TvNodeClass nodeClass, const TRTTypeArray& argTypes,
                                       std::uint16_t resultType, TScriptWords* group) {
  return AddWord(name, nodeClass, wkCallable | wkOperator | wkFunction, 255, argTypes, resultType, group);
}

TScriptWord* TBasicScript::AddWord(const std::string& name, TvNodeClass nodeClass, std::uint16_t kind,
                                   std::uint16_t precedence, const TRTTypeArray& argTypes, std::uint16_t resultType,
                                   TScriptWords* group) {
  // Separators and member signs are found by their own flags in Run. Other words need wkOperator,
  // without which Run would not take them as prefix or infix signs.
  if (!(kind & (wkSeparator | wkMember))) kind |= wkCallable | wkOperator;
  TScriptWord* w = group->AddWord(name);
  w->NodeClass = nodeClass;
  w->ArgTypes = argTypes;
  w->Description.Flags = kind;
  w->Description.ResultType = resultType;
  w->Description.Precedence = precedence;
  // The place in the chain matters: FindByPosition takes the first word that fits, and Apply
  // prefers the earlier word at equal cost.
  SortIntoChain(w);
  return w;
}

TScriptWord* TBasicScript::AddCast(TvNodeClass nodeClass, TScriptWords* group, std::uint16_t cost,
                                   std::uint16_t resultType, std::uint16_t argType) {
  // Casts share one name, whose chain PrepareCasts reads, and the cost travels in the precedence
  // field, from where it is added up per chain.
  return AddWord(kCastWordName, nodeClass, wkCallable | wkOperator, cost, {argType}, resultType, group);
}

TScriptWord* TBasicScript::AddVariable(const std::string& name, TScriptWords* group, std::uint16_t type,
                                       const void* address) {
  // Only these types have a variable node; a Boolean variable would build
  // nothing and leave its operator without an operand.
  if (type != rtINTEGER && type != rtDOUBLE && type != rtDATETIME && type != rtPCHAR)
    throw EParserException("unsupported variable type " + TypeName(type));
  TScriptWord* w = group->AddWord(name);
  w->Description.Flags = wkValue;
  // The shifted type keeps a variable apart from a plain value, so an overload for the plain type
  // takes it only through a conversion.
  w->Description.ResultType = static_cast<std::uint16_t>(type + rtVariable);
  // Only the address is stored, so the variable has to stay in place as long as the word is in
  // use.
  w->Description.Address = address;
  return w;
}
