#pragma once
// The file dialogs of the administration forms behind a replaceable hook:
// the program shows Qt's dialogs, tests supply the paths.

#include <functional>
#include <string>

class QWidget;

namespace callserver {

struct TFileDialogRequest {
  bool save = false;             // save dialog (asks before overwriting)
  std::string initialPath;       // file name or folder (UTF-8, a path)
  std::string defaultExtension;  // "wav"
  QWidget* parent = nullptr;
};

// True with path (UTF-8) set when the user confirmed.
using FileDialogHook = std::function<bool(const TFileDialogRequest&, std::string& path)>;
// nullptr restores Qt's dialogs; returns the old hook.
FileDialogHook SetFileDialogHook(FileDialogHook hook);
bool ExecuteFileDialog(const TFileDialogRequest& request, std::string& path);

}  // namespace callserver
