#pragma once
// The parsed form of an ini file, shared by the ini-file classes and the
// registry stand-in. Untouched lines are written back byte for byte.
// Sections and keys are found through an index, so that reading or writing
// every key of a file costs time in proportion to the file, however many
// keys a section holds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // A section, key or value holding a line end (CR or LF) is refused
  // (EWriteError), the document unchanged: no value reads back otherwise.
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
    std::size_t entryEnd = 0;  // after the last entry line; 0 without entries
  };
  struct LineRef {
    std::size_t section = 0, line = 0;
  };
  // All sections of one name (in file order) and the first entry of each
  // of their keys; both maps are keyed by the upper-cased name.
  struct Group {
    std::vector<std::size_t> sections;
    std::unordered_map<std::string, LineRef> keys;
  };
  const Group* findGroup(std::string_view name) const;
  Section& obtainSection(std::string_view name);
  void indexSection(std::size_t index);
  void reindex();

  std::vector<Line> preamble_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, Group> groups_;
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

// The bound of every reader of an ini file (settings, the registry stand-in):
// far above any real one, low enough that a wrong file costs no memory.
inline constexpr std::int64_t kMaxIniFileSize = std::int64_t{16} << 20;

}  // namespace platform
