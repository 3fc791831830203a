/*
 * Builds the texts of user messages and passes them to one replaceable routine. A text is looked
 * up by key, formatted with its argument and, for file messages, extended with file name and
 * reason. ShowRuntimeError then sends it through ShowDesignerMessage to ShowMessageThrough, which
 * picks the hook or the default. The global ShowMessageHook is the only state shared here, and
 * ScopedShowMessageHook swaps it for a while.
 */
#include "designer/stream/runtime_messages.h"

#include "platform/component/strings.h"
#include "platform/error_output.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

TShowMessageHook ShowMessageHook = DefaultShowMessage;

int DefaultShowMessage(const TMessageText& text, TMsgDlgType, TMsgDlgButtons buttons, int) {
  platform::WriteErrorLine(text);
  // The order of the pairs decides the answer: Yes, No and Cancel together give mrYes. A set
  // holding only buttons not listed, such as mbHelp, falls through to mrOk.
  for (auto [button, result] : {std::pair{TMsgDlgBtn::mbOK, mrOk}, {TMsgDlgBtn::mbYes, mrYes}, {TMsgDlgBtn::mbRetry, mrRetry},
                                {TMsgDlgBtn::mbIgnore, mrIgnore}, {TMsgDlgBtn::mbAbort, mrAbort}, {TMsgDlgBtn::mbNo, mrNo},
                                {TMsgDlgBtn::mbCancel, mrCancel}})
    if (buttons.Contains(button)) return result;
  return mrOk;
}

int ShowMessageThrough(const TShowMessageHook& hook, const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       int helpContext) {
  // Calling an empty std::function would throw, hence the test.
  return hook ? hook(text, type, buttons, helpContext) : DefaultShowMessage(text, type, buttons, helpContext);
}

int ShowDesignerMessage(const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
  return ShowMessageThrough(ShowMessageHook, text, type, buttons, helpContext);
}

void ShowRuntimeError(const TMessageText& text) {
  ShowDesignerMessage(text, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK});
}

std::string RuntimeMessageText(const TStrings& messages, std::string_view key, const std::string& arg) {
  const int index = messages.IndexOfName(key);
  if (index < 0) return "Unknown Error [" + std::string(key) + "]";
  std::string text = messages.ValueFromIndex(index);
  // Without an argument the text skips the formatter, so a placeholder in it stays visible.
  if (arg.empty()) return text;
  try {
    return FormatMessage(text, {arg});
  } catch (const EConvertError&) {
    return text;  // the texts are the user's; one he wrote is shown as written
  }
}

namespace {

// text, then the file (shown: already in the stored code page) and the reason.
std::string WithFileAndReason(const std::string& text, const std::string& shownFile, const std::string& reason) {
  std::string detail;
  // The search is by exact bytes, so a name differing in case is appended again.
  if (!shownFile.empty() && text.find(shownFile) == std::string::npos) detail = shownFile;
  if (!reason.empty()) detail += (detail.empty() ? "" : ": ") + reason;
  return detail.empty() ? text : text + " " + detail;
}

}  // namespace

std::string RuntimeFileMessageText(const TStrings& messages, std::string_view key, const std::string& fileName,
                                   const std::string& reason) {
  // Converted once, so that the name formatted into the text and the one searched for there match.
  const std::string shown = text::Utf8ToCp1252(fileName);
  return WithFileAndReason(RuntimeMessageText(messages, key, shown), shown, reason);
}

std::string FileMessageText(const std::string& text, const std::string& fileName, const std::string& reason) {
  return WithFileAndReason(text, text::Utf8ToCp1252(fileName), reason);
}

void ShowRuntimeMessage(const TStrings& messages, std::string_view key, const std::string& arg) {
  ShowRuntimeError(RuntimeMessageText(messages, key, arg));
}

ScopedShowMessageHook::ScopedShowMessageHook(TShowMessageHook hook) : old_(std::move(ShowMessageHook)) {
  // The initializer has moved the old hook out, so the global must be assigned anew. Nested scopes
  // must end in reverse order.
  ShowMessageHook = hook ? std::move(hook) : TShowMessageHook(DefaultShowMessage);
}

ScopedShowMessageHook::~ScopedShowMessageHook() { ShowMessageHook = std::move(old_); }
