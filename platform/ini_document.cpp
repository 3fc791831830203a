#include "platform/ini_document.h"

#include <algorithm>
#include <cerrno>

#include "platform/text.h"

namespace platform {

namespace {

std::string_view trimView(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

void IniDocument::Clear() {
  preamble_.clear();
  sections_.clear();
  modified_ = true;
}

void IniDocument::Parse(std::string_view bytes) {
  preamble_.clear();
  sections_.clear();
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
    if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
      // A repeated header starts a section of its own in the file; lookups
      // see all sections of one name as one (see sameNamed).
      sections_.push_back(Section{std::string(trimView(t.substr(1, t.size() - 2))), std::string(raw), {}});
      current = &sections_.back();
      continue;
    }
    Line line;
    line.text = std::string(raw);
    const auto eq = t.find('=');
    if (current && !t.empty() && t.front() != ';' && eq != std::string_view::npos) {
      line.entry = true;
      line.key = std::string(trimView(t.substr(0, eq)));
      line.value = std::string(trimView(t.substr(eq + 1)));
    }
    (current ? current->lines : preamble_).push_back(std::move(line));
  }
  modified_ = false;
}

std::string IniDocument::Serialize() const {
  std::string out;
  auto put = [&](const Line& l) {
    if (l.entry && (l.dirty || l.text.empty()))
      out += l.key + "=" + l.value;
    else
      out += l.text;
    out += eol_;
  };
  for (const auto& l : preamble_) put(l);
  for (const auto& s : sections_) {
    out += s.header.empty() ? "[" + s.name + "]" : s.header;
    out += eol_;
    for (const auto& l : s.lines) put(l);
  }
  return out;
}

IniDocument::Section* IniDocument::findSection(std::string_view name) {
  for (auto& s : sections_)
    if (text::AnsiSameText(s.name, name)) return &s;
  return nullptr;
}

const IniDocument::Section* IniDocument::findSection(std::string_view name) const {
  for (const auto& s : sections_)
    if (text::AnsiSameText(s.name, name)) return &s;
  return nullptr;
}

template <class F>
void IniDocument::forSameNamed(std::string_view name, F&& f) const {
  for (const auto& s : sections_)
    if (text::AnsiSameText(s.name, name)) f(s);
}

IniDocument::Section& IniDocument::obtainSection(std::string_view name) {
  if (Section* s = findSection(name)) return *s;
  // A blank line between the previous section and the new one.
  if (!sections_.empty()) {
    auto& prev = sections_.back().lines;
    if (prev.empty() || prev.back().entry || !trimView(prev.back().text).empty()) prev.push_back(Line{});
  } else if (!preamble_.empty() && !trimView(preamble_.back().text).empty()) {
    preamble_.push_back(Line{});
  }
  sections_.push_back(Section{std::string(trimView(name)), {}, {}});
  modified_ = true;
  return sections_.back();
}

const std::string* IniDocument::Find(std::string_view section, std::string_view key) const {
  const std::string_view k = trimView(key);
  const std::string* found = nullptr;
  forSameNamed(section, [&](const Section& s) {
    for (const auto& l : s.lines)
      if (!found && l.entry && text::AnsiSameText(l.key, k)) found = &l.value;
  });
  return found;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  const std::string_view k = trimView(key);
  const std::string_view v = trimView(value);
  for (auto& sec : sections_) {
    if (!text::AnsiSameText(sec.name, section)) continue;
    for (auto& l : sec.lines)
      if (l.entry && text::AnsiSameText(l.key, k)) {
        if (l.value != v) {
          l.value = std::string(v);
          l.dirty = true;
          modified_ = true;
        }
        return;
      }
  }
  Section& s = obtainSection(section);
  // After the section's last entry, before its trailing blank and comment lines.
  std::size_t at = s.lines.size();
  const bool anyEntry = std::any_of(s.lines.begin(), s.lines.end(), [](const Line& l) { return l.entry; });
  if (anyEntry) {
    while (at > 0 && !s.lines[at - 1].entry) --at;
  } else {
    while (at > 0 && trimView(s.lines[at - 1].text).empty()) --at;
  }
  Line l;
  l.entry = true;
  l.key = std::string(k);
  l.value = std::string(v);
  l.dirty = true;
  s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
  modified_ = true;
}

bool IniDocument::DeleteKey(std::string_view section, std::string_view key) {
  const std::string_view k = trimView(key);
  bool removed = false;
  for (auto& s : sections_) {
    if (!text::AnsiSameText(s.name, section)) continue;
    const auto before = s.lines.size();
    std::erase_if(s.lines, [&](const Line& l) { return l.entry && text::AnsiSameText(l.key, k); });
    removed |= s.lines.size() != before;
  }
  if (removed) modified_ = true;
  return removed;
}

bool IniDocument::EraseSection(std::string_view section) {
  const auto before = sections_.size();
  std::erase_if(sections_, [&](const Section& s) { return text::AnsiSameText(s.name, section); });
  if (sections_.size() == before) return false;
  modified_ = true;
  return true;
}

void IniDocument::AddSection(std::string_view section) { obtainSection(section); }

bool IniDocument::HasSection(std::string_view section) const { return findSection(section) != nullptr; }

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> out;
  forSameNamed(section, [&](const Section& s) {
    for (const auto& l : s.lines)
      if (l.entry && std::none_of(out.begin(), out.end(), [&](const std::string& k) { return text::AnsiSameText(k, l.key); }))
        out.push_back(l.key);
  });
  return out;
}

std::vector<std::string> IniDocument::Sections() const {
  std::vector<std::string> out;
  for (const auto& s : sections_)
    if (std::none_of(out.begin(), out.end(), [&](const std::string& n) { return text::AnsiSameText(n, s.name); }))
      out.push_back(s.name);
  return out;
}

std::vector<std::string> IniDocument::SectionValues(std::string_view section) const {
  // One line per key: the value a read of that key gives.
  std::vector<std::string> out;
  for (const auto& k : Keys(section)) out.push_back(k + "=" + *Find(section, k));
  return out;
}

// ---------------------------------------------------------------------------

std::optional<std::string> ReadWholeFile(std::string_view path) {
  std::optional<TFileHandle> f;
  try {
    f.emplace(path, FileMode::ReadOnly);
  } catch (const EFOpenError&) {
    if (!FileExists(path) && !DirectoryExists(path)) return std::nullopt;
    throw;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    const std::size_t n = f->Read(buf, sizeof buf);
    if (n == 0) break;
    data.append(buf, n);
  }
  return data;
}

IniStore::IniStore(std::string path) : path_(std::move(path)) {}

void IniStore::refresh() {
  const auto stamp = GetFileStamp(path_);
  if (loaded_ && stamp == stamp_) return;
  const auto data = stamp ? ReadWholeFile(path_) : std::nullopt;
  doc_.Parse(data ? *data : std::string_view());
  stamp_ = stamp;
  loaded_ = true;
}

const IniDocument& IniStore::Current() {
  refresh();
  return doc_;
}

void IniStore::Change(const std::function<bool(IniDocument&)>& change) {
  TFolderLock lock(ExtractFilePath(ResolvePath(path_)));
  loaded_ = false;  // another process may have saved within the stamp's resolution
  refresh();
  if (!change(doc_)) return;
  try {
    AtomicSave(path_, doc_.Serialize());
  } catch (...) {
    loaded_ = false;  // the document holds a change the file does not
    throw;
  }
  doc_.SetModified(false);
  stamp_ = GetFileStamp(path_);
}

}  // namespace platform
