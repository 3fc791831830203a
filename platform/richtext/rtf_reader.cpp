/*
 * Parses RTF bytes in one pass and writes text, formats, pictures and objects through a
 * QTextCursor. LoadRtf and InsertRtf each run a fresh Reader once; its Run splits the bytes into
 * groups, control words and characters, and a stack of states makes formatting end with its group.
 * Text gathers in a run until the character format changes. Paragraph properties are applied when
 * a paragraph ends, and the break itself waits until more content follows. Pictures and objects
 * are noted as byte ranges and inserted when their group closes.
 */
#include "platform/richtext/rtf_reader.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include "platform/richtext/rich_format.h"
#include "platform/text.h"

namespace richtext {

// Looks at the prefix only. Shorter or empty data gives a shorter view and compares unequal.
bool IsRtf(std::string_view data) { return data.substr(0, 5) == "{\\rtf"; }

namespace {

constexpr int kMaxDepth = 512;         // deeper groups share the deepest state
constexpr int kDefaultHalfPoints = 24; // RTF's 12 pt

// A picture or object is shown between 15 twips and four page widths,
// whatever size its group claims.
double ClampedPictureTwips(long long twips) { return static_cast<double>(std::clamp(twips, 15LL, 31680LL * 4)); }

// Decides what Byte, Char and ControlWord do with their input: Text reaches the document, the font
// and colour tables collect entries from characters, the list tables and Pn react to control words
// only, and Skip drops everything.
enum class Dest { Text, Skip, FontTable, ColorTable, ListTable, ListOverride, Pn, Pict, Object };

// Comparing two of these decides whether a character continues the current run or starts a new
// one.
struct CharState {
  int font = -1;  // -1: the default font
  int halfPoints = kDefaultHalfPoints;
  bool bold = false, italic = false, underline = false, strike = false;
  int color = 0;       // colour-table index; 0 with an empty entry = automatic
  int background = 0;  // 0 = none
  bool operator==(const CharState&) const = default;
};

// Lengths are twips as they stand in the RTF: fi is relative to li, and the sign of sl together
// with slMult selects the line-spacing rule in ApplyParagraph.
struct ParaState {
  Alignment align = Alignment::Left;
  bool bullet = false;
  int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
  bool slMult = false;
  std::vector<int> tabs;
};

// Opening a group pushes a copy and closing it drops that copy, so changes made inside a group do
// not leak out. Whatever must outlive the group is handed to the parent in CloseGroup.
struct State {
  CharState chr;
  ParaState para;
  Dest dest = Dest::Text;
  int uc = 1;
  size_t groupStart = 0;
  int capture = -1;      // index into captures_ for \pict and \object groups
  bool inObject = false; // inside an \object group: nothing is inserted
  bool inCapture = false; // inside a \pict or \object group kept as bytes
};

// Collects what a \pict or \object group says until it closes. The byte range is held as a start
// offset only; the end is the read position at the closing brace.
struct Capture {
  Dest kind;
  size_t start;
  bool reopen;  // the group held text before: keep from the control word on, with a "{"
  std::string blip;  // picture kind keyword
  int picw = 0, pich = 0, wgoal = 0, hgoal = 0;
  int objw = 0, objh = 0;
  std::string data;  // picture bytes
  // First hex digit of an unfinished byte, -1 when none is waiting.
  int nibble = -1;
};

struct FontEntry {
  QString name;
};

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
public:
  // Holds a reference to the cursor and a view of the data; both have to outlive Run. The position
  // and tables are not reset, so one Reader serves one run.
  Reader(QTextCursor& cursor, std::string_view data) : cursor_(cursor), data_(data) {}

  void Run();

private:
  // Parsing.
  void OpenGroup();
  void CloseGroup(bool synthesized);
  void ControlWord(std::string_view word, bool hasParam, int param);
  void ControlSymbol(char c);
  void Char(char16_t ch);  // one text character in the current destination
  void Byte(unsigned char b);

  // Output.
  void FlushText();
  void StartTextIfPending();
  void EndParagraph();
  void ApplyParagraph();
  void InsertPicture(const Capture& cap, std::string_view raw);
  void InsertObject(std::string_view raw, double wPx, double hPx);
  QTextCharFormat CurrentCharFormat() const;

  State& Top() { return stack_.back(); }
  // The group's bytes are kept whole only when the keyword opens it ("{\pict",
  // "{\*\pict"); otherwise they are kept from the keyword on.
  bool GroupStartsWithWord(const State& s) const {
    // With "{" at 0, the backslash of "{\pict" is at 1 and that of "{\*\pict" at 3, with "\*"
    // between them.
    return s.groupStart + 1 == wordStart_ || (s.groupStart + 3 == wordStart_ && data_.substr(s.groupStart + 1, 2) == "\\*");
  }

