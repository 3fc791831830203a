#pragma once
// The messages the designer shows while a piece of code runs, each
// answered with OK.

#include <string>
#include <vector>

#include "designer/stream/runtime_messages.h"

namespace designertest {

template <class F>
std::vector<std::string> MessagesShownBy(F&& f) {
  std::vector<std::string> texts;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    texts.push_back(text.Cp1252());
    return mrOk;
  });
  f();
  return texts;
}

}  // namespace designertest
