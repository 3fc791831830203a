#pragma once
// What the designer's run-time layer needs from the desktop: the clipboard's
// text and the hourglass cursor. Headless, the clipboard is a text kept in
// the process and the cursor does not change; InstallDesignerUi() puts the
// application's clipboard and cursor behind them.

#include <functional>
#include <string>

class TPicture;

namespace designer {

struct TDesktopHooks {
  std::function<std::string()> GetClipboardText;
  std::function<void(const std::string&)> SetClipboardText;
  // Calls nest: every BeginBusyCursor is followed by one EndBusyCursor.
  std::function<void()> BeginBusyCursor;
  std::function<void()> EndBusyCursor;
  // The clipboard's picture: false when it holds none (the headless
  // clipboard never does).
  std::function<bool(TPicture& picture)> GetClipboardPicture;
};

// Installs hooks; an empty member keeps the headless default. Returns the
// hooks that were installed before.
TDesktopHooks SetDesktopHooks(TDesktopHooks hooks);

std::string ClipboardText();
void SetClipboardText(const std::string& text);
bool ClipboardPicture(TPicture& picture);

// The hourglass cursor for the lifetime of the object.
class THourglass {
public:
  THourglass();
  ~THourglass();
  THourglass(const THourglass&) = delete;
  THourglass& operator=(const THourglass&) = delete;
};

}  // namespace designer
