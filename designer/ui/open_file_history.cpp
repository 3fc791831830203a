#include "designer/ui/open_file_history.h"

#include <QAction>
#include <QMenu>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <string_view>

#include "designer/engine/designer_settings_file.h"
#include "platform/files.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

constexpr const char* kSection = "History";

std::string Key(std::size_t n) { return "History" + std::to_string(n); }

// The characters of a UTF-8 text: every byte but the continuation bytes.
std::size_t CharacterCount(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A stored Windows path keeps its own delimiter.
char DelimiterOf(const std::string& path) {
  return path.find('/') == std::string::npos && path.find('\\') != std::string::npos ? '\\' : '/';
}

// A file as the history holds it: its absolute path, spelled as the file
// system spells it, so that one file has one entry whatever name it was
// opened by ("Liste.2Tl" in the current folder, "./Liste.2Tl", its full
// path), and the entry opens that file wherever the designer starts.
std::string HistoryPath(const std::string& file) {
  if (file.empty()) return file;
  const std::string resolved = platform::ResolvePath(file);
  const std::string absolute = resolved.front() == '/' ? resolved : platform::CurrentFolder() + resolved;
  return std::filesystem::path(absolute).lexically_normal().string();
}

}  // namespace

std::string HistoryCaption(int number, const std::string& fileName) {
  const char delimiter = DelimiterOf(fileName);
  const std::size_t cut = fileName.rfind(delimiter);
  std::string folder = cut == std::string::npos ? std::string() : fileName.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? fileName : fileName.substr(cut + 1);
  const std::string original = folder;
  while (CharacterCount(folder) + CharacterCount(name) >= 26 && folder.find(delimiter) != std::string::npos) {
    // The folder loses its last level ("C:\a\b\" -> "C:\a\").
    folder.pop_back();
    const std::size_t up = folder.rfind(delimiter);
    folder = up == std::string::npos ? std::string() : folder.substr(0, up + 1);
  }
  const std::string shown = folder == original ? fileName : folder + "..." + delimiter + name;
  return "&" + std::to_string(number) + " " + shown;
}

TOpenFileHistory::~TOpenFileHistory() { RemoveItems(); }

void TOpenFileHistory::SetParentMenu(QMenu* menu) {
  if (parentMenu_ == menu) return;
  RemoveItems();
  parentMenu_ = menu;
}

void TOpenFileHistory::RemoveItems() {
  for (const QPointer<QAction>& item : items_)
    if (item) {
      if (parentMenu_) parentMenu_->removeAction(item);
      item->deleteLater();
    }
  items_.clear();
}

void TOpenFileHistory::BuildMenu() {
  if (!parentMenu_) return;
  RemoveItems();
  // The menu hides a separator that has nothing after it.
  parentMenu_->setSeparatorsCollapsible(true);
  items_.append(parentMenu_->addSeparator());
  int shown = 0;
  for (const std::string& file : files_) {
    if (shown >= MaxCount) break;
    if (file.empty()) continue;
    ++shown;
    QAction* item = parentMenu_->addAction(text::Utf8ToQString(HistoryCaption(shown, file)));
    QObject::connect(item, &QAction::triggered, item, [this, file] {
      if (OnFileSelected) OnFileSelected(file);
    });
    items_.append(item);
  }
}

void TOpenFileHistory::LoadHistory(const std::string& iniFileName) {
  if (!parentMenu_) return;
  files_.clear();
  try {
    TMemIniFile ini(iniFileName);
    for (std::size_t n = 1;; ++n) {
      const std::string file = ini.ReadString(kSection, Key(n), "");
      if (file.empty()) break;
      files_.push_back(text::StoredPathToUtf8(file));
    }
  } catch (const std::exception&) {
    // An unreadable settings file leaves the history empty.
  }
  BuildMenu();
}

void TOpenFileHistory::UpdateHistory(const std::string& removedFile, const std::string& addedFile) {
  // An entry read from an older file may still name the file as it was
  // given: that spelling goes with the absolute path.
  const auto erase = [this](const std::string& file) {
    const std::string path = HistoryPath(file);
    std::erase_if(files_, [&](const std::string& entry) { return entry == file || entry == path; });
    return path;
  };
  if (!addedFile.empty()) files_.insert(files_.begin(), erase(addedFile));
  if (!removedFile.empty()) {
    erase(removedFile);
    if (static_cast<int>(files_.size()) > MaxCount) files_.pop_back();
  }
  BuildMenu();
}

void TOpenFileHistory::SaveHistory(const std::string& iniFileName) const {
  try {
    TMemIniFile ini(iniFileName);
    // A name beyond cp1252 goes in as its UTF-8 bytes: an older reader shows
    // it garbled, this one reads it back as it was. A name the file could
    // not give back stays out.
    std::size_t n = 0;
    for (const std::string& file : files_)
      if (const auto stored = StoredHistoryEntry(file, iniFileName)) ini.WriteString(kSection, Key(++n), *stored);
    for (++n; static_cast<int>(n) <= MaxCount; ++n) ini.DeleteKey(kSection, Key(n));
    ini.UpdateFile();
  } catch (const std::exception&) {
    // The history is a convenience: a settings file that cannot be written keeps the old one.
  }
}
