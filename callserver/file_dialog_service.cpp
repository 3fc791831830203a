/*
 * Asks the user for a file to open or save, through the installed hook if there is one and
 * otherwise through a modal Qt dialog.
 */
#include "callserver/file_dialog_service.h"

#include <QFileDialog>
#include <QFileInfo>

#include "platform/text.h"

namespace callserver {

namespace {
FileDialogHook& Hook() {
  static FileDialogHook hook;
  return hook;
}

bool QtFileDialog(const TFileDialogRequest& r, std::string& path) {
  QFileDialog d(r.parent);
  d.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  d.setDefaultSuffix(text::Cp1252ToQString(r.defaultExtension));
  d.setNameFilter(QStringLiteral("*.%1").arg(text::Cp1252ToQString(r.defaultExtension)));
  const QFileInfo initial(text::Utf8ToQString(r.initialPath));
  if (initial.isDir()) {
    d.setDirectory(initial.absoluteFilePath());
  } else {
    // A path such as /a/b.wav opens folder /a, and a save dialog also proposes b.wav.
    d.setDirectory(initial.absolutePath());
    if (r.save) d.selectFile(initial.fileName());
  }
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  path = text::QStringToUtf8(d.selectedFiles().front());
  return true;
}
}  // namespace

FileDialogHook SetFileDialogHook(FileDialogHook hook) {
  // A moved-from function has an unspecified state, so the next line must assign it even for
  // nullptr.
  FileDialogHook old = std::move(Hook());
  Hook() = std::move(hook);
  return old;
}

bool ExecuteFileDialog(const TFileDialogRequest& request, std::string& path) {
  if (Hook()) return Hook()(request, path);
  return QtFileDialog(request, path);
}

}  // namespace callserver
