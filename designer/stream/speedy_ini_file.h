#pragma once
// The reader of the designer's language file: sections of Key=Value lines,
// read once. Section names and keys are compared without regard to case;
// blanks belong to the key and the value as written (" Key = x" has the key
// " KEY " and the value " x"); a value enclosed in double or single quotes
// loses them. When a section or a key occurs twice the first counts, and the
// lines after a repeated section header are dropped. Lines before the first
// section belong to none and are ignored.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// A language file holds the designer's texts once; anything larger is not one.
inline constexpr std::int64_t kMaxLanguageFileSize = std::int64_t{4} << 20;

class TSpeedyIniFile {
public:
  // Reads fileName. A file that cannot be opened is reported ("File <path>
  // not found!") through ShowMessageHook; anything but a regular file and a
  // file beyond kMaxLanguageFileSize are reported as not read, with the
  // reason, without waiting for a pipe's writer. Either way the reader
  // stays empty and its FileName empty, so a later attempt reads (and
  // reports) again.
  void Load(const std::string& fileName);
  // Reads the text of a language file.
  void LoadFromText(std::string_view text);
  const std::string& FileName() const { return fileName_; }
  bool SectionExists(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key, const std::string& def = {}) const;

private:
  std::string fileName_;
  std::map<std::string, std::map<std::string, std::string>> sections_;  // upper-case names and keys
};
