#pragma once
// Ini files as the programs know them: "[Section]" lines and "Key=Value"
// lines, sections and keys compared ignoring case (cp1252 letters), keys
// and values trimmed of blanks around "=", no escaping and no quoting (a
// value is the text after the first "=", as written), the order of the file
// kept. Comment lines (";"), blank lines and other lines that are not
// "Key=Value" survive a rewrite, as do repeated section headers (all
// sections of one name read as one; the first entry of a key wins). Bytes
// are cp1252, read and written unchanged. Lines may end with CR LF, LF or
// CR; a rewrite keeps the file's line end (CR LF for a new file).
//
// TMemIniFile holds the file in memory and writes it with UpdateFile.
// TIniFile writes through: every change is saved at once (atomically, under
// a lock of the folder) and every read sees the file as it is on disk.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

namespace platform {
class IniDocument;
}

// The abstract ini-file class: the string operations are virtual; the typed
// ones are built on them.
class TCustomIniFile {
public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(std::string_view section, std::string_view ident,
                                 std::string_view def) = 0;
  virtual void WriteString(std::string_view section, std::string_view ident, std::string_view value) = 0;
  // Key names of a section, in file order.
  virtual std::vector<std::string> ReadSection(std::string_view section) = 0;
  virtual std::vector<std::string> ReadSections() = 0;
  // "Key=Value" lines of a section, in file order.
  virtual std::vector<std::string> ReadSectionValues(std::string_view section) = 0;
  virtual void EraseSection(std::string_view section) = 0;
  virtual void DeleteKey(std::string_view section, std::string_view ident) = 0;
  virtual void UpdateFile() = 0;

  // A section exists when it has at least one key.
  bool SectionExists(std::string_view section);
  virtual bool ValueExists(std::string_view section, std::string_view ident);

  // Integers: decimal, "$1F" or "0x1F"; def when missing or not a number.
  int ReadInteger(std::string_view section, std::string_view ident, int def);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  // Booleans are integers: "0" false, any other number true; written "1"/"0".
  bool ReadBool(std::string_view section, std::string_view ident, bool def);
  void WriteBool(std::string_view section, std::string_view ident, bool value);
  // Floats and date-times with the process's (German) settings; def when the
  // key is missing or empty; a text that does not convert raises EConvertError.
  double ReadFloat(std::string_view section, std::string_view ident, double def);
  void WriteFloat(std::string_view section, std::string_view ident, double value);
  TDateTime ReadDateTime(std::string_view section, std::string_view ident, TDateTime def);
  void WriteDateTime(std::string_view section, std::string_view ident, TDateTime value);

private:
  std::string fileName_;
};

class TMemIniFile : public TCustomIniFile {
public:
  // Reads the file when it exists (a missing file is an empty ini); an
  // unreadable existing file raises EFOpenError, and anything but a regular
  // file or a file beyond platform::kMaxIniFileSize EFileRefusedError.
  explicit TMemIniFile(std::string fileName);
  ~TMemIniFile() override;

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  std::vector<std::string> ReadSection(std::string_view section) override;
  std::vector<std::string> ReadSections() override;
  std::vector<std::string> ReadSectionValues(std::string_view section) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  bool ValueExists(std::string_view section, std::string_view ident) override;
  // Saves atomically; raises EFCreateError and keeps the old file on failure.
  void UpdateFile() override;

  void Clear();
  // Reads the file again, dropping unsaved changes.
  void Reload();
  // The whole contents as text lines / replaced from text.
  std::string GetText() const;
  void SetText(std::string_view text);
  bool Modified() const;

private:
  std::unique_ptr<platform::IniDocument> doc_;
};

class TIniFile : public TCustomIniFile {
public:
  explicit TIniFile(std::string fileName);
  ~TIniFile() override;

  std::string ReadString(std::string_view section, std::string_view ident, std::string_view def) override;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value) override;
  std::vector<std::string> ReadSection(std::string_view section) override;
  std::vector<std::string> ReadSections() override;
  std::vector<std::string> ReadSectionValues(std::string_view section) override;
  void EraseSection(std::string_view section) override;
  void DeleteKey(std::string_view section, std::string_view ident) override;
  bool ValueExists(std::string_view section, std::string_view ident) override;
  void UpdateFile() override;  // nothing to do: changes are on disk already

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