  QTextCursor& cursor_;
  std::string_view data_;
  size_t pos_ = 0;
  size_t wordStart_ = 0;  // where the current control word's backslash is
  std::vector<State> stack_;
  // Open groups beyond kMaxDepth; they are counted, not pushed, so that their closing braces still
  // match.
  int overflow_ = 0;
  int skipChars_ = 0;
  // Set by \* and taken by the next control word, which is then dropped with its group if unknown.
  bool nextIsIgnorable_ = false;
  // Closing braces supplied at the end of the data so far.
  size_t synthesizedClosers_ = 0;

  std::map<int, FontEntry> fonts_;
  int defaultFont_ = 0;
  // Number of the font-table entry being read, -1 before the first \f.
  int curFont_ = -1;
  QString fontName_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  // Tells an empty colour entry, meaning automatic, from an explicit black.
  bool colorSeen_ = false;
  std::map<int, bool> listIsBullet_;  // \listid -> first level is a bullet
  std::map<int, bool> lsIsBullet_;    // \ls -> bullet
  int listFirstNfc_ = -1, listLevel_ = 0, overrideListId_ = 0;
  bool pnBullet_ = false;
  std::vector<Capture> captures_;

  // Text not yet inserted; all of it has the format in runState_.
  QString run_;
  CharState runState_;
  bool runStateSet_ = false;
  // A paragraph has ended but its break is not in the document yet.
  bool pendingPar_ = false;
  bool anyContent_ = false;
  int imageCount_ = 0;
};

void Reader::Run() {
  stack_.reserve(64);
  stack_.push_back(State{});
  // The outermost group is opened by the leading "{".
  bool first = true;
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == '{') {
      ++pos_;
      // The first brace belongs to the state pushed above instead of opening another. So a stack
      // of one with no overflow means the outermost group, and its closing brace ends the reading;
      // later bytes are ignored.
      if (first) { first = false; Top().groupStart = pos_ - 1; continue; }
      OpenGroup();
    } else if (c == '}') {
      ++pos_;
      if (stack_.size() == 1 && overflow_ == 0) break;  // end of the document
      CloseGroup(false);
    } else if (c == '\\') {
      ++pos_;
      if (pos_ >= data_.size()) break;
      const char n = data_[pos_];
      if (IsLetter(n)) {
        wordStart_ = pos_ - 1;
        const size_t ws = pos_;
        while (pos_ < data_.size() && IsLetter(data_[pos_]) && pos_ - ws < 32) ++pos_;
        const std::string_view word = data_.substr(ws, pos_ - ws);
        bool hasParam = false, neg = false;
        long long value = 0;
        // A minus is a sign only in front of a digit; otherwise it stays in the data and is read
        // as text.
        if (pos_ < data_.size() && data_[pos_] == '-' && pos_ + 1 < data_.size() && IsDigit(data_[pos_ + 1])) {
          neg = true;
          ++pos_;
        }
        while (pos_ < data_.size() && IsDigit(data_[pos_])) {
          hasParam = true;
          // Digits are still consumed but no longer added once the value exceeds INT_MAX. The
          // largest result is 2147483647 x 10 + 9, which long long holds; the clamp below then
          // makes the cast to int exact.
          if (value <= INT_MAX) value = value * 10 + (data_[pos_] - '0');
          ++pos_;
        }
        if (value > INT_MAX) value = INT_MAX;
        if (neg) value = -value;
        // One space ends the control word and is not text; a second one is.
        if (pos_ < data_.size() && data_[pos_] == ' ') ++pos_;
        ControlWord(word, hasParam, static_cast<int>(value));
      } else {
        ++pos_;
        ControlSymbol(n);
      }
    } else if (c == '\r' || c == '\n') {
      // Line ends in the RTF source only wrap the file and carry no content.
      ++pos_;
    } else {
      ++pos_;
      Byte(static_cast<unsigned char>(c));
    }
  }
  // The end closes every group still open.
  while (stack_.size() > 1 || overflow_ > 0) {
    // Counted before the call so that a captured group gets its own brace as well. If the data
    // stops inside a group nested in an object, the inner group is number 1 and the object number
    // 2, and its bytes are completed with "}}".
    ++synthesizedClosers_;
    CloseGroup(true);
  }
  // All inner groups are closed now, so a last paragraph without \par is formatted from the
  // outermost state.
  FlushText();
  if (!pendingPar_) ApplyParagraph();
  // A trailing \par ends the last paragraph; it does not open an empty one.
}

void Reader::OpenGroup() {
  skipChars_ = 0;
  if (static_cast<int>(stack_.size()) >= kMaxDepth) {
    ++overflow_;
    return;
  }
  State s = Top();
  s.groupStart = pos_ - 1;
  // The child inherits the destination but not the capture; hex digits in a group nested inside a
  // picture therefore do not end up in the picture's data.
  s.capture = -1;
  stack_.push_back(s);
}

