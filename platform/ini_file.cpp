/*
 * Typed reads and writes become text here and go through the virtual ReadString and WriteString,
 * so a subclass only has to supply the string operations. TMemIniFile answers from one parsed
 * document, and its edits reach the disk only when UpdateFile serializes it. TIniFile goes through
 * its IniStore on every call: Current() for a read, Change() with a lambda for an edit. Both copy
 * a found value out of the document before returning it.
 */
#include "platform/ini_file.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/ini_document.h"
#include "platform/read_whole_file.h"
#include "platform/text.h"

using platform::IniDocument;
using platform::IniStore;

// ---------------------------------------------------------------------------
// TCustomIniFile

bool TCustomIniFile::SectionExists(std::string_view section) { return !ReadSection(section).empty(); }

// Scans the key list, ignoring case; the two file classes override this with an indexed lookup.
bool TCustomIniFile::ValueExists(std::string_view section, std::string_view ident) {
  const auto keys = ReadSection(section);
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return text::AnsiSameText(k, ident); });
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view ident, int def) {
  std::string s = ReadString(section, ident, "");
  // "0x1F" becomes "$1F", the hex form StrToIntDef reads. The prefix must come first, so "-0x1F"
  // is not rewritten, and a bare "0x" stays as it is.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s = "$" + s.substr(2);
  return StrToIntDef(s, def);
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) {
  // The default travels as 1 or 0, so a missing key or a text such as "yes" gives def back, while
  // "2" and "-1" read as true.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

double TCustomIniFile::ReadFloat(std::string_view section, std::string_view ident, double def) {
  // The empty default folds a missing key and an empty value into one case, caught before
  // StrToFloat could raise on it.
  const std::string s = ReadString(section, ident, "");
  return s.empty() ? def : StrToFloat(s);
}

void TCustomIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  WriteString(section, ident, FloatToStr(value));
}

TDateTime TCustomIniFile::ReadDateTime(std::string_view section, std::string_view ident, TDateTime def) {
  const std::string s = ReadString(section, ident, "");
  return s.empty() ? def : StrToDateTime(s);
}

void TCustomIniFile::WriteDateTime(std::string_view section, std::string_view ident, TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

// ---------------------------------------------------------------------------
// TMemIniFile

TMemIniFile::TMemIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)), doc_(std::make_unique<IniDocument>()) {
  // Needs doc_, which the initializer list has already created.
  Reload();
}

// Defined here because destroying doc_ needs the complete IniDocument, which the header only
// declares.
TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Reload() {
  // Without a file name nothing is read and the document starts empty.
  const auto data = FileName().empty() ? std::nullopt : platform::ReadWholeFile(FileName(), platform::kMaxIniFileSize);
  doc_->Parse(data ? *data : std::string_view());
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  const std::string* v = doc_->Find(section, ident);
  return v ? *v : std::string(def);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  doc_->Set(section, ident, value);
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) { return doc_->Keys(section); }
std::vector<std::string> TMemIniFile::ReadSections() { return doc_->Sections(); }
std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) {
  return doc_->SectionValues(section);
}
void TMemIniFile::EraseSection(std::string_view section) { doc_->EraseSection(section); }
void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) { doc_->DeleteKey(section, ident); }
bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) {
  return doc_->Find(section, ident) != nullptr;
}

void TMemIniFile::UpdateFile() {
  if (FileName().empty()) return;
  // Saves even when nothing was modified. The flag is cleared only after the save, so a save that
  // raises leaves the document marked as modified.
  platform::AtomicSave(FileName(), doc_->Serialize());
  doc_->SetModified(false);
}

void TMemIniFile::Clear() { doc_->Clear(); }
std::string TMemIniFile::GetText() const { return doc_->Serialize(); }
void TMemIniFile::SetText(std::string_view text) {
  doc_->Parse(text);
  // The new text is not on disk yet, so it counts as a change even if it equals the old contents.
  doc_->SetModified(true);
}
bool TMemIniFile::Modified() const { return doc_->Modified(); }

// ---------------------------------------------------------------------------
// TIniFile

struct TIniFile::Impl {
  explicit Impl(std::string path) : store(std::move(path)) {}
  IniStore store;
};

// The parameter has been moved from by the time impl_ is built, so the path comes from FileName(),
// which the base class already holds.
TIniFile::TIniFile(std::string fileName)
    : TCustomIniFile(std::move(fileName)), impl_(std::make_unique<Impl>(FileName())) {}

TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(std::string_view section, std::string_view ident, std::string_view def) {
  // The pointer leads into the store's document, which a later call may reload; it is used up
  // before this method returns.
  const std::string* v = impl_->store.Current().Find(section, ident);
  return v ? *v : std::string(def);
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  impl_->store.Change([&](IniDocument& d) {
    d.Set(section, ident, value);
    // Set returns nothing, so the document's own flag tells Change whether there was a
    // modification.
    return d.Modified();
  });
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) {
  return impl_->store.Current().Keys(section);
}

std::vector<std::string> TIniFile::ReadSections() { return impl_->store.Current().Sections(); }

std::vector<std::string> TIniFile::ReadSectionValues(std::string_view section) {
  return impl_->store.Current().SectionValues(section);
}

void TIniFile::EraseSection(std::string_view section) {
  // EraseSection's result doubles as the answer to Change: false when no such section existed.
  impl_->store.Change([&](IniDocument& d) { return d.EraseSection(section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  impl_->store.Change([&](IniDocument& d) { return d.DeleteKey(section, ident); });
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) {
  return impl_->store.Current().Find(section, ident) != nullptr;
}

void TIniFile::UpdateFile() {}
