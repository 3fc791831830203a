#pragma once
// The common dialogs of rich text (open and save file, print, page setup,
// font, colour, find and replace) behind replaceable hooks: the program shows Qt
// dialogs, tests install hooks that answer them. Texts are cp1252; paths (file
// names and folders) are UTF-8, as the system names them.

#include <QColor>
#include <functional>
#include <string>

class QWidget;

namespace gui {

// --- Open and save -------------------------------------------------------
struct FileDialogRequest {
  bool save = false;
  std::string title;
  // "Rich Text Files (*.RTF)|*.RTF|Text Files (*.TXT)|*.TXT"
  std::string filter;
  int filterIndex = 1;  // 1-based, as the platform's dialogs count
  std::string defaultExt;
  std::string fileName;    // a path (UTF-8)
  std::string initialDir;  // a path (UTF-8)
  // The platform's options; the defaults are what the Qt dialogs do unasked.
  bool mustExist = true;        // open: only an existing file can be chosen
  bool overwritePrompt = true;  // save: asks before an existing file is replaced
  bool hideReadOnly = false;    // open: no read-only tick is offered
  QWidget* parent = nullptr;
};
struct FileDialogResult {
  bool ok = false;
  std::string fileName;  // a path (UTF-8)
  int filterIndex = 1;
  bool readOnly = false;  // the open dialog's read-only tick
};
using FileDialogHook = std::function<FileDialogResult(const FileDialogRequest&)>;
FileDialogHook SetFileDialogHook(FileDialogHook hook);
FileDialogResult ExecuteFileDialog(const FileDialogRequest& request);

// --- Print ---------------------------------------------------------------
struct PrintDialogRequest {
  int printerIndex = -1;  // printing::PrinterList index, -1 the default
  bool collate = true;
  int copies = 1;
  QWidget* parent = nullptr;
};
struct PrintDialogResult {
  bool ok = false;
  int printerIndex = -1;
  int copies = 1;
  bool collate = true;
};
using PrintDialogHook = std::function<PrintDialogResult(const PrintDialogRequest&)>;
PrintDialogHook SetPrintDialogHook(PrintDialogHook hook);
PrintDialogResult ExecutePrintDialog(const PrintDialogRequest& request);

// --- Page setup ----------------------------------------------------------
struct PageSetupRequest {
  // Margins in thousandths of an inch (inches) or hundredths of a millimetre.
  int left = 1000, top = 1000, right = 1000, bottom = 1000;
  bool inches = true;
  int paperSize = 9;  // DMPAPER code
  bool landscape = false;
  bool paperDisabled = false;
  QWidget* parent = nullptr;
};
struct PageSetupResult {
  bool ok = false;
  int left = 0, top = 0, right = 0, bottom = 0;
  int paperSize = 9;
  bool landscape = false;
};
using PageSetupHook = std::function<PageSetupResult(const PageSetupRequest&)>;
PageSetupHook SetPageSetupHook(PageSetupHook hook);
PageSetupResult ExecutePageSetupDialog(const PageSetupRequest& request);

// --- Font ----------------------------------------------------------------
struct FontChoice {
  std::string name;
  int size = 10;  // points
  bool bold = false, italic = false, underline = false, strikeOut = false;
  QColor color;   // invalid: automatic
};
struct FontDialogRequest {
  FontChoice font;
  bool printerFontsOnly = false;
  QWidget* parent = nullptr;
};
struct FontDialogResult {
  bool ok = false;
  FontChoice font;
};
using FontDialogHook = std::function<FontDialogResult(const FontDialogRequest&)>;
FontDialogHook SetFontDialogHook(FontDialogHook hook);
FontDialogResult ExecuteFontDialog(const FontDialogRequest& request);

// --- Colour --------------------------------------------------------------
struct ColorDialogRequest {
  QColor color;  // the colour the dialog starts with
  QWidget* parent = nullptr;
};
struct ColorDialogResult {
  bool ok = false;
  QColor color;
};
using ColorDialogHook = std::function<ColorDialogResult(const ColorDialogRequest&)>;
ColorDialogHook SetColorDialogHook(ColorDialogHook hook);
ColorDialogResult ExecuteColorDialog(const ColorDialogRequest& request);

// --- Find and replace ----------------------------------------------------
enum FindOptions : unsigned {
  frMatchCase = 1,
  frWholeWord = 2,
  frReplace = 4,     // replace the current match, then find the next
  frReplaceAll = 8,  // repeat until no match is left
};
struct FindDialogRequest {
  bool replace = false;  // the replace dialog (else the find dialog)
  std::string findText;
  std::string replaceText;
  unsigned options = 0;
  QWidget* parent = nullptr;
};
// What the dialog's buttons do while it is open.
struct FindDialogActions {
  std::function<void(const std::string& findText, unsigned options)> findNext;
  std::function<void(const std::string& findText, const std::string& replaceText, unsigned options)> replace;
};
// The hook plays the user: it presses buttons by calling the actions, then returns (the dialog closes).
using FindDialogHook = std::function<void(const FindDialogRequest&, const FindDialogActions&)>;
FindDialogHook SetFindDialogHook(FindDialogHook hook);
void ExecuteFindDialog(const FindDialogRequest& request, const FindDialogActions& actions);

// Installs all hooks of one kind for a scope and restores the old ones.
template <class Hook, Hook (*Set)(Hook)>
class ScopedHook {
public:
  explicit ScopedHook(Hook hook) : old_(Set(std::move(hook))) {}
  ~ScopedHook() { Set(std::move(old_)); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;

private:
  Hook old_;
};
using ScopedFileDialogHook = ScopedHook<FileDialogHook, &SetFileDialogHook>;
using ScopedPrintDialogHook = ScopedHook<PrintDialogHook, &SetPrintDialogHook>;
using ScopedPageSetupHook = ScopedHook<PageSetupHook, &SetPageSetupHook>;
using ScopedFontDialogHook = ScopedHook<FontDialogHook, &SetFontDialogHook>;
using ScopedFindDialogHook = ScopedHook<FindDialogHook, &SetFindDialogHook>;
using ScopedColorDialogHook = ScopedHook<ColorDialogHook, &SetColorDialogHook>;

}  // namespace gui