void Reader::CloseGroup(bool synthesized) {
  skipChars_ = 0;
  nextIsIgnorable_ = false;
  if (overflow_ > 0) {
    --overflow_;
    return;
  }
  if (stack_.size() <= 1) return;
  // Copied because the pop destroys the entry, while the captured range and destination are needed
  // afterwards.
  State closing = stack_.back();
  if (closing.dest == Dest::Text || closing.dest == Dest::Pict || closing.dest == Dest::Object) FlushText();
  stack_.pop_back();
  State& parent = Top();
  // The bullet found in a \pn group applies to the paragraph around it, so it goes to the parent
  // state. Groups nested inside \pn inherit its destination and are passed over.
  if (closing.dest == Dest::Pn && parent.dest != Dest::Pn && pnBullet_) {
    parent.para.bullet = true;
    pnBullet_ = false;
  }
  if (closing.capture >= 0 && parent.capture != closing.capture) {
    const Capture cap = captures_[closing.capture];
    if (parent.inCapture) {
      // A picture inside an object gives the object's size when \objw/\objh
      // are missing; anything else nested stays part of the outer bytes.
      if (cap.kind == Dest::Pict && parent.inObject) {
        // The search runs backwards to the enclosing object, as nested objects get no capture of
        // their own. Filling only zero goals lets the first picture with a size win.
        for (auto it = captures_.rbegin(); it != captures_.rend(); ++it) {
          if (it->kind != Dest::Object) continue;
          if (it->wgoal == 0) it->wgoal = cap.wgoal ? cap.wgoal : cap.picw;
          if (it->hgoal == 0) it->hgoal = cap.hgoal ? cap.hgoal : cap.pich;
          break;
        }
      }
      return;
    }
    // pos_ is already behind the closing brace, so the range includes it. For "{abc\pict ...}" the
    // text before was inserted as text, and the capture becomes "{" plus "\pict ...}".
    std::string raw(cap.reopen ? "{" : "");
    raw.append(data_.substr(cap.start, pos_ - cap.start));
    if (synthesized) raw.append(synthesizedClosers_, '}');
    if (cap.kind == Dest::Object) {
      // The object's own size comes before that of its picture. With neither, 0 is clamped to 15
      // twips, a box of 1 pixel.
      const int w = cap.objw > 0 ? cap.objw : cap.wgoal;
      const int h = cap.objh > 0 ? cap.objh : cap.hgoal;
      InsertObject(raw, TwipsToPixels(ClampedPictureTwips(w)), TwipsToPixels(ClampedPictureTwips(h)));
    } else {
      InsertPicture(cap, raw);
    }
  }
}

void Reader::Byte(unsigned char b) {
  // Fallback bytes are dropped before the destination is looked at.
  if (skipChars_ > 0) { --skipChars_; return; }
  State& s = Top();
  if (s.dest == Dest::Pict && s.capture >= 0) {
    Capture& cap = captures_[s.capture];
    // Pairs of hex digits make bytes, and other characters such as spaces are passed over: "8 9"
    // leaves 8 waiting, then stores 8 x 16 + 9 = 137.
    const int v = HexValue(static_cast<char>(b));
    if (v >= 0) {
      if (cap.nibble < 0) cap.nibble = v;
      else { cap.data.push_back(static_cast<char>(cap.nibble * 16 + v)); cap.nibble = -1; }
    }
    return;
  }
  if (b == '\t') { Char(u'\t'); return; }
  // Apart from the tab, control characters below 0x20 are no text.
  if (b < 0x20) return;
  Char(static_cast<char16_t>(text::Cp1252ToUnicode(b)));
}

void Reader::Char(char16_t ch) {
  State& s = Top();
  switch (s.dest) {
    case Dest::FontTable:
      // The semicolon ends the name: "\f0 Arial;" stores "Arial" under 0. Names that come before
      // an \f are discarded.
      if (ch == u';') {
        if (curFont_ >= 0) fonts_[curFont_].name = fontName_.trimmed();
        fontName_.clear();
      } else {
        fontName_ += QChar(ch);
      }
      return;
    case Dest::ColorTable:
      if (ch == u';') {
        // "\red255\green0\blue0;" adds red, while a lone ";" adds an invalid colour that still
        // takes up its index, so later entries keep their numbers.
        colors_.push_back(colorSeen_ ? QColor(red_, green_, blue_) : QColor());
        red_ = green_ = blue_ = 0;
        colorSeen_ = false;
      }
      return;
    case Dest::Text:
      if (s.inObject || (ch < 0x20 && ch != u'\t')) return;
      break;
    default:
      return;
  }
  StartTextIfPending();
  if (!runStateSet_ || !(runState_ == s.chr)) {
    // The old run has to go out before runState_ changes, since FlushText takes its format from
    // there. In "a\b b" the "a" is inserted in normal weight when "b" arrives.
    FlushText();
    runState_ = s.chr;
    runStateSet_ = true;
  }
  run_ += QChar(ch);
}

