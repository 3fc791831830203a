#pragma once
// The parsed form of an ini file, shared by the ini-file classes and the
// registry stand-in. Untouched lines are written back byte for byte.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

class IniDocument {
public:
  void Parse(std::string_view bytes);
  std::string Serialize() const;
  void Clear();

  // The value of the first entry of that key, or nullptr.
  const std::string* Find(std::string_view section, std::string_view key) const;
  // Changes the first entry of the key or appends one; creates the section.
  void Set(std::string_view section, std::string_view key, std::string_view value);
  // Removes every entry of the key; false when there was none.
  bool DeleteKey(std::string_view section, std::string_view key);
  // Removes the section with its lines; false when there was none.
  bool EraseSection(std::string_view section);
  // Creates an empty section when missing.
  void AddSection(std::string_view section);
  bool HasSection(std::string_view section) const;  // even without keys

  std::vector<std::string> Keys(std::string_view section) const;
  std::vector<std::string> Sections() const;
  std::vector<std::string> SectionValues(std::string_view section) const;

  bool Modified() const { return modified_; }
  void SetModified(bool m) { modified_ = m; }

private:
  struct Line {
    bool entry = false;
    std::string key, value;
    std::string text;    // the line as read (empty for new or changed entries)
    bool dirty = false;  // written as key=value
  };
  struct Section {
    std::string name;
    std::string header;  // the header line as read (empty for new sections)
    std::vector<Line> lines;
  };
  Section* findSection(std::string_view name);
  const Section* findSection(std::string_view name) const;
  template <class F>
  void forSameNamed(std::string_view name, F&& f) const;
  Section& obtainSection(std::string_view name);

  std::vector<Line> preamble_;
  std::vector<Section> sections_;
  std::string eol_ = "\r\n";
  bool modified_ = false;
};

// An ini document bound to a file that other processes may change: reads
// see the file's current state, changes are saved at once.
class IniStore {
public:
  explicit IniStore(std::string path);
  const std::string& Path() const { return path_; }
  // The document as it is on disk now (reloaded when the file changed).
  const IniDocument& Current();
  // Reloads, applies the change and saves atomically, all under a lock of
  // the file's folder. The change returns whether it modified anything.
  void Change(const std::function<bool(IniDocument&)>& change);

private:
  void refresh();

  std::string path_;
  IniDocument doc_;
  std::optional<FileStamp> stamp_;
  bool loaded_ = false;
};

// Reads a whole file through a read-only handle; nullopt when it is missing.
std::optional<std::string> ReadWholeFile(std::string_view path);

}  // namespace platform
