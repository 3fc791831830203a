/*
 * Turns a range of the document into RTF in two passes over the text: one detects bullets, one
 * appends each paragraph and its runs to a body buffer. Font and colour tables fill up as runs ask
 * for indexes, so the header that lists them can only be put together after the body is finished.
 * Character formatting is written as differences from the previous run, and that state carries
 * across paragraphs. A pending-space flag, shared by the run and text steps, keeps control words
 * apart from the text behind them.
 */
#include "platform/richtext/rtf_writer.h"

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/richtext/rich_format.h"
#include "platform/text.h"

namespace richtext {

namespace {

// The character formatting last written to the body. The -1 values match no real font or size, so
// the first text run writes both; the other defaults equal RTF's own initial state and need no
// output.
struct RunState {
  int font = -1;
  int halfPoints = -1;
  bool bold = false, italic = false, underline = false, strike = false;
  int color = 0, background = 0;
};

// Good for one Write call: the body, tables and run state are not reset between calls.
class Writer {
public:
  explicit Writer(const QTextDocument& doc) : doc_(doc) {}
  std::string Write(int from, int to);

private:
  int FontIndex(const QString& name);
  int ColorIndex(const QColor& c);
  void Num(int v) {
    // The longest 32-bit int, -2147483648, takes 11 characters, so 16 are enough and the result
    // needs no error check.
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    body_.append(buf, r.ptr);
  }
  // Leaves needSpace_ alone; a caller that may be followed by text has to set it.
  void Word(const char* w, int v) {
    body_ += w;
    Num(v);
  }
  void Paragraph(const QTextBlock& block, int from, int to);
  void Run(const QTextFragment& frag, int from, int to);
  void Text(const QString& s);
  void Picture(const QTextImageFormat& fmt);

