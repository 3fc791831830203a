/*
 * Holds an ini file as its lines in file order, so that an edit rewrites only the entries it
 * touches and comments, blank lines and spelling stay as they were. Parsing sorts the lines into a
 * preamble and sections and builds an index from upper-cased section and key names to line
 * positions. Lookups go through that index, so an edit that moves lines or sections has to bring
 * it up to date. The store ties one document to one path: it parses again when the file's stamp
 * changes, and saves changes under a folder lock.
 */
#include "platform/ini_document.h"

#include <algorithm>

#include "platform/read_whole_file.h"
#include "platform/text.h"

namespace platform {

namespace {

// Cuts blanks and control characters at both ends. The cast matters where char is signed: cp1252
// letters such as 0xFC would be negative there and be cut off too.
std::string_view trimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool hasLineEnd(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

void IniDocument::Clear() {
  preamble_.clear();
  sections_.clear();
  groups_.clear();
  // An emptied document differs from its file and counts as modified, whereas Parse ends with the
  // flag cleared.
  modified_ = true;
}

void IniDocument::Parse(std::string_view bytes) {
  preamble_.clear();
  sections_.clear();
  groups_.clear();
  // The first line end found is used for the whole file on writing; CR LF remains for data without
  // one.
  eol_ = "\r\n";
  bool eolSeen = false;
  Section* current = nullptr;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    const std::string_view raw = bytes.substr(pos, end - pos);
    std::size_t next = end;
    if (next < bytes.size()) {
      const bool crlf = bytes[next] == '\r' && next + 1 < bytes.size() && bytes[next + 1] == '\n';
      if (!eolSeen) {
        eol_ = crlf ? "\r\n" : std::string(1, bytes[next]);
        eolSeen = true;
      }
      next += crlf ? 2 : 1;
    }
    pos = next;

    const std::string_view t = trimView(raw);
    // The bracket must also end the trimmed line: "[a] ; note" is no header and is kept as an
    // ordinary line.
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      // A repeated header starts a section of its own in the file; lookups
      // see all sections of one name as one (see Group).
      if (current) indexSection(sections_.size() - 1);
      sections_.push_back(Section{std::string(trimView(t.substr(1, t.size() - 2))), std::string(raw), {}});
      // Adding a section may move the others in memory, so the pointer is taken anew after each
      // push.
      current = &sections_.back();
      continue;
    }
    Line line;
    line.text = std::string(raw);
    const auto eq = t.find('=');
    // Lines before the first header stay in the preamble even with a "=", so no lookup finds them.
    // The first "=" divides: "a=b=c" has key "a" and value "b=c".
    if (current && !t.empty() && t.front() != ';' && eq != std::string_view::npos) {
      line.entry = true;
      line.key = std::string(trimView(t.substr(0, eq)));
      line.value = std::string(trimView(t.substr(eq + 1)));
    }
    (current ? current->lines : preamble_).push_back(std::move(line));
  }
  if (current) indexSection(sections_.size() - 1);
  modified_ = false;
}

// Adds one section's entries to the group of its name. Sections have to come in ascending order,
// since the first entry and the first section of a name are the ones lookups use. entryEnd is one
// past the last entry: for entry, comment, entry, blank it is 3.
void IniDocument::indexSection(std::size_t index) {
  Section& s = sections_[index];
  Group& g = groups_[text::AnsiUpper(s.name)];
  g.sections.push_back(index);
  g.keys.reserve(g.keys.size() + s.lines.size());
  s.entryEnd = 0;
  for (std::size_t i = 0; i < s.lines.size(); ++i) {
    if (!s.lines[i].entry) continue;
    g.keys.try_emplace(text::AnsiUpper(s.lines[i].key), LineRef{index, i});  // the first entry wins
    s.entryEnd = i + 1;
  }
}

void IniDocument::reindex() {
  groups_.clear();
  for (std::size_t i = 0; i < sections_.size(); ++i) indexSection(i);
}

std::string IniDocument::Serialize() const {
  std::string out;
  auto put = [&](const Line& l) {
    // An untouched entry goes out as it was read, so "a = 1" keeps its blanks; once changed it is
    // written as "a=2".
    if (l.entry && (l.dirty || l.text.empty()))
      out += l.key + "=" + l.value;
    else
      out += l.text;
    out += eol_;
  };
  for (const auto& l : preamble_) put(l);
  for (const auto& s : sections_) {
    // Only sections created in memory have no header text; parsed ones keep their original line.
    out += s.header.empty() ? "[" + s.name + "]" : s.header;
    out += eol_;
    for (const auto& l : s.lines) put(l);
  }
  return out;
}

const IniDocument::Group* IniDocument::findGroup(std::string_view name) const {
  const auto it = groups_.find(text::AnsiUpper(name));
  return it == groups_.end() ? nullptr : &it->second;
}

IniDocument::Section& IniDocument::obtainSection(std::string_view name) {
  // With repeated headers the first section is the one that receives new keys.
  if (const Group* g = findGroup(name)) return sections_[g->sections.front()];
  // A blank line between the previous section and the new one.
  if (!sections_.empty()) {
    auto& prev = sections_.back().lines;
    if (prev.empty() || prev.back().entry || !trimView(prev.back().text).empty()) prev.push_back(Line{});
  } else if (!preamble_.empty() && !trimView(preamble_.back().text).empty()) {
    preamble_.push_back(Line{});
  }
  sections_.push_back(Section{std::string(trimView(name)), {}, {}});
  // The new section has no lines yet, so entering its number in the group is all the indexing it
  // needs.
  groups_[text::AnsiUpper(sections_.back().name)].sections.push_back(sections_.size() - 1);
  modified_ = true;
  return sections_.back();
}

// Null means that the section or key is missing; an entry with an empty value gives a pointer to
// an empty string. The pointer leads into the document and must not be kept across changes.
const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
  const Group* g = findGroup(section);
  if (!g) return nullptr;
  const auto it = g->keys.find(text::AnsiUpper(trimView(key)));
  return it == g->keys.end() ? nullptr : &sections_[it->second.section].lines[it->second.line].value;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  // A line end would close the entry there and write the rest as lines of
  // their own: new keys, even sections.
  if (hasLineEnd(section) || hasLineEnd(key) || hasLineEnd(value))
    throw EWriteError("Der Eintrag " + std::string(trimView(key)) + " in [" + std::string(trimView(section)) +
                      "] kann nicht in die Ini-Datei geschrieben werden: er enth\xE4lt einen Zeilenumbruch.");
  // Trimmed as Parse does it, so a value reads the same before and after a save.
  const std::string_view k = trimView(key);
  const std::string_view v = trimView(value);
  std::string folded = text::AnsiUpper(k);
  if (const Group* g = findGroup(section)) {
    if (const auto it = g->keys.find(folded); it != g->keys.end()) {
      Line& l = sections_[it->second.section].lines[it->second.line];
      // Setting an equal value leaves the line's spelling and the modified flag alone.
      if (l.value != v) {
        l.value = std::string(v);
        l.dirty = true;
        modified_ = true;
      }
      return;
    }
  }
  Section& s = obtainSection(section);
  // After the section's last entry, before its trailing blank and comment
  // lines; in a section without entries, before its trailing blank lines.
  // Only lines that are no entries move, so the index stays as it is.
  std::size_t at = s.entryEnd;
  // Zero means no entry yet. With "a=1", a blank line and a comment, entryEnd is 1 and the new key
  // goes right below "a=1"; with only a comment and a blank line it goes between the two.
  if (at == 0) {
    at = s.lines.size();
    while (at > 0 && trimView(s.lines[at - 1].text).empty()) --at;
  }
  Line l;
  l.entry = true;
  l.key = std::string(k);
  l.value = std::string(v);
  l.dirty = true;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
  s.entryEnd = at + 1;
  const auto index = static_cast<std::size_t>(&s - sections_.data());
  groups_[text::AnsiUpper(s.name)].keys.emplace(std::move(folded), LineRef{index, at});
  modified_ = true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const Group* g = findGroup(section);
  const std::string folded = text::AnsiUpper(trimView(key));
  if (!g || !g->keys.contains(folded)) return false;
  // Removes the key from all sections of that name, repeats included; otherwise a later duplicate
  // would take the place of the deleted value.
  for (const std::size_t index : g->sections)
    std::erase_if(sections_[index].lines,
                  [&](const Line& l) { return l.entry && text::AnsiUpper(l.key) == folded; });
  // The entries after the removed ones moved: that name's index anew.
  Group& group = groups_[text::AnsiUpper(section)];
  // The list is moved out first because indexSection enters each number again. No section changes
  // its number here, so the other groups stay valid.
  const std::vector<std::size_t> indices = std::move(group.sections);
  group = Group{};
  for (const std::size_t index : indices) indexSection(index);
  modified_ = true;
  return true;
}

