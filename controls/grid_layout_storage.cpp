// Layout storage of TdcDBGrid: the column list kept in an ini file or in
// the registry stand-in, one key per column.

#include <QCoreApplication>

#include <filesystem>
#include <memory>

#include "controls/db_grid.h"
#include "controls/grid_data_link.h"
#include "controls/grid_messages.h"
#include "controls/intl.h"
#include "platform/data/field.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

constexpr const char* kFileNameRequired = "FileName required when saving to registry";
constexpr const char* kDirectoryMissing = "Directory does not exist";
constexpr const char* kDelimiterRequired = "Key delimiter required";
constexpr const char* kDelimiterNotFound = "Key Delimiter Not Found";

// A bare file name has no parent path and does not count as missing.
bool DirectoryMissing(const std::string& file) {
  const std::filesystem::path dir = std::filesystem::path(file).parent_path();
  return !dir.empty() && !std::filesystem::is_directory(dir);
}

// The search goes on behind the inserted text, so a replacement that contains the searched text
// cannot loop. An empty search text would match everywhere and is returned early.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  if (from.empty()) return s;
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

}  // namespace

// The grid's own name wins over the shared one. Without either, the registry gets an empty name,
// which both callers refuse, and a file takes the program's path: "/opt/app/grid.exe" gives
// "/opt/app/grid.ini". A dot before the last slash belongs to a directory and stays, so
// "/opt/app.d/grid" gives "/opt/app.d/grid.ini".
std::string TdcIniAttributes::FileName() const {
  if (!fileName_.empty()) return fileName_;
  if (!Intl().IniFileName().empty()) return Intl().IniFileName();
  if (saveToRegistry_) return {};
  std::string exe = text::QStringToUtf8(QCoreApplication::applicationFilePath());
  const std::size_t slash = exe.find_last_of('/');
  const std::size_t dot = exe.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) exe.erase(dot);
  return exe + ".ini";
}

// The default joins the names of window and grid, so "Form1" and "Grid1" give "Form1Grid1"; a grid
// that is its own window uses its name alone. Renaming either one therefore loses sight of the
// stored layout.
std::string TdcIniAttributes::SectionName() const {
  if (!sectionName_.empty()) return sectionName_;
  const QWidget* form = grid_->window();
  return text::QStringToCp1252((form && form != grid_ ? form->objectName() : QString()) + grid_->objectName());
}

// With destroying set, a missing file name or directory ends the save without a message box. All
// checks come before the old layout is erased.
void TdcIniAttributes::SaveLayout(bool destroying) {
  const std::string file = FileName();
  if (saveToRegistry_ && file.empty()) {
    if (!destroying) gridmsg::Warning(kFileNameRequired);
    return;
  }
  if (!saveToRegistry_ && DirectoryMissing(file)) {
    if (!destroying) gridmsg::Warning(kDirectoryMissing);
    return;
  }
  if (delimiter_.empty()) {
    gridmsg::Warning(kDelimiterRequired);
    return;
  }
  const std::string section = SectionName();
  // Key and value per column, in column order.
  std::vector<std::pair<std::string, std::string>> values;
  const auto flag = [](bool ro) { return std::string(ro ? "T" : "F"); };
  // Both branches build the same value: width 10, title "Name" and a writable column give
  // "10;Name;F" with ";" as delimiter. The first reads the live fields, the second the selection
  // entries.
  if (grid_->UseTFields()) {
    for (int dc = 0; dc < grid_->DataLink().FieldCount(); ++dc) {
      TField* f = grid_->DataLink().Fields(dc);
      if (!f) continue;
      values.emplace_back(f->FieldName(), std::to_string(f->DisplayWidth()) + delimiter_ + f->DisplayLabel() +
                                               delimiter_ + flag(f->ReadOnly() || grid_->ColumnReadOnly(dc)));
    }
  } else {
    for (const auto& s : grid_->Selected()) {
      const auto e = TdcSelectedEntry::Parse(s);
      values.emplace_back(e.field, std::to_string(e.width) + delimiter_ + e.title + delimiter_ +
                                       (e.hasFlag ? e.flag : std::string("F")));
    }
  }
  if (saveToRegistry_) {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    if (!reg.OpenKey(file, true)) return;
    // The old section goes first, so columns that were removed do not come back on the next
    // restore. With no columns to write, the stored layout is kept.
    if (!values.empty()) reg.DeleteKey(section);
    // Opened relative to the key opened above, which is why RestoreLayout joins the two names with
    // a backslash.
    if (!reg.OpenKey(section, true)) return;
    for (const auto& [k, v] : values) reg.WriteString(k, v);
    return;
  }
  TIniFile ini(file);
  if (!values.empty()) ini.EraseSection(section);
  for (const auto& [k, v] : values) ini.WriteString(section, k, v);
}

void TdcIniAttributes::RestoreLayout() {
  const std::string file = FileName();
  if (saveToRegistry_ && file.empty()) {
    gridmsg::Warning(kFileNameRequired);
    return;
  }
  if (delimiter_.empty()) {
    gridmsg::Warning(kDelimiterRequired);
    return;
  }
  if (!saveToRegistry_ && DirectoryMissing(file)) {
    gridmsg::Warning(kDirectoryMissing);
    return;
  }
  const std::string section = SectionName();
  // Kept as the fallback for a malformed layout and as the source of columns the stored layout
  // does not know.
  const std::vector<std::string> copy = grid_->Selected();
  std::vector<std::pair<std::string, std::string>> pairs;
  if (saveToRegistry_) {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    if (reg.OpenKeyReadOnly(file + "\\" + section))
      for (const auto& name : reg.GetValueNames()) pairs.emplace_back(name, reg.ReadString(name));
  } else if (std::filesystem::exists(file)) {
    TIniFile ini(file);
    for (const auto& line : ini.ReadSectionValues(section)) {
      const std::size_t eq = line.find('=');
      // Only the first "=" separates, so a title may contain more of them; a line without one
      // becomes a key with an empty value.
      pairs.emplace_back(line.substr(0, eq), eq == std::string::npos ? std::string() : line.substr(eq + 1));
    }
  }
  // Nothing stored leaves the current columns untouched.
  if (pairs.empty()) return;
  std::vector<std::string> restored;
  for (const auto& [k, v] : pairs) {
    // One value without the delimiter rejects the whole layout, for instance after the delimiter
    // was changed between save and restore.
    if (v.find(delimiter_) == std::string::npos) {
      gridmsg::Warning(kDelimiterNotFound);
      grid_->selected_ = grid_->UseTFields() ? std::vector<std::string>{} : copy;
      return;
    }
    // Turns the stored pair back into a selection entry: key "NAME" with "10;Name;F" becomes NAME,
    // 10, Name and F separated by tabs.
    restored.push_back(k + "\t" + ReplaceAll(v, delimiter_, "\t"));
  }
  // Columns selected now but absent from the stored layout are added behind the restored ones;
  // names are compared without regard to case.
  if (checkNewFields_) {
    for (const auto& s : copy) {
      const std::string name = TdcSelectedEntry::Parse(s).field;
      bool present = false;
      for (const auto& r : restored) present = present || text::AnsiSameText(TdcSelectedEntry::Parse(r).field, name);
      if (!present) restored.push_back(s);
    }
  }
  grid_->selected_ = std::move(restored);
  grid_->ApplySelected();
}