void Reader::ControlSymbol(char c) {
  switch (c) {
    case '\\': case '{': case '}':
      // An escaped symbol counts as one fallback character.
      if (skipChars_ > 0) { --skipChars_; return; }
      Char(static_cast<char16_t>(c));
      return;
    case '*':
      nextIsIgnorable_ = true;
      return;
    case '\'': {
      // \'hh: one byte of Windows-1252.
      int v = 0, n = 0;
      // The digits are consumed even when the character is dropped below; left in the data, they
      // would show up as text.
      while (n < 2 && pos_ < data_.size() && HexValue(data_[pos_]) >= 0) {
        v = v * 16 + HexValue(data_[pos_]);
        ++pos_;
        ++n;
      }
      if (skipChars_ > 0) { --skipChars_; return; }
      if (Top().dest == Dest::Pict) return;
      Char(static_cast<char16_t>(text::Cp1252ToUnicode(static_cast<unsigned char>(v))));
      return;
    }
    case '~':
      if (skipChars_ > 0) { --skipChars_; return; }
      Char(u'\u00A0');
      return;
    case '_':
      if (skipChars_ > 0) { --skipChars_; return; }
      Char(u'\u2011');
      return;
    case '-':
      if (skipChars_ > 0) { --skipChars_; return; }
      Char(u'\u00AD');
      return;
    case '\r': case '\n':
      // A backslash before a line end means the same as \par.
      if (Top().dest == Dest::Text && !Top().inObject) EndParagraph();
      return;
    case '\t':
      Char(u'\t');
      return;
    default:
      if (skipChars_ > 0) --skipChars_;
      return;
  }
}

// Destinations whose text never shows.
bool IsSkippedDestination(std::string_view w) {
  // Besides document information, this covers duplicates: "pntext" and "listtext" hold the bullet
  // as text, which the document's list already draws, and "nonshppict" repeats a picture given by
  // "shppict".
  static constexpr std::array<std::string_view, 28> kSkip = {
      "info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
      "footerr", "footerf", "footnote", "pntext", "listtext", "nonshppict", "xe", "tc",
      "txe", "rxe", "author", "title", "subject", "operator", "comment", "doccomm",
      "revtbl", "fldinst", "themedata", "annotation"};
  return std::find(kSkip.begin(), kSkip.end(), w) != kSkip.end();
}