bool IniDocument::EraseSection(std::string_view section) {
  if (!findGroup(section)) return false;
  std::erase_if(sections_, [&](const Section& s) { return text::AnsiSameText(s.name, section); });
  reindex();  // the sections after the removed ones moved
  modified_ = true;
  return true;
}

void IniDocument::AddSection(std::string_view section) { obtainSection(section); }

bool IniDocument::HasSection(std::string_view section) const { return findGroup(section) != nullptr; }

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  // Each key once, spelled as its first entry, in file order.
  std::vector<std::string> out;
  const Group* g = findGroup(section);
  if (!g) return out;
  for (const std::size_t index : g->sections) {
    const auto& lines = sections_[index].lines;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].entry) continue;
      const LineRef& first = g->keys.at(text::AnsiUpper(lines[i].key));
      // Only the entry the index points to is listed: of "A=1" and "a=2" in one section, just "A"
      // comes out.
      if (first.section == index && first.line == i) out.push_back(lines[i].key);
    }
  }
  return out;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (groups_.at(text::AnsiUpper(sections_[i].name)).sections.front() == i) out.push_back(sections_[i].name);
  return out;
}

std::vector<std::string> IniDocument::SectionValues(std::string_view section) const {
  // One line per key: the value a read of that key gives.
  std::vector<std::string> out;
  // Find cannot return null here, as each key has just come from the same index.
  for (const auto& k : Keys(section)) out.push_back(k + "=" + *Find(section, k));
  return out;
}