  const QTextDocument& doc_;
  std::vector<QString> fonts_;
  std::vector<QColor> colors_;
  std::string body_;
  RunState state_;
  // True while the body ends in a control word with no delimiter. Text then puts one space before
  // a plain character, or "\b" followed by "old" would read as the word "\bold".
  bool needSpace_ = false;
  bool bullets_ = false;
};

int Writer::FontIndex(const QString& name) {
  for (size_t i = 0; i < fonts_.size(); ++i)
    if (fonts_[i] == name) return static_cast<int>(i);
  fonts_.push_back(name);
  return static_cast<int>(fonts_.size()) - 1;
}

// Indexes start at 1 because entry 0 of the colour table is the empty one, meaning automatic. The
// first colour stored returns 1. Alpha plays no part in the comparison.
int Writer::ColorIndex(const QColor& c) {
  const QRgb rgb = c.rgb();
  for (size_t i = 0; i < colors_.size(); ++i)
    if (colors_[i].rgb() == rgb) return static_cast<int>(i) + 1;
  colors_.push_back(c);
  return static_cast<int>(colors_.size());
}

void Writer::Text(const QString& s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t ch = s[i].unicode();
    // An escape starts with a backslash, which itself ends a preceding control word, so the
    // pending space is dropped. A space written here would show up as text.
    if (ch == u'\\' || ch == u'{' || ch == u'}') {
      body_ += '\\';
      body_ += static_cast<char>(ch);
      needSpace_ = false;
      continue;
    }
    if (ch == u'\t') { body_ += "\\tab"; needSpace_ = true; continue; }
    if (ch == 0x2028 || ch == u'\n' || ch == u'\r') { body_ += "\\line"; needSpace_ = true; continue; }
    if (ch == 0x00A0) { body_ += "\\~"; needSpace_ = false; continue; }
    if (ch >= 0x20 && ch < 0x80) {
      if (needSpace_) { body_ += ' '; needSpace_ = false; }
      body_ += static_cast<char>(ch);
      continue;
    }
    const unsigned char b = text::UnicodeToCp1252(ch);
    if (b != '?' && ch >= 0x80) {
      static const char kHex[] = "0123456789abcdef";
      body_ += "\\'";
      body_ += kHex[b >> 4];
      body_ += kHex[b & 15];
      needSpace_ = false;
      continue;
    }
    if (ch < 0x20) continue;
    // Outside Windows-1252 (each UTF-16 unit of a pair on its own).
    body_ += "\\u";
    Num(static_cast<int16_t>(ch));
    body_ += '?';
    needSpace_ = false;
  }
}

void Writer::Picture(const QTextImageFormat& fmt) {
  QByteArray data = fmt.property(kImageData).toByteArray();
  QString kind = fmt.property(kImageKind).toString();
  int picw = fmt.intProperty(kImageSourceWidth), pich = fmt.intProperty(kImageSourceHeight);
  const QVariant res = doc_.resource(QTextDocument::ImageResource, QUrl(fmt.name()));
  QImage image = qvariant_cast<QImage>(res);
  // Stored source bytes go out unchanged; the image resource is encoded as PNG only when the bytes
  // or their kind are missing. With neither available, the picture is left out.
  if (data.isEmpty() || kind.isEmpty()) {
    if (image.isNull()) return;
    QBuffer buf(&data);
    buf.open(QIODevice::WriteOnly);
    image.save(&buf, "PNG");
    kind = QStringLiteral("pngblip");
  }
  if (!image.isNull()) {
    if (picw <= 0) picw = image.width();
    if (pich <= 0) pich = image.height();
  }
  body_ += "{\\pict\\";
  body_ += kind.toStdString();
  Word("\\picw", picw);
  Word("\\pich", pich);
  Word("\\picwgoal", PixelsToTwips(fmt.width()));
  Word("\\pichgoal", PixelsToTwips(fmt.height()));
  body_ += "\r\n";
  static const char kHex[] = "0123456789abcdef";
  for (qsizetype i = 0; i < data.size(); ++i) {
    const auto b = static_cast<unsigned char>(data[i]);
    body_ += kHex[b >> 4];
    body_ += kHex[b & 15];
    // Breaks the line after every 64 bytes, that is 128 hex digits.
    if (i % 64 == 63) body_ += "\r\n";
  }
  body_ += '}';
  needSpace_ = false;
}

void Writer::Run(const QTextFragment& frag, int from, int to) {
  const QTextCharFormat fmt = frag.charFormat();
  // Clips the fragment to the range: a fragment at 10 of length 5 with range [12, 14) gives start
  // 12 and end 14, so mid(2, 2) is written.
  const int start = std::max(from, frag.position());
  const int end = std::min(to, frag.position() + frag.length());
  if (end <= start) return;
  if (IsObjectFormat(fmt)) {
    const QByteArray raw = fmt.property(kObjectData).toByteArray();
    // Neighbouring characters with equal formats share one fragment, so the group is written once
    // for each character in it.
    for (int i = start; i < end; ++i) body_.append(raw.constData(), static_cast<size_t>(raw.size()));
    needSpace_ = false;
    return;
  }
  if (fmt.isImageFormat()) {
    for (int i = start; i < end; ++i) Picture(fmt.toImageFormat());
    return;
  }
  const CharFormat cf = GetCharFormat(fmt, doc_);
  RunState s;
  s.font = FontIndex(cf.name);
  // \fs counts half points, so 10.5 points becomes 21.
  s.halfPoints = static_cast<int>(std::lround(cf.size * 2));
  s.bold = cf.bold;
  s.italic = cf.italic;
  s.underline = cf.underline;
  s.strike = cf.strikeOut;
  s.color = cf.color.isValid() ? ColorIndex(cf.color) : 0;
  s.background = cf.background.isValid() ? ColorIndex(cf.background) : 0;
  const size_t before = body_.size();
  if (s.font != state_.font) Word("\\f", s.font);
  if (s.halfPoints != state_.halfPoints) Word("\\fs", s.halfPoints);
  if (s.bold != state_.bold) body_ += s.bold ? "\\b" : "\\b0";
  if (s.italic != state_.italic) body_ += s.italic ? "\\i" : "\\i0";
  if (s.underline != state_.underline) body_ += s.underline ? "\\ul" : "\\ulnone";
  if (s.strike != state_.strike) body_ += s.strike ? "\\strike" : "\\strike0";
  if (s.color != state_.color) Word("\\cf", s.color);
  if (s.background != state_.background) Word("\\highlight", s.background);
  // Set only if a word was added. Otherwise an earlier pending space, such as the one after \pard,
  // must stay as it is.
  if (body_.size() != before) needSpace_ = true;
  state_ = s;
  Text(frag.text().mid(start - frag.position(), end - start));
}

void Writer::Paragraph(const QTextBlock& block, int from, int to) {
  const ParagraphFormat pf = GetParagraphFormat(block);
  // Resets paragraph properties, so only nonzero ones follow. It does not reset character
  // formatting, which is why state_ survives from one paragraph to the next.
  body_ += "\\pard";
  if (pf.bullet) {
    bullets_ = true;
    // Font 1 of the table is reserved for the bullet's Symbol face.
    body_ += "{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
  }
  switch (pf.alignment) {
    case Alignment::Center: body_ += "\\qc"; break;
    case Alignment::Right: body_ += "\\qr"; break;
    case Alignment::Justify: body_ += "\\qj"; break;
    default: break;
  }
  // \li places the later lines and \fi moves the first line relative to them. A startIndent of 360
  // with an offset of 360 gives \li720 and \fi-360, so the first line starts at 360.
  const int li = pf.startIndent + pf.offset;
  const int fi = -pf.offset;
  if (fi) Word("\\fi", fi);
  if (li) Word("\\li", li);
  if (pf.rightIndent) Word("\\ri", pf.rightIndent);
  if (pf.spaceBefore) Word("\\sb", pf.spaceBefore);
  if (pf.spaceAfter) Word("\\sa", pf.spaceAfter);
  switch (pf.lineSpacingRule) {
    case 1: body_ += "\\sl360\\slmult1"; break;
    case 2: body_ += "\\sl480\\slmult1"; break;
    case 3: Word("\\sl", pf.lineSpacing); break;
    case 4: Word("\\sl-", std::abs(pf.lineSpacing)); break;
    // With \slmult1, 240 is one line, so lineSpacing counts twentieths of a line: 20 gives 240
    // (single) and 30 gives 360, the same as rule 1.
    case 5: Word("\\sl", 12 * pf.lineSpacing); body_ += "\\slmult1"; break;
    default: break;
  }
  for (int t : pf.tabs) Word("\\tx", t);
  // After the bullet group's closing brace a space would count as text; after \pard or any other
  // word it is needed as delimiter.
  needSpace_ = body_.back() != '}';
  for (auto it = block.begin(); !it.atEnd(); ++it) Run(it.fragment(), from, to);
  body_ += "\\par\r\n";
  needSpace_ = false;
}

std::string Writer::Write(int from, int to) {
  body_.reserve(static_cast<size_t>(doc_.characterCount()) * 2 + 256);
  // Reserve font 1 for the bullet face when any paragraph has a bullet.
  for (QTextBlock b = doc_.findBlock(from); b.isValid() && b.position() <= to; b = b.next())
    if (HasBullet(b)) { bullets_ = true; break; }
  // The first fragment's font, or the default font for an empty first paragraph, takes index 0.
  // Symbol is then pushed directly, not looked up, so that it lands on index 1 even if index 0 is
  // also Symbol.
  if (bullets_) {
    QTextBlock first = doc_.findBlock(from);
    auto it = first.begin();
    FontIndex(!it.atEnd() ? GetCharFormat(it.fragment().charFormat(), doc_).name : doc_.defaultFont().family());
    fonts_.push_back(QStringLiteral("Symbol"));
  }
  for (QTextBlock b = doc_.findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
    Paragraph(b, from, to);
    // A range that ends right after a break closes with an empty paragraph,
    // which keeps that break when read back.
    if (b.position() + b.length() - 1 >= to) break;
  }
  // A range without text runs registers no font, yet \deff0 refers to entry 0.
  if (fonts_.empty()) fonts_.push_back(doc_.defaultFont().family());
  std::string out;
  out.reserve(body_.size() + 512);
  out += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1031{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    out += "{\\f";
    out += std::to_string(i);
    out += fonts_[i] == QLatin1String("Symbol") && bullets_ && i == 1 ? "\\fnil\\fcharset2 " : "\\fnil\\fcharset0 ";
    std::string name = text::QStringToCp1252(fonts_[i]);
    // These characters would end the table entry or group early or start a control word, so they
    // are left out of the name.
    for (char c : name)
      if (c != ';' && c != '{' && c != '}' && c != '\\') out += c;
    out += ";}";
  }
  out += "}\r\n";
  if (!colors_.empty()) {
    out += "{\\colortbl ;";
    for (const QColor& c : colors_) {
      out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
             std::to_string(c.blue()) + ";";
    }
    out += "}\r\n";
  }
  out += "\\viewkind4\\uc1";
  out += body_;
  out += "}\r\n";
  return out;
}

}  // namespace

std::string SaveRtf(const QTextDocument& doc) {
  // characterCount includes the final paragraph separator, which is not part of the text range.
  return Writer(doc).Write(0, std::max(0, doc.characterCount() - 1));
}

std::string SaveRtf(const QTextDocument& doc, int from, int to) {
  const int len = std::max(0, doc.characterCount() - 1);
  from = std::clamp(from, 0, len);
  // Clamping against from turns a reversed range into an empty one, which still yields a document
  // with one empty paragraph.
  to = std::clamp(to, from, len);
  return Writer(doc).Write(from, to);
}

}  // namespace richtext
