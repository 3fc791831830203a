/*
 * Reads a language file into a map of sections, each a map of keys to values, and answers lookups
 * from memory. Load fetches the bytes and hands them to LoadFromText, which fills sections_;
 * SectionExists and ReadString then search that map. Names and keys pass through text::AnsiUpper
 * on storing and on looking up, and both sides must go on folding alike or nothing is found.
 */
#include "designer/stream/speedy_ini_file.h"

#include <optional>

#include "designer/stream/runtime_messages.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

void TSpeedyIniFile::Load(const std::string& fileName) {
  // LoadFromText clears nothing itself, so the texts of an earlier load have to go here.
  sections_.clear();
  fileName_.clear();
  std::optional<std::string> bytes;
  try {
    bytes = platform::ReadWholeFile(fileName, kMaxLanguageFileSize);
  } catch (const Exception& e) {
    // There, but not to be read (no regular file, no right to it, ...): why.
    ShowRuntimeError("Die Sprachdatei " + text::Utf8ToCp1252(fileName) + " kann nicht gelesen werden: " +
                     platform::FileErrorReason(e) +
                     " Die Fenster bleiben un\xFC" "bersetzt; nennen Sie unter [General] Languagefile in BRDESIGN.INI "
                     "eine Sprachdatei.");
    return;
  }
  if (!bytes) {
    ShowRuntimeError("File " + text::Utf8ToCp1252(fileName) + " not found!");
    return;
  }
  LoadFromText(*bytes);
  // Set last: a name here means that the bytes were read and parsed.
  fileName_ = fileName;
}

void TSpeedyIniFile::LoadFromText(std::string_view text) {
  std::map<std::string, std::string>* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    pos = end;
    // CR LF counts as one line end, and so does a lone CR or LF.
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    if (line.empty()) continue;
    if (line.front() == '[') {
      const std::string name = text::AnsiUpper(line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view{});
      auto [it, added] = sections_.try_emplace(name);
      current = added ? &it->second : nullptr;  // a repeated section's lines are dropped
      continue;
    }
    if (!current) continue;
    const std::size_t eq = line.find('=');
    // Without '=' eq is npos, and substr takes the whole line as the key; its value is then empty.
    const std::string key = text::AnsiUpper(line.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : std::string(line.substr(eq + 1));
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') || (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    current->try_emplace(key, std::move(value));
  }
}

bool TSpeedyIniFile::SectionExists(std::string_view section) const {
  return sections_.count(text::AnsiUpper(section)) > 0;
}

std::string TSpeedyIniFile::ReadString(std::string_view section, std::string_view key, const std::string& def) const {
  const auto s = sections_.find(text::AnsiUpper(section));
  if (s == sections_.end()) return def;
  const auto k = s->second.find(text::AnsiUpper(key));
  return k == s->second.end() ? def : k->second;
}