IniStore::IniStore(std::string path) : path_(std::move(path)) {}

void IniStore::refresh() {
  // The stamp is taken before the file is read: if the file is written in between, the next
  // comparison sees a different stamp and loads it again. A missing file gives an empty document.
  const auto stamp = GetFileStamp(path_);
  if (loaded_ && stamp == stamp_) return;
  const auto data = stamp ? ReadWholeFile(path_, kMaxIniFileSize) : std::nullopt;
  doc_.Parse(data ? *data : std::string_view());
  stamp_ = stamp;
  loaded_ = true;
}

// The reference is to the store's own document, whose content a later call may replace.
const IniDocument& IniStore::Current() {
  refresh();
  return doc_;
}

void IniStore::Change(const std::function<bool(IniDocument&)>& change) {
  // The lock is held from the reload to the save, so other holders of it cannot write in between
  // and have their change overwritten.
  TFolderLock lock(ExtractFilePath(ResolvePath(path_)));
  loaded_ = false;  // another process may have saved within the stamp's resolution
  refresh();
  // False skips the save but keeps the document as loaded, so the callback may return it only if
  // it changed nothing.
  if (!change(doc_)) return;
  try {
    AtomicSave(path_, doc_.Serialize());
  } catch (...) {
    loaded_ = false;  // the document holds a change the file does not
    throw;
  }
  doc_.SetModified(false);
  // Takes the stamp of the store's own save, so the next read does not parse the file again.
  stamp_ = GetFileStamp(path_);
}

}  // namespace platform
