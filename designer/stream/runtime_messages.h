#pragma once
// How the designer's run-time layer shows messages: one replaceable routine,
// ShowMessageHook, with the arguments of the platform's message dialog and
// the message (TMessageText: a hook reads its forms by name), and the lookup
// of the designer's user texts by key (RuntimeMessages).
//
// The default hook has no window to show: it writes the text to the error
// output and answers as if the default button had been pressed. A program
// with windows installs the message box through InstallDesignerUi().

#include <functional>
#include <string>
#include <string_view>

#include "platform/component/component.h"
#include "platform/message_text.h"

class TStrings;

enum class TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum class TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn>;

// Modal results of a message dialog (the values of the platform's ID codes).
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };

// Text, kind, buttons, help context; answers the modal result.
using TShowMessageHook =
    std::function<int(const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)>;

// The routine every message of the designer goes through. Replace it as a
// whole (ScopedShowMessageHook in tests); an empty one counts as the
// headless default.
extern TShowMessageHook ShowMessageHook;

// The headless default (error output, answers the first of OK, Yes, Retry,
// Ignore, Abort, No, Cancel the buttons hold).
int DefaultShowMessage(const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext);

// Shows a message through hook, the headless default when it is empty;
// answers the modal result. A hook that watches the messages passes them on
// this way to the one it replaced.
int ShowMessageThrough(const TShowMessageHook& hook, const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons,
                       int helpContext = 0);
// The same through ShowMessageHook: the way every message of the designer goes.
int ShowDesignerMessage(const TMessageText& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);

// Shows text the way the run-time layer shows all of its messages: error
// kind, the single OK button, help context 0.
void ShowRuntimeError(const TMessageText& text);

// Shows messages' value of key, formatted with arg when arg is not empty; a
// text the formatter refuses (a user wrote "100%") is shown as it is. A
// missing key shows "Unknown Error [" + key + "]".
void ShowRuntimeMessage(const TStrings& messages, std::string_view key, const std::string& arg = {});

// The text ShowRuntimeMessage shows.
std::string RuntimeMessageText(const TStrings& messages, std::string_view key, const std::string& arg = {});

// The text of a file's message: messages' value of key formatted with the
// file, then the file (unless the text names it already) and the reason,
// when known: "Reportdatei fehlerhaft! A.BR2: <reason>". The file name is a
// path (UTF-8) and enters the message in the stored code page; the reason
// is engine text.
std::string RuntimeFileMessageText(const TStrings& messages, std::string_view key, const std::string& fileName,
                                   const std::string& reason);
// The same for a text of its own: text, then the file (unless the text
// names it already) and the reason, when known.
std::string FileMessageText(const std::string& text, const std::string& fileName, const std::string& reason);

// Replaces ShowMessageHook for the lifetime of the object.
class ScopedShowMessageHook {
public:
  explicit ScopedShowMessageHook(TShowMessageHook hook);
  ~ScopedShowMessageHook();
  ScopedShowMessageHook(const ScopedShowMessageHook&) = delete;
  ScopedShowMessageHook& operator=(const ScopedShowMessageHook&) = delete;

private:
  TShowMessageHook old_;
};
