#pragma once
// The application's help file and the request for help on a topic. The
// program has no help viewer of its own: a request goes to a replaceable
// hook (the desktop shows the file, tests record it); without a hook or a
// help file it answers false.

#include <functional>
#include <string>

namespace gui {

const std::string& ApplicationHelpFile();
void SetApplicationHelpFile(const std::string& fileName);  // a path, UTF-8

// Help file and context number; true when the help was shown.
using HelpRequestHook = std::function<bool(const std::string& helpFile, int context)>;
HelpRequestHook SetHelpRequestHook(HelpRequestHook hook);
bool HelpContext(int context);

// What "Hilfe" and F1 run: the help on the topic, or, where no help can be
// shown, a short message that says so instead of doing nothing.
bool ShowHelp(int context);
extern const char* const kNoHelpText;

// F1 in a window that names its help topic (the int property "HelpContext")
// asks for that help; installed once per application.
void InstallHelpKey();

}  // namespace gui
