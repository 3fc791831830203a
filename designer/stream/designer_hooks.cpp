/*
 * Routes clipboard and cursor calls through one process-wide set of replaceable functions, which
 * is looked up again at each call.
 */
#include "designer/stream/designer_hooks.h"

namespace designer {

namespace {

std::string& ProcessClipboard() {
  static std::string text;
  return text;
}

TDesktopHooks Defaults() {
  return {[] { return ProcessClipboard(); }, [](const std::string& text) { ProcessClipboard() = text; }, [] {}, [] {},
          [](TPicture&) { return false; }};
}

TDesktopHooks& Current() {
  static TDesktopHooks hooks = Defaults();
  return hooks;
}

}  // namespace

// Gaps are filled before the set is installed, which is why the callers below invoke the members
// without testing them. To undo an installation, pass the returned hooks back in.
TDesktopHooks SetDesktopHooks(TDesktopHooks hooks) {
  TDesktopHooks defaults = Defaults();
  if (!hooks.GetClipboardText) hooks.GetClipboardText = defaults.GetClipboardText;
  if (!hooks.SetClipboardText) hooks.SetClipboardText = defaults.SetClipboardText;
  if (!hooks.BeginBusyCursor) hooks.BeginBusyCursor = defaults.BeginBusyCursor;
  if (!hooks.EndBusyCursor) hooks.EndBusyCursor = defaults.EndBusyCursor;
  if (!hooks.GetClipboardPicture) hooks.GetClipboardPicture = defaults.GetClipboardPicture;
  TDesktopHooks old = std::move(Current());
  Current() = std::move(hooks);
  return old;
}

std::string ClipboardText() { return Current().GetClipboardText(); }

void SetClipboardText(const std::string& text) { Current().SetClipboardText(text); }

bool ClipboardPicture(TPicture& picture) { return Current().GetClipboardPicture(picture); }

THourglass::THourglass() { Current().BeginBusyCursor(); }

// Keep the same hooks installed while a THourglass lives: Begin and End are each looked up when
// called.
THourglass::~THourglass() { Current().EndBusyCursor(); }

}  // namespace designer
