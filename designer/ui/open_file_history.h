#pragma once
// The most-recently-used files of the designer's file menu: kept in the
// settings file (section "History", keys "History1", "History2", ...) and
// shown as numbered items at the end of a menu, after a separator of their
// own. Files are paths as the system spells them (UTF-8); the settings
// file, a cp1252 file, holds them as text::Utf8PathToStored writes them (a
// name beyond cp1252 as its UTF-8 bytes). A stored Windows path keeps its
// "\".

#include <QList>
#include <QPointer>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;

// The menu caption of a history file: "&" + number + " " + the name, whose
// folder loses its last levels (shown as "...\" or ".../") while folder and
// name together have 26 characters or more. UTF-8 in and out; characters,
// not bytes, are counted.
std::string HistoryCaption(int number, const std::string& fileName);

class TOpenFileHistory {
public:
  TOpenFileHistory() = default;
  ~TOpenFileHistory();
  TOpenFileHistory(const TOpenFileHistory&) = delete;
  TOpenFileHistory& operator=(const TOpenFileHistory&) = delete;

  QMenu* ParentMenu() const { return parentMenu_; }
  void SetParentMenu(QMenu* menu);
  int MaxCount = 5;
  bool Enabled = true;  // stored, not used
  bool Visible = true;  // stored, not used
  std::function<void(const std::string& fileName)> OnFileSelected;

  // Reads the history (only with ParentMenu) and shows at most MaxCount of it.
  void LoadHistory(const std::string& iniFileName);
  // AddedFile to the top; RemovedFile out, and then one file past MaxCount
  // with it; the menu shown anew. Both are taken as absolute paths (a
  // relative one from the current folder): one file, one entry.
  void UpdateHistory(const std::string& removedFile, const std::string& addedFile);
  // Writes the whole list (a name the file could not give back left out,
  // with a warning: StoredHistoryEntry); the keys up to MaxCount after it
  // are deleted. Errors are ignored.
  void SaveHistory(const std::string& iniFileName) const;
  const std::vector<std::string>& Files() const { return files_; }

private:
  void RemoveItems();
  void BuildMenu();
  QPointer<QMenu> parentMenu_;
  std::vector<std::string> files_;
  QList<QPointer<QAction>> items_;
};