// The order of the checks matters: \bin first because raw bytes follow it, then the fallback
// count, then the words that switch the destination, and only then the words a destination
// understands. Character and paragraph formatting is reached in the Text destination alone.
void Reader::ControlWord(std::string_view w, bool hasParam, int param) {
  State& s = Top();
  const bool ignorable = nextIsIgnorable_;
  nextIsIgnorable_ = false;

  if (w == "bin") {
    // Raw bytes: as many as announced, at most what is left.
    const size_t n = hasParam && param > 0 ? std::min<size_t>(static_cast<size_t>(param), data_.size() - pos_) : 0;
    if (s.dest == Dest::Pict && s.capture >= 0) captures_[s.capture].data.append(data_.substr(pos_, n));
    // The bytes are passed over in every destination, since they may contain braces and
    // backslashes that would otherwise be parsed.
    pos_ += n;
    return;
  }
  if (skipChars_ > 0 && w != "u") {
    // A control word stands for one character of a \u fallback.
    --skipChars_;
    return;
  }

  // Destinations.
  if (w == "fonttbl") { s.dest = Dest::FontTable; return; }
  if (w == "colortbl") { s.dest = Dest::ColorTable; colors_.clear(); return; }
  if (w == "listtable") { s.dest = Dest::ListTable; return; }
  if (w == "listoverridetable") { s.dest = Dest::ListOverride; return; }
  if (w == "pn") { s.dest = Dest::Pn; pnBullet_ = false; return; }
  if (w == "shppict") { return; }  // its \pict is the picture to show
  if (w == "pict") {
    if (s.dest == Dest::Skip) return;
    // Text read so far has to stand in front of the picture.
    FlushText();
    s.dest = Dest::Pict;
    s.inCapture = true;
    const bool atStart = GroupStartsWithWord(s);
    captures_.push_back(Capture{Dest::Pict, atStart ? s.groupStart : wordStart_, !atStart, {}, 0, 0, 0, 0, 0, 0, {}, -1});
    // An index, not a pointer: captures_ may reallocate while nested groups add entries.
    s.capture = static_cast<int>(captures_.size()) - 1;
    return;
  }
  if (w == "object") {
    if (s.dest == Dest::Skip) return;
    FlushText();
    // An object inside an object gets no capture; its bytes are part of the outer one.
    if (!s.inObject) {
      const bool atStart = GroupStartsWithWord(s);
      captures_.push_back(Capture{Dest::Object, atStart ? s.groupStart : wordStart_, !atStart, {}, 0, 0, 0, 0, 0, 0, {}, -1});
      s.capture = static_cast<int>(captures_.size()) - 1;
    }
    s.dest = Dest::Object;
    s.inObject = true;
    s.inCapture = true;
    return;
  }
  if (IsSkippedDestination(w)) { s.dest = Dest::Skip; return; }

  switch (s.dest) {
    case Dest::Skip:
      return;
    case Dest::FontTable:
      if (w == "f" && hasParam) { curFont_ = param; fontName_.clear(); }
      else if (ignorable) s.dest = Dest::Skip;  // \*\falt, \*\panose ...
      return;
    case Dest::ColorTable:
      if (w == "red") { red_ = std::clamp(param, 0, 255); colorSeen_ = true; }
      else if (w == "green") { green_ = std::clamp(param, 0, 255); colorSeen_ = true; }
      else if (w == "blue") { blue_ = std::clamp(param, 0, 255); colorSeen_ = true; }
      return;
    case Dest::ListTable:
      // A list is judged by its first level: the counter lets only level 1 set the kind, and
      // \listid, which follows the levels, files the result.
      if (w == "list") { listFirstNfc_ = -1; listLevel_ = 0; }
      else if (w == "listlevel") ++listLevel_;
      else if ((w == "levelnfc" || w == "levelnfcn") && listLevel_ == 1 && listFirstNfc_ < 0) listFirstNfc_ = param;
      else if (w == "listid") listIsBullet_[param] = listFirstNfc_ == 23;
      return;
    case Dest::ListOverride:
      // \listid comes before \ls in an override, so \ls resolves through the list table read
      // earlier; an unknown list counts as not bulleted.
      if (w == "listid") overrideListId_ = param;
      else if (w == "ls") lsIsBullet_[param] = listIsBullet_.count(overrideListId_) && listIsBullet_[overrideListId_];
      return;
    case Dest::Pn:
      if (w == "pnlvlblt") pnBullet_ = true;
      return;
    case Dest::Pict: {
      if (s.capture < 0) return;
      Capture& cap = captures_[s.capture];
      // The parser has split off the parameter of \dibitmap, so that kind is stored under the one
      // spelling InsertPicture tests for.
      if (w == "pngblip" || w == "jpegblip" || w == "dibitmap" || w == "wmetafile" || w == "emfblip" ||
          w == "macpict" || w == "wbitmap" || w == "pmmetafile")
        cap.blip = w == "dibitmap" ? "dibitmap0" : std::string(w);
      else if (w == "picw") cap.picw = param;
      else if (w == "pich") cap.pich = param;
      else if (w == "picwgoal") cap.wgoal = param;
      else if (w == "pichgoal") cap.hgoal = param;
      else if (ignorable) s.dest = Dest::Skip;  // \*\blipuid ...
      return;
    }
    case Dest::Object:
      if (s.capture >= 0) {
        if (w == "objw") captures_[s.capture].objw = param;
        else if (w == "objh") captures_[s.capture].objh = param;
      } else {
        // A group nested in the object has no capture of its own, so the size goes to the latest
        // object capture, the enclosing one.
        for (auto it = captures_.rbegin(); it != captures_.rend(); ++it)
          if (it->kind == Dest::Object) {
            if (w == "objw") it->objw = param;
            else if (w == "objh") it->objh = param;
            break;
          }
      }
      // Other destinations inside (\objdata, \result) keep the object state.
      return;
    case Dest::Text:
      break;
  }
  if (ignorable) {
    // An unknown \* destination.
    s.dest = Dest::Skip;
    return;
  }
  if (s.inObject) return;

  CharState& c = s.chr;
  ParaState& p = s.para;
  // "\b" and "\b1" switch on, "\b0" switches off.
  const auto flag = [&](bool& b) { b = !hasParam || param != 0; };
  if (w == "par" || w == "sect" || w == "page") { EndParagraph(); return; }
  // A line separator stays inside the paragraph, whereas \par ends it.
  if (w == "line") { Char(u'\u2028'); return; }
  if (w == "tab") { Char(u'\t'); return; }
  if (w == "u") {
    if (skipChars_ > 0) { --skipChars_; return; }
    int v = param;
    if (v < 0) v += 65536;
    Char(static_cast<char16_t>(v & 0xFFFF));
    skipChars_ = s.uc;
    return;
  }
  if (w == "uc") { s.uc = std::clamp(param, 0, 10); return; }
  if (w == "emdash") { Char(u'\u2014'); return; }
  if (w == "endash") { Char(u'\u2013'); return; }
  if (w == "emspace") { Char(u'\u2003'); return; }
  if (w == "enspace") { Char(u'\u2002'); return; }
  if (w == "bullet") { Char(u'\u2022'); return; }
  if (w == "lquote") { Char(u'\u2018'); return; }
  if (w == "rquote") { Char(u'\u2019'); return; }
  if (w == "ldblquote") { Char(u'\u201C'); return; }
  if (w == "rdblquote") { Char(u'\u201D'); return; }
  // Tables are flattened: a cell ends with a tab and a row becomes a paragraph.
  if (w == "cell") { Char(u'\t'); return; }
  if (w == "row") { EndParagraph(); return; }
  if (w == "deff") { defaultFont_ = param; return; }
  // Character formatting.
  if (w == "plain") { c = CharState{}; return; }
  if (w == "b") { flag(c.bold); return; }
  if (w == "i") { flag(c.italic); return; }
  if (w == "ul") { flag(c.underline); return; }
  if (w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth" || w == "ulwave") { flag(c.underline); return; }
  if (w == "ulnone") { c.underline = false; return; }
  if (w == "strike" || w == "striked") { flag(c.strike); return; }
  if (w == "f") { c.font = param; return; }
  // Half points from 2 to 3276 are 1 to 1638 points.
  if (w == "fs") { c.halfPoints = hasParam ? std::clamp(param, 2, 3276) : kDefaultHalfPoints; return; }
  if (w == "cf") { c.color = std::max(param, 0); return; }
  if (w == "highlight" || w == "cb" || w == "chcbpat") { c.background = std::max(param, 0); return; }
  // Paragraph formatting.
  constexpr int kLimit = 31680 * 4;
  // Bounds every length to 126720 twips either way, so that sums such as li + fi stay well within
  // int.
  const int v = std::clamp(param, -kLimit, kLimit);
  if (w == "pard") { p = ParaState{}; return; }
  if (w == "ql") { p.align = Alignment::Left; return; }
  if (w == "qc") { p.align = Alignment::Center; return; }
  if (w == "qr") { p.align = Alignment::Right; return; }
  if (w == "qj") { p.align = Alignment::Justify; return; }
  if (w == "li") { p.li = v; return; }
  if (w == "fi") { p.fi = v; return; }
  if (w == "ri") { p.ri = v; return; }
  if (w == "sb") { p.sb = v; return; }
  if (w == "sa") { p.sa = v; return; }
  if (w == "sl") { p.sl = v; return; }
  if (w == "slmult") { p.slMult = !hasParam || param != 0; return; }
  if (w == "tx" || w == "tb") {
    // Negative and repeated positions and those beyond the limit are ignored; sorting keeps the
    // ascending order ParagraphFormat promises.
    if (v >= 0 && static_cast<int>(p.tabs.size()) < kMaxTabStops &&
        std::find(p.tabs.begin(), p.tabs.end(), v) == p.tabs.end()) {
      p.tabs.push_back(v);
      std::sort(p.tabs.begin(), p.tabs.end());
    }
    return;
  }
  // A number without an entry in the override table switches the bullet off.
  if (w == "ls") { p.bullet = lsIsBullet_.count(param) && lsIsBullet_[param]; return; }
  if (w == "pnlvlblt") { p.bullet = true; return; }
}

QTextCharFormat Reader::CurrentCharFormat() const {
  // Taken from the run, not from Top(): by the time the run is inserted, the state may already
  // belong to the next character.
  const CharState& c = runState_;
  QTextCharFormat fmt;
  // An unknown font number falls back to the default font; if that has no entry either, no family
  // is set and the document's font applies.
  auto it = fonts_.find(c.font >= 0 ? c.font : defaultFont_);
  if (it == fonts_.end()) it = fonts_.find(defaultFont_);
  if (it != fonts_.end() && !it->second.name.isEmpty()) fmt.setFontFamilies(QStringList{it->second.name});
  fmt.setFontPointSize(c.halfPoints / 2.0);
  fmt.setFontWeight(c.bold ? QFont::Bold : QFont::Normal);
  fmt.setFontItalic(c.italic);
  fmt.setFontUnderline(c.underline);
  fmt.setFontStrikeOut(c.strike);
  // Colour 0 counts only if the table's first entry is a real colour. Otherwise, and for an index
  // beyond the table, no brush is set and the text stays automatic.
  if (c.color > 0 || (c.color == 0 && !colors_.empty() && colors_[0].isValid())) {
    if (c.color < static_cast<int>(colors_.size()) && colors_[c.color].isValid())
      fmt.setForeground(colors_[c.color]);
  }
  if (c.background > 0 && c.background < static_cast<int>(colors_.size()) && colors_[c.background].isValid())
    fmt.setBackground(colors_[c.background]);
  return fmt;
}

void Reader::StartTextIfPending() {
  // Because the break waits for content, "a\par b\par" gives two paragraphs and no empty third.
  if (pendingPar_) {
    pendingPar_ = false;
    cursor_.insertBlock();
  }
  anyContent_ = true;
}

void Reader::FlushText() {
  if (run_.isEmpty()) return;
  cursor_.insertText(run_, CurrentCharFormat());
  run_.clear();
}

void Reader::ApplyParagraph() {
  const ParaState& p = Top().para;
  ParagraphFormat pf;
  pf.alignment = p.align;
  // With li 720 and fi -360 the first line starts at 360 and the others 360 further in, which
  // ApplyToBlockFormat turns into a margin of 48 pixels and an indent of -24.
  pf.startIndent = p.li + p.fi;
  pf.offset = -p.fi;
  pf.rightIndent = p.ri;
  pf.spaceBefore = p.sb;
  pf.spaceAfter = p.sa;
  pf.tabs = p.tabs;
  // Negative values are exact heights and positive ones minimum heights. With slMult a line counts
  // as 240, so 360 is one and a half lines and 480 is double.
  if (p.sl == 0) {
    pf.lineSpacingRule = 0;
  } else if (p.sl < 0) {
    pf.lineSpacingRule = 4;
    pf.lineSpacing = -p.sl;
  } else if (!p.slMult) {
    pf.lineSpacingRule = 3;
    pf.lineSpacing = p.sl;
  } else if (p.sl == 360) {
    pf.lineSpacingRule = 1;
  } else if (p.sl == 480) {
    pf.lineSpacingRule = 2;
  } else {
    pf.lineSpacingRule = 5;
    // A twentieth of a line is 12 units, and adding 6 rounds to the nearest: 276 gives 282 / 12 =
    // 23, or 115 percent.
    pf.lineSpacing = std::max(1, (p.sl + 6) / 12);
  }
  QTextBlock block = cursor_.block();
  QTextBlockFormat fmt = block.blockFormat();
  ApplyToBlockFormat(fmt, pf, pfmAll & ~pfmNumbering);
  cursor_.setBlockFormat(fmt);
  block = cursor_.block();
  QTextList* list = block.textList();
  if (p.bullet) {
    if (!list) {
      QTextBlock prev = block.previous();
      QTextList* prevList = prev.isValid() ? prev.textList() : nullptr;
      if (prevList) {
        prevList->add(block);
      } else {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDisc);
        lf.setIndent(0);
        cursor_.createList(lf);
      }
    }
  } else if (list) {
    // A block made by insertBlock takes over its predecessor's format, list included, so the first
    // paragraph after a bulleted one has to be taken out of the list.
    list->remove(block);
    QTextBlockFormat bf = cursor_.blockFormat();
    bf.setIndent(0);
    cursor_.setBlockFormat(bf);
  }
}

