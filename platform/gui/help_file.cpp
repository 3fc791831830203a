#include "platform/gui/help_file.h"

#include <utility>

namespace gui {

namespace {
std::string& HelpFile() {
  static std::string file;
  return file;
}
HelpRequestHook& Hook() {
  static HelpRequestHook hook;
  return hook;
}
}  // namespace

const std::string& ApplicationHelpFile() { return HelpFile(); }
void SetApplicationHelpFile(const std::string& fileName) { HelpFile() = fileName; }

HelpRequestHook SetHelpRequestHook(HelpRequestHook hook) { return std::exchange(Hook(), std::move(hook)); }

bool HelpContext(int context) {
  if (HelpFile().empty() || !Hook()) return false;
  return Hook()(HelpFile(), context);
}

}  // namespace gui