void Reader::EndParagraph() {
  FlushText();
  // Still pending here means nothing came since the last \par, so this paragraph is empty and its
  // break is due now. "a\par\par b" thus gives "a", an empty paragraph and "b".
  if (pendingPar_) {
    pendingPar_ = false;
    cursor_.insertBlock();
  }
  ApplyParagraph();
  pendingPar_ = true;
  anyContent_ = true;
}

void Reader::InsertPicture(const Capture& cap, std::string_view raw) {
  QImage image;
  if (cap.blip == "pngblip" || cap.blip == "jpegblip") {
    image.loadFromData(reinterpret_cast<const uchar*>(cap.data.data()), static_cast<int>(cap.data.size()));
  } else if (cap.blip == "dibitmap0" && cap.data.size() >= 40 && cap.data.size() < (1u << 30)) {
    // A DIB lacks the 14-byte file header that the BMP reader expects.
    const auto u32 = [&](size_t at) {
      // Little-endian; the size check of 40 bytes above covers every offset read below.
      return static_cast<uint32_t>(static_cast<unsigned char>(cap.data[at])) |
             static_cast<uint32_t>(static_cast<unsigned char>(cap.data[at + 1])) << 8 |
             static_cast<uint32_t>(static_cast<unsigned char>(cap.data[at + 2])) << 16 |
             static_cast<uint32_t>(static_cast<unsigned char>(cap.data[at + 3])) << 24;
    };
    const uint32_t headerSize = u32(0);
    const uint16_t bits = static_cast<uint16_t>(static_cast<unsigned char>(cap.data[14]) |
                                                static_cast<unsigned char>(cap.data[15]) << 8);
    uint32_t colors = u32(32);
    if (colors == 0 && bits <= 8) colors = 1u << bits;
    if (colors > 256) colors = 256;
    // The pixels follow the file header, the DIB header and a palette of 4 bytes per colour: 14 +
    // 40 + 256 x 4 = 1078 for 8 bits, and 54 for 24 bits without a palette.
    const uint32_t offset = 14 + headerSize + colors * 4;
    std::string file = "BM";
    const uint32_t total = static_cast<uint32_t>(14 + cap.data.size());
    // Size, four reserved zero bytes and pixel offset complete the 14 bytes begun with "BM".
    for (uint32_t v : {total, 0u, offset})
      for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    file.append(cap.data);
    image.loadFromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()), "BMP");
  }
  const auto goal = [](int goalTwips, int source, int pixels) -> double {
    if (goalTwips > 0) return TwipsToPixels(ClampedPictureTwips(goalTwips));
    if (source > 0) return source;
    return pixels;
  };
  if (image.isNull()) {
    // Metafiles and pictures we cannot decode stay as they are. \picw of a
    // metafile is in 0.01 mm; a hostile one must not overflow on the way.
    const auto size = [](int goalTwips, int hundredthMm) -> long long {
      if (goalTwips > 0) return goalTwips;
      // 2540 hundredths of a millimetre are one inch, 1440 twips; without a size, one inch is
      // assumed.
      return hundredthMm > 0 ? static_cast<long long>(hundredthMm) * 1440 / 2540 : 1440;
    };
    InsertObject(raw, TwipsToPixels(ClampedPictureTwips(size(cap.wgoal, cap.picw))),
                 TwipsToPixels(ClampedPictureTwips(size(cap.hgoal, cap.pich))));
    return;
  }
  // A pending break goes in first, then waiting text, then the image, so that the order of the
  // source is kept.
  StartTextIfPending();
  FlushText();
  QTextDocument* doc = cursor_.document();
  QString name;
  // Each Reader counts from 1 again, so a second insertion into the same document has to step over
  // names in use, or it would replace the earlier picture.
  do {
    name = QStringLiteral("rtfimage:%1").arg(++imageCount_);
  } while (doc->resource(QTextDocument::ImageResource, QUrl(name)).isValid());
  doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat fmt;
  fmt.setName(name);
  // 1440 twips show as 96 pixels; without a goal size the image's own pixel count is used.
  fmt.setWidth(goal(cap.wgoal, 0, image.width()));
  fmt.setHeight(goal(cap.hgoal, 0, image.height()));
  // The undecoded bytes stay with the image, along with their kind and source size, because the
  // decoded resource alone would not preserve them.
  fmt.setProperty(kImageData, QByteArray(cap.data.data(), static_cast<qsizetype>(cap.data.size())));
  fmt.setProperty(kImageKind, QString::fromStdString(cap.blip));
  fmt.setProperty(kImageSourceWidth, cap.picw);
  fmt.setProperty(kImageSourceHeight, cap.pich);
  cursor_.insertImage(fmt);
}

void Reader::InsertObject(std::string_view raw, double wPx, double hPx) {
  StartTextIfPending();
  FlushText();
  QTextDocument* doc = cursor_.document();
  RegisterObjectHandler(*doc);
  // QByteArray copies the bytes here, which is necessary because raw points into a string local to
  // CloseGroup.
  cursor_.insertText(QString(QChar::ObjectReplacementCharacter),
                     ObjectFormat(QByteArray(raw.data(), static_cast<qsizetype>(raw.size())), wPx, hPx));
}

}  // namespace

void LoadRtf(QTextDocument& doc, std::string_view rtf) {
  // Checked before the document is touched, so a refused input leaves its content as it was.
  if (!IsRtf(rtf)) throw ERichTextError("Not rich text");
  const bool undo = doc.isUndoRedoEnabled();
  // Loading is not undoable: switching undo off also discards the existing history, and the
  // caller's setting is restored at the end.
  doc.setUndoRedoEnabled(false);
  {
    QTextCursor cursor(&doc);
    cursor.beginEditBlock();
    // Emptied inside the edit block, the load reaches the layout as one
    // change of the whole document, which it lays out lazily, as for
    // setPlainText, instead of every paragraph at once.
    doc.clear();
    Reader reader(cursor, rtf);
    reader.Run();
    cursor.endEditBlock();
  }
  doc.setUndoRedoEnabled(undo);
  doc.setModified(false);
}

void InsertRtf(QTextCursor& cursor, std::string_view rtf) {
  if (!IsRtf(rtf)) throw ERichTextError("Not rich text");
  // One edit block around removal and insertion makes the replacement a single undo step.
  cursor.beginEditBlock();
  cursor.removeSelectedText();
  Reader reader(cursor, rtf);
  reader.Run();
  cursor.endEditBlock();
}

}  // namespace richtext
